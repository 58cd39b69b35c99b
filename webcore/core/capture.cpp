#include "capture.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include <glib.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include "classify.h"
#include "clock.h"
#include "cookies.h"
#include "hooks.h"
#include "run.h"
#include "service.h"
#include "session_files.h"
#include "settings.h"

namespace {

constexpr unsigned slot_count = 4;

// The counters, each written as its key file after every change, and the
// ring of recent feed requests that the page's batches are matched with.
struct capture_counts {
    // "capture-observed", "capture-dropped": slots written and refused.
    unsigned observed = 0, dropped = 0;
    // "capture-page-*": the page's batches, and how each matched the ring.
    unsigned page_batches = 0, page_ambiguous = 0, page_unmatched = 0, page_matched = 0;
    unsigned ring_counter = 0;
    capture_record *ring[8] = {};
};

capture_counts captures;

// The state probe, above this layer, tells whether the page is signed in.
bool page_signed_in() { return hooks.signed_in && hooks.signed_in(); }

bool marker_exists(const char *dir, const char *marker)
{
    g_autofree char *path = g_build_filename(dir, marker, nullptr);
    return g_file_test(path, G_FILE_TEST_EXISTS);
}

// The seven files of a capture slot (or of the early request), marker last.
bool write_slot_files(const char *dir, const capture_record *record, const char *body,
                      size_t length, const char *source, int64_t ready_ms)
{
    char request_ms[24], ready[24];
    snprintf(request_ms, sizeof request_ms, "%li", (long)record->request_ms);
    snprintf(ready, sizeof ready, "%li", (long)ready_ms);
    const char *method = record->method ? record->method : "UNKNOWN";
    const struct {
        const char *name;
        const char *data;
        size_t length;
    } files[] = {{"capture-method", method, strlen(method)},
                 {"capture-url", record->url, strlen(record->url)},
                 {"capture-headers", record->headers, strlen(record->headers)},
                 {"capture-body", body, length},
                 {"capture-body-source", source, strlen(source)},
                 {"capture-request-ms", request_ms, strlen(request_ms)},
                 {"capture-ready", ready, strlen(ready)}};
    for (const auto &f : files) {
        if (!write_private_file(dir, f.name, f.data, f.length))
            return false;
    }
    return true;
}

void on_feed_data(GObject *object, GAsyncResult *result, gpointer data)
{
    WebKitWebResource *resource = WEBKIT_WEB_RESOURCE(object);
    gsize length = 0;
    g_autoptr(GError) error = nullptr;
    g_autofree guchar *body =
        webkit_web_resource_get_data_finish(resource, result, &length, &error);
    WebKitURIResponse *response = webkit_web_resource_get_response(resource);
    // WebKit keeps no body for some responses (those the page read through
    // fetch or XMLHttpRequest) and then hands back a single zero byte; a
    // body that disagrees with the announced length is no body either.
    guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0;
    bool missing = (announced > 0 && length != announced)
        || (length == 1 && body && body[0] == 0 && announced != 1);
    handle_feed_response_data(
        (const char *)body, length, error != nullptr, missing, GPOINTER_TO_UINT(data),
        response ? webkit_uri_response_get_status_code(response) : 0,
        (const capture_record *)g_object_get_data(G_OBJECT(resource), "zelvaron-http-capture"));
}

void on_feed_finished(WebKitWebResource *resource, gpointer generation)
{
    webkit_web_resource_get_data(resource, nullptr, on_feed_data, generation);
}

void start_export_unless_pending()
{
    if (!cookie_export_pending())
        export_cookies();
}

}  // namespace

capture_record *capture_record_new(const char *url, const char *headers, const char *method,
                                   int64_t request_ms)
{
    auto *r = g_new0(capture_record, 1);
    r->url = g_strdup(url);
    r->headers = g_strdup(headers ? headers : "");
    r->method = g_strdup(method);
    r->generation = current_generation();
    r->request_ms = request_ms;
    return r;
}

void capture_record_free(capture_record *record)
{
    if (!record)
        return;
    g_free(record->url);
    g_free(record->headers);
    g_free(record->method);
    g_free(record);
}

bool append_header_line(const char *name, const char *value, GString *text)
{
    static const char *const never[] = {"Host", "Connection", "Content-Length", "Accept-Encoding"};
    if (!name || !value || strpbrk(name, "\r\n\t") || strpbrk(value, "\r\n\t"))
        return text->len <= max_header_bytes;
    for (const char *n : never) {
        if (g_ascii_strcasecmp(name, n) == 0)
            return text->len <= max_header_bytes;
    }
    if (text->len <= max_header_bytes)
        g_string_append_printf(text, "%s\t%s\n", name, value);
    return text->len <= max_header_bytes;
}

char *request_header_text(WebKitURIRequest *request)
{
    g_autoptr(GString) text = g_string_new(nullptr);
    if (SoupMessageHeaders *headers = webkit_uri_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char *name, *value;
        while (soup_message_headers_iter_next(&iter, &name, &value))
            append_header_line(name, value, text);
    }
    if (text->len > max_header_bytes)
        return nullptr;
    return g_string_free(g_steal_pointer(&text), FALSE);
}

void remember_capture(const capture_record *record)
{
    unsigned entry = captures.ring_counter++ % G_N_ELEMENTS(captures.ring);
    capture_record_free(captures.ring[entry]);
    captures.ring[entry] =
        capture_record_new(record->url, record->headers, record->method, record->request_ms);
    captures.ring[entry]->generation = record->generation;
}

void reset_capture()
{
    for (capture_record *entry : captures.ring)
        capture_record_free(entry);
    captures = capture_counts{};
}

void write_early_request(const capture_record *record)
{
    if (!run_session_dir() || g_strcmp0(record->method, "GET") != 0)
        return;
    g_autofree char *dir = g_build_filename(run_session_dir(), "early-request", nullptr);
    if (marker_exists(dir, "capture-ready"))
        return;
    if (g_mkdir(dir, 0700) != 0 && !g_file_test(dir, G_FILE_TEST_IS_DIR))
        return;
    write_slot_files(dir, record, "", 0, "request-only", record->request_ms);
}

void on_capture_request(WebKitWebView *, WebKitWebResource *resource, WebKitURIRequest *request,
                        gpointer)
{
    const char *url = webkit_uri_request_get_uri(request);
    if (!is_feed_list_url(url))
        return;
    bool warmup = settings.native_warmup;
    if (settings.capture_http && (page_signed_in() || warmup) && strlen(url) <= max_url_bytes
        && !strpbrk(url, "\r\n")) {
        g_autofree char *headers = request_header_text(request);
        if (headers) {
            capture_record *record = capture_record_new(
                url, headers, webkit_uri_request_get_http_method(request), real_time_us() / 1000);
            remember_capture(record);
            g_object_set_data_full(G_OBJECT(resource), "zelvaron-http-capture", record,
                                   (GDestroyNotify)capture_record_free);
            if (warmup)
                write_early_request(record);
        }
    }
    // Every feed item-list response goes to the batch store, in every mode.
    g_signal_connect(resource, "finished", G_CALLBACK(on_feed_finished),
                     GUINT_TO_POINTER(current_generation()));
    if (warmup)
        start_export_unless_pending();
}

bool write_capture_slot(const capture_record *record, const char *body, size_t length,
                        const char *source)
{
    if (!record || record->generation != current_generation() || !body || length > max_answer_bytes
        || !run_session_dir())
        return false;
    write_number_key_file("capture-observed", ++captures.observed);
    for (unsigned slot = 0; slot < slot_count; slot++) {
        char name[32];
        snprintf(name, sizeof name, "capture-slot-%u", slot);
        g_autofree char *dir = g_build_filename(run_session_dir(), name, nullptr);
        if (marker_exists(dir, "capture-ready"))
            continue;
        // A slot whose marker is missing is free, whatever else it holds.
        if ((g_mkdir(dir, 0700) != 0 && !g_file_test(dir, G_FILE_TEST_IS_DIR))
            || !write_slot_files(dir, record, body, length, source, real_time_us() / 1000)) {
            fprintf(stderr, "[basic] capture write failed\n");
            return false;
        }
        return true;
    }
    write_number_key_file("capture-dropped", ++captures.dropped);
    return false;
}

void handle_feed_response_data(const char *data, size_t length, bool error, bool body_missing,
                               uint32_t generation, unsigned status, const capture_record *record)
{
    if (error || logout_in_progress() || generation != current_generation())
        return;
    if (body_missing) {
        data = nullptr;
        length = 0;
    }
    if (data && length > 0 && save_batch(data, length, "web-resource"))
        fprintf(stderr, "[zelvaron] batch source=web-resource bytes=%zu\n", length);
    if (!record || length > max_answer_bytes || record->generation != current_generation())
        return;
    if (status == 400 || status == 401 || status == 403 || status == 429) {
        write_number_key_file("capture-http-refused", status);
    } else if (status == 200 && !body_missing) {
        // Without the body the page's own copy fills the slot later.
        write_capture_slot(record, data ? data : "", data ? length : 0, "web-resource");
    }
}

void match_page_batch(const char *payload, size_t length, const char *source_url, int code)
{
    if (!page_signed_in() || !settings.capture_http || strlen(source_url) > max_url_bytes
        || length > max_answer_bytes || code != 200)
        return;
    write_number_key_file("capture-page-batches", ++captures.page_batches);
    const capture_record *chosen = nullptr;
    for (unsigned i = 0; i < G_N_ELEMENTS(captures.ring); i++) {
        const capture_record *e = captures.ring[i];
        if (!e || e->generation != current_generation() || strcmp(e->url, source_url) != 0
            || g_strcmp0(e->method, "GET") != 0)
            continue;
        if (chosen && strcmp(chosen->headers, e->headers) != 0) {
            write_number_key_file("capture-page-ambiguous", ++captures.page_ambiguous);
            return;
        }
        if (!chosen || e->request_ms > chosen->request_ms)
            chosen = e;
    }
    if (!chosen) {
        write_number_key_file("capture-page-unmatched", ++captures.page_unmatched);
        return;
    }
    if (write_capture_slot(chosen, payload, length, "page-json-exact-url"))
        write_number_key_file("capture-page-matched", ++captures.page_matched);
}
