// Test images, made at test time by the encoders installed in the build
// root (cjpeg, cwebp, img2webp, heif-enc, pamtopng) and cached for the rest
// of the test run, so that parallel test processes make each one once.
#pragma once

#include <string>

enum class image_format { jpeg, webp, heif, avif };

enum class pattern {
    flat,       // one colour, flat_colour
    quadrants,  // red, green / blue, white: shows orientation and stride faults
    checkers,   // black and white: 2x2 squares in the top half, 4x4 below
};

struct colour {
    int r, g, b;
};

constexpr colour flat_colour = {200, 30, 40};
constexpr colour quadrant_colours[4] = {
    {220, 20, 20}, {20, 200, 20}, {20, 20, 220}, {240, 240, 240}};

// Path of an image of the given format, pattern and size ("" on failure).
std::string image_fixture(image_format format, pattern p, int width, int height);

// Special inputs, each a path ("" on failure).
std::string grayscale_jpeg_fixture();  // 320 x 240, gray level 100
std::string grayscale_heif_fixture();  // the same, monochrome HEIF
std::string cmyk_jpeg_fixture();       // 64 x 48
std::string png_fixture();             // 64 x 48
std::string animated_webp_fixture();   // two 64 x 48 frames

// Pictures with alpha, made from RGBA pixels: WebP lossy (with the colour
// under transparent pixels kept) or lossless, HEIF, AVIF.
enum class alpha_format { webp_lossy, webp_lossless, heif, avif };
// 96 x 48 in three bands of 32 columns: opaque alpha_red, alpha_red at
// alpha 128, and fully transparent with alpha_hidden stored under it.
std::string alpha_bands_fixture(alpha_format format);
// 128 x 96 in groups of 16 columns: 8 opaque alpha_red, 8 transparent
// with alpha_hidden stored: reduced to 8 x 6, every pixel is half red.
std::string alpha_stripes_fixture(alpha_format format);
constexpr colour alpha_red = {220, 20, 20};
constexpr colour alpha_hidden = {20, 20, 220};

// A 320 x 240 JPEG of quadrants whose EXIF segment gives orientation
// 1..8, in big- or little-endian TIFF; and a WebP made from it by cwebp,
// which carries the EXIF over.
std::string oriented_jpeg_fixture(int orientation, bool big_endian);
std::string oriented_webp_fixture(int orientation, bool alpha = false);
// 2400 x 1800 lossy WebP with alpha: quadrants, a transparent 8 x 8 corner.
std::string big_alpha_webp_fixture();

// 1000 x 750, white with one-pixel black lines 7 pixels apart: along the
// rows 3, 10, 17, ... in the left half, along the columns 3, 10, 17, ...
// in the bottom half. Too fine for a decoder's own power-of-two scaling.
std::string grid_fixture(image_format format);

// Quadrants (256 x 192) as HEIF or AVIF of the given bit depth and chroma
// sampling ("420", "422", "444"), optionally with BT.709 limited-range
// YCbCr instead of the encoder's full-range BT.601.
std::string deep_heif_fixture(image_format format, int bits, const char *chroma,
                              bool bt709_limited);

// 4000 x 4000 (16 MP, the HEIF pixel limit) pictures that stretch the
// decoder: HEIF 10-bit 4:2:0 with alpha, AVIF 12-bit 4:4:4.
std::string large_heif_alpha_fixture();
std::string large_avif_444_fixture();

std::string read_file(const std::string &path);
