/*
 * Watches the web view's requests and, in collection mode, records those that fetch the current
 * collection's list. on_native_request filters by service and page; the profile then decides
 * whether a request is only forwarded through the hook or first recorded as an intent. An intent
 * becomes a directory of small files in the first free slot, completed by its "ready" file, and a
 * cookie export is started unless one is pending.
 */
#include "native_requests.h"

#include <cstdio>
#include <cstring>

#include <glib.h>
#include <glib/gstdio.h>

#include "capture.h"
#include "classify.h"
#include "clock.h"
#include "cookies.h"
#include "hooks.h"
#include "page_ops.h"
#include "profile.h"
#include "run.h"
#include "service.h"
#include "session_files.h"
#include "settings.h"

namespace {

// This code never empties a slot; once all four hold a "ready" file, further intents are dropped
// without a message.
constexpr unsigned slot_count = 4;

// The earlier edition forwards every collection API family by path
// prefix, whatever page the view shows, and records no intents.
bool earlier_forwarded_path(const char *url)
{
    g_autoptr(GUri) uri = g_uri_parse(url, G_URI_FLAGS_PARSE_RELAXED, nullptr);
    const char *path = uri ? g_uri_get_path(uri) : nullptr;
    static const char *const prefixes[] = {"/api/search/",   "/api/follow/",  "/api/following/",
                                           "/api/friend/",   "/api/friends/", "/api/post/",
                                           "/api/challenge/"};
    for (const char *p : prefixes) {
        if (path && g_str_has_prefix(path, p))
            return true;
    }
    return false;
}

}  // namespace

void write_native_intent_text(const char *method, const char *headers, const char *url,
                              const char *source)
{
    const char *address = page.current_uri();
    // The endpoint is checked again here although on_native_request has done so, because this
    // function can also be called directly.
    if (!run_session_dir() || !url || strlen(url) > max_url_bytes || strpbrk(url, "\r\n")
        || !is_collection_endpoint(url, address))
        return;
    // Headers are null when request_header_text found them too long; such a request is left out,
    // not recorded in part.
    if (g_strcmp0(method, "GET") != 0 || !headers || strlen(headers) > max_header_bytes)
        return;
    for (unsigned slot = 0; slot < slot_count; slot++) {
        char name[32];
        snprintf(name, sizeof name, "native-request-%u", slot);
        g_autofree char *dir = g_build_filename(run_session_dir(), name, nullptr);
        g_autofree char *marker = g_build_filename(dir, "ready", nullptr);
        // Only "ready" marks a slot as taken, so one left half written by a failure is filled
        // again.
        if (g_file_test(marker, G_FILE_TEST_EXISTS))
            continue;
        // g_mkdir also fails when the directory exists, which is fine for a reused slot; anything
        // else ends the attempt.
        if (g_mkdir(dir, 0700) != 0 && !g_file_test(dir, G_FILE_TEST_IS_DIR))
            return;
        char ms[24];
        snprintf(ms, sizeof ms, "%li", (long)(real_time_us() / 1000));
        // "ready" must stay last: a reader that waits for it finds the other files complete, and a
        // failed write before it leaves the slot free.
        const char *files[][2] = {{"method", "GET"},    {"url", url},
                                  {"headers", headers}, {"page", address ? address : ""},
                                  {"source", source},   {"request-ms", ms},
                                  {"ready", ms}};
        for (const auto &f : files) {
            if (!write_private_file(dir, f[0], f[1], strlen(f[1])))
                return;
        }
        fprintf(stderr, "[collect15] native_request source=%s\n", source);
        // The player replays with the cookies file, so make it current.
        if (!cookie_export_pending())
            export_cookies();
        return;
    }
}

void write_native_intent(WebKitURIRequest *request, const char *url, const char *source)
{
    if (!request) {
        write_native_intent_text("GET", "", url, source);
        return;
    }
    g_autofree char *headers = request_header_text(request);
    write_native_intent_text(webkit_uri_request_get_http_method(request), headers, url, source);
}

void on_native_request(WebKitWebView *, WebKitWebResource *resource, WebKitURIRequest *request,
                       gpointer)
{
    if (!settings.collection_mode)
        return;
    const char *url = webkit_uri_request_get_uri(request);
    const char *address = page.current_uri();
    if (!is_service_url(url) || !is_service_url(address))
        return;
    if (!profile.native_intents) {
        if (earlier_forwarded_path(url) && hooks.forward_collection_request)
            hooks.forward_collection_request(resource, url);
        return;
    }
    if (!is_collection_endpoint(url, address))
        return;
    // Recorded before forwarding, and forwarded even when no intent could be written.
    write_native_intent(request, url, "observed");
    if (hooks.forward_collection_request)
        hooks.forward_collection_request(resource, url);
}
