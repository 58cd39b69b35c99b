// The display of the SDL platform: it never renders and reports no EGL
// display, formats or screens, so WebKit hands frames over in shared memory.
// It makes the view, toplevel and input-method objects, and it owns the
// device UI's state (ui_state.h): the window and what draws into it.
#pragma once

#include <wpe/wpe-platform.h>

G_BEGIN_DECLS
#define WPE_TYPE_DISPLAY_SDL (wpe_display_sdl_get_type())
G_DECLARE_FINAL_TYPE(WPEDisplaySDL, wpe_display_sdl, WPE, DISPLAY_SDL, WPEDisplay)
G_END_DECLS

struct ui_state;

// The display's device UI state; released with the display.
ui_state *wpe_display_sdl_state(WPEDisplaySDL *display);

// The state of the display an SDL platform object was made on; none when
// that display is not the SDL platform's.
ui_state *ui_state_of_display(WPEDisplay *display);
