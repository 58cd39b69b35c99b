// basic-login: the visible sign-in browser the player starts. The web core
// of the worker (earlier form) in a full-screen SDL window driven by the
// game-pad; it hands over to the feed once signed in and hides itself when
// the cookies are exported. ZV_WEB_HEADLESS=1 runs it without any window.

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib.h>
#include <wpe/webkit.h>

#include "bridge.h"
#include "clock.h"
#include "cookies.h"
#include "event_loop.h"
#include "feed_driver.h"
#include "load_phase.h"
#include "login_flow.h"
#include "login_profile.h"
#include "memory_budget.h"
#include "memory_guard.h"
#include "otp_overlay.h"
#include "page_ops.h"
#include "private_data.h"
#include "present.h"
#include "selection.h"
#include "platform_types.h"
#include "self_checks.h"
#include "session_files.h"
#include "session_open.h"
#include "settings.h"
#include "state.h"
#include "state_probe.h"
#include "ui_state.h"
#include "ui_window.h"
#include "web_setup.h"

namespace {

constexpr int exit_no_display = 6;
constexpr int headless_width = 800;
constexpr int headless_height = 600;

// With a window the QR code image and the page's fonts must load.
constexpr char window_filter_rules[] =
    "[{\"trigger\":{\"url-filter\":\".*\",\"resource-type\":[\"media\"]},"
    "\"action\":{\"type\":\"block\"}}]";

void on_login_web_process_terminated(WebKitWebView *view, WebKitWebProcessTerminationReason reason,
                                     gpointer data)
{
    on_web_process_terminated(view, reason, data);
    if (!login.headless) {
        forget_frames();
        ui.dirty = true;
    }
}

int run_login_self_test()
{
    register_platform_types();
    if (int status = run_self_test_checks(false))
        return status;
    printf("{\"app\":\"Zelvaron Basic Login\",\"version\":\"1.0-native-collection4\","
           "\"tiktok_search_compiled\":true,\"media_filter_compiled\":true,"
           "\"capture_memory_policy_checked\":true,\"qmb_browser_ui_linked\":false,"
           "\"hardware_tested\":false,\"network_process_tested\":false}\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    profile = login_profile;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    keep_new_files_private();

    if (argc > 1) {
        if (strcmp(argv[1], "--self-test") == 0)
            return run_login_self_test();
        if (strcmp(argv[1], "--headless-backend-test") == 0)
            return run_headless_backend_test();
    }

    g_autofree char *settings_error = nullptr;
    if (!service_settings_valid(&settings_error)) {
        fprintf(stderr, "basic-login: %s\n", settings_error);
        return exit_bad_settings;
    }

    login.headless = env_switch("ZV_WEB_HEADLESS");
    bool collection_mode = env_switch("ZV_TIKTOK_SEARCH");
    g_autofree char *font = nullptr;
    if (login.headless) {
        ui_set_screen(headless_width, headless_height, 1.0);
        worker.ui_hidden = true;
        if (!connect_headless_display())
            return exit_no_display;
    } else {
        font = choose_login_font();
        ui_window_options options{"Zelvaron Basic Login", font, login_hint(collection_mode),
                                  env_is_set("ZV_WEB_BACKGROUND")};
        if (int status = ui_open_window(options))
            return status;
        if (!ui_connect_display())
            return exit_no_display;
        worker.ui_hidden = false;
        page.show_window = login_show_window;
        page.hide_window = login_hide_window;
        otp.font_path = font;
        overlay_draw = otp_draw;
        overlay_handle_event = otp_handle_event;
    }
    probe_ext = probe_extension{true, login_before_probe_state,
                                login_after_feed_ready};

    if (login.headless)
        prefer_lean_rendering();
    worker.page_limit_mb = login_page_limit(env_switch("ZV_CAPTURE_HTTP"),
                                            env_switch("ZV_CAPTURE_MEMORY_PROBE"), login.headless,
                                            available_memory_mb());
    create_web_view(worker.page_limit_mb);
    make_web_data_private();

    const char *session_env = getenv("ZV_WEB_SESSION_DIR");
    if (session_env)
        watch_session_view();
    set_view_height(ui.screen_height);
    wpe_view_map(worker.wpe_view);
    wpe_view_focus_in(worker.wpe_view);
    g_signal_connect(worker.web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(worker.web_view, "web-process-terminated",
                     G_CALLBACK(on_login_web_process_terminated), nullptr);
    g_signal_connect(worker.web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

    worker.main_loop = g_main_loop_new(nullptr, FALSE);
    if (session_env && *session_env)
        open_session_directory(session_env);

    announce_page_limit();

    if (!login.headless)
        g_timeout_add(event_tick_ms, event_tick, nullptr);
    g_timeout_add_seconds(1, memory_guard, nullptr);
    quit_on_signals();
    if (login.headless)
        save_media_filter(on_media_filter_saved);
    else
        save_content_filter(window_filter_rules, on_media_filter_saved);

    g_main_loop_run(worker.main_loop);

    otp_shutdown();
    g_clear_object(&worker.web_view);
    worker.wpe_view = nullptr;
    g_clear_pointer(&worker.main_loop, g_main_loop_unref);
    if (!login.headless)
        ui_close_window();
    g_clear_object(&worker.display);
    return 0;
}
