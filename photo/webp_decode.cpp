#include "webp_decode.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <webp/decode.h>

#include "exit_status.h"
#include "fit.h"
#include "jpeg_write.h"
#include "orientation.h"
#include "plane_output.h"
#include "premultiply.h"
#include "resample.h"
#include "resource_limits.h"
#include "rgb_output.h"

namespace {

constexpr std::uint32_t vp8x_exif_flag = 0x08;
// Input handed to the incremental decoder at a time: small enough that
// decoded rows are consumed soon after they appear.
constexpr std::size_t feed_bytes = 64 * 1024;
// Passed rows are recycled in pieces of at least this size: every move
// has its cost too (smaller pieces hold less memory but, at 64 KiB, took
// twice the time of 1 MiB pieces).
constexpr std::size_t recycle_bytes = 1024 * 1024;
// Rows past those the decoder reports written that are left alone all the
// same when recycling (a macroblock row and its filter's delay, twice).
constexpr int written_margin_rows = 48;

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
// edges. Their Y, U, V and alpha planes are decoded at full size into
// mappings of which only a few rows stay in memory, brought over black
// (premultiplied) row by row, and reduced straight into the JPEG's planes:
// no full-size RGB is made.
//
// Rows the scalers have passed are not simply given back to the kernel:
// their pages are moved (mremap moves the pages themselves) to just past
// the rows the decoder has written, so that it writes its next rows into
// memory that is already there. A fresh page costs a fault and zeroing,
// which on some systems (virtual machines) costs more than decoding the
// rows it holds. The passed range gets a fresh, untouched mapping.
struct yuva_plane {
    unsigned char *data = nullptr;
    std::size_t stride = 0;
    std::size_t bytes = 0;   // of the mapping, whole pages
    std::size_t passed = 0;  // bytes from data whose pages were recycled
    std::size_t ahead = 0;   // end of the pages moved ahead
};

struct yuva_source {
    WebPIDecoder *decoder;
    const unsigned char *data;
    std::size_t length;
    std::size_t fed;
    int width, height;
    std::size_t page;
    int decoded;           // luma (and alpha) rows complete so far
    yuva_plane planes[4];  // Y, U, V, alpha
    int luma_passed;       // luma rows the scaler is done with
    int chroma_ready;      // chroma rows brought over black
    int chroma_passed[2];
};

// Feeds the decoder until luma row `rows` - 1 is complete.
bool decode_until(yuva_source *s, int rows)
{
    while (s->decoded < rows) {
        if (s->fed == s->length)
            return false;  // the data ended before the picture
        s->fed += s->length - s->fed < feed_bytes ? s->length - s->fed : feed_bytes;
        VP8StatusCode status = WebPIUpdate(s->decoder, s->data, s->fed);
        if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED)
            return false;
        int last_y = 0;
        if (WebPIDecGetYUVA(s->decoder, &last_y, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr))
            s->decoded = last_y;
    }
    return true;
}

std::size_t round_up(std::size_t v, std::size_t unit) { return (v + unit - 1) / unit * unit; }

// Recycles the pages of p wholly above row `passed`; the decoder has
// written p's rows below `written`.
void recycle_rows(yuva_plane *p, std::size_t page, int passed, int written)
{
    const std::size_t below = (std::size_t)passed * p->stride / page * page;
    if (below < p->passed + recycle_bytes)
        return;
    std::size_t count = below - p->passed;
    unsigned char *from = p->data + p->passed;
    std::size_t to = round_up((std::size_t)(written + written_margin_rows) * p->stride, page);
    if (to < p->ahead)
        to = p->ahead;
    void *moved = MAP_FAILED;
    if (to + count <= p->bytes)
        moved = mremap(from, count, count, MREMAP_MAYMOVE | MREMAP_FIXED, p->data + to);
    if (moved == MAP_FAILED) {
        madvise(from, count, MADV_DONTNEED);  // near the end: nowhere ahead to go
    } else {
        p->ahead = to + count;
        // A fresh mapping in place of the pages moved away; should that
        // fail, the hole is never touched again anyway.
        mmap(from, count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    }
    p->passed = below;
}

void release_passed(yuva_source *s)
{
    const int chroma =
        s->chroma_passed[0] < s->chroma_passed[1] ? s->chroma_passed[0] : s->chroma_passed[1];
    const int written = s->decoded;
    const int chroma_written = (s->decoded + 1) / 2;
    recycle_rows(&s->planes[0], s->page, s->luma_passed, written);
    recycle_rows(&s->planes[1], s->page, s->chroma_passed[0], chroma_written);
    recycle_rows(&s->planes[2], s->page, s->chroma_passed[1], chroma_written);
    // Alpha serves luma and, two rows to one, chroma.
    recycle_rows(&s->planes[3], s->page, s->luma_passed < 2 * chroma ? s->luma_passed : 2 * chroma,
                 written);
}

const void *luma_row(void *context, int row)
{
    yuva_source *s = (yuva_source *)context;
    if (!decode_until(s, row + 1))
        return nullptr;
    unsigned char *y = s->planes[0].data + (std::size_t)row * s->planes[0].stride;
    const unsigned char *a = s->planes[3].data + (std::size_t)row * s->planes[3].stride;
    premultiply_limited_luma(y, a, s->width);
    s->luma_passed = row;  // the row returned is read after this
    release_passed(s);
    return y;
}

template <int Plane>
const void *chroma_row(void *context, int row)
{
    yuva_source *s = (yuva_source *)context;
    if (row >= s->chroma_ready) {
        const int last = 2 * row + 1 < s->height ? 2 * row + 1 : s->height - 1;
        if (!decode_until(s, last + 1))
            return nullptr;
        unsigned char *u = s->planes[1].data + (std::size_t)row * s->planes[1].stride;
        unsigned char *v = s->planes[2].data + (std::size_t)row * s->planes[2].stride;
        const unsigned char *a0 = s->planes[3].data + (std::size_t)(2 * row) * s->planes[3].stride;
        const unsigned char *a1 = s->planes[3].data + (std::size_t)last * s->planes[3].stride;
        premultiply_limited_chroma(u, v, (s->width + 1) / 2, a0, a1, s->width);
        s->chroma_ready = row + 1;
    }
    s->chroma_passed[Plane - 1] = row;
    release_passed(s);
    return s->planes[Plane].data + (std::size_t)row * s->planes[Plane].stride;
}

bool map_plane(yuva_plane *p, std::size_t page, int width, int height)
{
    p->stride = (std::size_t)width;
    p->bytes = round_up(p->stride * (std::size_t)height, page);
    void *map = mmap(nullptr, p->bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return false;
    p->data = (unsigned char *)map;
    // Pages are moved one by one; huge pages would be split to move them.
    madvise(map, p->bytes, MADV_NOHUGEPAGE);
    return true;
}

int transcode_lossy_alpha(const unsigned char *data, std::size_t length, int width, int height,
                          image_size target, int orientation)
{
    yuva_source s = {};
    s.data = data;
    s.length = length;
    s.width = width;
    s.height = height;
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    int status = photo_failed;
    // Outlives the decoder, which keeps pointing into it.
    WebPDecoderConfig config;
    s.page = (std::size_t)sysconf(_SC_PAGESIZE);
    if (WebPInitDecoderConfig(&config) && map_plane(&s.planes[0], s.page, width, height)
        && map_plane(&s.planes[1], s.page, cw, ch) && map_plane(&s.planes[2], s.page, cw, ch)
        && map_plane(&s.planes[3], s.page, width, height)) {
        config.options.use_threads = 0;
        // As libwebp's own scaler does: the deblocking filter is skipped
        // when the picture shrinks by more than a quarter, which hides what
        // it would smooth (it takes a fifth of the decoding time or more).
        const image_size stored = stored_size(target, orientation);
        config.options.bypass_filtering =
            stored.width < width * 3 / 4 && stored.height < height * 3 / 4;
        config.output.colorspace = MODE_YUVA;
        config.output.is_external_memory = 1;
        WebPYUVABuffer &b = config.output.u.YUVA;
        yuva_plane *p = s.planes;
        b.y = p[0].data;
        b.u = p[1].data;
        b.v = p[2].data;
        b.a = p[3].data;
        b.y_stride = (int)p[0].stride;
        b.u_stride = (int)p[1].stride;
        b.v_stride = (int)p[2].stride;
        b.a_stride = (int)p[3].stride;
        b.y_size = p[0].stride * height;
        b.u_size = p[1].stride * ch;
        b.v_size = p[2].stride * ch;
        b.a_size = p[3].stride * height;
        s.decoder = WebPIDecode(nullptr, 0, &config);
    }
    if (s.decoder) {
        // Limited-range BT.601 (luma 16..235, chroma 16..240) to the
        // JPEG's full range.
        source_plane planes[3];
        const row_fetch fetch[3] = {luma_row, chroma_row<1>, chroma_row<2>};
        for (int i = 0; i < 3; i++) {
            planes[i].fetch = fetch[i];
            planes[i].context = &s;
            planes[i].width = i == 0 ? width : cw;
            planes[i].height = i == 0 ? height : ch;
            planes[i].scale = i == 0 ? 255.0f / 219.0f : 255.0f / 224.0f;
            planes[i].offset =
                i == 0 ? -16.0f * 255.0f / 219.0f : 128.0f - 128.0f * 255.0f / 224.0f;
        }
        status = scale_planes_and_write(planes, true, target, orientation);
        WebPIDelete(s.decoder);
    }
    for (yuva_plane &p : s.planes)
        if (p.data)
            munmap(p.data, p.bytes);
    return status;
}

}  // namespace

int transcode_webp(const unsigned char *data, std::size_t length, int box_width, int box_height)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return photo_failed;
    if (WebPGetFeatures(data, length, &config.input) != VP8_STATUS_OK)
        return photo_failed;
    const int width = config.input.width;
    const int height = config.input.height;
    if (!dimensions_allowed(width, height, max_pixels_jpeg_webp))
        return photo_failed;
    const int orientation = webp_orientation(data, length);
    image_size upright_source = stored_size({width, height}, orientation);
    image_size target =
        fit_to_box(upright_source.width, upright_source.height, box_width, box_height);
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
        return photo_failed;
    }
    const WebPRGBABuffer &rgb = config.output.u.RGBA;
    int status = !alpha && orientation == upright
        ? write_jpeg(rgb.rgba, config.output.width, config.output.height, rgb.stride)
        : scale_rgb_and_write(rgb.rgba, rgb.stride, config.output.width, config.output.height,
                              alpha, target, orientation);
    WebPFreeDecBuffer(&config.output);
    return status;
}
