// Watching the page's API traffic from outside: request identity and
// categories for every service API request, and the bodies of the
// collection's item-list responses handed into the collector script.
#pragma once

#include <wpe/webkit.h>

// A "resource-load-started" handler, with or without a session directory
// (the order of the handlers is in web_program.cpp).
void on_collection_request(WebKitWebView *view, WebKitWebResource *resource,
                           WebKitURIRequest *request, gpointer);

// Hooks one collection request of the present page for forwarding its
// response into the page.
void hook_collection_forward(WebKitWebResource *resource, const char *request_url);

// Back to how a program starts: no forwards counted in flight, no identity
// passed yet.
void reset_collection_forward();
