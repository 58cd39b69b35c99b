// The display of the SDL platform: it never renders and reports no EGL
// display, formats or screens, so WebKit hands frames over in shared memory.
// It only makes the view, toplevel and input-method objects.
#pragma once

#include <wpe/wpe-platform.h>

G_BEGIN_DECLS
#define WPE_TYPE_DISPLAY_SDL (wpe_display_sdl_get_type())
G_DECLARE_FINAL_TYPE(WPEDisplaySDL, wpe_display_sdl, WPE, DISPLAY_SDL, WPEDisplay)
G_END_DECLS
