// What a URL is: on the service or not, which page, which API family,
// endpoint and category, and whether it is the current collection's list.
// Pure functions; only the scheme, host and path are ever looked at.
#pragma once

// `exact_path` none: any path.
bool is_service_url(const char *url, const char *exact_path = nullptr);
bool is_video_page_url(const char *url);
const char *page_route(const char *url);
const char *api_family(const char *url);
const char *api_endpoint(const char *url);
const char *request_category(const char *url);
bool is_collection_endpoint(const char *api_url, const char *page_url);
