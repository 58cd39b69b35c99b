/*
 * Derives a page limit from available memory, and from that the limits, thresholds and reload mark
 * for WebKit's processes. Apart from `meminfo_path` nothing is stored, so equal inputs give equal
 * results.
 */
#include "memory_budget.h"

#include <cstdio>
#include <cstdlib>

#include "settings.h"

const char *meminfo_path = "/proc/meminfo";

int64_t available_memory_mb(const char *meminfo)
{
    FILE *f = fopen(meminfo, "re");
    if (!f)
        return -1;
    char line[160];
    long kb = -1;
    while (fgets(line, sizeof line, f)) {
        if (sscanf(line, "MemAvailable: %ld kB", &kb) == 1)
            break;
        kb = -1;
    }
    fclose(f);
    return kb >= 0 ? kb / 1024 : -1;
}

// The steps start at 640 and 576 MB; an unknown amount, -1, gets the smallest limit.
unsigned page_limit_for(int64_t available_mb)
{
    if (available_mb > 639)
        return 384;
    if (available_mb > 575)
        return 320;
    return 256;
}

unsigned test_page_limit(unsigned chosen)
{
    const char *text = settings.test_page_limit_mb;
    if (!text || !*text)
        return chosen;
    char *end = nullptr;
    unsigned long mb = strtoul(text, &end, 10);
    // strtoul accepts a minus sign and wraps the value, hence the separate check; the `end` test
    // refuses trailing text such as "512x".
    return *end == 0 && mb > 0 && mb <= 65536 && text[0] != '-' ? (unsigned)mb : chosen;
}

namespace {

// For a page limit of 256 over the base of 192, the limit is 448, with thresholds at 345.6/448
// (about 0.77) and 396.8/448 (about 0.89).
pressure_limits limits_over(unsigned base_mb, unsigned budget_mb)
{
    double limit = base_mb + budget_mb;
    return {base_mb + budget_mb, (base_mb + 0.6 * budget_mb) / limit,
            (base_mb + 0.8 * budget_mb) / limit};
}

}  // namespace

pressure_limits web_process_limits(unsigned page_limit_mb)
{
    return limits_over(web_engine_resident_mb, page_limit_mb);
}

pressure_limits network_process_limits()
{
    return limits_over(network_engine_resident_mb, network_budget_mb);
}

unsigned web_reload_mark_mb(unsigned page_limit_mb)
{
    pressure_limits web = web_process_limits(page_limit_mb);
    return (unsigned)(web.limit_mb * web.conservative);
}

unsigned javascript_ram_mb(unsigned page_limit_mb) { return page_limit_mb + 128; }

void reset_memory_budget() { meminfo_path = "/proc/meminfo"; }
