// The collection's own item-list requests, for the player to replay them
// natively: intents written as the page starts them or announces them, and
// the hook that forwards their responses into the collector.
#pragma once

#include <wpe/webkit.h>

// A "resource-load-started" handler (with a session directory; the order
// of the handlers is in web_program.cpp).
void on_native_request(WebKitWebView *view, WebKitWebResource *resource, WebKitURIRequest *request,
                       gpointer);

// Writes one intent slot for `url` (with the observed request's method and
// headers, or none for an announced request). Source: "observed" or
// "page-intent".
void write_native_intent(WebKitURIRequest *request, const char *url, const char *source);

// The same with the method and header text given directly.
void write_native_intent_text(const char *method, const char *headers, const char *url,
                              const char *source);
