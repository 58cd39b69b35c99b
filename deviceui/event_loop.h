// The 25 ms event tick: SDL input to the page (pointer, clicks, scrolling,
// keys), to the on-screen keyboard while it is shown, or to the program's
// overlay while it covers the page; pointer motion while a direction is
// held; redrawing when something changed. What the buttons mean beyond the
// page (back, sign-in, leave) is the program's (ui_callbacks.h).
#pragma once

#include <SDL.h>
#include <glib.h>

#include "gamepad.h"

constexpr guint event_tick_ms = 25;

// GLib timeout callback; keeps running.
gboolean event_tick(gpointer data);

// Handles one SDL event as the tick does.
void handle_ui_event(const SDL_Event *event);

// One tick's pointer motion from the held hat and stick.
void move_pointer_from_controls();
