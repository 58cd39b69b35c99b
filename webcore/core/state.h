// The one process-wide state record of the web programs. Touched only on
// the main thread. Members are grouped by the one module that writes them
// (named at each group); the others only read them. The settings are not
// here: they are read once into their own record (settings.h).
#pragma once

#include <cstdint>

#include <glib.h>
#include <wpe/webkit.h>

#include "cookies.h"

struct worker_state {
    // The groups of the run, the page flags and UI, the session files, the
    // memory guard, the cookie export and request capture are kept by
    // their modules (run, state_changes, session_files, memory_guard,
    // cookies, capture).

    // The members from here to the state probe's are cleared at a new
    // session by state_changes (reset_session_state), besides their owner.

    // Message bridge (bridge)
    uint32_t requests = 0;
    uint32_t responses = 0;
    int last_response_code = 0;
    bool collection_ended = false;  // the service said there is no more this session

    // Feed driver (feed_driver, memory_reload, stop_reload, scroll_step):
    // the pass, its pacing and recovery
    uint32_t imported = 0;
    uint32_t target = 0;
    uint32_t steps = 0;
    uint32_t imported_at_pass_start = 0;
    int64_t pass_start_ms = 0;
    int64_t last_step_ms = 0;
    bool idle = false;
    int64_t resume_at_ms = 0;
    uint32_t max_logged_imported = 0;
    int64_t last_progress_ms = 0;
    bool next_seen = false;
    int64_t last_next_ms = 0;
    uint32_t recover_attempt = 0;
    int64_t recover_window_start_ms = 0;
    int64_t last_recover_ms = 0;
    // Reload for memory: the web processes' size when the document was new
    // (0 until measured) and when the last such reload happened.
    int64_t web_baseline_kb = 0;
    int64_t last_memory_reload_ms = 0;
    // Reload after the web process stopped: when the last one happened.
    int64_t last_stop_reload_ms = 0;
    bool step_in_flight = false;
    int64_t last_heartbeat_s = 0;
    char *control_seen = nullptr;
    char *command_seen = nullptr;

    // State probe (state_probe; the cookie export clears page_ready when
    // the service set no session cookie)
    bool login_required = false;
    bool page_ready = false;
    bool probe_in_flight = false;
    int64_t last_probe_us = 0;

    // Collection forwarding, bootstrap and health (collection_forward,
    // collector_health; the load-phase handler clears bootstrap_retries)
    unsigned forwards_in_flight = 0;
    int64_t last_identity_us = 0;
    bool health_in_flight = false;
    unsigned bootstrap_retries = 0;

    // Search selection (selection): when the navigation-policy handler last saw the
    // user open a video (monotonic milliseconds); 0 = never.
    int64_t selection_ms = 0;
};

extern worker_state worker;

// Derived wherever they are used, never stored. A session: the cookies are
// exported and the page read as signed in; it may still meet a sign-in gate
// (a verification), which signed_in() excludes.
inline bool has_session() { return cookies_exported() && worker.page_ready && session_cookie(); }

inline bool signed_in() { return has_session() && !worker.login_required; }
