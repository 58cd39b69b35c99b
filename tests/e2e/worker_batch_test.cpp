// Feed batches end to end: the page application of the stand-in fetches
// feed pages in the ways the service's application does, the injected feed
// hook copies them, and the worker saves the usable items as batch files.
#include <algorithm>
#include <regex>
#include <set>

#include "harness.h"

namespace {

const char *const saved_prefix = "[zelvaron] batch saved bytes=";
const char *const page_json_prefix = "[zelvaron] batch source=page-json bytes=";
const char *const source_prefix = "[zelvaron] batch source=";
const char *const request_prefix = "[zelvaron] feed request count=";
const char *const response_prefix = "[zelvaron] feed response code=";

struct batch_case {
    const char *name;
    std::vector<std::string> args;  // stand-in scenario
};

class batch_test : public e2e_test {
protected:
    // The batch files the page's hook produced, in save order. The worker
    // also stores a response body it can read back from the web view
    // ("source=web-resource"), which WebKit keeps for some requests only.
    std::vector<std::string> page_json_files()
    {
        std::vector<std::string> files;
        auto lines = worker_lines();
        unsigned saves = 0;
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i].rfind(saved_prefix, 0) != 0)
                continue;
            std::string name = "batch-" + std::to_string(saves++ % 8) + ".json";
            for (size_t j = i + 1; j < lines.size(); j++) {
                if (lines[j].rfind(source_prefix, 0) == 0) {
                    if (lines[j].rfind(page_json_prefix, 0) == 0)
                        files.push_back(name);
                    break;
                }
            }
        }
        return files;
    }

    // the worker's log lines for one saved batch of this payload
    void expect_batch_lines(const std::string &payload)
    {
        std::string n = std::to_string(payload.size());
        auto lines = worker_lines();
        auto saved = std::find(lines.begin(), lines.end(), saved_prefix + n);
        auto page_json = std::find(lines.begin(), lines.end(), page_json_prefix + n);
        EXPECT_NE(saved, lines.end()) << saved_prefix << n;
        EXPECT_NE(page_json, lines.end()) << page_json_prefix << n;
        EXPECT_LT(saved, page_json) << "the page-json line comes after the save";
        EXPECT_EQ(lines_starting(page_json_prefix).size(), 1u);
        EXPECT_EQ(lines_starting(saved_prefix).size(), lines_starting(source_prefix).size());
    }
};

void PrintTo(const batch_case &c, std::ostream *os) { *os << c.name; }

class worker_batch_test : public batch_test, public testing::WithParamInterface<batch_case> {};

// A batch is exactly {"itemList":[...]} with the page's first 32 usable
// entries, unchanged, and the worker logs the traffic and the save.
TEST_P(worker_batch_test, SavesTheUsableItemsOfTheFirstPage)
{
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--max-requests", "1"});
    std::string expected = expected_batch(args, 0);
    ASSERT_FALSE(expected.empty());
    ASSERT_LE(count_of(expected, "\"uniqueId\":"), 32u);

    start_standin(args);
    start_worker();
    ASSERT_TRUE(wait_for_lines(page_json_prefix)) << "no batch";

    auto names = page_json_files();
    ASSERT_EQ(names.size(), 1u);
    dir_state files = snapshot(session);
    EXPECT_EQ(files[names[0]].mode, 0600u);
    EXPECT_EQ(files[names[0]].contents, expected);
    expect_batch_lines(expected);
    EXPECT_EQ(lines_starting(request_prefix),
              std::vector<std::string>{request_prefix + std::string("1")});
    EXPECT_EQ(lines_starting(response_prefix),
              std::vector<std::string>{response_prefix + std::string("200")});
}

INSTANTIATE_TEST_SUITE_P(
    Pages, worker_batch_test,
    testing::Values(
        batch_case{"Fetch", {"--scenario", "fetch"}},
        batch_case{"FetchRequestObject", {"--scenario", "fetch-request"}},
        batch_case{"FetchUrlObject", {"--scenario", "fetch-url"}},
        batch_case{"XhrDefaultType", {"--scenario", "xhr"}},
        batch_case{"XhrText", {"--scenario", "xhr-text"}},
        batch_case{"XhrJson", {"--scenario", "xhr-json"}},
        batch_case{"ItemListKey", {"--scenario", "item-list-key"}},
        batch_case{"XhrItemListKey", {"--scenario", "xhr-json", "--list-key", "item_list"}},
        batch_case{"Prefetch", {"--scenario", "prefetch"}},
        batch_case{"FortyUsableGive32", {"--scenario", "many"}},
        batch_case{"XhrFortyUsableGive32", {"--scenario", "xhr-text", "--usable", "40"}},
        // a body of exactly 4194304 bytes is still read
        batch_case{"BodyAtLimit", {"--scenario", "body-limit"}},
        // a text of 4194304 UTF-16 units, more bytes than that
        batch_case{"XhrTextAtLimit", {"--scenario", "xhr-text", "--body-units", "4194304"}},
        // a "json" response is handed over parsed: no size rule
        batch_case{"XhrJsonOversize",
                   {"--scenario", "oversize", "--transport", "xhr", "--response-type", "json"}}),
    [](const testing::TestParamInfo<batch_case> &i) { return std::string(i.param.name); });

struct no_batch_case {
    const char *name;
    std::vector<std::string> args;  // stand-in scenario of the first request
    int code;                       // its status as the worker logs it
};

void PrintTo(const no_batch_case &c, std::ostream *os) { *os << c.name; }

class worker_no_batch_test : public batch_test,
                             public testing::WithParamInterface<no_batch_case> {};

// The first request's answer gives no batch but is counted. The second
// request is a plain one whose batch shows that the first was handled.
TEST_P(worker_no_batch_test, CountsTheResponseWithoutABatch)
{
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--autoload", "2", "--max-requests", "2", "--plain-after", "1"});
    start_standin(args);
    start_worker();
    ASSERT_TRUE(wait_for_lines(page_json_prefix)) << "no batch from the second request";

    auto plain = requests_to("/api/recommend/item_list/");
    ASSERT_FALSE(plain.empty());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(plain.back(), m, std::regex("[?&\"]cursor=([0-9]+)")))
        << plain.back();
    std::string expected = expected_batch({}, std::stoi(m[1]));
    ASSERT_FALSE(expected.empty());

    auto names = page_json_files();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(snapshot(session)[names[0]].contents, expected);
    expect_batch_lines(expected);
    EXPECT_EQ(lines_starting(request_prefix),
              (std::vector<std::string>{request_prefix + std::string("1"),
                                        request_prefix + std::string("2")}));
    auto responses = lines_starting(response_prefix);
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0], response_prefix + std::to_string(GetParam().code));
    EXPECT_EQ(responses[1], response_prefix + std::string("200"));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, worker_no_batch_test,
    testing::Values(
        no_batch_case{"XhrArrayBuffer", {"--scenario", "xhr-arraybuffer"}, 200},
        no_batch_case{"XhrBlob", {"--scenario", "xhr-blob"}, 200},
        no_batch_case{"FetchOversize", {"--scenario", "oversize"}, 200},
        no_batch_case{
            "XhrTextOversize", {"--scenario", "xhr-text", "--body-units", "4194305"}, 200},
        no_batch_case{"NoUsableItems", {"--scenario", "all-junk"}, 200},
        // the hook observes it; the worker takes batches only from the exact paths
        no_batch_case{"PathWithoutSlash", {"--scenario", "fetch", "--endpoint", "noslash"}, 200},
        no_batch_case{"NoContent", {"--scenario", "status-204"}, 204},
        no_batch_case{"BadRequest", {"--scenario", "status-400"}, 400},
        no_batch_case{"Unauthorized", {"--scenario", "status-401"}, 401},
        no_batch_case{"Forbidden", {"--scenario", "status-403"}, 403},
        no_batch_case{"NotFound", {"--scenario", "status-404"}, 404},
        no_batch_case{"TooManyRequests", {"--scenario", "status-429", "--transport", "xhr"}, 429},
        no_batch_case{"ServerError", {"--scenario", "status-500"}, 500}),
    [](const testing::TestParamInfo<no_batch_case> &i) { return std::string(i.param.name); });

struct refused_case {
    const char *name;
    std::vector<std::string> args;  // stand-in scenario of the first request
    bool capture;
    const char *reason;  // the refusal's reason
};

void PrintTo(const refused_case &c, std::ostream *os) { *os << c.name; }

class worker_refused_batch_test : public batch_test,
                                  public testing::WithParamInterface<refused_case> {};

// A feed answer that is no item list (a gateway's error page sent with
// status 200 and stray bytes after it, a list under the wrong shape) never
// becomes a batch file, and the next answer, a proper list, is saved as
// usual. The page's hook never posts such an answer; the engine hands the
// worker its body only when it kept it (here it rarely does), and then the
// worker refuses it with a line that says why.
TEST_P(worker_refused_batch_test, NeverBecomesABatchAndTheFeedGoesOn)
{
    const refused_case &c = GetParam();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--autoload", "2", "--max-requests", "2", "--plain-after", "1"});
    if (c.capture) {
        args.push_back("--signed-in");
        worker_env["ZV_CAPTURE_HTTP"] = "1";
    }
    start_standin(args);
    start_worker();
    ASSERT_TRUE(wait_for_lines(page_json_prefix)) << "no batch from the second request";
    ASSERT_TRUE(
        wait_while_running([&] { return requests_to("/api/recommend/item_list/").size() == 2; }));
    for (auto &line : lines_starting("[zelvaron] batch refused "))
        EXPECT_EQ(line.rfind("[zelvaron] batch refused source=web-resource reason="
                                 + std::string(c.reason) + " bytes=",
                             0),
                  0u)
            << line;
    for (auto &name : batch_files(session)) {
        std::string text = read_text_file(session + "/" + name);
        EXPECT_EQ(text.rfind("{\"", 0), 0u) << name;
        EXPECT_EQ(text.find("Bad Gateway"), std::string::npos) << name;
        EXPECT_EQ(text.find("\"itemList\":{"), std::string::npos) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, worker_refused_batch_test,
    testing::Values(refused_case{"ErrorPage", {"--scenario", "html-error"}, false, "not-json"},
                    refused_case{"ErrorPageCapture",
                                 {"--scenario", "html-error", "--transport", "xhr"},
                                 true,
                                 "not-json"},
                    refused_case{"ListAsObject",
                                 {"--scenario", "list-object", "--transport", "xhr"},
                                 false,
                                 "item-list-not-an-array"},
                    refused_case{"ListAsObjectCapture",
                                 {"--scenario", "list-object"},
                                 true,
                                 "item-list-not-an-array"}),
    [](const testing::TestParamInfo<refused_case> &i) { return std::string(i.param.name); });

class worker_feed_test : public batch_test {};

TEST_F(worker_feed_test, SeveralPagesFillTheRingInOrder)
{
    std::vector<std::string> args = {"--scenario", "fetch",          "--autoload",
                                     "3",          "--max-requests", "3"};
    start_standin(args);
    start_worker();
    ASSERT_TRUE(wait_for_lines(page_json_prefix, 3)) << "fewer than three batches";

    auto names = page_json_files();
    ASSERT_EQ(names.size(), 3u);
    dir_state files = snapshot(session);
    std::vector<std::string> got;
    for (const auto &name : names)
        got.push_back(files[name].contents);
    std::vector<std::string> want = {expected_batch(args, 0), expected_batch(args, 1),
                                     expected_batch(args, 2)};
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(lines_starting(request_prefix).size(), 3u);
    EXPECT_EQ(lines_starting(page_json_prefix).size(), 3u);
}

// The heavy page (a large web application with its own timers) changes
// nothing for the worker: it signs in through the QR page, saves the
// server-rendered list and every item list of its first pass exactly as on
// the light page, in order, and the application runs without a script
// error (its telemetry counts them).
TEST_F(worker_feed_test, OnTheHeavyPageSignsInAndSavesEveryPageExactly)
{
    worker_env.erase("ZV_WEB_START_URL");  // the worker starts on the QR sign-in page
    std::vector<std::string> args = {"--scenario", "auto-signin", "--auto-signin", "1"};
    std::string ssr = standin_output({"--scenario", "auto-signin", "--print-ssr"});
    ASSERT_GT(ssr.size(), 16u);
    std::vector<std::string> heavy = args;
    heavy.insert(heavy.end(), {"--page", "heavy"});
    start_standin(heavy);
    start_worker();
    start_player({"--keep-batches", "--no-next"});
    ASSERT_TRUE(wait_for_lines("[zelvaron] feed idle ")) << "the first pass did not end";
    EXPECT_EQ(read_text_file(session + "/state"), "ready");
    EXPECT_EQ(requests_to("/static/heavy-app.js").size(), 1u);

    // one batch per item list, each that page's usable items
    auto lists = requests_to("/api/recommend/item_list/");
    auto names = page_json_files();
    ASSERT_GE(lists.size(), 2u);
    ASSERT_EQ(names.size(), lists.size());
    dir_state files = snapshot(session);
    for (size_t i = 0; i < lists.size(); i++) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(lists[i], m, std::regex("[?&\"]cursor=([0-9]+)")))
            << lists[i];
        EXPECT_EQ(m[1].str(), std::to_string(i));
        EXPECT_EQ(files[names[i]].contents, expected_batch(args, (int)i)) << names[i];
    }
    std::set<std::string> ssr_batches;
    for (auto &[name, st] : files)
        if (st.contents == ssr)
            ssr_batches.insert(name);
    EXPECT_EQ(ssr_batches.size(), 1u) << "the server-rendered list, saved once";

    ASSERT_TRUE(wait_while_running([&] { return !requests_to("/log/telemetry").empty(); }))
        << "the application sent no telemetry";
    for (auto &line : requests_to("/log/telemetry"))
        EXPECT_NE(line.find("\"errorCount\":0,"), std::string::npos) << line;
}

TEST_F(worker_feed_test, BareDomainPagesBelongToTheService)
{
    worker_env["ZV_WEB_START_URL"] = "https://zelvaron.test/foryou";
    std::vector<std::string> args = {"--scenario", "fetch", "--max-requests", "1"};
    start_standin(args);
    start_worker();
    ASSERT_TRUE(wait_for_lines(page_json_prefix)) << "no batch";
    auto names = page_json_files();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(snapshot(session)[names[0]].contents, expected_batch(args, 0));
}

TEST_F(worker_feed_test, PagesOutsideTheServiceSendNothing)
{
    // the stand-in's host names are not the service's in this run
    worker_env["ZV_SERVICE_HOST"] = "www.elsewhere.test";
    worker_env["ZV_SERVICE_DOMAIN"] = "elsewhere.test";
    start_standin({"--scenario", "fetch", "--autoload", "2", "--max-requests", "2"});
    start_worker();
    ASSERT_TRUE(wait_while_running([&] {
        return requests_to("/api/recommend/item_list/").size() >= 2;
    })) << "the page did not fetch its feed";
    ASSERT_TRUE(wait_for_lines("[basic] page limit_mb="));

    EXPECT_TRUE(lines_starting("[zelvaron] feed").empty());
    EXPECT_TRUE(lines_starting("[zelvaron] batch").empty());
    EXPECT_TRUE(batch_files(session).empty());
    EXPECT_EQ(snapshot(session)["state"].contents, "login");
}

}  // namespace
