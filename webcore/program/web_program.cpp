#include "web_program.h"

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib.h>
#include <wpe/webkit.h>

#include "bridge.h"
#include "capture.h"
#include "collection_forward.h"
#include "collector_health.h"
#include "feed_driver.h"
#include "hooks.h"
#include "load_phase.h"
#include "memory_budget.h"
#include "memory_guard.h"
#include "native_requests.h"
#include "offscreen_display.h"
#include "page_ops.h"
#include "private_data.h"
#include "reset.h"
#include "run.h"
#include "selection.h"
#include "session_open.h"
#include "settings.h"
#include "startup_failure.h"
#include "state_changes.h"
#include "state_probe.h"
#include "stop_signals.h"
#include "web_setup.h"

namespace {

// The window of this run; none when it runs headless.
const program_window *window = nullptr;

// Every "resource-load-started" handler, in the one order they run in: each
// may hook the resource's own signals, whose handlers then run in this order
// too. A handler is connected when the run has a session directory or does
// not need one, and when the program's profile has its feature or it needs
// none.
struct load_watcher {
    void (*handler)(WebKitWebView *, WebKitWebResource *, WebKitURIRequest *, gpointer);
    bool needs_session;
    bool web_profile::*feature;
};

const load_watcher load_watchers[] = {
    {on_capture_request, true, nullptr},
    {on_native_request, true, &web_profile::native_request_observer},
    {on_collection_request, false, &web_profile::request_observer},
};

void watch_resource_loads(bool session)
{
    for (const load_watcher &w : load_watchers) {
        if ((w.needs_session && !session) || (w.feature && !(profile.*w.feature)))
            continue;
        g_signal_connect(run_web_view(), "resource-load-started", G_CALLBACK(w.handler), nullptr);
    }
}

// The check the first argument asks for instead of a run, or none.
const program_switch *find_switch(const web_program &program, int argc, char **argv)
{
    if (argc < 2)
        return nullptr;
    for (const program_switch &s : program.switches) {
        if (!s.argument)
            break;
        if (strcmp(argv[1], s.argument) == 0)
            return &s;
    }
    return nullptr;
}

// has_window: the program has a window, whether or not this run opens it.
int open_display(bool has_window)
{
    // Headless, the UI of a program with a window is "shown" to nobody: it
    // hides at the sign-in's hand-over, and says so, as the window does.
    start_ui(has_window);
    if (window)
        return window->open();
    g_autoptr(GError) error = nullptr;
    if (!connect_headless_display(&error))
        return startup_failure(exit_no_display,
                               "the headless display could not be connected: %s; check the "
                               "installation of WPE WebKit and its WPE Platform library",
                               error ? error->message : "no reason given");
    prefer_lean_engine();
    return 0;
}

void on_program_web_process_terminated(WebKitWebView *view,
                                       WebKitWebProcessTerminationReason reason, gpointer data)
{
    on_web_process_terminated(view, reason, data);
    if (window && window->web_process_ended)
        window->web_process_ended();
}

// With a session directory: the collection settings of the view, the
// selection follow-up on address changes and the page script with its
// message handler (the request capture is in the list of load watchers).
void watch_session_view()
{
    prepare_view_for_collection();
    g_signal_connect(run_web_view(), "notify::uri", G_CALLBACK(on_uri_changed), nullptr);
    register_page_script();
}

// A session, new or resumed, carries its generation in the page script.
void register_session_page_script()
{
    if (run_web_view() && settings.session_dir)
        register_page_script();
}

// A new session for the feed: its pass, the bridge's counters and the
// probe's reading start from zero.
void reset_feed_session()
{
    feed_pass_session_started();
    reset_bridge();
    state_probe_session_started();
}

void create_view(const web_program &program)
{
    create_web_view(program.page_limit ? program.page_limit()
                                       : page_limit_for(available_memory_mb()));
    make_web_data_private();

    // Set but empty: the page script runs without a directory.
    bool session = settings.session_dir != nullptr;
    if (session)
        watch_session_view();
    watch_resource_loads(session);
    if (program.map_view)
        program.map_view();
    else
        size_and_map_view();
    g_signal_connect(run_web_view(), "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(run_web_view(), "web-process-terminated",
                     G_CALLBACK(on_program_web_process_terminated), nullptr);
    g_signal_connect(run_web_view(), "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

void start_session_and_sources()
{
    run_set_main_loop(g_main_loop_new(nullptr, FALSE));
    if (settings.session_dir && *settings.session_dir)
        open_session_directory(settings.session_dir);
    announce_page_limit();

    if (window && window->start)
        window->start();
    g_timeout_add_seconds(1, memory_guard, nullptr);
    if (profile.health_probe)
        g_timeout_add_seconds(5, collection_health_probe, nullptr);
    quit_on_signals();
    if (window && window->filter_rules)
        save_content_filter(window->filter_rules, on_media_filter_saved);
    else
        save_media_filter(on_media_filter_saved);
}

// The start-up of a run and its main loop; a stop asked for on the way
// ends it early, in order. 0 or a start-up failure's status.
int start_and_run(const web_program &program)
{
    if (stop_requested())
        return 0;
    bool windowed = program.window.open && (!program.window.wanted || program.window.wanted());
    window = windowed ? &program.window : nullptr;
    if (int failed = open_display(program.window.open != nullptr))
        return failed;
    if (stop_requested())
        return 0;
    create_view(program);
    if (stop_requested())
        return 0;
    start_session_and_sources();
    if (!stop_requested())
        g_main_loop_run(run_main_loop());
    return 0;
}

}  // namespace

void release_web_program()
{
    release_run_view();
    if (window && window->close)
        window->close();
    window = nullptr;
    reset_web_core();
}

void reset_web_program() { window = nullptr; }

void wire_web_program()
{
    hooks = web_hooks{
        .session_started = register_session_page_script,
        .hide_window = hide_program_window,
        .show_window = show_program_window,
        .forward_collection_request = hook_collection_forward,
        .selection_is_recent = selection_is_recent,
        .trigger_collection_read = trigger_collection_read,
        .session_reset = reset_feed_session,
        .signed_in = signed_in,
        .cookies_exported = take_cookie_export,
    };
}

int run_web_program(const web_program &program, int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--help") == 0) {
        g_autofree char *usage =
            format_help(program.help, web_exit_statuses, web_exit_status_count, web_help_note);
        fputs(usage, stdout);
        return 0;
    }
    const program_switch *check = find_switch(program, argc, argv);
    // Before anything else a run does, so that a stop asked for at any
    // moment from here on ends it in order. A check keeps the default
    // action: it opens nothing that needs releasing.
    if (!check)
        catch_stop_signals();
    wire_web_program();
    set_program_name(program.name);
    // Read before the switches, which run on the same settings; refused
    // only for a run.
    g_autofree char *settings_error = nullptr;
    bool settings_ok = read_settings(&settings_error);
    profile = program.features;
    set_probe_extension(program.probe);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    keep_new_files_private();
    if (profile.startup_line)
        fprintf(stderr, "[collect10] world=default build=native17\n");

    if (check)
        return check->run();

    if (!settings_ok)
        return startup_failure(exit_bad_settings, "%s", settings_error);

    if (int failed = start_and_run(program))
        return failed;
    if (!window && run_web_view())
        offscreen_log_frames();
    // The loop also ends when the content filter could not be saved, which
    // is a failed start, not an orderly end.
    int status = content_filter_status();
    release_web_program();
    return status;
}

void show_program_window()
{
    if (window && window->show)
        window->show();
}

void hide_program_window()
{
    if (window && window->hide)
        window->hide();
}
