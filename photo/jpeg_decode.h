// JPEG input: DCT-scaled decoding plus a one-row nearest-neighbour step.
#pragma once

#include <cstddef>

// Decodes data, fits it into the box and writes it with write_jpeg.
// Returns write_jpeg's status, or 2.
int transcode_jpeg(const unsigned char *data, std::size_t length, int box_width, int box_height);
