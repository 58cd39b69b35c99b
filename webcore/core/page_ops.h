// Everything the worker's logic asks of the web view, in one table, so the
// feed driver, the probe, the cookie export and the memory guard can be
// driven by tests without a web process. The program uses the WebKit-backed
// table; tests install their own.
#pragma once

#include <gio/gio.h>

struct page_ops {
    bool (*view_exists)();
    const char *(*current_uri)();  // none when the view has none
    const char *(*user_agent)();
    void (*load_uri)(const char *uri);
    void (*stop_loading)();
    void (*map_view)(bool focus);
    // Evaluates `script` in the page's main world; `done` gets the view as
    // its source object.
    void (*evaluate)(const char *script, const char *source_uri, GAsyncReadyCallback done,
                     gpointer data);
    void (*request_cookies)(GAsyncReadyCallback done, gpointer data);
    void (*clear_website_data)(GAsyncReadyCallback done);
    void (*terminate_web_process)();
    // Window operations; none in the headless worker.
    void (*show_window)();
    void (*hide_window)();
};

extern page_ops page;

// The table that talks to worker.web_view.
page_ops webkit_page_ops();

// The current URI, or "" when none.
inline const char *current_uri_or_empty()
{
    const char *uri = page.current_uri();
    return uri ? uri : "";
}
