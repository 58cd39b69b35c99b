#include "stop_reload.h"

#include <cstdio>

#include <wpe/webkit.h>

#include "memory_budget.h"
#include "state.h"
#include "state_changes.h"

namespace {

constexpr int64_t min_gap_ms = 60000;

}  // namespace

bool reload_after_stop_due(int64_t now_ms, bool signed_in)
{
    // The guard stopped it because the device is short of memory: a new
    // page at once would take that memory again.
    if (!web_stopped() || !signed_in || web_stop_reason() == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return false;
    if (worker.last_stop_reload_ms != 0 && now_ms - worker.last_stop_reload_ms < min_gap_ms)
        return false;
    if (available_memory_mb() < reload_floor_mb)
        return false;
    worker.last_stop_reload_ms = now_ms;
    fprintf(stderr, "[zelvaron] feed reload reason=web-stopped stop=%d imported=%u\n",
            web_stop_reason(), worker.imported);
    return true;
}
