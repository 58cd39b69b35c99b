// The login browser's collector in a real page: built by the shared builder
// under basic-login's profile, evaluated in a headless web view on
// documents loaded under service addresses, with a clock the test drives
// and the page's requests answered without a network. Covers where it
// differs from the worker's earlier collector, and that the login
// browser's bridge takes what it sends; what it shares with other
// templates is tested over all of them in collector_shared_test.cpp.
#include <gtest/gtest.h>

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
#include "run.h"

namespace {

const std::string origin = "https://www.zelvaron.test";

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
        run_set_session_dir(path.c_str());
    }
    ~session_dir()
    {
        run_set_session_dir(nullptr);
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
    explicit navigation_watch(WebKitWebView *v)
        : view(v)
    {
        id = g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide), &targets);
    }
    ~navigation_watch() { g_signal_handler_disconnect(view, id); }

    static gboolean on_decide(WebKitWebView *, WebKitPolicyDecision *decision,
                              WebKitPolicyDecisionType type, gpointer data)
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

class login_collector_test : public collector_page_test {
protected:
    static void SetUpTestSuite()
    {
        profile = login_profile;
        collector_page_test::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        collector_page_test::TearDownTestSuite();
        profile = current_worker_profile;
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
    EXPECT_EQ(script.find("__ZV_"), std::string::npos)
        << "every placeholder of the template is filled";
    for (const char *filled : {"var generation = 7;", "var collection = 'friends';",
                               "var skipText = '12,,34';", "var selecting = true === true;"})
        EXPECT_NE(script.find(filled), std::string::npos) << filled;
    EXPECT_NE(build("Friends", false, "1, 2")
                  .find("var collection = 'search';\n  var skipText = '';\n"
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
    EXPECT_EQ(page->eval(
                  "[typeof window.__zelvaronSearchResource, typeof window.__zelvaronEnsureObserver,"
                  " typeof window.__zelvaronCollectionLoad, typeof window.__zelvaronCollectorGen]"),
              "[\"undefined\",\"undefined\",\"undefined\",\"undefined\"]");
}

// ---- items ----

TEST_F(login_collector_test, TakesAnIdOnceAndNeverAPhotoPost)
{
    open("/search?q=pho", "search",
         "<main><a href=\"/@bep_nha/video/" + id_of(1) + "\">one</a></main>");
    advance(4000);
    scan();
    EXPECT_EQ(pick(last("search-batch"), "JSON.parse(m.payload).itemList[0].video"),
              "{\"cover\":\"\"}");

    // The playable item of the link's id does not replace the link item, a
    // photo post is refused even with a video, and a repeated id is ignored.
    std::string photo_with_video = item(4, ",\"imagePost\":{\"images\":[{\"u\":1}]}");
    respond("/api/search/item/full/?keyword=pho",
            list({item(1), photo(3), photo_with_video, item(2, ",\"locationCreated\":\"VN\""),
                  item(2)}));
    std::string batch = last("search-batch");
    EXPECT_EQ(ids_of_payload(batch), ids({1, 2}));
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[0].video"), "{\"cover\":\"\"}");
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[1]"),
              "{\"id\":\"" + id_of(2)
                  + "\",\"desc\":\"d2\",\"author\":{\"uniqueId\":\"bep_nha\"},"
                    "\"video\":{\"playAddr\":\""
                  + origin + "/media/" + id_of(2)
                  + ".mp4\"},"
                    "\"stats\":{\"diggCount\":5},\"locationCreated\":\"VN\"}");

    // A response of known ids only adds nothing and publishes nothing.
    page->messages.clear();
    respond("/api/search/item/full/?keyword=pho", list({item(1), item(2), photo(5)}));
    EXPECT_EQ(kinds(), kinds_t{"search-http"});
}

// The bridge keeps the untrimmed item the user chose.
TEST_F(login_collector_test, TheLoginBridgeTakesTheSelection)
{
    open("/search?q=pho", "search", "<main></main>", true);
    respond("/api/search/item/full/?keyword=pho", items(1, 3));
    page->eval("history.pushState(null, '', '/@Bep_Nha/video/" + id_of(2) + "'); 0");
    scan();
    std::string selected = last("search-selected");
    ASSERT_NE(selected, "{}") << testing::PrintToString(kinds());

    session_dir session;
    to_bridge(page->messages, origin + "/@Bep_Nha/video/" + id_of(2));
    EXPECT_EQ(session.read("search-selected-batch.json"), payload_of(selected));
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
    EXPECT_FALSE(
        page->wait_for([&] { return !watch.targets.empty(); }, std::chrono::milliseconds(300)));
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
         "<script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" type=\"application/json\">" + data
             + "</script>" + links);
    advance(4000);
    scan();
    scan();
    EXPECT_EQ(count("search-batch"), 1u);
    EXPECT_EQ(ids_of_payload(last("search-batch")), ids({3}));

    // Other kinds never take links.
    open("/following", "following",
         "<main><a href=\"/@bep_nha/video/" + id_of(1) + "\">one</a></main>");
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
    respond("/api/following/item_list/",
            list({item(1), item(2)}, ",\"hasMore\":false,\"cursor\":\"55\""));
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
