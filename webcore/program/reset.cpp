#include "reset.h"

#include <glib.h>

#include "capture.h"
#include "cookies.h"
#include "memory_budget.h"
#include "memory_guard.h"
#include "offscreen_display.h"
#include "page_ops.h"
#include "profile.h"
#include "run.h"
#include "session_files.h"
#include "session_watch.h"
#include "settings.h"
#include "state.h"
#include "state_changes.h"
#include "state_probe.h"
#include "web_process_memory.h"
#include "web_program.h"
#include "web_setup.h"

void reset_web_core()
{
    // The program layer.
    reset_web_program();

    // Feed and collection: the shared record's groups and the state probe's
    // extension and script, until each module has a reset of its own
    // (reset_feed_pass, reset_state_probe, ...), called here.
    g_free(worker.control_seen);
    g_free(worker.command_seen);
    worker = worker_state{};
    probe_ext = probe_extension{};
    forget_state_probe_script();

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

    wire_web_program();
}
