// The earlier worker edition end to end (bin/collector9/collection-worker):
// its self-test line, no later diagnostic lines, the QR page as the start
// of every collection, and collection runs that publish batches without
// any cursor, page record or native request intent.
#include <regex>

#include "harness.h"
#include "run_child.h"

namespace {

const std::string origin = "https://www.zelvaron.test";

class edition_test : public e2e_test {
protected:
    void SetUp() override
    {
        e2e_test::SetUp();
        worker_program = "bin/collector9/collection-worker";
    }

    std::string key(const std::string &name) const { return read_text_file(session + "/" + name); }

    // Nothing of the later collection features in the session directory or
    // the log.
    void expect_no_later_records()
    {
        for (const char *name :
             {"collection-cursor", "collection-page.json", "collection-search-id",
              "collection-read-outcome", "collection-read-complete"})
            EXPECT_FALSE(file_exists(session + "/" + name)) << name;
        for (int n = 0; n < 4; n++)
            EXPECT_FALSE(file_exists(session + "/native-request-" + std::to_string(n)));
        for (auto &line : worker_lines())
            EXPECT_NE(line.rfind("[collect1", 0), 0u) << line;
    }

    std::vector<std::string> payload_ids() const
    {
        std::string payload = key("search-batch.json");
        std::vector<std::string> out;
        std::regex id("\\{\"id\":\"([0-9]+)\",\"desc\"");
        for (std::sregex_iterator i(payload.begin(), payload.end(), id), end; i != end; ++i)
            out.push_back((*i)[1]);
        return out;
    }
};

TEST_F(edition_test, SelfTestPrintsTheEarlierVersion)
{
    child_options opts;
    opts.env = {"HOME=" + dir + "/home", "XDG_RUNTIME_DIR=" + dir + "/run"};
    child_result r = run_child({build_path(worker_program), "--self-test"}, opts);
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out,
              "{\"app\":\"Zelvaron Collection Worker\",\"version\":\"1.0-collector9\","
              "\"tiktok_search_compiled\":true,\"media_filter_compiled\":true,"
              "\"capture_memory_policy_checked\":true,\"qmb_browser_ui_linked\":false,"
              "\"hardware_tested\":false,\"network_process_tested\":false}\n");
}

// The current edition's script test is no command here: the worker runs
// the feed as usual.
TEST_F(edition_test, TheScriptTestArgumentStartsANormalRun)
{
    start_standin({"--scenario", "fetch"});
    worker_args = {"--collector-script-test"};
    start_worker();
    ASSERT_TRUE(wait_for_lines("[zelvaron] batch source=")) << "no feed batch";
    EXPECT_NE(worker_stderr().rfind("[collect10]", 0), 0u);
    expect_no_later_records();
}

// Without a start page the friends kind starts at the QR page; once signed
// in there, the home page's link leads to the friends list.
TEST_F(edition_test, FriendsStartAtTheQrPage)
{
    start_standin({"--scenario", "auto-signin", "--collections", "--collection-pages", "1"});
    worker_env["ZV_TIKTOK_SEARCH"] = "1";
    worker_env["ZV_COLLECTION_KIND"] = "friends";
    worker_env.erase("ZV_WEB_START_URL");
    start_worker();
    ASSERT_TRUE(wait_while_running([&] { return key("search-ready") == "1"; }, 90s))
        << "no friends batch";
    EXPECT_EQ(key("search-page-url"), origin + "/friends");

    std::string log = request_log();
    size_t qr = log.find("\"path\":\"/login/qrcode\",\"query\":\"lang=vi-VN\"");
    size_t friends = log.find("\"path\":\"/friends\"");
    EXPECT_NE(qr, std::string::npos);
    EXPECT_LT(qr, friends) << "the QR page comes first";
    EXPECT_EQ(log.find("\"path\":\"/friends\",\"query\":\"lang="), std::string::npos)
        << "no friends start page of the current edition";
    expect_no_later_records();
}

// The page's own request for the only page of a search, seen by the
// collector's fetch observer, ends the run.
TEST_F(edition_test, ASearchRunEndsWithoutCollectionRecords)
{
    start_standin({"--scenario", "signed-in", "--collections", "--collection-pages", "1"});
    worker_env["ZV_TIKTOK_SEARCH"] = "1";
    worker_env["ZV_COLLECTION_KIND"] = "search";
    worker_env["ZV_WEB_START_URL"] = origin + "/search/video?q=pho";
    start_worker();
    ASSERT_TRUE(wait_while_running([&] { return key("search-ended") == "1"; }, 90s)) << "no end";
    EXPECT_EQ(key("search-ready"), "1");
    EXPECT_EQ(key("search-http-status"), "200");
    child_result ids =
        run_child({"/usr/bin/python3", ZV_STANDIN_PATH, "--print-collection-ids", "search:pho:0"});
    ASSERT_TRUE(ids.exited(0)) << ids.describe();
    std::string joined;
    for (auto &id : payload_ids())
        joined += (joined.empty() ? "" : ",") + id;
    EXPECT_EQ(joined, ids.out);
    expect_no_later_records();
}

// A run that passes the cap of 48 is not the end, though the service said
// there is no more (a search of 60 items, a tag of 60): the player's next
// run, without the ids it has, gets the rest and the end.
class edition_cap_test : public edition_test, public testing::WithParamInterface<const char *> {};

TEST_P(edition_cap_test, ACapIsNotAnEnd)
{
    std::string path = GetParam();
    std::string collection = path.rfind("/tag/", 0) == 0 ? "challenge" : "search";
    start_standin({"--scenario", "signed-in", "--collections", "--collection-pages", "3",
                   "--collection-per-page", "20", "--collection-autoload", "3"});
    std::vector<std::string> all;
    for (int page = 0; page < 3; page++) {
        child_result r =
            run_child({"/usr/bin/python3", ZV_STANDIN_PATH, "--print-collection-ids",
                       collection + ":pho:" + std::to_string(page), "--collection-per-page", "20"});
        ASSERT_TRUE(r.exited(0)) << r.describe();
        for (size_t at = 0; at < r.out.size(); at += 20)
            all.push_back(r.out.substr(at, 19));
    }
    ASSERT_EQ(all.size(), 60u);
    worker_env["ZV_TIKTOK_SEARCH"] = "1";
    worker_env["ZV_COLLECTION_KIND"] = "search";
    worker_env["ZV_WEB_START_URL"] = origin + path;
    start_worker();
    std::string api =
        collection == "search" ? "/api/search/item/full/" : "/api/challenge/item_list/";
    ASSERT_TRUE(wait_while_running(
        [&] { return payload_ids().size() == 48 && requests_to(api).size() >= 3; }, 90s))
        << "the page did not ask for its three pages, or the cap was not reached";
    // Two heartbeats later the last answer has been handled.
    for (int beat = 0; beat < 2; beat++) {
        std::string last = key("heartbeat");
        ASSERT_TRUE(wait_while_running([&] { return key("heartbeat") != last; }, 10s));
    }
    EXPECT_NE(key("search-ended"), "1") << "12 items were never delivered";
    ASSERT_TRUE(worker.stop(10s));

    std::vector<std::string> delivered = payload_ids();
    EXPECT_EQ(delivered, std::vector<std::string>(all.begin(), all.begin() + 48));
    std::string skip;
    for (auto &id : delivered)
        skip += (skip.empty() ? "" : ",") + id;
    worker_env["ZV_SEARCH_SKIP_IDS"] = skip;
    for (const char *name : {"search-ready", "search-batch.json", "search-ended"})
        remove((session + "/" + name).c_str());
    start_worker();
    ASSERT_TRUE(wait_while_running([&] { return key("search-ended") == "1"; }, 90s)) << "no end";
    EXPECT_EQ(payload_ids(), std::vector<std::string>(all.begin() + 48, all.end()));
}

INSTANTIATE_TEST_SUITE_P(Collections, edition_cap_test,
                         testing::Values("/search/video?q=pho", "/tag/pho"),
                         [](const testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param).rfind("/tag/", 0) == 0 ? "Tag" : "Search";
                         });

}  // namespace
