#include "webp_decode.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include <webp/decode.h>

#include "area_scale.h"
#include "fit.h"
#include "jpeg_write.h"
#include "limits.h"
#include "orientation.h"
#include "rgb_output.h"

namespace {

constexpr std::uint32_t vp8x_exif_flag = 0x08;
// Input handed to the incremental decoder at a time: small enough that
// decoded rows are consumed soon after they appear.
constexpr std::size_t feed_bytes = 64 * 1024;
// Passed rows are given back in pieces of this size.
constexpr std::size_t release_bytes = 1024 * 1024;

std::uint32_t le32(const unsigned char *p)
{
    return (std::uint32_t)p[0] | (std::uint32_t)p[1] << 8 | (std::uint32_t)p[2] << 16
           | (std::uint32_t)p[3] << 24;
}

// The orientation in the EXIF chunk of an extended-format file.
int webp_orientation(const unsigned char *data, std::size_t length)
{
    if (length < 30 || std::memcmp(data + 12, "VP8X", 4) != 0 || !(data[20] & vp8x_exif_flag))
        return upright;
    std::size_t at = 12;
    while (length - at >= 8) {
        std::uint32_t size = le32(data + at + 4);
        if (size > length - at - 8)
            return upright;
        if (std::memcmp(data + at, "EXIF", 4) == 0)
            return exif_orientation(data + at + 8, size);
        at += 8 + (std::size_t)size + (size & 1);
        if (at > length)
            return upright;
    }
    return upright;
}

// Lossy pictures with alpha: libwebp's scaler averages their colours
// without weighting them by alpha, so hidden colours would bleed into
// edges. They are decoded at full size, premultiplied, into a mapping of
// which only the rows still needed stay resident: rows the scaler has
// passed are handed back to the kernel as it goes.
struct incremental_rows {
    WebPIDecoder *decoder;
    const unsigned char *data;
    std::size_t length;
    std::size_t fed;
    unsigned char *pixels;
    std::size_t stride;
    int decoded;        // rows complete so far
    std::size_t freed;  // bytes from the start already given back
};

const void *incremental_row(void *context, int row)
{
    incremental_rows *r = (incremental_rows *)context;
    while (row >= r->decoded) {
        if (r->fed == r->length)
            return nullptr;  // the data ended before the picture
        r->fed += r->length - r->fed < feed_bytes ? r->length - r->fed : feed_bytes;
        VP8StatusCode status = WebPIUpdate(r->decoder, r->data, r->fed);
        if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED)
            return nullptr;
        int last_y = 0;
        if (WebPIDecGetRGB(r->decoder, &last_y, nullptr, nullptr, nullptr))
            r->decoded = last_y;
    }
    // Pages wholly above this row are not read again.
    std::size_t below = (std::size_t)row * r->stride / 4096 * 4096;
    if (below >= r->freed + release_bytes) {
        madvise(r->pixels + r->freed, below - r->freed, MADV_DONTNEED);
        r->freed = below;
    }
    return r->pixels + (std::size_t)row * r->stride;
}

int transcode_lossy_alpha(const unsigned char *data, std::size_t length, int width, int height,
                          image_size target, int orientation)
{
    const std::size_t stride = (std::size_t)width * 4;
    const std::size_t bytes = stride * (std::size_t)height;
    void *map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return 2;
    // Huge pages would be split and refilled whole at every release.
    madvise(map, bytes, MADV_NOHUGEPAGE);
    WebPIDecoder *decoder = WebPINewRGB(MODE_rgbA, (std::uint8_t *)map, bytes, (int)stride);
    int status = 2;
    if (decoder) {
        incremental_rows rows = {decoder, data, length, 0, (unsigned char *)map, stride, 0, 0};
        status = scale_rows_and_write(incremental_row, &rows, width, height, area_layout::rgbx8,
                                      target, orientation);
        WebPIDelete(decoder);
    }
    munmap(map, bytes);
    return status;
}

}  // namespace

int transcode_webp(const unsigned char *data, std::size_t length, int box_width, int box_height)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return 2;
    if (WebPGetFeatures(data, length, &config.input) != VP8_STATUS_OK)
        return 2;
    const int width = config.input.width;
    const int height = config.input.height;
    if (!dimensions_allowed(width, height, max_pixels_jpeg_webp))
        return 2;
    const int orientation = webp_orientation(data, length);
    image_size upright_source = stored_size({width, height}, orientation);
    image_size target = fit_to_box(upright_source.width, upright_source.height, box_width, box_height);
    image_size stored = stored_size(target, orientation);
    const bool alpha = config.input.has_alpha;
    if (alpha && config.input.format != 2 && !config.input.has_animation)
        return transcode_lossy_alpha(data, length, width, height, target, orientation);
    // libwebp's scaler averages areas, in premultiplied colour for lossless
    // pictures with alpha. Scaling stays on even at the source size: the
    // decoder then never holds more than the output, whatever the input.
    config.options.use_scaling = 1;
    config.options.scaled_width = stored.width;
    config.options.scaled_height = stored.height;
    config.options.use_threads = 0;
    config.output.colorspace = alpha ? MODE_rgbA : MODE_RGB;
    if (WebPDecode(data, length, &config) != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        return 2;
    }
    const WebPRGBABuffer &rgb = config.output.u.RGBA;
    int status = !alpha && orientation == upright
                     ? write_jpeg(rgb.rgba, config.output.width, config.output.height, rgb.stride)
                     : scale_rgb_and_write(rgb.rgba, rgb.stride, config.output.width,
                                           config.output.height, alpha, target, orientation);
    WebPFreeDecBuffer(&config.output);
    return status;
}
