// The view of the SDL platform. WebKit hands it finished frames through
// render_buffer; presentation (present.cpp) keeps its state in the view's
// frame record.
#pragma once

#include <wpe/wpe-platform.h>

G_BEGIN_DECLS
#define WPE_TYPE_VIEW_SDL (wpe_view_sdl_get_type())
G_DECLARE_FINAL_TYPE(WPEViewSDL, wpe_view_sdl, WPE, VIEW_SDL, WPEView)
G_END_DECLS

struct view_frames;

// The view's presentation state (present.h), owned by the view.
view_frames *wpe_view_sdl_frames(WPEViewSDL *view);
