/*
 * Drains the SDL queue on each tick and passes every event down a fixed order of takers: quit,
 * overlay, on-screen keyboard, page. Events set fields in ui_state (hat, axes, dirty), and the
 * rest of the tick works from those: one step of pointer motion, one chance for a held keyboard
 * key to repeat, then a redraw if something is dirty. Pointer buttons arm the wait for a field's
 * focus, and other deliberate input ends it.
 */
#include "event_loop.h"

#include <cstdlib>

#include "input.h"
#include "input_method_sdl.h"
#include "keyboard.h"
#include "present.h"
#include "ui_callbacks.h"
#include "ui_state.h"

namespace {

constexpr double dpad_step = 5;  // pixels per tick: 200 a second
constexpr int stick_dead_zone = 6000;
constexpr double stick_divisor = 5000.0;  // full deflection: about 6.5 pixels per tick
constexpr double scroll_step = 220;

// The program may leave a callback unset; the action is then skipped.
void call(void (*action)())
{
    if (action)
        action();
}

// Every pointer button counts as choosing: the program may take what the
// page reports next as the user's choice, and the keyboard a field's focus.
void note_pointer_press()
{
    await_focus_from_click();
    call(ui_program().pointer_pressed);
}

void back(bool or_stop)
{
    if (ui_program().back)
        ui_program().back(or_stop);
}

// Scrolling with L and R keeps a pending click alive; the other buttons end it, even those that do
// nothing here, such as Y.
void handle_button_down(int button)
{
    if (button != joy_l && button != joy_r)
        forget_click();
    switch (button) {
    case joy_start: send_key_tap(0xFF0D); break;
    case joy_b: back(true); break;
    case joy_x: call(ui_program().sign_in); break;
    case joy_select: call(ui_program().leave); break;
    case joy_l: send_scroll(-scroll_step); break;
    case joy_r: send_scroll(scroll_step); break;
    default: break;
    }
}

void handle_key_down(SDL_Keycode key)
{
    forget_click();
    switch (key) {
    case SDLK_RETURN: send_key_tap(0xFF0D); break;
    case SDLK_BACKSPACE: send_key_tap(0xFF08); break;
    case SDLK_TAB: send_key_tap(0xFF09); break;
    // Escape passes false where the pad's B passes true, so the program can tell the two apart.
    case SDLK_ESCAPE: back(false); break;
    default: break;
    }
}

void handle_page_event(ui_state &ui, const SDL_Event *event)
{
    switch (event->type) {
    case SDL_JOYAXISMOTION:
        // Axes 0 to 5 are stored; the bound must not exceed the length of the axes array.
        if (event->jaxis.axis < 6)
            ui.axes[event->jaxis.axis] = event->jaxis.value;
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        bool down = event->type == SDL_JOYBUTTONDOWN;
        if (event->jbutton.button == joy_a) {
            // Runs before the event is sent, so a focus that comes in answer to it finds the wait
            // already armed. Press and release both arm it.
            note_pointer_press();
            send_pointer_button(1, down);
        } else if (down) {
            handle_button_down(event->jbutton.button);
        }
        break;
    }
    case SDL_MOUSEMOTION:
        pointer_place(event->motion.x, event->motion.y);
        // A move by zero clamps the position just placed and reports it to the page.
        pointer_move_by(0, 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        note_pointer_press();
        // SDL numbers left, middle and right 1, 2 and 3, as WPE does, so the number passes
        // unchanged.
        send_pointer_button(event->button.button, event->type == SDL_MOUSEBUTTONDOWN);
        break;
    case SDL_KEYDOWN: handle_key_down(event->key.keysym.sym); break;
    default: break;
    }
}

bool is_overlay_input(const SDL_Event *event)
{
    return event->type == SDL_JOYHATMOTION || event->type == SDL_KEYDOWN
        || (event->type == SDL_JOYBUTTONDOWN && event->jbutton.button < joy_button_count);
}

}  // namespace

void handle_ui_event(const SDL_Event *event)
{
    ui_state *current = ui_current();
    if (!current)
        return;
    ui_state &ui = *current;
    // Tested before ui_hidden(), so that quitting also works while the UI is hidden.
    if (event->type == SDL_QUIT) {
        call(ui_program().quit);
        return;
    }
    if (ui_hidden())
        return;
    // Recorded before the overlay or keyboard can take the event. Otherwise a direction released
    // while one of them is up would still count as held afterwards and the pointer would drift.
    if (event->type == SDL_JOYHATMOTION)
        ui.hat = event->jhat.value;
    if (ui.overlay) {
        if (is_overlay_input(event)) {
            forget_click();
            if (ui.program.overlay_input)
                ui.program.overlay_input(event);
        }
        ui.dirty = true;
        return;
    }
    if (keyboard_handle_event(event)) {
        ui.dirty = true;
        return;
    }
    handle_page_event(ui, event);
    ui.dirty = true;
}

void move_pointer_from_controls()
{
    const ui_state *ui = ui_current();
    if (!ui || ui_hidden() || keyboard_visible() || ui->overlay)
        return;
    // Opposite directions cancel out, and a diagonal moves 5 pixels on both axes.
    double dx = dpad_step * !!(ui->hat & SDL_HAT_RIGHT) - dpad_step * !!(ui->hat & SDL_HAT_LEFT);
    double dy = dpad_step * !!(ui->hat & SDL_HAT_DOWN) - dpad_step * !!(ui->hat & SDL_HAT_UP);
    // Motion sets in with a small jump: a deflection of 6001 adds about 1.2 pixels, while 6000
    // adds none.
    if (abs(ui->axes[0]) > stick_dead_zone)
        dx += ui->axes[0] / stick_divisor;
    if (abs(ui->axes[1]) > stick_dead_zone)
        dy += ui->axes[1] / stick_divisor;
    if (dx != 0 || dy != 0)
        pointer_move_by(dx, dy);
}

gboolean event_tick(gpointer)
{
    SDL_Event event;
    // The queue is emptied before the single motion step, so pointer speed depends on ticks and
    // not on how many events arrived.
    while (SDL_PollEvent(&event))
        handle_ui_event(&event);
    move_pointer_from_controls();
    ui_state *ui = ui_current();
    if (!ui)
        return G_SOURCE_CONTINUE;
    if (keyboard_repeat_step())
        ui->dirty = true;
    // Events only mark the state dirty, so a burst of them costs one draw here.
    if (ui->dirty)
        draw_frame();
    return G_SOURCE_CONTINUE;
}
