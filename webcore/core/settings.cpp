#include "settings.h"

#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "service.h"

settings_record settings;

namespace {

using r = settings_record;

}  // namespace

// The guide's environment table (docs/player-guide.md) lists the same
// names; tests/guide/drift_test.py keeps the two together, and the
// programs' help test checks each --help against the `help` column.
const setting_variable setting_variables[] = {
    {"ZV_WEB_SESSION_DIR",
     "the session directory shared with the player; unset: no session, no page script; "
     "empty: no key files",
     nullptr, &r::session_dir, nullptr, false, help_worker | help_login},
    {"ZV_SERVICE_HOST", "the service's web host", default_service_host, &r::service_host, nullptr,
     false, help_worker | help_login},
    {"ZV_SERVICE_DOMAIN", "the service's cookie domain", default_service_domain, &r::service_domain,
     nullptr, false, help_worker | help_login},
    {"ZV_WEB_START_URL", "the first page", "the service's QR sign-in page", &r::start_url, nullptr,
     false, help_worker | help_login},
    {"ZV_WEB_BACKGROUND",
     "when set: start hidden (basic-login creates its window hidden), taking \"control\" and "
     "\"command\" as already handled",
     nullptr, nullptr, &r::background, true, help_worker | help_login},
    {"ZV_WEB_RESUME_QUEUE", "when set: resume the epoch found in the session directory", nullptr,
     nullptr, &r::resume_queue, true, help_worker | help_login},
    {"ZV_TIKTOK_SEARCH", "\"1\": collection mode instead of the For You feed", nullptr, nullptr,
     &r::collection_mode, false, help_worker | help_login},
    {"ZV_COLLECTION_KIND", "\"friends\", \"following\", anything else: search", nullptr,
     &r::collection_kind, nullptr, false, help_worker | help_login},
    {"ZV_SEARCH_SELECT", "\"1\": the user picks one video from the results", nullptr, nullptr,
     &r::select_mode, false, help_worker | help_login},
    {"ZV_SEARCH_SKIP_IDS", "item ids already delivered (digits and commas)", nullptr, &r::skip_ids,
     nullptr, false, help_worker | help_login},
    {"ZV_COLLECTION_CURSOR", "cursor at which the collection resumes", "0", &r::collection_cursor,
     nullptr, false, help_worker},
    {"ZV_CAPTURE_HTTP", "\"1\": capture requests for native replay, with diagnostic key files",
     nullptr, nullptr, &r::capture_http, false, help_worker | help_login},
    {"ZV_NATIVE_WARMUP", "\"1\": export the cookies right after start", nullptr, nullptr,
     &r::native_warmup, false, help_worker | help_login},
    {"ZV_WEB_HEADLESS", "\"1\": no window at all, a headless web view", nullptr, nullptr,
     &r::headless, false, help_login},
    {"ZV_LOGIN_FONT", "the TrueType font of every text drawn", nullptr, &r::login_font, nullptr,
     false, help_login | help_ui_view},
    {"ZV_CAPTURE_MEMORY_PROBE", "\"1\" with capture: allow a page limit above 256 MB", nullptr,
     nullptr, &r::capture_memory_probe, false, help_login},
    {"XDG_CACHE_HOME", "where the content filter is kept", default_cache_home, &r::cache_home,
     nullptr, false, help_worker | help_login},
    {"ZV_TEST_PAGE_LIMIT_MB", "the page limit of test runs under emulation", nullptr,
     &r::test_page_limit_mb, nullptr, false, help_none},
};

const unsigned setting_variable_count = G_N_ELEMENTS(setting_variables);

namespace {

void apply(const setting_variable &v, const char *value)
{
    if (v.text) {
        g_free(settings.*v.text);
        settings.*v.text = g_strdup(value);
    } else {
        settings.*v.flag = v.when_set ? value != nullptr : g_strcmp0(value, "1") == 0;
    }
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

// False (with a message, to be freed) when a service setting is not a plain
// DNS host name.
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

}  // namespace

bool read_settings(char **error)
{
    for (const setting_variable &v : setting_variables)
        apply(v, getenv(v.name));
    g_autofree char *message = nullptr;
    bool valid = service_settings_valid(&message);
    if (error)
        *error = g_steal_pointer(&message);
    return valid;
}

void set_setting(const char *name, const char *value)
{
    for (const setting_variable &v : setting_variables) {
        if (strcmp(v.name, name) == 0) {
            apply(v, value);
            return;
        }
    }
    g_error("set_setting: %s is not a setting", name);
}

void reset_settings()
{
    for (const setting_variable &v : setting_variables)
        apply(v, nullptr);
}
