#include "memory_reload.h"

#include <unistd.h>

#include <cstdio>

#include "feed_driver.h"
#include "memory_budget.h"
#include "run.h"
#include "state_changes.h"
#include "web_process_memory.h"

namespace {

// A document must have grown since it was first measured, so that a page
// already past the mark when new is not reloaded again and again: by half
// of what separates it from WebKit's limit, and by 8 to 24 MB.
constexpr int64_t max_growth_kb = 24 * 1024;
constexpr int64_t min_growth_kb = 8 * 1024;
// Never more often than this, whatever the page does.
constexpr int64_t min_gap_ms = 60000;

struct memory_reload_record {
    // The web processes' size when the document was new (0 until
    // measured) and when the last such reload happened.
    int64_t web_baseline_kb = 0;
    int64_t last_memory_reload_ms = 0;
};

memory_reload_record reload;

int64_t growth_needed_kb(int64_t baseline_kb)
{
    int64_t limit_kb = (int64_t)web_process_limits(run_page_limit_mb()).limit_mb * 1024;
    return CLAMP((limit_kb - baseline_kb) / 2, min_growth_kb, max_growth_kb);
}

}  // namespace

bool memory_reload_due(int64_t now_ms, int64_t web_kb)
{
    if (web_kb < 0)
        return false;
    if (reload.web_baseline_kb <= 0) {
        reload.web_baseline_kb = web_kb;
        return false;
    }
    if (web_kb < (int64_t)web_reload_mark_mb(run_page_limit_mb()) * 1024
        || web_kb - reload.web_baseline_kb < growth_needed_kb(reload.web_baseline_kb))
        return false;
    return reload.last_memory_reload_ms == 0 || now_ms - reload.last_memory_reload_ms >= min_gap_ms;
}

void note_page_state_for_memory()
{
    if (!page_loaded())
        reload.web_baseline_kb = 0;
}

bool reload_for_memory_due(int64_t now_ms)
{
    int64_t web_kb = web_processes_rss_kb(getpid());
    if (!memory_reload_due(now_ms, web_kb))
        return false;
    fprintf(stderr, "[zelvaron] feed reload reason=memory web_mb=%lld mark_mb=%u imported=%u\n",
            (long long)(web_kb / 1024), web_reload_mark_mb(run_page_limit_mb()), feed_imported());
    reload.last_memory_reload_ms = now_ms;
    reload.web_baseline_kb = 0;
    return true;
}

void reset_memory_reload() { reload = memory_reload_record{}; }
