/*
 * Turns up to three source planes into a padded 4:2:0 picture and hands it to the JPEG encoder.
 * Each plane has its own plane_job, whose resampler pulls source rows while next_row stores the
 * finished bytes. Upright pictures land directly in the encoder's planes; others go to packed
 * planes behind them in the same buffer and are turned afterwards. A failed allocation or row
 * skips the encoder, and what was allocated is still freed.
 */
#include "plane_output.h"

#include <cstdlib>
#include <cstring>

#include "exit_status.h"
#include "jpeg_write.h"
#include "orientation.h"

namespace {

// One output plane: its resampler, and where its rows go.
struct plane_job {
    resampler r;
    const source_plane *source;
    int width, height;   // as stored (before turning upright)
    unsigned char *out;  // first row
    std::size_t out_stride;
};

// y must grow from call to call, because the resampler takes its source rows in order, each once.
// row is scratch space for at least width floats.
bool next_row(plane_job *j, int y, float *row)
{
    if (!resample_row(&j->r, y, row))
        return false;
    store_row_u8(row, j->width, j->source->scale, j->source->offset,
                 j->out + (std::size_t)y * j->out_stride);
    return true;
}

// Repeats the last column and row of a width x height plane to fill
// padded_width x padded_height.
void pad_plane(unsigned char *p, std::size_t stride, int width, int height, int padded_width,
               int padded_height)
{
    // Columns go first, so that the rows copied below already carry their padding and the corner
    // is filled too. Width and height must be at least 1: with width 5 and padded_width 16, bytes
    // 5 to 15 repeat byte 4.
    for (int y = 0; y < height; y++) {
        unsigned char *row = p + (std::size_t)y * stride;
        std::memset(row + width, row[width - 1], (std::size_t)(padded_width - width));
    }
    for (int y = height; y < padded_height; y++)
        std::memcpy(p + (std::size_t)y * stride, p + (std::size_t)(height - 1) * stride,
                    (std::size_t)padded_width);
}

}  // namespace

int scale_planes_and_write(const source_plane planes[3], bool chroma, image_size target,
                           int orientation)
{
    const image_size stored = stored_size(target, orientation);
    const int cw = (target.width + 1) / 2;
    const int ch = (target.height + 1) / 2;
    // Chroma is halved upright, rounding up, and then swapped: a 101 x 75 target with orientation
    // 6 has 51 x 38 chroma, stored as 38 x 51.
    const image_size stored_c = stored_size({cw, ch}, orientation);
    // The encoder's planes, padded to whole 4:2:0 blocks.
    const std::size_t y_stride = (std::size_t)raw_luma_width(target.width);
    const int y_rows = raw_luma_height(target.height);
    const std::size_t c_stride = y_stride / 2;
    const int c_rows = y_rows / 2;
    const std::size_t out_bytes = y_stride * y_rows + 2 * c_stride * c_rows;
    // Turned pictures are scaled as stored first, into packed planes.
    const bool turn = orientation != upright;
    const std::size_t stored_bytes = turn ? (std::size_t)stored.width * stored.height
            + 2 * (std::size_t)stored_c.width * stored_c.height
                                          : 0;
    unsigned char *buffer = (unsigned char *)std::malloc(out_bytes + stored_bytes);
    // One row serves luma and chroma, since chroma is never the wider.
    float *row = (float *)std::malloc(sizeof(float) * (std::size_t)stored.width);
    if (!buffer || !row) {
        std::free(buffer);
        std::free(row);
        return photo_failed;
    }
    ycbcr_planes out = {buffer, buffer + y_stride * y_rows,
                        buffer + y_stride * y_rows + c_stride * c_rows, y_stride, c_stride};
    // Initialised here, so that free_resampler finds null pointers in jobs the setup loop did not
    // reach.
    plane_job jobs[3] = {};
    const int count = chroma ? 3 : 1;
    bool ok = true;
    unsigned char *stored_at = buffer + out_bytes;
    for (int i = 0; i < count && ok; i++) {
        plane_job &j = jobs[i];
        j.source = &planes[i];
        j.width = i == 0 ? stored.width : stored_c.width;
        j.height = i == 0 ? stored.height : stored_c.height;
        if (turn) {
            j.out = stored_at;
            j.out_stride = (std::size_t)j.width;
            stored_at += (std::size_t)j.width * j.height;
        } else {
            j.out = i == 0 ? out.y : i == 1 ? out.cb : out.cr;
            j.out_stride = i == 0 ? y_stride : c_stride;
        }
        ok = init_resampler(&j.r, planes[i].width, planes[i].height, j.width, j.height,
                            planes[i].layout, planes[i].fetch, planes[i].context);
    }
    // Chroma row c follows luma rows 2c and 2c + 1: the planes' sources
    // are read in step.
    for (int y = 0; ok && y < stored.height; y++) {
        ok = next_row(&jobs[0], y, row);
        // With 5 luma rows, chroma rows 0, 1 and 2 follow luma rows 1, 3 and 4; the test for the
        // last row covers an odd height.
        const int c = y / 2;
        if (ok && chroma && (y % 2 == 1 || y == stored.height - 1) && c < stored_c.height)
            ok = next_row(&jobs[1], c, row) && next_row(&jobs[2], c, row);
    }
    for (int i = 0; i < count; i++)
        free_resampler(&jobs[i].r);
    std::free(row);
    int status = photo_failed;
    if (ok) {
        if (turn)
            for (int i = 0; i < count; i++)
                orient_image(jobs[i].out, jobs[i].width, jobs[i].height, 1, orientation,
                             i == 0       ? out.y
                                 : i == 1 ? out.cb
                                          : out.cr,
                             i == 0 ? y_stride : c_stride);
        // Padding belongs at the right and bottom of the upright picture, so it waits until the
        // turn is done.
        pad_plane(out.y, y_stride, target.width, target.height, (int)y_stride, y_rows);
        if (chroma) {
            pad_plane(out.cb, c_stride, cw, ch, (int)c_stride, c_rows);
            pad_plane(out.cr, c_stride, cw, ch, (int)c_stride, c_rows);
        } else {
            std::memset(out.cb, 128, 2 * c_stride * c_rows);  // grey: the two planes lie together
        }
        status = write_jpeg_planes(&out, target.width, target.height);
    }
    std::free(buffer);
    return status;
}
