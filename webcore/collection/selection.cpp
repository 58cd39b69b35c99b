#include "selection.h"

#include <cstdio>

#include "classify.h"
#include "clock.h"
#include "page_ops.h"
#include "session_files.h"
#include "settings.h"
#include "state_probe.h"

namespace {

constexpr uint32_t selection_window_ms = 15000;

// When the user last opened a video (monotonic milliseconds); 0 = never.
int64_t selection_ms = 0;

void on_read_evaluated(GObject *view, GAsyncResult *result, gpointer generation)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    handle_read_evaluated(error, GPOINTER_TO_UINT(generation));
}

}  // namespace

bool selection_is_recent()
{
    return selection_ms != 0 && (uint32_t)(monotonic_ms() - selection_ms) < selection_window_ms;
}

void reset_selection() { selection_ms = 0; }

void note_selection()
{
    // Never 0: 0 means no selection yet.
    selection_ms = monotonic_ms() ? monotonic_ms() : 1;
}

bool handle_new_window(const char *url, bool user_gesture)
{
    if (settings.select_mode && url && user_gesture && is_video_page_url(url)) {
        note_selection();
        write_key_file("search-selected-url", url, -1);
        page.load_uri(url);
        return true;
    }
    return false;
}

gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision,
                          WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest *request = action ? webkit_navigation_action_get_request(action) : nullptr;
    handle_new_window(request ? webkit_uri_request_get_uri(request) : nullptr,
                      action && webkit_navigation_action_is_user_gesture(action));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void handle_uri_changed(const char *uri)
{
    if (!settings.select_mode || login_required() || !selection_is_recent())
        return;
    if (!is_video_page_url(uri))
        return;
    write_key_file("search-selected-url", uri, -1);
    fprintf(stderr, "[zelvaron] video selected\n");
}

void on_uri_changed(GObject *view, GParamSpec *, gpointer)
{
    handle_uri_changed(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)));
}

void trigger_collection_read()
{
    page.evaluate("void window.__zelvaronCollectionLoad?.()", "ZelvaronCollectionRead",
                  on_read_evaluated, GUINT_TO_POINTER(current_generation()));
}

void handle_read_evaluated(const GError *error, uint32_t generation)
{
    // A session that began since the trigger has a read of its own.
    if (!error || generation != current_generation())
        return;
    fprintf(stderr, "[collect14] read_evaluate error=%d\n", error->code);
    write_key_file("collection-read-outcome", "unparsed", -1);
}
