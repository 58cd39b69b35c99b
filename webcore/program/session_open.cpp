#include "session_open.h"

#include <cerrno>
#include <cstdio>

#include <glib.h>

#include "cookies.h"
#include "feed_driver.h"
#include "page_ops.h"
#include "run.h"
#include "session_files.h"
#include "session_watch.h"
#include "settings.h"
#include "state_changes.h"

namespace {
constexpr guint tick_ms = 250;
}  // namespace

void open_session_directory(const char *dir)
{
    run_set_session_dir(dir);
    // The run goes on without it: every key-file write then fails and says
    // so once per file (session_files.h).
    if (g_mkdir_with_parents(dir, 0700) != 0)
        fprintf(stderr, "[zelvaron] cannot create the session directory %s: %s\n", dir,
                g_strerror(errno));
    watch_session_directory(dir);
    // The player tells this run from the program before by the new epoch:
    // "state" and "ui-hidden" are this run's before the epoch is written.
    set_state("login");
    if (settings.background) {
        hide_ui();
        // Commands already lying there were meant for an earlier run.
        take_pending_commands_as_seen();
    } else {
        forget_earlier_ui_hidden();
    }
    start_session();
    arm_autohide();
    if (settings.collection_mode || settings.native_warmup) {
        write_key_file("user-agent", page.user_agent(), -1);
        export_cookies();
    }
    g_timeout_add(tick_ms, feed_tick, nullptr);
}
