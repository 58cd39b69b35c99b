#include "stop_reload.h"

#include <cstdio>

#include <wpe/webkit.h>

#include "feed_driver.h"
#include "memory_budget.h"
#include "state_changes.h"

namespace {

constexpr int64_t min_gap_ms = 60000;

int64_t last_stop_reload_ms = 0;  // when the last such reload happened; 0: none yet

}  // namespace

bool reload_after_stop_due(int64_t now_ms, bool signed_in)
{
    // The guard stopped it because the device is short of memory: a new
    // page at once would take that memory again.
    if (!web_stopped() || !signed_in || web_stop_reason() == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return false;
    if (last_stop_reload_ms != 0 && now_ms - last_stop_reload_ms < min_gap_ms)
        return false;
    if (available_memory_mb() < reload_floor_mb)
        return false;
    last_stop_reload_ms = now_ms;
    fprintf(stderr, "[zelvaron] feed reload reason=web-stopped stop=%d imported=%u\n",
            web_stop_reason(), feed_imported());
    return true;
}

void reset_stop_reload() { last_stop_reload_ms = 0; }
