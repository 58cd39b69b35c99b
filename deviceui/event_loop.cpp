#include "event_loop.h"

#include <cstdlib>

#include <wpe/webkit.h>

#include "input.h"
#include "keyboard.h"
#include "present.h"
#include "selection.h"
#include "session_files.h"
#include "settings.h"
#include "state.h"
#include "state_changes.h"
#include "ui_state.h"

void (*overlay_handle_event)(const SDL_Event *event) = nullptr;

namespace {

constexpr double dpad_step = 5;  // pixels per tick: 200 a second
constexpr int stick_dead_zone = 6000;
constexpr double stick_divisor = 5000.0;  // full deflection: about 6.5 pixels per tick
constexpr double scroll_step = 220;

// Every pointer button counts as choosing: a search result's page report
// that follows it is taken as the user's choice.
void note_pointer_press()
{
    ui.last_click_ms = ui_now_ms();
    note_selection();
}

void go_back_or_stop()
{
    if (!worker.web_view)
        return;
    if (webkit_web_view_can_go_back(worker.web_view))
        webkit_web_view_go_back(worker.web_view);
    else
        webkit_web_view_stop_loading(worker.web_view);
}

void load_sign_in_page()
{
    page_about_to_load();
    if (!worker.web_view)
        return;
    g_autofree char *url = sign_in_url();
    webkit_web_view_load_uri(worker.web_view, url);
}

// SELECT leaves the sign-in; once signed in it only hides the window, so
// that the player can take over.
void leave_or_hide()
{
    if (settings.collection_mode || !has_session()) {
        if (worker.main_loop)
            g_main_loop_quit(worker.main_loop);
        return;
    }
    arm_autohide();
    hide_ui();
}

void handle_button_down(int button)
{
    switch (button) {
    case joy_start: send_key_tap(0xFF0D); break;
    case joy_b: go_back_or_stop(); break;
    case joy_x: load_sign_in_page(); break;
    case joy_select: leave_or_hide(); break;
    case joy_l: send_scroll(-scroll_step); break;
    case joy_r: send_scroll(scroll_step); break;
    default: break;
    }
}

void handle_key_down(SDL_Keycode key)
{
    switch (key) {
    case SDLK_RETURN: send_key_tap(0xFF0D); break;
    case SDLK_BACKSPACE: send_key_tap(0xFF08); break;
    case SDLK_TAB: send_key_tap(0xFF09); break;
    case SDLK_ESCAPE:
        if (worker.web_view && webkit_web_view_can_go_back(worker.web_view))
            webkit_web_view_go_back(worker.web_view);
        break;
    default: break;
    }
}

void handle_page_event(const SDL_Event *event)
{
    switch (event->type) {
    case SDL_JOYAXISMOTION:
        if (event->jaxis.axis < 6)
            ui.axes[event->jaxis.axis] = event->jaxis.value;
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        bool down = event->type == SDL_JOYBUTTONDOWN;
        if (event->jbutton.button == joy_a) {
            note_pointer_press();
            send_pointer_button(1, down);
        } else if (down) {
            handle_button_down(event->jbutton.button);
        }
        break;
    }
    case SDL_MOUSEMOTION:
        ui.pointer_x = event->motion.x;
        ui.pointer_y = event->motion.y;
        pointer_move_by(0, 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        note_pointer_press();
        send_pointer_button(event->button.button, event->type == SDL_MOUSEBUTTONDOWN);
        break;
    case SDL_KEYDOWN: handle_key_down(event->key.keysym.sym); break;
    default: break;
    }
}

bool is_overlay_input(const SDL_Event *event)
{
    return event->type == SDL_JOYHATMOTION || event->type == SDL_KEYDOWN
        || (event->type == SDL_JOYBUTTONDOWN && event->jbutton.button < 8);
}

}  // namespace

void handle_ui_event(const SDL_Event *event)
{
    if (event->type == SDL_QUIT) {
        if (worker.main_loop)
            g_main_loop_quit(worker.main_loop);
        return;
    }
    if (worker.ui_hidden)
        return;
    if (event->type == SDL_JOYHATMOTION)
        ui.hat = event->jhat.value;
    if (ui.otp_active) {
        if (is_overlay_input(event) && overlay_handle_event)
            overlay_handle_event(event);
        ui.dirty = true;
        return;
    }
    if (keyboard_handle_event(event)) {
        ui.dirty = true;
        return;
    }
    handle_page_event(event);
    ui.dirty = true;
}

void move_pointer_from_controls()
{
    if (worker.ui_hidden || keyboard_visible() || ui.otp_active)
        return;
    double dx = dpad_step * !!(ui.hat & SDL_HAT_RIGHT) - dpad_step * !!(ui.hat & SDL_HAT_LEFT);
    double dy = dpad_step * !!(ui.hat & SDL_HAT_DOWN) - dpad_step * !!(ui.hat & SDL_HAT_UP);
    if (abs(ui.axes[0]) > stick_dead_zone)
        dx += ui.axes[0] / stick_divisor;
    if (abs(ui.axes[1]) > stick_dead_zone)
        dy += ui.axes[1] / stick_divisor;
    if (dx != 0 || dy != 0)
        pointer_move_by(dx, dy);
}

gboolean event_tick(gpointer)
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handle_ui_event(&event);
    move_pointer_from_controls();
    if (keyboard_repeat_step())
        ui.dirty = true;
    if (ui.dirty)
        draw_frame();
    return G_SOURCE_CONTINUE;
}
