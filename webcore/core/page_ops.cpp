#include "page_ops.h"

#include <wpe/webkit.h>

#include "state.h"

namespace {

WebKitNetworkSession *network_session()
{
    return webkit_web_view_get_network_session(worker.web_view);
}

bool view_exists() { return worker.web_view != nullptr; }

const char *current_uri() { return webkit_web_view_get_uri(worker.web_view); }

const char *user_agent()
{
    return webkit_settings_get_user_agent(webkit_web_view_get_settings(worker.web_view));
}

void load_uri(const char *uri) { webkit_web_view_load_uri(worker.web_view, uri); }

void stop_loading() { webkit_web_view_stop_loading(worker.web_view); }

void map_view(bool focus)
{
    if (!worker.wpe_view)
        return;
    wpe_view_map(worker.wpe_view);
    if (focus)
        wpe_view_focus_in(worker.wpe_view);
}

void evaluate(const char *script, const char *source_uri, GAsyncReadyCallback done, gpointer data)
{
    webkit_web_view_evaluate_javascript(worker.web_view, script, -1, nullptr, source_uri, nullptr,
                                        done, data);
}

void request_cookies(GAsyncReadyCallback done, gpointer data)
{
    webkit_cookie_manager_get_all_cookies(
        webkit_network_session_get_cookie_manager(network_session()), nullptr, done, data);
}

void clear_website_data(GAsyncReadyCallback done)
{
    // Every kind of website data, for all time.
    webkit_website_data_manager_clear(
        webkit_network_session_get_website_data_manager(network_session()), WEBKIT_WEBSITE_DATA_ALL,
        0, nullptr, done, nullptr);
}

void terminate_web_process() { webkit_web_view_terminate_web_process(worker.web_view); }

}  // namespace

page_ops webkit_page_ops()
{
    return page_ops{
        view_exists, current_uri, user_agent,      load_uri,           stop_loading,
        map_view,    evaluate,    request_cookies, clear_website_data, terminate_web_process,
        nullptr,     nullptr};
}

page_ops page = webkit_page_ops();
