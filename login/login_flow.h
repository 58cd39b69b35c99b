// The login browser's own rules around the shared web core: the font and
// hint line, the page limit, the hand-over to the feed when the sign-in
// page says the user is already signed in, and what X and SELECT do.
#pragma once

#include <cstdint>

#include <jsc/jsc.h>

struct login_state {
    char *font = nullptr;  // the window's font, from choose_login_font; owned
    // Hand-overs tried since the session started (reset by every session
    // start, seen as a change of generation).
    uint32_t handoff_attempts = 0;
    int64_t last_handoff_us = 0;
    uint32_t handoff_generation = 0;
};

extern login_state login;

constexpr char default_login_font[] = "/mnt/SDCARD/Apps/ZVR/share/fonts/DejaVuSans.ttf";
constexpr char fallback_login_font[] =
    "/mnt/SDCARD/Apps/ZVR/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// ZV_LOGIN_FONT, else the default font when readable, else the fallback.
// Free with g_free.
char *choose_login_font();

// The hint line under the page.
const char *login_hint(bool collection_mode);

// The web process's memory limit in megabytes.
unsigned login_page_limit(bool capture, bool memory_probe, bool headless, int64_t available_mb);

// Probe extension: the hand-over (true ends the answer's handling when it
// carries no state).
bool login_before_probe_state(JSCValue *result);
// Probe extension: the code overlay (opened for "otp", closed for any
// other state; never headless) and, in capture mode, bringing the
// window back for a sign-in gate.
void login_after_feed_ready(const char *state);

// X: the QR sign-in page (the page flags start again).
void load_sign_in_page();
// SELECT: ends the run while not signed in (always in collection mode);
// once signed in, hides the window for the player.
void leave_or_hide();
