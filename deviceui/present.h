// Frame presentation: WebKit's buffers onto the SDL window, throttled to
// 20 frames a second (5 while hidden or covered), each buffer reported
// rendered once shown and released once replaced.
#pragma once

#include <cstdint>

#include <SDL.h>
#include <glib.h>
#include <wpe/wpe-platform.h>

#include "view_sdl.h"

// What presentation keeps for one view.
struct view_frames {
    WPEBuffer *pending_buffer = nullptr;  // owned: handed in, not yet presented
    WPEBuffer *shown_buffer = nullptr;    // owned: presented last, kept until replaced
    guint render_source = 0;              // scheduled presentation, 0 when none
    gint64 last_render_us = 0;            // monotonic time of the last presentation step
    SDL_Rect damage = {};      // union since the last presentation; empty when w or h is 0
    bool full_damage = false;  // a request without rectangles: everything changed
};

// The view's render_buffer: records damage and schedules presentation.
void render_buffer(WPEViewSDL *view, WPEBuffer *buffer, const WPERectangle *rects, guint n_rects);

// How long until the next presentation may run, in ms; 0 means at once
// (an idle source).
int presentation_delay_ms(int64_t now_us, int64_t last_render_us, bool covered);

// The scheduled presentation step of one view (a GLib source callback).
gboolean present_pending(gpointer view);

// Composes the screen from the primary display's state and presents it.
void draw_frame();

// After the web process ended: the page area shows the background colour
// until a new frame arrives.
void forget_frames();
