/*
 * Blends pictures over black in place, pulling each colour sample towards its black value as alpha
 * falls: 0 for RGB and full-range luma, 16 for limited-range luma, the middle value for chroma.
 * Alpha is read but not changed, so luma and chroma do not depend on each other's order, but a
 * second run would darken the picture again. RGBA and limited-range rows use integer arithmetic;
 * planes of variable depth use floats.
 */
#include "premultiply.h"

#include <cstdint>
#include <cstdlib>

namespace {

// x counts samples, not bytes, so a wide row must be aligned for 16-bit words.
unsigned sample(const unsigned char *row, int x, bool wide)
{
    return wide ? ((const std::uint16_t *)row)[x] : row[x];
}

void set_sample(unsigned char *row, int x, bool wide, unsigned v)
{
    if (wide)
        ((std::uint16_t *)row)[x] = (std::uint16_t)v;
    else
        row[x] = (unsigned char)v;
}

}  // namespace

void premultiply_rgba(unsigned char *pixels, std::size_t stride, int width, int height)
{
    for (int y = 0; y < height; y++) {
        unsigned char *p = pixels + (std::size_t)y * stride;
        for (int x = 0; x < width; x++, p += 4) {
            unsigned a = p[3];
            if (a == 255)
                continue;
            // Exact rounding of v * a / 255 for 8-bit v and a.
            for (int c = 0; c < 3; c++) {
                // For v = 200 and a = 128, t is 25728 and (25728 + 100) >> 8 gives 100, from
                // 100.39.
                unsigned t = p[c] * a + 128;
                p[c] = (unsigned char)((t + (t >> 8)) >> 8);
            }
        }
    }
}

void premultiply_ycbcr(const ycbcr_source_planes *p)
{
    const bool wide = p->bits > 8;
    // Colour and alpha depths are independent: 10-bit colour may come with 8-bit alpha.
    const bool wide_alpha = p->alpha_bits > 8;
    const float alpha_scale = 1.0f / (float)((1u << p->alpha_bits) - 1);
    const unsigned max_alpha = (1u << p->alpha_bits) - 1;
    for (int y = 0; y < p->height; y++) {
        const unsigned char *a = p->alpha + (std::size_t)y * p->alpha_stride;
        unsigned char *row = p->plane[0] + (std::size_t)y * p->stride[0];
        for (int x = 0; x < p->width; x++) {
            unsigned av = sample(a, x, wide_alpha);
            if (av < max_alpha)
                set_sample(
                    row, x, wide,
                    (unsigned)((float)sample(row, x, wide) * (float)av * alpha_scale + 0.5f));
        }
    }
    if (p->chroma_width == 0)
        return;  // monochrome
    // Each chroma sample covers a block of 1 or 2 luma samples each way.
    const int bx = p->chroma_width < p->width ? 2 : 1;
    const int by = p->chroma_height < p->height ? 2 : 1;
    const float mid = (float)(1u << (p->bits - 1));
    for (int cy = 0; cy < p->chroma_height; cy++) {
        unsigned char *cb = p->plane[1] + (std::size_t)cy * p->stride[1];
        unsigned char *cr = p->plane[2] + (std::size_t)cy * p->stride[2];
        for (int cx = 0; cx < p->chroma_width; cx++) {
            unsigned sum = 0, n = 0;
            // Blocks at the right or bottom edge may be cut short: with 5 luma and 3 chroma
            // columns, the last sample averages column 4 alone, and n counts the pixels found.
            for (int y = cy * by; y < cy * by + by && y < p->height; y++) {
                const unsigned char *a = p->alpha + (std::size_t)y * p->alpha_stride;
                for (int x = cx * bx; x < cx * bx + bx && x < p->width; x++, n++)
                    sum += sample(a, x, wide_alpha);
            }
            if (n == 0 || sum == n * max_alpha)
                continue;
            // Alphas 255, 255, 0, 0 give k = 0.5, which moves an 8-bit chroma sample of 200 to 128
            // + 72 x 0.5 = 164.
            float k = (float)sum / (float)n * alpha_scale;
            set_sample(cb, cx, wide,
                       (unsigned)(mid + ((float)sample(cb, cx, wide) - mid) * k + 0.5f));
            set_sample(cr, cx, wide,
                       (unsigned)(mid + ((float)sample(cr, cx, wide) - mid) * k + 0.5f));
        }
    }
}

namespace {

// middle + (v - middle) x alpha / 255, rounded; branch-free, so that the
// loops below run as vector code.
inline unsigned char blend_towards(int v, int middle, int alpha)
{
    // t may be negative, and the shifts must then round down: v = 28, middle = 128 and alpha = 128
    // give t = -12672, an offset of -50 and the result 78.
    int t = (v - middle) * alpha + 128;
    return (unsigned char)(middle + ((t + (t >> 8)) >> 8));
}

}  // namespace

void premultiply_limited_luma(unsigned char *y, const unsigned char *alpha, int n)
{
    for (int x = 0; x < n; x++)
        y[x] = blend_towards(y[x], 16, alpha[x]);
}

void premultiply_limited_chroma(unsigned char *u, unsigned char *v, int cn,
                                const unsigned char *alpha0, const unsigned char *alpha1, int n)
{
    // Chroma sample x covers luma samples 2x and 2x + 1 (the last one alone
    // when n is odd) of both rows.
    const int pairs = n / 2;
    for (int x = 0; x < pairs; x++) {
        int a = (alpha0[2 * x] + alpha0[2 * x + 1] + alpha1[2 * x] + alpha1[2 * x + 1] + 2) >> 2;
        u[x] = blend_towards(u[x], 128, a);
        v[x] = blend_towards(v[x], 128, a);
    }
    // With n = 5 and cn = 3, the loop fills samples 0 and 1, and sample 2 takes the mean of alpha
    // 4 in both rows. cn must be n / 2 rounded up.
    if (pairs < cn) {
        int a = (alpha0[n - 1] + alpha1[n - 1] + 1) >> 1;
        u[pairs] = blend_towards(u[pairs], 128, a);
        v[pairs] = blend_towards(v[pairs], 128, a);
    }
}
