/*
 * Connects the device UI to the web core through a record of callbacks. web_ui_callbacks fills the
 * part common to web windows, and login_ui_callbacks builds on it with the sign-in actions and
 * overlay. open_web_window creates the display, opens the window in it and connects it, handing it
 * to the run only when both steps succeed.
 */
#include "login_ui.h"

#include "clock.h"
#include "login_flow.h"
#include "otp_overlay.h"
#include "page_ops.h"
#include "run.h"
#include "selection.h"
#include "startup_failure.h"
#include "state_changes.h"

namespace {

// Asked for at each call, so the UI follows the run's current view instead of keeping a pointer to
// an old one.
WPEView *page_view() { return run_wpe_view(); }

bool window_hidden() { return is_ui_hidden(); }

void end_run()
{
    if (run_main_loop())
        g_main_loop_quit(run_main_loop());
}

}  // namespace

ui_callbacks web_ui_callbacks()
{
    ui_callbacks callbacks;
    callbacks.view = page_view;
    callbacks.hidden = window_hidden;
    callbacks.now_us = monotonic_us;
    callbacks.startup_failure = startup_failure;
    callbacks.back = page_back;
    callbacks.quit = end_run;
    callbacks.pointer_pressed = note_selection;
    return callbacks;
}

ui_callbacks login_ui_callbacks()
{
    ui_callbacks callbacks = web_ui_callbacks();
    callbacks.sign_in = load_sign_in_page;
    callbacks.leave = leave_or_hide;
    callbacks.overlay_draw = otp_draw;
    callbacks.overlay_input = otp_handle_event;
    return callbacks;
}

int open_web_window(const ui_window_options &options)
{
    // Until ownership is passed on, g_autoptr releases this reference on either early return.
    g_autoptr(WPEDisplay) display = ui_create_display();
    if (int status = ui_open_window(display, options))
        return status;
    g_autoptr(GError) error = nullptr;
    if (!wpe_display_connect(display, &error))
        return startup_failure(exit_no_display,
                               "the window's display could not be connected: %s; check the "
                               "installation of WPE WebKit and its WPE Platform library",
                               error ? error->message : "no reason given");
    // Stealing the pointer clears the local one, so the display survives the end of this function.
    run_set_display((WPEDisplay *)g_steal_pointer(&display));
    return 0;
}
