// Everything the programs' logic asks of the web view, in one table, so the
// feed driver, the probe, the cookie export, the memory guard, the message
// bridge and the device UI's actions can be driven by tests without a web
// process. Beyond creating and setting up the view (web_setup.h) nothing
// else reaches it. The program uses the WebKit-backed table; tests install
// their own.
#pragma once

#include <gio/gio.h>
#include <jsc/jsc.h>

struct page_ops {
    bool (*view_exists)();
    const char *(*current_uri)();  // none when the view has none
    const char *(*user_agent)();
    void (*load_uri)(const char *uri);
    void (*stop_loading)();
    // Back in the history; false when there is none.
    bool (*go_back)();
    void (*map_view)(bool focus);
    // Evaluates `script` in the page's main world; `done` gets the view as
    // its source object.
    void (*evaluate)(const char *script, const char *source_uri, GAsyncReadyCallback done,
                     gpointer data);
    // Evaluates `script` in the named isolated world without reading its
    // result.
    void (*evaluate_in_world)(const char *script, const char *world);
    // Replaces the page script: `source` is injected at document start into
    // top frames of the `allowed` addresses (a list ending with none). The
    // first call also hands the messages the page posts to `handler` over to
    // `on_message`.
    void (*set_page_script)(const char *source, const char *const *allowed, const char *handler,
                            void (*on_message)(JSCValue *message));
    void (*request_cookies)(GAsyncReadyCallback done, gpointer data);
    void (*clear_website_data)(GAsyncReadyCallback done);
    void (*terminate_web_process)();
};

extern page_ops page;

// The table that talks to run_web_view().
page_ops webkit_page_ops();
// The WebKit-backed table again, after a test's own.
void reset_page_ops();

// The current URI, or "" when none.
inline const char *current_uri_or_empty()
{
    const char *uri = page.current_uri();
    return uri ? uri : "";
}

// Back in the history, or with `or_stop` when there is none, stop loading;
// nothing without a view.
inline void page_back(bool or_stop)
{
    if (page.view_exists() && !page.go_back() && or_stop)
        page.stop_loading();
}
