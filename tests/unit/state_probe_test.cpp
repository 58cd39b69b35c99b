// What the worker makes of the state probe's answers.

#include <string>

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "clock.h"
#include "cookies.h"
#include "fake_page.h"
#include "feed_driver.h"
#include "session_files.h"
#include "settings.h"
#include "state_changes.h"
#include "state_probe.h"
#include "worker_fixture.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// Hands made-up probe answers to handle_probe_result and checks what the worker does with them.
// The answers are JavaScript objects evaluated in a bare JSC context. Results show in three
// places: files in the session directory, the worker's in-memory flags, and the loads, evaluations
// and cookie requests counted by the fake page. The generation is pinned to 3, so an answer
// carrying another number is stale. Time moves only when a test advances the clock.
class StateProbe : public WorkerFixture {
protected:
    void SetUp() override
    {
        // The base resets the worker core, so the generation is set after it.
        WorkerFixture::SetUp();
        context = jsc_context_new();
        set_generation_for_test(3);
    }
    void TearDown() override
    {
        g_clear_object(&context);
        WorkerFixture::TearDown();
    }

    // Splices fields into an object literal; the parentheses make the engine read the braces as an
    // object and not as a block. The in-flight flag is raised first, so a test can tell whether
    // the answer cleared it. Returns what the handler wrote to stderr.
    std::string answer(const std::string &fields, uint32_t generation = 3)
    {
        std::string source = "({" + fields + "})";
        g_autoptr(JSCValue) value = jsc_context_evaluate(context, source.data(), source.size());
        mark_probe_in_flight_for_test();
        CaptureStderr();
        handle_probe_result(value, generation);
        return GetCapturedStderr();
    }

    void signed_in_page()
    {
        set_session_cookies_for_test(true, true);
        set_page_ready_for_test(true);
    }

    JSCContext *context = nullptr;
};

TEST_F(StateProbe, GatesAreWrittenAndDemandALogin)
{
    for (const char *state : {"login", "verify", "otp"}) {
        signed_in_page();
        answer(std::string("state: '") + state + "', items: ''");
        EXPECT_EQ(read("state"), state);
        EXPECT_TRUE(login_required());
        EXPECT_FALSE(probe_in_flight());
    }
    // The cookies set by signed_in_page() do not outweigh a gate: the worker no longer counts as
    // signed in and asks for no export.
    EXPECT_FALSE(signed_in());
    EXPECT_EQ(fake.cookie_requests, 0);
}

TEST_F(StateProbe, LoadingCountsAsReadyWhileSignedIn)
{
    answer("state: 'loading', items: '', feedReady: true");
    EXPECT_EQ(read("state"), "loading");
    EXPECT_TRUE(feed_ready());
    signed_in_page();
    // This answer leaves out feedReady, which counts as false and does not keep the true from the
    // answer before.
    answer("state: 'loading', items: ''");
    EXPECT_EQ(read("state"), "ready");
    EXPECT_FALSE(feed_ready());
}

TEST_F(StateProbe, ReadyExportsCookiesAndSavesTheServerRenderedFeed)
{
    fake.uri = "https://www.zelvaron.test/";
    std::string items = R"({"itemList":[{"id":"1","video":{}}]})";
    std::string log = answer("state: 'ready', items: '" + items + "', videoCount: 1");
    EXPECT_TRUE(page_ready());
    EXPECT_FALSE(login_required());
    EXPECT_FALSE(exists("state")) << "ready is written only once cookies are exported";
    EXPECT_EQ(read("batch-0.json"), items);
    EXPECT_NE(log.find("[zelvaron] batch source=ssr bytes=" + std::to_string(items.size())),
              std::string::npos);
    EXPECT_EQ(read("user-agent"), "FakeAgent/1.0");
    EXPECT_EQ(fake.cookie_requests, 1);
    EXPECT_TRUE(cookie_export_pending());
    EXPECT_TRUE(fake.loads.empty()) << "already on the feed";

    // No second export while one is pending, nor within a minute of the last.
    answer("state: 'ready', items: ''");
    EXPECT_EQ(fake.cookie_requests, 1);
    // The pending export is answered first, so that only the one-minute limit can hold back the
    // next request.
    handle_cookies(nullptr, current_generation());
    signed_in_page();
    set_last_export_for_test(monotonic_us());
    // The limit is strict: exactly 60000000 microseconds after the last export is still too early,
    // and one more lets the request out.
    clock_advance_for_test(60000000);
    answer("state: 'ready', items: ''");
    EXPECT_EQ(fake.cookie_requests, 1);
    clock_advance_for_test(1);
    answer("state: 'ready', items: ''");
    EXPECT_EQ(fake.cookie_requests, 2);
}

// A list needs more than 16 bytes: the trailing space brings the empty list to 16, refused, and
// the one with a single entry to 17, saved. The count does not decide saving, only logging: 0 and
// 300 are saved without a log line. The last two rows hold an embedded NUL and a lone surrogate.
// The text before the NUL is a complete 24-byte list, so cutting there would wrongly save it.
TEST_F(StateProbe, ServerRenderedListLimits)
{
    struct {
        std::string items;
        const char *count;
        bool saved, logged;
    } cases[] = {
        {"{\"itemList\":[]} ", "1", false, false},  // 16 bytes
        {"{\"itemList\":[1]} ", "1", true, true},
        {"{\"itemList\":[1]} ", "300", true, false},
        {"{\"itemList\":[1]} ", "0", true, false},
        // taken whole or not at all
        {"{\"itemList\":[1,2,3,4,5]}\\u0000!", "1", false, false},
        {"{\"itemList\":[1,2,3,4,5,\"\\ud800\"]}", "1", false, false},
    };
    // Batches add up over the cases, so the expected totals run 0, 1, 2, 3, 3, 3.
    unsigned saved = 0;
    for (const auto &c : cases) {
        std::string log =
            answer("state: 'ready', items: '" + c.items + "', videoCount: " + c.count);
        saved += c.saved;
        EXPECT_EQ(batch_count(), saved) << c.items << " " << c.count;
        EXPECT_EQ(log.find("source=ssr") != std::string::npos, c.logged) << c.count;
    }
}

TEST_F(StateProbe, FeedModeRoutesBackToTheFeedAndAutoHides)
{
    signed_in_page();
    fake.uri = "https://www.zelvaron.test/login/qrcode?lang=vi-VN";
    answer("state: 'ready', items: ''");
    ASSERT_EQ(fake.loads.size(), 1u);
    EXPECT_EQ(fake.loads[0], "https://www.zelvaron.test/foryou?lang=vi-VN");

    // ui_hidden starts true: nothing to hide until a "show".
    answer("state: 'ready', items: ''");
    EXPECT_FALSE(exists("ui-hidden"));
    start_ui(true);
    arm_autohide();
    answer("state: 'ready', items: ''");
    EXPECT_EQ(read("ui-hidden"), "1");
    EXPECT_TRUE(is_ui_hidden());
    // Three ready answers have led to a single load.
    EXPECT_EQ(fake.loads.size(), 1u);
}

TEST_F(StateProbe, CollectionModeReturnsToTheStartPage)
{
    set_setting("ZV_TIKTOK_SEARCH", "1");
    set_setting("ZV_WEB_START_URL", "https://www.zelvaron.test/following");
    signed_in_page();
    fake.uri = "https://www.zelvaron.test/foryou";
    answer("state: 'ready', items: ''");
    ASSERT_EQ(fake.loads.size(), 1u);
    EXPECT_EQ(fake.loads[0], "https://www.zelvaron.test/following");
    EXPECT_EQ(fake.evaluations.back(), "ZelvaronCollectionRead");
    answer("state: 'ready', items: ''");
    EXPECT_EQ(fake.loads.size(), 1u) << "already there";
    // SetUp sets only the service host and domain, so these two are undone here and not left to
    // the next test.
    set_setting("ZV_TIKTOK_SEARCH", nullptr);
    set_setting("ZV_WEB_START_URL", nullptr);
}

TEST_F(StateProbe, DroppedResults)
{
    answer("state: 'login'", 2);
    EXPECT_TRUE(probe_in_flight()) << "an older result cannot clear the flag";
    // The generation is still 3 afterwards, as the last check of this test shows, so it is the
    // logout that drops the next answer.
    begin_logout();
    answer("state: 'login'");
    set_logout_for_test(false);
    // An answer without a state and one with an unknown state are both ignored.
    answer("items: ''");
    answer("state: 'sleeping'");
    EXPECT_FALSE(exists("state"));
    EXPECT_FALSE(login_required());

    mark_probe_in_flight_for_test();
    // A null result of the current generation still clears the flag.
    handle_probe_result(nullptr, 3);
    EXPECT_FALSE(probe_in_flight());
}

// The view reports a new address as soon as a load starts, while the old
// document still answers: after a logout the signed-in feed page must not
// send the view from the sign-in page it is loading back to the feed.
TEST_F(StateProbe, AnswerFromTheDocumentBeingLeftIsDropped)
{
    signed_in_page();
    // Starts from false, so that the check below proves the dropped answer did not set it.
    set_page_ready_for_test(false);
    fake.uri = "https://www.zelvaron.test/login/qrcode?lang=vi-VN";
    // Here href differs from the view's address. Unlike a stale generation, such an answer still
    // clears the in-flight flag.
    answer("state: 'ready', items: '', feedReady: true, href: 'https://www.zelvaron.test/foryou'");
    EXPECT_FALSE(probe_in_flight());
    EXPECT_TRUE(fake.loads.empty());
    EXPECT_FALSE(exists("state"));
    EXPECT_FALSE(page_ready());
    EXPECT_FALSE(feed_ready());
    EXPECT_EQ(fake.cookie_requests, 0);

    // With a matching href the answer counts. The other tests send no href at all, and theirs are
    // accepted too.
    answer("state: 'ready', items: '', href: 'https://www.zelvaron.test/login/qrcode?lang=vi-VN'");
    EXPECT_TRUE(page_ready());
    ASSERT_EQ(fake.loads.size(), 1u);
    EXPECT_EQ(fake.loads[0], "https://www.zelvaron.test/foryou?lang=vi-VN");
}

TEST_F(StateProbe, StartsAtMostEveryTwoSecondsOnServicePages)
{
    start_state_probe();
    EXPECT_EQ(fake.evaluations.size(), 1u);
    handle_probe_result(nullptr, current_generation());  // the evaluation failed
    // With the flag cleared only the interval is left: 2000000 microseconds is too soon, 2000001
    // is enough.
    clock_advance_for_test(2000000);
    start_state_probe();
    EXPECT_EQ(fake.evaluations.size(), 1u);
    clock_advance_for_test(1);
    start_state_probe();
    EXPECT_EQ(fake.evaluations.size(), 2u);
    handle_probe_result(nullptr, current_generation());  // the evaluation failed
    clock_advance_for_test(3000000);
    // Time and flag would both allow a probe now, so the address alone stops it.
    fake.uri = "about:blank";
    start_state_probe();
    EXPECT_EQ(fake.evaluations.size(), 2u);
}

// A new generation (a reload of the feed page, a new session) orphans the
// probe on its way: its answer will be dropped, so the next probe goes out
// without it, and the late answer leaves the new probe in flight.
TEST_F(StateProbe, ANewGenerationOrphansTheProbeOnItsWay)
{
    for (void (*new_generation)() : {reload_feed_page, start_session}) {
        clock_advance_for_test(2000001);
        start_state_probe();
        ASSERT_TRUE(probe_in_flight());
        uint32_t old = current_generation();
        // Counted before the generation changes, so the sum below also shows that the change
        // itself evaluates nothing.
        size_t sent = fake.evaluations.size();
        new_generation();
        EXPECT_FALSE(probe_in_flight());
        clock_advance_for_test(2000001);
        start_state_probe();
        EXPECT_EQ(fake.evaluations.size(), sent + 1);
        handle_probe_result(nullptr, old);
        EXPECT_TRUE(probe_in_flight()) << "the old answer does not clear the new probe";
        // Answers the new probe, so the next pass starts with none in flight.
        handle_probe_result(nullptr, current_generation());
    }
}

}  // namespace
