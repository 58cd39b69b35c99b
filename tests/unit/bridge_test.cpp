// Page messages, made in a script context the way the page scripts post
// them, and what the worker does with each.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "bridge.h"
#include "clock.h"
#include "cookies.h"
#include "run.h"
#include "selection.h"
#include "session_files.h"
#include "settings.h"
#include "state_probe.h"
#include "worker_fixture.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// The page that post() names as the sender unless a test passes another address. It belongs to the
// service, so a refusal in a test comes from the field under test and not from the sender.
const std::string feed_page = "https://www.zelvaron.test/foryou";
// Carries a query string on purpose: the batch tests with this address show that a query after the
// endpoint's final slash does not stop a match.
const std::string api = "https://www.zelvaron.test/api/recommend/item_list/?cursor=0";
const std::string payload = R"({"itemList":[{"id":"7300000000000000001","video":{}}]})";

// Runs handle_page_message() on real script objects without a web view. Tests build a message as
// script source, post it, then judge the outcome by the returned log, the bridge counters and the
// files of the session directory.
class Bridge : public WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        context = jsc_context_new();
        // The tests post "generation: 1" almost everywhere, and a message whose generation differs
        // from the worker's is dropped, so this must be set before the first post.
        set_generation_for_test(1);
    }
    void TearDown() override
    {
        // The script context is the fixture's own reference, dropped before the base class takes
        // its part down.
        g_clear_object(&context);
        WorkerFixture::TearDown();
    }

    // Posts the object literal `fields` from the page at `uri`; returns
    // what the worker logged.
    std::string post(const std::string &fields, const std::string &uri = feed_page)
    {
        // The parentheses make the engine read the braces as an object literal; without them they
        // would open a block statement.
        std::string source = "({" + fields + "})";
        g_autoptr(JSCValue) message = jsc_context_evaluate(context, source.data(), source.size());
        EXPECT_TRUE(message && jsc_value_is_object(message)) << source;
        // Capturing starts after the message has been built, so the returned text holds what the
        // handler wrote and nothing from the evaluation.
        CaptureStderr();
        // An empty uri stands for a sender without an address and reaches the handler as a null
        // pointer.
        handle_page_message(message, uri.empty() ? nullptr : uri.c_str());
        return GetCapturedStderr();
    }

    static std::string str(const std::string &s)
    {
        g_autofree char *q = g_strescape(s.c_str(), nullptr);
        return std::string("\"") + q + "\"";
    }

    // The status goes into the source unquoted, as a script expression; an empty one leaves the
    // field out altogether, which is how a missing status is tested.
    std::string batch(const std::string &status, const std::string &source = api,
                      const std::string &body = payload)
    {
        return post("generation: 1, kind: 'batch', payload: " + str(body) + ", sourceUrl: "
                    + str(source) + (status.empty() ? "" : ", status: " + status));
    }

    JSCContext *context = nullptr;
};

TEST_F(Bridge, GenerationMustMatchAfterConversion)
{
    // A numeric string counts as its number, while fractions, negatives and non-numbers are
    // refused. 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and match by mistake.
    struct {
        const char *generation;
        bool counted;
    } cases[] = {{"1", true},           {"'1'", true},  {"1.5", false},  {"-1", false},
                 {"4294967297", false}, {"'x'", false}, {"null", false}, {"2", false}};
    unsigned expected = 0;
    for (const auto &c : cases) {
        std::string log = post(std::string("generation: ") + c.generation + ", kind: 'request'");
        // The counter is cumulative, so a refused case must leave it where the last accepted one
        // put it. Two rows are accepted, which is why the final post below logs count=3.
        expected += c.counted;
        EXPECT_EQ(bridge_requests(), expected) << c.generation;
    }
    // With no generation field at all the message is dropped silently.
    EXPECT_EQ(post("kind: 'request'"), "");
    EXPECT_EQ(bridge_requests(), expected);
    EXPECT_EQ(post("generation: 1, kind: 'request'"), "[zelvaron] feed request count=3\n");
}

TEST_F(Bridge, GenerationUpperBound)
{
    // The largest 32-bit unsigned value must still match itself; a conversion through a signed
    // 32-bit integer would lose it.
    set_generation_for_test(4294967295u);
    post("generation: 4294967295, kind: 'request'");
    EXPECT_EQ(bridge_requests(), 1u);
}

TEST_F(Bridge, MessagesAreDroppedOutsideTheServiceOrDuringLogout)
{
    EXPECT_EQ(post("generation: 1, kind: 'request'", "about:blank"), "");
    EXPECT_EQ(post("generation: 1, kind: 'request'", "https://other.test/foryou"), "");
    EXPECT_EQ(post("generation: 1, kind: 'request'", ""), "");
    begin_logout();
    EXPECT_EQ(post("generation: 1, kind: 'request'"), "");
    // The logout state is lifted again so that the next refusal can only come from the missing
    // session directory.
    set_logout_for_test(false);
    run_set_session_dir(nullptr);
    EXPECT_EQ(post("generation: 1, kind: 'request'"), "");
    EXPECT_EQ(bridge_requests(), 0u);
}

TEST_F(Bridge, ResponsesNeedAStatusCode)
{
    // A missing code and codes outside the range are dropped without a log line or a count. Zero
    // is accepted, as is a numeric string such as '404'.
    EXPECT_EQ(post("generation: 1, kind: 'response'"), "");
    EXPECT_EQ(post("generation: 1, kind: 'response', status: 600"), "");
    EXPECT_EQ(post("generation: 1, kind: 'response', status: -1"), "");
    EXPECT_EQ(bridge_responses(), 0u);
    EXPECT_EQ(post("generation: 1, kind: 'response', status: '404'"),
              "[zelvaron] feed response code=404\n");
    EXPECT_EQ(post("generation: 1, kind: 'response', status: 0"),
              "[zelvaron] feed response code=0\n");
    EXPECT_EQ(bridge_responses(), 2u);
    // The last code is that of the latest accepted response, here 0, so zero cannot be read as "no
    // response yet"; the count tells that.
    EXPECT_EQ(bridge_last_response_code(), 0);
}

TEST_F(Bridge, FeedBatchesAreSavedFromTheFeedEndpointsOnly)
{
    // The first five rows vary the status: 2xx passes, 299.9 still lies below 300, and a missing
    // status is refused. The others vary the address: scheme, host and the path's final slash all
    // have to fit, and the cdn host does not count as the service.
    struct {
        std::string status;
        std::string source;
        bool saved;
    } cases[] = {
        {"200", api, true},
        {"204", api, true},
        {"299.9", api, true},
        {"304", api, false},
        {"", api, false},
        {"200", "https://www.zelvaron.test/api/prefetch/recommend/item_list/", true},
        {"200", "https://zelvaron.test/api/recommend/item_list/", true},
        {"200", "https://www.zelvaron.test/api/recommend/item_list", false},
        {"200", "https://cdn.zelvaron.test/api/recommend/item_list/", false},
        {"200", "http://www.zelvaron.test/api/recommend/item_list/", false},
    };
    unsigned saved = 0;
    for (const auto &c : cases) {
        std::string log = batch(c.status, c.source);
        saved += c.saved;
        EXPECT_EQ(batch_count(), saved) << c.status << " " << c.source;
        if (c.saved) {
            EXPECT_EQ(log,
                      "[zelvaron] batch saved bytes=" + std::to_string(payload.size())
                          + "\n[zelvaron] batch source=page-json bytes="
                          + std::to_string(payload.size()) + "\n");
        }
    }
    // All the accepted rows carry the same payload, so the file must equal it byte for byte.
    EXPECT_EQ(read("batch-0.json"), payload);
}

TEST_F(Bridge, OversizedBatchIsDropped)
{
    // The JSON around the letters adds 17 bytes to 4194304, so the text is 4194321 bytes long,
    // just over 4 MiB.
    std::string big = "{\"itemList\":[\"" + std::string(4194304, 'a') + "\"]}";
    EXPECT_EQ(batch("200", api, big), "");
    EXPECT_EQ(batch_count(), 0u);
}

TEST_F(Bridge, CollectionKindsNeedCollectionMode)
{
    // Both messages are well formed and come from the service, so the mode alone accounts for the
    // empty log and directory.
    std::string log =
        post("generation: 1, kind: 'search-http', status: 200, sourceUrl: " + str(feed_page));
    log += post("generation: 1, kind: 'collection-read-start'");
    EXPECT_EQ(log, "");
    EXPECT_EQ(listing(), "");
}

// Bridge with collection mode switched on, so that the search and collection kinds dropped there
// are acted on here.
class CollectionBridge : public Bridge {
protected:
    void SetUp() override
    {
        Bridge::SetUp();
        set_setting("ZV_TIKTOK_SEARCH", "1");
    }
    // Serves both as the sender's address and as the sourceUrl. Collection messages are taken when
    // the two agree, so tests change one of them to provoke a refusal.
    const std::string page = "https://www.zelvaron.test/search?q=cats";
    std::string http(int status, const std::string &source)
    {
        return post("generation: 1, kind: 'search-http', status: " + std::to_string(status)
                        + ", sourceUrl: " + str(source),
                    page);
    }
};

TEST_F(CollectionBridge, HttpStatusAndFailureCode)
{
    EXPECT_EQ(http(404, page), "[zelvaron] collection response code=404\n");
    EXPECT_EQ(read("search-failure-code"), "404");
    // A redirect updates the status but is neither failure nor success: the 404 noted before
    // stays. The 204 that follows is a success and removes it.
    http(302, page);
    EXPECT_EQ(read("search-http-status"), "302");
    EXPECT_EQ(read("search-failure-code"), "404");
    http(204, page);
    EXPECT_FALSE(exists("search-failure-code"));
    // Only for the page the view shows now.
    EXPECT_EQ(http(500, "https://www.zelvaron.test/search?q=dogs"), "");
    EXPECT_EQ(read("search-http-status"), "204");

    // A direct read's status follows the same rule.
    auto read_result = [&](const char *outcome, int status) {
        post(std::string("generation: 1, kind: 'collection-read-result', outcome: '") + outcome
                 + "', status: " + std::to_string(status) + ", sourceUrl: " + str(page),
             page);
    };
    read_result("http_error", 503);
    EXPECT_EQ(read("search-http-status"), "503");
    EXPECT_EQ(read("search-failure-code"), "503");
    // The 503 left by the read before must be gone after a success, as with the page's own status.
    read_result("ok", 200);
    EXPECT_EQ(read("search-http-status"), "200");
    EXPECT_FALSE(exists("search-failure-code"));
}

TEST_F(CollectionBridge, CursorRule)
{
    // A cursor is a string of digits with a length limit. Anything else in these rows still
    // publishes the batch, with "0" written instead. The last row is far larger than a 64-bit
    // integer can hold and comes back digit for digit, so a cursor must stay text and never pass
    // through a number.
    struct {
        const char *cursor;
        const char *written;
    } cases[] = {{"'0'", "0"},
                 {"'12a'", "0"},
                 {"'123456789012345678901234567890123'", "0"},
                 {"12", "0"},  // a number is not a cursor
                 {"'99999999999999999999999999999999'", "99999999999999999999999999999999"}};
    for (const auto &c : cases) {
        post("generation: 1, kind: 'search-batch', payload: '{}', sourceUrl: " + str(page)
                 + ", cursor: " + c.cursor,
             page);
        EXPECT_EQ(read("collection-cursor"), c.written) << c.cursor;
    }
}

TEST_F(CollectionBridge, PublicationWritesTheReadyFlagLast)
{
    std::string log = post("generation: 1, kind: 'search-batch', payload: " + str(payload)
                               + ", sourceUrl: " + str(page),
                           page);
    EXPECT_EQ(log, "[zelvaron] search batch bytes=" + std::to_string(payload.size()) + "\n");
    EXPECT_EQ(read("search-page-url"), page);
    EXPECT_EQ(read("search-batch.json"), payload);
    EXPECT_EQ(read("search-ended"), "0");
    EXPECT_EQ(read("search-ready"), "1");
    // A plain search-batch leaves no page record; the search-end posted next, which carries
    // hasMore, does.
    EXPECT_FALSE(exists("collection-page.json"));

    post("generation: 1, kind: 'search-end', payload: '{\"itemList\":[]}', hasMore: false, "
         "sourceUrl: "
             + str(page),
         page);
    EXPECT_EQ(read("search-ended"), "1");
    // The comparison is on the exact text, so field order and spacing matter. The payload is
    // embedded as an escaped JSON string, not as a nested object.
    EXPECT_EQ(read("collection-page.json"),
              "{\"generation\":1,\"kind\":\"search-end\",\"payload\":\"{\\\"itemList\\\":[]}\","
              "\"hasMore\":false,\"sourceUrl\":\""
                  + page + "\"}");

    // A page that is not the current one publishes nothing.
    g_remove(path("search-ready").c_str());
    // The ready flag of the earlier publications was removed first, so finding none now proves
    // that this message published nothing.
    post("generation: 1, kind: 'search-batch', payload: '{}', sourceUrl: " + str(feed_page), page);
    EXPECT_FALSE(exists("search-ready"));
}

// A string field is taken whole or not at all: a NUL, a lone surrogate
// (which ends the engine's conversion early) or an oversized text drops
// the message, and nothing of it is written.
TEST_F(CollectionBridge, FieldsAreTakenWholeOrTheMessageIsDropped)
{
    // A valid payload for the rows that spoil the source, so that the source is the only reason
    // for the drop.
    const std::string good = "'{\"itemList\":[{\"id\":\"7300000000000000001\"}]}'";
    // Payload and source are script expressions, not values: the doubled backslashes let the
    // engine make the NUL or surrogate itself. The oversized row is 1 + 1048575 + 1 = 1048577
    // units, one more than 1 MiB.
    struct {
        const char *name;
        std::string payload, source;
    } cases[] = {
        {"NUL in the payload", "'{\"itemList\":[]}\\u0000junk'", str(page)},
        {"lone surrogate in the payload", "'{\"itemList\":[{\"id\":\"1\\ud800\"}]}'", str(page)},
        {"low surrogate at the end", "'{\"itemList\":[]}\\udc00'", str(page)},
        {"payload over its limit", "'[' + ' '.repeat(1048575) + ']'", str(page)},
        {"NUL in the source", good, str(page) + " + '\\u0000x'"},
        {"lone surrogate in the source", good, str(page) + " + '\\ud800'"},
    };
    for (const auto &c : cases) {
        // The rule must hold for all three publishing kinds. The cursor '5' is valid, and the
        // directory is checked after each post, so even a cursor or status file written before the
        // drop would show.
        for (const char *kind : {"search-batch", "search-end", "collection-progress"}) {
            std::string log = post(std::string("generation: 1, kind: '") + kind + "', payload: "
                                       + c.payload + ", sourceUrl: " + c.source + ", cursor: '5'",
                                   page);
            EXPECT_EQ(log, "") << c.name << " (" << kind << ")";
            EXPECT_EQ(listing(), "") << c.name << " (" << kind << ")";
        }
    }
    // Well-formed text outside the basic plane goes through unchanged.
    std::string emoji = "{\"itemList\":[{\"desc\":\"\xf0\x9f\x8c\xb6\xef\xb8\x8f cay\"}]}";
    post("generation: 1, kind: 'search-batch', payload: "
         "'{\"itemList\":[{\"desc\":\"\\ud83c\\udf36\\ufe0f cay\"}]}', "
         "sourceUrl: "
             + str(page),
         page);
    EXPECT_EQ(read("search-batch.json"), emoji);
    // A feed batch and a cursor follow the same rule.
    post("generation: 1, kind: 'batch', status: 200, payload: " + str(payload)
             + " + '\\u0000', sourceUrl: " + str(api),
         feed_page);
    EXPECT_FALSE(exists("batch-0.json"));
    // Unlike '12a', which falls back to "0", a cursor with a NUL drops the whole message. The
    // emoji batch above had no cursor field and so left no cursor file that could spoil this
    // check.
    post("generation: 1, kind: 'search-batch', payload: '{}', sourceUrl: " + str(page)
             + ", cursor: '12\\u00003'",
         page);
    EXPECT_FALSE(exists("collection-cursor"));
}

// Resident memory (kB) that the process added at its peak while fn ran.
long peak_growth_kb(const std::function<void()> &fn)
{
    // Finds the line that starts with the name and reads the number after it; stol() skips the
    // blanks and stops before the unit. A missing line gives -1.
    auto field = [](const char *name) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(name, 0) == 0)
                return std::stol(line.substr(strlen(name)));
        return -1L;
    };
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
    // The start is the current size and the end is the peak, so memory that fn takes and frees
    // again still counts.
    long before = field("VmRSS:");
    fn();
    return field("VmHWM:") - before;
}

// An oversized text is refused by its length, before the engine copies it
// out: a 24-million-unit payload costs no memory to drop.
TEST_F(CollectionBridge, OversizedTextIsRefusedBeforeItIsCopied)
{
    std::string source =
        "({generation: 1, kind: 'search-batch', payload: 'x'.repeat(24000000), sourceUrl: "
        + str(page) + "})";
    // The message is built before measuring begins, so the engine's own cost for the long string
    // stays out of the result.
    g_autoptr(JSCValue) message = jsc_context_evaluate(context, source.data(), source.size());
    ASSERT_TRUE(message && jsc_value_is_object(message));
    long grown = peak_growth_kb([&] { handle_page_message(message, page.c_str()); });
    // A copy of 24000000 one-byte characters would add about 23400 kB, nearly three times this
    // bound, while the slack absorbs ordinary allocations.
    EXPECT_LT(grown, 8 * 1024) << "kB added while dropping the message";
    EXPECT_EQ(listing(), "");
}

// Once the service has said there is no more, later publications of the
// run (a read that finds nothing new, a late link item) keep the end in
// view; a new session starts without it.
TEST_F(CollectionBridge, TheEndStaysVisibleForTheRestOfTheSession)
{
    auto publish = [&](const char *kind) {
        post(std::string("generation: 1, kind: '") + kind
                 + "', payload: '{\"itemList\":[]}', sourceUrl: " + str(page),
             page);
    };
    publish("search-batch");
    EXPECT_EQ(read("search-ended"), "0");
    publish("search-end");
    EXPECT_EQ(read("search-ended"), "1");
    for (const char *later : {"search-batch", "collection-progress"}) {
        // Without this the flag from the publication before would satisfy the check even if the
        // later message had been dropped.
        g_remove(path("search-ready").c_str());
        publish(later);
        EXPECT_EQ(read("search-ready"), "1") << later;
        EXPECT_EQ(read("search-ended"), "1") << later;
    }
    // publish() posts generation 1, so the counter goes back to 0 for start_session() to bring the
    // new session to 1; otherwise the batch would be dropped as stale.
    set_generation_for_test(0);
    start_session();
    publish("search-batch");
    EXPECT_EQ(read("search-ended"), "0");
}

TEST_F(CollectionBridge, SummariesAndReadResults)
{
    EXPECT_EQ(post("generation: 1, kind: 'collection-page-summary', shape: 'weird'", page), "");
    // Counts that are not acceptable, here 49 videos and 3.5 records, are logged as 0 and do not
    // drop the message, whereas an unknown shape does.
    EXPECT_EQ(post("generation: 1, kind: 'collection-page-summary', shape: 'video_list', "
                   "apiCode: 0, videos: 49, records: 3.5",
                   page),
              "[collect14] page shape=video_list api_code=0 videos=0 records=0\n");
    // A missing apiCode shows as -1, which keeps it apart from a real code of 0.
    EXPECT_EQ(post("generation: 1, kind: 'collection-page-summary', shape: 'empty_list'", page),
              "[collect14] page shape=empty_list api_code=-1 videos=0 records=0\n");

    EXPECT_EQ(post("generation: 1, kind: 'collection-read-result', outcome: 'ok', status: 200, "
                   "apiCode: 0, items: 16, cursor: '32', sourceUrl: "
                       + str(page),
                   page),
              "[collect12] result outcome=ok http=200 api_code=0 items=16\n");
    EXPECT_EQ(read("search-http-status"), "200");
    EXPECT_EQ(read("collection-read-api-code"), "0");
    EXPECT_EQ(read("collection-read-outcome"), "ok");
    EXPECT_EQ(read("collection-cursor"), "32");

    // An outcome outside the known words drops the message, though its page and generation fit.
    EXPECT_EQ(post("generation: 1, kind: 'collection-read-result', outcome: 'maybe', "
                   "sourceUrl: "
                       + str(page),
                   page),
              "");
    // The earlier read left 200 here. Once it is removed, the timeout's status 0 must not create
    // the file again, while the missing apiCode replaces the stored 0 with -1.
    g_remove(path("search-http-status").c_str());
    post("generation: 1, kind: 'collection-read-result', outcome: 'timeout', status: 0, "
         "sourceUrl: "
             + str(page),
         page);
    EXPECT_FALSE(exists("search-http-status"));
    EXPECT_EQ(read("collection-read-api-code"), "-1");
}

TEST_F(CollectionBridge, SearchIdAndUnavailable)
{
    // The script sees a real line break at the end of the id, and that alone is enough to refuse
    // it.
    post("generation: 1, kind: 'collection-search-id', searchID: 'abc\\n'", page);
    EXPECT_FALSE(exists("collection-search-id"));
    post("generation: 1, kind: 'collection-search-id', searchID: '20261216ABC'", page);
    EXPECT_EQ(read("collection-search-id"), "20261216ABC");

    post("generation: 1, kind: 'search-unavailable', status: 0", page);
    EXPECT_FALSE(exists("collection-unavailable"));
    // The same message is ignored until a collection kind is set; the file then holds the name of
    // that kind.
    set_setting("ZV_COLLECTION_KIND", "friends");
    post("generation: 1, kind: 'search-unavailable', status: 0", page);
    EXPECT_EQ(read("collection-unavailable"), "friends");
}

TEST_F(Bridge, VideoChoiceNeedsARecentSelection)
{
    set_setting("ZV_SEARCH_SELECT", "1");
    std::string video = "https://www.zelvaron.test/@cat/video/7300000000000000001";
    std::string choice = "generation: 1, kind: 'search-choice', targetUrl: " + str(video);
    EXPECT_EQ(post(choice), "");  // no selection seen

    note_selection();
    // The age limit is exclusive: 15000 * 1000 clock units after the selection is already too old,
    // and 14999 * 1000 is still accepted.
    clock_advance_for_test(15000 * 1000);
    EXPECT_EQ(post(choice), "");  // too old
    EXPECT_FALSE(exists("search-selected-url"));

    // The first selection has expired by now, so a new one starts the age again from the present
    // clock.
    note_selection();
    clock_advance_for_test(14999 * 1000);
    EXPECT_EQ(post(choice), "[zelvaron] video selected\n");
    EXPECT_EQ(read("search-selected-url"), video);

    // The batch of a chosen video is taken from the page at the chosen address, so the same
    // payload sent from the feed is ignored.
    post("generation: 1, kind: 'search-selected', payload: '{\"id\":\"1\"}'", feed_page);
    EXPECT_FALSE(exists("search-selected-batch.json"));
    post("generation: 1, kind: 'search-selected', payload: '{\"id\":\"1\"}'", video);
    EXPECT_EQ(read("search-selected-batch.json"), "{\"id\":\"1\"}");

    // While login is required, the very choice that was accepted above is dropped without a log
    // line.
    set_login_required_for_test(true);
    g_remove(path("search-selected-url").c_str());
    EXPECT_EQ(post(choice), "");
}

}  // namespace
