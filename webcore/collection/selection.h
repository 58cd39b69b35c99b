// Search selection in select mode: the video the user opens from the
// results, and the direct collection read's trigger.
#pragma once

#include <wpe/webkit.h>

// "decide-policy": a new window the user opened onto a video page becomes
// the selection; no new window is ever opened.
gboolean on_decide_policy(WebKitWebView *view, WebKitPolicyDecision *decision,
                          WebKitPolicyDecisionType type, gpointer);
bool handle_new_window(const char *url, bool user_gesture);

// "notify::uri": an address change soon after a selection records it.
void on_uri_changed(GObject *view, GParamSpec *, gpointer);
void handle_uri_changed(const char *uri);

// A selection was made less than 15 s ago.
bool selection_is_recent();
// The user chose now (a taken video, or a pointer button of the device UI).
void note_selection();
// Back to how a program starts: no selection yet.
void reset_selection();

// Asks the collector to read its collection directly.
void trigger_collection_read();
// The trigger's completion: an evaluation that failed in the generation
// that is still current marks the read "unparsed".
void handle_read_evaluated(const GError *error, uint32_t generation);
