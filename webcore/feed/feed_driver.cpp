#include "feed_driver.h"

#include <cstdio>
#include <cstring>

#include "bridge.h"
#include "classify.h"
#include "clock.h"
#include "cookies.h"
#include "memory_budget.h"
#include "memory_reload.h"
#include "page_ops.h"
#include "run.h"
#include "scroll_step.h"
#include "session_files.h"
#include "session_watch.h"
#include "settings.h"
#include "state_changes.h"
#include "state_probe.h"
#include "stop_reload.h"

namespace {

constexpr size_t max_progress_bytes = 159;  // "progress" must be shorter than 160
constexpr size_t max_command_bytes = 4096;
constexpr uint32_t items_per_pass = 18;
constexpr uint32_t max_steps = 12;
constexpr int64_t pass_limit_ms = 30000;  // a pass ends once 30 s have passed
constexpr int64_t step_interval_producing_ms = 1000;
constexpr int64_t step_interval_idle_ms = 1500;
constexpr int64_t resume_delay_short_ms = 3000;
constexpr int64_t resume_delay_long_ms = 15000;
constexpr int64_t next_fresh_ms = 15000;
constexpr int64_t stall_ms = 45000;            // no progress for 45 s is a stall
constexpr int64_t recover_gap_ms = 60000;      // at least 60 s between recoveries
constexpr int64_t recover_window_ms = 600000;  // at most two recoveries in 10 min

// The feed pass with its pacing, the player's progress and commands, and
// the recovery of a stalled feed. The reloads for memory and after a stop
// (memory_reload, stop_reload) and the scroll step in flight (scroll_step)
// keep their own.
struct feed_pass_record {
    uint32_t imported = 0;  // the player's count for the epoch, from "progress"
    uint32_t target = 0;
    uint32_t steps = 0;
    uint32_t imported_at_pass_start = 0;
    int64_t pass_start_ms = 0;  // 0: a pass starts once the feed page is ready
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
    int64_t last_heartbeat_s = 0;
    char *control_seen = nullptr;
    char *command_seen = nullptr;
};

feed_pass_record pass;

bool feed_mode() { return !settings.collection_mode; }

bool on_feed_page() { return is_service_url(page.current_uri(), "/foryou"); }

void write_heartbeat()
{
    int64_t now_s = real_time_us() / G_USEC_PER_SEC;
    if (now_s != pass.last_heartbeat_s && now_s - pass.last_heartbeat_s > 1) {
        pass.last_heartbeat_s = now_s;
        write_number_key_file("heartbeat", now_s);
    }
}

void read_progress(int64_t now)
{
    size_t length = 0;
    g_autofree char *text = session_file_changed("progress")
        ? read_key_file("progress", max_progress_bytes, &length)
        : nullptr;
    if (text && strlen(text) == length) {
        g_auto(GStrv) pieces = g_strsplit(text, "\n", 3);
        guint64 count = 0;
        if (pieces[0] && pieces[1] && strcmp(pieces[0], session_epoch()) == 0
            && g_ascii_string_to_unsigned(pieces[1], 10, 0, G_MAXUINT32, &count, nullptr)
            && count > pass.imported)
            pass.imported = (uint32_t)count;
    }
    if (pass.imported > pass.max_logged_imported) {
        fprintf(stderr, "[zelvaron] feed progress imported=%u\n", pass.imported);
        pass.max_logged_imported = pass.imported;
        pass.last_progress_ms = now;
    }
}

// The one start of a pass: 18 items more than the player has. A pass
// started at 0 starts for real once the feed page is ready
// (maybe_start_pass).
void start_pass(int64_t started_ms)
{
    pass.idle = false;
    pass.steps = 0;
    pass.imported_at_pass_start = pass.imported;
    pass.target = pass.imported + items_per_pass;
    pass.pass_start_ms = started_ms;
}

void maybe_start_pass(int64_t now, bool in)
{
    bool capture = settings.capture_http;
    if (!web_stopped() && (page_loaded() || capture) && feed_ready() && in
        && (pass.imported > 0 || capture) && on_feed_page() && pass.pass_start_ms == 0)
        start_pass(now);
}

void check_idle(int64_t now, bool in)
{
    if (web_stopped() || !in || pass.idle || pass.pass_start_ms == 0)
        return;
    if (pass.imported >= pass.target) {
        pass.resume_at_ms = now;
    } else if (pass.steps >= max_steps || now - pass.pass_start_ms >= pass_limit_ms) {
        bool produced = pass.imported > pass.imported_at_pass_start;
        pass.resume_at_ms = now + (produced ? resume_delay_short_ms : resume_delay_long_ms);
    } else {
        return;
    }
    pass.idle = true;
    arm_autohide();
    hide_ui();
    set_state("ready");
    fprintf(stderr, "[zelvaron] feed idle imported=%u target=%u steps=%u\n", pass.imported,
            pass.target, pass.steps);
    if (reload_for_memory_due(now)) {
        // Unlike a recovery, the feed stays idle, so the player's next
        // "next" resumes as it would have.
        pass.last_progress_ms = pass.resume_at_ms = now;
        reload_feed_page();
    }
}

void resume_pass(int64_t now)
{
    start_pass(now);
    pass.last_step_ms = 0;
    page.map_view(true);
    fprintf(stderr, "[zelvaron] feed resume imported=%u target=%u\n", pass.imported, pass.target);
}

void command_logout()
{
    begin_logout();
    start_session();
    set_state("login");
    page.stop_loading();
    page.clear_website_data(on_website_data_cleared);
}

void command_show()
{
    delete_key_file("ui-hidden");
    arm_autohide();
    // A fresh pass starts once the feed page is ready. The imported count
    // stays: it is the player's count for the epoch, which "show" does not
    // change, and the player need not write "progress" again to have it.
    start_pass(0);
    pass.last_step_ms = pass.resume_at_ms = 0;
    page.map_view(false);
    if (!web_stopped() && !is_service_url(page.current_uri()))
        open_sign_in_page();
    show_ui();
    if (web_stopped()) {
        page_about_to_load();
        open_sign_in_page();
    }
}

void command_next(int64_t now, bool in)
{
    if (!pass.next_seen || now - pass.last_next_ms > next_fresh_ms)
        pass.last_progress_ms = now;
    pass.last_next_ms = now;
    pass.next_seen = true;
    // A "next" during the resume delay is dropped, not kept for later.
    if (page_loaded() && feed_ready() && pass.idle && in && now >= pass.resume_at_ms)
        resume_pass(now);
}

void obey(const char *command, int64_t now, bool in)
{
    if (g_str_has_prefix(command, "logout\n"))
        command_logout();
    else if (g_str_has_prefix(command, "show\n"))
        command_show();
    else if (g_str_has_prefix(command, "hide\n"))
        arm_autohide();
    else if (g_str_has_prefix(command, "next\n"))
        command_next(now, in);
}

// "control" wins over "command"; a text is obeyed once, until the file's
// content changes.
void take_command(int64_t now, bool in)
{
    g_autofree char *text = session_file_changed("control")
        ? read_key_file("control", max_command_bytes, nullptr)
        : nullptr;
    if (text && *text && g_strcmp0(text, pass.control_seen) != 0) {
        g_free(pass.control_seen);
        pass.control_seen = g_strdup(text);
        g_clear_pointer(&pass.command_seen, g_free);
        // With the control text taken, "command" is obeyed again next time
        // if it says something else, whether or not it changes.
        mark_session_file_changed("command");
    } else {
        g_free(text);
        text = session_file_changed("command")
            ? read_key_file("command", max_command_bytes, nullptr)
            : nullptr;
    }
    if (!text || !*text || g_strcmp0(text, pass.command_seen) == 0)
        return;
    g_free(pass.command_seen);
    pass.command_seen = g_strdup(text);
    obey(text, now, in);
}

// A pass that starts once the page about to be loaded is ready.
void restart_pass_on_new_page(int64_t now)
{
    start_pass(0);
    pass.last_step_ms = now;
}

bool recovery_allowed(int64_t now, bool in)
{
    if (!in || !pass.next_seen || now - pass.last_next_ms > next_fresh_ms
        || now - pass.last_progress_ms < stall_ms)
        return false;
    if (pass.last_recover_ms != 0 && now - pass.last_recover_ms < recover_gap_ms)
        return false;
    // Read last: /proc/meminfo is the dearest of these checks, and they
    // almost always fail first.
    return available_memory_mb() >= reload_floor_mb;
}

void maybe_recover(int64_t now, bool in)
{
    if (!recovery_allowed(now, in))
        return;
    uint32_t attempt;
    if (pass.recover_attempt == 0 || now - pass.recover_window_start_ms >= recover_window_ms) {
        attempt = 1;
        pass.recover_window_start_ms = now;
    } else if (pass.recover_attempt == 1) {
        attempt = 2;
    } else {
        return;
    }
    pass.recover_attempt = attempt;
    pass.last_progress_ms = pass.last_recover_ms = now;
    fprintf(stderr,
            "[zelvaron] feed recover attempt=%u imported=%u requests=%u responses=%u code=%u\n",
            attempt, pass.imported, bridge_requests(), bridge_responses(),
            (unsigned)bridge_last_response_code());
    restart_pass_on_new_page(now);
    reload_feed_page();
    page.map_view(true);
}

// The web process crashed: the feed page again at once (bounded in
// stop_reload). An idle feed stays idle, so that the player's next "next"
// resumes as it would have; a running pass starts afresh on the new page.
void maybe_reload_after_stop(int64_t now, bool in)
{
    if (!reload_after_stop_due(now, in))
        return;
    if (pass.idle)
        pass.resume_at_ms = now;
    else
        restart_pass_on_new_page(now);
    pass.last_progress_ms = now;
    reload_feed_page();
    page.map_view(true);
}

void maybe_step(bool in)
{
    if (!(page_loaded() || settings.capture_http) || !feed_ready() || web_stopped()
        || scroll_step_in_flight() || !on_feed_page())
        return;
    int64_t interval = pass.imported > pass.imported_at_pass_start ? step_interval_producing_ms
                                                                   : step_interval_idle_ms;
    // Steps are paced by when they are sent, not by the start of the tick:
    // the work before them in the tick would shorten the gap.
    int64_t now = monotonic_ms();
    if (!in || pass.idle || pass.pass_start_ms == 0 || pass.imported >= pass.target
        || pass.steps >= max_steps || now - pass.pass_start_ms >= pass_limit_ms
        || now - pass.last_step_ms < interval)
        return;
    pass.steps++;
    page.map_view(false);
    pass.last_step_ms = monotonic_ms();
    evaluate_scroll_step();
    fprintf(stderr, "[zelvaron] feed step=%u imported=%u target=%u\n", pass.steps, pass.imported,
            pass.target);
}

}  // namespace

void reload_feed_page()
{
    // The new generation orphans what is in flight: the scroll step's and
    // the probe's answers, stamped with the older one, are dropped, and
    // their flags no longer count.
    cancel_cookie_export();
    next_generation();
    if (run_web_view())
        register_page_script();
    page_about_to_load();
    open_feed_page();
    set_state("loading");
}

void take_pending_commands_as_seen()
{
    g_free(pass.control_seen);
    g_free(pass.command_seen);
    pass.control_seen = read_key_file("control", max_command_bytes, nullptr);
    pass.command_seen = read_key_file("command", max_command_bytes, nullptr);
}

uint32_t feed_imported() { return pass.imported; }

uint32_t feed_target() { return pass.target; }

uint32_t feed_steps() { return pass.steps; }

bool feed_idle() { return pass.idle; }

int64_t feed_pass_start_ms() { return pass.pass_start_ms; }

uint32_t feed_recover_attempt() { return pass.recover_attempt; }

void feed_pass_session_started()
{
    // The heartbeat and the commands taken stay: they follow the player's
    // files, which a new session does not change.
    feed_pass_record fresh;
    fresh.last_heartbeat_s = pass.last_heartbeat_s;
    fresh.control_seen = g_steal_pointer(&pass.control_seen);
    fresh.command_seen = g_steal_pointer(&pass.command_seen);
    pass = fresh;
    start_pass(0);
}

void reset_feed_pass()
{
    g_free(pass.control_seen);
    g_free(pass.command_seen);
    pass = feed_pass_record{};
}

void set_feed_imported_for_test(uint32_t imported) { pass.imported = imported; }

gboolean feed_tick(gpointer)
{
    if (!run_session_dir() || !page.view_exists())
        return G_SOURCE_CONTINUE;
    if (web_stopped())
        set_state("error");
    write_heartbeat();
    int64_t now = monotonic_ms();
    read_progress(now);
    bool in = signed_in();
    bool feed = feed_mode();
    note_page_state_for_memory();
    if (feed) {
        maybe_start_pass(now, in);
        check_idle(now, in);
    }
    take_command(now, in);
    // Keeps a recovery possible while the web process is down.
    if (web_stopped() && in && pass.next_seen)
        pass.last_next_ms = now;
    if (feed) {
        maybe_reload_after_stop(now, in);
        maybe_recover(now, in);
        maybe_step(in);
    }
    start_state_probe();
    return G_SOURCE_CONTINUE;
}
