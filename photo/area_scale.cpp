#include "area_scale.h"

#include <cstdlib>
#include <cstring>

namespace {

bool init_axis(area_axis *a, int source, int target)
{
    a->source = source;
    a->target = target;
    a->first = (int *)std::malloc(sizeof(int) * (std::size_t)target);
    a->count = (int *)std::malloc(sizeof(int) * (std::size_t)target);
    a->first_weight = (std::uint32_t *)std::malloc(sizeof(std::uint32_t) * (std::size_t)target);
    a->last_weight = (std::uint32_t *)std::malloc(sizeof(std::uint32_t) * (std::size_t)target);
    if (!a->first || !a->count || !a->first_weight || !a->last_weight)
        return false;
    // Output sample i spans [i * source, (i + 1) * source) and source sample
    // j spans [j * target, (j + 1) * target), both in units of 1 / target of
    // a source sample, so every overlap is a whole number.
    for (int i = 0; i < target; i++) {
        std::int64_t start = (std::int64_t)i * source;
        std::int64_t end = start + source;
        std::int64_t f = start / target;
        std::int64_t l = (end - 1) / target;
        a->first[i] = (int)f;
        a->count[i] = (int)(l - f + 1);
        if (l == f) {
            a->first_weight[i] = (std::uint32_t)source;
            a->last_weight[i] = 0;
        } else {
            a->first_weight[i] = (std::uint32_t)((f + 1) * target - start);
            a->last_weight[i] = (std::uint32_t)(end - l * target);
        }
    }
    return true;
}

void free_axis(area_axis *a)
{
    std::free(a->first);
    std::free(a->count);
    std::free(a->first_weight);
    std::free(a->last_weight);
    *a = area_axis{};
}

int sample_bytes(area_layout layout)
{
    return layout == area_layout::plane16 ? 2 : 1;
}

// sum[i] (+)= weight x row[i] over a whole source row.
template <typename Sample>
void add_row(std::uint32_t *sum, const void *row, std::uint32_t weight, int n, bool first)
{
    const Sample *r = (const Sample *)row;
    if (first) {
        for (int i = 0; i < n; i++)
            sum[i] = r[i] * weight;
    } else {
        for (int i = 0; i < n; i++)
            sum[i] += r[i] * weight;
    }
}

// Reduces the summed row along x: Step sums from one pixel to the next,
// Channels of them kept.
template <int Step, int Channels>
void reduce_sum(const area_axis *a, const std::uint32_t *sum, float norm, float *out)
{
    const std::uint64_t middle_weight = (std::uint64_t)a->target;
    for (int i = 0; i < a->target; i++) {
        const std::uint32_t *p = sum + (std::size_t)a->first[i] * Step;
        const int n = a->count[i];
        for (int c = 0; c < Channels; c++) {
            std::uint64_t total = (std::uint64_t)p[c] * a->first_weight[i];
            if (n > 1) {
                std::uint64_t middle = 0;
                for (int k = 1; k < n - 1; k++)
                    middle += p[k * Step + c];
                total += middle * middle_weight + (std::uint64_t)p[(n - 1) * Step + c] * a->last_weight[i];
            }
            out[c] = (float)total * norm;
        }
        out += Channels;
    }
}

// The source row r, fetched now or kept from the previous output row.
const void *source_row(area_scaler *s, int r)
{
    if (r == s->kept_row)
        return s->kept;
    if (r != s->fetched)
        return nullptr;  // rows come in order, each once
    s->fetched++;
    return s->fetch(s->context, r);
}

}  // namespace

bool init_area_scaler(area_scaler *s, int source_width, int source_height, int target_width,
                      int target_height, area_layout layout, area_fetch fetch, void *context)
{
    *s = area_scaler{};
    s->layout = layout;
    s->channels = layout == area_layout::rgb8 || layout == area_layout::rgbx8 ? 3 : 1;
    s->row_samples = source_width * (layout == area_layout::rgb8    ? 3
                                     : layout == area_layout::rgbx8 ? 4
                                                                    : 1);
    s->fetch = fetch;
    s->context = context;
    s->sum = (std::uint32_t *)std::malloc(sizeof(std::uint32_t) * (std::size_t)s->row_samples);
    s->kept = (unsigned char *)std::malloc((std::size_t)s->row_samples * sample_bytes(layout));
    // Sums stay below 2^32: samples of at most 16 bits times weights that
    // add up to the source height, at most 8192 (13 bits).
    return s->sum && s->kept && init_axis(&s->x, source_width, target_width)
           && init_axis(&s->y, source_height, target_height);
}

void free_area_scaler(area_scaler *s)
{
    free_axis(&s->x);
    free_axis(&s->y);
    std::free(s->sum);
    std::free(s->kept);
    s->sum = nullptr;
    s->kept = nullptr;
}

bool area_scale_row(area_scaler *s, int y, float *out)
{
    const area_axis &a = s->y;
    const int first = a.first[y];
    const int count = a.count[y];
    const int n = s->row_samples;
    for (int k = 0; k < count; k++) {
        const int r = first + k;
        const void *row = source_row(s, r);
        if (!row)
            return false;
        std::uint32_t w = k == 0 ? a.first_weight[y] : k == count - 1 ? a.last_weight[y]
                                                                       : (std::uint32_t)a.target;
        if (s->layout == area_layout::plane16)
            add_row<std::uint16_t>(s->sum, row, w, n, k == 0);
        else
            add_row<std::uint8_t>(s->sum, row, w, n, k == 0);
        // The next output row starts with this source row: keep a copy
        // (the fetcher may reuse its buffer).
        if (k == count - 1 && y + 1 < a.target && a.first[y + 1] == r && row != s->kept) {
            std::memcpy(s->kept, row, (std::size_t)n * sample_bytes(s->layout));
            s->kept_row = r;
        }
    }
    const float norm = 1.0f / ((float)a.source * (float)s->x.source);
    switch (s->layout) {
    case area_layout::rgb8: reduce_sum<3, 3>(&s->x, s->sum, norm, out); break;
    case area_layout::rgbx8: reduce_sum<4, 3>(&s->x, s->sum, norm, out); break;
    case area_layout::plane8:
    case area_layout::plane16: reduce_sum<1, 1>(&s->x, s->sum, norm, out); break;
    }
    return true;
}

void store_row_u8(const float *in, int count, float scale, float offset, unsigned char *out)
{
    offset += 0.5f;
    for (int i = 0; i < count; i++) {
        float v = in[i] * scale + offset;
        out[i] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : (unsigned char)v;
    }
}
