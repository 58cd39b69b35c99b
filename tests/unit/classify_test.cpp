// URL classification, as tables of the URLs the worker meets.

#include <cstdlib>

#include <gtest/gtest.h>

#include "classify.h"
#include "settings.h"

namespace {

const char *S = "https://www.zelvaron.test";

// Sets the host and domain the classifiers compare against and clears the two collection settings,
// so that the table in CollectionEndpoints can't affect a test that runs after it.
class Classify : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_setting("ZV_SERVICE_HOST", "www.zelvaron.test");
        set_setting("ZV_SERVICE_DOMAIN", "zelvaron.test");
        set_setting("ZV_TIKTOK_SEARCH", nullptr);
        set_setting("ZV_COLLECTION_KIND", nullptr);
    }
    static std::string u(const char *path) { return std::string(S) + path; }
};

// Only https on the full host or the bare domain passes; another subdomain such as "m." does not,
// nor does a host that merely begins with the right name. When an exact path is given it must
// match whole, including the last slash, while query and fragment are ignored.
TEST_F(Classify, ServiceUrls)
{
    struct {
        std::string url;
        const char *exact;
        bool expected;
    } cases[] = {
        {u("/foryou"), nullptr, true},
        {"https://zelvaron.test/x", nullptr, true},
        {"http://www.zelvaron.test/foryou", nullptr, false},
        {"https://m.zelvaron.test/foryou", nullptr, false},
        {"https://www.zelvaron.test.evil/", nullptr, false},
        {"", nullptr, false},
        {"not a url", nullptr, false},
        {u("/api/recommend/item_list/?count=8"), "/api/recommend/item_list/", true},
        {u("/api/recommend/item_list"), "/api/recommend/item_list/", false},
        {u("/foryou#x"), "/foryou", true},
        {u("/%66oryou"), "/foryou", true},  // the path is compared decoded
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_service_url(c.url.c_str(), c.exact), c.expected) << c.url;
    // Null is a valid argument and means no match, so callers need no check of their own. The
    // second argument may be left out.
    EXPECT_FALSE(is_service_url(nullptr));
}

// The rows sit on both sides of the limits: 8 digits pass and 7 fail, 19 pass and 25 fail, a name
// of 32 characters passes and one of 33 fails. Dots and underscores are allowed in a name, a
// hyphen is not. A last slash or a query does no harm.
TEST_F(Classify, VideoPages)
{
    struct {
        std::string url;
        bool expected;
    } cases[] = {
        {u("/@a.b_c/video/12345678/"), true},
        {u("/@user/video/1234567890123456789?lang=vi"), true},
        {u("/@user/video/1234567"), false},
        {u("/@user/video/1234567890123456789012345"), false},
        {u("/@") + std::string(33, 'a') + "/video/12345678", false},
        {u("/@") + std::string(32, 'a') + "/video/12345678", true},
        {u("/@us-er/video/12345678"), false},
        {"http://www.zelvaron.test/@user/video/12345678", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_video_page_url(c.url.c_str()), c.expected) << c.url;
}

// Routes compare case, so "/Search" is "other". The returned names are labels and not path parts:
// "/friend" gives "friends", and "/" gives "foryou". A tag page needs a name after "/tag", and
// text that can't be parsed falls back to "other".
TEST_F(Classify, PageRoutes)
{
    struct {
        std::string url;
        const char *route;
    } cases[] = {
        {S, "other"},  // no path at all is not the feed
        {u("/"), "foryou"},
        {u("/foryou?lang=vi-VN"), "foryou"},
        {u("/search?q=cats"), "search"},
        {u("/search/video?q=cats#top"), "search"},
        {u("/Search"), "other"},
        {u("/FOLLOWING"), "other"},
        {u("/following/"), "following"},
        {u("/friend"), "friends"},
        {u("/login/qrcode?lang=vi-VN"), "login"},
        {u("/@someone"), "channel"},
        {u("/tag/cats"), "tag"},
        {u("/tag"), "other"},
        {"::", "other"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(page_route(c.url.c_str()), c.route) << c.url;
}

// The three labels are worked out separately and may disagree. The prefetch address has category
// "recommend" but family "other", and "/api/following/" is family "following" but category
// "follow". Names match as whole path parts, so "friendship" is not "friend".
TEST_F(Classify, ApiLabels)
{
    struct {
        const char *path;
        const char *family, *category, *endpoint;
    } cases[] = {
        {"/api/recommend/item_list/", "recommend", "recommend", "item_list"},
        {"/api/prefetch/recommend/item_list/", "other", "recommend", "item_list"},
        {"/api/friendship/x", "other", "other", "other"},
        {"/api/friend/list/", "friends", "friends", "list"},
        {"/api/following/item_list/", "following", "follow", "item_list"},
        {"/api/search/general/full/", "search", "search", "other"},
        {"/api/post/item_list/", "post", "post", "item_list"},
        {"/api/challenge/detail/", "challenge", "challenge", "other"},
        {"/api/user/feed/", "other", "other", "feed"},
        {"/api/x/discover/", "other", "other", "discover"},
        {"/api/x/user_list/", "other", "other", "user_list"},
        {"/api/recommend/other", "recommend", "recommend", "recommend"},
    };
    for (const auto &c : cases) {
        // The query carries an endpoint name as bait. A search through the whole address instead
        // of the path would label "/api/challenge/detail/" as "item_list" and not "other".
        std::string url = u(c.path) + "?q=/item_list/";
        EXPECT_STREQ(api_family(url.c_str()), c.family) << c.path;
        EXPECT_STREQ(request_category(url.c_str()), c.category) << c.path;
        EXPECT_STREQ(api_endpoint(url.c_str()), c.endpoint) << c.path;
    }
    EXPECT_STREQ(api_endpoint(nullptr), "other");
}

// The answer depends on the mode, the kind, the endpoint and the page together.
// "/api/recommend/item_list/" counts on the "following" page for kind "following", but not on that
// page for kind "search". Channel and tag pages have endpoints of their own: "post" fits the first
// and "challenge" the second.
TEST_F(Classify, CollectionEndpoints)
{
    struct {
        const char *search, *kind;
        const char *api, *page;
        bool expected;
    } cases[] = {
        {"1", "following", "/api/recommend/item_list/", "/following", true},
        {"1", "following", "/api/follow/item_list/?from_page=x", "/following/", true},
        {"1", "following", "/api/friend/item_list/", "/following", false},
        {"1", "search", "/api/recommend/item_list/", "/following", false},
        {"1", "friends", "/api/friends/item_list/", "/friend/", true},
        {"1", "search", "/api/search/general/full/", "/search?q=a", true},
        {"1", "search", "/api/search/item/full/", "/search/video", true},
        {"1", "anything", "/api/post/item_list/", "/@someone", true},
        {"1", "search", "/api/post/item_list/", "/tag/x", false},
        {"1", "search", "/api/challenge/item_list/", "/tag/x", true},
        {"1", nullptr, "/api/search/general/full/", "/search", false},
        {"0", "search", "/api/search/general/full/", "/search", false},
    };
    for (const auto &c : cases) {
        set_setting("ZV_TIKTOK_SEARCH", c.search);
        // A null kind clears the setting, so the row tests a missing value and not the one left by
        // the row before.
        if (c.kind)
            set_setting("ZV_COLLECTION_KIND", c.kind);
        else
            set_setting("ZV_COLLECTION_KIND", nullptr);
        EXPECT_EQ(is_collection_endpoint(u(c.api).c_str(), u(c.page).c_str()), c.expected)
            << c.kind << " " << c.api << " on " << c.page;
    }
    // The last row left the mode at "0", which alone would refuse the next call and hide whether
    // the http scheme is checked.
    set_setting("ZV_TIKTOK_SEARCH", "1");
    set_setting("ZV_COLLECTION_KIND", "search");
    EXPECT_FALSE(is_collection_endpoint("http://www.zelvaron.test/api/post/item_list/",
                                        u("/@someone").c_str()));
}

}  // namespace
