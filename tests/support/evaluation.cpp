/*
 * Hands a script to the web view and returns at once with a shared record, which on_evaluated
 * fills in later from the main loop. A caller has to keep that loop running and wait for `done`
 * before it reads the other fields.
 */
#include "evaluation.h"

namespace {

void on_evaluated(GObject *view, GAsyncResult *result, gpointer data)
{
    // The completion's own reference, released here whether anyone still
    // waits for the answer or not.
    std::unique_ptr<std::shared_ptr<evaluation_answer>> answer(
        static_cast<std::shared_ptr<evaluation_answer> *>(data));
    evaluation_answer &a = **answer;
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        a.failed = true;
        a.error = error ? error->message : "evaluation failed";
    } else {
        g_autofree char *json = jsc_value_to_json(value, 0);
        a.json = json ? json : "";
    }
    a.done = true;
}

}  // namespace

std::shared_ptr<const evaluation_answer> start_evaluation(WebKitWebView *view,
                                                          const std::string &script,
                                                          const char *world, const char *source_uri)
{
    auto answer = std::make_shared<evaluation_answer>();
    // A C callback carries only a raw pointer, so the completion gets a heap-allocated shared_ptr
    // of its own, which on_evaluated deletes.
    webkit_web_view_evaluate_javascript(view, script.data(), (gssize)script.size(), world,
                                        source_uri, nullptr, on_evaluated,
                                        new std::shared_ptr<evaluation_answer>(answer));
    return answer;
}
