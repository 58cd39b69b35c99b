// The one process-wide state record of the web programs. Touched only on
// the main thread. Members are grouped by the one module that writes them
// (named at each group); the others only read them. The settings are not
// here: they are read once into their own record (settings.h).
#pragma once

#include <cstdint>

#include <glib.h>
#include <wpe/webkit.h>

// Recent requests that capture mode remembers (capture.cpp).
constexpr unsigned capture_ring_size = 8;

struct worker_state {
    // The run and its web view (web_program, web_setup; the device UI's
    // window connects the display, and zv-ui-view, a program of its own,
    // sets these itself)
    WPEDisplay *display = nullptr;
    WebKitWebView *web_view = nullptr;
    WPEView *wpe_view = nullptr;
    GMainLoop *main_loop = nullptr;
    unsigned page_limit_mb = 256;
    // The open session directory (session_open; freed by web_program at
    // the end): none when ZV_WEB_SESSION_DIR is unset or empty.
    char *session_dir = nullptr;

    // State changes (state_changes): the UI, the last logged "state" and
    // the page flags around a load (the load-phase handler, the state
    // probe and the memory guard report to state_changes)
    bool ui_hidden = true;
    bool autohide_armed = false;
    char last_logged_state[20] = "";
    bool web_stopped = false;
    int web_stop_reason = 0;  // WebKit's reason for the last stop
    bool page_loaded = false;
    bool feed_ready = false;

    // Session files (session_files; the feed driver's reload for memory
    // starts a new generation of the same session)
    char epoch[80] = "";
    uint32_t generation = 0;
    uint32_t batch_counter = 0;
    // Key files whose last write failed, with its errno: each failure is
    // logged once, not at every tick; a successful write forgets it.
    struct failed_write {
        char name[48];
        int error;
    } failed_writes[16] = {};
    unsigned failed_write_next = 0;  // the entry replaced when all are taken

    // Memory guard (memory_guard)
    unsigned memory_ticks = 0;
    unsigned low_memory_count = 0;

    // The members from here to the state probe's are cleared at a new
    // session by state_changes (reset_session_state), besides their owner.

    // Cookie export (cookies; the feed driver's logout command sets
    // logout_in_progress, the feed driver's reload clears the pending flag)
    bool cookie_export_pending = false;
    bool session_cookie = false;
    bool cookies_exported = false;
    int64_t last_export_us = 0;
    bool logout_in_progress = false;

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

    // Request capture and native request intents (capture,
    // native_requests): counters written as key files after every change,
    // and the ring of recent feed requests.
    unsigned capture_observed = 0;
    unsigned capture_dropped = 0;
    unsigned capture_page_batches = 0;
    unsigned capture_page_ambiguous = 0;
    unsigned capture_page_unmatched = 0;
    unsigned capture_page_matched = 0;
    unsigned capture_ring_counter = 0;
    struct capture_record *capture_ring[capture_ring_size] = {};

    // Search selection (selection): when the navigation-policy handler last saw the
    // user open a video (monotonic milliseconds); 0 = never.
    int64_t selection_ms = 0;
};

extern worker_state worker;

// Derived wherever they are used, never stored. A session: the cookies are
// exported and the page read as signed in; it may still meet a sign-in gate
// (a verification), which signed_in() excludes.
inline bool has_session()
{
    return worker.cookies_exported && worker.page_ready && worker.session_cookie;
}

inline bool signed_in() { return has_session() && !worker.login_required; }
