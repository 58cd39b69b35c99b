// The input buffer: the whole picture, read with one fread.
#pragma once

#include <cstddef>

// A block of input_buffer_bytes, or null.
unsigned char *allocate_input_buffer();
void free_input_buffer(unsigned char *buffer);
