#include "heif_decode.h"

#include "fit.h"
#include "heif_library.h"
#include "jpeg_write.h"
#include "limits.h"

constexpr int heif_size_limit = 8192;
constexpr int heif_decoding_threads = 1;
constexpr int heif_codec_threads = 1;

namespace {

// Decodes the primary image to interleaved 8-bit RGB; null on failure.
heif_image *decode_primary(const heif_library *lib, heif_context *ctx)
{
    heif_image_handle *handle = nullptr;
    heif_error e = lib->context_get_primary_image_handle(ctx, &handle);
    if (e.code != heif_error_Ok || !handle)
        return nullptr;
    if (!dimensions_allowed(lib->image_handle_get_width(handle),
                            lib->image_handle_get_height(handle), max_pixels_heif)) {
        lib->image_handle_release(handle);
        return nullptr;
    }
    heif_decoding_options *options = lib->decoding_options_alloc();
    if (!options) {
        lib->image_handle_release(handle);
        return nullptr;
    }
    // Everything else stays at the library's defaults, which apply the
    // container's rotation and mirroring; except that the codec, which
    // would start a thread per processor by default (dav1d does), decodes
    // in this thread only, as the context's thread limit intends.
    options->convert_hdr_to_8bit = 1;
    if (options->version >= 8)  // the field's first version (libheif 1.21)
        options->num_codec_threads = heif_codec_threads;
    heif_image *image = nullptr;
    e = lib->decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options);
    lib->decoding_options_free(options);
    lib->image_handle_release(handle);
    if (e.code != heif_error_Ok) {
        if (image)
            lib->image_release(image);
        return nullptr;
    }
    return image;
}

// Decodes, scales to the box and writes the JPEG; the context is the caller's.
int transcode_context(const heif_library *lib, heif_context *ctx, const unsigned char *data,
                      std::size_t length, int box_width, int box_height)
{
    heif_error e = lib->context_read_from_memory_without_copy(ctx, data, length, nullptr);
    if (e.code != heif_error_Ok)
        return 2;
    heif_image *image = decode_primary(lib, ctx);
    if (!image)
        return 2;
    int width = lib->image_get_width(image, heif_channel_interleaved);
    int height = lib->image_get_height(image, heif_channel_interleaved);
    if (!dimensions_allowed(width, height, max_pixels_heif)) {
        lib->image_release(image);
        return 2;
    }
    image_size target = fit_to_box(width, height, box_width, box_height);
    if (target.width != width || target.height != height) {
        heif_image *scaled = nullptr;
        e = lib->image_scale_image(image, &scaled, target.width, target.height, nullptr);
        if (e.code != heif_error_Ok || !scaled) {
            if (scaled)
                lib->image_release(scaled);
            lib->image_release(image);
            return 2;
        }
        lib->image_release(image);
        image = scaled;
    }
    size_t stride = 0;
    const uint8_t *plane = lib->image_get_plane_readonly2(image, heif_channel_interleaved, &stride);
    int status = 2;
    if (plane && stride >= (size_t)target.width * 3)
        status = write_jpeg(plane, target.width, target.height, stride);
    lib->image_release(image);
    return status;
}

}  // namespace

int transcode_heif(const unsigned char *data, std::size_t length, int box_width, int box_height)
{
    const heif_library *lib = load_heif_library();
    if (!lib)
        return 2;
    heif_context *ctx = lib->context_alloc();
    if (!ctx)
        return 2;
    lib->context_set_maximum_image_size_limit(ctx, heif_size_limit);
    lib->context_set_max_decoding_threads(ctx, heif_decoding_threads);
    int status = transcode_context(lib, ctx, data, length, box_width, box_height);
    lib->context_free(ctx);
    return status;
}
