/*
 * Turns decoded rows into an upright JPEG: rows are resampled as floats, stored as bytes,
 * rearranged if the orientation asks for it, and then encoded. An image in memory is wrapped as a
 * row source, so it takes the same path as rows fetched on demand. Scaling comes before turning,
 * so only the output-sized picture has to be rearranged.
 */
#include "rgb_output.h"

#include <cstdlib>

#include "exit_status.h"
#include "jpeg_write.h"
#include "orientation.h"

namespace {

// Borrows the caller's pixels: rows are handed out as pointers into them, so they must stay valid
// until scaling ends.
struct memory_rows {
    const unsigned char *pixels;
    std::size_t stride;
};

const void *memory_row(void *context, int row)
{
    const memory_rows *m = (const memory_rows *)context;
    return m->pixels + (std::size_t)row * m->stride;
}

}  // namespace

int scale_rows_and_write(row_fetch fetch, void *context, int width, int height,
                         sample_layout layout, image_size target, int orientation, bool ycbcr)
{
    // The size before turning: where the orientation swaps the sides, a 600 x 800 target is scaled
    // as 800 x 600.
    const image_size stored = stored_size(target, orientation);
    const std::size_t bytes = (std::size_t)stored.width * stored.height * 3;
    resampler s;
    unsigned char *image = (unsigned char *)std::malloc(bytes);
    // An upright picture needs no second buffer; both names then share one, hence the comparison
    // before freeing.
    unsigned char *upright_image =
        orientation == upright ? image : (unsigned char *)std::malloc(bytes);
    float *row = (float *)std::malloc(sizeof(float) * (std::size_t)stored.width * 3);
    bool ok = image && upright_image && row
        && init_resampler(&s, width, height, stored.width, stored.height, layout, fetch, context);
    for (int y = 0; ok && y < stored.height; y++) {
        ok = resample_row(&s, y, row);
        store_row_u8(row, stored.width * 3, 1.0f, 0.0f, image + (std::size_t)y * stored.width * 3);
    }
    free_resampler(&s);
    std::free(row);
    int status = photo_failed;
    if (ok) {
        if (orientation != upright)
            orient_image(image, stored.width, stored.height, 3, orientation, upright_image,
                         (std::size_t)target.width * 3);
        status = write_jpeg(upright_image, target.width, target.height,
                            (std::size_t)target.width * 3, ycbcr);
    }
    if (upright_image != image)
        std::free(upright_image);
    std::free(image);
    return status;
}

int scale_rgb_and_write(const unsigned char *pixels, std::size_t stride, int width, int height,
                        bool four_bytes, image_size target, int orientation)
{
    memory_rows rows = {pixels, stride};
    return scale_rows_and_write(memory_row, &rows, width, height,
                                four_bytes ? sample_layout::rgbx8 : sample_layout::rgb8, target,
                                orientation);
}
