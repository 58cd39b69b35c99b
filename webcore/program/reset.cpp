/*
 * Calls the modules' resets in a fixed order, then wires the hooks again. The program layer's
 * reset only forgets the window pointer, so release_web_program releases the view and closes the
 * window before it comes here.
 */
#include "reset.h"

#include <glib.h>

#include "bridge.h"
#include "capture.h"
#include "collection_forward.h"
#include "collector_health.h"
#include "cookies.h"
#include "feed_driver.h"
#include "memory_budget.h"
#include "memory_guard.h"
#include "memory_reload.h"
#include "offscreen_display.h"
#include "page_ops.h"
#include "profile.h"
#include "run.h"
#include "scroll_step.h"
#include "selection.h"
#include "session_files.h"
#include "session_watch.h"
#include "settings.h"
#include "state_changes.h"
#include "state_probe.h"
#include "stop_reload.h"
#include "web_process_memory.h"
#include "web_program.h"
#include "web_setup.h"

void reset_web_core()
{
    // The program layer.
    reset_web_program();

    // Feed and collection.
    reset_feed_pass();
    reset_scroll_step();
    reset_memory_reload();
    reset_stop_reload();
    // This drops the probe extension as well; run_web_program sets it again for each run.
    reset_state_probe();
    reset_bridge();
    reset_collection_forward();
    reset_collector_health();
    reset_selection();

    // Core.
    reset_run();
    reset_session_watch();
    reset_state_changes();
    reset_session_files();
    reset_memory_guard();
    reset_cookies();
    reset_capture();
    reset_offscreen_display();
    reset_web_setup();
    reset_memory_budget();
    reset_web_process_memory();
    reset_page_ops();
    reset_profile();
    reset_settings();

    // Comes last, so that the hooks are in place for whatever runs next without another
    // run_web_program.
    wire_web_program();
}
