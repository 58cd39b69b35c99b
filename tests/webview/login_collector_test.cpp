// The login browser's collector in a real page: built by the shared builder
// under basic-login's profile, evaluated in a headless web view on
// documents loaded under service addresses, with a clock the test drives
// and the page's requests answered without a network. Covers where it
// differs from the worker's earlier collector, and that the login
// browser's bridge takes what it sends.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <jsc/jsc.h>

#include "bridge.h"
#include "login_profile.h"
#include "page_driver.h"
#include "page_fixtures.h"
#include "page_script.h"
#include "state.h"

namespace {

const std::string origin = "https://www.zelvaron.test";

// The page's own requests, answered at once: __zvRespond makes an
// XMLHttpRequest whose send reports the given answer as its "loadend", and
// fetch answers with window.__zvAnswer (or rejects with its `reject`).
const char fake_requests[] = R"JS(
XMLHttpRequest.prototype.send = function () {
  var a = this.__zvAnswer;
  var self = this;
  function set(name, value) { Object.defineProperty(self, name, { value: value }); }
  set('responseURL', new URL(a.url, location.href).href);
  set('status', a.status);
  set('responseText', a.body);
  set('response', this.responseType === 'json' ? JSON.parse(a.body) : a.body);
  this.dispatchEvent(new Event('loadend'));
};
window.__zvRespond = function (url, status, body, type, moveTo) {
  var x = new XMLHttpRequest();
  x.open('GET', url);
  if (type) x.responseType = type;
  if (moveTo) history.pushState(null, '', moveTo);
  x.__zvAnswer = { url: url, status: status, body: body };
  x.send();
};
window.__zvAnswer = { status: 200, body: '' };
window.fetch = function (input) {
  if (window.__zvAnswer.reject) return Promise.reject(window.__zvAnswer.reject);
  var response = new Response(window.__zvAnswer.body, { status: window.__zvAnswer.status });
  Object.defineProperty(response, 'url', { value: new URL(String(input), location.href).href });
  window.__zvResponse = response;
  return Promise.resolve(response);
};
0;
)JS";

std::string items(int first, int last, const std::string &tail = "")
{
    std::vector<std::string> out;
    for (int n = first; n <= last; n++)
        out.push_back(item(n));
    return list(out, tail);
}

// The payload a message carries (serialised without spaces, so parsing and
// serialising it again gives the same text).
std::string payload_of(const std::string &message)
{
    return pick(message, "JSON.parse(m.payload)");
}

std::string read_file(const std::string &path)
{
    g_autofree char *text = nullptr;
    gsize n = 0;
    if (!g_file_get_contents(path.c_str(), &text, &n, nullptr))
        return "<missing>";
    return std::string(text, n);
}

// A session directory for the bridge, removed again with its key files.
struct session_dir {
    session_dir()
    {
        g_autofree char *d = g_dir_make_tmp("zv-login-collector-XXXXXX", nullptr);
        path = d ? d : "";
        worker.session_dir = g_strdup(path.c_str());
    }
    ~session_dir()
    {
        g_clear_pointer(&worker.session_dir, g_free);
        if (GDir *d = g_dir_open(path.c_str(), 0, nullptr)) {
            while (const char *name = g_dir_read_name(d))
                g_remove((path + "/" + name).c_str());
            g_dir_close(d);
        }
        g_rmdir(path.c_str());
    }
    std::string read(const std::string &name) const { return read_file(path + "/" + name); }
    std::string path;
};

// Hands the posted messages to the bridge as if the view showed `uri`.
void to_bridge(const std::vector<std::string> &messages, const std::string &uri)
{
    g_autoptr(JSCContext) context = jsc_context_new();
    for (const auto &m : messages) {
        g_autoptr(JSCValue) value = jsc_value_new_from_json(context, m.c_str());
        handle_page_message(value, uri.c_str());
    }
}

// Records, and stops, every navigation the page starts while it lives.
struct navigation_watch {
    explicit navigation_watch(WebKitWebView *v) : view(v)
    {
        id = g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide), &targets);
    }
    ~navigation_watch() { g_signal_handler_disconnect(view, id); }

    static gboolean on_decide(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                              gpointer data)
    {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        static_cast<std::vector<std::string> *>(data)->push_back(
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    WebKitWebView *view;
    gulong id = 0;
    std::vector<std::string> targets;
};

class login_collector_test : public shared_page_test {
protected:
    static void SetUpTestSuite()
    {
        profile = login_profile;
        shared_page_test::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        shared_page_test::TearDownTestSuite();
        profile = current_worker_profile;
    }
    static std::string build(const std::string &kind, bool select = false, const std::string &skip = "")
    {
        setenv("ZV_TIKTOK_SEARCH", "1", 1);
        setenv("ZV_SERVICE_HOST", "www.zelvaron.test", 1);
        setenv("ZV_SERVICE_DOMAIN", "zelvaron.test", 1);
        setenv("ZV_COLLECTION_KIND", kind.c_str(), 1);
        setenv("ZV_SEARCH_SKIP_IDS", skip.c_str(), 1);
        setenv("ZV_SEARCH_SELECT", select ? "1" : "0", 1);
        worker.generation = 7;
        g_autofree char *script = build_page_script();
        return script;
    }

    // A fresh document at the path with the collector installed.
    void open(const std::string &path, const std::string &kind = "search",
              const std::string &body = "<main></main>", bool select = false)
    {
        std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body +
                           "</body></html>";
        ASSERT_TRUE(page->load(html, origin + path)) << page->error();
        ASSERT_EQ(page->eval(clock_prelude), "0") << page->error();
        ASSERT_EQ(page->eval(fake_requests), "0") << page->error();
        ASSERT_NE(page->eval(build(kind, select)), "") << page->error();
        ASSERT_EQ(page->eval("typeof window.__zelvaronSearchScan"), "\"function\"");
    }

    // One XMLHttpRequest of the page (a service path, or a whole URL)
    // answered with this status and body; moved_to: the page address is
    // changed in the page between open and send.
    void respond(const std::string &request, const std::string &body, int status = 200,
                 const std::string &type = "", const std::string &moved_to = "")
    {
        std::string url = request.rfind("https://", 0) == 0 ? request : origin + request;
        ASSERT_EQ(page->eval("window.__zvRespond(" + quoted(url) + "," + std::to_string(status) + "," +
                             quoted(body) + "," + quoted(type) + "," + quoted(moved_to) + "); 0"),
                  "0")
            << page->error();
        page->settle();
    }

    void scan()
    {
        page->eval("window.__zelvaronSearchScan()");
        page->settle();
    }

    void advance(int ms) { page->eval("window.__zvClock += " + std::to_string(ms) + "; 0"); }

    bool page_flag(const std::string &expression)
    {
        return page->wait_for([&] { return page->eval(expression) == "true"; });
    }

    std::string last(const std::string &kind) const
    {
        for (auto m = page->messages.rbegin(); m != page->messages.rend(); ++m)
            if (pick(*m, "m.kind") == "\"" + kind + "\"")
                return *m;
        return "{}";
    }

    size_t count(const std::string &kind) const
    {
        size_t n = 0;
        for (const auto &k : kinds())
            n += k == kind;
        return n;
    }

    std::vector<std::string> kinds() const { return kinds_of(page->messages); }

};


using kinds_t = std::vector<std::string>;

// ---- the script ----

TEST_F(login_collector_test, BuildsItsOwnTemplateWithTheFourSettings)
{
    std::string script = build("friends", true, "12,,34");
    EXPECT_EQ(script.find("__ZV_"), std::string::npos) << "every placeholder of the template is filled";
    for (const char *filled : {"var generation = 7;", "var collection = 'friends';", "var skipText = '12,,34';",
                               "var selecting = true === true;"})
        EXPECT_NE(script.find(filled), std::string::npos) << filled;
    EXPECT_NE(build("Friends", false, "1, 2").find("var collection = 'search';\n  var skipText = '';\n"
                                                   "  var selecting = false === true;"),
              std::string::npos);

    // The worker editions keep their own templates.
    profile = earlier_worker_profile;
    std::string worker_script = build("following");
    profile = login_profile;
    EXPECT_NE(worker_script.find("window.__zelvaronSearchResource"), std::string::npos);
    EXPECT_NE(worker_script.find("var SERVICE_ORIGIN = \"" + origin + "\";"), std::string::npos);

    // In the page the scan step is its only window function.
    open("/following", "following");
    EXPECT_EQ(page->eval("[typeof window.__zelvaronSearchResource, typeof window.__zelvaronEnsureObserver,"
                         " typeof window.__zelvaronCollectionLoad, typeof window.__zelvaronCollectorGen]"),
              "[\"undefined\",\"undefined\",\"undefined\",\"undefined\"]");
}

// ---- items ----

TEST_F(login_collector_test, TakesAnIdOnceAndNeverAPhotoPost)
{
    open("/search?q=pho", "search", "<main><a href=\"/@bep_nha/video/" + id_of(1) + "\">one</a></main>");
    advance(4000);
    scan();
    EXPECT_EQ(pick(last("search-batch"), "JSON.parse(m.payload).itemList[0].video"), "{\"cover\":\"\"}");

    // The playable item of the link's id does not replace the link item, a
    // photo post is refused even with a video, and a repeated id is ignored.
    std::string photo_with_video = item(4, ",\"imagePost\":{\"images\":[{\"u\":1}]}");
    respond("/api/search/item/full/?keyword=pho",
            list({item(1), photo(3), photo_with_video, item(2, ",\"locationCreated\":\"VN\""), item(2)}));
    std::string batch = last("search-batch");
    EXPECT_EQ(ids_of_payload(batch), ids({1, 2}));
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[0].video"), "{\"cover\":\"\"}");
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[1]"),
              "{\"id\":\"" + id_of(2) + "\",\"desc\":\"d2\",\"author\":{\"uniqueId\":\"bep_nha\"},"
              "\"video\":{\"playAddr\":\"" + origin + "/media/" + id_of(2) + ".mp4\"},"
              "\"stats\":{\"diggCount\":5},\"locationCreated\":\"VN\"}");

    // A response of known ids only adds nothing and publishes nothing.
    page->messages.clear();
    respond("/api/search/item/full/?keyword=pho", list({item(1), item(2), photo(5)}));
    EXPECT_EQ(kinds(), kinds_t{"search-http"});
}

TEST_F(login_collector_test, SelectModePublishesNothingAndRemembersTheLatest96Items)
{
    open("/search?q=pho", "search", "<main><a id=\"v\" href=\"/@bep_nha/video/" + id_of(1) + "\">v</a></main>",
         true);
    for (int first : {1, 41, 81})
        respond("/api/search/item/full/?keyword=pho", items(first, first + 39, ",\"hasMore\":false"));
    advance(6000);
    scan();
    // A click the page makes itself is not the user's choice.
    page->eval("document.getElementById('v').addEventListener('click', function (e) { e.preventDefault(); });"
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
    std::string selected = last("search-selected");
    EXPECT_EQ(pick(selected, "JSON.parse(m.payload).itemList.map(function(x){return x.id + ' ' + x.music.title})"),
              "[\"" + id_of(25) + " m\"]")
        << "the untrimmed item";

    session_dir session;
    to_bridge(page->messages, origin + "/@Bep_Nha/video/" + id_of(25));
    EXPECT_EQ(session.read("search-selected-batch.json"), payload_of(selected));
}

// ---- pages and requests ----

struct rule_case {
    const char *name;
    const char *kind;
    std::string page;
    std::string request;
    bool allowed;
    const char *moved_to = "";  // the page address when the request is sent
};

void PrintTo(const rule_case &c, std::ostream *os) { *os << c.name; }

class login_rule_test : public login_collector_test, public testing::WithParamInterface<rule_case> {};

TEST_P(login_rule_test, DecidesWhichResponsesCount)
{
    const rule_case &c = GetParam();
    open(c.page, c.kind);
    respond(c.request, list({item(1)}), 200, "", c.moved_to);
    kinds_t expected;
    if (c.allowed)
        expected = {"search-http", "search-batch"};
    EXPECT_EQ(kinds(), expected);
}

const std::string handle32(32, 'a');

INSTANTIATE_TEST_SUITE_P(
    Rules, login_rule_test,
    testing::Values(
        rule_case{"FollowPath", "following", "/following", "/api/follow/whatever", true},
        rule_case{"FollowingPath", "following", "/following/", "/api/following/item_list/", true},
        rule_case{"FollowingRecommendRefused", "following", "/following",
                  "/api/recommend/item_list/?from_page=following", false},
        rule_case{"FriendPath", "friends", "/friend", "/api/friend/list/", true},
        rule_case{"FriendsPath", "friends", "/friends", "/api/friends/item_list/", true},
        rule_case{"FriendshipRefused", "friends", "/friends", "/api/friendship/item_list/", false},
        rule_case{"SearchUserApi", "search", "/search?q=pho", "/api/search/user/full/?keyword=pho", true},
        rule_case{"SearchWithoutQueryKeys", "search", "/search?q=pho", "/api/search/item/full/", true},
        rule_case{"SearchOneKeyDiffers", "search", "/search?q=pho", "/api/search/item/full/?keyword=pho&q=bun",
                  false},
        rule_case{"NotASearchApi", "search", "/search?q=pho", "/api/recommend/item_list/?keyword=pho", false},
        rule_case{"AnotherOrigin", "search", "/search?q=pho",
                  "https://zelvaron.test/api/search/item/full/?keyword=pho", false},
        rule_case{"IssuedOnAnotherSearch", "search", "/search?q=pho", "/api/search/item/full/", false,
                  "/search?q=bun"},
        rule_case{"HandleOf32", "search", "/@" + handle32, "/api/post/item_list/", true},
        rule_case{"HandleOf33", "search", "/@" + handle32 + "a", "/api/post/item_list/", false},
        rule_case{"TagPage", "search", "/tag/pho", "/api/challenge/item_list/", true},
        rule_case{"ForYouPage", "search", "/foryou", "/api/recommend/item_list/", false}),
    [](const testing::TestParamInfo<rule_case> &i) { return std::string(i.param.name); });

// Only the video lane ends the run, and only a false or 0 says so.
TEST_F(login_collector_test, OnlyTheVideoLaneEndsTheRun)
{
    struct {
        const char *kind;
        const char *page;
        const char *request;
        const char *tail;
        bool ends;
    } cases[] = {
        {"search", "/search?q=pho", "/api/search/item/full/?keyword=pho", ",\"hasMore\":0", true},
        {"search", "/search/video?q=pho", "/api/search/video/full/?q=pho", ",\"has_more\":false", true},
        {"search", "/search?q=pho", "/api/search/user/full/?keyword=pho", ",\"hasMore\":false", false},
        {"search", "/@bep_nha", "/api/post/item_list/", ",\"hasMore\":false", true},
        {"following", "/following", "/api/following/item_list/", ",\"hasMore\":\"0\"", false},
        {"friends", "/friends", "/api/friends/item_list/", ",\"has_more\":0", true},
    };
    for (const auto &c : cases) {
        open(c.page, c.kind);
        respond(c.request, list({item(1)}, c.tail));
        kinds_t expected = {"search-http", "search-batch"};
        if (c.ends)
            expected.push_back("search-end");
        EXPECT_EQ(kinds(), expected) << c.page << " " << c.request << c.tail;
    }
}

// The cap of 48 is not the end of the collection: when items had to be
// left out, a later "no more" (or a no-results text) ends nothing.
TEST_F(login_collector_test, ACapIsNotAnEnd)
{
    open("/search?q=pho", "search", "<main><p>Hết kết quả</p></main>");
    respond("/api/search/item/full/?keyword=pho", list(numbered_items(1, 30), ",\"has_more\":1"));
    respond("/api/search/item/full/?keyword=pho&offset=30", list(numbered_items(31, 30), ",\"has_more\":0"));
    EXPECT_EQ(pick(last("search-batch"), "JSON.parse(m.payload).itemList.length"), "48");
    advance(20001);
    scan();
    kinds_t sent = kinds();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "search-end"), 0) << testing::PrintToString(sent);

    open("/search?q=pho", "search");
    respond("/api/search/item/full/?keyword=pho", list(numbered_items(1, 24), ",\"has_more\":1"));
    respond("/api/search/item/full/?keyword=pho&offset=24", list(numbered_items(25, 24), ",\"has_more\":0"));
    EXPECT_EQ(pick(last("search-end"), "JSON.parse(m.payload).itemList.length"), "48");
}

// ---- the page's own requests ----

TEST_F(login_collector_test, TheFetchWrapperSettlesLikeTheWrappedFetch)
{
    open("/following", "following");
    page->eval("window.__zvAnswer = { status: 200, body: " + quoted(list({item(1), item(2)}, ",\"hasMore\":false")) +
               " };"
               "fetch('/api/following/item_list/?count=2').then(function (r) {"
               "  window.__zvSame = r === window.__zvResponse; return r.text(); })"
               ".then(function (t) { window.__zvText = t.length; }); 0");
    ASSERT_TRUE(page->wait_for([&] { return last("search-end") != "{}"; })) << testing::PrintToString(kinds());
    EXPECT_EQ(kinds(), (kinds_t{"search-http", "search-batch", "search-end"}));
    EXPECT_EQ(ids_of_payload(last("search-end")), ids({1, 2}));
    EXPECT_TRUE(page_flag("window.__zvSame === true && typeof window.__zvText === 'number'"))
        << "the page gets the very response and still reads its body";

    // A rejection reaches the page as it is, and nothing is reported.
    page->messages.clear();
    page->eval("window.__zvAnswer = { reject: new TypeError('offline') };"
               "var wanted = window.__zvAnswer.reject;"
               "fetch('/api/following/item_list/').catch(function (e) { window.__zvCaught = e === wanted; }); 0");
    EXPECT_TRUE(page_flag("window.__zvCaught === true"));

    // An error status is reported and its body left alone.
    page->eval("window.__zvAnswer = { status: 500, body: " + quoted(list({item(3)})) + " };"
               "fetch('/api/following/item_list/?cursor=2'); 0");
    ASSERT_TRUE(page->wait_for([&] { return last("search-http") != "{}"; }));
    page->settle();
    EXPECT_EQ(kinds(), kinds_t{"search-http"});
    EXPECT_EQ(pick(last("search-http"), "m.status"), "500");
}

TEST_F(login_collector_test, AFetchedBodyIsReadUpTo4194304Bytes)
{
    for (int size : {4194304, 4194305}) {
        open("/following", "following");
        // The list padded with white space to the size, built in the page.
        page->eval("var base = " + quoted(list({item(1)})) + ";"
                   "window.__zvAnswer = { status: 200, body: base + ' '.repeat(" + std::to_string(size) +
                   " - base.length) };"
                   "fetch('/api/following/item_list/').then(function (r) { return r.text(); })"
                   ".then(function (t) { setTimeout(function () { window.__zvRead = t.length; }, 0); }); 0");
        ASSERT_TRUE(page_flag("window.__zvRead === " + std::to_string(size)));
        page->settle();
        kinds_t expected = {"search-http"};
        if (size == 4194304)
            expected.push_back("search-batch");
        EXPECT_EQ(kinds(), expected) << size;
    }
}

TEST_F(login_collector_test, AnXhrAnswerIsTakenByItsResponseType)
{
    struct {
        const char *type;
        int status;
        std::string body;
        kinds_t expected;
    } cases[] = {
        {"json", 200, list({item(1)}, ",\"hasMore\":false"), {"search-http", "search-batch", "search-end"}},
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

// ---- the scan step ----

TEST_F(login_collector_test, FriendsFollowsOnlyALinkNamedFriends)
{
    open("/foryou", "friends",
         "<main><a href=\"/friends\">Friends list</a><a href=\"/friendship\">Friends</a>"
         "<a href=\"/following\">Friends</a><a href=\"/friend/\">\n  bạn bè </a></main>");
    {
        navigation_watch watch(page->view());
        scan();
        ASSERT_TRUE(page->wait_for([&] { return !watch.targets.empty(); }));
        EXPECT_EQ(watch.targets, std::vector<std::string>{origin + "/friend/"});
    }

    // Without such a link nothing happens, however long the page is complete.
    open("/", "friends", "<main><a href=\"/friends\">Gợi ý</a></main>");
    navigation_watch watch(page->view());
    for (int i = 0; i < 3; i++) {
        scan();
        advance(6001);
    }
    scan();
    EXPECT_FALSE(page->wait_for([&] { return !watch.targets.empty(); }, std::chrono::milliseconds(300)));
    EXPECT_EQ(kinds(), kinds_t{});
}

TEST_F(login_collector_test, LinkItemsOnlyForASearchWithoutResponseData)
{
    const std::string links = "<main><a href=\"/@bep_nha/video/" + id_of(1) + "\">one</a></main>";
    // Once a response was published the links are left alone.
    open("/search?q=pho", "search", links);
    respond("/api/search/user/full/?keyword=pho", list({item(2)}));
    advance(4000);
    scan();
    EXPECT_EQ(count("search-batch"), 1u);
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({2}));

    // So is hydration data.
    std::string data = "{\"__DEFAULT_SCOPE__\":{\"webapp.search-detail\":" + list({item(3)}) + "}}";
    open("/search?q=pho", "search",
         "<script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" type=\"application/json\">" + data + "</script>" +
             links);
    advance(4000);
    scan();
    scan();
    EXPECT_EQ(count("search-batch"), 1u);
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({3}));

    // Other kinds never take links.
    open("/following", "following", "<main><a href=\"/@bep_nha/video/" + id_of(1) + "\">one</a></main>");
    advance(4000);
    scan();
    EXPECT_EQ(kinds(), kinds_t{});
}

// The no-results check runs only after 20 s, and also with items captured.
TEST_F(login_collector_test, ANoResultsTextEndsTheRunAfterTwentySeconds)
{
    open("/search?q=pho", "search", "<main><p>Không có kết quả</p></main>");
    respond("/api/search/user/full/?keyword=pho", list({item(1)}));
    advance(20000);
    scan();
    EXPECT_EQ(last("search-end"), "{}");
    advance(1);
    scan();
    EXPECT_EQ(ids_of_payload(last("search-end")), ids({1}));

    // Without a main container the page text is not read.
    open("/search?q=pho", "search", "<div id=\"app\"><p>No results</p></div>");
    advance(20001);
    scan();
    EXPECT_EQ(kinds(), kinds_t{});
}

// ---- the bridge ----

TEST_F(login_collector_test, TheLoginBridgeTakesWhatItSends)
{
    session_dir session;
    const std::string here = origin + "/following";
    open("/following", "following");
    respond("/api/following/item_list/", "", 403);
    to_bridge(page->messages, here);
    EXPECT_EQ(session.read("search-http-status"), "403");
    EXPECT_EQ(session.read("search-failure-code"), "403");

    page->messages.clear();
    respond("/api/following/item_list/", list({item(1), item(2)}, ",\"hasMore\":false,\"cursor\":\"55\""));
    ASSERT_EQ(kinds(), (kinds_t{"search-http", "search-batch", "search-end"}));
    to_bridge(page->messages, here);
    EXPECT_EQ(session.read("search-http-status"), "200");
    EXPECT_EQ(session.read("search-failure-code"), "<missing>");
    EXPECT_EQ(session.read("search-page-url"), here);
    EXPECT_EQ(session.read("search-batch.json"), payload_of(last("search-end")));
    EXPECT_EQ(session.read("search-ended"), "1");
    EXPECT_EQ(session.read("search-ready"), "1");
    EXPECT_EQ(session.read("collection-cursor"), "<missing>");
    EXPECT_EQ(session.read("collection-page.json"), "<missing>");
}

}  // namespace

int main(int argc, char **argv) { return run_page_tests(argc, argv); }
