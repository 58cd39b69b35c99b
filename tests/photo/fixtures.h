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
std::string grayscale_jpeg_fixture();   // 320 x 240, gray level 100
std::string cmyk_jpeg_fixture();        // 64 x 48
std::string png_fixture();              // 64 x 48
std::string animated_webp_fixture();    // two 64 x 48 frames
// 64 x 48: left half opaque quadrant_colours[0], right half fully
// transparent with quadrant_colours[2] stored under it.
std::string transparent_fixture(image_format format);

std::string read_file(const std::string &path);
