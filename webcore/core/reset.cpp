#include "reset.h"

#include <glib.h>

#include "bridge.h"
#include "capture.h"
#include "collection_forward.h"
#include "collector_health.h"
#include "feed_driver.h"
#include "memory_reload.h"
#include "page_ops.h"
#include "profile.h"
#include "scroll_step.h"
#include "selection.h"
#include "settings.h"
#include "state.h"
#include "state_probe.h"
#include "stop_reload.h"

void reset_web_core()
{
    g_free(worker.session_dir);
    for (capture_record *r : worker.capture_ring)
        capture_record_free(r);
    worker = worker_state{};
    reset_settings();
    profile = current_worker_profile;
    // The feed and collection modules' own records.
    reset_feed_pass();
    reset_scroll_step();
    reset_memory_reload();
    reset_stop_reload();
    reset_state_probe();
    reset_bridge();
    reset_collection_forward();
    reset_collector_health();
    reset_selection();
    page = webkit_page_ops();
}
