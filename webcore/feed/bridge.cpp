#include "bridge.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <glib.h>

#include "capture.h"
#include "classify.h"
#include "clock.h"
#include "cookies.h"
#include "hooks.h"
#include "native_requests.h"
#include "page_ops.h"
#include "page_script.h"
#include "profile.h"
#include "run.h"
#include "script_values.h"
#include "session_files.h"
#include "settings.h"
#include "state_probe.h"

namespace {

constexpr size_t max_collection_payload = 1048576;
constexpr size_t max_page_json = 2097152;
constexpr size_t max_word = 64;  // kinds, shapes, outcomes
constexpr size_t max_cursor = 32;
constexpr size_t max_search_id = 255;

// The session's traffic as the page reported it.
struct bridge_record {
    uint32_t requests = 0;
    uint32_t responses = 0;
    int last_response_code = 0;
    bool collection_ended = false;  // the service said there is no more this session
};

bridge_record bridge;

// One message: typed reads of its properties the way the page meant them.
struct page_message {
    JSCValue *value;

    // A string property of at most `max` bytes, taken whole: none when it
    // is absent, of another type, too long, holds a NUL or does not convert
    // completely to UTF-8.
    char *string(const char *name, size_t max, size_t *length = nullptr) const
    {
        g_autoptr(JSCValue) v = object_property(value, name);
        return read_string_value(v, max, length);
    }

    // The number the script engine makes of a property; NaN when absent.
    double number(const char *name) const
    {
        g_autoptr(JSCValue) v = object_property(value, name);
        return v ? jsc_value_to_double(v) : NAN;
    }

    int bounded(const char *name, int minimum, int maximum) const
    {
        return read_bounded_int(value, name, minimum, maximum);
    }

    int status_code() const
    {
        double d = number("status");
        if (std::isfinite(d) && d >= 0 && d <= 599)
            return (int)std::trunc(d);
        return -1;
    }
};

// What a handler gets: the message, its HTTP status (-1 when it has none
// or an unusable one), its kind and the page the view shows.
struct message_context {
    const page_message &m;
    int code;
    const char *kind;
    const char *current_uri;
};

bool is_one_of(const char *s, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (strcmp(s, w) == 0)
            return true;
    }
    return false;
}

bool known_shape(const char *s)
{
    return is_one_of(s,
                     {"empty_body", "invalid_json", "source_error", "video_list", "user_list",
                      "empty_list", "other_list", "other_object", "direct_owned", "ignored"});
}

bool known_outcome(const char *s)
{
    return is_one_of(s,
                     {"ok", "empty_body", "empty_list", "unparsed", "invalid_json", "source_error",
                      "http_error", "no_context", "network_error", "timeout"});
}

// The last HTTP status of the collection, with the failure it stands for:
// a failure is kept until a success replaces it.
void record_http_status(int code)
{
    write_number_key_file("search-http-status", code);
    if (code > 399)
        write_number_key_file("search-failure-code", code);
    else if (code >= 200 && code <= 299)
        delete_key_file("search-failure-code");
}

void apply_cursor_rule(const page_message &m)
{
    g_autofree char *cursor = m.string("cursor", max_cursor);
    if (!cursor || !*cursor)
        return;
    for (const char *p = cursor; *p; p++) {
        if (!g_ascii_isdigit(*p))
            return;
    }
    write_key_file("collection-cursor", cursor, -1);
}

// The whole message as compact JSON, when that is shorter than the limit.
// Its fields are measured first, so that a message carrying a huge field
// is never serialised: every UTF-16 unit of a string takes at least one
// byte of JSON. Our scripts send flat messages; one holding an object is
// not written.
char *page_json(JSCValue *message)
{
    g_auto(GStrv) names = jsc_value_object_enumerate_properties(message);
    double units = 2;
    for (char **name = names; name && *name; name++) {
        g_autoptr(JSCValue) field = jsc_value_object_get_property(message, *name);
        units += strlen(*name) + 4;
        if (jsc_value_is_string(field)) {
            g_autoptr(JSCValue) length = jsc_value_object_get_property(field, "length");
            units += length ? jsc_value_to_double(length) : (double)max_page_json;
        } else if (jsc_value_is_object(field)) {
            return nullptr;
        }
    }
    if (!(units < (double)max_page_json))
        return nullptr;
    char *json = jsc_value_to_json(message, 0);
    if (json && strlen(json) >= max_page_json)
        g_clear_pointer(&json, g_free);
    return json;
}

// A source URL that is on the service and is the page the view shows now.
bool is_current_page(const char *source, const char *current_uri)
{
    return source && is_service_url(source) && g_strcmp0(source, current_uri) == 0;
}

void search_choice(const message_context &c)
{
    g_autofree char *target = c.m.string("targetUrl", max_url_bytes);
    if (!target || !is_video_page_url(target)
        || !(hooks.selection_is_recent && hooks.selection_is_recent()))
        return;
    write_key_file("search-selected-url", target, -1);
    if (page.view_exists() && g_strcmp0(target, c.current_uri) != 0)
        page.load_uri(target);
    fprintf(stderr, "[zelvaron] video selected\n");
}

void search_selected(const message_context &c)
{
    size_t length = 0;
    g_autofree char *payload = c.m.string("payload", max_collection_payload, &length);
    if (!payload || !is_video_page_url(c.current_uri))
        return;
    write_key_file("search-selected-batch.json", payload, (ssize_t)length);
}

void page_summary(const message_context &c)
{
    const page_message &m = c.m;
    g_autofree char *shape = m.string("shape", max_word);
    if (!shape || !known_shape(shape))
        return;
    fprintf(stderr, "[collect14] page shape=%s api_code=%d videos=%d records=%d\n", shape,
            m.bounded("apiCode", -1, 9999999), m.bounded("videos", 0, 48),
            m.bounded("records", 0, 1000));
}

void read_result(const message_context &c)
{
    const page_message &m = c.m;
    g_autofree char *source = m.string("sourceUrl", max_url_bytes);
    g_autofree char *outcome = m.string("outcome", max_word);
    if (!is_current_page(source, c.current_uri) || !outcome || !known_outcome(outcome))
        return;
    int status = m.bounded("status", 0, 599);
    int api_code = m.bounded("apiCode", -1, 9999999);
    int items = m.bounded("items", 0, 1000);
    if (status > 99)
        record_http_status(status);
    write_number_key_file("collection-read-api-code", api_code);
    apply_cursor_rule(m);
    write_key_file("collection-read-outcome", outcome, -1);
    fprintf(stderr, "[collect12] result outcome=%s http=%d api_code=%d items=%d\n", outcome, status,
            api_code, items);
}

void search_id(const message_context &c)
{
    g_autofree char *id = c.m.string("searchID", max_search_id);
    if (!id || strpbrk(id, "\r\n"))
        return;
    write_key_file("collection-search-id", id, -1);
}

void search_http(const message_context &c)
{
    if (c.code < 0)
        return;
    g_autofree char *source = c.m.string("sourceUrl", max_url_bytes);
    if (!is_current_page(source, c.current_uri))
        return;
    record_http_status(c.code);
    fprintf(stderr, "[zelvaron] collection response code=%d\n", c.code);
}

// "search-ready" comes last, so the player finds the page's URL and batch in
// place when it sees it; the first failed write stops the publication.
void collection_page(const message_context &c)
{
    const page_message &m = c.m;
    const char *kind = c.kind;
    size_t length = 0;
    g_autofree char *payload = m.string("payload", max_collection_payload, &length);
    g_autofree char *source = m.string("sourceUrl", max_url_bytes);
    if (!payload || !is_current_page(source, c.current_uri))
        return;
    bool ended = strcmp(kind, "search-end") == 0;
    if (profile.collection_records)
        apply_cursor_rule(m);
    if (profile.collection_records && (ended || strcmp(kind, "collection-progress") == 0)) {
        g_autofree char *json = page_json(m.value);
        if (json)
            write_key_file("collection-page.json", json, -1);
    }
    if (!write_key_file("search-page-url", source, -1)
        || !write_key_file("search-batch.json", payload, (ssize_t)length))
        return;
    // Once the service has said there is no more, nothing later in the
    // session (a read that finds nothing new, say) may hide that end.
    bridge.collection_ended = bridge.collection_ended || ended;
    write_key_file("search-ended", bridge.collection_ended ? "1" : "0", -1);
    write_key_file("search-ready", "1", -1);
    fprintf(stderr, "[zelvaron] search batch bytes=%zu\n", length);
}

void feed_batch(const message_context &c)
{
    if (c.code < 200 || c.code > 299)
        return;
    const page_message &m = c.m;
    size_t length = 0;
    g_autofree char *payload = m.string("payload", max_answer_bytes, &length);
    g_autofree char *source = m.string("sourceUrl", max_url_bytes);
    if (!payload || !source)
        return;
    if (!is_feed_list_url(source))
        return;
    if (save_batch(payload, length, "page-json"))
        fprintf(stderr, "[zelvaron] batch source=page-json bytes=%zu\n", length);
    match_page_batch(payload, length, source, c.code);
}

void count_request(const message_context &)
{
    bridge.requests++;
    fprintf(stderr, "[zelvaron] feed request count=%u\n", bridge.requests);
}

void count_response(const message_context &c)
{
    if (c.code < 0)
        return;
    bridge.responses++;
    bridge.last_response_code = c.code;
    fprintf(stderr, "[zelvaron] feed response code=%d\n", c.code);
}

void native_intent(const message_context &c)
{
    g_autofree char *target = c.m.string("targetUrl", max_url_bytes);
    if (target)
        write_native_intent(nullptr, target, "page-intent");
}

void read_start(const message_context &) { fprintf(stderr, "[collect14] read_start\n"); }

void read_done(const message_context &) { write_key_file("collection-read-complete", "1", -1); }

void unavailable(const message_context &)
{
    if (profile.unavailable_message && g_strcmp0(settings.collection_kind, "friends") == 0)
        write_key_file("collection-unavailable", "friends", -1);
}

// When a kind is acted on. A message of a kind that is not acted on in the
// present mode is dropped.
enum message_modes : unsigned {
    in_feed = 1,        // feed mode
    in_collection = 2,  // collection mode
    in_any = in_feed | in_collection,
    // Only in select mode (either collection or feed mode).
    when_selecting = 4,
    // Only when the program keeps collection records: the earlier
    // collector never sends these, so they are dropped there.
    with_records = 8,
};

struct message_route {
    const char *kind;
    unsigned modes;
    void (*handle)(const message_context &);
};

// The one table of message kinds the page scripts post.
constexpr message_route message_routes[] = {
    {"request", in_any, count_request},
    {"response", in_any, count_response},
    {"batch", in_any, feed_batch},
    {"search-choice", in_any | when_selecting, search_choice},
    {"search-selected", in_any | when_selecting, search_selected},
    {"search-batch", in_collection, collection_page},
    {"search-end", in_collection, collection_page},
    {"search-http", in_collection, search_http},
    {"search-unavailable", in_collection, unavailable},
    {"collection-progress", in_collection | with_records, collection_page},
    {"collection-search-id", in_collection | with_records, search_id},
    {"collection-page-summary", in_collection | with_records, page_summary},
    {"collection-native-intent", in_collection | with_records, native_intent},
    {"collection-read-start", in_collection | with_records, read_start},
    {"collection-read-result", in_collection | with_records, read_result},
    {"collection-read-done", in_collection | with_records, read_done},
};

bool route_acts(const message_route &route, bool collecting, bool selecting)
{
    if (!(route.modes & (collecting ? in_collection : in_feed)))
        return false;
    if ((route.modes & when_selecting) && !selecting)
        return false;
    if ((route.modes & with_records) && !profile.collection_records)
        return false;
    return true;
}

}  // namespace

uint32_t bridge_requests() { return bridge.requests; }

uint32_t bridge_responses() { return bridge.responses; }

int bridge_last_response_code() { return bridge.last_response_code; }

void reset_bridge() { bridge = bridge_record{}; }

void register_page_script()
{
    g_autofree char *source = build_page_script();
    g_autofree char *on_host = g_strconcat(service_origin(), "/*", nullptr);
    g_autofree char *on_domain = g_strconcat("https://", service_domain(), "/*", nullptr);
    const char *allow[] = {on_host, on_domain, nullptr};
    page.set_page_script(source, allow, "zelvaronFeed", on_page_message);
}

void on_page_message(JSCValue *message)
{
    handle_page_message(message, page.view_exists() ? page.current_uri() : nullptr);
}

void handle_page_message(JSCValue *message, const char *current_uri)
{
    if (logout_in_progress() || !run_session_dir())
        return;
    if (!current_uri || !is_service_url(current_uri))
        return;
    if (!message || !jsc_value_is_object(message)
        || !jsc_value_object_has_property(message, "generation"))
        return;
    page_message m{message};
    double generation = m.number("generation");
    if (!std::isfinite(generation) || generation < 0 || generation > 4294967295.0
        || generation != (double)current_generation())
        return;

    int code = m.status_code();
    g_autofree char *kind = m.string("kind", max_word);
    if (!kind)
        return;
    bool collecting = settings.collection_mode;
    bool selecting = settings.select_mode && !login_required();
    for (const message_route &route : message_routes) {
        if (strcmp(kind, route.kind) != 0)
            continue;
        if (route_acts(route, collecting, selecting))
            route.handle(message_context{m, code, kind, current_uri});
        return;
    }
}
