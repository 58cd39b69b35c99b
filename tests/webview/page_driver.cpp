/*
 * Runs one headless WebKit view on the calling thread: a start function fills display_ and view_,
 * load() shows a document, eval() runs scripts in it, and what they post gathers in `messages`.
 * load() and eval() wait by turning the default main context through wait_for() until a signal or
 * answer sets a flag. A start function must have returned true before either is called.
 */
#include "page_driver.h"

#include "evaluation.h"
#include "process.h"
#include "run.h"
#include "web_setup.h"

#include <thread>

#include <glib.h>
#include <jsc/jsc.h>
#include <wpe/headless/wpe-headless.h>

namespace {

// data is the driver's `messages` vector. A value with no JSON form is kept as "null", so the post
// still counts.
void on_message(WebKitUserContentManager *, JSCValue *value, gpointer data)
{
    auto *messages = static_cast<std::vector<std::string> *>(data);
    g_autofree char *json = jsc_value_to_json(value, 0);
    messages->push_back(json ? json : "null");
}

void on_load_changed(WebKitWebView *, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_FINISHED)
        *static_cast<bool *>(data) = true;
}

}  // namespace

page_driver::~page_driver()
{
    // Others may still hold the view that start_worker_view() took over, so the handler goes
    // first; otherwise a later post would write to a destroyed vector.
    if (view_) {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_),
                                             &messages);
        g_object_unref(view_);
    }
    if (display_)
        g_object_unref(display_);
}

bool page_driver::start()
{
    display_ = wpe_display_headless_new();
    GError *error = nullptr;
    if (!display_ || !wpe_display_connect(display_, &error)) {
        error_ = std::string("headless display: ") + (error ? error->message : "none");
        g_clear_error(&error);
        return false;
    }
    WebKitNetworkSession *session = webkit_network_session_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "display", display_,
                                         "network-session", session, nullptr));
    g_object_unref(session);
    if (WPEView *wpe = webkit_web_view_get_wpe_view(view_)) {
        if (WPEToplevel *toplevel = wpe_view_get_toplevel(wpe))
            wpe_toplevel_resize(toplevel, 800, 600);
        wpe_view_resized(wpe, 800, 600);
        wpe_view_map(wpe);
        wpe_view_focus_in(wpe);
    }
    listen_for_messages();
    return true;
}

bool page_driver::start_worker_view()
{
    g_autoptr(GError) error = nullptr;
    if (!connect_headless_display(&error)) {
        error_ = std::string("worker display: ") + (error ? error->message : "none");
        run_set_display(nullptr);
        return false;
    }
    prefer_lean_engine();
    create_web_view(256);
    size_and_map_view();
    // Own references are taken before reset_run(), so both objects stay alive whatever the record
    // lets go.
    display_ = WPE_DISPLAY(g_object_ref(run_display()));
    view_ = WEBKIT_WEB_VIEW(g_object_ref(run_web_view()));
    reset_run();
    listen_for_messages();
    return true;
}

void page_driver::listen_for_messages()
{
    WebKitUserContentManager *manager = webkit_web_view_get_user_content_manager(view_);
    webkit_user_content_manager_register_script_message_handler(manager, "zelvaronFeed", nullptr);
    g_signal_connect(manager, "script-message-received::zelvaronFeed", G_CALLBACK(on_message),
                     &messages);
}

bool page_driver::load(const std::string &html, const std::string &url)
{
    bool finished = false;
    // Connected before the load starts so the finish can't be missed, and disconnected after the
    // wait because `finished` is a local.
    gulong id = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), &finished);
    webkit_web_view_load_html(view_, html.c_str(), url.c_str());
    bool ok = wait_for([&] { return finished; }, std::chrono::seconds(30));
    g_signal_handler_disconnect(view_, id);
    messages.clear();
    if (!ok)
        error_ = "the page did not load: " + url;
    return ok;
}

std::string page_driver::eval(const std::string &script)
{
    auto answer = start_evaluation(view_, script, nullptr, "ZelvaronTest");
    if (!wait_for([&] { return answer->done; }, std::chrono::seconds(30))) {
        error_ = "evaluation timed out";
        return "";
    }
    error_ = answer->error;
    if (answer->failed)
        return "";
    // A success never gives an empty string, so callers can take "" as failure.
    return answer->json.empty() ? "undefined" : answer->json;
}

bool page_driver::wait_for(const std::function<bool()> &cond, std::chrono::milliseconds timeout)
{
    // Stretched under emulation like every test's waits (process.h).
    auto deadline = wait_deadline(timeout);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The turn doesn't block, since a quiet context could sleep past the deadline; the pause
        // keeps an idle wait from spinning.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void page_driver::settle()
{
    // A round trip through the web process delivers what it posted before.
    eval("0");
}

std::vector<std::string> kinds_of(const std::vector<std::string> &messages)
{
    std::vector<std::string> out;
    for (const auto &m : messages) {
        // Text search is enough, as quotes inside a payload string are escaped and can't match. In
        // {"kind":"search-end"} the match is at 1, the pattern's 8 characters lead to 9, and the
        // closing quote at 19 leaves 10 characters.
        size_t at = m.find("\"kind\":\"");
        if (at == std::string::npos) {
            out.push_back("?");
            continue;
        }
        at += 8;
        out.push_back(m.substr(at, m.find('"', at) - at));
    }
    return out;
}
