#include "state_changes.h"

#include <cstdio>
#include <cstring>

#include <glib.h>

#include "cookies.h"
#include "hooks.h"
#include "page_ops.h"
#include "service.h"
#include "session_files.h"
#include "settings.h"

namespace {

struct page_record {
    bool ui_hidden = true;
    bool autohide_armed = false;
    char last_logged_state[20] = "";
    bool web_stopped = false;
    int web_stop_reason = 0;  // WebKit's reason for the last stop
    bool page_loaded = false;
    bool feed_ready = false;
};

page_record flags;

bool is_logged_state(const char *value)
{
    static const char *const states[] = {"ready", "login", "loading", "verify", "otp", "error"};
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
    flags.ui_hidden = true;
    if (hooks.hide_window)
        hooks.hide_window();
    write_key_file("ui-hidden", "1", -1);
}

void show_ui()
{
    flags.ui_hidden = false;
    if (hooks.show_window)
        hooks.show_window();
}

void start_ui(bool shown) { flags.ui_hidden = !shown; }

void forget_earlier_ui_hidden()
{
    if (!flags.ui_hidden)
        delete_key_file("ui-hidden");
}

void arm_autohide() { flags.autohide_armed = true; }

bool set_state(const char *state)
{
    if (!write_key_file("state", state, -1))
        return false;
    if (is_logged_state(state) && strcmp(state, flags.last_logged_state) != 0) {
        g_strlcpy(flags.last_logged_state, state, sizeof flags.last_logged_state);
        fprintf(stderr, "[zelvaron] session state=%s\n", state);
    }
    return true;
}

void page_about_to_load() { flags.web_stopped = flags.page_loaded = flags.feed_ready = false; }

void page_load_started() { flags.page_loaded = flags.feed_ready = false; }

void page_load_finished() { flags.page_loaded = true; }

void web_process_stopped(int reason)
{
    flags.web_stopped = true;
    flags.web_stop_reason = reason;
    flags.page_loaded = false;
    flags.feed_ready = false;
}

void set_feed_ready(bool ready) { flags.feed_ready = ready; }

void reset_session_state()
{
    clear_session_cookies();
    if (hooks.session_reset)
        hooks.session_reset();
}

bool is_ui_hidden() { return flags.ui_hidden; }

bool autohide_armed() { return flags.autohide_armed; }

bool web_stopped() { return flags.web_stopped; }

int web_stop_reason() { return flags.web_stop_reason; }

bool page_loaded() { return flags.page_loaded; }

bool feed_ready() { return flags.feed_ready; }

void set_autohide_armed_for_test(bool armed) { flags.autohide_armed = armed; }

void reset_state_changes() { flags = page_record{}; }
