// Reduction of a picture to an exact size, each axis in two steps: an
// area average over whole blocks of source samples (a box) while the
// factor left is large, then a Lanczos-3 filter from the box samples to
// the target. The box is cheap and takes out most of the detail that
// would alias; the filter does the last, small step sharply and without
// shifting the picture. It streams: source rows are pulled one at a time,
// in order, and only the box sum of the current rows, a ring of box rows
// as tall as the vertical filter and one filtered row are held.
#pragma once

#include <cstdint>

// How the samples of one source row are laid out.
enum class sample_layout {
    rgb8,     // packed 8-bit R, G, B (or any three channels)
    rgbx8,    // 8-bit R, G, B and a fourth byte that is skipped
    plane8,   // one 8-bit channel
    plane16,  // one channel in 16-bit words (high bit depths)
};

// The Lanczos step keeps at least this factor (or the whole reduction,
// when it is smaller): box samples are never fewer than
// min_filter_factor x the target.
constexpr double min_filter_factor = 2.0;

// One axis. Output sample i is the sum of weights[i * taps + k] x box
// sample first[i] + k for k below taps; weights beyond span are 0, and
// first[i] + span never passes boxes.
struct resample_axis {
    int source = 0;
    int target = 0;
    int box = 1;    // source samples in a box (the last box may hold fewer)
    int boxes = 0;  // box samples: source / box, rounded up
    int span = 0;   // box samples that any output sample uses at most
    int taps = 0;   // span rounded up to a multiple of 4
    int *first = nullptr;
    float *weights = nullptr;
};

// Sets up an axis from source samples to target samples (both at least
// 1); false when memory runs out.
bool init_resample_axis(resample_axis *a, int source, int target);
void free_resample_axis(resample_axis *a);

// Returns the row's samples, or null on failure. Rows are asked for in
// increasing order, each at most once.
using row_fetch = const void *(*)(void *context, int row);

struct resampler {
    resample_axis x;
    resample_axis y;
    sample_layout layout = sample_layout::rgb8;
    int channels = 0;                 // per pixel: 3 for the RGB layouts, 1 for planes
    int row_samples = 0;              // samples in a source row (4 a pixel for rgbx8)
    int row_floats = 0;               // floats in a held row, padded for whole vectors
    std::int32_t *box_sum = nullptr;  // sum of the current box's source rows
    float *ring = nullptr;            // box rows b at b % y.span
    float *column = nullptr;          // the vertical filter's result
    int box_rows = 0;                 // box rows made so far
    int fetched = 0;                  // source rows fetched so far
    row_fetch fetch = nullptr;
    void *context = nullptr;
};

// Sets up the reduction of a source_width x source_height image to
// target_width x target_height (all at least 1; enlarging works too);
// false when memory runs out.
bool init_resampler(resampler *r, int source_width, int source_height, int target_width,
                    int target_height, sample_layout layout, row_fetch fetch, void *context);
void free_resampler(resampler *r);

// Computes output row y (rows in increasing order) into out: target_width
// x channels floats in source sample units. False when a source row could
// not be fetched.
bool resample_row(resampler *r, int y, float *out);

// Rounds v x scale + offset to 8 bits, clamping to 0..255 (scale 255 / 1023
// brings 10-bit samples to 8 bits).
void store_row_u8(const float *in, int count, float scale, float offset, unsigned char *out);
