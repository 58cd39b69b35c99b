/*
 * Reads optional numbers out of script objects: both integer readers fetch through
 * object_property, which yields none for a missing object or property, and check the range before
 * converting.
 */
#include "script_values.h"

#include <cmath>

JSCValue *object_property(JSCValue *object, const char *name)
{
    if (!object || !jsc_value_is_object(object) || !jsc_value_object_has_property(object, name))
        return nullptr;
    // The caller owns the returned reference; both readers below release it through g_autoptr.
    return jsc_value_object_get_property(object, name);
}

int read_small_int(JSCValue *object, const char *name, int maximum)
{
    g_autoptr(JSCValue) v = object_property(object, name);
    if (!v || !jsc_value_is_number(v))
        return 0;
    double d = jsc_value_to_double(v);
    // NaN fails both comparisons and gives 0. With maximum 10, 3.7 gives 3 and 11 gives 0.
    return d >= 0 && d <= maximum ? (int)d : 0;
}

int read_bounded_int(JSCValue *object, const char *name, int low, int high)
{
    g_autoptr(JSCValue) v = object_property(object, name);
    double d = v ? jsc_value_to_double(v) : -1;
    if (std::isnan(d))
        d = -1;
    // Fractions are refused, not truncated: with low 1 and high 5, 2.5 and 9 both give 1.
    if (std::isfinite(d) && d == std::trunc(d) && d >= low && d <= high)
        return (int)d;
    return low;
}
