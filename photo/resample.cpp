#include "resample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Four floats handled at once (SSE, NEON, or plain code elsewhere).
typedef float v4f __attribute__((vector_size(16)));

constexpr double lanczos_lobes = 3.0;
// The box leaves a factor below twice min_filter_factor, over which the
// filter spans at most this many box samples.
constexpr int max_span = (int)(2 * lanczos_lobes * 2 * min_filter_factor) + 1;

double lanczos3(double x)
{
    if (x == 0.0)
        return 1.0;
    if (x <= -lanczos_lobes || x >= lanczos_lobes)
        return 0.0;
    const double px = M_PI * x;
    return lanczos_lobes * std::sin(px) * std::sin(px / lanczos_lobes) / (px * px);
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Box samples sum source samples in whole blocks of this many; what is
// left for the filter stays at least min_filter_factor (or is the whole
// reduction, when that is smaller).
int box_size(int source, int target)
{
    int box = (int)((double)source / ((double)target * min_filter_factor));
    return box < 1 ? 1 : box;
}

void *alloc_floats(std::size_t count)
{
    // Room for whole vectors at every end; zeroed, so that padding adds 0.
    return std::calloc(count + 4, sizeof(float));
}

}  // namespace

bool init_resample_axis(resample_axis *a, int source, int target)
{
    *a = resample_axis{};
    a->source = source;
    a->target = target;
    a->box = box_size(source, target);
    a->boxes = (source + a->box - 1) / a->box;
    // Box samples per output sample, and the filter's width: stretched
    // when reducing, so that it passes no more detail than the target holds.
    const double scale = (double)source / ((double)target * a->box);
    const double stretch = scale > 1.0 ? scale : 1.0;
    const double support = lanczos_lobes * stretch;
    a->span = source == target * a->box ? 1 : (int)std::floor(2.0 * support) + 1;
    if (a->span > a->boxes)
        a->span = a->boxes;
    if (a->span > max_span)
        return false;  // cannot happen: see box_size
    a->taps = (a->span + 3) / 4 * 4;
    a->first = (int *)std::malloc(sizeof(int) * (std::size_t)target);
    a->weights = (float *)alloc_floats((std::size_t)target * a->taps);
    double *w = (double *)std::malloc(sizeof(double) * (std::size_t)a->taps);
    if (!a->first || !a->weights || !w) {
        std::free(w);
        return false;
    }
    for (int i = 0; i < target; i++) {
        // Output sample i's centre in box samples (box sample j's centre is j).
        const double centre = (i + 0.5) * scale - 0.5;
        int lo = (int)std::floor(centre - support) + 1;
        int hi = (int)std::ceil(centre + support) - 1;
        if (a->span == 1)
            lo = hi = (int)std::lround(centre);
        const int first = std::min(clamp(lo, 0, a->boxes - 1), a->boxes - a->span);
        a->first[i] = first;
        std::fill(w, w + a->taps, 0.0);
        double sum = 0.0;
        for (int j = lo; j <= hi; j++) {
            // Beyond the edges the edge sample repeats.
            double v = a->span == 1 ? 1.0 : lanczos3((j - centre) / stretch);
            w[clamp(j, 0, a->boxes - 1) - first] += v;
            sum += v;
        }
        for (int k = 0; k < a->taps; k++)
            a->weights[(std::size_t)i * a->taps + k] = (float)(w[k] / sum);
    }
    std::free(w);
    return true;
}

void free_resample_axis(resample_axis *a)
{
    std::free(a->first);
    std::free(a->weights);
    *a = resample_axis{};
}

namespace {

typedef std::int32_t v4i __attribute__((vector_size(16)));

// Four samples as floats or integers, from any alignment.
template <typename Sample>
v4i load4i(const Sample *p)
{
    typedef Sample v4s __attribute__((vector_size(4 * sizeof(Sample))));
    v4s v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, v4i);
}

template <typename Sample>
v4f load4f(const Sample *p)
{
    return __builtin_convertvector(load4i(p), v4f);
}

template <>
v4f load4f(const float *p)
{
    v4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store4f(float *p, v4f v) { std::memcpy(p, &v, sizeof v); }

// The source row r, fetched now.
const void *source_row(resampler *r, int row)
{
    if (row != r->fetched)
        return nullptr;  // rows come in order, each once
    r->fetched++;
    return r->fetch(r->context, row);
}

// sum (+)= the n samples of a source row.
template <typename Sample>
void add_row(std::int32_t *sum, const void *row, int n, bool first)
{
    const Sample *s = (const Sample *)row;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        v4i v = load4i(s + i);
        if (!first) {
            v4i t;
            std::memcpy(&t, sum + i, sizeof t);
            v += t;
        }
        std::memcpy(sum + i, &v, sizeof v);
    }
    for (; i < n; i++)
        sum[i] = first ? (std::int32_t)s[i] : sum[i] + (std::int32_t)s[i];
}

// dst = src x norm over n samples.
template <typename Sample>
void convert_row(const Sample *src, int n, float norm, float *dst)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        store4f(dst + i, load4f(src + i) * norm);
    for (; i < n; i++)
        dst[i] = (float)src[i] * norm;
}

// Averages the (summed) source row src, Step samples a pixel of which
// Channels count, over the boxes of the x axis into dst, Channels floats a
// box sample; norm divides by the rows summed.
template <typename Sample, int Step, int Channels>
void box_columns(const resample_axis *a, const Sample *src, float norm, float *dst)
{
    const int box = a->box;
    if (box == 1 && Step == Channels) {
        convert_row(src, a->boxes * Channels, norm, dst);
        return;
    }
    if (box == 2 && Step == 1) {
        // The most common box, for planes: pairs (the last sample may be alone).
        const int pairs = a->source / 2;
        const float k = norm * 0.5f;
        for (int j = 0; j < pairs; j++)
            dst[j] = (float)(src[2 * j] + src[2 * j + 1]) * k;
        if (pairs < a->boxes)
            dst[pairs] = (float)src[2 * pairs] * norm;
        return;
    }
    for (int j = 0; j < a->boxes; j++) {
        const int x0 = j * box;
        const int n = a->source - x0 < box ? a->source - x0 : box;
        const float k = norm / (float)n;
        const Sample *p = src + (std::size_t)x0 * Step;
        for (int c = 0; c < Channels; c++) {
            std::int32_t s = 0;
            for (int t = 0; t < n; t++)
                s += p[t * Step + c];
            dst[j * Channels + c] = (float)s * k;
        }
    }
}

template <typename Sample>
void box_row(resampler *r, const void *src, float norm, float *dst)
{
    const Sample *s = (const Sample *)src;
    switch (r->layout) {
    case sample_layout::rgb8: box_columns<Sample, 3, 3>(&r->x, s, norm, dst); break;
    case sample_layout::rgbx8: box_columns<Sample, 4, 3>(&r->x, s, norm, dst); break;
    case sample_layout::plane8:
    case sample_layout::plane16: box_columns<Sample, 1, 1>(&r->x, s, norm, dst); break;
    }
}

// Makes the next box row from its source rows, into the ring.
bool make_box_row(resampler *r)
{
    const int b = r->box_rows;
    const int y0 = b * r->y.box;
    const int n = r->y.source - y0 < r->y.box ? r->y.source - y0 : r->y.box;
    const bool wide = r->layout == sample_layout::plane16;
    float *dst = r->ring + (std::size_t)(b % r->y.span) * r->row_floats;
    if (n == 1) {
        const void *row = source_row(r, y0);
        if (!row)
            return false;
        if (wide)
            box_row<std::uint16_t>(r, row, 1.0f, dst);
        else
            box_row<std::uint8_t>(r, row, 1.0f, dst);
    } else {
        for (int k = 0; k < n; k++) {
            const void *row = source_row(r, y0 + k);
            if (!row)
                return false;
            if (wide)
                add_row<std::uint16_t>(r->box_sum, row, r->row_samples, k == 0);
            else
                add_row<std::uint8_t>(r->box_sum, row, r->row_samples, k == 0);
        }
        box_row<std::int32_t>(r, r->box_sum, 1.0f / (float)n, dst);
    }
    r->box_rows++;
    return true;
}

// column = the weighted sum of the box rows of output row y, 16 floats at
// a time so that the sums stay in registers.
void filter_rows(resampler *r, int y)
{
    const resample_axis &a = r->y;
    const float *w = a.weights + (std::size_t)y * a.taps;
    const float *rows[max_span];
    float weights[max_span];
    int n = 0;
    for (int k = 0; k < a.span; k++) {
        if (w[k] == 0.0f)
            continue;
        rows[n] = r->ring + (std::size_t)((a.first[y] + k) % a.span) * r->row_floats;
        weights[n++] = w[k];
    }
    const int count = r->row_floats;
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        v4f s0 = load4f(rows[0] + i) * weights[0], s1 = load4f(rows[0] + i + 4) * weights[0];
        v4f s2 = load4f(rows[0] + i + 8) * weights[0], s3 = load4f(rows[0] + i + 12) * weights[0];
        for (int k = 1; k < n; k++) {
            const float *p = rows[k] + i;
            s0 += load4f(p) * weights[k];
            s1 += load4f(p + 4) * weights[k];
            s2 += load4f(p + 8) * weights[k];
            s3 += load4f(p + 12) * weights[k];
        }
        store4f(r->column + i, s0);
        store4f(r->column + i + 4, s1);
        store4f(r->column + i + 8, s2);
        store4f(r->column + i + 12, s3);
    }
    for (; i < count; i += 4) {
        v4f s = load4f(rows[0] + i) * weights[0];
        for (int k = 1; k < n; k++)
            s += load4f(rows[k] + i) * weights[k];
        store4f(r->column + i, s);
    }
}

// out = column filtered along x.
void filter_columns(const resampler *r, float *out)
{
    const resample_axis &a = r->x;
    if (r->channels == 3) {
        // A pixel's three floats and the next one's first: the fourth
        // lane is left out.
        for (int i = 0; i < a.target; i++) {
            const float *w = a.weights + (std::size_t)i * a.taps;
            const float *p = r->column + (std::size_t)a.first[i] * 3;
            v4f acc = load4f(p) * w[0];
            for (int k = 1; k < a.span; k++)
                acc += load4f(p + 3 * k) * w[k];
            out[3 * i] = acc[0];
            out[3 * i + 1] = acc[1];
            out[3 * i + 2] = acc[2];
        }
        return;
    }
    for (int i = 0; i < a.target; i++) {
        const float *w = a.weights + (std::size_t)i * a.taps;
        const float *p = r->column + a.first[i];
        v4f acc = load4f(p) * load4f(w);
        for (int k = 4; k < a.taps; k += 4)
            acc += load4f(p + k) * load4f(w + k);
        out[i] = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    }
}

}  // namespace

bool init_resampler(resampler *r, int source_width, int source_height, int target_width,
                    int target_height, sample_layout layout, row_fetch fetch, void *context)
{
    *r = resampler{};
    r->layout = layout;
    const bool rgb = layout == sample_layout::rgb8 || layout == sample_layout::rgbx8;
    r->channels = rgb ? 3 : 1;
    r->row_samples = source_width
        * (layout == sample_layout::rgb8        ? 3
               : layout == sample_layout::rgbx8 ? 4
                                                : 1);
    r->fetch = fetch;
    r->context = context;
    if (!init_resample_axis(&r->x, source_width, target_width)
        || !init_resample_axis(&r->y, source_height, target_height))
        return false;
    r->row_floats = (r->x.boxes * r->channels + 3) / 4 * 4;
    r->box_sum = (std::int32_t *)std::malloc(sizeof(std::int32_t) * (std::size_t)r->row_samples);
    r->ring = (float *)alloc_floats((std::size_t)r->row_floats * r->y.span);
    r->column = (float *)alloc_floats((std::size_t)r->row_floats);
    return r->box_sum && r->ring && r->column;
}

void free_resampler(resampler *r)
{
    free_resample_axis(&r->x);
    free_resample_axis(&r->y);
    std::free(r->box_sum);
    std::free(r->ring);
    std::free(r->column);
    r->box_sum = nullptr;
    r->ring = nullptr;
    r->column = nullptr;
}

bool resample_row(resampler *r, int y, float *out)
{
    const int needed = r->y.first[y] + r->y.span;
    while (r->box_rows < needed)
        if (!make_box_row(r))
            return false;
    filter_rows(r, y);
    filter_columns(r, out);
    return true;
}

void store_row_u8(const float *in, int count, float scale, float offset, unsigned char *out)
{
    typedef std::uint8_t v4u8 __attribute__((vector_size(4)));
    offset += 0.5f;
    int i = 0;
    const v4f zero = {0, 0, 0, 0}, top = {255, 255, 255, 255};
    for (; i + 4 <= count; i += 4) {
        v4f v = load4f(in + i) * scale + offset;
        v = v < zero ? zero : v;
        v = v > top ? top : v;
        v4u8 b = __builtin_convertvector(__builtin_convertvector(v, v4i), v4u8);
        std::memcpy(out + i, &b, sizeof b);
    }
    for (; i < count; i++) {
        float v = in[i] * scale + offset;
        out[i] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : (unsigned char)v;
    }
}
