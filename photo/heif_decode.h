// HEIF and AVIF input, through libheif: decode, then scale if needed.
#pragma once

#include <cstddef>

// data must stay valid until this returns (it is read in place).
// Returns write_jpeg's status, or photo_failed.
int transcode_heif(const unsigned char *data, std::size_t length, int box_width, int box_height);
