// Cookie export with real cookie objects, as the cookie manager hands them
// over.

#include <string>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include "cookies.h"
#include "fake_page.h"
#include "run_child.h"
#include "session_files.h"
#include "settings.h"
#include "state_changes.h"
#include "state_probe.h"
#include "worker_fixture.h"

namespace {

// Every exported file begins with these two lines, and it consists of nothing else when no cookie
// belongs to the service.
const std::string first_line =
    "# Netscape HTTP Cookie File\n# Zelvaron own-device session; never share this file\n";
constexpr int64_t now_s = 1700000000;  // the fixture's real time, in seconds

// The test owns the jar and plays the part of the cookie manager. handle_cookies must leave the
// list alone, because some tests export the same jar several times and TearDown frees it.
class CookieExport : public WorkerFixture {
protected:
    void TearDown() override
    {
        g_list_free_full(jar, (GDestroyNotify)soup_cookie_free);
        WorkerFixture::TearDown();
    }

    // An expiry of 0 leaves the cookie as a session cookie, which is what the maximum age of -1
    // asks for. Cookies are appended, so the exported lines can be compared in the order they were
    // added.
    void add(const char *name, const char *value, const char *domain, int64_t expires = 0,
             bool secure = false, const char *path = "/")
    {
        SoupCookie *c = soup_cookie_new(name, value, domain, path, -1);
        if (expires) {
            g_autoptr(GDateTime) t = g_date_time_new_from_unix_utc(expires);
            soup_cookie_set_expires(c, t);
        }
        soup_cookie_set_secure(c, secure);
        jar = g_list_append(jar, c);
    }

    // Plays both halves of an export: the request, which marks it as pending, and the answer,
    // which the fake page doesn't send by itself. The current generation is passed so that the
    // answer is taken as fresh.
    void export_now()
    {
        export_cookies();
        handle_cookies(jar, current_generation());
    }

    GList *jar = nullptr;
};

TEST_F(CookieExport, WritesTheServiceCookiesInNetscapeLayout)
{
    add("sessionid", "abc", ".zelvaron.test", 0, true);
    add("tt_csrf", "x y", "www.zelvaron.test", now_s + 3600, false, "/api");
    // This domain ends in the right letters but not at a dot, and the next one only begins with
    // them; both are left out. A tab or line break in a value would break the layout, so those
    // cookies are dropped as well.
    add("other", "1", ".evilzelvaron.test");
    add("other", "2", "zelvaron.test.evil");
    add("tab", "a\tb", ".zelvaron.test");
    add("newline", "a\nb", ".zelvaron.test");
    add("sub", "3", "m.www.zelvaron.test");
    add("plain", "4", "zelvaron.test");
    set_page_ready_for_test(true);
    export_now();
    // The second column is TRUE only for a domain with a leading dot. The fifth is the expiry in
    // seconds, 1700000000 + 3600 = 1700003600 for the second cookie and 0 for those without one.
    EXPECT_EQ(read("cookies.txt"),
              first_line
                  + ".zelvaron.test\tTRUE\t/\tTRUE\t0\tsessionid\tabc\n"
                    "www.zelvaron.test\tFALSE\t/api\tFALSE\t1700003600\ttt_csrf\tx y\n"
                    "m.www.zelvaron.test\tFALSE\t/\tFALSE\t0\tsub\t3\n"
                    "zelvaron.test\tFALSE\t/\tFALSE\t0\tplain\t4\n");
    EXPECT_TRUE(session_cookie() && cookies_exported());
    EXPECT_FALSE(cookie_export_pending());
    EXPECT_EQ(read("state"), "ready");
    EXPECT_FALSE(exists("cookies-exported-ms")) << "feed mode without warm-up";
}

// The player's own requests go through standard cookie-file readers; the
// file must load in Python's, which insists on the conventional first line
// and keeps session cookies (expiry 0) only when asked to.
TEST_F(CookieExport, LoadsInAStandardCookieFileReader)
{
    const int64_t year_2100 = 4102444800;  // the reader judges expiry by the real clock
    add("sessionid", "abc", ".zelvaron.test", year_2100, true);
    add("tt_csrf", "x y", "www.zelvaron.test", year_2100, false, "/api");
    add("session_only", "1", ".zelvaron.test");
    export_now();
    const char *reader = "import http.cookiejar, sys\n"
                         "jar = http.cookiejar.MozillaCookieJar()\n"
                         "jar.load(sys.argv[1], ignore_discard=sys.argv[2] == 'all')\n"
                         "print(' '.join(sorted('%s=%s@%s%s' % (c.name, c.value, c.domain, c.path) "
                         "for c in jar)))\n";
    for (const char *which : {"default", "all"}) {
        // With -c, the script's first own argument is the cookie file and its second is the mode.
        child_result r = run_child({"/usr/bin/python3", "-c", reader, path("cookies.txt"), which});
        ASSERT_TRUE(r.exited(0)) << which << ": " << r.describe() << r.err;
        // It goes in front because the output is sorted and "_" comes before "i", which puts
        // session_only ahead of sessionid.
        std::string loaded = std::string(which) == "all" ? "session_only=1@.zelvaron.test/ " : "";
        EXPECT_EQ(r.out,
                  loaded + "sessionid=abc@.zelvaron.test/ tt_csrf=x y@www.zelvaron.test/api\n")
            << which;
    }
}

// The cookie needs one of two exact names, a value, and an expiry that is 0 or later than now. An
// expiry equal to now_s is already too late, while now_s + 1 passes. "sessionidx" shows that a
// matching beginning isn't enough.
TEST_F(CookieExport, SessionCookieMustBeUsable)
{
    struct {
        const char *name;
        const char *value;
        int64_t expires;
        bool found;
    } cases[] = {
        {"sessionid", "", 0, false},      {"sessionid", "v", now_s - 1, false},
        {"sessionid", "v", now_s, false}, {"sessionid", "v", now_s + 1, true},
        {"sessionid_ss", "v", 0, true},   {"sessionidx", "v", 0, false},
    };
    for (const auto &c : cases) {
        g_list_free_full(jar, (GDestroyNotify)soup_cookie_free);
        // Without this the next add would append to a list that has just been freed.
        jar = nullptr;
        add(c.name, c.value, ".zelvaron.test", c.expires);
        // Set again for each row, because an export that finds no usable session cookie also
        // clears the ready flag.
        set_page_ready_for_test(true);
        export_now();
        EXPECT_EQ(session_cookie(), c.found) << c.name << "=" << c.value << " " << c.expires;
        EXPECT_EQ(read("state"), c.found ? "ready" : "login") << c.name << " " << c.expires;
        // Expired or empty session cookies are still written.
        EXPECT_NE(read("cookies.txt").find(std::string("\t") + c.name + "\t"), std::string::npos);
    }
}

// The jar isn't empty, so this is a real answer: the file is written with its heading alone, and
// the page no longer counts as ready.
TEST_F(CookieExport, NoServiceCookiesMeansSignedOut)
{
    add("x", "1", ".elsewhere.test");
    set_page_ready_for_test(true);
    export_now();
    EXPECT_EQ(read("cookies.txt"), first_line);
    EXPECT_FALSE(session_cookie() || page_ready());
    EXPECT_EQ(read("state"), "login");
}

TEST_F(CookieExport, EmptyJarOnlyClearsThePendingFlag)
{
    // Passing cookies_exported() keeps that flag as it was and changes only the session flag. The
    // jar is still null here, which is how GLib represents an empty list.
    set_session_cookies_for_test(cookies_exported(), true);
    export_now();
    EXPECT_FALSE(cookie_export_pending());
    EXPECT_TRUE(session_cookie());
    EXPECT_FALSE(exists("cookies.txt"));
    EXPECT_FALSE(exists("state"));
}

TEST_F(CookieExport, StaleGenerationChangesNothing)
{
    add("sessionid", "abc", ".zelvaron.test");
    export_cookies();
    EXPECT_EQ(fake.cookie_requests, 1);
    // An answer for another generation is ignored completely. The export stays pending, so the
    // answer that belongs to it can still arrive.
    handle_cookies(jar, current_generation() + 1);
    EXPECT_TRUE(cookie_export_pending());
    EXPECT_FALSE(exists("cookies.txt"));
}

TEST_F(CookieExport, StateOutcomes)
{
    add("sessionid", "abc", ".zelvaron.test");
    // A file that can't be written gives "error" whatever the other flags say. Otherwise a ready
    // page gives "ready", and a page that isn't ready gives "login", unless login is already
    // required, when "state" is left alone. The session cookie is usable in every row.
    struct {
        bool login_required, page_ready, writable;
        const char *state;  // none: "state" is not written
    } cases[] = {
        {true, false, true, nullptr}, {true, false, false, "error"}, {false, false, true, "login"},
        {false, true, true, "ready"}, {false, true, false, "error"},
    };
    for (const auto &c : cases) {
        // Removed first, so that a missing file afterwards means this export wrote none.
        g_remove(path("state").c_str());
        set_login_required_for_test(c.login_required);
        set_page_ready_for_test(c.page_ready);
        if (!c.writable) {
            // A directory in the way makes the cookie file unwritable while
            // "state" still can be written.
            g_remove(path("cookies.txt").c_str());
            g_mkdir(path("cookies.txt").c_str(), 0700);
        }
        export_now();
        EXPECT_EQ(exists("state") ? read("state") : std::string("<none>"),
                  c.state ? c.state : "<none>")
            << c.login_required << c.page_ready << c.writable;
        // The flag follows the latest export: the failed write in the second row takes back what
        // the first row had set.
        EXPECT_EQ(cookies_exported(), c.writable);
        // Clears away only the directory; where cookies.txt is an ordinary file the call fails and
        // leaves it for the next row.
        g_rmdir(path("cookies.txt").c_str());
    }
}

TEST_F(CookieExport, CollectionModeStampsTheExport)
{
    set_setting("ZV_TIKTOK_SEARCH", "1");
    add("sessionid", "abc", ".zelvaron.test");
    export_now();
    EXPECT_EQ(read("cookies-exported-ms"), "1700000000123");
    set_setting("ZV_TIKTOK_SEARCH", nullptr);
}

// If the answer were accepted, the cookies of the session being ended would be written back to
// disk in the middle of the logout.
TEST_F(CookieExport, ResultsDuringALogoutAreDropped)
{
    add("sessionid", "abc", ".zelvaron.test");
    begin_logout();
    export_now();
    EXPECT_FALSE(exists("cookies.txt"));
}

// Success replaces the cookie file with a signed-out note, shows the window again and loads the
// login page. Failure reports "error" and loads nothing, so the number of loads stays at 1.
TEST_F(CookieExport, LogoutCompletion)
{
    begin_logout();
    handle_website_data_cleared(true);
    EXPECT_FALSE(logout_in_progress() || is_ui_hidden());
    EXPECT_EQ(read("cookies.txt"), "# signed out\n");
    EXPECT_EQ(read("state"), "login");
    EXPECT_EQ(read("logout-complete"), "1");
    // Stops the test here if nothing was loaded, since the next line reads the first element.
    ASSERT_EQ(fake.loads.size(), 1u);
    EXPECT_EQ(fake.loads[0], "https://www.zelvaron.test/login/qrcode?lang=vi-VN");

    begin_logout();
    handle_website_data_cleared(false);
    EXPECT_EQ(read("state"), "error");
    EXPECT_EQ(fake.loads.size(), 1u);
}

}  // namespace
