// Recognises the input format and runs the matching transcoder.
#pragma once

#include <cstddef>

// Returns the process exit status for the image in data (0, 1 or 2).
int transcode(const unsigned char *data, std::size_t length, int box_width, int box_height);
