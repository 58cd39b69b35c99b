/*
 * Builds WPE input events and hands them to the current view. The pointer position is kept in
 * ui_state in screen pixels and divided by the scale when an event is made, so 300 pixels at scale
 * 1.5 reach the page as 200. The mask of held buttons is kept there too and goes out with pointer
 * moves and button events. Without a view the pointer and button state is still updated, but
 * nothing is sent.
 */
#include "input.h"

#include <wpe/wpe-platform.h>

#include "ui_callbacks.h"
#include "ui_state.h"

namespace {

// Takes over the caller's reference: the event is released after dispatch and must not be used
// again.
void send(WPEView *view, WPEEvent *event)
{
    wpe_view_event(view, event);
    wpe_event_unref(event);
}

// Buttons other than 1 and 2 share the third bit, so a side button 4 counts as button 3 in the
// mask.
unsigned button_modifier(unsigned button)
{
    switch (button) {
    case 1: return WPE_MODIFIER_POINTER_BUTTON1;
    case 2: return WPE_MODIFIER_POINTER_BUTTON2;
    default: return WPE_MODIFIER_POINTER_BUTTON3;
    }
}

}  // namespace

void pointer_place(double x, double y)
{
    if (ui_state *ui = ui_current()) {
        ui->pointer_x = x;
        ui->pointer_y = y;
    }
}

void pointer_move_by(double dx, double dy)
{
    ui_state *current = ui_current();
    if (!current)
        return;
    ui_state &ui = *current;
    // The last valid pixel is size minus one: on a 640 pixel wide screen, 638 moved by 5 stops at
    // 639.
    ui.pointer_x = CLAMP(ui.pointer_x + dx, 0.0, (double)(ui.screen_width - 1));
    ui.pointer_y = CLAMP(ui.pointer_y + dy, 0.0, (double)(ui.screen_height - 1));
    if (WPEView *view = ui_view())
        send(view,
             wpe_event_pointer_move_new(WPE_EVENT_POINTER_MOVE, view, WPE_INPUT_SOURCE_MOUSE,
                                        ui_now_ms(), (WPEModifiers)ui.pressed_buttons,
                                        ui.pointer_x / ui.scale, ui.pointer_y / ui.scale,
                                        dx / ui.scale, dy / ui.scale));
    ui.dirty = true;
}

void send_pointer_button(unsigned button, bool pressed)
{
    ui_state *current = ui_current();
    if (!current)
        return;
    ui_state &ui = *current;
    unsigned bit = button_modifier(button);
    uint32_t time = ui_now_ms();
    double x = ui.pointer_x / ui.scale, y = ui.pointer_y / ui.scale;
    // The mask changes before the event is built, so a press carries its own button's bit and a
    // release does not. It also changes before the view is checked, so a release without a view
    // leaves no bit stuck.
    if (pressed)
        ui.pressed_buttons |= bit;
    else
        ui.pressed_buttons &= ~bit;
    WPEView *view = ui_view();
    if (!view)
        return;
    // WPE works out double and triple clicks from the time and place of earlier presses; a release
    // carries 0.
    unsigned count = pressed ? wpe_view_compute_press_count(view, x, y, button, time) : 0;
    send(view,
         wpe_event_pointer_button_new(pressed ? WPE_EVENT_POINTER_DOWN : WPE_EVENT_POINTER_UP, view,
                                      WPE_INPUT_SOURCE_MOUSE, time,
                                      (WPEModifiers)ui.pressed_buttons, button, x, y, count));
}

// The sign is turned round for WPE: an amount of 220 at scale 2 is sent as a vertical delta of
// -110, placed at the pointer.
void send_scroll(double amount)
{
    const ui_state *ui = ui_current();
    WPEView *view = ui_view();
    if (!ui || !view)
        return;
    // Touch-screen source: WebKit scrolls by exactly the given delta.
    send(view,
         wpe_event_scroll_new(view, WPE_INPUT_SOURCE_TOUCHSCREEN, ui_now_ms(), (WPEModifiers)0, 0,
                              -amount / ui->scale, TRUE, FALSE, ui->pointer_x / ui->scale,
                              ui->pointer_y / ui->scale));
}

void send_key_tap(unsigned keyval)
{
    WPEView *view = ui_view();
    if (!view)
        return;
    // The order matters: the page sees the key go down and then up, with no modifiers and a
    // hardware key code of 0.
    static const WPEEventType types[] = {WPE_EVENT_KEYBOARD_KEY_DOWN, WPE_EVENT_KEYBOARD_KEY_UP};
    for (WPEEventType type : types)
        send(view,
             wpe_event_keyboard_new(type, view, WPE_INPUT_SOURCE_KEYBOARD, ui_now_ms(),
                                    (WPEModifiers)0, 0, keyval));
}
