// Recognises the input format and runs the matching transcoder.
#pragma once

#include <cstddef>

// Returns the process exit status for the image in data (exit_status.h).
// With input_disposable, data is the program's own input buffer (aligned
// to huge pages), whose pages may be given back once decoded from.
int transcode(const unsigned char *data, std::size_t length, int box_width, int box_height,
              bool input_disposable);
