// Bringing the device UI up and down: the SDL-backed WPE display, and in it
// SDL, the full-screen window, its renderer, the joystick, the hint line and
// the on-screen keyboard; and what a program asks of the window afterwards.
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

// Creates a WPEDisplaySDL, which keeps the device UI's state, and makes it
// the primary display; the caller connects it (wpe_display_connect) and
// owns it.
WPEDisplay *ui_create_display();

// Opens the window in the display from ui_create_display and installs the
// options' callbacks there; 0 when the window, renderer and keyboard are
// up, else one of the exit statuses above, with its start-up failure line
// printed. Sets the screen size, scale 1.25 and the pointer. What it made
// goes with ui_close_window, or with the display.
int ui_open_window(WPEDisplay *display, const ui_window_options &options);

// Shows the window (marking the screen for redrawing) or hides it; the
// program keeps its own account of which.
void ui_show_window();
void ui_hide_window();

// Tears down what ui_open_window made (after the web view is released) and
// forgets the callbacks.
void ui_close_window();

// Marks the screen for redrawing at the next tick.
void ui_request_redraw();

// Shows the program's overlay over the page (ui_callbacks.h) or takes it
// away, redrawing when that changes; and whether it is shown.
void ui_set_overlay(bool shown);
bool ui_overlay_shown();

// The screen's height in screen pixels (0 without a window): the page
// area when nothing covers part of it.
int ui_screen_height();

// Tests: draw with this renderer (a software one) instead of a window's;
// the display owns it from now on.
void ui_use_renderer(SDL_Renderer *renderer);
// The hint line's texture, owned by the display from now on; none: no
// hint line.
void ui_set_hint_texture(SDL_Texture *texture);
