#include "heif_decode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "exit_status.h"
#include "fit.h"
#include "heif_library.h"
#include "orientation.h"
#include "plane_output.h"
#include "premultiply.h"
#include "resource_limits.h"
#include "rgb_output.h"

constexpr int heif_size_limit = 8192;
constexpr int heif_decoding_threads = 1;
constexpr int heif_codec_threads = 1;

namespace {

struct plane {
    const unsigned char *data;
    std::size_t stride;
    int width;
    int height;
    int bits;
};

bool get_plane(const heif_library *lib, heif_image *image, heif_channel channel, plane *p)
{
    p->width = lib->image_get_width(image, channel);
    p->height = lib->image_get_height(image, channel);
    p->bits = lib->image_get_bits_per_pixel_range(image, channel);
    p->data = lib->image_get_plane2(image, channel, &p->stride);
    const std::size_t sample = p->bits > 8 ? 2 : 1;
    return p->data && p->width >= 1 && p->height >= 1 && p->bits >= 1 && p->bits <= 16
        && p->stride >= sample * (std::size_t)p->width;
}

const void *plane_row(void *context, int row)
{
    const plane *p = (const plane *)context;
    return p->data + (std::size_t)row * p->stride;
}

// Full-range BT.601 is what the JPEG holds; libheif converts other
// matrices and ranges to it while decoding (as its default output colour
// profile asks), but older versions leave the planes as coded.
bool is_jpeg_ycbcr(const heif_library *lib, heif_image *image)
{
    heif_color_profile_nclx *nclx = nullptr;
    heif_error e = lib->image_get_nclx_color_profile(image, &nclx);
    if (e.code != heif_error_Ok || !nclx)
        return true;  // no profile: the library's default, full-range BT.601
    heif_matrix_coefficients m = nclx->matrix_coefficients;
    bool ok = nclx->full_range_flag
        && (m == heif_matrix_coefficients_ITU_R_BT_601_6
            || m == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G
            || m == heif_matrix_coefficients_unspecified);
    lib->nclx_color_profile_free(nclx);
    return ok;
}

// Writes a decoded YCbCr image (any bit depth, 4:2:0, 4:2:2 or 4:4:4, or
// monochrome) by scaling its planes straight into the JPEG's own planes.
int write_ycbcr_image(const heif_library *lib, heif_image *image, int box_width, int box_height)
{
    plane y, cb, cr;
    const bool chroma = lib->image_has_channel(image, heif_channel_Cb);
    if (!get_plane(lib, image, heif_channel_Y, &y)
        || (chroma
            && (!get_plane(lib, image, heif_channel_Cb, &cb)
                || !get_plane(lib, image, heif_channel_Cr, &cr)))
        || !dimensions_allowed(y.width, y.height, max_pixels_heif))
        return photo_failed;
    if (lib->image_has_channel(image, heif_channel_Alpha)
        && !lib->image_is_premultiplied_alpha(image)) {
        plane a;
        if (!get_plane(lib, image, heif_channel_Alpha, &a) || a.width != y.width
            || a.height != y.height)
            return photo_failed;
        if (!chroma)
            cb = cr = y;  // only luma to multiply; the chroma pass then leaves it as it is
        ycbcr_source_planes src = {
            {(unsigned char *)y.data, (unsigned char *)cb.data, (unsigned char *)cr.data},
            {y.stride, cb.stride, cr.stride},
            a.data,
            a.stride,
            y.width,
            y.height,
            chroma ? cb.width : 0,
            chroma ? cb.height : 0,
            y.bits,
            a.bits};
        premultiply_ycbcr(&src);
    }
    // (2^bits - 1) maps to 255; chroma keeps its middle at 128.
    source_plane planes[3];
    const plane *from[3] = {&y, &cb, &cr};
    for (int i = 0; i < (chroma ? 3 : 1); i++) {
        const plane &p = *from[i];
        source_plane &s = planes[i];
        s.fetch = plane_row;
        s.context = (void *)&p;
        s.width = p.width;
        s.height = p.height;
        s.layout = p.bits > 8 ? sample_layout::plane16 : sample_layout::plane8;
        s.scale = 255.0f / (float)((1u << p.bits) - 1);
        s.offset = i == 0 ? 0.0f : 128.0f - (float)(1u << (p.bits - 1)) * s.scale;
    }
    return scale_planes_and_write(planes, chroma,
                                  fit_to_box(y.width, y.height, box_width, box_height), upright);
}

// Writes a decoded interleaved 8-bit RGB or RGBA image.
int write_rgb_image(const heif_library *lib, heif_image *image, bool alpha, int box_width,
                    int box_height)
{
    plane p;
    if (!get_plane(lib, image, heif_channel_interleaved, &p) || p.bits != 8
        || p.stride < (std::size_t)p.width * (alpha ? 4 : 3)
        || !dimensions_allowed(p.width, p.height, max_pixels_heif))
        return photo_failed;
    if (alpha && !lib->image_is_premultiplied_alpha(image))
        premultiply_rgba((unsigned char *)p.data, p.stride, p.width, p.height);
    image_size target = fit_to_box(p.width, p.height, box_width, box_height);
    return scale_rgb_and_write(p.data, p.stride, p.width, p.height, alpha, target, upright);
}

heif_image *decode(const heif_library *lib, heif_image_handle *handle, heif_colorspace colorspace,
                   heif_chroma chroma)
{
    heif_decoding_options *options = lib->decoding_options_alloc();
    if (!options)
        return nullptr;
    // Everything else stays at the library's defaults, which apply the
    // container's rotation and mirroring; except that the codec, which
    // would start a thread per processor by default (dav1d does), decodes
    // in this thread only, as the context's thread limit intends. Deep
    // samples are scaled here, on the planes, not by the library.
    options->convert_hdr_to_8bit = colorspace == heif_colorspace_RGB;
    if (options->version >= 8)  // the field's first version (libheif 1.21)
        options->num_codec_threads = heif_codec_threads;
    heif_image *image = nullptr;
    heif_error e = lib->decode_image(handle, &image, colorspace, chroma, options);
    lib->decoding_options_free(options);
    if (e.code != heif_error_Ok) {
        if (image)
            lib->image_release(image);
        return nullptr;
    }
    return image;
}

bool is_planar_ycbcr(const heif_library *lib, heif_image *image)
{
    heif_colorspace s = lib->image_get_colorspace(image);
    heif_chroma c = lib->image_get_chroma_format(image);
    return (s == heif_colorspace_YCbCr
            && (c == heif_chroma_420 || c == heif_chroma_422 || c == heif_chroma_444))
        || (s == heif_colorspace_monochrome && c == heif_chroma_monochrome);
}

// Decodes the primary image and writes it; the context is the caller's.
int transcode_context(const heif_library *lib, heif_context *ctx, const unsigned char *data,
                      std::size_t length, int box_width, int box_height)
{
    heif_error e = lib->context_read_from_memory_without_copy(ctx, data, length, nullptr);
    if (e.code != heif_error_Ok)
        return photo_failed;
    heif_image_handle *handle = nullptr;
    e = lib->context_get_primary_image_handle(ctx, &handle);
    if (e.code != heif_error_Ok || !handle)
        return photo_failed;
    if (!dimensions_allowed(lib->image_handle_get_width(handle),
                            lib->image_handle_get_height(handle), max_pixels_heif)) {
        lib->image_handle_release(handle);
        return photo_failed;
    }
    // The coded planes, unless the picture is coded as RGB; a decoder that
    // cannot give full-range BT.601 planes gets the library's RGB instead.
    heif_colorspace preferred = heif_colorspace_undefined;
    heif_chroma preferred_chroma = heif_chroma_undefined;
    lib->image_handle_get_preferred_decoding_colorspace(handle, &preferred, &preferred_chroma);
    heif_image *image = nullptr;
    if (preferred != heif_colorspace_RGB) {
        image = preferred == heif_colorspace_monochrome
            ? decode(lib, handle, heif_colorspace_monochrome, heif_chroma_monochrome)
            : decode(lib, handle, heif_colorspace_YCbCr, heif_chroma_undefined);
        if (image && (!is_planar_ycbcr(lib, image) || !is_jpeg_ycbcr(lib, image))) {
            lib->image_release(image);
            image = nullptr;
            preferred = heif_colorspace_RGB;
        }
    }
    bool alpha = false;
    if (preferred == heif_colorspace_RGB) {
        alpha = lib->image_handle_has_alpha_channel(handle);
        image = decode(lib, handle, heif_colorspace_RGB,
                       alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    }
    lib->image_handle_release(handle);
    if (!image)
        return photo_failed;
    int status = preferred == heif_colorspace_RGB
        ? write_rgb_image(lib, image, alpha, box_width, box_height)
        : write_ycbcr_image(lib, image, box_width, box_height);
    lib->image_release(image);
    return status;
}

}  // namespace

int transcode_heif(const unsigned char *data, std::size_t length, int box_width, int box_height)
{
    const heif_library *lib = load_heif_library();
    if (!lib)
        return photo_failed;
    heif_context *ctx = lib->context_alloc();
    if (!ctx)
        return photo_failed;
    lib->context_set_maximum_image_size_limit(ctx, heif_size_limit);
    lib->context_set_max_decoding_threads(ctx, heif_decoding_threads);
    int status = transcode_context(lib, ctx, data, length, box_width, box_height);
    lib->context_free(ctx);
    return status;
}
