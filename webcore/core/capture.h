// Request capture for native replay: feed item-list requests with their
// bodies in capture slots, the early request in warm-up, and the batch
// store for every feed item-list response.
#pragma once

#include <cstdint>

#include <wpe/webkit.h>

struct capture_record {
    char *url;
    char *headers;  // header text
    char *method;   // none when the request had none
    uint32_t generation;
    int64_t request_ms;  // wall clock
};

capture_record *capture_record_new(const char *url, const char *headers, const char *method,
                                   int64_t request_ms);
void capture_record_free(capture_record *record);

// Appends "name\tvalue\n" unless the header must not be replayed. Returns
// false once the text has grown past 65536 bytes.
bool append_header_line(const char *name, const char *value, GString *text);
// The header text of a request, or none when it exceeds 65536 bytes.
char *request_header_text(WebKitURIRequest *request);

// A "resource-load-started" handler (with a session directory; the order
// of the handlers is in web_program.cpp).
void on_capture_request(WebKitWebView *view, WebKitWebResource *resource, WebKitURIRequest *request,
                        gpointer);

// Writes one capture slot; true when a slot was completed.
bool write_capture_slot(const capture_record *record, const char *body, size_t length,
                        const char *source);

// Handles a feed response body for a request started in `generation`, with
// its status and capture record (if any). `body_missing`: the web view kept
// no body for it, so only the status counts.
void handle_feed_response_data(const char *data, size_t length, bool error, bool body_missing,
                               uint32_t generation, unsigned status, const capture_record *record);

// Remembers a capture record in the ring of recent requests.
void remember_capture(const capture_record *record);
// The ring's records freed, the counters back to zero.
void reset_capture();

// Looks for the captured request behind a batch the page posted.
void match_page_batch(const char *payload, size_t length, const char *source_url, int code);

// Writes the early request for a warm-up run, once per marker.
void write_early_request(const capture_record *record);
