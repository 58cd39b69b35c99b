#include "session_open.h"

#include <glib.h>

#include "cookies.h"
#include "feed_driver.h"
#include "page_ops.h"
#include "session_files.h"
#include "session_watch.h"
#include "settings.h"
#include "state.h"

namespace {
constexpr guint tick_ms = 250;
}  // namespace

void open_session_directory(const char *dir)
{
    worker.session_dir = g_strdup(dir);
    g_mkdir_with_parents(dir, 0700);
    watch_session_directory(dir);
    start_session();
    worker.autohide_armed = true;
    if (env_is_set("ZV_WEB_BACKGROUND")) {
        worker.ui_hidden = true;
        if (page.hide_window)
            page.hide_window();
        write_key_file("ui-hidden", "1", -1);
        // Commands already lying there were meant for an earlier run.
        take_pending_commands_as_seen();
    }
    write_key_file("state", "login", -1);
    if (env_switch("ZV_TIKTOK_SEARCH") || env_switch("ZV_NATIVE_WARMUP")) {
        write_key_file("user-agent", page.user_agent(), -1);
        export_cookies();
    }
    g_timeout_add(tick_ms, feed_tick, nullptr);
}
