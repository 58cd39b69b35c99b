// Fixed bounds on what one run may take: input size, image sizes, and the
// process's own address space, processor time and wall-clock time.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t max_input_bytes = 12582912;  // 12 MiB
// One spare byte tells an input of exactly the maximum from a longer one.
constexpr std::size_t input_buffer_bytes = max_input_bytes + 1;

constexpr std::int64_t max_side = 8192;
constexpr std::int64_t max_pixels_jpeg_webp = 32000000;
constexpr std::int64_t max_pixels_heif = 16000000;

// True when both sides lie in 1..max_side and width x height is at most
// max_pixels.
bool dimensions_allowed(std::int64_t width, std::int64_t height, std::int64_t max_pixels);

// Caps the address space (256 MiB), processor time (soft 5 s, hard 6 s)
// and wall-clock time (alarm in 7 s). Called before anything is read.
void set_process_limits();
