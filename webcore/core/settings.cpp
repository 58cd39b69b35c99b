#include "settings.h"

#include <cstdlib>
#include <cstring>

#include <glib.h>

namespace {

constexpr const char *default_host = "www.tiktok.com";
constexpr const char *default_domain = "tiktok.com";

const char *setting(const char *name, const char *fallback)
{
    const char *v = getenv(name);
    return v ? v : fallback;
}

// Letters, digits, hyphens and dots only, as a DNS name is written; no
// empty label. Anything else could change what a URL or script means.
bool plain_host_name(const char *s)
{
    size_t n = strlen(s);
    if (n == 0 || n > 253 || s[0] == '.' || s[n - 1] == '.' || strstr(s, ".."))
        return false;
    for (const char *p = s; *p; p++) {
        if (!g_ascii_isalnum(*p) && *p != '-' && *p != '.')
            return false;
    }
    return true;
}

}  // namespace

bool service_settings_valid(char **error)
{
    const char *names[] = {"ZV_SERVICE_HOST", "ZV_SERVICE_DOMAIN"};
    const char *values[] = {service_host(), service_domain()};
    for (int i = 0; i < 2; i++) {
        if (!plain_host_name(values[i])) {
            *error = g_strdup_printf(
                "%s=\"%s\" is not a plain host name (letters, digits, hyphens and dots); "
                "set it to the service's host name or unset it",
                names[i], values[i]);
            return false;
        }
    }
    return true;
}

const char *service_host() { return setting("ZV_SERVICE_HOST", default_host); }

const char *service_domain() { return setting("ZV_SERVICE_DOMAIN", default_domain); }

const char *service_origin()
{
    // Settings are fixed for the life of the process; tests that change
    // them run the program anew.
    static char *origin = nullptr;
    static char *for_host = nullptr;
    if (!origin || g_strcmp0(for_host, service_host()) != 0) {
        g_free(origin);
        g_free(for_host);
        for_host = g_strdup(service_host());
        origin = g_strconcat("https://", for_host, nullptr);
    }
    return origin;
}

bool env_switch(const char *name) { return g_strcmp0(getenv(name), "1") == 0; }

bool env_is_set(const char *name) { return getenv(name) != nullptr; }
