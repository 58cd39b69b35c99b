// Scales decoded RGB rows (alpha already applied) to the target size,
// turns the result upright and writes the JPEG.
#pragma once

#include <cstddef>

#include "fit.h"
#include "resample.h"

// Rows of a width x height image in layout (rgb8 or rgbx8) come from
// fetch, in order; they hold R, G, B, or with ycbcr Y, Cb, Cr. target is
// the upright output size, orientation the EXIF orientation of the rows.
// Returns write_jpeg's status, or photo_failed (also when a row cannot be fetched).
int scale_rows_and_write(row_fetch fetch, void *context, int width, int height,
                         sample_layout layout, image_size target, int orientation,
                         bool ycbcr = false);

// The same for an image held in memory: 3 bytes a pixel (4 with
// four_bytes, the fourth ignored), rows stride bytes apart.
int scale_rgb_and_write(const unsigned char *pixels, std::size_t stride, int width, int height,
                        bool four_bytes, image_size target, int orientation);
