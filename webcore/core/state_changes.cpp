#include "state_changes.h"

#include <cstdio>
#include <cstring>

#include <glib.h>

#include "bridge.h"
#include "feed_driver.h"
#include "page_ops.h"
#include "service.h"
#include "session_files.h"
#include "settings.h"
#include "state.h"
#include "state_probe.h"
#include "web_program.h"

namespace {

bool is_logged_state(const char *value)
{
    static const char *states[] = {"ready", "login", "loading", "verify", "otp", "error"};
    for (const char *s : states) {
        if (strcmp(value, s) == 0)
            return true;
    }
    return false;
}

}  // namespace

void open_sign_in_page()
{
    g_autofree char *url = sign_in_url();
    page.load_uri(url);
}

void open_feed_page()
{
    g_autofree char *url = feed_url();
    page.load_uri(url);
}

void hide_ui()
{
    worker.ui_hidden = true;
    hide_program_window();
    write_key_file("ui-hidden", "1", -1);
}

void show_ui()
{
    worker.ui_hidden = false;
    show_program_window();
}

void start_ui(bool shown) { worker.ui_hidden = !shown; }

void forget_earlier_ui_hidden()
{
    if (!worker.ui_hidden)
        delete_key_file("ui-hidden");
}

void arm_autohide() { worker.autohide_armed = true; }

bool set_state(const char *state)
{
    if (!write_key_file("state", state, -1))
        return false;
    if (is_logged_state(state) && strcmp(state, worker.last_logged_state) != 0) {
        g_strlcpy(worker.last_logged_state, state, sizeof worker.last_logged_state);
        fprintf(stderr, "[zelvaron] session state=%s\n", state);
    }
    return true;
}

void page_about_to_load() { worker.web_stopped = worker.page_loaded = worker.feed_ready = false; }

void page_load_started() { worker.page_loaded = worker.feed_ready = false; }

void page_load_finished() { worker.page_loaded = true; }

void web_process_stopped(int reason)
{
    worker.web_stopped = true;
    worker.web_stop_reason = reason;
    worker.page_loaded = false;
    worker.feed_ready = false;
}

void set_feed_ready(bool ready) { worker.feed_ready = ready; }

void reset_session_state()
{
    worker_state &w = worker;
    feed_pass_session_started();
    reset_bridge();
    state_probe_session_started();
    w.cookies_exported = w.session_cookie = false;
    w.last_export_us = 0;
    w.cookie_export_pending = false;
}
