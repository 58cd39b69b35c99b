// WebP input: the decoder scales straight to the target size.
#pragma once

#include <cstddef>

// Returns write_jpeg's status, or photo_failed.
int transcode_webp(const unsigned char *data, std::size_t length, int box_width, int box_height);
