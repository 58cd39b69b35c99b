/*
 * Binds the page_ops table to WebKit calls. Each function asks run.h for the view at the time of
 * the call, so a view set later is used without rebuilding the table. Callers go through the
 * global `page`, which starts as this table and can be overwritten with another. Apart from
 * view_exists and map_view, the functions do not check for a view, so one has to be set before
 * they are called.
 */
#include "page_ops.h"

#include <wpe/webkit.h>

#include "run.h"

namespace {

WebKitNetworkSession *network_session()
{
    return webkit_web_view_get_network_session(run_web_view());
}

bool view_exists() { return run_web_view() != nullptr; }

const char *current_uri() { return webkit_web_view_get_uri(run_web_view()); }

const char *user_agent()
{
    return webkit_settings_get_user_agent(webkit_web_view_get_settings(run_web_view()));
}

void load_uri(const char *uri) { webkit_web_view_load_uri(run_web_view(), uri); }

void stop_loading() { webkit_web_view_stop_loading(run_web_view()); }

bool go_back()
{
    if (!webkit_web_view_can_go_back(run_web_view()))
        return false;
    webkit_web_view_go_back(run_web_view());
    return true;
}

void map_view(bool focus)
{
    // Needs only the WPE view, so a window's own view can be mapped while no web view is set.
    if (!run_wpe_view())
        return;
    wpe_view_map(run_wpe_view());
    if (focus)
        wpe_view_focus_in(run_wpe_view());
}

void evaluate(const char *script, const char *source_uri, GAsyncReadyCallback done, gpointer data)
{
    webkit_web_view_evaluate_javascript(run_web_view(), script, -1, nullptr, source_uri, nullptr,
                                        done, data);
}

void evaluate_in_world(const char *script, const char *world)
{
    webkit_web_view_evaluate_javascript(run_web_view(), script, -1, world, nullptr, nullptr,
                                        nullptr, nullptr);
}

void on_script_message(WebKitUserContentManager *, JSCValue *message, gpointer on_message)
{
    ((void (*)(JSCValue *))on_message)(message);
}

void set_page_script(const char *source, const char *const *allowed, const char *handler,
                     void (*on_message)(JSCValue *message))
{
    WebKitUserContentManager *manager = webkit_web_view_get_user_content_manager(run_web_view());
    // The script added last is remembered on the manager itself, so a manager that has had none
    // yet has nothing to remove. Without the removal, the old and the new script would both run in
    // each matching page.
    auto *old = (WebKitUserScript *)g_object_get_data(G_OBJECT(manager), "zelvaron-page-script");
    if (old)
        webkit_user_content_manager_remove_script(manager, old);

    WebKitUserScript *script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The slot takes over the reference from webkit_user_script_new. Storing the new script also
    // unrefs the old one, so the removal above has to come first, while `old` is still valid.
    g_object_set_data_full(G_OBJECT(manager), "zelvaron-page-script", script,
                           (GDestroyNotify)webkit_user_script_unref);

    // Done once per manager, since a second connection would deliver each message twice. Later
    // calls therefore replace the script but keep the first `handler` and `on_message`.
    if (!g_object_get_data(G_OBJECT(manager), "zelvaron-page-handler")) {
        webkit_user_content_manager_register_script_message_handler(manager, handler, nullptr);
        g_autofree char *signal = g_strconcat("script-message-received::", handler, nullptr);
        g_signal_connect(manager, signal, G_CALLBACK(on_script_message), (gpointer)on_message);
        g_object_set_data(G_OBJECT(manager), "zelvaron-page-handler", GINT_TO_POINTER(1));
    }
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

void terminate_web_process() { webkit_web_view_terminate_web_process(run_web_view()); }

}  // namespace

page_ops webkit_page_ops()
{
    // Filled by position, so the order must follow the fields of page_ops. Some neighbours share a
    // signature, such as current_uri and user_agent, and swapping them would still compile.
    return page_ops{view_exists,          current_uri,     user_agent,      load_uri,
                    stop_loading,         go_back,         map_view,        evaluate,
                    evaluate_in_world,    set_page_script, request_cookies, clear_website_data,
                    terminate_web_process};
}

page_ops page = webkit_page_ops();

void reset_page_ops() { page = webkit_page_ops(); }
