// The service the programs talk to, in one place: its host, domain and
// origin (ZV_SERVICE_HOST and ZV_SERVICE_DOMAIN, else the real service),
// the pages the programs open and their locale, the feed's item-list
// endpoints, and the largest answer of the service that is read or kept.
// Everything else asks here rather than spelling these again.
#pragma once

#include <cstddef>

constexpr char default_service_host[] = "www.tiktok.com";
constexpr char default_service_domain[] = "tiktok.com";

const char *service_host();    // the web host, with its www label
const char *service_domain();  // the bare domain, also the cookie domain
const char *service_origin();  // "https://" + service host

// The language every page the programs open asks for.
constexpr char service_locale[] = "vi-VN";

// A page of the service: origin + path + "?lang=" + the locale. To be
// freed.
char *service_page_url(const char *path);
char *sign_in_url();  // the QR sign-in page
char *feed_url();     // the For You feed
char *friends_url();  // the friends' collection page

// The For You feed's item-list endpoints, exactly as the page asks for
// them (with the closing slash); none-terminated.
extern const char *const feed_list_paths[];

// Whether a URL is one of the feed's item lists on the service.
bool is_feed_list_url(const char *url);

// The largest answer of the service read or kept, in bytes (4 MiB): a
// response body, a batch, a captured body, a text handed from the page.
constexpr size_t max_answer_bytes = 4194304;
// The longest URL of the service and the longest header text of a request
// to it that are kept, forwarded or replayed, in bytes.
constexpr size_t max_url_bytes = 32768;
constexpr size_t max_header_bytes = 65536;
