#include "script_values.h"

#include <cmath>
#include <cstring>

JSCValue *object_property(JSCValue *object, const char *name)
{
    if (!object || !jsc_value_is_object(object) || !jsc_value_object_has_property(object, name))
        return nullptr;
    return jsc_value_object_get_property(object, name);
}

int read_small_int(JSCValue *object, const char *name, int maximum)
{
    g_autoptr(JSCValue) v = object_property(object, name);
    if (!v || !jsc_value_is_number(v))
        return 0;
    double d = jsc_value_to_double(v);
    return d >= 0 && d <= maximum ? (int)d : 0;
}

int read_bounded_int(JSCValue *object, const char *name, int low, int high)
{
    g_autoptr(JSCValue) v = object_property(object, name);
    double d = v ? jsc_value_to_double(v) : -1;
    if (std::isnan(d))
        d = -1;
    if (std::isfinite(d) && d == std::trunc(d) && d >= low && d <= high)
        return (int)d;
    return low;
}

char *read_string_value(JSCValue *value, size_t max, size_t *length)
{
    if (!value || !jsc_value_is_string(value))
        return nullptr;
    // Every UTF-16 unit takes at least one byte, so a string of more units
    // than `max` is refused before the engine copies it out.
    g_autoptr(JSCValue) units_value = jsc_value_object_get_property(value, "length");
    double units = units_value ? jsc_value_to_double(units_value) : NAN;
    if (!std::isfinite(units) || units < 0 || units > (double)max)
        return nullptr;
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    gsize n = 0;
    const char *data = bytes ? (const char *)g_bytes_get_data(bytes, &n) : nullptr;
    if (!bytes || n > max || (n > 0 && (!data || memchr(data, 0, n)))
        || !g_utf8_validate_len(data ? data : "", n, nullptr))
        return nullptr;
    // The conversion stops at a lone surrogate: the UTF-16 units of what
    // came out must add up to the string's length.
    size_t counted = 0;
    for (gsize i = 0; i < n; i++) {
        auto c = (unsigned char)data[i];
        counted += (c & 0xC0) != 0x80;  // one unit per character
        counted += c >= 0xF0;           // and a second for a surrogate pair
    }
    if (counted != (size_t)units)
        return nullptr;
    char *text = (char *)g_malloc(n + 1);
    if (n)
        memcpy(text, data, n);
    text[n] = '\0';
    if (length)
        *length = n;
    return text;
}
