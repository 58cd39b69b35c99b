// collection-worker: the headless web worker the player starts. It runs the
// service's web application in a WPE web view without a window and trades
// files with the player in the session directory.

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib.h>
#include <wpe/webkit.h>

#include "bridge.h"
#include "collection_forward.h"
#include "collector_health.h"
#include "cookies.h"
#include "feed_driver.h"
#include "load_phase.h"
#include "memory_budget.h"
#include "memory_guard.h"
#include "native_requests.h"
#include "page_ops.h"
#include "private_data.h"
#include "profile.h"
#include "selection.h"
#include "self_checks.h"
#include "self_test.h"
#include "session_files.h"
#include "session_open.h"
#include "settings.h"
#include "state.h"
#include "web_setup.h"

namespace {

constexpr int exit_no_display = 6;

}  // namespace

int main(int argc, char **argv)
{
#if ZV_WORKER_EDITION == 9
    profile = earlier_worker_profile;
#else
    profile = current_worker_profile;
#endif
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    keep_new_files_private();
    if (profile.startup_line)
        fprintf(stderr, "[collect10] world=default build=native17\n");

    if (argc > 1) {
        if (strcmp(argv[1], "--self-test") == 0)
            return run_self_test();
        if (strcmp(argv[1], "--headless-backend-test") == 0)
            return run_headless_backend_test();
        if (profile.collector_script_test && strcmp(argv[1], "--collector-script-test") == 0)
            return run_collector_script_test();
    }

    g_autofree char *settings_error = nullptr;
    if (!service_settings_valid(&settings_error)) {
        fprintf(stderr, "collection-worker: %s\n", settings_error);
        return exit_bad_settings;
    }

    worker.ui_hidden = true;
    if (!connect_headless_display())
        return exit_no_display;

    worker.page_limit_mb = page_limit_for(available_memory_mb());
    prefer_lean_rendering();
    create_web_view(worker.page_limit_mb);
    make_web_data_private();

    const char *session_env = getenv("ZV_WEB_SESSION_DIR");
    if (session_env) {
        watch_session_view();
        g_signal_connect(worker.web_view, "resource-load-started", G_CALLBACK(on_native_request),
                         nullptr);
    }
    size_and_map_view();
    g_signal_connect(worker.web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(worker.web_view, "web-process-terminated",
                     G_CALLBACK(on_web_process_terminated), nullptr);
    g_signal_connect(worker.web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

    worker.main_loop = g_main_loop_new(nullptr, FALSE);

    if (session_env && *session_env)
        open_session_directory(session_env);

    if (profile.request_observer)
        g_signal_connect(worker.web_view, "resource-load-started",
                         G_CALLBACK(on_collection_request), nullptr);

    announce_page_limit();

    g_timeout_add_seconds(1, memory_guard, nullptr);
    if (profile.health_probe)
        g_timeout_add_seconds(5, collection_health_probe, nullptr);
    quit_on_signals();
    save_media_filter(on_media_filter_saved);

    g_main_loop_run(worker.main_loop);

    g_clear_object(&worker.web_view);
    g_clear_pointer(&worker.main_loop, g_main_loop_unref);
    return 0;
}
