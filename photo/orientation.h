// The EXIF orientation of a picture and turning the decoded image upright.
#pragma once

#include <cstddef>

#include "fit.h"

// Orientation 1..8 as EXIF numbers it: 1 upright, 2 mirrored left to right,
// 3 turned by 180 degrees, 4 mirrored top to bottom, 5 mirrored along the
// main diagonal, 6 needing a quarter turn clockwise, 7 mirrored along the
// other diagonal, 8 needing a quarter turn anticlockwise.
constexpr int upright = 1;

// Reads the Orientation tag of IFD0 from TIFF-structured EXIF data (the
// payload after "Exif\0\0", which is skipped when present). Anything
// missing, out of range or malformed counts as upright.
int exif_orientation(const unsigned char *data, std::size_t length);

// True for orientations 5 to 8, which swap width and height.
bool swaps_sides(int orientation);

// The stored size of an image whose upright size is size.
image_size stored_size(image_size size, int orientation);

// Copies the image src (stored as width x height pixels of pixel_bytes,
// rows packed) into dst upright, rows dst_stride bytes apart:
// stored_size(result) == width x height. dst does not overlap src.
void orient_image(const unsigned char *src, int width, int height, int pixel_bytes, int orientation,
                  unsigned char *dst, std::size_t dst_stride);
