/*
 * Assembles the sign-in browser as a table of functions and settings for the web core to run. The
 * functions here adapt the shared window, page and memory code to this program, and
 * settings.headless decides whether a window is wanted and where the view's size comes from. They
 * share one piece of state, the font path: login.font owns the string and otp.font_path borrows
 * it, so opening and closing must set and clear the two in order.
 */
#include "login_program.h"

#include <cstdio>

#include <glib.h>

#include "event_loop.h"
#include "login_flow.h"
#include "login_profile.h"
#include "login_ui.h"
#include "memory_budget.h"
#include "otp_overlay.h"
#include "page_ops.h"
#include "platform_types.h"
#include "present.h"
#include "run.h"
#include "self_checks.h"
#include "settings.h"
#include "startup_failure.h"
#include "ui_state.h"
#include "ui_window.h"

namespace {

constexpr int headless_width = 800;
constexpr int headless_height = 600;

// With a window the QR code image and the page's fonts must load.
constexpr char window_filter_rules[] =
    "[{\"trigger\":{\"url-filter\":\".*\",\"resource-type\":[\"media\"]},"
    "\"action\":{\"type\":\"block\"}}]";

int run_login_self_test()
{
    // A failed check returns its own status before anything is printed here, so the JSON line
    // appears only after the checks have passed.
    if (int status = run_self_test_checks(register_platform_types, false))
        return status;
    printf("{\"app\":\"Zelvaron Basic Login\",\"version\":\"1.0-native-collection4\","
           "\"tiktok_search_compiled\":true,\"media_filter_compiled\":true,"
           "\"capture_memory_policy_checked\":true,\"qmb_browser_ui_linked\":false,"
           "\"hardware_tested\":false,\"network_process_tested\":false}\n");
    return 0;
}

bool window_wanted() { return !settings.headless; }

int open_window()
{
    // The font is chosen first because the options take it. The overlay receives the same pointer,
    // not a copy, and only once the window has opened.
    login.font = choose_login_font();
    ui_window_options options{"Zelvaron Basic Login", login.font,
                              login_hint(settings.collection_mode), settings.background,
                              login_ui_callbacks()};
    if (int status = open_web_window(options))
        return status;
    otp.font_path = login.font;
    return 0;
}

// The timer's source id is not kept, so nothing here can remove it; it repeats for as long as
// event_tick returns true.
void start_event_tick() { g_timeout_add(event_tick_ms, event_tick, nullptr); }

// The page area shows the background until the new web process draws.
void redraw_after_web_process()
{
    // Old frames are dropped before the redraw is requested, so that it does not show the previous
    // process's picture.
    forget_frames();
    ui_request_redraw();
}

void close_window()
{
    // The overlay and the window are shut down while the font string still exists. The borrowed
    // pointer is cleared before the string is freed, and g_clear_pointer leaves login.font null,
    // so freeing it again does nothing.
    otp_shutdown();
    ui_close_window();
    otp.font_path = nullptr;
    g_clear_pointer(&login.font, g_free);
}

unsigned page_limit()
{
    // Memory is read at each call, so the result follows what is available then. With both capture
    // settings on and a window, 700 MB gives 320.
    return login_page_limit(settings.capture_http, settings.capture_memory_probe, settings.headless,
                            available_memory_mb());
}

// The page area fills the screen above the hint line; without a window the
// headless view gets the headless screen's size.
void map_view()
{
    // Headless mode without a view takes the else branch, since there is nothing to resize; both
    // branches go on to map the view.
    if (settings.headless && run_wpe_view())
        resize_page_view(run_wpe_view(), headless_width, headless_height);
    else
        set_view_height(ui_screen_height());
    page.map_view(true);
}

}  // namespace

// The header's extern declaration gives this const object external linkage, which main needs to
// link. The probe and window entries are positional and must follow the member order of
// web_program; two functions of the same type could be swapped without a compile error.
const web_program login_program = {
    .name = "basic-login",
    .help = {.synopsis = "basic-login [--self-test | --headless-backend-test | --help]",
             .description =
                 "The sign-in browser: the service's web application in a full-screen window, "
                 "driven by the game-pad, with an on-screen keyboard and a one-time-code "
                 "keypad. Once the user is signed in it hands over to the feed and hides "
                 "itself. The switches run one check, print one line and exit.",
             .settings = help_login,
             .statuses = {{0,
                           "the run ended (SIGTERM, SIGINT, SELECT before sign-in, window "
                           "closed); a switch's check passed"},
                          {exit_no_sdl, "SDL could not be initialised"},
                          {exit_no_window, "the window could not be created"},
                          {exit_no_renderer, "the renderer could not be created"},
                          {exit_no_keyboard,
                           "the on-screen keyboard could not be created (no usable font)"},
                          {exit_no_display, "the display could not be connected"}}},
    .features = login_profile,
    .switches = {{"--self-test", run_login_self_test},
                 {"--headless-backend-test", run_headless_backend_test}},
    .probe = {true, login_before_probe_state, login_after_feed_ready},
    .window = {window_wanted, open_window, ui_show_window, ui_hide_window, start_event_tick,
               redraw_after_web_process, close_window, window_filter_rules},
    .map_view = map_view,
    .page_limit = page_limit,
};
