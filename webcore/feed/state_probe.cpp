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
#include "state.h"
#include "state_changes.h"

namespace {

constexpr int64_t probe_interval_us = 2000000;
constexpr int64_t reexport_after_us = 60000000;
constexpr size_t min_items_bytes = 16;
constexpr size_t max_href_bytes = 2097152;  // the longest address the engine keeps
constexpr double max_logged_videos = 256;

void on_probe_result(GObject *view, GAsyncResult *result, gpointer data)
{
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    handle_probe_result(value, GPOINTER_TO_UINT(data));
}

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
    const char *path = parsed ? g_uri_get_path(parsed) : nullptr;
    if (path && !*path)
        path = nullptr;

    if (settings.collection_mode) {
        const char *start = settings.start_url;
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

probe_extension probe_ext = {false, nullptr, nullptr};

void start_state_probe()
{
    int64_t now = monotonic_us();
    if (now - worker.last_probe_us <= probe_interval_us || web_stopped() || logout_in_progress()
        || worker.probe_in_flight || !is_service_url(page.current_uri()))
        return;
    worker.probe_in_flight = true;
    worker.last_probe_us = now;
    page.evaluate(state_probe_script(), "ZelvaronBridge", on_probe_result,
                  GUINT_TO_POINTER(current_generation()));
}

namespace {
// Built once: the profile and the extension are fixed for a run.
char *probe_script = nullptr;
}  // namespace

const char *state_probe_script()
{
    // The current collector keeps its page observers installed; the earlier
    // one has none to repair.
    if (!probe_script) {
        g_autofree char *probe = replace_placeholder(zv_script_state_probe, "__ZV_HAND_OVER__",
                                                     probe_ext.hand_over ? "true" : "false");
        probe_script = g_strconcat(profile.collector_edition >= 10
                                       ? "try{window.__zelvaronEnsureObserver?.()}catch(e){}\n"
                                       : "",
                                   probe, nullptr);
    }
    return probe_script;
}

void forget_state_probe_script() { g_clear_pointer(&probe_script, g_free); }

void handle_probe_result(JSCValue *value, uint32_t generation)
{
    if (generation == current_generation())
        worker.probe_in_flight = false;
    if (!value || logout_in_progress() || generation != current_generation()
        || !jsc_value_is_object(value))
        return;
    g_autoptr(JSCValue) state_value = object_property(value, "state");
    // A load has started since the probe was evaluated: the answer is about
    // the document being left, not the page the view now reports.
    g_autoptr(JSCValue) href_value = object_property(value, "href");
    if (href_value && jsc_value_is_string(href_value)) {
        g_autofree char *href = read_string_value(href_value, max_href_bytes);
        if (!href || strcmp(href, current_uri_or_empty()) != 0)
            return;
    }
    if (probe_ext.before_state && probe_ext.before_state(value))
        return;
    if (!state_value)
        return;
    g_autofree char *state = jsc_value_to_string(state_value);
    g_autoptr(JSCValue) feed_value = object_property(value, "feedReady");
    set_feed_ready(feed_value && jsc_value_to_boolean(feed_value));
    if (probe_ext.after_feed_ready)
        probe_ext.after_feed_ready(state);

    bool ready = strcmp(state, "ready") == 0;
    bool login = strcmp(state, "login") == 0;
    bool gate = login || strcmp(state, "verify") == 0 || strcmp(state, "otp") == 0;
    if (ready)
        worker.page_ready = true;
    else if (login)
        worker.page_ready = false;
    if (gate)
        worker.login_required = true;
    else if (ready)
        worker.login_required = false;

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

    if (!cookie_export_pending()
        && (!cookies_exported() || monotonic_us() - last_export_us() > reexport_after_us))
        export_cookies();

    route_page();
}
