#include "jpeg_write.h"

#include <cstring>

#include "exit_status.h"
#include "jpeg_error.h"

constexpr int output_quality = 84;
// One row of 4:2:0 MCUs: 16 luma rows, 8 chroma rows.
constexpr int mcu_rows = 2 * DCTSIZE;

namespace {

// The defaults give baseline sequential 4:2:0 YCbCr with a JFIF header
// and the standard Huffman tables: what the player's decoder expects.
void set_output_options(jpeg_compress_struct *cinfo, int width, int height, J_COLOR_SPACE input)
{
    jpeg_stdio_dest(cinfo, stdout);
    cinfo->image_width = (JDIMENSION)width;
    cinfo->image_height = (JDIMENSION)height;
    cinfo->input_components = 3;
    cinfo->in_color_space = input;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, output_quality, TRUE);
}

// Flush here so that a failing write is seen now and reported, rather
// than lost at exit behind a status of 0.
int output_status()
{
    std::fflush(stdout);
    return std::ferror(stdout) ? photo_output_failed : photo_written;
}

using feed_function = void (*)(jpeg_compress_struct *cinfo, const void *input);

// Runs the compressor around feed, which hands it every row.
int encode(int width, int height, J_COLOR_SPACE color_space, bool raw, feed_function feed,
           const void *input)
{
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    photo_jpeg_error err;
    cinfo.err = init_photo_jpeg_error(&err);
    if (setjmp(err.return_point)) {
        jpeg_destroy_compress(&cinfo);
        return photo_failed;
    }
    jpeg_create_compress(&cinfo);
    set_output_options(&cinfo, width, height, color_space);
    cinfo.raw_data_in = raw;
    jpeg_start_compress(&cinfo, TRUE);
    feed(&cinfo, input);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return output_status();
}

struct rgb_rows {
    const unsigned char *rows;
    std::size_t stride;
};

void feed_rgb_rows(jpeg_compress_struct *cinfo, const void *input)
{
    const rgb_rows *in = (const rgb_rows *)input;
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = (JSAMPROW)(in->rows + in->stride * cinfo->next_scanline);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
}

void feed_planes(jpeg_compress_struct *cinfo, const void *input)
{
    const ycbcr_planes *planes = (const ycbcr_planes *)input;
    JSAMPROW y_rows[mcu_rows];
    JSAMPROW cb_rows[DCTSIZE];
    JSAMPROW cr_rows[DCTSIZE];
    JSAMPARRAY components[3] = {y_rows, cb_rows, cr_rows};
    while (cinfo->next_scanline < cinfo->image_height) {
        std::size_t top = cinfo->next_scanline;
        for (int i = 0; i < mcu_rows; i++)
            y_rows[i] = planes->y + (top + i) * planes->y_stride;
        for (int i = 0; i < DCTSIZE; i++) {
            cb_rows[i] = planes->cb + (top / 2 + i) * planes->c_stride;
            cr_rows[i] = planes->cr + (top / 2 + i) * planes->c_stride;
        }
        if (jpeg_write_raw_data(cinfo, components, mcu_rows) != mcu_rows)
            return;  // cannot happen with a standard-I/O destination
    }
}

}  // namespace

int write_jpeg(const unsigned char *rows, int width, int height, std::size_t stride, bool ycbcr)
{
    rgb_rows input = {rows, stride};
    return encode(width, height, ycbcr ? JCS_YCbCr : JCS_RGB, false, feed_rgb_rows, &input);
}

int raw_luma_width(int width) { return (width + mcu_rows - 1) / mcu_rows * mcu_rows; }

int raw_luma_height(int height) { return (height + mcu_rows - 1) / mcu_rows * mcu_rows; }

int write_jpeg_planes(const ycbcr_planes *planes, int width, int height)
{
    return encode(width, height, JCS_YCbCr, true, feed_planes, planes);
}
