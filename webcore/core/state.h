// The one process-wide state record of the web programs. Touched only on
// the main thread. Members are grouped by the one module that writes them
// (named at each group); the others only read them. The settings are not
// here: they are read once into their own record (settings.h), and the
// feed and collection modules keep their own records behind their calls.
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

    // Cookie export (cookies; the feed driver's logout command sets
    // logout_in_progress, the feed driver's reload clears the pending flag;
    // state_changes clears them at a new session, reset_session_state)
    bool cookie_export_pending = false;
    bool session_cookie = false;
    bool cookies_exported = false;
    int64_t last_export_us = 0;
    bool logout_in_progress = false;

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
};

extern worker_state worker;

// Derived wherever they are used, never stored. A session: the cookies are
// exported and the page read as signed in (the state probe); it may still
// meet a sign-in gate (a verification), which signed_in() excludes.
bool has_session();
bool signed_in();
