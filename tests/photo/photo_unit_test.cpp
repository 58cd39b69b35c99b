// The arithmetic of the size rules, at its boundaries.

#include <gtest/gtest.h>

#include "fit.h"
#include "limits.h"

namespace {

struct fit_case {
    int w, h, box_w, box_h, out_w, out_h;
};

TEST(PhotoFit, Table)
{
    const fit_case cases[] = {
        {4000, 3000, 720, 1280, 720, 540},
        {1000, 5000, 720, 1280, 256, 1280},  // width step first, then height
        {8192, 1, 720, 1280, 720, 1},
        {640, 480, 720, 1280, 640, 480},     // never enlarged
        {720, 1280, 720, 1280, 720, 1280},
        {1, 8192, 720, 1280, 1, 1280},       // width truncates to 0, kept at 1
        {721, 1, 720, 1280, 720, 1},         // height truncates to 0, kept at 1
        {8192, 8192, 1, 1, 1, 1},
        {1600, 3200, 480, 600, 300, 600},
    };
    for (const fit_case &c : cases) {
        image_size s = fit_to_box(c.w, c.h, c.box_w, c.box_h);
        EXPECT_EQ(s.width, c.out_w) << c.w << "x" << c.h << " in " << c.box_w << "x" << c.box_h;
        EXPECT_EQ(s.height, c.out_h) << c.w << "x" << c.h << " in " << c.box_w << "x" << c.box_h;
    }
}

TEST(PhotoDimensions, Table)
{
    struct {
        long long w, h, limit;
        bool allowed;
    } cases[] = {
        {8000, 4000, max_pixels_jpeg_webp, true},
        {8000, 4001, max_pixels_jpeg_webp, false},
        {4000, 4000, max_pixels_heif, true},
        {4000, 4001, max_pixels_heif, false},
        {8192, 8192, 1LL << 40, true},  // the product needs more than 32 bits
        {8193, 1, max_pixels_jpeg_webp, false},
        {1, 8193, max_pixels_jpeg_webp, false},
        {0, 1, max_pixels_jpeg_webp, false},
        {1, 0, max_pixels_jpeg_webp, false},
        {-1, -1, max_pixels_jpeg_webp, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dimensions_allowed(c.w, c.h, c.limit), c.allowed) << c.w << "x" << c.h;
}

}  // namespace
