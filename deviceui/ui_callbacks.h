// What the device UI asks of the program that runs it, in one record: the
// program fills it and passes it in (ui_window_options, or ui_set_callbacks
// on a display without a window), and the SDL display keeps it. The device
// UI knows no web view, state or policy of its own beyond this. A member
// left none is an action left out.
#pragma once

#include <cstdint>

#include <SDL.h>
#include <wpe/wpe-platform.h>

struct ui_callbacks {
    // The page's view, which input goes to and which is resized; none
    // while there is none.
    WPEView *(*view)() = nullptr;
    // Whether the window is hidden: no input is taken and no frame shown.
    bool (*hidden)() = nullptr;
    // Monotonic microseconds, the time base of input, presentation and key
    // repeat; none: GLib's monotonic clock.
    int64_t (*now_us)() = nullptr;
    // Prints a failed start's line and returns `status`; none: standard
    // error without a prefix.
    int (*startup_failure)(int status, const char *format, ...) = nullptr;

    // Actions the game-pad and the keys ask for.
    void (*back)(bool or_stop) = nullptr;  // B (or stop loading without history), Escape
    void (*sign_in)() = nullptr;           // X
    void (*leave)() = nullptr;             // SELECT
    void (*quit)() = nullptr;              // the window was closed
    void (*pointer_pressed)() = nullptr;   // any pointer button, before it is sent

    // A full-screen overlay that covers the page while the program has it
    // shown (ui_set_overlay): drawn in its place with the window's renderer
    // on a screen of that size (draw_frame presents it) and given the input
    // (hat motion, presses of the pad's buttons, key presses).
    void (*overlay_draw)(SDL_Renderer *renderer, int width, int height) = nullptr;
    void (*overlay_input)(const SDL_Event *event) = nullptr;
};

// The record in use, the primary SDL display's; none of its members until
// one is installed, or while there is no such display.
const ui_callbacks &ui_program();

// Installs the program's record in the primary SDL display (ui_open_window
// does it with the window's).
void ui_set_callbacks(const ui_callbacks &callbacks);

// The helpers the device UI uses on the record.
WPEView *ui_view();
bool ui_hidden();
int64_t ui_now_us();
