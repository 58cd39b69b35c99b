// The input-method context of the SDL platform: focus in page text fields
// opens the on-screen keyboard (only right after a click), the field's text
// goes to the keyboard's text bar, and the keyboard's keys come back to the
// page through it.
#pragma once

#include <wpe/wpe-platform.h>

#include "keyboard.h"

G_BEGIN_DECLS
#define WPE_TYPE_INPUT_METHOD_CONTEXT_SDL (wpe_input_method_context_sdl_get_type())
G_DECLARE_FINAL_TYPE(WPEInputMethodContextSDL, wpe_input_method_context_sdl, WPE,
                     INPUT_METHOD_CONTEXT_SDL, WPEInputMethodContext)
G_END_DECLS

// Keyboard variant for a field's input purpose.
int keyboard_variant_for_purpose(WPEInputPurpose purpose);

// Opens the keyboard for the field of ui.current_im_context and gives the
// page the space above it.
void show_keyboard_for_focus();

// Hides the keyboard and gives the page the whole screen again.
void close_keyboard();

// The four keyboard callbacks of the device UI: commit into the focused
// field, BackSpace, Return and close, close.
keyboard_callbacks ui_keyboard_callbacks();
