// The 25 ms event tick: SDL input to the page (pointer, clicks, scrolling,
// keys), to the on-screen keyboard while it is shown, or to the code
// overlay while it covers the page; pointer motion while a direction is
// held; redrawing when something changed.
#pragma once

#include <SDL.h>
#include <glib.h>

// SDL joystick buttons by the names the hint line uses.
enum {
    joy_b = 0,
    joy_a = 1,
    joy_y = 2,
    joy_x = 3,
    joy_l = 4,
    joy_r = 5,
    joy_select = 6,
    joy_start = 7,
};

constexpr guint event_tick_ms = 25;

// GLib timeout callback; keeps running.
gboolean event_tick(gpointer data);

// Handles one SDL event as the tick does.
void handle_ui_event(const SDL_Event *event);

// One tick's pointer motion from the held hat and stick.
void move_pointer_from_controls();

// The code overlay's input while ui.otp_active is set (hat motion, presses
// of buttons 0 to 7, key presses); installed by the program that has one.
extern void (*overlay_handle_event)(const SDL_Event *event);
