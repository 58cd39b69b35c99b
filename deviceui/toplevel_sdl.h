// The one full-screen toplevel: fixed size (the screen in logical pixels),
// fullscreen and active, refusing every resize the page asks for.
#pragma once

#include <wpe/wpe-platform.h>

G_BEGIN_DECLS
#define WPE_TYPE_TOPLEVEL_SDL (wpe_toplevel_sdl_get_type())
G_DECLARE_FINAL_TYPE(WPEToplevelSDL, wpe_toplevel_sdl, WPE, TOPLEVEL_SDL, WPEToplevel)
G_END_DECLS
