// Page-load phases: the page flags, the collector bootstrap at commit, the
// load log lines and the main page's HTTP failures.
#pragma once

#include <wpe/webkit.h>

void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer);
