// Scales the YCbCr planes of a decoded picture straight into the JPEG's
// own 4:2:0 planes, turns them upright and writes the JPEG: no full-size
// RGB is ever made. The planes are reduced together, row by row, so that
// a decoder that produces rows as it goes is asked for them in step.
#pragma once

#include "fit.h"
#include "resample.h"

// One source plane: rows come from fetch, in order; a sample v becomes
// v x scale + offset in the JPEG's full-range 8-bit YCbCr.
struct source_plane {
    row_fetch fetch = nullptr;
    void *context = nullptr;
    int width = 0;
    int height = 0;
    sample_layout layout = sample_layout::plane8;  // plane8 or plane16
    float scale = 1.0f;
    float offset = 0.0f;
};

// planes: Y, Cb, Cr; without chroma (monochrome) only Y is read and the
// picture comes out grey. target is the upright output size, orientation
// the EXIF orientation of the planes. Returns write_jpeg's status, or photo_failed
// (also when a row cannot be fetched).
int scale_planes_and_write(const source_plane planes[3], bool chroma, image_size target,
                           int orientation);
