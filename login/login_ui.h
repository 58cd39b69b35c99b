// The web core's side of the device UI: the callbacks record a window on
// the web core hands the device UI, answered from the page table, the
// state and the clock, and opening such a window with its display.
#pragma once

#include "ui_window.h"

// Any window on the web core: the page's view, the hidden switch, the
// clock, start-up failure lines, back (B, Escape), the end of the run when
// the window is closed and a pointer press as the user's choice.
ui_callbacks web_ui_callbacks();

// basic-login's: the above with the sign-in page (X), leaving or hiding
// (SELECT) and the one-time-code overlay.
ui_callbacks login_ui_callbacks();

// Makes the display, opens the window in it and connects it as
// run_display(): 0, or the exit status with its line printed.
int open_web_window(const ui_window_options &options);
