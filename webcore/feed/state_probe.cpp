/*
 * Asks the page at intervals which state it is in and turns the answer into the worker's published
 * state. start_state_probe evaluates the script under the current generation, and
 * handle_probe_result drops an answer that no longer applies, then updates the sign-in flags. For
 * a ready page it goes on to save the feed items, export the cookies and route the page. The flags
 * and the cookie export together decide signed_in(), and take_cookie_export brings the export's
 * outcome back into the published state.
 */
#include "state_probe.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib.h>
#include <wpe/webkit.h>

#include "classify.h"
#include "clock.h"
#include "cookies.h"
#include "hooks.h"
#include "page_ops.h"
#include "page_script.h"
#include "page_scripts.h"
#include "profile.h"
#include "script_values.h"
#include "session_files.h"
#include "settings.h"
#include "state_changes.h"

namespace {

constexpr int64_t probe_interval_us = 2000000;
constexpr int64_t reexport_after_us = 60000000;
constexpr size_t min_items_bytes = 16;
constexpr size_t max_href_bytes = 2097152;  // the longest address the engine keeps
constexpr double max_logged_videos = 256;

struct probe_record {
    bool login_required = false;
    bool page_ready = false;
    bool in_flight = false;
    uint32_t in_flight_generation = 0;  // the generation the probe on its way was sent in
    int64_t last_probe_us = 0;
    probe_extension extension;
    // Built once: the profile and the extension are fixed for a run.
    char *script = nullptr;
};

probe_record probe;

void on_probe_result(GObject *view, GAsyncResult *result, gpointer data)
{
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    handle_probe_result(value, GPOINTER_TO_UINT(data));
}

// The batch is saved before the count is looked at, so a count that is missing, zero or above 256
// only suppresses the log line and the capture file. Text of 16 bytes or fewer counts as no items.
void save_server_rendered_feed(JSCValue *result)
{
    g_autoptr(JSCValue) items_value = object_property(result, "items");
    size_t length = 0;
    g_autofree char *items = read_string_value(items_value, batch_max_bytes, &length);
    if (!items || length <= min_items_bytes || !save_batch(items, length, "ssr"))
        return;
    g_autoptr(JSCValue) count_value = object_property(result, "videoCount");
    double count = count_value ? jsc_value_to_double(count_value) : NAN;
    if (std::isfinite(count) && count > 0 && count <= max_logged_videos) {
        fprintf(stderr, "[zelvaron] batch source=ssr bytes=%zu\n", length);
        if (settings.capture_http)
            write_number_key_file("capture-ssr-items", (unsigned)count);
    }
}

void maybe_autohide()
{
    // Called only after a "ready" answer, when the sign-in is not required.
    if (signed_in() && autohide_armed() && !is_ui_hidden())
        hide_ui();
}

// Back to where the page should be: the start page in collection mode, the
// feed otherwise.
void route_page()
{
    const char *uri = current_uri_or_empty();
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_PARSE_RELAXED, nullptr);
    // An address that ends at the host has an empty path, which is treated as no path: collection
    // mode then stays where it is, and otherwise the page counts as being on the feed already.
    const char *path = parsed ? g_uri_get_path(parsed) : nullptr;
    if (path && !*path)
        path = nullptr;

    if (settings.collection_mode) {
        const char *start = settings.start_url;
        // A "friends" collection is never sent back to its start page. For the other kinds only
        // the root, "/foryou" and sign-in paths are left; any other path is taken as it is.
        if (path && g_strcmp0(settings.collection_kind, "friends") != 0 && start
            && (strcmp(path, "/") == 0 || strcmp(path, "/foryou") == 0
                || g_str_has_prefix(path, "/login")))
            page.load_uri(start);
        return;
    }
    if (!path || strcmp(path, "/") == 0 || strcmp(path, "/foryou") == 0) {
        maybe_autohide();
        return;
    }
    open_feed_page();
}

}  // namespace

// The script has hand_over written into it, so the cached text is dropped and the next probe
// builds it anew.
void set_probe_extension(const probe_extension &extension)
{
    probe.extension = extension;
    forget_state_probe_script();
}

void start_state_probe()
{
    int64_t now = monotonic_us();
    // The interval runs from when a probe was sent, not from its answer, and must be exceeded:
    // exactly 2 seconds later is still too early. A probe of this generation without an answer
    // holds back the next one however long it takes.
    if (now - probe.last_probe_us <= probe_interval_us || web_stopped() || logout_in_progress()
        || probe_in_flight() || !is_service_url(page.current_uri()))
        return;
    probe.in_flight = true;
    probe.in_flight_generation = current_generation();
    probe.last_probe_us = now;
    page.evaluate(state_probe_script(), "ZelvaronBridge", on_probe_result,
                  GUINT_TO_POINTER(current_generation()));
}

const char *state_probe_script()
{
    // The current collector keeps its page observers installed; the earlier
    // one has none to repair.
    if (!probe.script) {
        g_autofree char *text = replace_placeholder(zv_script_state_probe, "__ZV_HAND_OVER__",
                                                    probe.extension.hand_over ? "true" : "false");
        probe.script = g_strconcat(profile.collector_edition >= 10
                                       ? "try{window.__zelvaronEnsureObserver?.()}catch(e){}\n"
                                       : "",
                                   text, nullptr);
    }
    return probe.script;
}

void forget_state_probe_script() { g_clear_pointer(&probe.script, g_free); }

bool page_ready() { return probe.page_ready; }

bool has_session() { return cookies_exported() && probe.page_ready && session_cookie(); }

bool signed_in() { return has_session() && !probe.login_required; }

// A failed write publishes "error" even while a sign-in is required. Otherwise a required sign-in
// leaves the published state alone, so that "verify" or "otp" is not overwritten with "login".
void take_cookie_export(bool found, bool written)
{
    if (!found)
        clear_page_ready();
    if (!written)
        set_state("error");
    else if (!probe.login_required)
        set_state(probe.page_ready && found ? "ready" : "login");
}

bool login_required() { return probe.login_required; }

// A new generation orphans the probe on its way: its answer, stamped with
// the older generation, is dropped and never clears the flag.
bool probe_in_flight()
{
    return probe.in_flight && probe.in_flight_generation == current_generation();
}

void clear_page_ready() { probe.page_ready = false; }

// The extension, the built script and the time of the last probe carry over, so a new session
// still waits out the interval.
void state_probe_session_started()
{
    probe.login_required = probe.page_ready = probe.in_flight = false;
}

void reset_state_probe()
{
    // The script must be freed first, because the fresh record overwrites the only pointer to it.
    forget_state_probe_script();
    probe = probe_record{};
}

void set_page_ready_for_test(bool ready) { probe.page_ready = ready; }

void set_login_required_for_test(bool required) { probe.login_required = required; }

void mark_probe_in_flight_for_test()
{
    probe.in_flight = true;
    probe.in_flight_generation = current_generation();
}

void handle_probe_result(JSCValue *value, uint32_t generation)
{
    if (generation == current_generation())
        probe.in_flight = false;
    if (!value || logout_in_progress() || generation != current_generation()
        || !jsc_value_is_object(value))
        return;
    g_autoptr(JSCValue) state_value = object_property(value, "state");
    // A load has started since the probe was evaluated: the answer is about
    // the document being left, not the page the view now reports.
    g_autoptr(JSCValue) href_value = object_property(value, "href");
    // An address that cannot be read whole counts as a different page and the answer is dropped;
    // an answer without a text address skips this check.
    if (href_value && jsc_value_is_string(href_value)) {
        g_autofree char *href = read_string_value(href_value, max_href_bytes);
        if (!href || strcmp(href, current_uri_or_empty()) != 0)
            return;
    }
    // When the extension returns true it has taken the whole answer: neither the flags nor the
    // published state change.
    if (probe.extension.before_state && probe.extension.before_state(value))
        return;
    if (!state_value)
        return;
    g_autofree char *state = jsc_value_to_string(state_value);
    g_autoptr(JSCValue) feed_value = object_property(value, "feedReady");
    set_feed_ready(feed_value && jsc_value_to_boolean(feed_value));
    if (probe.extension.after_feed_ready)
        probe.extension.after_feed_ready(state);

    bool ready = strcmp(state, "ready") == 0;
    bool login = strcmp(state, "login") == 0;
    // "verify" and "otp" require a sign-in but leave page_ready as it was, while "login" also
    // clears it. "loading" and unknown words change neither flag.
    bool gate = login || strcmp(state, "verify") == 0 || strcmp(state, "otp") == 0;
    if (ready)
        probe.page_ready = true;
    else if (login)
        probe.page_ready = false;
    if (gate)
        probe.login_required = true;
    else if (ready)
        probe.login_required = false;

    // With a session in place a loading page is handled as a ready one, so the save, export and
    // routing below still run. After an "otp" answer signed_in() is false, and "loading" is
    // published instead.
    if (strcmp(state, "loading") == 0) {
        if (!signed_in()) {
            set_state("loading");
            return;
        }
        ready = true;
    }
    if (gate) {
        set_state(state);
        return;
    }
    if (!ready)
        return;
    // Before the first export nothing is published here; the export started below reports through
    // take_cookie_export, which can then set "ready".
    if (cookies_exported())
        set_state("ready");

    // Past a "ready" answer the sign-in is not required: signed_in() is the
    // session's cookies and page.
    if (profile.direct_read && settings.collection_mode && signed_in() && !cookie_export_pending()
        && hooks.trigger_collection_read)
        hooks.trigger_collection_read();

    save_server_rendered_feed(value);
    if (page.user_agent)
        write_key_file("user-agent", page.user_agent(), -1);

    // One export runs at a time. The first starts at once, later ones when more than 60 seconds
    // have passed since the last, so cookies the service renews meanwhile are picked up.
    if (!cookie_export_pending()
        && (!cookies_exported() || monotonic_us() - last_export_us() > reexport_after_us))
        export_cookies();

    route_page();
}
