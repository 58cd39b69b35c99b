/*
 * Hands a started resource to the collection forwarder, but only with the environment switch on
 * and when its address and the page's both pass the service and collection checks.
 */
#include "native_requests.h"

#include <glib.h>

#include "classify.h"
#include "collection_forward.h"
#include "page_ops.h"
#include "settings.h"

void on_native_request(WebKitWebView *, WebKitWebResource *resource, WebKitURIRequest *request,
                       gpointer)
{
    if (!env_switch("ZV_TIKTOK_SEARCH"))
        return;
    const char *url = webkit_uri_request_get_uri(request);
    const char *address = page.current_uri();
    if (!is_service_url(url) || !is_service_url(address) || !is_collection_endpoint(url, address))
        return;
    hook_collection_forward(resource, url);
}
