// The arithmetic of the size rules, at its boundaries.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "area_scale.h"
#include "fit.h"
#include "limits.h"
#include "orientation.h"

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

// --- area average ---------------------------------------------------------

struct plane_source {
    const std::vector<unsigned char> *pixels;
    int width;
    int next_row = 0;
    bool in_order = true;
};

const void *plane_source_row(void *context, int row)
{
    plane_source *p = (plane_source *)context;
    p->in_order = p->in_order && row == p->next_row;
    p->next_row = row + 1;
    return p->pixels->data() + (size_t)row * p->width;
}

std::vector<float> scale_plane(const std::vector<unsigned char> &pixels, int w, int h, int tw, int th,
                               bool *in_order)
{
    plane_source src = {&pixels, w};
    area_scaler s;
    std::vector<float> out((size_t)tw * th);
    EXPECT_TRUE(init_area_scaler(&s, w, h, tw, th, area_layout::plane8, plane_source_row, &src));
    for (int y = 0; y < th; y++)
        EXPECT_TRUE(area_scale_row(&s, y, out.data() + (size_t)y * tw));
    free_area_scaler(&s);
    *in_order = src.in_order && src.next_row == h;
    return out;
}

// The mean over each output pixel's exact area, by brute force on a grid
// refined by tw x th.
float reference_mean(const std::vector<unsigned char> &px, int w, int h, int tw, int th, int ox, int oy)
{
    double sum = 0;
    for (int sy = oy * h; sy < (oy + 1) * h; sy++)
        for (int sx = ox * w; sx < (ox + 1) * w; sx++)
            sum += px[(size_t)(sy / th) * w + sx / tw];
    return (float)(sum / ((double)w * h));
}

TEST(PhotoAreaScale, AveragesExactAreasBothWays)
{
    struct {
        int w, h, tw, th;
    } cases[] = {{3, 1, 2, 1}, {2, 1, 3, 1}, {1000, 3, 720, 2}, {7, 5, 3, 2},
                 {5, 7, 9, 11}, {4, 4, 4, 4}, {17, 1, 1, 1}, {1, 13, 1, 5}};
    for (const auto &c : cases) {
        std::vector<unsigned char> px((size_t)c.w * c.h);
        for (size_t i = 0; i < px.size(); i++)
            px[i] = (unsigned char)((i * 97 + i / 7 * 31) % 256);
        bool in_order = false;
        std::vector<float> out = scale_plane(px, c.w, c.h, c.tw, c.th, &in_order);
        EXPECT_TRUE(in_order) << "every source row fetched once, in order";
        for (int y = 0; y < c.th; y++)
            for (int x = 0; x < c.tw; x++)
                EXPECT_NEAR(out[(size_t)y * c.tw + x], reference_mean(px, c.w, c.h, c.tw, c.th, x, y), 0.01)
                    << c.w << "x" << c.h << " to " << c.tw << "x" << c.th << " at " << x << "," << y;
    }
}

TEST(PhotoAreaScale, HalvesWithoutShifting)
{
    // 0, 90, 180 to two pixels: (2 x 0 + 90) / 3 and (90 + 2 x 180) / 3.
    std::vector<unsigned char> px = {0, 90, 180};
    bool in_order = false;
    std::vector<float> out = scale_plane(px, 3, 1, 2, 1, &in_order);
    EXPECT_NEAR(out[0], 30.0f, 1e-4);
    EXPECT_NEAR(out[1], 150.0f, 1e-4);
}

// --- EXIF orientation ------------------------------------------------------

std::string tiff(bool big_endian, unsigned ifd_offset, unsigned entries, unsigned tag, unsigned type,
                 unsigned count, unsigned value)
{
    std::string s;
    auto u16 = [&](unsigned v) {
        char a = (char)(v >> 8), b = (char)v;
        s += big_endian ? std::string{a, b} : std::string{b, a};
    };
    auto u32 = [&](unsigned v) {
        if (big_endian) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    };
    s += big_endian ? std::string("MM\0\x2a", 4) : std::string("II\x2a\0", 4);
    u32(ifd_offset);
    s.resize(ifd_offset < 64 ? ifd_offset : 8, '\0');
    u16(entries);
    u16(0x0100);  // an unrelated tag first
    u16(3);
    u32(1);
    u32(640);
    u16(tag);
    u16(type);
    u32(count);
    u16(value);
    u16(0);
    u32(0);
    return s;
}

TEST(PhotoExif, OrientationTable)
{
    struct {
        const char *name;
        std::string data;
        int orientation;
    } cases[] = {
        {"big endian", tiff(true, 8, 2, 0x0112, 3, 1, 6), 6},
        {"little endian", tiff(false, 8, 2, 0x0112, 3, 1, 8), 8},
        {"with Exif prefix", std::string("Exif\0\0", 6) + tiff(true, 8, 2, 0x0112, 3, 1, 3), 3},
        {"IFD further on", tiff(true, 20, 2, 0x0112, 3, 1, 5), 5},
        {"value 0", tiff(true, 8, 2, 0x0112, 3, 1, 0), 1},
        {"value 9", tiff(true, 8, 2, 0x0112, 3, 1, 9), 1},
        {"type LONG", tiff(true, 8, 2, 0x0112, 4, 1, 6), 1},
        {"count 2", tiff(true, 8, 2, 0x0112, 3, 2, 6), 1},
        {"no orientation tag", tiff(true, 8, 2, 0x0101, 3, 1, 6), 1},
        {"entry count beyond the data", tiff(true, 8, 60000, 0x0101, 3, 1, 6), 1},
        {"IFD offset beyond the data", tiff(true, 0xFFFFFFF0u, 2, 0x0112, 3, 1, 6), 1},
        {"cut inside the entry", tiff(true, 8, 2, 0x0112, 3, 1, 6).substr(0, 30), 1},
        {"bad byte order", "XX" + tiff(true, 8, 2, 0x0112, 3, 1, 6).substr(2), 1},
        {"empty", "", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exif_orientation((const unsigned char *)c.data.data(), c.data.size()), c.orientation)
            << c.name;
}

}  // namespace
