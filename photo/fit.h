// The output size for a source image and a bounding box.
#pragma once

struct image_size {
    int width;
    int height;
};

// Shrinks width, then height, to fit the box, keeping the aspect ratio up
// to truncation; never enlarges, never returns a side below 1.
image_size fit_to_box(int source_width, int source_height, int box_width, int box_height);
