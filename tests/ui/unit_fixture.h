// In-process device UI without a window or a web process: the SDL display
// (primary, as run_display()) drawing with a software renderer on a memory
// surface, a view of its own as run_wpe_view(), the keyboard with a system
// font, and a frozen clock.
// The device UI gets the web core's callbacks (login_ui.h). Events the code
// sends to the page are recorded from the view.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <SDL.h>
#include <wpe/wpe-platform.h>

#include "keyboard.h"
#include "present.h"
#include "ui_state.h"
#include "view_sdl.h"

constexpr char test_font[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct sent_event {
    WPEEventType type;
    double x, y, dx, dy;  // position, or scroll and move deltas
    unsigned button, press_count, keyval, modifiers;
};

class ui_unit_test : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new display with a screen of this size at this scale and a
    // renderer drawing into memory.
    void open_screen(int width, int height, double scale);
    // Releases the view, the display and the surface.
    void close_screen();
    // RGB of one pixel of the last presented screen.
    SDL_Color pixel(int x, int y);
    // Runs the scheduled presentation now, as its source would.
    void fire_presentation();
    // The view's presentation state.
    view_frames *frames() { return wpe_view_sdl_frames(view); }

    // Keyboard callbacks record into these.
    std::vector<std::string> commits;
    int deletes = 0, submits = 0, dismisses = 0;

    std::vector<sent_event> events;
    WPEDisplay *display = nullptr;
    WPEViewSDL *view = nullptr;
    SDL_Surface *surface = nullptr;
    static constexpr int64_t start_us = 5'000'000'000;
};

// The device UI's state and its keyboard, as the tests read them.
const ui_state &ui();
const keyboard_state &kb();

SDL_Event joy_button(int button, bool down);
SDL_Event joy_hat(uint8_t value);
SDL_Event joy_axis(int axis, int value);
