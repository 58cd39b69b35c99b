#include "collector_health.h"

#include <cstdio>

#include <wpe/webkit.h>

#include "classify.h"
#include "page_ops.h"
#include "page_script.h"
#include "page_scripts.h"
#include "script_values.h"
#include "state_changes.h"

namespace {

constexpr unsigned max_reinstalls_per_load = 2;

struct health_record {
    bool in_flight = false;          // a health probe is on its way
    unsigned bootstrap_retries = 0;  // bootstraps the probe asked for since the load started
};

health_record health;

void on_bootstrap_done(GObject *view, GAsyncResult *result, gpointer)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    fprintf(stderr, "[collect10] script ok=%d code=%d\n", error ? 0 : 1, error ? error->code : 0);
}

void on_health_result(GObject *view, GAsyncResult *result, gpointer data)
{
    g_autofree char *address = (char *)data;
    health.in_flight = false;
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error) {
        fprintf(stderr, "[collect10] script ok=0 code=%d\n", error->code);
        return;
    }
    // A page that navigated away while the probe ran tells nothing.
    if (!value || !jsc_value_is_object(value) || g_strcmp0(address, page.current_uri()) != 0)
        return;
    int hook = read_small_int(value, "hook", 1);
    fprintf(stderr,
            "[collect10] page route=%s ready=%d visible=%d hook=%d reader=%d main=%d videos=%d\n",
            is_service_url(address) ? page_route(address) : "other",
            read_small_int(value, "ready", 3), read_small_int(value, "visible", 1), hook,
            read_small_int(value, "reader", 1), read_small_int(value, "main", 1),
            read_small_int(value, "videos", 9999));
    if (hook == 0 && health.bootstrap_retries < max_reinstalls_per_load) {
        health.bootstrap_retries++;
        bootstrap_collector();
    }
}

}  // namespace

void bootstrap_collector()
{
    if (web_stopped() || !is_service_url(page.current_uri()))
        return;
    g_autofree char *script = build_page_script();
    // An installed collector stays untouched; the feed hook guards itself.
    g_autofree char *guarded =
        g_strdup_printf("if(typeof window.__zelvaronSearchScan!=='function'){%s\n}", script);
    page.evaluate(guarded, "ZelvaronCollectionBootstrap", on_bootstrap_done, nullptr);
}

gboolean collection_health_probe(gpointer)
{
    if (web_stopped() || health.in_flight || !is_service_url(page.current_uri()))
        return G_SOURCE_CONTINUE;
    health.in_flight = true;
    page.evaluate(zv_script_health_probe, "ZelvaronCollectionHealth", on_health_result,
                  g_strdup(page.current_uri()));
    return G_SOURCE_CONTINUE;
}

void collector_load_started() { health.bootstrap_retries = 0; }

void reset_collector_health() { health = health_record{}; }
