// The arithmetic of the size rules, at its boundaries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fit.h"
#include "orientation.h"
#include "resample.h"
#include "resource_limits.h"

namespace {

// One row of the table: a w x h image offered a box_w x box_h box, and the exact size expected
// back.
struct fit_case {
    int w, h, box_w, box_h, out_w, out_h;
};

TEST(PhotoFit, Table)
{
    // The results need whole-number truncation. 1000x5000 first becomes 720x3600 to meet the
    // width, which is still too tall, so the height step gives 720 * 1280 / 3600 = 256 by 1280. A
    // side that would truncate to 0 is held at 1, so no expected size is empty.
    const fit_case cases[] = {
        {4000, 3000, 720, 1280, 720, 540},
        {1000, 5000, 720, 1280, 256, 1280},  // width step first, then height
        {8192, 1, 720, 1280, 720, 1},
        {640, 480, 720, 1280, 640, 480},  // never enlarged
        {720, 1280, 720, 1280, 720, 1280},
        {1, 8192, 720, 1280, 1, 1280},  // width truncates to 0, kept at 1
        {721, 1, 720, 1280, 720, 1},    // height truncates to 0, kept at 1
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
    // Pairs sit on either side of each bound: 8000 * 4000 is accepted and one more row is refused.
    // 8193x1 has few pixels yet is refused, so each side has its own limit of 8192 beside the area
    // limit. In the last row the product of -1 and -1 is a positive 1, so the signs have to be
    // checked before multiplying counts for anything.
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

// --- reduction ------------------------------------------------------------

struct test_image {
    std::vector<unsigned char> bytes;
    size_t stride;
    int next_row = 0;
    // Sticky: once a row arrives out of turn this stays false, whatever is fetched later.
    bool in_order = true;
};

// Row callback handed to init_resampler, with the test_image as its context. It returns a pointer
// into bytes, so the image must outlive the resampler and bytes must not be resized while rows are
// being read.
const void *test_image_row(void *context, int row)
{
    test_image *t = (test_image *)context;
    // The first fetch must be row 0 and each later one exactly one further on, so a skipped or
    // repeated row clears the flag.
    t->in_order = t->in_order && row == t->next_row;
    t->next_row = row + 1;
    return t->bytes.data() + (size_t)row * t->stride;
}

double lanczos3(double x)
{
    // The formula below would be 0 / 0 here; 1 is its limit.
    if (x == 0)
        return 1;
    if (std::fabs(x) >= 3)
        return 0;
    return 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x);
}

// One axis by brute force, in double precision: averages of `box` source
// samples (fewer in the last), then at every output centre the Lanczos-3
// sum over all box samples, stretched by the factor left, with the edge
// sample repeated beyond the edges.
std::vector<double> reference_axis(const std::vector<double> &in, int target, int box)
{
    const int source = (int)in.size();
    std::vector<double> boxes;
    for (int x0 = 0; x0 < source; x0 += box) {
        double sum = 0;
        int n = 0;
        for (int x = x0; x < source && x < x0 + box; x++, n++)
            sum += in[x];
        // Dividing by n rather than box keeps a short last box a true average. With 37 samples and
        // a box of 3, the thirteenth box holds one sample and is divided by 1.
        boxes.push_back(sum / n);
    }
    // Taken from the source length, not from the number of boxes, so a short last box does not
    // shift the centres. For 37 samples to 5 with a box of 3 this is 37 / 15 = 2.47, where 13
    // boxes / 5 would give 2.6.
    const double scale = (double)source / ((double)target * box);
    // When enlarging, scale is below 1 and the kernel keeps its natural width; when reducing it
    // widens to cover all the samples that merge into one.
    const double stretch = std::max(scale, 1.0);
    std::vector<double> out(target);
    for (int i = 0; i < target; i++) {
        // Sample centres lie at half positions. Enlarging 3 to 7, output 0 lands at 0.5 * 3 / 7 -
        // 0.5 = -0.29, left of the first sample, which is why the index is clamped below.
        const double centre = (i + 0.5) * scale - 0.5;
        double sum = 0, weights = 0;
        // The kernel is zero beyond 3 * stretch, so 40 either side covers any stretch up to about
        // 13.
        for (int j = (int)centre - 40; j <= (int)centre + 40; j++) {
            double w = lanczos3((j - centre) / stretch);
            sum += w * boxes[std::clamp(j, 0, (int)boxes.size() - 1)];
            weights += w;
        }
        // The sampled weights do not add up to exactly the same total at every centre; dividing by
        // their sum keeps a flat area flat.
        out[i] = sum / weights;
    }
    return out;
}

// Separable: rows first, then columns, one channel of a w x h image.
std::vector<double> reference_image(const std::vector<double> &in, int w, int h, int tw, int th,
                                    int box_x, int box_y)
{
    // The intermediate image is already tw wide but still h high, so the column pass reads h
    // values and writes th.
    std::vector<double> rows((size_t)tw * h), out((size_t)tw * th);
    for (int y = 0; y < h; y++) {
        std::vector<double> r(in.begin() + (size_t)y * w, in.begin() + (size_t)(y + 1) * w);
        std::vector<double> o = reference_axis(r, tw, box_x);
        std::copy(o.begin(), o.end(), rows.begin() + (size_t)y * tw);
    }
    for (int x = 0; x < tw; x++) {
        std::vector<double> c(h);
        for (int y = 0; y < h; y++)
            c[y] = rows[(size_t)y * tw + x];
        std::vector<double> o = reference_axis(c, th, box_y);
        for (int y = 0; y < th; y++)
            out[(size_t)y * tw + x] = o[y];
    }
    return out;
}

struct reduction_case {
    int w, h, tw, th;
    sample_layout layout;
};

// Every layout, box and filter step, the identity, enlarging and sizes
// too small for the filter, against the brute-force reduction.
TEST(PhotoResample, MatchesBruteForce)
{
    const reduction_case cases[] = {
        {2000, 9, 720, 3, sample_layout::rgb8},     // factor 2.78: filter only
        {1000, 30, 180, 5, sample_layout::plane8},  // 5.56: a box of 2, then the filter
        {37, 41, 5, 4, sample_layout::rgbx8},       // boxes of 3 and 5, the last ones short
        {23, 17, 23, 17, sample_layout::plane16},   // unchanged
        {3, 2, 7, 5, sample_layout::plane8},        // enlarged
        {5, 1, 2, 1, sample_layout::rgb8},          // fewer samples than filter taps
        {1, 6, 1, 1, sample_layout::plane8},
    };
    for (const reduction_case &c : cases) {
        const bool rgb = c.layout == sample_layout::rgb8 || c.layout == sample_layout::rgbx8;
        // Samples per pixel in memory, while channels counts those compared. They differ only for
        // rgbx8, whose fourth byte is stored but not part of the result.
        const int step = c.layout == sample_layout::rgbx8 ? 4 : rgb ? 3 : 1;
        const int channels = rgb ? 3 : 1;
        const bool wide = c.layout == sample_layout::plane16;
        test_image img;
        img.stride = (size_t)c.w * step * (wide ? 2 : 1);
        img.bytes.resize(img.stride * c.h);
        std::vector<std::vector<double>> planes(channels, std::vector<double>((size_t)c.w * c.h));
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                for (int ch = 0; ch < step; ch++) {
                    // A repeatable scattered pattern from 0 to 250, so a swapped row, column or
                    // channel shows up as a wrong value.
                    unsigned v = (unsigned)((x * 7919 + y * 104729 + ch * 31) % 251);
                    if (wide) {
                        v *= 16;  // 12-bit samples
                        std::memcpy(&img.bytes[img.stride * y + (size_t)(x * step + ch) * 2], &v,
                                    2);
                    } else {
                        img.bytes[img.stride * y + (size_t)x * step + ch] = (unsigned char)v;
                    }
                    // Leaves out the fourth byte of rgbx8, for which planes has no entry.
                    if (ch < channels)
                        planes[ch][(size_t)y * c.w + x] = v;
                }
        resampler r;
        ASSERT_TRUE(init_resampler(&r, c.w, c.h, c.tw, c.th, c.layout, test_image_row, &img));
        // Boxes leave the filter a factor of 2 to 4, or all of it.
        for (const resample_axis *a : {&r.x, &r.y}) {
            // The factor still left to the filter after boxing: 1000 to 180 with a box of 2 leaves
            // 1000 / 360 = 2.78.
            const double left = (double)a->source / ((double)a->target * a->box);
            EXPECT_TRUE(a->box == 1 || (left >= 2 && left < 4)) << a->source << " to " << a->target;
        }
        std::vector<std::vector<double>> expected;
        // The reference uses the box sizes the resampler chose, since a different split between
        // box and filter gives different values. The choice itself is checked just above.
        for (const auto &p : planes)
            expected.push_back(reference_image(p, c.w, c.h, c.tw, c.th, r.x.box, r.y.box));
        std::vector<float> row((size_t)c.tw * channels);
        for (int y = 0; y < c.th; y++) {
            ASSERT_TRUE(resample_row(&r, y, row.data()));
            // Output channels are interleaved, expected ones are separate planes. The 16-bit
            // samples run up to 4000 instead of 250, hence their wider tolerance.
            for (int x = 0; x < c.tw; x++)
                for (int ch = 0; ch < channels; ch++)
                    ASSERT_NEAR(row[(size_t)x * channels + ch], expected[ch][(size_t)y * c.tw + x],
                                wide ? 0.05 : 0.01)
                        << c.w << "x" << c.h << " to " << c.tw << "x" << c.th << " at " << x << ","
                        << y << " channel " << ch;
        }
        free_resampler(&r);
        EXPECT_TRUE(img.in_order) << "every source row fetched once, in order";
    }
}

// --- EXIF orientation ------------------------------------------------------

std::string tiff(bool big_endian, unsigned ifd_offset, unsigned entries, unsigned tag,
                 unsigned type, unsigned count, unsigned value)
{
    // Bytes are appended in file order, so the order of the calls below is the layout: header,
    // directory offset, entry count, two 12-byte entries, next-directory offset.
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
    // The explicit length keeps the zero byte, at which a plain C string would end.
    s += big_endian ? std::string("MM\0\x2a", 4) : std::string("II\x2a\0", 4);
    u32(ifd_offset);
    // Pads with zeros up to the directory, so an offset of 20 adds 12 bytes after the 8-byte
    // header. A huge offset stays in the header only, and the directory follows at 8.
    s.resize(ifd_offset < 64 ? ifd_offset : 8, '\0');
    // Only the stated count varies; two entries are written whatever it says.
    u16(entries);
    u16(0x0100);  // an unrelated tag first
    u16(3);
    u32(1);
    u32(640);
    u16(tag);
    u16(type);
    u32(count);
    // A SHORT fills the first two bytes of the four-byte value field in either byte order, so the
    // padding comes after it.
    u16(value);
    u16(0);
    u32(0);
    return s;
}

TEST(PhotoExif, OrientationTable)
{
    // Orientation 1 is the expected answer for everything unusable, including values outside 1 to
    // 8. The cut at 30 bytes falls after 8 of header, 2 of count, 12 of first entry and 8 of the
    // second, just where the orientation value would begin.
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
    // The size is passed along because the data contains zero bytes; the name tells which row
    // failed.
    for (const auto &c : cases)
        EXPECT_EQ(exif_orientation((const unsigned char *)c.data.data(), c.data.size()),
                  c.orientation)
            << c.name;
}

}  // namespace
