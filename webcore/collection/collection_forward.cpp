/*
 * Carries what the web view sees on the network into the page's own script: the addresses of
 * chosen API requests, and the answers of hooked resources. When a hooked resource finishes, its
 * body is read and then evaluated into the page as a script call, or its status alone is sent.
 * Each of these steps is asynchronous, so a record of the page address and generation travels
 * along, and an answer that belongs to an earlier page is dropped. A shared count limits the
 * bodies under way and must be given back once on each path. Collector editions below 10 take a
 * path with less logging.
 */
#include "collection_forward.h"

#include <cstdio>
#include <cstring>

#include <glib.h>

#include "classify.h"
#include "clock.h"
#include "cookies.h"
#include "page_ops.h"
#include "page_script.h"
#include "profile.h"
#include "script_values.h"
#include "service.h"
#include "session_files.h"
#include "state_changes.h"

namespace {

constexpr int64_t identity_interval_us = G_USEC_PER_SEC;  // at most once a second
constexpr unsigned max_forwards = 2;

struct forwarding_record {
    unsigned forwards_in_flight = 0;  // response bodies on their way into the page
    int64_t last_identity_us = 0;     // when a request's identity last went to the page
};

forwarding_record forwarding;

// What a waiting step needs to know later. Both strings are copies owned by the record, and the
// generation is the one current when the record was made.
struct forward_record {
    char *page;
    char *url;
    uint32_t generation;
};

forward_record *new_record(const char *page, const char *url)
{
    auto *r = g_new0(forward_record, 1);
    r->page = g_strdup(page);
    r->url = g_strdup(url);
    r->generation = current_generation();
    return r;
}

// The unused second parameter gives the function the shape of a closure notify, so GLib can call
// it when a signal handler goes away; direct callers leave it out.
void free_record(gpointer data, GClosure * = nullptr)
{
    auto *r = (forward_record *)data;
    g_free(r->page);
    g_free(r->url);
    g_free(r);
}

// Only the struct itself is freed. The two strings are borrowed and must not point into the
// request address, which may be freed before the script has answered.
struct completion_stamp {
    uint32_t generation;
    const char *family;
    const char *endpoint;
    bool counted;  // a body forward, counted in flight
};

// Gives 0 for a missing response and for codes above 599: 404 stays 404, 600 becomes 0.
unsigned response_status(WebKitURIResponse *response)
{
    unsigned code = response ? webkit_uri_response_get_status_code(response) : 0;
    return code > 599 ? 0 : code;
}

// The count is unsigned and reset_collection_forward may clear it while a body is still on its
// way. Without the test a late release would wrap it to a huge number, and no body would be
// forwarded again.
void release_forward()
{
    if (forwarding.forwards_in_flight > 0)
        forwarding.forwards_in_flight--;
}

// Both must match: the same address can be opened again under a new generation, and the address
// can change within one. g_strcmp0 also accepts a null address.
bool record_is_current(const forward_record *r)
{
    return r->generation == current_generation() && g_strcmp0(r->page, page.current_uri()) == 0;
}

// The earlier edition only counts its body forwards back.
void on_forward_released(GObject *view, GAsyncResult *result, gpointer counted)
{
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (counted)
        release_forward();
}

void on_forward_evaluated(GObject *view, GAsyncResult *result, gpointer data)
{
    g_autofree completion_stamp *stamp = (completion_stamp *)data;
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // Results of an earlier generation are not logged, but their place in flight is still given
    // back at the end.
    if (stamp->generation == current_generation()) {
        if (error) {
            fprintf(stderr, "[collect13] evaluate family=%s endpoint=%s error=%d\n", stamp->family,
                    stamp->endpoint, error->code);
        } else if (!value || !jsc_value_is_object(value)) {
            // The script ran but returned no object. This happens, for example, when the page has
            // no __zelvaronSearchResource, as the optional call then yields undefined.
            fprintf(stderr, "[collect13] evaluate family=%s endpoint=%s error=0\n", stamp->family,
                    stamp->endpoint);
        } else {
            g_autoptr(JSCValue) shape_value = object_property(value, "shape");
            g_autofree char *shape = shape_value && jsc_value_is_string(shape_value)
                ? jsc_value_to_string(shape_value)
                : nullptr;
            // The shape comes from the page, so only these known words are printed. Any other
            // text, or none, leaves the summary out.
            static const char *const shapes[] = {
                "empty_body", "invalid_json", "source_error", "video_list",   "user_list",
                "empty_list", "other_list",   "other_object", "direct_owned", "ignored"};
            bool known = false;
            for (const char *s : shapes)
                known = known || g_strcmp0(shape, s) == 0;
            if (known)
                fprintf(stderr,
                        "[collect13] summary family=%s endpoint=%s shape=%s api_code=%d videos=%d "
                        "records=%d\n",
                        stamp->family, stamp->endpoint, shape,
                        read_bounded_int(value, "apiCode", -1, 9999999),
                        read_bounded_int(value, "videos", 0, 48),
                        read_bounded_int(value, "records", 0, 1000));
        }
    }
    if (stamp->counted)
        release_forward();
}

completion_stamp *new_stamp(const char *url, bool counted)
{
    auto *stamp = g_new0(completion_stamp, 1);
    stamp->generation = current_generation();
    stamp->family = api_family(url);
    stamp->endpoint = api_endpoint(url);
    stamp->counted = counted;
    return stamp;
}

// Hands the page a response's status without its body. Every finished
// response of the collection gets at least this, in the order they
// finished: a success whose body cannot go in (WebKit keeps no body of a
// fetch, or two bodies are on the way) must still reach the page, or a
// failure reported before it would stand. A status carries no body, so it
// is not counted against the forwards in flight.
void forward_status(const char *page_address, const char *request_url, unsigned status)
{
    g_autofree char *url = quote_script_string(request_url);
    g_autofree char *address = quote_script_string(page_address);
    // The empty first argument stands for the body; the trailing 'status' tells this call apart
    // from a forwarded body that is itself empty.
    g_autofree char *script = g_strdup_printf(
        "window.__zelvaronSearchResource?.('',%s,%s,%u,'status')", url, address, status);
    if (profile.collector_edition < 10)
        page.evaluate(script, "ZelvaronCollectionStatus", on_forward_released, nullptr);
    else
        page.evaluate(script, "ZelvaronCollectionStatus", on_forward_evaluated,
                      new_stamp(request_url, false));
}

// Takes over the record and one place in flight. Each early return gives back both; on the full
// path the place stays taken until the evaluation completes, and its callback releases it.
void on_forward_data(GObject *object, GAsyncResult *result, gpointer data)
{
    auto *r = (forward_record *)data;
    gsize length = 0;
    g_autoptr(GError) error = nullptr;
    g_autofree guchar *body =
        webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(object), result, &length, &error);
    bool earlier = profile.collector_edition < 10;
    // Checked again because the page may have moved on while the body was being read. Such an
    // answer is dropped entirely, without even a status.
    if (!record_is_current(r) || web_stopped() || logout_in_progress()) {
        release_forward();
        free_record(r);
        return;
    }
    if (!earlier)
        fprintf(stderr, "[collect13] body family=%s endpoint=%s bytes=%zu error=%d\n",
                api_family(r->url), api_endpoint(r->url), (size_t)length, error ? error->code : 0);
    // Only text the page could have received as a string goes in (the
    // earlier edition takes no body under two bytes); without it the page
    // still learns the status.
    if (error || length > max_answer_bytes || (earlier && length < 2)
        || (length > 0
            && (!g_utf8_validate_len((const char *)body, length, nullptr)
                || memchr(body, 0, length)))) {
        release_forward();
        // Only answers with status 200 have their body read, so the number is known here without
        // the response.
        forward_status(r->page, r->url, 200);
        free_record(r);
        return;
    }
    // An empty body may come as a null pointer, so an empty string is quoted in its place.
    g_autofree char *text = quote_script_bytes(length ? (const char *)body : "", length);
    g_autofree char *url = quote_script_string(r->url);
    g_autofree char *page_address = quote_script_string(r->page);
    g_autofree char *script =
        g_strdup_printf("window.__zelvaronSearchResource?.(%s,%s,%s)", text, url, page_address);
    if (earlier)
        page.evaluate(script, "ZelvaronCollectionResource", on_forward_released,
                      GINT_TO_POINTER(1));
    else
        page.evaluate(script, "ZelvaronCollectionResource", on_forward_evaluated,
                      new_stamp(r->url, true));
    fprintf(stderr, "[zelvaron] collection resource bytes=%zu\n", (size_t)length);
    free_record(r);
}

void on_hooked_finished(WebKitWebResource *resource, gpointer data)
{
    auto *r = (forward_record *)data;
    WebKitURIResponse *response = webkit_web_resource_get_response(resource);
    if (!response || !record_is_current(r))
        return;
    unsigned status = response_status(response);
    // This is only the length the response declares. The bytes actually read are measured again in
    // on_forward_data.
    guint64 length = webkit_uri_response_get_content_length(response);
    bool earlier = profile.collector_edition < 10;
    if (!earlier)
        fprintf(stderr, "[collect13] received family=%s endpoint=%s http=%u length=%lu busy=%u\n",
                api_family(r->url), api_endpoint(r->url), status, (unsigned long)length,
                forwarding.forwards_in_flight);
    // At most two bodies are copied into the page at once.
    if (status == 200 && length <= max_answer_bytes
        && forwarding.forwards_in_flight < max_forwards) {
        // Counted before the read starts, so that answers finishing meanwhile see the place as
        // taken. If three answers with status 200 finish together, the first two raise the count
        // to 2 and the third goes on as a status only.
        forwarding.forwards_in_flight++;
        // The read gets a record of its own, because this handler's record belongs to the signal
        // connection and may be freed before the data arrives.
        webkit_web_resource_get_data(resource, nullptr, on_forward_data,
                                     new_record(r->page, r->url));
        return;
    }
    forward_status(r->page, r->url, status);
}

void on_api_finished(WebKitWebResource *resource, gpointer category)
{
    fprintf(stderr, "[collect10] api category=%s http=%u\n", (const char *)category,
            response_status(webkit_web_resource_get_response(resource)));
}

// Nobody waits for the result, so there is no callback and nothing is counted in flight.
void pass_identity(const char *url)
{
    g_autofree char *quoted = quote_script_string(url);
    g_autofree char *script =
        g_strdup_printf("window.__zelvaronCollectionObserveRequest?.(%s)", quoted);
    page.evaluate(script, "ZelvaronCollectionIdentity", nullptr, nullptr);
}

}  // namespace

// Also clears the time of the last identity, so the next request with a device id does not wait
// for one sent before the reset.
void reset_collection_forward() { forwarding = forwarding_record{}; }

// The page address is noted now, not when the resource finishes, so that a change of page in
// between can be noticed. The record lives as long as the signal connection.
void hook_collection_forward(WebKitWebResource *resource, const char *request_url)
{
    g_signal_connect_data(resource, "finished", G_CALLBACK(on_hooked_finished),
                          new_record(page.current_uri(), request_url), free_record,
                          (GConnectFlags)0);
}

void on_collection_request(WebKitWebView *, WebKitWebResource *resource, WebKitURIRequest *request,
                           gpointer)
{
    const char *url = webkit_uri_request_get_uri(request);
    if (!is_service_url(url))
        return;
    g_autoptr(GUri) uri = g_uri_parse(url, G_URI_FLAGS_PARSE_RELAXED, nullptr);
    if (!uri || !g_str_has_prefix(g_uri_get_path(uri), "/api/"))
        return;

    // Collection endpoints every time; other requests that carry a device
    // identity at most once a second.
    int64_t now = monotonic_us();
    // An address that is too long is not passed on, but its answer is still logged below. Both
    // kinds of request set the same time: after a collection endpoint at 0 s, a request with only
    // a device id is skipped at 0.4 s and passed at 1 s.
    if (strlen(url) <= max_url_bytes
        && (is_collection_endpoint(url, page.current_uri())
            || (strstr(url, "device_id=")
                && now - forwarding.last_identity_us >= identity_interval_us))) {
        forwarding.last_identity_us = now;
        pass_identity(url);
    }
    // The category is handed over as a bare pointer and never freed, so the string must outlive
    // the resource.
    g_signal_connect(resource, "finished", G_CALLBACK(on_api_finished),
                     (gpointer)request_category(url));
}
