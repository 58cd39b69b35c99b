/*
 * Restores the web core's globals, partly through each module's own reset function and partly by
 * assigning a fresh default value.
 */
#include "reset.h"

#include <glib.h>

#include "capture.h"
#include "cookies.h"
#include "memory_guard.h"
#include "page_ops.h"
#include "profile.h"
#include "run.h"
#include "session_files.h"
#include "settings.h"
#include "state.h"
#include "state_changes.h"
#include "state_probe.h"

void reset_web_core()
{
    reset_run();
    // Freed before the record is overwritten, as the assignment would lose the pointers.
    g_free(worker.control_seen);
    g_free(worker.command_seen);
    worker = worker_state{};
    reset_state_changes();
    reset_session_files();
    reset_memory_guard();
    reset_cookies();
    reset_capture();
    reset_settings();
    profile = current_worker_profile;
    probe_ext = probe_extension{};
    forget_state_probe_script();
    page = webkit_page_ops();
}
