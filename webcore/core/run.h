// The run's web view, its display and main loop, the web process's page
// limit and the open session directory. The start-up sets them (the
// display by web_setup or the program's window, the view and the limit by
// web_setup, the loop by web_program, the directory by session_open);
// everything else reads them here. Main thread only.
#pragma once

#include <glib.h>
#include <wpe/webkit.h>

WPEDisplay *run_display();
WebKitWebView *run_web_view();
// The web view's WPE view, or one of a window's own without a web view.
WPEView *run_wpe_view();
GMainLoop *run_main_loop();
unsigned run_page_limit_mb();
// None when ZV_WEB_SESSION_DIR is unset or empty.
const char *run_session_dir();

// Each setter replaces what was there, releasing it. The run takes over
// the reference to `display`, `view` and `loop`.
void run_set_display(WPEDisplay *display);
// The view's WPE view goes with it.
void run_set_web_view(WebKitWebView *view);
// Not referenced: it lives as long as whatever made it.
void run_set_wpe_view(WPEView *view);
void run_set_main_loop(GMainLoop *loop);
void run_set_page_limit_mb(unsigned mb);
// Copied; none: no session directory.
void run_set_session_dir(const char *dir);

// Releases the web view (and its WPE view) and the main loop; the display
// stays for a window to close before it.
void release_run_view();
// No run: the view, the loop, the display and the directory released, the
// page limit back to its default.
void reset_run();
