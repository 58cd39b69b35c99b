// Resampling by area average: every output sample is the mean of the
// source area it covers, partly covered source samples weighted by the
// part they contribute. Works in both directions (chroma planes may need
// enlarging) and pulls source rows one at a time. Each output row first
// sums its source rows at full width (plain vector arithmetic, where most
// of the work is), then reduces that sum along the row; only the sum and
// a copy of a source row shared with the next output row are held.
#pragma once

#include <cstdint>

// How the samples of one source row are laid out.
enum class area_layout {
    rgb8,   // packed 8-bit R, G, B
    rgbx8,  // 8-bit R, G, B and a fourth byte that is skipped
    plane8,   // one 8-bit channel
    plane16,  // one channel in 16-bit words (high bit depths)
};

// The weights of one axis: output sample i covers source samples
// first[i] .. first[i] + count[i] - 1; the first of them weighs
// first_weight[i], the last last_weight[i] (when count[i] > 1), every
// other one target. Weights are lengths in units of 1 / target of a
// source sample, so those of one output sample add up to source.
struct area_axis {
    int source = 0;
    int target = 0;
    int *first = nullptr;
    int *count = nullptr;
    std::uint32_t *first_weight = nullptr;
    std::uint32_t *last_weight = nullptr;
};

// Returns the row's samples, or null on failure. Rows are asked for in
// increasing order, each at most once.
using area_fetch = const void *(*)(void *context, int row);

struct area_scaler {
    area_axis x;
    area_axis y;
    area_layout layout = area_layout::rgb8;
    int channels = 0;               // per output sample: 3 for the RGB layouts, 1 for planes
    int row_samples = 0;            // samples in a source row (4 a pixel for rgbx8)
    std::uint32_t *sum = nullptr;   // weighted sum of the current output row's source rows
    unsigned char *kept = nullptr;  // copy of the source row kept_row
    int kept_row = -1;
    int fetched = 0;                // source rows fetched so far
    area_fetch fetch = nullptr;
    void *context = nullptr;
};

// Sets up scaling of a source_width x source_height image to
// target_width x target_height (all at least 1); false when memory runs out.
bool init_area_scaler(area_scaler *s, int source_width, int source_height, int target_width,
                      int target_height, area_layout layout, area_fetch fetch, void *context);
void free_area_scaler(area_scaler *s);

// Computes output row y (rows in increasing order) into out: target_width
// x channels floats, each the mean of its area in source sample units.
// False when a source row could not be fetched.
bool area_scale_row(area_scaler *s, int y, float *out);

// Rounds v x scale + offset to 8 bits, clamping to 0..255 (scale 255 / 1023
// brings 10-bit samples to 8 bits).
void store_row_u8(const float *in, int count, float scale, float offset, unsigned char *out);
