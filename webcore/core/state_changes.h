// The state changes that several modules ask for, each done in one place:
// hiding and showing the UI, the "state" key file, the page flags around a
// load, the service pages the programs open, and the reset at a new
// session. Other modules call these rather than writing the members or
// the key files themselves.
#pragma once

// Loads the service's QR sign-in page or its For You feed (service.h) in
// the page.
void open_sign_in_page();
void open_feed_page();

// Hides the UI: the flag, the window (when the program has one) and
// "ui-hidden" 1 for the player. Only the "show" command deletes that file.
void hide_ui();
// Shows the UI: the flag and the window.
void show_ui();
// Whether the UI starts shown, before anything hides it. A program with a
// window starts shown also when it runs headless: its UI is hidden, and
// "ui-hidden" written, when the sign-in hands over, as the window would be.
void start_ui(bool shown);
// A "ui-hidden" that an earlier program left is deleted when this one's UI
// starts shown, so that the file tells this program's UI.
void forget_earlier_ui_hidden();
// Lets the state probe hide the UI once the session is signed in.
void arm_autohide();

// Writes the "state" key file, logging each change of a state the player
// acts on ("[zelvaron] session state=...").
bool set_state(const char *state);

// The page flags. A new page is about to be loaded by us: the web process
// is taken as running again, and neither the page nor its feed is loaded.
void page_about_to_load();
// The view reports a load started or finished.
void page_load_started();
void page_load_finished();
// The web process ended, for WebKit's `reason`: nothing is loaded until
// the next load.
void web_process_stopped(int reason);
// What the state probe read of the feed.
void set_feed_ready(bool ready);

// What they say: whether the UI is hidden and auto-hide armed; whether the
// web process stopped (and WebKit's reason for its last stop), the page is
// loaded and its feed ready.
bool is_ui_hidden();
bool autohide_armed();
bool web_stopped();
int web_stop_reason();
bool page_loaded();
bool feed_ready();
// For tests that read whether something armed auto-hide: nothing disarms
// it in a run.
void set_autohide_armed_for_test(bool armed);
// The UI hidden, auto-hide off, no state logged, no page and no stop.
void reset_state_changes();

// Everything a new session starts from zero: the feed pass and recovery
// bookkeeping (feed_driver), the traffic counters (bridge) and the sign-in
// state (state_probe, cookies). In-flight flags are cleared too: results
// still under way carry the old generation.
void reset_session_state();
