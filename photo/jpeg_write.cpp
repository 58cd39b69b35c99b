#include "jpeg_write.h"

#include <cstring>

#include "jpeg_error.h"

constexpr int output_quality = 84;

int write_jpeg(const unsigned char *rows, int width, int height, std::size_t stride)
{
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    photo_jpeg_error err;
    cinfo.err = init_photo_jpeg_error(&err);
    if (setjmp(err.return_point)) {
        jpeg_destroy_compress(&cinfo);
        return 2;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, stdout);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults give baseline sequential 4:2:0 YCbCr with a JFIF header
    // and the standard Huffman tables: what the player's decoder expects.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, output_quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)(rows + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Flush here so that a failing write is seen now and reported, rather
    // than lost at exit behind a status of 0.
    std::fflush(stdout);
    return std::ferror(stdout) ? 1 : 0;
}
