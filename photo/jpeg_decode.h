// JPEG input: DCT-scaled decoding, then the box average and Lanczos
// step, row by row.
#pragma once

#include <cstddef>

// Decodes data, fits it into the box and writes it with write_jpeg.
// Returns write_jpeg's status, or photo_failed. With input_disposable (see
// transcode), input the decoder has passed is given back to the kernel.
int transcode_jpeg(const unsigned char *data, std::size_t length, int box_width, int box_height,
                   bool input_disposable);
