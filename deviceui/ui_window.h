// Bringing the device UI up and down: SDL, the full-screen window, its
// renderer, the joystick, the hint line and the on-screen keyboard, and the
// SDL-backed WPE display.
#pragma once

#include <SDL.h>

// A full-screen overlay that covers the page while ui.otp_active is set:
// drawn in its place and given the input.
struct ui_overlay {
    void (*draw)();
    void (*handle_event)(const SDL_Event *event);
};

struct ui_window_options {
    const char *title;
    const char *font_path;    // every text the UI draws
    const char *hint;         // the line under the page; none for no hint
    bool hidden;              // create the window hidden
    ui_overlay overlay = {};  // none for no overlay
};

// Exit statuses of a failed start (the display's is in startup_failure.h).
constexpr int exit_no_sdl = 2;
constexpr int exit_no_window = 3;
constexpr int exit_no_renderer = 4;
constexpr int exit_no_keyboard = 5;

// 0 when the window, renderer and keyboard are up, else one of the exit
// statuses above, with its start-up failure line printed. Sets the screen
// size, scale 1.25 and the pointer.
int ui_open_window(const ui_window_options &options);

// Creates and connects a WPEDisplaySDL as worker.display and makes it the
// primary display: 0, or exit_no_display with its line printed.
int ui_connect_display();

// Tears down what ui_open_window made (after the web view is released).
void ui_close_window();
