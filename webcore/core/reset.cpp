#include "reset.h"

#include <glib.h>

#include "capture.h"
#include "page_ops.h"
#include "profile.h"
#include "settings.h"
#include "state.h"
#include "state_probe.h"

void reset_web_core()
{
    g_free(worker.session_dir);
    g_free(worker.control_seen);
    g_free(worker.command_seen);
    for (capture_record *r : worker.capture_ring)
        capture_record_free(r);
    worker = worker_state{};
    reset_settings();
    profile = current_worker_profile;
    probe_ext = probe_extension{};
    forget_state_probe_script();
    page = webkit_page_ops();
}
