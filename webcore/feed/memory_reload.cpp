#include "memory_reload.h"

#include <unistd.h>

#include <cstdio>

#include "feed_driver.h"
#include "memory_budget.h"
#include "run.h"
#include "state.h"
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
    if (worker.web_baseline_kb <= 0) {
        worker.web_baseline_kb = web_kb;
        return false;
    }
    if (web_kb < (int64_t)web_reload_mark_mb(run_page_limit_mb()) * 1024
        || web_kb - worker.web_baseline_kb < growth_needed_kb(worker.web_baseline_kb))
        return false;
    return worker.last_memory_reload_ms == 0 || now_ms - worker.last_memory_reload_ms >= min_gap_ms;
}

void note_page_state_for_memory()
{
    if (!page_loaded())
        worker.web_baseline_kb = 0;
}

bool maybe_reload_for_memory(int64_t now_ms)
{
    int64_t web_kb = web_processes_rss_kb(getpid());
    if (!memory_reload_due(now_ms, web_kb))
        return false;
    fprintf(stderr, "[zelvaron] feed reload reason=memory web_mb=%lld mark_mb=%u imported=%u\n",
            (long long)(web_kb / 1024), web_reload_mark_mb(run_page_limit_mb()), worker.imported);
    worker.last_memory_reload_ms = now_ms;
    worker.web_baseline_kb = 0;
    // Unlike a recovery, the feed stays idle, so the player's next "next"
    // resumes as it would have.
    worker.last_progress_ms = now_ms;
    worker.resume_at_ms = now_ms;
    reload_feed_page();
    return true;
}
