// Collection mode end to end: the signed-in stand-in serves collection
// pages whose page application fetches item lists with the page's request
// identity; the worker's collector takes the items, reads two pages itself
// and records where the collection stands in the session directory.
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <set>

#include "harness.h"
#include "run_child.h"

namespace {

const std::string origin = "https://www.zelvaron.test";

std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return out;
}

// Item ids of a payload, in order (a trimmed item begins with its id and
// its description).
std::vector<std::string> payload_ids(const std::string &payload)
{
    std::vector<std::string> out;
    std::regex id("\\{\"id\":\"([0-9]+)\",\"desc\"");
    for (std::sregex_iterator i(payload.begin(), payload.end(), id), end; i != end; ++i)
        out.push_back((*i)[1]);
    return out;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class collection_test : public e2e_test {
protected:
    void start_collection(const std::string &kind, const std::string &path,
                          const std::vector<std::string> &standin_args = {})
    {
        std::vector<std::string> args = {"--scenario", "signed-in", "--collections"};
        args.insert(args.end(), standin_args.begin(), standin_args.end());
        start_standin(args);
        worker_env["ZV_TIKTOK_SEARCH"] = "1";
        worker_env["ZV_COLLECTION_KIND"] = kind;
        worker_env["ZV_WEB_START_URL"] = origin + path;
        start_worker();
    }

    std::string key(const std::string &name) const { return read_text_file(session + "/" + name); }

    bool wait_key(const std::string &name, const std::string &value,
                  std::chrono::milliseconds timeout = 90s)
    {
        return wait_while_running([&] { return key(name) == value; }, timeout);
    }

    // The usable items of one page of a stand-in collection.
    std::vector<std::string> ids(const std::string &kind, const std::string &collection_key,
                                 int page, const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> argv = {"/usr/bin/python3", ZV_STANDIN_PATH,
                                         "--print-collection-ids",
                                         kind + ":" + collection_key + ":" + std::to_string(page)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        child_result r = run_child(argv);
        EXPECT_TRUE(r.exited(0)) << r.describe();
        return split(r.out, ',');
    }

    std::vector<std::string> batch_ids() const { return payload_ids(key("search-batch.json")); }

    // A following collection continued from the fourth page: the direct
    // read asks for pages 4 and 5 on /api/following/item_list/ (a path it
    // then owns), while the page asks for its first pages on the older
    // /api/follow/item_list/ with script elements, which the collector's
    // page observers never see and whose answers the page never shows.
    void start_forwarding_run(std::vector<std::string> standin_args)
    {
        ASSERT_EQ(mkdir(session.c_str(), 0700), 0);
        ASSERT_TRUE(write_whole_file(session + "/collection-resume-url",
                                     origin + "/api/following/item_list/?count=12&cursor=0"));
        worker_env["ZV_COLLECTION_CURSOR"] = "7300000000000003007";
        standin_args.insert(standin_args.end(),
                            {"--collection-fetcher", "script", "--collection-pages", "6"});
        start_collection("following", "/following", standin_args);
    }

    // Whether every item of that page is in the batch with its data.
    bool page_delivered(const std::vector<std::string> &page_ids) const
    {
        std::string batch = key("search-batch.json");
        for (auto &id : page_ids)
            if (batch.find("\"playAddr\":\"" + origin + "/media/" + id + "/play.mp4")
                == std::string::npos)
                return false;
        return !page_ids.empty();
    }

    // Index of the first worker line at or after `from` that begins with
    // prefix and contains part; -1 when there is none.
    long line_index(const std::string &prefix, const std::string &part, long from = 0) const
    {
        std::vector<std::string> lines = worker_lines();
        for (size_t i = from < 0 ? lines.size() : (size_t)from; i < lines.size(); i++) {
            if (lines[i].rfind(prefix, 0) == 0 && lines[i].find(part) != std::string::npos)
                return (long)i;
        }
        return -1;
    }
};

// ---- two pages of each kind of collection ----

struct kind_case {
    const char *name;
    const char *kind;        // ZV_COLLECTION_KIND
    const char *path;        // start page
    const char *page;        // the page the worker shows (the friends list is asked in Vietnamese)
    const char *collection;  // the stand-in's collection and key
    const char *key;
    const char *api;     // the item-list path the direct read asks
    const char *cursor;  // the cursor after the read's second page
};

void PrintTo(const kind_case &c, std::ostream *os) { *os << c.name; }

class collection_kind_test : public collection_test,
                             public testing::WithParamInterface<kind_case> {};

// The page fetches the first page itself; the direct read asks for both
// pages of the collection with the page's identity (signatures removed),
// and the second page ends the collection.
TEST_P(collection_kind_test, CollectsTwoPagesAndRecordsTheCursor)
{
    const kind_case &c = GetParam();
    start_collection(c.kind, c.path, {"--collection-pages", "2"});
    ASSERT_TRUE(wait_key("collection-read-complete", "1")) << "no complete direct read";
    ASSERT_TRUE(wait_key("search-ended", "1", 30s));

    EXPECT_EQ(key("collection-cursor"), c.cursor);
    EXPECT_EQ(key("collection-read-outcome"), "ok");
    EXPECT_EQ(key("search-ready"), "1");
    EXPECT_EQ(key("search-page-url"), origin + c.page);
    EXPECT_EQ(key("search-http-status"), "200");
    EXPECT_EQ(batch_ids(), join(ids(c.collection, c.key, 0), ids(c.collection, c.key, 1)));

    std::string batch = key("search-batch.json");
    EXPECT_EQ(batch.rfind("{\"itemList\":[{\"id\":\"", 0), 0u) << batch.substr(0, 80);
    EXPECT_EQ(batch.find("\"nickname\""), std::string::npos)
        << "authors are trimmed to their handle";
    EXPECT_EQ(batch.find("\"createTime\""), std::string::npos);
    EXPECT_EQ(batch.find("\"isAd\":true"), std::string::npos);

    std::string page = key("collection-page.json");
    EXPECT_NE(page.find(std::string("\"cursor\":\"") + c.cursor + "\""), std::string::npos)
        << page.substr(0, 400);
    EXPECT_NE(page.find("\"resumeCursor\":\"0\""), std::string::npos);
    EXPECT_NE(page.find("\"kind\":\"search-end\""), std::string::npos);
    EXPECT_NE(page.find("\"hasMore\":false"), std::string::npos);

    // The page's own requests carry its signatures; the read's do not.
    auto asked = requests_to(c.api);
    size_t signed_requests = 0, read_requests = 0;
    for (auto &line : asked) {
        if (line.find("X-Bogus=") != std::string::npos)
            signed_requests++;
        else if (line.find("device_id=7254000000000000001") != std::string::npos
                 && line.find("count=12") != std::string::npos
                 && line.find("_signature") == std::string::npos)
            read_requests++;
    }
    EXPECT_GE(signed_requests, 1u);
    EXPECT_EQ(read_requests, 2u) << testing::PrintToString(asked);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, collection_kind_test,
    testing::Values(kind_case{"Following", "following", "/following", "/following", "following", "",
                              "/api/following/item_list/", "7300000000000002007"},
                    kind_case{"Friends", "friends", "/friends", "/friends?lang=vi-VN", "friends",
                              "", "/api/friend/item_list/", "7300000000000002007"},
                    kind_case{"UserPosts", "post", "/@bep_nha", "/@bep_nha", "post", "bep_nha",
                              "/api/post/item_list/", "1700000000002"},
                    kind_case{"Tag", "post", "/tag/pho", "/tag/pho", "challenge", "pho",
                              "/api/challenge/item_list/", "1700000000002"},
                    kind_case{"SearchVideos", "search", "/search/video?q=pho",
                              "/search/video?q=pho", "search", "pho", "/api/search/item/full/",
                              "24"}),
    [](const testing::TestParamInfo<kind_case> &i) { return std::string(i.param.name); });

// The heavy page's application renders the same links and fetches the
// same item lists: the collection comes out as on the light page.
TEST_F(collection_test, OnTheHeavyPageCollectsAsOnTheLightOne)
{
    start_collection("following", "/following", {"--collection-pages", "2", "--page", "heavy"});
    ASSERT_TRUE(wait_key("collection-read-complete", "1")) << "no complete direct read";
    ASSERT_TRUE(wait_key("search-ended", "1", 30s));
    EXPECT_EQ(requests_to("/static/heavy-app.js").size(), 1u);
    EXPECT_EQ(key("collection-cursor"), "7300000000000002007");
    EXPECT_EQ(key("collection-read-outcome"), "ok");
    EXPECT_EQ(batch_ids(), join(ids("following", "", 0), ids("following", "", 1)));
}

// Photo posts (images, no video) are collected like videos.
TEST_F(collection_test, PhotoPostsAreCollected)
{
    start_collection("post", "/@bep_nha",
                     {"--collection-pages", "2", "--collection-items", "photos"});
    ASSERT_TRUE(wait_key("collection-read-complete", "1"));
    ASSERT_TRUE(wait_key("search-ended", "1", 30s));
    std::vector<std::string> photos = {"--collection-items", "photos"};
    EXPECT_EQ(batch_ids(),
              join(ids("post", "bep_nha", 0, photos), ids("post", "bep_nha", 1, photos)));
    std::string batch = key("search-batch.json");
    EXPECT_EQ(count_of(batch, "\"imagePost\":{\"images\":["), batch_ids().size());
    EXPECT_EQ(batch.find("\"video\":"), std::string::npos);
}

// A list of people without videos gives no items, but the read still
// goes on with its cursor.
TEST_F(collection_test, AUserListGivesNoItems)
{
    start_collection("following", "/following", {"--collection-items", "users"});
    ASSERT_TRUE(wait_key("collection-read-complete", "1"));
    EXPECT_EQ(key("collection-read-outcome"), "ok");
    EXPECT_EQ(key("collection-cursor"), "7300000000000002007");
    EXPECT_EQ(key("search-batch.json"), "{\"itemList\":[]}");
    EXPECT_GE(line_index("[collect14] page shape=user_list", "api_code=0 videos=0 records=6"), 0);
}

// ---- the end of a collection and its continuation ----

TEST_F(collection_test, SearchEndsWhenTheServiceHasNoMore)
{
    start_collection("search", "/search?q=pho", {"--collection-pages", "2"});
    ASSERT_TRUE(wait_key("search-ended", "1")) << "no end";
    EXPECT_EQ(key("search-ready"), "1");
    EXPECT_EQ(batch_ids(), join(ids("search", "pho", 0), ids("search", "pho", 1)));
    EXPECT_EQ(key("collection-cursor"), "24");
    std::smatch m;
    std::string answer =
        run_child({"/usr/bin/python3", ZV_STANDIN_PATH, "--print-collection", "search:pho:0"}).out;
    ASSERT_TRUE(std::regex_search(answer, m, std::regex("\"impr_id\":\"([0-9A-F]+)\"")));
    EXPECT_EQ(key("collection-search-id"), m[1].str());
    std::string page = key("collection-page.json");
    EXPECT_NE(page.find("\"kind\":\"search-end\""), std::string::npos) << page.substr(0, 300);
    EXPECT_NE(page.find("\"hasMoreKnown\":true"), std::string::npos);
    EXPECT_NE(page.find("\"hasMore\":false"), std::string::npos);
}

// A player that starts the worker again with what the first run left
// (cursor, delivered ids, the last item-list URL) gets only new items: the
// page of that cursor, without anything delivered before.
TEST_F(collection_test, AContinuationRunDeliversOnlyNewItems)
{
    start_collection("following", "/following", {"--collection-pages", "10"});
    ASSERT_TRUE(wait_key("collection-read-complete", "1"));
    ASSERT_TRUE(worker.stop(10s));
    std::vector<std::string> first = batch_ids();
    ASSERT_GE(first.size(), 12u);
    std::string cursor = key("collection-cursor");
    ASSERT_EQ(cursor.size(), 19u) << cursor;
    int next_page = (int)((std::stoull(cursor) - 7300000000000000007ull) / 1000);
    std::smatch m;
    std::string page = key("collection-page.json");
    ASSERT_TRUE(std::regex_search(page, m, std::regex("\"requestUrl\":\"([^\"]+)\"")))
        << page.substr(0, 300);
    std::string resume = m[1];

    std::string skip;
    for (auto &id : first)
        skip += (skip.empty() ? "" : ",") + id;
    for (const char *name :
         {"search-ready", "search-batch.json", "search-ended", "collection-read-complete"})
        remove((session + "/" + name).c_str());
    ASSERT_TRUE(write_whole_file(session + "/collection-resume-url", resume));
    worker_env["ZV_COLLECTION_CURSOR"] = cursor;
    worker_env["ZV_SEARCH_SKIP_IDS"] = skip;
    start_worker();

    ASSERT_TRUE(wait_key("collection-read-complete", "1"));
    ASSERT_TRUE(wait_key("search-ready", "1", 10s));
    std::vector<std::string> second = batch_ids();
    std::set<std::string> delivered(first.begin(), first.end());
    std::set<std::string> now(second.begin(), second.end());
    for (auto &id : second)
        EXPECT_EQ(delivered.count(id), 0u) << id << " delivered twice";
    for (auto &id : ids("following", "", next_page))
        EXPECT_TRUE(delivered.count(id) || now.count(id))
            << id << " of page " << next_page << " is missing";
    EXPECT_NE(key("collection-page.json").find("\"resumeCursor\":\"" + cursor + "\""),
              std::string::npos);
    // The read continued from the resume URL with the stored cursor.
    bool resumed = false;
    for (auto &line : requests_to("/api/following/item_list/"))
        resumed = resumed
            || (line.find("cursor=" + cursor) != std::string::npos
                && line.find("X-Bogus") == std::string::npos);
    EXPECT_TRUE(resumed);
}

// Run after run over a collection of six pages of 25 items, where the
// direct read's two pages pass the collector's cap of 48: a player that
// starts each run from what the last one left (cursor, item-list URL,
// delivered ids) and stops it once its read is done gets every usable
// item of the collection exactly once, in order, and then the end.

struct continuation_case {
    const char *name;
    const char *kind;        // ZV_COLLECTION_KIND
    const char *path;        // start page
    const char *collection;  // the stand-in's collection and key
    const char *key;
};

void PrintTo(const continuation_case &c, std::ostream *os) { *os << c.name; }

class collection_continuation_test : public collection_test,
                                     public testing::WithParamInterface<continuation_case> {};

TEST_P(collection_continuation_test, RunAfterRunDeliversEveryItemOnceInOrder)
{
    const continuation_case &c = GetParam();
    const int pages = 6;
    const std::vector<std::string> shape = {"--collection-per-page", "25"};
    std::vector<std::string> expected;
    for (int page = 0; page < pages; page++)
        expected = join(expected, ids(c.collection, c.key, page, shape));
    ASSERT_EQ(expected.size(), 150u);  // their ids, comma-separated, just fit the skip list

    std::vector<std::string> args = {"--collection-pages", std::to_string(pages)};
    args.insert(args.end(), shape.begin(), shape.end());
    std::vector<std::string> delivered;
    bool ended = false, capped = false;
    for (int run = 0; run < 6 && !ended; run++) {
        if (run == 0)
            start_collection(c.kind, c.path, args);
        else
            start_worker();
        ASSERT_TRUE(wait_key("collection-read-complete", "1")) << "run " << run;
        ASSERT_TRUE(worker.stop(10s));
        ended = key("search-ended") == "1";
        std::vector<std::string> got = batch_ids();
        capped = capped || got.size() == 48;
        for (auto &id : got) {
            EXPECT_EQ(std::count(delivered.begin(), delivered.end(), id), 0)
                << id << " delivered again in run " << run;
            delivered.push_back(id);
        }

        // The player's next run: where the collection stands, without the
        // ids it has.
        std::smatch m;
        std::string page = key("collection-page.json");
        ASSERT_TRUE(std::regex_search(page, m, std::regex("\"requestUrl\":\"([^\"]+)\"")))
            << page.substr(0, 300);
        ASSERT_TRUE(write_whole_file(session + "/collection-resume-url", m[1].str()));
        worker_env["ZV_COLLECTION_CURSOR"] = key("collection-cursor");
        std::string skip;
        for (auto &id : delivered)
            skip += (skip.empty() ? "" : ",") + id;
        worker_env["ZV_SEARCH_SKIP_IDS"] = skip;
        for (const char *name :
             {"search-ready", "search-batch.json", "search-ended", "collection-read-complete"})
            remove((session + "/" + name).c_str());
    }
    EXPECT_TRUE(ended) << "the collection never ended";
    EXPECT_TRUE(capped) << "no run passed the cap";
    EXPECT_EQ(delivered, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Collections, collection_continuation_test,
    testing::Values(continuation_case{"Following", "following", "/following", "following", ""},
                    continuation_case{"Search", "search", "/search?q=pho", "search", "pho"}),
    [](const testing::TestParamInfo<continuation_case> &i) { return std::string(i.param.name); });

// The page itself reads the whole collection before the direct read asks
// for it again and finds nothing new: the end the service announced stays
// in view.
class collection_end_test : public collection_test,
                            public testing::WithParamInterface<kind_case> {};

TEST_P(collection_end_test, TheEndStaysVisible)
{
    const kind_case &c = GetParam();
    start_collection(c.kind, c.path, {"--collection-pages", "2", "--collection-autoload", "2"});
    ASSERT_TRUE(wait_key("search-ended", "1")) << "no end";
    ASSERT_TRUE(wait_key("collection-read-complete", "1", 30s)) << "no complete direct read";
    EXPECT_EQ(key("search-ended"), "1");
    // (The page's first answer may be seen after its second: the order is
    // not what this is about.)
    std::vector<std::string> got = batch_ids(),
                             want = join(ids(c.collection, c.key, 0), ids(c.collection, c.key, 1));
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, collection_end_test,
    testing::Values(
        kind_case{"Following", "following", "/following", "/following", "following", "", "", ""},
        kind_case{"Friends", "friends", "/friends", "/friends?lang=vi-VN", "friends", "", "", ""},
        kind_case{"UserPosts", "post", "/@bep_nha", "/@bep_nha", "post", "bep_nha", "", ""},
        kind_case{"Tag", "post", "/tag/pho", "/tag/pho", "challenge", "pho", "", ""},
        kind_case{"SearchVideos", "search", "/search/video?q=pho", "/search/video?q=pho", "search",
                  "pho", "", ""}),
    [](const testing::TestParamInfo<kind_case> &i) { return std::string(i.param.name); });

// ---- forwarding, the main page's failure and the health probe ----

// Item lists the page asks for where the collector's page observers do
// not see them reach the collection only through the worker's forwarding:
// the first three pages are neither read nor shown by the page.
TEST_F(collection_test, ItemListsThePageObserversMissAreForwarded)
{
    start_forwarding_run({"--collection-autoload", "3"});
    std::vector<std::string> first = ids("following", "", 0);
    ASSERT_TRUE(wait_while_running([&] { return page_delivered(first); }))
        << "the first page's items never arrived";
    std::string served = standin_output({"--print-collection", "following::0"});
    EXPECT_GE(line_index("[collect13] received family=following endpoint=item_list http=200",
                         "length=" + std::to_string(served.size())),
              0);
    EXPECT_GE(line_index("[collect13] body family=following endpoint=item_list",
                         "bytes=" + std::to_string(served.size()) + " error=0"),
              0);
    EXPECT_GE(
        line_index("[zelvaron] collection resource bytes=" + std::to_string(served.size()), ""), 0);
    EXPECT_GE(line_index("[collect13] summary family=following endpoint=item_list",
                         "shape=video_list api_code=0 videos=6 records=8"),
              0);
    // The page's own (signed) requests went to the older path only.
    EXPECT_TRUE(wait_while_running([&] {
        return requests_to("/api/follow/item_list/").size() >= 3u;
    })) << "the page asked for fewer than three pages";
    for (auto &line : requests_to("/api/following/item_list/"))
        EXPECT_EQ(line.find("X-Bogus"), std::string::npos) << line;
}

// A main page answered with 503 is recorded as the failure, whatever the
// mode.
TEST_F(collection_test, AMainPageFailureIsRecorded)
{
    start_collection("following", "/following", {"--collection-page-status", "503"});
    ASSERT_TRUE(wait_key("search-failure-code", "503"));
    EXPECT_EQ(key("search-http-status"), "503");
    ASSERT_TRUE(wait_for_lines("[collect10] load phase=finished route=following http=503", 1, 30s));
    EXPECT_GE(line_index("[collect10] load phase=committed route=following http=503", ""), 0);
    EXPECT_FALSE(file_exists(session + "/search-batch.json"));
}

// The page deletes the collector after load; the next health probe sees it
// missing and installs it again, and the probe after that finds it.
TEST_F(collection_test, TheHealthProbeReinstallsARemovedCollector)
{
    start_collection("following", "/following", {"--collection-page", "drop-collector"});
    long missing = -1, reinstalled = -1, back = -1;
    ASSERT_TRUE(wait_while_running(
        [&] {
            missing = line_index("[collect10] page route=following", " hook=0 ");
            reinstalled =
                missing < 0 ? -1 : line_index("[collect10] script ok=1 code=0", "", missing + 1);
            back = reinstalled < 0
                ? -1
                : line_index("[collect10] page route=following", " hook=1 ", reinstalled + 1);
            return back >= 0;
        },
        30s))
        << "missing at " << missing << ", reinstalled at " << reinstalled;
    // The reinstalled collector works: the page's items arrive.
    EXPECT_TRUE(wait_key("search-ready", "1", 30s));
}

// Three answers finishing together: two are forwarded, the third finds two
// forwards in flight and is dropped.
TEST_F(collection_test, AtMostTwoForwardsAreInFlight)
{
    start_forwarding_run({"--collection-autoload", "3", "--collection-hold", "3"});
    std::vector<std::vector<std::string>> pages = {ids("following", "", 0), ids("following", "", 1),
                                                   ids("following", "", 2)};
    auto delivered = [&] {
        size_t n = 0;
        for (auto &p : pages)
            n += page_delivered(p);
        return n;
    };
    ASSERT_TRUE(wait_while_running([&] { return delivered() >= 2; }))
        << "fewer than two pages were forwarded";
    ASSERT_TRUE(wait_key("collection-read-complete", "1", 30s));
    EXPECT_GE(
        line_index("[collect13] received family=following endpoint=item_list http=200", " busy=2"),
        0);
    // The answer that found two forwards in flight was not forwarded. (Under
    // load the page may still get its items another way, so look at the
    // forwards, not the items.)
    std::string dropped;
    for (auto &line :
         lines_starting("[collect13] received family=following endpoint=item_list http=200"))
        if (line.find(" busy=2") != std::string::npos && dropped.empty())
            dropped = line.substr(line.find("length=") + 7,
                                  line.find(" busy=") - line.find("length=") - 7);
    ASSERT_FALSE(dropped.empty());
    EXPECT_LT(line_index("[zelvaron] collection resource bytes=" + dropped, ""), 0);
    EXPECT_GE(lines_starting("[zelvaron] collection resource bytes=").size(), 2u);
    EXPECT_GE(delivered(), 2u);
    EXPECT_EQ(requests_to("/api/follow/item_list/").size(), 3u);
}

// The page changes its address while its item list is on the way: the
// answer belongs to the page it was asked for and is not forwarded.
TEST_F(collection_test, AnAnswerForAPageLeftIsNotForwarded)
{
    start_forwarding_run(
        {"--collection-autoload", "1", "--collection-hold", "2", "--collection-page", "moves"});
    std::string served = standin_output({"--print-collection", "following::0"});
    ASSERT_TRUE(
        wait_while_running([&] { return !requests_to("/api/follow/item_list/").empty(); }, 30s));
    // Every answered item-list request has finished in the view.
    ASSERT_TRUE(wait_while_running(
        [&] {
            return lines_starting("[collect10] api category=follow ").size()
                >= requests_to("/api/follow/item_list/").size()
                + requests_to("/api/following/item_list/").size();
        },
        10s));
    EXPECT_LT(line_index("[collect13] received family=following",
                         "length=" + std::to_string(served.size())),
              0);
    EXPECT_FALSE(page_delivered(ids("following", "", 0)));
}

// ---- failures that pass ----

class collection_fail_test : public collection_test,
                             public testing::WithParamInterface<const char *> {};

// The item-list API answers the page 500, then 503, and its second retry
// 200, on a page whose own fetch the collector's observers never see: only
// the worker's copies of the answers reach the collector, and WebKit keeps
// no body of a fetch to copy. What stays recorded is the success, not the
// failures before it. (Both worker editions.)
TEST_P(collection_fail_test, ASuccessAfterFailuresClearsTheFailure)
{
    worker_program = GetParam();
    start_collection("following", "/following",
                     {"--collection-pages", "2", "--collection-page", "native-fetch",
                      "--collection-fail", "500,503"});
    auto page_tries = [&] {
        std::vector<std::string> out;
        for (auto &line : requests_to("/api/following/item_list/"))
            if (line.find("X-Bogus=") != std::string::npos)
                out.push_back(line);
        return out;
    };
    ASSERT_TRUE(wait_while_running([&] { return page_tries().size() >= 3; }, 90s))
        << "the page did not try three times";
    std::vector<std::string> tries = page_tries();
    EXPECT_NE(tries[0].find("\"status\":500"), std::string::npos) << tries[0];
    EXPECT_NE(tries[1].find("\"status\":503"), std::string::npos) << tries[1];
    EXPECT_NE(tries[2].find("\"status\":200"), std::string::npos) << tries[2];
    ASSERT_TRUE(wait_key("search-ready", "1", 30s)) << "no items arrived";
    // Two heartbeats later every report of those answers has been handled.
    for (int beat = 0; beat < 2; beat++) {
        std::string last = key("heartbeat");
        ASSERT_TRUE(wait_while_running([&] { return key("heartbeat") != last; }, 10s));
    }
    EXPECT_EQ(key("search-http-status"), "200");
    EXPECT_FALSE(file_exists(session + "/search-failure-code")) << key("search-failure-code");
}

INSTANTIATE_TEST_SUITE_P(Editions, collection_fail_test,
                         testing::Values("bin/collection-worker",
                                         "bin/collector9/collection-worker"),
                         [](const testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param).find("collector9") != std::string::npos
                                 ? "Earlier"
                                 : "Current";
                         });

// ---- what a hostile page posts ----

// Texts that do not convert whole (a lone surrogate, a NUL, a NUL in the
// source address) and a 24-million-character payload are dropped: nothing
// is published. (That the huge text is refused before it is copied is
// measured in the unit tests.)
TEST_F(collection_test, HostilePageMessagesAreDropped)
{
    start_collection("post", "/@bep_nha", {"--collection-page", "hostile"});
    ASSERT_TRUE(wait_for_lines("[collect14] page shape=other_object api_code=4242"))
        << "the page posted nothing";
    for (const char *name : {"search-batch.json", "search-ready", "search-page-url", "search-ended",
                             "collection-page.json", "collection-cursor"})
        EXPECT_FALSE(file_exists(session + "/" + name)) << name << ": " << key(name).substr(0, 80);
    EXPECT_TRUE(worker.running());
}

// ---- pages that give nothing ----

TEST_F(collection_test, ANoResultsPageEndsWithAnEmptyList)
{
    start_collection("search", "/search?q=khong", {"--collection-page", "no-results"});
    ASSERT_TRUE(wait_key("search-ended", "1"));
    EXPECT_EQ(key("search-batch.json"), "{\"itemList\":[]}");
    EXPECT_EQ(key("search-page-url"), origin + "/search?q=khong");
}

TEST_F(collection_test, FriendsWithoutAFriendsLinkAreUnavailable)
{
    start_collection("friends", "/friends", {"--collection-page", "no-friends-link"});
    ASSERT_TRUE(wait_key("collection-unavailable", "friends"));
    EXPECT_FALSE(file_exists(session + "/search-batch.json"));
}

TEST_F(collection_test, FriendsAreFoundThroughTheHomePage)
{
    start_collection("friends", "/friends", {"--collection-page", "friends-home"});
    ASSERT_TRUE(wait_key("search-ready", "1"));
    EXPECT_EQ(key("search-page-url"), origin + "/friends");
    EXPECT_FALSE(file_exists(session + "/collection-unavailable"));
}

TEST_F(collection_test, LinksInThePageAreTakenWithoutData)
{
    start_collection("following", "/following", {"--collection-page", "links-only"});
    ASSERT_TRUE(wait_key("search-ready", "1"));
    EXPECT_EQ(batch_ids(), ids("following", "", 0));
    EXPECT_NE(key("search-batch.json").find("\"video\":{\"cover\":\"" + origin + "/media/"),
              std::string::npos);
    // Without the page's identity the read gives up.
    EXPECT_TRUE(wait_key("collection-read-outcome", "no_context", 30s));
}

TEST_F(collection_test, AVerificationOverlayStopsTheCollector)
{
    start_collection("following", "/following", {"--collection-page", "verify"});
    ASSERT_TRUE(wait_key("state", "verify"));
    // Two health probes later the page has had its own answer and more.
    size_t probes = lines_starting("[collect10] page route=following").size();
    ASSERT_TRUE(wait_for_lines("[collect10] page route=following", probes + 2, 30s));
    EXPECT_FALSE(requests_to("/api/following/item_list/").empty());
    EXPECT_FALSE(file_exists(session + "/search-batch.json"));
    EXPECT_FALSE(file_exists(session + "/collection-read-outcome"));
}

// ---- the read's outcomes ----

struct error_case {
    const char *name;
    const char *error;  // --collection-error
    const char *outcome;
    const char *status;    // "search-http-status"
    const char *api_code;  // "collection-read-api-code"
};

void PrintTo(const error_case &c, std::ostream *os) { *os << c.name; }

class collection_error_test : public collection_test,
                              public testing::WithParamInterface<error_case> {};

TEST_P(collection_error_test, RecordsTheReadOutcome)
{
    const error_case &c = GetParam();
    start_collection("following", "/following", {"--collection-error", c.error});
    ASSERT_TRUE(wait_key("collection-read-outcome", c.outcome));
    EXPECT_EQ(key("search-http-status"), c.status);
    EXPECT_EQ(key("collection-read-api-code"), c.api_code);
    EXPECT_FALSE(file_exists(session + "/search-batch.json"));
    EXPECT_FALSE(file_exists(session + "/collection-read-complete"));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, collection_error_test,
    testing::Values(error_case{"ServiceError", "service", "source_error", "200", "10201"},
                    error_case{"Forbidden", "403", "http_error", "403", "-1"},
                    error_case{"EmptyBody", "empty", "empty_body", "200", "-1"},
                    error_case{"NotJson", "invalid", "invalid_json", "200", "-1"},
                    error_case{"Oversize", "oversize", "unparsed", "200", "-1"}),
    [](const testing::TestParamInfo<error_case> &i) { return std::string(i.param.name); });

}  // namespace
