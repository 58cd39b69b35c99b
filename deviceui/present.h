// Frame presentation: WebKit's buffers onto the SDL window, throttled to
// 20 frames a second (5 while hidden or covered), each buffer reported
// rendered once shown and released once replaced.
#pragma once

#include <cstdint>

#include <glib.h>
#include <wpe/wpe-platform.h>

#include "view_sdl.h"

// The view's render_buffer: records damage and schedules presentation.
void render_buffer(WPEViewSDL *view, WPEBuffer *buffer, const WPERectangle *rects, guint n_rects);

// How long until the next presentation may run, in ms; 0 means at once
// (an idle source).
int presentation_delay_ms(int64_t now_us, int64_t last_render_us, bool covered);

// The scheduled presentation step of one view (a GLib source callback).
gboolean present_pending(gpointer view);

// Draws the one-time-code overlay in place of the page while ui.otp_active
// is set; installed by the program that has one.
extern void (*overlay_draw)();

// Composes the screen from ui and presents it.
void draw_frame();

// After the web process ended: the page area shows the background colour
// until a new frame arrives.
void forget_frames();
