// What the collector templates share, tested once over every template that
// has it: the current and earlier worker editions and the login browser's
// collector, each built by the shared builder under its program's profile
// and evaluated in a real page. The page's own requests are answered
// without a network, and a clock the test drives stands in for time. What
// only one edition does is tested in that edition's own file.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>
#include <jsc/jsc.h>

#include "login_profile.h"
#include "page_driver.h"
#include "page_fixtures.h"
#include "page_script.h"
#include "profile.h"

namespace {

const std::string origin = "https://www.zelvaron.test";

// A collector template as a program builds it.
struct edition {
    const char *name;
    web_profile profile;
    // The current worker installs the page observers by calling the
    // collector's installer; the others install them when evaluated.
    bool installs_on_call;
};

void PrintTo(const edition &e, std::ostream *os) { *os << e.name; }

const edition current_worker{"CurrentWorker", current_worker_profile, true};
const edition earlier_worker{"EarlierWorker", earlier_worker_profile, false};
const edition login_browser{"LoginBrowser", login_profile, false};

std::string edition_name(const testing::TestParamInfo<edition> &i) { return i.param.name; }

using kinds_t = std::vector<std::string>;

// Message kinds that every template sends; the current worker's progress,
// summary and read messages are its own file's business.
bool shared_kind(const std::string &kind)
{
    for (const char *k : {"search-http", "search-batch", "search-end", "search-unavailable",
                          "search-choice", "search-selected"})
        if (kind == k)
            return true;
    return false;
}

class collectors_test : public collector_page_test, public testing::WithParamInterface<edition> {
protected:
    void SetUp() override
    {
        collector_page_test::SetUp();
        profile = GetParam().profile;
        install_observers = GetParam().installs_on_call;
    }
    void TearDown() override { profile = current_worker_profile; }

    // The kinds every template sends, in order of arrival.
    kinds_t kinds() const
    {
        kinds_t out;
        for (const auto &k : kinds_of(page->messages))
            if (shared_kind(k))
                out.push_back(k);
        return out;
    }

    size_t count(const std::string &kind) const
    {
        kinds_t all = kinds();
        return std::count(all.begin(), all.end(), kind);
    }
};

// ---- every template ----

class every_template_test : public collectors_test {};

INSTANTIATE_TEST_SUITE_P(Templates, every_template_test,
                         testing::Values(current_worker, earlier_worker, login_browser),
                         edition_name);

// The page gets the wrapped fetch's own promise back: the same response,
// the same rejection, nothing chained in between. The response is judged
// by its own address, or by the request's when it has none.
TEST_P(every_template_test, TheFetchWrapperHandsBackThePagesOwnPromise)
{
    open("/following", "following");
    page->eval(
        "window.__zvAnswer = { status: 200, body: " + quoted(list({item(1)}))
        + " };"
          "var got = fetch('/api/following/item_list/');"
          "window.__zvSamePromise = got === window.__zvPromise;"
          "got.then(function (r) { window.__zvSame = r === window.__zvResponse; return r.text(); })"
          ".then(function (t) { window.__zvText = t.length; }); 0");
    EXPECT_EQ(page->eval("window.__zvSamePromise"), "true");
    EXPECT_TRUE(page_flag("window.__zvSame === true && typeof window.__zvText === 'number'"))
        << "the page gets the very response and still reads its body";
    ASSERT_TRUE(page->wait_for([&] { return last("search-batch") != "{}"; }))
        << testing::PrintToString(kinds());
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({1}));

    // A response without an address of its own is judged by the request's.
    page->eval("window.__zvAnswer = { status: 200, bare: true, body: " + quoted(list({item(2)}))
               + " };"
                 "fetch('/api/following/item_list/?cursor=1'); 0");
    ASSERT_TRUE(page->wait_for([&] { return ids_of_payload(last("search-batch")) == ids({1, 2}); }))
        << testing::PrintToString(kinds());

    page->eval("window.__zvAnswer = { reject: new TypeError('offline') };"
               "var wanted = window.__zvAnswer.reject;"
               "var failed = fetch('/api/following/item_list/');"
               "window.__zvSamePromise = failed === window.__zvPromise;"
               "failed.catch(function (e) { window.__zvCaught = e === wanted; }); 0");
    EXPECT_EQ(page->eval("window.__zvSamePromise"), "true");
    EXPECT_TRUE(page_flag("window.__zvCaught === true"));
}

// A visible verification overlay stops everything until it goes; one of
// zero size does not count. A response that arrives after the page moved
// to another search is not used.
TEST_P(every_template_test, RefusesBlockedPagesAndResponsesOfAnotherPage)
{
    open("/search?q=b", "search",
         "<main></main><div class=\"captcha-verify-container-main-page\"></div>");
    const std::string api = "/api/search/item/full/?keyword=b";
    respond(api, list({item(1)}));
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({1}));

    page->messages.clear();
    page->eval("document.querySelector('.captcha-verify-container-main-page').style.cssText="
               "'width:10px;height:10px'; 0");
    respond(api, list({item(2)}));
    advance(6000);
    scan();
    EXPECT_EQ(kinds(), kinds_t{});

    page->eval("document.querySelector('.captcha-verify-container-main-page').remove(); 0");
    respond(api, list({item(3)}));
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({1, 3}));

    page->messages.clear();
    page->eval(
        "window.__zvAnswer = { status: 200, body: " + quoted(list({item(4)}))
        + " };"
          "fetch('/api/search/item/full/?keyword=a').then(function () { window.__zvDone = true; });"
          "history.pushState(null, '', '/search?q=a'); 0");
    EXPECT_TRUE(page_flag("window.__zvDone === true"));
    page->settle();
    EXPECT_EQ(kinds(), kinds_t{});
}

// Items are found anywhere in the answer but under recommended or related
// keys; the unusable ones and those on the skip list are left out.
TEST_P(every_template_test, TakesOnlyUsableItemsFromAnywhereInTheAnswer)
{
    open("/following", "following", "<main></main>", false, "," + id_of(5) + ",,");
    std::string body = "{\"itemList\":[" + item(1) + "," + item(2, ",\"isAd\":true") + ","
        + item(3, ",\"privateItem\":true") + "," + item(4, ",\"isLive\":true") + "," + item(5) + ","
        + "{\"id\":\"1234567\",\"author\":{\"uniqueId\":\"short\"},\"video\":{}}," + "{\"id\":\""
        + id_of(6) + "\",\"author\":{\"uniqueId\":\"\"},\"video\":{}},"
        + "null],\"recommendList\":[" + item(9) + "],\"relatedItems\":[" + item(10) + "],"
        + "\"nested\":{\"deeper\":[" + item(11) + "]}}";
    respond("/api/following/item_list/", body);
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({1, 11}));
}

// A payload over 900000 bytes is cut from the end, and a run whose items
// did not all go out is not over, whatever the service says.
TEST_P(every_template_test, CutsThePayloadAtNineHundredThousandBytes)
{
    open("/following", "following");
    // Ten items of about 93000 UTF-8 bytes (31000 UTF-16 units) each.
    std::string desc;
    for (int i = 0; i < 31000; i++)
        desc += "ẩ";
    std::vector<std::string> entries;
    for (int i = 1; i <= 10; i++)
        entries.push_back(item(i, ",\"desc\":\"" + desc + "\""));
    respond("/api/following/item_list/", list(entries, ",\"hasMore\":false"));
    EXPECT_EQ(pick(last("search-batch"), "JSON.parse(m.payload).itemList.length"), "9");
    EXPECT_EQ(count("search-end"), 0u);
}

TEST_P(every_template_test, ScrollsAtMostTwentyTimes)
{
    std::string body = "<main><div id=\"list\" style=\"height:300px;overflow-y:auto\">"
                       "<div style=\"height:20000px\"></div></div></main>";
    open("/search?q=pho", "search", body);
    for (int i = 0; i < 25; i++) {
        advance(1001);
        scan();
    }
    EXPECT_EQ(page->eval("document.getElementById('list').scrollTop"), "8000");  // 20 steps of 400
}

// A link item is described by the link's title, else its text, else its
// picture's alternative text, else the handle, and shows the picture.
TEST_P(every_template_test, LinkItemsTakeTheirTextAndCoverFromTheLink)
{
    open("/search?q=pho", "search",
         "<main><a href=\"/@bep_nha/video/" + id_of(1)
             + "\" title=\"first\"><img src=\"/c1.jpeg\"></a>"
               "<a href=\"/@bep_nha/video/"
             + id_of(2)
             + "\">  second  </a>"
               "<a href=\"/@bep_nha/video/"
             + id_of(3)
             + "\"><img alt=\"third\"></a>"
               "<a href=\"/@bep_nha/video/"
             + id_of(4) + "\"></a></main>");
    advance(4000);
    scan();
    std::string batch = last("search-batch");
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[0]"),
              "{\"id\":\"" + id_of(1)
                  + "\",\"desc\":\"first\",\"author\":{\"uniqueId\":\"bep_nha\"},"
                    "\"video\":{\"cover\":\""
                  + origin + "/c1.jpeg\"}}");
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList.map(function (x) { return x.desc; })"),
              "[\"first\",\"second\",\"third\",\"@bep_nha\"]");
}

// The scan keeps the page's media paused and unloaded; media that are
// quiet already see no change from it, however often the worker scans.
TEST_P(every_template_test, QuietsThePagesMedia)
{
    open("/search?q=pho", "search", "<main><video id=\"v\" preload=\"auto\"></video></main>");
    // The video plays until its pause() is called.
    page->eval("var v = document.getElementById('v'); window.__zvPauses = 0;"
               "v.pause = function () { window.__zvPauses++; };"
               "Object.defineProperty(v, 'paused', { get: function () {"
               "  return window.__zvPauses > 0; } });"
               "window.__zvChanges = 0;"
               "new MutationObserver(function (r) { window.__zvChanges += r.length; })"
               "  .observe(v, { attributes: true }); 0");
    scan();
    EXPECT_EQ(page->eval("[window.__zvPauses, window.__zvChanges, v.preload]"), "[1,1,\"none\"]");
    scan();
    scan();
    EXPECT_EQ(page->eval("[window.__zvPauses, window.__zvChanges]"), "[1,1]");
}

TEST_P(every_template_test, AContinuationTakesLinksSoonerAndSkipsDeliveredIds)
{
    std::string body = "<main><a href=\"/@bep_nha/video/" + id_of(1)
        + "\">one</a>"
          "<a href=\"/@bep_nha/video/"
        + id_of(2)
        + "\">two</a>"
          "<a href=\"/@someone/video/"
        + id_of(3) + "\">other user</a></main>";
    open("/@Bep_Nha/", "search", body, false, id_of(1));
    advance(749);
    scan();
    EXPECT_TRUE(page->messages.empty());
    advance(1);
    scan();
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({2}));
}

TEST_P(every_template_test, SelectModeReportsTheChosenVideoOnly)
{
    std::string data =
        "{\"__DEFAULT_SCOPE__\":{\"webapp.video-detail\":{\"itemInfo\":{\"itemStruct\":"
        + item(1, ",\"extra\":{\"kept\":true}") + "}}}}";
    open("/@Bep_Nha/video/" + id_of(1), "search",
         "<script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" type=\"application/json\">" + data
             + "</script><main></main>",
         true);
    scan();
    std::string selected = last("search-selected");
    EXPECT_EQ(pick(selected, "JSON.parse(m.payload).itemList[0].extra"), "{\"kept\":true}");
    EXPECT_EQ(pick(selected, "JSON.parse(m.payload).itemList.length"), "1");

    // On the search page nothing is published, and a click the page makes
    // itself is not the user's choice.
    open("/search?q=pho", "search",
         "<main><a id=\"v\" href=\"/@bep_nha/video/" + id_of(1) + "\">v</a></main>", true);
    respond("/api/search/item/full/?keyword=pho", list({item(1), item(2)}, ",\"hasMore\":false"));
    advance(6000);
    scan();
    page->eval("document.getElementById('v').addEventListener('click', function (e) { "
               "e.preventDefault(); });"
               "document.getElementById('v').click(); 0");
    page->settle();
    EXPECT_EQ(kinds(), kinds_t{"search-http"});
}

// In select mode nothing is published, and the latest 96 items are kept
// untrimmed for the video the user chooses.
TEST_P(every_template_test, SelectModeRemembersTheLatest96Items)
{
    open("/search?q=pho", "search",
         "<main><a id=\"v\" href=\"/@bep_nha/video/" + id_of(1) + "\">v</a></main>", true);
    for (int first : {1, 41, 81})
        respond("/api/search/item/full/?keyword=pho",
                list(numbered_items(first, 40), ",\"hasMore\":false"));
    advance(6000);
    scan();
    // A click the page makes itself is not the user's choice.
    page->eval("document.getElementById('v').addEventListener('click', function (e) { "
               "e.preventDefault(); });"
               "document.getElementById('v').click(); 0");
    page->settle();
    EXPECT_EQ(kinds(), (kinds_t{"search-http", "search-http", "search-http"}));

    // The page moves to a chosen video without a new document: only the
    // 96 latest of the 120 items are still known.
    page->messages.clear();
    page->eval("history.pushState(null, '', '/@bep_nha/video/" + id_of(24) + "'); 0");
    scan();
    EXPECT_EQ(kinds(), kinds_t{});
    page->eval("history.pushState(null, '', '/@Bep_Nha/video/" + id_of(25) + "'); 0");
    scan();
    EXPECT_EQ(
        pick(last("search-selected"),
             "JSON.parse(m.payload).itemList.map(function(x){return x.id + ' ' + x.music.title})"),
        "[\"" + id_of(25) + " m\"]")
        << "the untrimmed item";
}

// ---- the two worker editions ----

class worker_template_test : public collectors_test {};

INSTANTIATE_TEST_SUITE_P(Templates, worker_template_test,
                         testing::Values(current_worker, earlier_worker), edition_name);

TEST_P(worker_template_test, TakesHydrationDataAtOnceAndLinksAfterAWhile)
{
    std::string data = "{\"__DEFAULT_SCOPE__\":{\"webapp.app-context\":{\"wid\":\"1\"},"
                       "\"webapp.search-detail\":"
        + list({item(1), item(2)})
        + ","
          "\"webapp.foryou\":"
        + list({item(20)}) + "}}";
    std::string body =
        "<script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" type=\"application/json\">" + data
        + "</script><main><a href=\"/@bep_nha/video/" + id_of(3)
        + "\">three</a>"
          "<nav><a href=\"/@bep_nha/video/"
        + id_of(4)
        + "\">nav</a></nav>"
          "<a href=\"https://zelvaron.test/@bep_nha/video/"
        + id_of(5)
        + "\">host</a>"
          "<a href=\"/@bep_nha/video/"
        + id_of(1) + "\">known</a></main>";
    open("/search?q=pho", "search", body);
    scan();
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({1, 2}));
    page->messages.clear();
    scan();  // unchanged hydration text, too early for links
    EXPECT_TRUE(page->messages.empty());
    advance(3999);
    scan();
    EXPECT_TRUE(page->messages.empty());
    advance(1);
    scan();
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({1, 2, 3}));
}

TEST_P(worker_template_test, FriendsWithoutALinkAreUnavailable)
{
    open("/foryou", "friends", "<main><a href=\"/following\">following</a></main>");
    scan();
    advance(6000);
    scan();
    EXPECT_EQ(count("search-unavailable"), 0u);
    advance(1);
    scan();
    scan();
    EXPECT_EQ(count("search-unavailable"), 2u);
    EXPECT_EQ(pick(last("search-unavailable"), "m.status"), "0");
}

// ---- the earlier editions: the earlier worker and the login browser ----

class earlier_template_test : public collectors_test {};

INSTANTIATE_TEST_SUITE_P(Templates, earlier_template_test,
                         testing::Values(earlier_worker, login_browser), edition_name);

struct rule_case {
    const char *name;
    const char *kind;
    std::string page;
    std::string request;
    bool allowed;
    const char *moved_to = "";  // the page address when the request is sent
};

const std::string handle32(32, 'a');

const rule_case rule_cases[] = {
    {"FollowPath", "following", "/following", "/api/follow/whatever", true},
    {"FollowingPath", "following", "/following/", "/api/following/item_list/", true},
    {"FollowingRecommendRefused", "following", "/following",
     "/api/recommend/item_list/?from_page=following", false},
    {"FriendPath", "friends", "/friend", "/api/friend/list/", true},
    {"FriendsPath", "friends", "/friends", "/api/friends/item_list/", true},
    {"FriendshipRefused", "friends", "/friends", "/api/friendship/item_list/", false},
    {"SearchUserApi", "search", "/search?q=pho", "/api/search/user/full/?keyword=pho", true},
    {"SearchWithoutQueryKeys", "search", "/search?q=pho", "/api/search/item/full/", true},
    {"SearchOtherKeyword", "search", "/search?q=pho", "/api/search/item/full/?keyword=bun", false},
    {"SearchOneKeyDiffers", "search", "/search?q=pho", "/api/search/item/full/?keyword=pho&q=bun",
     false},
    {"NotASearchApi", "search", "/search?q=pho", "/api/recommend/item_list/?keyword=pho", false},
    {"AnotherOrigin", "search", "/search?q=pho",
     "https://zelvaron.test/api/search/item/full/?keyword=pho", false},
    {"IssuedOnAnotherSearch", "search", "/search?q=pho", "/api/search/item/full/", false,
     "/search?q=bun"},
    {"HandleOf32", "search", "/@" + handle32, "/api/post/item_list/", true},
    {"HandleOf33", "search", "/@" + handle32 + "a", "/api/post/item_list/", false},
    {"TagPage", "search", "/tag/pho", "/api/challenge/item_list/", true},
    {"ForYouPage", "search", "/foryou", "/api/recommend/item_list/", false},
};

TEST_P(earlier_template_test, DecidesWhichResponsesCount)
{
    for (const rule_case &c : rule_cases) {
        open(c.page, c.kind);
        respond(c.request, list({item(1)}), 200, "", c.moved_to);
        kinds_t expected;
        if (c.allowed)
            expected = {"search-http", "search-batch"};
        EXPECT_EQ(kinds(), expected) << c.name;
    }
}

struct end_case {
    const char *name;
    const char *kind;
    const char *page;
    const char *request;
    const char *tail;  // top-level members after the item list
    bool ends;
};

const end_case end_cases[] = {
    {"HasMoreFalse", "following", "/following", "/api/following/item_list/", ",\"hasMore\":false",
     true},
    {"HasMoreSnakeZero", "friends", "/friends", "/api/friends/item_list/", ",\"has_more\":0", true},
    {"HasMoreStringZero", "following", "/following", "/api/following/item_list/",
     ",\"hasMore\":\"0\"", false},
    {"HasMoreTrue", "following", "/following", "/api/following/item_list/", ",\"hasMore\":true",
     false},
    {"HasMoreMissing", "following", "/following", "/api/following/item_list/", "", false},
    {"SearchGeneral", "search", "/search?q=pho", "/api/search/general/full/?keyword=pho",
     ",\"has_more\":false", true},
    {"SearchItem", "search", "/search?q=pho", "/api/search/item/full/?keyword=pho",
     ",\"hasMore\":0", true},
    {"SearchVideo", "search", "/search/video?q=pho", "/api/search/video/full/?q=pho",
     ",\"hasMore\":0", true},
    {"SearchUserApi", "search", "/search?q=pho", "/api/search/user/full/?keyword=pho",
     ",\"hasMore\":false", false},
    {"UserPage", "search", "/@bep_nha", "/api/post/item_list/", ",\"hasMore\":false", true},
    {"TagPage", "search", "/tag/pho", "/api/challenge/item_list/", ",\"hasMore\":false", true},
};

// Only the video lane ends the run, and only a false or 0 says so.
TEST_P(earlier_template_test, OnlyTheVideoLaneEndsTheRun)
{
    for (const end_case &c : end_cases) {
        open(c.page, c.kind);
        respond(c.request, list({item(1)}, c.tail));
        kinds_t expected = {"search-http", "search-batch"};
        if (c.ends)
            expected.push_back("search-end");
        EXPECT_EQ(kinds(), expected) << c.name;
        if (c.ends) {
            EXPECT_EQ(pick(last("search-end"), "Object.keys(m).sort().join()"),
                      "\"generation,kind,payload,sourceUrl\"")
                << c.name;
        }
    }
}

// The cap of 48 is not the end of the collection: when items had to be
// left out, a later "no more" (or a no-results text) ends nothing, so that
// the player runs the collection again without the ids it has.
TEST_P(earlier_template_test, ACapIsNotAnEnd)
{
    open("/search?q=pho", "search", "<main><p>Hết kết quả</p></main>");
    respond("/api/search/item/full/?keyword=pho", list(numbered_items(1, 30), ",\"has_more\":1"));
    respond("/api/search/item/full/?keyword=pho&offset=30",
            list(numbered_items(31, 30), ",\"has_more\":0"));
    EXPECT_EQ(pick(last("search-batch"), "JSON.parse(m.payload).itemList.length"), "48");
    advance(20001);
    scan();
    EXPECT_EQ(count("search-end"), 0u) << testing::PrintToString(kinds());

    // What fits under the cap ends as before.
    open("/search?q=pho", "search");
    respond("/api/search/item/full/?keyword=pho", list(numbered_items(1, 24), ",\"has_more\":1"));
    respond("/api/search/item/full/?keyword=pho&offset=24",
            list(numbered_items(25, 24), ",\"has_more\":0"));
    EXPECT_EQ(pick(last("search-end"), "JSON.parse(m.payload).itemList.length"), "48");
}

TEST_P(earlier_template_test, ObservesThePagesOwnFetch)
{
    open("/following", "following");
    page->eval(
        "window.__zvAnswer = { status: 200, body: "
        + quoted(list({item(1), item(2)}, ",\"hasMore\":false"))
        + " };"
          "fetch('/api/following/item_list/?count=2').then(function (r) { return r.text(); })"
          ".then(function (t) { window.__zvPageGot = t.length; }); 0");
    ASSERT_TRUE(page->wait_for([&] { return last("search-end") != "{}"; }))
        << testing::PrintToString(kinds());
    EXPECT_EQ(kinds(), (kinds_t{"search-http", "search-batch", "search-end"}));
    EXPECT_EQ(ids_of_payload(last("search-end")), ids({1, 2}));
    EXPECT_TRUE(page_flag("typeof window.__zvPageGot === 'number'"))
        << "the page still reads its body";

    // A rejection reports nothing.
    page->messages.clear();
    page->eval(
        "window.__zvAnswer = { reject: new TypeError('offline') };"
        "fetch('/api/following/item_list/').catch(function () { window.__zvCaught = true; }); 0");
    EXPECT_TRUE(page_flag("window.__zvCaught === true"));
    page->settle();
    EXPECT_EQ(kinds(), kinds_t{});

    // An error status is reported and its body left alone; another API is
    // not looked at.
    page->eval("window.__zvAnswer = { status: 500, body: " + quoted(list({item(3)}))
               + " };"
                 "fetch('/api/user/detail/'); fetch('/api/following/item_list/?cursor=2'); 0");
    ASSERT_TRUE(page->wait_for([&] { return last("search-http") != "{}"; }));
    page->settle();
    EXPECT_EQ(kinds(), kinds_t{"search-http"});
    EXPECT_EQ(pick(last("search-http"), "m.status"), "500");
}

TEST_P(earlier_template_test, AFetchedBodyIsReadUpTo4194304Bytes)
{
    for (int size : {4194304, 4194305}) {
        open("/following", "following");
        // The list padded with white space to the size, built in the page.
        page->eval("var base = " + quoted(list({item(1)}))
                   + ";"
                     "window.__zvAnswer = { status: 200, body: base + ' '.repeat("
                   + std::to_string(size)
                   + " - base.length) };"
                     "fetch('/api/following/item_list/').then(function (r) { return r.text(); })"
                     ".then(function (t) { setTimeout(function () { window.__zvRead = t.length; }, "
                     "0); }); 0");
        ASSERT_TRUE(page_flag("window.__zvRead === " + std::to_string(size)));
        page->settle();
        kinds_t expected = {"search-http"};
        if (size == 4194304)
            expected.push_back("search-batch");
        EXPECT_EQ(kinds(), expected) << size;
    }
}

TEST_P(earlier_template_test, AnXhrAnswerIsTakenByItsResponseType)
{
    struct {
        const char *type;
        int status;
        std::string body;
        kinds_t expected;
    } cases[] = {
        {"json",
         200,
         list({item(1)}, ",\"hasMore\":false"),
         {"search-http", "search-batch", "search-end"}},
        {"text", 200, list({item(2)}), {"search-http", "search-batch"}},
        {"arraybuffer", 200, list({item(3)}), {"search-http"}},
        {"", 200, "not json", {"search-http"}},
        {"", 404, list({item(4)}), {"search-http"}},
    };
    for (const auto &c : cases) {
        open("/following", "following");
        respond("/api/following/item_list/", c.body, c.status, c.type);
        EXPECT_EQ(kinds(), c.expected) << "\"" << c.type << "\" " << c.status;
        EXPECT_EQ(pick(last("search-http"), "m.status"), std::to_string(c.status));
    }
}

}  // namespace

int main(int argc, char **argv) { return run_page_tests(argc, argv); }
