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

// The horizontal reduction of one row: Sample is the sample type, Step the
// samples from one pixel to the next, Channels the channels kept.
template <typename Sample, int Step, int Channels>
void reduce_row(const area_axis *a, const void *row, float *out)
{
    const Sample *src = (const Sample *)row;
    const float norm = 1.0f / (float)a->source;
    const std::uint32_t middle_weight = (std::uint32_t)a->target;
    for (int i = 0; i < a->target; i++) {
        const Sample *p = src + (std::size_t)a->first[i] * Step;
        const int n = a->count[i];
        for (int c = 0; c < Channels; c++) {
            std::uint32_t sum = p[c] * a->first_weight[i];
            if (n > 1) {
                std::uint32_t middle = 0;
                for (int k = 1; k < n - 1; k++)
                    middle += p[k * Step + c];
                sum += middle * middle_weight + p[(n - 1) * Step + c] * a->last_weight[i];
            }
            out[c] = (float)sum * norm;
        }
        out += Channels;
    }
}

void reduce(const area_scaler *s, const void *row, float *out)
{
    switch (s->layout) {
    case area_layout::rgb8: reduce_row<std::uint8_t, 3, 3>(&s->x, row, out); break;
    case area_layout::rgbx8: reduce_row<std::uint8_t, 4, 3>(&s->x, row, out); break;
    case area_layout::plane8: reduce_row<std::uint8_t, 1, 1>(&s->x, row, out); break;
    case area_layout::plane16: reduce_row<std::uint16_t, 1, 1>(&s->x, row, out); break;
    }
}

// Reduces source row r into s->reduced unless it is there already.
bool load_row(area_scaler *s, int r)
{
    if (r == s->reduced_row)
        return true;
    const void *row = s->fetch(s->context, r);
    if (!row)
        return false;
    reduce(s, row, s->reduced);
    s->reduced_row = r;
    return true;
}

void add_scaled(float *acc, const float *row, float weight, int n)
{
    for (int i = 0; i < n; i++)
        acc[i] += row[i] * weight;
}

}  // namespace

bool init_area_scaler(area_scaler *s, int source_width, int source_height, int target_width,
                      int target_height, area_layout layout, area_fetch fetch, void *context)
{
    *s = area_scaler{};
    s->layout = layout;
    s->channels = layout == area_layout::rgb8 || layout == area_layout::rgbx8 ? 3 : 1;
    s->fetch = fetch;
    s->context = context;
    s->reduced = (float *)std::malloc(sizeof(float) * (std::size_t)target_width * s->channels);
    return s->reduced && init_axis(&s->x, source_width, target_width)
           && init_axis(&s->y, source_height, target_height);
}

void free_area_scaler(area_scaler *s)
{
    free_axis(&s->x);
    free_axis(&s->y);
    std::free(s->reduced);
    s->reduced = nullptr;
}

bool area_scale_row(area_scaler *s, int y, float *out)
{
    const int n = s->x.target * s->channels;
    const area_axis &a = s->y;
    const int first = a.first[y];
    const int count = a.count[y];
    std::memset(out, 0, sizeof(float) * (std::size_t)n);
    for (int k = 0; k < count; k++) {
        if (!load_row(s, first + k))
            return false;
        std::uint32_t w = k == 0 ? a.first_weight[y] : k == count - 1 ? a.last_weight[y]
                                                                       : (std::uint32_t)a.target;
        add_scaled(out, s->reduced, (float)w, n);
    }
    const float norm = 1.0f / (float)a.source;
    for (int i = 0; i < n; i++)
        out[i] *= norm;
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
