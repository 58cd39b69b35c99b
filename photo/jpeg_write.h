// Encodes packed RGB rows as a baseline JPEG on standard output.
#pragma once

#include <cstddef>

// Returns 0 when the whole file was written, 1 when standard output
// reports an error afterwards, 2 when the JPEG library failed.
int write_jpeg(const unsigned char *rows, int width, int height, std::size_t stride);
