// zv-ui-view: one web view on the SDL platform in a full-screen window,
// driven like the login browser (game-pad, mouse, keyboard, on-screen
// keyboard), without its sign-in flow. For trying the device UI by hand:
//
//     zv-ui-view URL
//
// ZV_LOGIN_FONT names the font (default: DejaVu Sans of the system).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wpe/webkit.h>

#include "event_loop.h"
#include "login_ui.h"
#include "present.h"
#include "settings.h"
#include "startup_failure.h"
#include "state.h"
#include "state_changes.h"
#include "stop_signals.h"
#include "ui_state.h"
#include "ui_window.h"
#include "web_setup.h"

namespace {

constexpr int exit_usage = 1;
constexpr char default_font[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char usage[] =
    "Usage: zv-ui-view URL\n"
    "       zv-ui-view --help\n"
    "\n"
    "Shows URL in one web view on the device UI's SDL platform, full screen, driven\n"
    "like the login browser (game-pad, mouse, keyboard, on-screen keyboard) without\n"
    "its sign-in flow. For trying the device UI by hand. SELECT quits.\n"
    "\n"
    "Settings (environment):\n"
    "  ZV_LOGIN_FONT  the TrueType font of every text drawn (default: DejaVu Sans\n"
    "                 of the system)\n"
    "\n"
    "Exit status:\n"
    "  0  the window was closed (SELECT, SIGTERM, SIGINT)\n"
    "  1  no URL was given\n"
    "  2  SDL could not be initialised\n"
    "  3  the window could not be created\n"
    "  4  the renderer could not be created\n"
    "  5  the on-screen keyboard could not be created (no usable font)\n"
    "  6  the display could not be connected\n";
constexpr char hint[] = "ZELVARON UI VIEW | A: click  D-pad: pointer  L/R: scroll  SELECT: quit";

void on_web_process_terminated(WebKitWebView *, WebKitWebProcessTerminationReason, gpointer)
{
    forget_frames();
    ui_request_redraw();
}

}  // namespace

int main(int argc, char **argv)
{
    set_program_name("zv-ui-view");
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(usage, stdout);
        return 0;
    }
    if (argc != 2)
        return startup_failure(exit_usage, "give one URL: zv-ui-view URL (--help tells more)");
    read_settings(nullptr);
    const char *font = settings.login_font;
    // The login browser's controls without its sign-in flow: SELECT quits.
    ui_callbacks callbacks = web_ui_callbacks();
    callbacks.leave = callbacks.quit;
    ui_window_options options{"Zelvaron UI View", font ? font : default_font, hint, false,
                              callbacks};
    if (int status = open_web_window(options))
        return status;
    start_ui(true);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    worker.web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "display", worker.display,
                                                   "settings", settings, nullptr));
    worker.wpe_view = webkit_web_view_get_wpe_view(worker.web_view);
    set_view_height(ui_screen_height());
    wpe_view_map(worker.wpe_view);
    wpe_view_focus_in(worker.wpe_view);
    g_signal_connect(worker.web_view, "web-process-terminated",
                     G_CALLBACK(on_web_process_terminated), nullptr);

    worker.main_loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(event_tick_ms, event_tick, nullptr);
    quit_on_signals();
    webkit_web_view_load_uri(worker.web_view, argv[1]);
    g_main_loop_run(worker.main_loop);

    g_clear_object(&worker.web_view);
    worker.wpe_view = nullptr;
    g_clear_pointer(&worker.main_loop, g_main_loop_unref);
    ui_close_window();
    g_clear_object(&worker.display);
    return 0;
}
