#include "load_phase.h"

#include <cstdio>

#include "classify.h"
#include "collector_health.h"
#include "page_ops.h"
#include "profile.h"
#include "session_files.h"
#include "state_changes.h"

namespace {

// A main page answered with an HTTP error is a failed collection page.
void check_main_page(unsigned status)
{
    if (status < 400 || status > 599)
        return;
    write_number_key_file("search-http-status", status);
    write_number_key_file("search-failure-code", status);
}

}  // namespace

void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer)
{
    if (!profile.health_probe) {
        // Only the page flags.
        if (event == WEBKIT_LOAD_STARTED)
            page_load_started();
        else if (event == WEBKIT_LOAD_FINISHED)
            page_load_finished();
        return;
    }
    static const char *const labels[] = {"started", "redirected", "committed", "finished"};
    WebKitWebResource *main = webkit_web_view_get_main_resource(view);
    WebKitURIResponse *response = main ? webkit_web_resource_get_response(main) : nullptr;
    unsigned status = response ? webkit_uri_response_get_status_code(response) : 0;
    if (status > 599)
        status = 0;
    const char *address = page.current_uri();
    fprintf(stderr, "[collect10] load phase=%s route=%s http=%u\n",
            event <= WEBKIT_LOAD_FINISHED ? labels[event] : "other",
            is_service_url(address) ? page_route(address) : "other", status);

    switch (event) {
    case WEBKIT_LOAD_STARTED:
        page_load_started();
        collector_load_started();
        break;
    case WEBKIT_LOAD_COMMITTED:
        check_main_page(status);
        bootstrap_collector();
        break;
    case WEBKIT_LOAD_FINISHED:
        page_load_finished();
        check_main_page(status);
        break;
    default: break;
    }
}
