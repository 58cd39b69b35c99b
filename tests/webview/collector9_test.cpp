// The earlier edition's collector in a real page: built by the worker's
// builder under the earlier profile, evaluated in a headless web view on
// documents loaded under service addresses, with a clock the test drives.
// Covers where it differs from the current collector.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>
#include <jsc/jsc.h>

#include "page_driver.h"
#include "page_fixtures.h"
#include "page_script.h"
#include "profile.h"
#include "state.h"

namespace {

const std::string origin = "https://www.zelvaron.test";

// A fetch that answers every request with the body and status the test put
// in window.__zvAnswer, as a response from the requested address.
const char fake_fetch[] = R"JS(
window.__zvAnswer = { status: 200, body: '' };
window.fetch = function (input) {
  var url = new URL(String(input), location.href).href;
  var response = new Response(window.__zvAnswer.body, { status: window.__zvAnswer.status });
  Object.defineProperty(response, 'url', { value: url });
  return Promise.resolve(response);
};
0;
)JS";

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
        setenv("ZV_TIKTOK_SEARCH", "1", 1);
        setenv("ZV_SERVICE_HOST", "www.zelvaron.test", 1);
        setenv("ZV_SERVICE_DOMAIN", "zelvaron.test", 1);
        setenv("ZV_COLLECTION_KIND", kind.c_str(), 1);
        setenv("ZV_SEARCH_SKIP_IDS", "", 1);
        setenv("ZV_SEARCH_SELECT", select ? "1" : "0", 1);
        worker.generation = 7;
        g_autofree char *script = build_page_script();
        return script;
    }

    // A fresh document at url; prelude runs before the collector.
    void open(const std::string &path, const std::string &kind = "search",
              const std::string &body = "<main></main>", const std::string &prelude = "0")
    {
        std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body +
                           "</body></html>";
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
        std::string r = page->eval("window.__zelvaronSearchResource(" + quoted(body) + "," +
                                   quoted(origin + request) + ",location.href," + std::to_string(status) + ")");
        page->settle();
        return r;
    }

    void scan()
    {
        page->eval("window.__zelvaronSearchScan()");
        page->settle();
    }

    void advance(int ms)
    {
        page->eval("window.__zvClock += " + std::to_string(ms) + "; 0");
    }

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
    std::string data = "{\"__DEFAULT_SCOPE__\":{\"webapp.following\":" + list({photo(1), item(2)}) + "}}";
    open("/following", "following",
         "<script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" type=\"application/json\">" + data +
             "</script><main></main>");
    scan();
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({2}));

    // A photo post, even one that has a video too, from a forwarded body.
    std::string with_video = item(4, ",\"imagePost\":{\"images\":[{\"u\":1}]}");
    std::string result = resource(list({photo(3), with_video, item(5, ",\"locationCreated\":\"VN\"")}),
                                  "/api/following/item_list/");
    EXPECT_EQ(result, "undefined") << "the entry point returns nothing";
    std::string batch = last("search-batch");
    EXPECT_EQ(ids_of_payload(batch), ids({2, 5}));
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[1]"),
              "{\"id\":\"" + id_of(5) + "\",\"desc\":\"d5\",\"author\":{\"uniqueId\":\"bep_nha\"},"
              "\"video\":{\"playAddr\":\"" + origin + "/media/" + id_of(5) + ".mp4\"},"
              "\"stats\":{\"diggCount\":5},\"locationCreated\":\"VN\"}");

    // A batch of photo posts only adds nothing and is not published.
    page->messages.clear();
    resource(list({photo(6)}), "/api/following/item_list/");
    EXPECT_EQ(kinds(), kinds_t{"search-http"});
}

TEST_F(collector9_test, ALinkItemIsUpgradedByItsPlayableItem)
{
    open("/search?q=pho", "search", "<main><a href=\"/@bep_nha/video/" + id_of(1) + "\">one</a></main>");
    advance(4000);
    scan();
    EXPECT_EQ(pick(last("search-batch"), "JSON.parse(m.payload).itemList[0].video"), "{\"cover\":\"\"}");
    resource(list({item(2), item(1)}), "/api/search/item/full/?keyword=pho");
    std::string batch = last("search-batch");
    EXPECT_EQ(ids_of_payload(batch), ids({1, 2}));
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[0].video.playAddr"),
              "\"" + origin + "/media/" + id_of(1) + ".mp4\"");
}

// ---- pages and requests ----

struct rule_case {
    const char *name;
    const char *kind;
    std::string page;
    const char *request;
    bool allowed;
};

void PrintTo(const rule_case &c, std::ostream *os) { *os << c.name; }

class rule9_test : public collector9_test, public testing::WithParamInterface<rule_case> {};

TEST_P(rule9_test, DecidesWhichResponsesCount)
{
    const rule_case &c = GetParam();
    open(c.page, c.kind);
    resource(list({item(1)}), c.request);
    kinds_t expected;
    if (c.allowed)
        expected = {"search-http", "search-batch"};
    EXPECT_EQ(kinds(), expected);
}

const std::string handle32(32, 'a');

INSTANTIATE_TEST_SUITE_P(
    Rules, rule9_test,
    testing::Values(
        rule_case{"FollowingAnyFollowPath", "following", "/following", "/api/follow/whatever", true},
        rule_case{"FollowingRecommendRefused", "following", "/following",
                  "/api/recommend/item_list/?from_page=following", false},
        rule_case{"FriendsAnyFriendPath", "friends", "/friends", "/api/friend/list/", true},
        rule_case{"SearchUserApi", "search", "/search?q=pho", "/api/search/user/full/?keyword=pho", true},
        rule_case{"SearchWithoutQueryKeys", "search", "/search?q=pho", "/api/search/item/full/", true},
        rule_case{"SearchOtherKeyword", "search", "/search?q=pho", "/api/search/item/full/?keyword=bun", false},
        rule_case{"SearchOneKeyDiffers", "search", "/search?q=pho", "/api/search/item/full/?keyword=pho&q=bun",
                  false},
        rule_case{"NotASearchApi", "search", "/search?q=pho", "/api/recommend/item_list/?keyword=pho", false},
        rule_case{"HandleOf32", "search", "/@" + handle32, "/api/post/item_list/", true},
        rule_case{"HandleOf33", "search", "/@" + handle32 + "a", "/api/post/item_list/", false}),
    [](const testing::TestParamInfo<rule_case> &i) { return std::string(i.param.name); });

TEST_F(collector9_test, LinksWithALongerHandleAreNotTaken)
{
    open("/search?q=pho", "search",
         "<main><a href=\"/@" + handle32 + "a/video/" + id_of(1) + "\">long</a><a href=\"/@" + handle32 +
             "/video/" + id_of(2) + "\">fits</a></main>");
    advance(4000);
    scan();
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({2}));
}

// ---- the end of the run ----

struct end_case {
    const char *name;
    const char *kind;
    const char *page;
    const char *request;
    const char *tail;  // top-level members after the item list
    bool ends;
};

void PrintTo(const end_case &c, std::ostream *os) { *os << c.name; }

class end9_test : public collector9_test, public testing::WithParamInterface<end_case> {};

TEST_P(end9_test, OnlyTheVideoLaneEndsTheRun)
{
    const end_case &c = GetParam();
    open(c.page, c.kind);
    resource(list({item(1)}, c.tail), c.request);
    kinds_t expected = {"search-http", "search-batch"};
    if (c.ends)
        expected.push_back("search-end");
    EXPECT_EQ(kinds(), expected);
    if (c.ends) {
        EXPECT_EQ(pick(last("search-end"), "Object.keys(m).sort().join()"), "\"generation,kind,payload,sourceUrl\"");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, end9_test,
    testing::Values(
        end_case{"HasMoreFalse", "following", "/following", "/api/following/item_list/", ",\"hasMore\":false", true},
        end_case{"HasMoreSnakeZero", "friends", "/friends", "/api/friends/item_list/", ",\"has_more\":0", true},
        end_case{"HasMoreStringZero", "following", "/following", "/api/following/item_list/", ",\"hasMore\":\"0\"",
                 false},
        end_case{"HasMoreTrue", "following", "/following", "/api/following/item_list/", ",\"hasMore\":true", false},
        end_case{"HasMoreMissing", "following", "/following", "/api/following/item_list/", "", false},
        end_case{"SearchGeneral", "search", "/search?q=pho", "/api/search/general/full/?keyword=pho",
                 ",\"has_more\":false", true},
        end_case{"SearchVideo", "search", "/search/video?q=pho", "/api/search/video/full/?q=pho",
                 ",\"hasMore\":0", true},
        end_case{"SearchUserApi", "search", "/search?q=pho", "/api/search/user/full/?keyword=pho",
                 ",\"hasMore\":false", false},
        end_case{"UserPage", "search", "/@bep_nha", "/api/post/item_list/", ",\"hasMore\":false", true},
        end_case{"TagPage", "search", "/tag/pho", "/api/challenge/item_list/", ",\"hasMore\":false", true}),
    [](const testing::TestParamInfo<end_case> &i) { return std::string(i.param.name); });

// The cap of 48 is not the end of the collection: when items had to be
// left out, a later "no more" (or a no-results text) ends nothing, so that
// the player runs the collection again without the ids it has.
TEST_F(collector9_test, ACapIsNotAnEnd)
{
    open("/search?q=pho", "search", "<main><p>Hết kết quả</p></main>");
    resource(list(numbered_items(1, 30), ",\"has_more\":1"), "/api/search/item/full/?keyword=pho");
    resource(list(numbered_items(31, 30), ",\"has_more\":0"), "/api/search/item/full/?keyword=pho&offset=30");
    EXPECT_EQ(pick(last("search-batch"), "JSON.parse(m.payload).itemList.length"), "48");
    advance(6000);
    scan();
    kinds_t sent = kinds();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "search-end"), 0) << testing::PrintToString(sent);

    // What fits under the cap ends as before.
    open("/search?q=pho", "search");
    resource(list(numbered_items(1, 24), ",\"has_more\":1"), "/api/search/item/full/?keyword=pho");
    resource(list(numbered_items(25, 24), ",\"has_more\":0"), "/api/search/item/full/?keyword=pho&offset=24");
    EXPECT_EQ(pick(last("search-end"), "JSON.parse(m.payload).itemList.length"), "48");
}

// Whatever the response carries (cursors, a search id, an error code), only
// the earlier message kinds are sent, and none carries progress fields.
TEST_F(collector9_test, SendsNoCollectionMessages)
{
    open("/following", "following");
    EXPECT_EQ(page->eval("[typeof window.__zelvaronEnsureObserver, typeof window.__zelvaronCollectionLoad,"
                         " typeof window.__zelvaronCollectionObserveRequest, typeof window.__zelvaronCollectorGen]"),
              "[\"undefined\",\"undefined\",\"undefined\",\"undefined\"]");
    resource(list({item(1)}, ",\"cursor\":\"1234\",\"search_id\":\"abc\",\"log_pb\":{\"impr_id\":\"x\"},"
                             "\"hasMore\":false"),
             "/api/following/item_list/?cursor=0");
    resource("{\"statusCode\":10201,\"itemList\":[]}", "/api/following/item_list/");
    resource("", "/api/following/item_list/");
    resource("not json", "/api/following/item_list/");
    resource("", "/api/following/item_list/", 403);
    EXPECT_EQ(kinds(), (kinds_t{"search-http", "search-batch", "search-end", "search-http", "search-http",
                                "search-http", "search-http"}));
    EXPECT_EQ(pick(last("search-batch"), "Object.keys(m).sort().join()"), "\"generation,kind,payload,sourceUrl\"");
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
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({2})) << "a fresh instance holds only its own items";
}

// ---- the page's own requests ----

TEST_F(collector9_test, ObservesThePagesOwnFetch)
{
    open("/following", "following", "<main></main>", fake_fetch);
    page->eval("window.__zvAnswer = { status: 200, body: " + quoted(list({item(1), item(2)}, ",\"hasMore\":false")) +
               " };"
               "fetch('/api/following/item_list/?count=2').then(function (r) { return r.text(); })"
               ".then(function (t) { window.__zvPageGot = t.length; }); 0");
    ASSERT_TRUE(page->wait_for([&] { return last("search-end") != "{}"; })) << testing::PrintToString(kinds());
    EXPECT_EQ(kinds(), (kinds_t{"search-http", "search-batch", "search-end"}));
    EXPECT_EQ(ids_of_payload(last("search-end")), ids({1, 2}));
    EXPECT_TRUE(page->wait_for([&] { return page->eval("typeof window.__zvPageGot") == "\"number\""; }))
        << "the page still reads its body";

    // An error status is reported and its body left alone; another API is not looked at.
    page->messages.clear();
    page->eval("window.__zvAnswer = { status: 500, body: " + quoted(list({item(3)})) + " };"
               "fetch('/api/user/detail/'); fetch('/api/following/item_list/?cursor=2'); 0");
    ASSERT_TRUE(page->wait_for([&] { return last("search-http") != "{}"; }));
    page->settle();
    EXPECT_EQ(kinds(), kinds_t{"search-http"});
    EXPECT_EQ(pick(last("search-http"), "m.status"), "500");
}

// ---- the scan step ----

TEST_F(collector9_test, ScansOnlyWithAMainContainer)
{
    // Links outside the three containers are not taken, and the page text
    // is not read.
    open("/search?q=pho", "search",
         "<div id=\"app\"><a href=\"/@bep_nha/video/" + id_of(1) + "\">one</a><p>No results</p></div>");
    advance(6000);
    scan();
    EXPECT_EQ(kinds(), kinds_t{});

    open("/search?q=pho", "search",
         "<div id=\"column-list-container\"><a href=\"/@bep_nha/video/" + id_of(1) + "\">one</a></div>");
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
