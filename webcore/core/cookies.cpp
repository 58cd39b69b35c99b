/*
 * Writes the service's cookies to a file and finishes a logout. An export is asynchronous:
 * export_cookies asks the page for its cookies, on_cookies receives them, and handle_cookies
 * writes the file and passes the result to the hook or, without one, reports a failed write
 * itself. The generation sent along with the request lets an answer from an earlier session be
 * dropped. All state sits in `jar`, where the logout flag, from begin_logout until the clearing
 * ends, keeps a late answer from writing cookies back.
 */
#include "cookies.h"

#include <cstdio>
#include <cstring>

#include <glib.h>
#include <wpe/webkit.h>

#include "clock.h"
#include "hooks.h"
#include "page_ops.h"
#include "profile.h"
#include "service.h"
#include "session_files.h"
#include "settings.h"
#include "state_changes.h"

namespace {

struct cookie_record {
    bool export_pending = false;
    bool session_cookie = false;
    // Can be false while session_cookie is true: the cookie was found but the file could not be
    // written.
    bool exported = false;
    int64_t last_export_us = 0;
    bool logout_in_progress = false;
};

cookie_record jar;

void on_cookies(GObject *manager, GAsyncResult *result, gpointer data)
{
    // The error is not asked for; a failure shows as a null list, which handle_cookies treats as
    // no export.
    GList *cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(manager),
                                                                  result, nullptr);
    handle_cookies(cookies, GPOINTER_TO_UINT(data));
    // The finish call hands over the list and its cookies, so both are freed here, after
    // handle_cookies has only read them.
    g_list_free_full(cookies, (GDestroyNotify)soup_cookie_free);
}

// The cookie's domain is the service's cookie domain or one under it.
bool in_service_domain(const char *domain)
{
    const char *bare = domain[0] == '.' ? domain + 1 : domain;
    const char *service = service_domain();
    size_t n = strlen(bare), m = strlen(service);
    if (strcmp(bare, service) == 0)
        return true;
    // With the service domain "example.org" (m = 11), "a.example.org" (n = 13) has its dot at
    // index 1 and passes, while "notexample.org" has a letter at index 2 and fails. Testing n > m
    // first keeps the unsigned index from wrapping.
    return n > m && bare[n - m - 1] == '.' && strcmp(bare + n - m, service) == 0;
}

// A tab or line break would break the file's line layout.
bool fits_a_line(const char *s) { return s && !strpbrk(s, "\r\n\t"); }

}  // namespace

void export_cookies()
{
    jar.export_pending = true;
    // The generation travels inside the pointer value itself, so there is nothing to free.
    page.request_cookies(on_cookies, GUINT_TO_POINTER(current_generation()));
}

char *cookie_file_text(GList *cookies, bool *found)
{
    // Standard cookie-file readers accept the file only under the
    // conventional first line.
    GString *text = g_string_new(
        "# Netscape HTTP Cookie File\n# Zelvaron own-device session; never share this file\n");
    int64_t now_s = real_time_us() / G_USEC_PER_SEC;
    *found = false;
    for (GList *l = cookies; l; l = l->next) {
        auto *cookie = (SoupCookie *)l->data;
        const char *domain = soup_cookie_get_domain(cookie);
        if (!domain || !in_service_domain(domain))
            continue;
        const char *name = soup_cookie_get_name(cookie);
        const char *value = soup_cookie_get_value(cookie);
        // A null name or value is skipped here too, which keeps the strcmp calls below valid.
        if (!fits_a_line(name) || !fits_a_line(value))
            continue;
        GDateTime *expires = soup_cookie_get_expires(cookie);
        // 0 stands for a cookie without an expiry date, both in the file and in the test below.
        long expiry = expires ? (long)g_date_time_to_unix(expires) : 0;
        // An expired or empty session cookie does not count as found, yet its line is still
        // written.
        if ((strcmp(name, "sessionid") == 0 || strcmp(name, "sessionid_ss") == 0) && *value
            && (expiry == 0 || expiry > now_s))
            *found = true;
        const char *path = soup_cookie_get_path(cookie);
        // The second column tells whether subdomains are included, which the domain's leading dot
        // decides.
        g_string_append_printf(text, "%s\t%s\t%s\t%s\t%li\t%s\t%s\n", domain,
                               domain[0] == '.' ? "TRUE" : "FALSE", path && *path ? path : "/",
                               soup_cookie_get_secure(cookie) ? "TRUE" : "FALSE", expiry, name,
                               value);
    }
    return g_string_free(text, FALSE);
}

void handle_cookies(GList *cookies, uint32_t generation)
{
    // Returns before touching the pending flag, since that may by now belong to an export of the
    // newer session.
    if (generation != current_generation())
        return;
    jar.export_pending = false;
    // The flag is already lowered, so a later export can start; the file and the facts of the last
    // export stay as they were.
    if (!cookies || jar.logout_in_progress)
        return;

    bool found = false;
    g_autofree char *text = cookie_file_text(cookies, &found);
    bool written = write_key_file("cookies.txt", text, -1);
    bool stamp =
        settings.native_warmup || (profile.collection_export_stamp && settings.collection_mode);
    // Written after the cookie file and only if that succeeded, so a new stamp stands for a file
    // that was really replaced.
    if (written && stamp)
        write_number_key_file("cookies-exported-ms", real_time_us() / 1000);
    jar.session_cookie = found;
    jar.exported = found && written;
    jar.last_export_us = monotonic_us();
    // The page's reading of the sign-in is the state probe's, above this
    // layer: it forgets a sign-in without a session cookie and says which
    // state follows the export.
    if (hooks.cookies_exported)
        hooks.cookies_exported(found, written);
    else if (!written)
        set_state("error");
}

void on_website_data_cleared(GObject *manager, GAsyncResult *result, gpointer)
{
    bool ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result,
                                                       nullptr);
    handle_website_data_cleared(ok);
}

void handle_website_data_cleared(bool ok)
{
    // Lowered on failure too; otherwise every later export would be ignored by handle_cookies.
    jar.logout_in_progress = false;
    if (!ok) {
        set_state("error");
        return;
    }
    // Replaces the old session's cookies with a lone comment line; "logout-complete" follows only
    // after this.
    write_key_file("cookies.txt", "# signed out\n", -1);
    set_state("login");
    write_key_file("logout-complete", "1", -1);
    show_ui();
    open_sign_in_page();
}

bool cookie_export_pending() { return jar.export_pending; }

bool session_cookie() { return jar.session_cookie; }

bool cookies_exported() { return jar.exported; }

void clear_session_cookies()
{
    // Carried across the reset because the clearing may still be running, and its end is what
    // lowers the flag.
    bool logout = jar.logout_in_progress;
    jar = cookie_record{};
    jar.logout_in_progress = logout;
}

int64_t last_export_us() { return jar.last_export_us; }

bool logout_in_progress() { return jar.logout_in_progress; }

void begin_logout() { jar.logout_in_progress = true; }

void cancel_cookie_export() { jar.export_pending = false; }

void set_session_cookies_for_test(bool exported, bool session_cookie)
{
    jar.exported = exported;
    jar.session_cookie = session_cookie;
}

void set_last_export_for_test(int64_t us) { jar.last_export_us = us; }

void set_logout_for_test(bool in_progress) { jar.logout_in_progress = in_progress; }

void reset_cookies() { jar = cookie_record{}; }
