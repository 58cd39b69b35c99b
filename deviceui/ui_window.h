// Bringing the device UI up and down: SDL, the full-screen window, its
// renderer, the joystick, the hint line and the on-screen keyboard, and the
// SDL-backed WPE display.
#pragma once

#include <SDL.h>
#include <wpe/wpe-platform.h>

#include "ui_callbacks.h"

struct ui_window_options {
    const char *title;
    const char *font_path;        // every text the UI draws
    const char *hint;             // the line under the page; none for no hint
    bool hidden;                  // create the window hidden
    ui_callbacks callbacks = {};  // the program's, installed first
};

// Exit statuses of a failed start (the display's is the program's).
constexpr int exit_no_sdl = 2;
constexpr int exit_no_window = 3;
constexpr int exit_no_renderer = 4;
constexpr int exit_no_keyboard = 5;

// Installs the options' callbacks; 0 when the window, renderer and
// keyboard are up, else one of the exit statuses above, with its start-up
// failure line printed. Sets the screen size, scale 1.25 and the pointer.
int ui_open_window(const ui_window_options &options);

// Creates and connects a WPEDisplaySDL and makes it the primary display;
// none, with the reason in *error, when it cannot be connected.
WPEDisplay *ui_connect_display(GError **error);

// Shows the window (marking the screen for redrawing) or hides it; the
// program keeps its own account of which.
void ui_show_window();
void ui_hide_window();

// Tears down what ui_open_window made (after the web view is released) and
// forgets the callbacks.
void ui_close_window();
