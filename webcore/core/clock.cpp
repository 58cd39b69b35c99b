/*
 * Reads the system's clocks unless a test has frozen them; each clock has its own override,
 * negative for none, so one can be frozen while the other runs.
 */
#include "clock.h"

#include <glib.h>

namespace {
int64_t fixed_monotonic = -1;
int64_t fixed_real = -1;
}  // namespace

int64_t monotonic_us() { return fixed_monotonic >= 0 ? fixed_monotonic : g_get_monotonic_time(); }

int64_t real_time_us() { return fixed_real >= 0 ? fixed_real : g_get_real_time(); }

void clock_set_for_test(int64_t monotonic, int64_t real)
{
    fixed_monotonic = monotonic;
    fixed_real = real;
}

void clock_advance_for_test(int64_t us)
{
    if (fixed_monotonic >= 0)
        fixed_monotonic += us;
    if (fixed_real >= 0)
        fixed_real += us;
}
