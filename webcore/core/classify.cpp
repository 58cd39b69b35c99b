/*
 * Sorts URLs by their parsed scheme, host and path. Each classifier parses its URL afresh and
 * compares the decoded path with literal tables, taking the first entry that matches, so the order
 * of entries matters wherever two of them can match one path. A URL that does not parse gives
 * "other" or false, never an error. No state is kept between calls, though is_collection_endpoint
 * also depends on the current settings. The returned labels are string literals, which callers
 * must not free.
 */
#include "classify.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <glib.h>

#include "settings.h"

namespace {

// The decoded path of a URL, or none when it does not parse or has none.
char *url_path(const char *url)
{
    // g_uri_parse accepts absolute URIs only, so a bare "/search" yields none. Percent escapes are
    // decoded on the way: "/%40name" comes out as "/@name", and the tables below need only the
    // plain form.
    g_autoptr(GUri) uri = g_uri_parse(url ? url : "", G_URI_FLAGS_PARSE_RELAXED, nullptr);
    if (!uri || !g_uri_get_path(uri))
        return nullptr;
    // Copied because the path belongs to `uri`, which is released on return; the caller frees the
    // copy.
    return g_strdup(g_uri_get_path(uri));
}

bool equals_any(const char *s, std::initializer_list<const char *> options)
{
    for (const char *o : options) {
        if (strcmp(s, o) == 0)
            return true;
    }
    return false;
}

bool begins_with_any(const char *s, std::initializer_list<const char *> prefixes)
{
    for (const char *p : prefixes) {
        if (g_str_has_prefix(s, p))
            return true;
    }
    return false;
}

struct prefix_rule {
    std::initializer_list<const char *> prefixes;
    const char *label;
};

// Rules are tried in the order given and the first with a matching prefix wins. The label outlives
// the call because it points at a literal and not into the freed path.
const char *label_by_prefix(const char *url, std::initializer_list<prefix_rule> rules)
{
    g_autofree char *path = url_path(url);
    if (!path)
        return "other";
    for (const auto &rule : rules) {
        if (begins_with_any(path, rule.prefixes))
            return rule.label;
    }
    return "other";
}

}  // namespace

// Accepts https only, and a host equal to the service's host or its domain. Other subdomains are
// refused, because the host is compared whole and not by suffix.
bool is_service_url(const char *url, const char *exact_path)
{
    g_autoptr(GUri) uri = g_uri_parse(url ? url : "", G_URI_FLAGS_PARSE_RELAXED, nullptr);
    if (!uri || g_strcmp0(g_uri_get_scheme(uri), "https") != 0)
        return false;
    const char *host = g_uri_get_host(uri);
    if (!host || (strcmp(host, service_host()) != 0 && strcmp(host, service_domain()) != 0))
        return false;
    // The whole path must match, so a trailing slash makes a difference here.
    return !exact_path || g_strcmp0(g_uri_get_path(uri), exact_path) == 0;
}

bool is_video_page_url(const char *url)
{
    if (!is_service_url(url))
        return false;
    g_autofree char *path = url_path(url);
    // The anchors make the pattern cover the whole path: "/@ab_1/video/12345678/" passes, while
    // the same path with a seven-digit number or a further segment does not.
    return path
        && g_regex_match_simple("^/@[A-Za-z0-9_.]{1,32}/video/[0-9]{8,24}/?$", path,
                                G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT);
}

// Looks at the path alone, so a URL on a foreign host gets a route too; callers that care check
// is_service_url as well. Fixed pages are matched whole, the last three kinds by prefix.
const char *page_route(const char *url)
{
    g_autofree char *path = url_path(url);
    if (!path)
        return "other";
    if (equals_any(path, {"/search", "/search/video"}))
        return "search";
    if (equals_any(path, {"/following", "/following/"}))
        return "following";
    if (equals_any(path, {"/friend", "/friends", "/friends/", "/friend/"}))
        return "friends";
    if (equals_any(path, {"/", "/foryou", "/foryou/"}))
        return "foryou";
    if (g_str_has_prefix(path, "/login"))
        return "login";
    // Takes in everything below a "/@" path, so "/@name/video/12345678" is a "channel" as well.
    if (g_str_has_prefix(path, "/@"))
        return "channel";
    if (g_str_has_prefix(path, "/tag/"))
        return "tag";
    return "other";
}

const char *api_family(const char *url)
{
    return label_by_prefix(url,
                           {{{"/api/friend/", "/api/friends/"}, "friends"},
                            {{"/api/follow/", "/api/following/"}, "following"},
                            {{"/api/search/"}, "search"},
                            {{"/api/recommend/"}, "recommend"},
                            {{"/api/post/"}, "post"},
                            {{"/api/challenge/"}, "challenge"}});
}

// Close to api_family but not interchangeable with it: "/api/follow/" is "follow" here and
// "following" there, and "/api/prefetch/recommend/" is "recommend" here but "other" there.
const char *request_category(const char *url)
{
    return label_by_prefix(url,
                           {{{"/api/search/"}, "search"},
                            {{"/api/follow/", "/api/following/"}, "follow"},
                            {{"/api/friend/", "/api/friends/"}, "friends"},
                            {{"/api/recommend/", "/api/prefetch/recommend/"}, "recommend"},
                            {{"/api/post/"}, "post"},
                            {{"/api/challenge/"}, "challenge"}});
}

const char *api_endpoint(const char *url)
{
    g_autofree char *path = url_path(url);
    if (!path)
        return "other";
    static const struct {
        const char *part;
        const char *label;
    } rules[] = {{"/item_list/", "item_list"}, {"/feed/", "feed"},
                 {"/recommend/", "recommend"}, {"/discover/", "discover"},
                 {"/user_list/", "user_list"}, {"/list/", "list"}};
    for (const auto &r : rules) {
        // The part may stand anywhere in the path, so the table's order decides:
        // "/api/recommend/item_list/" contains two of the parts and becomes "item_list", which
        // comes first. "/list/" does not match inside "/item_list/", since its leading slash is
        // missing there.
        if (strstr(path, r.part))
            return r.label;
    }
    return "other";
}

bool is_collection_endpoint(const char *api_url, const char *page_url)
{
    if (!settings.collection_mode)
        return false;
    // Both URLs must be on the service, because the comparisons below see only paths.
    if (!is_service_url(api_url) || !is_service_url(page_url))
        return false;
    const char *kind = settings.collection_kind;
    g_autofree char *api = url_path(api_url);
    g_autofree char *page = url_path(page_url);
    if (!kind || !api || !page)
        return false;
    // For "friends" and "following" the page has to be that kind's own page; for other kinds the
    // page's path alone selects the endpoint.
    if (strcmp(kind, "friends") == 0) {
        return equals_any(page, {"/friends", "/friends/", "/friend", "/friend/"})
            && equals_any(api, {"/api/friend/item_list/", "/api/friends/item_list/"});
    }
    if (strcmp(kind, "following") == 0) {
        return equals_any(page, {"/following", "/following/"})
            && equals_any(api,
                          {"/api/follow/item_list/", "/api/following/item_list/",
                           "/api/recommend/item_list/"});
    }
    if (equals_any(page, {"/search", "/search/video"})) {
        return equals_any(
            api,
            {"/api/search/item/full/", "/api/search/video/full/", "/api/search/general/full/"});
    }
    if (g_str_has_prefix(page, "/@"))
        return strcmp(api, "/api/post/item_list/") == 0;
    if (g_str_has_prefix(page, "/tag/"))
        return strcmp(api, "/api/challenge/item_list/") == 0;
    return false;
}
