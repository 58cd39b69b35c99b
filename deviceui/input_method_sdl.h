// The input-method context of the SDL platform: focus in page text fields
// opens the on-screen keyboard (only when a click brought it), the field's
// text goes to the keyboard's text bar, and the keyboard's keys come back
// to the page through it.
#pragma once

#include <wpe/wpe-platform.h>

#include "keyboard.h"

G_BEGIN_DECLS
#define WPE_TYPE_INPUT_METHOD_CONTEXT_SDL (wpe_input_method_context_sdl_get_type())
G_DECLARE_FINAL_TYPE(WPEInputMethodContextSDL, wpe_input_method_context_sdl, WPE,
                     INPUT_METHOD_CONTEXT_SDL, WPEInputMethodContext)
G_END_DECLS

// A click brings a field's focus in its own time: a busy page gives it
// seconds later. So a pointer button arms the keyboard, and the next focus
// of a field (or new purpose of the focused one) opens it, however late it
// comes, unless the user did something else to the page first. A focus
// that no click brought, one the page makes by itself, leaves it closed.
void await_focus_from_click();
// The user did something else: a key, a pad button other than A (the
// click) and L and R (scrolling), input to the overlay. Moving the pointer
// does not end the wait: a user who clicked a field and waits for it may
// well nudge the pointer.
void forget_click();

// Keyboard variant for a field's input purpose.
int keyboard_variant_for_purpose(WPEInputPurpose purpose);

// Opens the keyboard for the field of the focused context and gives the
// page the space above it.
void show_keyboard_for_focus();

// Hides the keyboard and gives the page the whole screen again.
void close_keyboard();

// The four keyboard callbacks of the device UI: commit into the focused
// field, BackSpace, Return and close, close.
keyboard_callbacks ui_keyboard_callbacks();
