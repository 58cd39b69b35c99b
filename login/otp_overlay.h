// The one-time-code overlay: when the sign-in page asks for the six-digit
// code, a full-screen keypad in Vietnamese covers the page. START (or the
// keypad's confirm key) writes the code into the page's field and presses
// its confirm button; Y asks the page to resend the code; B goes back to
// the page. Only with a window. The code scripts go to the page through the
// page table, in the isolated world "ZelvaronOTP".
#pragma once

#include <cstdint>

#include <SDL.h>
#include <SDL_ttf.h>

struct otp_state {
    bool dismissed = false;         // closed with B or Escape until the probe state changes
    int64_t suppress_until_us = 0;  // monotonic; set 10 s ahead by every submit
    char digits[7] = {};            // up to six ASCII digits, NUL-terminated; all zero when empty
    int count = 0;
    int selection = 0;  // highlighted keypad key, 0 to 11
    TTF_Font *font_small = nullptr;
    TTF_Font *font_large = nullptr;
    char *font_path = nullptr;  // the login font; not owned
};

extern otp_state otp;

constexpr int64_t otp_suppress_us = 10000000;
constexpr unsigned otp_confirm_delay_ms = 150;

// Probe state "otp": opens the overlay when nothing holds it closed.
void otp_open();
// Any other probe state: closes it and forgets the input and the dismissal.
void otp_close();
// Input while the overlay is open (hat, buttons 0 to 7, keys).
void otp_handle_event(const SDL_Event *event);
// Draws the overlay on the whole screen of this size with the window's
// renderer (draw_frame presents it).
void otp_draw(SDL_Renderer *renderer, int width, int height);
// Submit: fills the page's code field and schedules the confirm step.
void otp_submit();
// End of the run: clears the digits and closes the fonts.
void otp_shutdown();

// The page scripts. The fill script (free with g_free) is none unless the
// code is exactly six ASCII digits.
char *otp_fill_script(const char *code);
const char *otp_confirm_script();
const char *otp_resend_script();
