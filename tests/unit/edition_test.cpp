// The earlier worker edition: the same core with the later collection
// features switched off.

#include <string>

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>

#include "bridge.h"
#include "cookies.h"
#include "fake_page.h"
#include "page_script.h"
#include "profile.h"
#include "session_files.h"
#include "settings.h"
#include "worker_fixture.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// Runs the worker's message, cookie and template code under `earlier_worker_profile` and checks
// the session files and log lines that result. SetUp switches the global profile once the base
// fixture is ready, and TearDown puts the current one back so that later tests don't inherit it.
// Messages go through post, which builds a JavaScript object in the test's own context, hands it
// to handle_page_message and returns what that wrote to stderr.
class EarlierEdition : public WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        profile = earlier_worker_profile;
        set_setting("ZV_TIKTOK_SEARCH", "1");
        set_setting("ZV_COLLECTION_KIND", "following");
        // Matches the `generation: 1` that post writes into each message.
        set_generation_for_test(1);
        context = jsc_context_new();
    }
    void TearDown() override
    {
        profile = current_worker_profile;
        g_clear_object(&context);
        WorkerFixture::TearDown();
    }
    std::string post(const std::string &fields)
    {
        // The parentheses make the braces an object literal instead of a block. `fields` is pasted
        // in as source, so its strings carry their own quotes.
        std::string source = "({generation: 1, sourceUrl: '" + page + "', " + fields + "})";
        g_autoptr(JSCValue) message = jsc_context_evaluate(context, source.data(), source.size());
        CaptureStderr();
        handle_page_message(message, page.c_str());
        return GetCapturedStderr();
    }
    const std::string page = "https://www.zelvaron.test/following";
    JSCContext *context = nullptr;
};

TEST_F(EarlierEdition, PublishesWithoutCollectionRecords)
{
    post("kind: 'search-end', payload: '{\"itemList\":[]}', cursor: '1234'");
    EXPECT_EQ(read("search-ended"), "1");
    EXPECT_EQ(read("search-ready"), "1");
    EXPECT_FALSE(exists("collection-cursor"));
    EXPECT_FALSE(exists("collection-page.json"));
}

TEST_F(EarlierEdition, LaterKindsAreIgnored)
{
    std::string log;
    for (const char *fields :
         {"kind: 'collection-progress', payload: '{}'",
          "kind: 'collection-search-id', searchID: 'x'",
          "kind: 'collection-page-summary', shape: 'video_list'", "kind: 'collection-read-start'",
          "kind: 'collection-read-result', outcome: 'ok', status: 200",
          "kind: 'collection-read-done'"})
        log += post(fields);
    // The log is joined over all six messages, so a line from any one of them fails here.
    EXPECT_EQ(log, "");
    EXPECT_EQ(listing(), "");
    // The kinds it keeps still work.
    EXPECT_EQ(post("kind: 'search-http', status: 404"),
              "[zelvaron] collection response code=404\n");
    EXPECT_EQ(read("search-failure-code"), "404");
}

TEST_F(EarlierEdition, CookieExportStampOnlyInWarmUp)
{
    GList *jar =
        g_list_append(nullptr, soup_cookie_new("sessionid", "a", ".zelvaron.test", "/", -1));
    export_cookies();
    handle_cookies(jar, current_generation());
    // Searching back from position 0 can match only at the start: 0 for the right header, npos
    // otherwise.
    EXPECT_EQ(
        read("cookies.txt").rfind("# Netscape HTTP Cookie File\n# Zelvaron own-device session", 0),
        0u);
    EXPECT_FALSE(exists("cookies-exported-ms"));
    // The same jar goes in again with only this setting changed, so the setting accounts for the
    // stamp.
    set_setting("ZV_NATIVE_WARMUP", "1");
    handle_cookies(jar, current_generation());
    set_setting("ZV_NATIVE_WARMUP", nullptr);
    EXPECT_TRUE(exists("cookies-exported-ms"));
    g_list_free_full(jar, (GDestroyNotify)soup_cookie_free);
}

TEST_F(EarlierEdition, TemplateGetsNoCursorOrResume)
{
    set_setting("ZV_COLLECTION_CURSOR", "777");
    set_setting("ZV_WEB_SESSION_DIR", dir.c_str());
    set_setting("ZV_WEB_START_URL", page.c_str());
    put("collection-resume-url", "https://www.zelvaron.test/api/following/item_list/?cursor=9");
    g_autofree char *text = fill_collector_template("c='__ZV_CURSOR__' r=__ZV_RESUME_URL__");
    // Neither 777 nor the saved cursor=9 address gets through. The resume address becomes an empty
    // string that brings its own quotes.
    EXPECT_STREQ(text, "c='0' r=\"\"");
    set_setting("ZV_COLLECTION_CURSOR", nullptr);
    set_setting("ZV_WEB_START_URL", nullptr);
}

}  // namespace
