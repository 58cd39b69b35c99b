#include "jpeg_decode.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include <jerror.h>

#include "exit_status.h"
#include "fit.h"
#include "jpeg_error.h"
#include "orientation.h"
#include "resource_limits.h"
#include "rgb_output.h"

namespace {

constexpr int exif_marker = JPEG_APP0 + 1;

// The DCT scaling (1/8, 1/4, 1/2 or 1/1) at which the decoder does most of
// the reduction: the smallest whose output is at least twice the target
// each way, or the full size. DCT scaling is a crude low-pass of its own;
// leaving a factor of two or more to the Lanczos filter that follows keeps
// the result as sharp and clean as a reduction of the full picture
// (about 0.4 dB closer than the smallest scaling that covers the target,
// and up to 1.3 dB when that one leaves almost nothing to filter). Entropy
// decoding, most of the work, costs the same at every scale.
void choose_scale(jpeg_decompress_struct *cinfo, image_size target)
{
    static const unsigned denominators[] = {8, 4, 2, 1};
    for (unsigned d : denominators) {
        cinfo->scale_num = 1;
        cinfo->scale_denom = d;
        jpeg_calc_output_dimensions(cinfo);
        if (cinfo->output_width >= 2 * (JDIMENSION)target.width
            && cinfo->output_height >= 2 * (JDIMENSION)target.height)
            return;
    }
}

// The orientation of the first EXIF segment (the one that counts).
int jpeg_orientation(const jpeg_decompress_struct *cinfo)
{
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker == exif_marker && m->data_length >= 6
            && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return exif_orientation(m->data, m->data_length);
    }
    return upright;
}

// The input, handed to the decoder a piece at a time, so that what it has
// passed can be given back to the kernel (in whole huge pages, to which
// the program's input buffer is aligned). A progressive picture is read
// whole into the decoder's coefficients before its first row comes out,
// and what of its input has been read need not stay beside them (1.8 MB
// less at the peak for a 6 MB progressive wallpaper).
constexpr std::size_t input_piece = 256 * 1024;
constexpr std::size_t release_unit = 2 * 1024 * 1024;

struct piece_source {
    jpeg_source_mgr pub;
    const unsigned char *data;
    std::size_t length;
    std::size_t given;     // bytes handed to the decoder
    std::size_t released;  // bytes from data given back
    bool disposable;
};

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo)
{
    piece_source *s = (piece_source *)cinfo->src;
    // The decoder asks for more only when it has read all it was given.
    const std::size_t passed = s->given / release_unit * release_unit;
    if (s->disposable && passed > s->released) {
        madvise((void *)(s->data + s->released), passed - s->released, MADV_DONTNEED);
        s->released = passed;
    }
    if (s->given == s->length) {
        // As the library's own memory source does: a warning, and an end
        // of image marker in place of the missing data.
        static const JOCTET end_of_image[2] = {0xFF, JPEG_EOI};
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s->pub.next_input_byte = end_of_image;
        s->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    const std::size_t n = s->length - s->given < input_piece ? s->length - s->given : input_piece;
    s->pub.next_input_byte = s->data + s->given;
    s->pub.bytes_in_buffer = n;
    s->given += n;
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr *src = cinfo->src;
    if (count <= 0)
        return;
    while ((std::size_t)count > src->bytes_in_buffer) {
        count -= (long)src->bytes_in_buffer;
        fill_input_buffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= (std::size_t)count;
}

void set_piece_source(jpeg_decompress_struct *cinfo, piece_source *s, const unsigned char *data,
                      std::size_t length, bool disposable)
{
    *s = piece_source{};
    s->pub.init_source = init_source;
    s->pub.fill_input_buffer = fill_input_buffer;
    s->pub.skip_input_data = skip_input_data;
    s->pub.resync_to_restart = jpeg_resync_to_restart;
    s->pub.term_source = term_source;
    s->data = data;
    s->length = length;
    s->disposable = disposable;
    cinfo->src = &s->pub;
}

struct scanline_source {
    jpeg_decompress_struct *cinfo;
    photo_jpeg_error *err;
    unsigned char *row;
};

// Decoded rows are asked for in order, so each is read exactly when it is
// needed. An error while reading returns here rather than to the caller's
// return point, so that the scaler can release what it holds.
const void *read_scanline(void *context, int)
{
    scanline_source *s = (scanline_source *)context;
    if (setjmp(s->err->return_point))
        return nullptr;
    JSAMPROW rp = s->row;
    if (jpeg_read_scanlines(s->cinfo, &rp, 1) != 1)
        return nullptr;  // cannot happen with a memory source
    return s->row;
}

}  // namespace

int transcode_jpeg(const unsigned char *data, std::size_t length, int box_width, int box_height,
                   bool input_disposable)
{
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    photo_jpeg_error err;
    // volatile: it changes after setjmp and is freed after the jump.
    unsigned char *volatile row = nullptr;
    cinfo.err = init_photo_jpeg_error(&err);
    if (setjmp(err.return_point)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(row);
        return photo_failed;
    }
    jpeg_create_decompress(&cinfo);
    piece_source input_source;
    set_piece_source(&cinfo, &input_source, data, length, input_disposable);
    jpeg_save_markers(&cinfo, exif_marker, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    if (!dimensions_allowed(cinfo.image_width, cinfo.image_height, max_pixels_jpeg_webp)) {
        jpeg_destroy_decompress(&cinfo);
        return photo_failed;
    }
    const int orientation = jpeg_orientation(&cinfo);
    image_size source = stored_size({(int)cinfo.image_width, (int)cinfo.image_height}, orientation);
    image_size target = fit_to_box(source.width, source.height, box_width, box_height);
    // YCbCr stays as it is, which is what the JPEG written holds (and saves
    // converting there and back); anything else becomes RGB, or is refused.
    const bool ycbcr = cinfo.jpeg_color_space == JCS_YCbCr;
    cinfo.out_color_space = ycbcr ? JCS_YCbCr : JCS_RGB;
    // Replicated chroma is enough before a reduction and costs less.
    cinfo.do_fancy_upsampling = FALSE;
    choose_scale(&cinfo, stored_size(target, orientation));
    jpeg_start_decompress(&cinfo);
    int status = photo_failed;
    if (cinfo.output_components == 3
        && dimensions_allowed(cinfo.output_width, cinfo.output_height, max_pixels_jpeg_webp))
        row = (unsigned char *)std::malloc((std::size_t)cinfo.output_width * 3);
    if (row) {
        scanline_source source_rows = {&cinfo, &err, row};
        status = scale_rows_and_write(read_scanline, &source_rows, (int)cinfo.output_width,
                                      (int)cinfo.output_height, sample_layout::rgb8, target,
                                      orientation, ycbcr);
    }
    // Whatever follows the last row no longer matters.
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    return status;
}
