// The earlier edition's collector in a real page: built by the worker's
// builder under the earlier profile, evaluated in a headless web view on
// documents loaded under service addresses, with a clock the test drives.
// Covers where it differs from the current collector; what it shares with
// other templates is tested over all of them in collector_shared_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>
#include <jsc/jsc.h>

#include "page_driver.h"
#include "page_fixtures.h"
#include "page_script.h"
#include "profile.h"
#include "session_files.h"
#include "settings.h"

namespace {

const std::string origin = "https://www.zelvaron.test";

class collector9_test : public shared_page_test {
protected:
    static void SetUpTestSuite()
    {
        profile = earlier_worker_profile;
        shared_page_test::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        shared_page_test::TearDownTestSuite();
        profile = current_worker_profile;
    }
    static std::string build(const std::string &kind, bool select = false)
    {
        set_setting("ZV_TIKTOK_SEARCH", "1");
        set_setting("ZV_SERVICE_HOST", "www.zelvaron.test");
        set_setting("ZV_SERVICE_DOMAIN", "zelvaron.test");
        set_setting("ZV_COLLECTION_KIND", kind.c_str());
        set_setting("ZV_SEARCH_SKIP_IDS", "");
        set_setting("ZV_SEARCH_SELECT", select ? "1" : "0");
        set_generation_for_test(7);
        g_autofree char *script = build_page_script();
        return script;
    }

    // A fresh document at url; prelude runs before the collector.
    void open(const std::string &path, const std::string &kind = "search",
              const std::string &body = "<main></main>", const std::string &prelude = "0")
    {
        std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body
            + "</body></html>";
        ASSERT_TRUE(page->load(html, origin + path)) << page->error();
        ASSERT_EQ(page->eval(clock_prelude), "0") << page->error();
        ASSERT_NE(page->eval(prelude), "") << page->error();
        ASSERT_NE(page->eval(build(kind)), "") << page->error();
        ASSERT_EQ(page->eval("typeof window.__zelvaronSearchScan"), "\"function\"");
    }

    // Hands one response to the collector the way the worker forwards it;
    // returns what the entry point returned.
    std::string resource(const std::string &body, const std::string &request, int status = 200)
    {
        std::string r = page->eval("window.__zelvaronSearchResource(" + quoted(body) + ","
                                   + quoted(origin + request) + ",location.href,"
                                   + std::to_string(status) + ")");
        page->settle();
        return r;
    }

    void scan()
    {
        page->eval("window.__zelvaronSearchScan()");
        page->settle();
    }

    void advance(int ms) { page->eval("window.__zvClock += " + std::to_string(ms) + "; 0"); }

    std::string last(const std::string &kind) const
    {
        for (auto m = page->messages.rbegin(); m != page->messages.rend(); ++m)
            if (pick(*m, "m.kind") == "\"" + kind + "\"")
                return *m;
        return "{}";
    }

    std::vector<std::string> kinds() const { return kinds_of(page->messages); }
};

using kinds_t = std::vector<std::string>;

// ---- items ----

TEST_F(collector9_test, PhotoPostsAreNeverCapturedAndItemsAreTrimmedWithoutMusic)
{
    std::string data =
        "{\"__DEFAULT_SCOPE__\":{\"webapp.following\":" + list({photo(1), item(2)}) + "}}";
    open("/following", "following",
         "<script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" type=\"application/json\">" + data
             + "</script><main></main>");
    scan();
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({2}));

    // A photo post, even one that has a video too, from a forwarded body.
    std::string with_video = item(4, ",\"imagePost\":{\"images\":[{\"u\":1}]}");
    std::string result =
        resource(list({photo(3), with_video, item(5, ",\"locationCreated\":\"VN\"")}),
                 "/api/following/item_list/");
    EXPECT_EQ(result, "undefined") << "the entry point returns nothing";
    std::string batch = last("search-batch");
    EXPECT_EQ(ids_of_payload(batch), ids({2, 5}));
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[1]"),
              "{\"id\":\"" + id_of(5)
                  + "\",\"desc\":\"d5\",\"author\":{\"uniqueId\":\"bep_nha\"},"
                    "\"video\":{\"playAddr\":\""
                  + origin + "/media/" + id_of(5)
                  + ".mp4\"},"
                    "\"stats\":{\"diggCount\":5},\"locationCreated\":\"VN\"}");

    // A batch of photo posts only adds nothing and is not published.
    page->messages.clear();
    resource(list({photo(6)}), "/api/following/item_list/");
    EXPECT_EQ(kinds(), kinds_t{"search-http"});
}

TEST_F(collector9_test, ALinkItemIsUpgradedByItsPlayableItem)
{
    open("/search?q=pho", "search",
         "<main><a href=\"/@bep_nha/video/" + id_of(1) + "\">one</a></main>");
    advance(4000);
    scan();
    EXPECT_EQ(pick(last("search-batch"), "JSON.parse(m.payload).itemList[0].video"),
              "{\"cover\":\"\"}");
    resource(list({item(2), item(1)}), "/api/search/item/full/?keyword=pho");
    std::string batch = last("search-batch");
    EXPECT_EQ(ids_of_payload(batch), ids({1, 2}));
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[0].video.playAddr"),
              "\"" + origin + "/media/" + id_of(1) + ".mp4\"");
}

// ---- pages and requests ----

const std::string handle32(32, 'a');

TEST_F(collector9_test, LinksWithALongerHandleAreNotTaken)
{
    open("/search?q=pho", "search",
         "<main><a href=\"/@" + handle32 + "a/video/" + id_of(1) + "\">long</a><a href=\"/@"
             + handle32 + "/video/" + id_of(2) + "\">fits</a></main>");
    advance(4000);
    scan();
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({2}));
}

// ---- what it sends ----

// Whatever the response carries (cursors, a search id, an error code), only
// the earlier message kinds are sent, and none carries progress fields.
TEST_F(collector9_test, SendsNoCollectionMessages)
{
    open("/following", "following");
    EXPECT_EQ(page->eval(
                  "[typeof window.__zelvaronEnsureObserver, typeof window.__zelvaronCollectionLoad,"
                  " typeof window.__zelvaronCollectionObserveRequest, typeof "
                  "window.__zelvaronCollectorGen]"),
              "[\"undefined\",\"undefined\",\"undefined\",\"undefined\"]");
    resource(list({item(1)},
                  ",\"cursor\":\"1234\",\"search_id\":\"abc\",\"log_pb\":{\"impr_id\":\"x\"},"
                  "\"hasMore\":false"),
             "/api/following/item_list/?cursor=0");
    resource("{\"statusCode\":10201,\"itemList\":[]}", "/api/following/item_list/");
    resource("", "/api/following/item_list/");
    resource("not json", "/api/following/item_list/");
    resource("", "/api/following/item_list/", 403);
    EXPECT_EQ(kinds(),
              (kinds_t{"search-http", "search-batch", "search-end", "search-http", "search-http",
                       "search-http", "search-http"}));
    EXPECT_EQ(pick(last("search-batch"), "Object.keys(m).sort().join()"),
              "\"generation,kind,payload,sourceUrl\"");
    EXPECT_EQ(pick(last("search-http"), "m.status"), "403");
}

TEST_F(collector9_test, EveryEvaluationInstallsAfresh)
{
    open("/following", "following");
    resource(list({item(1)}), "/api/following/item_list/");
    page->eval("window.__zvFirst = window.__zelvaronSearchScan; 0");
    ASSERT_NE(page->eval(build("following")), "") << page->error();
    EXPECT_EQ(page->eval("window.__zvFirst === window.__zelvaronSearchScan"), "false");
    page->messages.clear();
    resource(list({item(2)}), "/api/following/item_list/");
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({2}))
        << "a fresh instance holds only its own items";
}

// ---- the scan step ----

TEST_F(collector9_test, ScansOnlyWithAMainContainer)
{
    // Links outside the three containers are not taken, and the page text
    // is not read.
    open("/search?q=pho", "search",
         "<div id=\"app\"><a href=\"/@bep_nha/video/" + id_of(1)
             + "\">one</a><p>No results</p></div>");
    advance(6000);
    scan();
    EXPECT_EQ(kinds(), kinds_t{});

    open("/search?q=pho", "search",
         "<div id=\"column-list-container\"><a href=\"/@bep_nha/video/" + id_of(1)
             + "\">one</a></div>");
    advance(4000);
    scan();
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({1}));
}

// The no-results check also runs when items were captured: the run ends
// with what it has.
TEST_F(collector9_test, ANoResultsTextEndsTheRunWithWhatWasCaptured)
{
    open("/search?q=pho", "search", "<main><p>No more results</p></main>");
    resource(list({item(1)}), "/api/search/user/full/?keyword=pho");
    advance(5000);
    scan();
    EXPECT_EQ(last("search-end"), "{}");
    advance(1);
    scan();
    EXPECT_EQ(ids_of_payload(last("search-end")), ids({1}));
}

}  // namespace

int main(int argc, char **argv) { return run_page_tests(argc, argv); }
