// Transparency: pictures with alpha are shown over black. Multiplying
// every pixel's colour by its alpha (premultiplying) is that composition,
// and averaging premultiplied pixels is the composition of the average, so
// it happens once, at the decoded size, before any scaling.
#pragma once

#include <cstddef>

// Premultiplies 8-bit R, G, B, A pixels in place.
void premultiply_rgba(unsigned char *pixels, std::size_t stride, int width, int height);

// Full-range YCbCr planes of bits per sample (8-bit samples in bytes,
// deeper ones in 16-bit words) and an alpha plane of the luma's size.
struct ycbcr_source_planes {
    unsigned char *plane[3];  // Y, Cb, Cr
    std::size_t stride[3];
    const unsigned char *alpha;
    std::size_t alpha_stride;
    int width, height;                // luma
    int chroma_width, chroma_height;  // equal to luma's or half, rounded up; 0 without chroma
    int bits;
    int alpha_bits;
};

// Brings luma towards black and chroma towards grey by the alpha (for
// chroma, the mean alpha of the pixels that share the chroma sample).
void premultiply_ycbcr(const ycbcr_source_planes *p);

// The same for 8-bit limited-range planes (luma over black is 16, chroma
// 128), one row at a time: a luma row of n samples with its alpha row;
// a chroma row pair (u, v) of cn samples, with the alpha rows of the (one
// or two) luma rows it covers, n samples each.
void premultiply_limited_luma(unsigned char *y, const unsigned char *alpha, int n);
void premultiply_limited_chroma(unsigned char *u, unsigned char *v, int cn,
                                const unsigned char *alpha0, const unsigned char *alpha1, int n);
