// The collection's own item-list requests, seen as the page starts them.
#pragma once

#include <wpe/webkit.h>

// The second "resource-load-started" handler (with a session directory):
// in collection mode, every item-list request of the collection the page
// shows is hooked so its response reaches the collector.
void on_native_request(WebKitWebView *view, WebKitWebResource *resource,
                       WebKitURIRequest *request, gpointer);
