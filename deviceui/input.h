// WPE input events for the page, from screen-pixel positions: the pointer,
// its buttons, scrolling and key taps.
#pragma once

// Puts the pointer at a screen position without telling the page (the
// next move does).
void pointer_place(double x, double y);
void pointer_move_by(double dx, double dy);
// button: 1 primary, 2 middle, 3 secondary (WPE numbering).
void send_pointer_button(unsigned button, bool pressed);
// Positive amounts scroll the page down.
void send_scroll(double amount);
// keyval: an X keysym, e.g. 0xFF0D Return, 0xFF08 BackSpace, 0xFF09 Tab.
void send_key_tap(unsigned keyval);
