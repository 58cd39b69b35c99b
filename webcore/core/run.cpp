/*
 * Keeps the run's objects in one record behind getters and setters. The display, web view, main
 * loop and directory string are owned here, while the WPE view is only borrowed and so is never
 * unreferenced.
 */
#include "run.h"

namespace {

struct run_record {
    WPEDisplay *display = nullptr;
    WebKitWebView *web_view = nullptr;
    WPEView *wpe_view = nullptr;
    GMainLoop *main_loop = nullptr;
    unsigned page_limit_mb = 256;
    char *session_dir = nullptr;
};

run_record run;

}  // namespace

WPEDisplay *run_display() { return run.display; }

WebKitWebView *run_web_view() { return run.web_view; }

WPEView *run_wpe_view() { return run.wpe_view; }

GMainLoop *run_main_loop() { return run.main_loop; }

unsigned run_page_limit_mb() { return run.page_limit_mb; }

const char *run_session_dir() { return run.session_dir; }

void run_set_display(WPEDisplay *display)
{
    g_clear_object(&run.display);
    run.display = display;
}

void run_set_web_view(WebKitWebView *view)
{
    // The old reference goes before the new one is stored, so passing the view already held
    // requires an extra reference.
    g_clear_object(&run.web_view);
    run.web_view = view;
    run.wpe_view = view ? webkit_web_view_get_wpe_view(view) : nullptr;
}

void run_set_wpe_view(WPEView *view) { run.wpe_view = view; }

void run_set_main_loop(GMainLoop *loop)
{
    g_clear_pointer(&run.main_loop, g_main_loop_unref);
    run.main_loop = loop;
}

void run_set_page_limit_mb(unsigned mb) { run.page_limit_mb = mb; }

void run_set_session_dir(const char *dir)
{
    // `dir` must not be the pointer from run_session_dir(), which is freed here before the copy.
    g_free(run.session_dir);
    run.session_dir = g_strdup(dir);
}

void release_run_view()
{
    g_clear_object(&run.web_view);
    run.wpe_view = nullptr;
    g_clear_pointer(&run.main_loop, g_main_loop_unref);
}

void reset_run()
{
    release_run_view();
    g_clear_object(&run.display);
    g_free(run.session_dir);
    // Only resets the fields, so everything owned has to be released before it.
    run = run_record{};
}
