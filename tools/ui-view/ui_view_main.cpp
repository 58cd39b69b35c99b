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
#include "program_help.h"
#include "run.h"
#include "settings.h"
#include "startup_failure.h"
#include "state_changes.h"
#include "stop_signals.h"
#include "ui_state.h"
#include "ui_window.h"
#include "web_setup.h"

namespace {

constexpr int exit_usage = 1;
constexpr char default_font[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const program_help help = {
    .synopsis = "zv-ui-view URL\n       zv-ui-view --help",
    .description = "Shows URL in one web view on the device UI's SDL platform, full screen, "
                   "driven like the login browser (game-pad, mouse, keyboard, on-screen "
                   "keyboard) without its sign-in flow. For trying the device UI by hand. "
                   "SELECT quits. Without ZV_LOGIN_FONT it draws with DejaVu Sans of the "
                   "system.",
    .settings = help_ui_view,
    .statuses = {{0, "the window was closed (SELECT, SIGTERM, SIGINT)"},
                 {exit_usage, "no URL was given"},
                 {exit_no_sdl, "SDL could not be initialised"},
                 {exit_no_window, "the window could not be created"},
                 {exit_no_renderer, "the renderer could not be created"},
                 {exit_no_keyboard, "the on-screen keyboard could not be created (no usable font)"},
                 {exit_no_display, "the display could not be connected"}},
};
constexpr char hint[] = "ZELVARON UI VIEW | A: click  D-pad: pointer  L/R: scroll  SELECT: quit";

// The handler does not load the page again. It only drops the frames held so far and asks for a
// redraw, and the window stays open until the user quits.
void on_web_process_terminated(WebKitWebView *, WebKitWebProcessTerminationReason, gpointer)
{
    forget_frames();
    ui_request_redraw();
}

}  // namespace

int main(int argc, char **argv)
{
    set_program_name("zv-ui-view");
    // Answered before settings are read or a window opened, so the help needs no display. Only a
    // lone --help counts; with a second argument the usage error below applies.
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        g_autofree char *usage = format_help(help);
        fputs(usage, stdout);
        return 0;
    }
    if (argc != 2)
        return startup_failure(exit_usage, "give one URL: zv-ui-view URL (--help tells more)");
    read_settings(nullptr);
    // Taken from the global settings here because the local WebKit object declared further down
    // has the same name and hides them for the rest of main.
    const char *font = settings.login_font;
    // The login browser's controls without its sign-in flow: SELECT quits.
    ui_callbacks callbacks = web_ui_callbacks();
    // Leaving has no sign-in flow to return to, so it takes the function that quits.
    callbacks.leave = callbacks.quit;
    ui_window_options options{"Zelvaron UI View", font ? font : default_font, hint, false,
                              callbacks};
    // A non-zero status becomes the program's exit status. At this point there is no view or main
    // loop yet that would need taking down.
    if (int status = open_web_window(options))
        return status;
    start_ui(true);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    run_set_web_view(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "display", run_display(),
                                                  "settings", settings, nullptr)));
    // The height comes from the opened window, so this has to follow open_web_window.
    set_view_height(ui_screen_height());
    // No toolkit manages this view, so the program itself maps it and gives it the focus.
    wpe_view_map(run_wpe_view());
    wpe_view_focus_in(run_wpe_view());
    g_signal_connect(run_web_view(), "web-process-terminated",
                     G_CALLBACK(on_web_process_terminated), nullptr);

    run_set_main_loop(g_main_loop_new(nullptr, FALSE));
    // The timeout and the loop both use the default main context, so the ticks start only once the
    // loop runs. The load below also just begins here and proceeds inside the loop.
    g_timeout_add(event_tick_ms, event_tick, nullptr);
    quit_on_signals();
    webkit_web_view_load_uri(run_web_view(), argv[1]);
    g_main_loop_run(run_main_loop());

    // The web view goes before the WPE view, and the display it was created on goes last, after
    // the window is closed.
    run_set_web_view(nullptr);
    run_set_wpe_view(nullptr);
    run_set_main_loop(nullptr);
    ui_close_window();
    run_set_display(nullptr);
    return 0;
}
