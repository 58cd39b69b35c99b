/*
 * Computes the output size in whole numbers, truncating each division.
 */
#include "fit.h"

#include <cstdint>

image_size fit_to_box(int source_width, int source_height, int box_width, int box_height)
{
    std::int64_t w = source_width;
    std::int64_t h = source_height;
    if (w > box_width) {
        h = (std::int64_t)source_height * box_width / w;
        w = box_width;
    }
    // Uses the width already reduced: 1000 x 4000 in 720 x 1280 becomes 720 x 2880, then 320 x
    // 1280.
    if (h > box_height) {
        w = (std::int64_t)box_height * w / h;
        h = box_height;
    }
    if (w < 1)
        w = 1;
    if (h < 1)
        h = 1;
    return {(int)w, (int)h};
}
