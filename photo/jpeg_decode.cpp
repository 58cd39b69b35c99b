#include "jpeg_decode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fit.h"
#include "jpeg_error.h"
#include "jpeg_write.h"
#include "limits.h"

namespace {

// The smallest DCT scaling (1/8, 1/4, 1/2, 1/1) whose output still covers
// the target, so that the decoder does most of the reduction.
void choose_scale(jpeg_decompress_struct *cinfo, image_size target)
{
    static const unsigned denominators[] = {8, 4, 2, 1};
    for (unsigned d : denominators) {
        cinfo->scale_num = 1;
        cinfo->scale_denom = d;
        jpeg_calc_output_dimensions(cinfo);
        if (cinfo->output_width >= (JDIMENSION)target.width
            && cinfo->output_height >= (JDIMENSION)target.height)
            return;
    }
}

// Copies the columns of one decoded row that the target row samples.
void sample_row(const unsigned char *src, std::uint64_t src_width, unsigned char *dst,
                std::uint64_t dst_width)
{
    for (std::uint64_t x = 0; x < dst_width; x++) {
        const unsigned char *p = src + 3 * (x * src_width / dst_width);
        dst[0] = p[0];
        dst[1] = p[1];
        dst[2] = p[2];
        dst += 3;
    }
}

}  // namespace

int transcode_jpeg(const unsigned char *data, std::size_t length, int box_width, int box_height)
{
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    photo_jpeg_error err;
    // volatile: these change after setjmp and are freed after the jump.
    unsigned char *volatile image = nullptr;
    unsigned char *volatile row = nullptr;
    cinfo.err = init_photo_jpeg_error(&err);
    if (setjmp(err.return_point)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(row);
        std::free(image);
        return 2;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)length);
    jpeg_read_header(&cinfo, TRUE);
    int status = 2;
    image_size target = {0, 0};
    if (dimensions_allowed(cinfo.image_width, cinfo.image_height, max_pixels_jpeg_webp)) {
        target = fit_to_box((int)cinfo.image_width, (int)cinfo.image_height,
                                       box_width, box_height);
        cinfo.out_color_space = JCS_RGB;
        // Replicated chroma is enough before a reduction and costs less.
        cinfo.do_fancy_upsampling = FALSE;
        choose_scale(&cinfo, target);
        jpeg_start_decompress(&cinfo);
        const std::uint64_t w = cinfo.output_width;
        const std::uint64_t h = cinfo.output_height;
        const std::uint64_t tw = (std::uint64_t)target.width;
        const std::uint64_t th = (std::uint64_t)target.height;
        if (cinfo.output_components == 3
            && dimensions_allowed((std::int64_t)w, (std::int64_t)h, max_pixels_jpeg_webp)) {
            image = (unsigned char *)std::malloc(tw * th * 3);
            row = (unsigned char *)std::malloc(w * 3);
        }
        if (image && row) {
            // th <= h, so each decoded row feeds at most one target row;
            // rows no target row samples are read and dropped.
            std::uint64_t y = 0;
            bool complete = true;
            while (cinfo.output_scanline < h) {
                std::uint64_t r = cinfo.output_scanline;
                JSAMPROW rp = row;
                if (jpeg_read_scanlines(&cinfo, &rp, 1) != 1) {
                    complete = false;  // cannot happen with a memory source
                    break;
                }
                if (y < th && y * h / th == r) {
                    sample_row(row, w, image + y * tw * 3, tw);
                    y++;
                }
            }
            if (complete) {
                jpeg_finish_decompress(&cinfo);
                status = 0;
            }
        }
    }
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    if (status == 0)
        status = write_jpeg(image, target.width, target.height, (std::size_t)target.width * 3);
    std::free(image);
    return status;
}
