// The one-second memory guard and what happens when the web process ends.
#pragma once

#include <glib.h>
#include <wpe/webkit.h>

gboolean memory_guard(gpointer);
void on_web_process_terminated(WebKitWebView *, WebKitWebProcessTerminationReason reason, gpointer);
void handle_web_process_terminated(int reason);
// The guard's count of calls and of low readings back to none.
void reset_memory_guard();
