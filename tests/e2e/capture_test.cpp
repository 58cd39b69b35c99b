// Request capture and native request intents end to end: the feed's
// item-list requests written into capture slots (signed in, capture mode),
// refused statuses, the warm-up's early request, and the intents of a
// collection run.
//
// WebKit keeps no body for most responses that the page reads through
// fetch, so a slot's body usually comes from the feed hook's batch
// ("page-json-exact-url"); when WebKit did keep it, from the resource
// ("web-resource"). The tests hold either way.
#include <sys/stat.h>

#include <regex>

#include "harness.h"
#include "run_child.h"

namespace {

const std::string origin = "https://www.zelvaron.test";
// The complete contents of a slot. capture-ready is the marker the tests wait for, and the other
// files must not be newer than it.
const char *const slot_files[] = {"capture-method", "capture-url",         "capture-headers",
                                  "capture-body",   "capture-body-source", "capture-request-ms",
                                  "capture-ready"};

// A failed stat leaves the zeroed structure, so the result is then the epoch, earlier than any
// file just written.
struct timespec mtime_of(const std::string &path)
{
    struct stat st{};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

// Equal times pass, since files written in quick succession can carry the same timestamp. With
// equal seconds the nanoseconds decide: 5 s 200 ns is not later than 5 s 300 ns.
bool not_later(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

class capture_test : public e2e_test {
protected:
    std::string key(const std::string &name) const { return read_text_file(session + "/" + name); }
    bool exists(const std::string &name) const { return file_exists(session + "/" + name); }
    // atoi makes 0 of empty text, so a wait for a minimum count just goes on until a number is
    // there.
    int counter(const std::string &name) const { return atoi(key(name).c_str()); }

    // Signed in, capture mode, a player that keeps asking for more.
    void start_capture(const std::vector<std::string> &standin_args)
    {
        std::vector<std::string> args = {"--scenario", "signed-in"};
        args.insert(args.end(), standin_args.begin(), standin_args.end());
        start_standin(args);
        // Set before the start, because a process receives its environment when it is launched.
        worker_env["ZV_CAPTURE_HTTP"] = "1";
        start_worker();
        start_player({"--keep-batches", "--quiet"});
    }

    // Signed in as the worker counts it: cookies exported with a session
    // and the page found ready.
    bool wait_signed_in()
    {
        return wait_while_running([&] {
            return key("state") == "ready"
                && key("cookies.txt").find("sessionid") != std::string::npos;
        });
    }

    std::vector<std::string> feed_requests() const
    {
        return requests_to("/api/recommend/item_list/");
    }

    // Waits until the page has made n more feed requests than now.
    bool wait_more_requests(size_t n)
    {
        // The goal is fixed once, before waiting; computed inside the lambda it would move with
        // every request. With 4 requests logged and n = 2, the wait ends at 6.
        size_t want = feed_requests().size() + n;
        return wait_while_running([&] { return feed_requests().size() >= want; });
    }
};

// ---- capture slots ----

TEST_F(capture_test, WritesASlotWithTheRequestAndItsBody)
{
    // Two extra headers, one with a space in its value and one with a real tab. The tab is also
    // the separator in capture-headers, so the second cannot be stored unambiguously.
    std::vector<std::string> args = {"--request-header", "X-Zv-Client=zelvaron e2e",
                                     "--request-header", "X-Zv-Tab=a\tb"};
    start_capture(args);
    const std::string slot = session + "/capture-slot-0";
    // Waiting for the marker rather than the directory means the other files can be read without
    // catching them half written.
    ASSERT_TRUE(wait_while_running([&] { return file_exists(slot + "/capture-ready"); }))
        << "no capture slot";

    EXPECT_EQ(mode_of(slot), 0700u);
    for (const char *name : slot_files) {
        EXPECT_EQ(mode_of(slot + "/" + name), 0600u) << name;
        EXPECT_TRUE(not_later(mtime_of(slot + "/" + name), mtime_of(slot + "/capture-ready")))
            << name << " written after the marker";
    }
    auto file = [&](const char *name) { return read_text_file(slot + "/" + name); };
    EXPECT_EQ(file("capture-method"), "GET");
    std::string url = file("capture-url");
    std::smatch m;
    // The inner replacement escapes the dots of the origin so that they match only dots. The
    // pattern wants cursor between other parameters and captures its digits: "&cursor=2&" gives 2.
    ASSERT_TRUE(std::regex_match(url, m,
                                 std::regex(std::regex_replace(origin, std::regex("\\."), "\\.")
                                            + "/api/recommend/item_list/\\?.*&cursor=([0-9]+)&.*")))
        << url;
    int page = std::stoi(m[1]);

    // Header lines: name, tab, value; the one with a tab in its value, and
    // the connection headers, are left out.
    std::string headers = file("capture-headers");
    EXPECT_NE(headers.find("X-Zv-Client\tzelvaron e2e\n"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("X-Zv-Tab"), std::string::npos) << headers;
    for (auto &line : split_lines(headers)) {
        EXPECT_EQ(count_of(line, "\t"), 1u) << line;
        std::string name = line.substr(0, line.find('\t'));
        // Header names are case-insensitive, so they are lowered before being compared with the
        // lower-case list.
        for (auto &c : name)
            c = (char)tolower((unsigned char)c);
        for (const char *never : {"host", "connection", "content-length", "accept-encoding"})
            EXPECT_NE(name, never);
    }
    // The page did send the header with the tab.
    bool tab_sent = false;
    // Without this, the missing X-Zv-Tab line could also mean that the header was never sent. The
    // request log is JSON text, so the tab appears there as a backslash and a t.
    for (auto &line : feed_requests())
        tab_sent = tab_sent || line.find("\"x-zv-tab\":\"a\\tb\"") != std::string::npos;
    EXPECT_TRUE(tab_sent);

    std::string source = file("capture-body-source");
    std::vector<std::string> scenario = {"--scenario", "signed-in"};
    if (source == "page-json-exact-url") {
        EXPECT_EQ(file("capture-body"), expected_batch(scenario, page));
    } else {
        EXPECT_EQ(source, "web-resource");
        scenario.push_back("--print-page");
        scenario.push_back(std::to_string(page));
        EXPECT_EQ(file("capture-body"), standin_output(scenario));
    }
    EXPECT_LE(std::stoll(file("capture-request-ms")), std::stoll(file("capture-ready")));
    EXPECT_GE(std::stoi(key("capture-observed")), 1);
}

// One header text over 65536 bytes: the request is not captured, but its
// answer still becomes a batch.
TEST_F(capture_test, AnOversizedHeaderTextIsNotCaptured)
{
    // Neither value passes the limit alone, but together they do: 65400 + 300 = 65700, before
    // names and separators are counted.
    start_capture(
        {"--long-header", "65400", "--request-header", "X-Zv-Trace=" + std::string(300, 't')});
    ASSERT_TRUE(wait_signed_in());
    // Unmatched batches prove that feed answers did arrive, so the absence checks below are not
    // simply made too early.
    ASSERT_TRUE(wait_while_running([&] { return counter("capture-page-unmatched") >= 2; }))
        << "no unmatched feed batch after sign-in";
    EXPECT_FALSE(exists("capture-page-matched"));
    EXPECT_FALSE(file_exists(session + "/capture-slot-0"));
    EXPECT_FALSE(exists("capture-observed"));
    EXPECT_FALSE(batch_files(session).empty());
    auto asked = feed_requests();
    ASSERT_FALSE(asked.empty());
    // The log gives the length in place of so long a value; seeing it confirms that the page
    // really sent the header.
    EXPECT_NE(asked.back().find("\"x-zv-long\":\"<65400 bytes>\""), std::string::npos)
        << asked.back().substr(0, 300);
}

// ---- refused statuses ----

struct status_case {
    // Also the suffix of the generated test name, so it must be unique and hold only characters
    // GoogleTest accepts there.
    const char *name;
    const char *scenario;
    const char *refused;  // "capture-http-refused", empty when none
};

// GoogleTest finds this by argument type and prints the name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const status_case &c, std::ostream *os) { *os << c.name; }

class capture_status_test : public capture_test, public testing::WithParamInterface<status_case> {};

TEST_P(capture_status_test, RecordsARefusalAndNoSlot)
{
    const status_case &c = GetParam();
    start_standin({"--scenario", c.scenario, "--signed-in"});
    worker_env["ZV_CAPTURE_HTTP"] = "1";
    start_worker();
    start_player({"--quiet"});
    ASSERT_TRUE(wait_signed_in());
    // A recorded refusal can be waited for, but its absence cannot. For 404 the test therefore
    // lets two more feed requests go by, giving a wrong record time to appear before the final
    // checks.
    if (*c.refused)
        EXPECT_TRUE(
            wait_while_running([&] { return key("capture-http-refused") == c.refused; }, 30s))
            << "refusal not recorded";
    else
        ASSERT_TRUE(wait_more_requests(2));
    EXPECT_EQ(key("capture-http-refused"), c.refused);
    EXPECT_FALSE(file_exists(session + "/capture-slot-0"));
}

// 429 and 401 are expected to be recorded as refusals, while 404 is not; none of the three may
// leave a slot.
INSTANTIATE_TEST_SUITE_P(Statuses, capture_status_test,
                         testing::Values(status_case{"TooManyRequests", "status-429", "429"},
                                         status_case{"Unauthorized", "status-401", "401"},
                                         status_case{"NotFound", "status-404", ""}),
                         [](const testing::TestParamInfo<status_case> &i) {
                             return std::string(i.param.name);
                         });

// ---- warm-up ----

TEST_F(capture_test, WarmUpWritesTheEarlyRequestOnce)
{
    // Signed out: the page fetches three feed pages by itself.
    start_standin({"--scenario", "fetch", "--autoload", "3"});
    worker_env["ZV_CAPTURE_HTTP"] = "1";
    worker_env["ZV_NATIVE_WARMUP"] = "1";
    start_worker();
    const std::string early = session + "/early-request";
    ASSERT_TRUE(wait_while_running([&] { return file_exists(early + "/capture-ready"); }))
        << "no early request";
    // Kept for the comparison at the end, which covers the modes and contents of all seven files.
    dir_state first = snapshot(early);
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(mode_of(early), 0700u);
    EXPECT_EQ(first["capture-method"].contents, "GET");
    // The body file must exist with its private mode even though it is empty.
    EXPECT_EQ(first["capture-body"], (file_state{0600, ""}));
    EXPECT_EQ(first["capture-body-source"].contents, "request-only");
    // With no body to wait for, both files hold the same time; a full slot may become ready later
    // than its request.
    EXPECT_EQ(first["capture-ready"].contents, first["capture-request-ms"].contents);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(first["capture-url"].contents.rfind(origin + "/api/recommend/item_list/?", 0), 0u);

    // Three requests and three logged responses ensure that later traffic had its chance to
    // overwrite the early request before the snapshots are compared.
    ASSERT_TRUE(wait_while_running([&] { return feed_requests().size() >= 3; }));
    ASSERT_TRUE(wait_for_lines("[zelvaron] feed response code=", 3));
    EXPECT_EQ(snapshot(early), first) << "a later request replaced it";
    EXPECT_TRUE(exists("cookies-exported-ms"));
}

// ---- native request intents ----

TEST_F(capture_test, CollectionRequestsBecomeIntents)
{
    start_standin({"--scenario", "signed-in", "--collections", "--collection-pages", "2"});
    worker_env["ZV_TIKTOK_SEARCH"] = "1";
    worker_env["ZV_COLLECTION_KIND"] = "following";
    worker_env["ZV_WEB_START_URL"] = origin + "/following";
    start_worker();
    ASSERT_TRUE(wait_while_running([&] { return key("collection-read-complete") == "1"; }, 90s));

    std::map<std::string, int> sources;
    // Numbers without a ready marker are skipped, so neither gaps nor unfinished slots fail the
    // test; the counts after the loop make sure enough were seen.
    for (int n = 0; n < 4; n++) {
        std::string slot = session + "/native-request-" + std::to_string(n);
        if (!file_exists(slot + "/ready"))
            continue;
        dir_state files = snapshot(slot);
        SCOPED_TRACE(slot + ": " + files["url"].contents);
        EXPECT_EQ(mode_of(slot), 0700u);
        EXPECT_EQ(files.size(), 7u);
        for (auto &[name, st] : files)
            EXPECT_EQ(st.mode, 0600u) << name;
        EXPECT_EQ(files["method"].contents, "GET");
        EXPECT_EQ(files["url"].contents.rfind(origin + "/api/following/item_list/?", 0), 0u);
        EXPECT_EQ(files["page"].contents, origin + "/following");
        EXPECT_EQ(files["ready"].contents, files["request-ms"].contents);
        std::string source = files["source"].contents;
        sources[source]++;
        // An announced request carries no headers, unlike one observed from the page, and is
        // recognised by its page size of 12.
        if (source == "page-intent") {
            EXPECT_EQ(files["headers"].contents, "");
            EXPECT_NE(files["url"].contents.find("count=12"), std::string::npos);
        }
    }
    EXPECT_GE(sources["observed"], 1) << "the page's own request";
    EXPECT_GE(sources["page-intent"], 1) << "the direct read's announced request";
    // The two lookups above insert their keys if absent, so a size other than 2 means that some
    // slot named a third source.
    EXPECT_EQ(sources.size(), 2u) << "an unknown source";
    // The log must hold one line for each ready slot counted. A line for a slot beyond the four
    // examined would break the equality too.
    EXPECT_EQ(lines_starting("[collect15] native_request source=").size(),
              (size_t)(sources["observed"] + sources["page-intent"]));
}

}  // namespace
