/*
 * A load start clears both page flags; a finish sets only page_loaded, so feed_ready stays false
 * here.
 */
#include "load_phase.h"

#include "state.h"

void on_load_changed(WebKitWebView *, WebKitLoadEvent event, gpointer)
{
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        worker.page_loaded = false;
        worker.feed_ready = false;
        break;
    case WEBKIT_LOAD_FINISHED:
        worker.page_loaded = true;
        break;
    default:
        break;
    }
}
