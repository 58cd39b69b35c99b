// The state probe: the worker's look into the page every two seconds, and
// what it read there: whether the page is signed in and whether it asks
// for a sign-in.
#pragma once

#include <cstdint>

#include <jsc/jsc.h>

void start_state_probe();
// The probe as the program evaluates it (built on first use, under the
// program's profile and probe extension).
const char *state_probe_script();
// Drops the built probe, for tests that change the profile.
void forget_state_probe_script();
// `value` none when the evaluation failed.
void handle_probe_result(JSCValue *value, uint32_t generation);

// The page read as signed in (a "ready" answer since the last "login").
bool page_ready();
// The page asks for a sign-in: a "login", "verify" or "otp" answer since
// the last "ready".
bool login_required();
// A probe of the present generation is on its way. One of an older
// generation no longer counts: its answer is dropped.
bool probe_in_flight();
// Derived wherever they are used, never stored. A session: the cookies are
// exported and the page read as signed in; it may still meet a sign-in gate
// (a verification), which signed_in() excludes.
bool has_session();
bool signed_in();
// The cookie export found no session cookie: the page counts as signed
// out until the probe reads it ready again.
void clear_page_ready();
// A cookie export ended (found: the session cookie; written: "cookies.txt"):
// without the session cookie the page counts as signed out; "state" says
// "error" when the file could not be written, else "ready" or "login" by
// the page's reading, unless a sign-in gate holds it.
void take_cookie_export(bool found, bool written);

// A new session: the page's reading and the probe in flight are forgotten.
void state_probe_session_started();
// Back to how a program starts: the extension and the built probe too.
void reset_state_probe();

// For tests only: place the probe's reading, or a probe of the present
// generation on its way, without an answer from a page.
void set_page_ready_for_test(bool ready);
void set_login_required_for_test(bool required);
void mark_probe_in_flight_for_test();

// What a program with a window adds to the probe; all none in the worker.
struct probe_extension {
    // A sign-in page saying the user is signed in already asks for a
    // hand-over (the answer's loginHandoff) instead of counting as ready.
    bool hand_over = false;
    // Called after the drop checks, before the state is looked at; true
    // ends the handling of this answer.
    bool (*before_state)(JSCValue *result) = nullptr;
    // Called with the state once feed_ready is set.
    void (*after_feed_ready)(const char *state) = nullptr;
};

// Set once by the program before its run (web_program).
void set_probe_extension(const probe_extension &extension);
