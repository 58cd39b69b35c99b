// Encodes a picture as a baseline JPEG on standard output, from packed RGB
// rows or from YCbCr planes that are already in the JPEG's own layout.
#pragma once

#include <cstddef>

// Returns photo_written when the whole file was written,
// photo_output_failed when standard output reports an error afterwards,
// photo_failed when the JPEG library failed (exit_status.h). The rows
// hold R, G, B, or with ycbcr full-range Y, Cb, Cr (as a JPEG decodes).
int write_jpeg(const unsigned char *rows, int width, int height, std::size_t stride,
               bool ycbcr = false);

// Full-range BT.601 YCbCr with 4:2:0 sampling, as the JPEG stores it.
// Every plane is padded, by repeating its last column and row, to whole
// blocks of the encoder: the luma plane to raw_luma_width(width) x
// raw_luma_height(height) samples, each chroma plane to half of that
// both ways.
struct ycbcr_planes {
    unsigned char *y;
    unsigned char *cb;
    unsigned char *cr;
    std::size_t y_stride;
    std::size_t c_stride;
};

int raw_luma_width(int width);
int raw_luma_height(int height);

// The same statuses as write_jpeg.
int write_jpeg_planes(const ycbcr_planes *planes, int width, int height);
