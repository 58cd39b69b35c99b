// The view of the SDL platform. WebKit hands it finished frames through
// render_buffer; presentation (present.cpp) keeps its state here.
#pragma once

#include <SDL.h>
#include <wpe/wpe-platform.h>

G_BEGIN_DECLS
#define WPE_TYPE_VIEW_SDL (wpe_view_sdl_get_type())
G_DECLARE_FINAL_TYPE(WPEViewSDL, wpe_view_sdl, WPE, VIEW_SDL, WPEView)
G_END_DECLS

struct _WPEViewSDL {
    WPEView parent;
    WPEBuffer *pending_buffer;  // owned: handed in, not yet presented
    WPEBuffer *shown_buffer;    // owned: presented last, kept until replaced
    guint render_source;        // scheduled presentation, 0 when none
    gint64 last_render_us;      // monotonic time of the last presentation step
    SDL_Rect damage;            // union since the last presentation; empty when w or h is 0
    bool full_damage;           // a request without rectangles: everything changed
};
