/*
 * Builds the service's addresses from the settings, with built-in defaults for a host or domain
 * that is null. Page addresses are made by service_page_url from the cached origin, and
 * is_feed_list_url checks a given address against the listed paths.
 */
#include "service.h"

#include <glib.h>

#include "classify.h"
#include "settings.h"

const char *service_host()
{
    return settings.service_host ? settings.service_host : default_service_host;
}

const char *service_domain()
{
    return settings.service_domain ? settings.service_domain : default_service_domain;
}

const char *service_origin()
{
    // Settings are fixed for the life of the process; tests that change
    // them set the record anew.
    static char *origin = nullptr;
    // The host that `origin` was built for; when it differs from the current one, both strings are
    // rebuilt. Callers must not free the returned origin, and it stays valid only until such a
    // rebuild.
    static char *for_host = nullptr;
    if (!origin || g_strcmp0(for_host, service_host()) != 0) {
        g_free(origin);
        g_free(for_host);
        for_host = g_strdup(service_host());
        origin = g_strconcat("https://", for_host, nullptr);
    }
    return origin;
}

char *service_page_url(const char *path)
{
    // `path` starts with a slash and carries no query of its own: "/foryou" ends up as
    // "/foryou?lang=vi-VN".
    return g_strconcat(service_origin(), path, "?lang=", service_locale, nullptr);
}

char *sign_in_url() { return service_page_url("/login/qrcode"); }

char *feed_url() { return service_page_url("/foryou"); }

char *friends_url() { return service_page_url("/friends"); }

const char *const feed_list_paths[] = {"/api/recommend/item_list/",
                                       "/api/prefetch/recommend/item_list/", nullptr};

bool is_feed_list_url(const char *url)
{
    for (const char *const *path = feed_list_paths; *path; path++) {
        if (is_service_url(url, *path))
            return true;
    }
    return false;
}
