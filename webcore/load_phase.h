// Page-load phases: which page flags a load start and finish change.
#pragma once

#include <wpe/webkit.h>

void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer);
