// The device UI's record: the window, its renderer, the game-pad, the
// pointer, the on-screen keyboard, EGL and the program's callbacks. It is
// kept in the SDL display (display_sdl.h), one per display, touched only on
// the main thread; the device UI's functions reach it through WPE's primary
// display, the platform objects through their own display. Whether the
// window is hidden is the program's to say (ui_callbacks.h).
#pragma once

#include <cstdint>

#include <SDL.h>

#include "dmabuf.h"
#include "keyboard.h"
#include "ui_callbacks.h"

typedef struct _WPEInputMethodContextSDL WPEInputMethodContextSDL;

struct ui_state {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Joystick *joystick = nullptr;
    int screen_width = 0;
    int screen_height = 0;
    double scale = 1.0;    // the page is laid out at screen size / scale
    int view_height = 0;   // screen pixels given to the page
    double pointer_x = 0;  // screen pixels
    double pointer_y = 0;
    unsigned pressed_buttons = 0;  // WPE modifier bits of held pointer buttons
    uint8_t hat = 0;               // SDL hat bits
    int axes[6] = {};
    bool dirty = false;
    bool overlay = false;             // the program's overlay covers the page (ui_set_overlay)
    bool click_awaits_focus = false;  // a click's field focus is to come (input_method_sdl.h)
    WPEInputMethodContextSDL *current_im_context = nullptr;  // not owned
    SDL_Texture *frame_texture = nullptr;  // not owned: shm_texture or an import's
    SDL_Texture *shm_texture = nullptr;
    SDL_Texture *hint_texture = nullptr;
    keyboard_state keyboard = {};
    egl_state egl = {};
    ui_callbacks program = {};
};

// The primary display's record; none when the primary display is not the
// SDL platform's (a headless run) or there is none.
ui_state *ui_current();

// Frees what the record holds (keyboard, textures, renderer, window,
// game-pad) and empties it; the callbacks stay.
void ui_release(ui_state &ui);

// Window geometry before any window exists: screen size, scale, page area
// and the pointer in the middle.
void ui_set_screen(int width, int height, double scale);

// Page-area size in logical pixels for a height in screen pixels.
int logical_width(const ui_state &ui);
int logical_height(const ui_state &ui, int screen_pixels);

// The only way the page area changes size: reports the logical size to the
// toplevel (when there is one) and to the view, and marks the screen dirty.
void set_view_height(int height);

// Gives a view (and its toplevel, when it has one) this logical size.
void resize_page_view(WPEView *view, int width, int height);

// Monotonic milliseconds truncated to 32 bits, the time base of input
// events, clicks and key repeat.
uint32_t ui_now_ms();
