#include "memory_reload.h"

#include <unistd.h>

#include <cstdio>

#include "bridge.h"
#include "memory_budget.h"
#include "page_ops.h"
#include "session_files.h"
#include "settings.h"
#include "state.h"
#include "web_process_memory.h"

namespace {

// A document must have grown this much since it was first measured: a page
// that is already past the mark when new is not reloaded again and again.
constexpr int64_t min_growth_kb = 48 * 1024;
// Never more often than this, whatever the page does.
constexpr int64_t min_gap_ms = 120000;

}  // namespace

bool memory_reload_due(int64_t now_ms, int64_t web_kb)
{
    if (web_kb < 0)
        return false;
    if (worker.web_baseline_kb <= 0) {
        worker.web_baseline_kb = web_kb;
        return false;
    }
    if (web_kb < (int64_t)web_reload_mark_mb(worker.page_limit_mb) * 1024
        || web_kb - worker.web_baseline_kb < min_growth_kb)
        return false;
    return worker.last_memory_reload_ms == 0 || now_ms - worker.last_memory_reload_ms >= min_gap_ms;
}

void note_page_state_for_memory()
{
    if (!worker.page_loaded)
        worker.web_baseline_kb = 0;
}

bool maybe_reload_for_memory(int64_t now_ms)
{
    int64_t web_kb = web_processes_pss_kb(getpid());
    if (!memory_reload_due(now_ms, web_kb))
        return false;
    fprintf(stderr, "[zelvaron] feed reload reason=memory web_mb=%lld mark_mb=%u imported=%u\n",
            (long long)(web_kb / 1024), web_reload_mark_mb(worker.page_limit_mb), worker.imported);
    worker.last_memory_reload_ms = now_ms;
    worker.web_baseline_kb = 0;
    // Like a recovery's reload: a new generation orphans what is in flight,
    // the epoch and the batches go on. Unlike it, the feed stays idle, so
    // the player's next "next" resumes as it would have.
    worker.step_in_flight = worker.cookie_export_pending = worker.probe_in_flight = false;
    worker.generation++;
    if (worker.web_view)
        register_page_script();
    worker.last_progress_ms = now_ms;
    worker.resume_at_ms = now_ms;
    worker.page_loaded = worker.feed_ready = false;
    g_autofree char *feed = g_strconcat(service_origin(), "/foryou?lang=vi-VN", nullptr);
    page.load_uri(feed);
    write_key_file("state", "loading", -1);
    return true;
}
