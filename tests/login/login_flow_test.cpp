// The login browser's rules around the web core, without a window: the
// page limit, and the hand-over to the feed driven through the probe's
// answers with a clock the test moves.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "clock.h"
#include "fake_page.h"
#include "login_flow.h"
#include "session_files.h"
#include "settings.h"
#include "state_changes.h"
#include "state_probe.h"
#include "worker_fixture.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// ZV_LOGIN_FONT wins; without it, the SD card's font, else the font under
// its truetype/dejavu directory (this host has no SD card).
TEST(LoginFont, SettingThenTheSdCardPaths)
{
    // Only the returned path is compared; nothing in this test opens the font.
    set_setting("ZV_LOGIN_FONT", "/fonts/mine.ttf");
    g_autofree char *chosen = choose_login_font();
    EXPECT_STREQ(chosen, "/fonts/mine.ttf");
    // With the setting cleared, the expected path is worked out with an access check on the
    // default font, so the test holds on a host with or without that file.
    set_setting("ZV_LOGIN_FONT", nullptr);
    g_autofree char *fallback = choose_login_font();
    EXPECT_STREQ(fallback,
                 access(default_login_font, R_OK) == 0 ? default_login_font : fallback_login_font);
}

TEST(LoginPageLimit, RaisedOnlyForTheCaptureMemoryProbeWithAWindow)
{
    // Limits move in steps of 64: 640 and 700 both give 320, 704 gives 384, and 639 falls back to
    // 256. The other rows show that 256 also stays when capture or probe is off, when the run is
    // headless, or when the available memory is -1.
    struct row {
        bool capture, probe, headless;
        int64_t available;
        unsigned limit;
    } rows[] = {
        {true, true, false, 700, 320},  {true, true, false, 704, 384},
        {true, true, false, 639, 256},  {true, true, false, 640, 320},
        {true, false, false, 700, 256}, {false, true, false, 900, 256},
        {true, true, true, 900, 256},   {true, true, false, -1, 256},
    };
    for (const row &r : rows)
        EXPECT_EQ(login_page_limit(r.capture, r.probe, r.headless, r.available), r.limit)
            << r.capture << r.probe << r.headless << " " << r.available;
}

// Runs the hand-over rules with no web process: each answer is a JavaScript object made in a bare
// JSC context and passed to handle_probe_result, and the effects are read from the fake page's
// loads, the session files and the log.
class LoginHandoff : public WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        set_setting("ZV_CAPTURE_HTTP", nullptr);
        context = jsc_context_new();
        set_generation_for_test(3);
        // The login state is a global, so attempt counts and times from an earlier test would
        // carry over without this reset.
        login = login_state{};
        // Joins the login rules to the probe. The fixture's tests call handle_probe_result and not
        // these two functions, so the rules are reached through this record.
        set_probe_extension(
            probe_extension{true, login_before_probe_state, login_after_feed_ready});
        fake.uri = "https://www.zelvaron.test/login/qrcode?lang=vi-VN";
    }
    void TearDown() override
    {
        // The extension is global too; an empty one keeps the login callbacks out of tests that
        // run later in the same program.
        set_probe_extension(probe_extension{});
        g_clear_object(&context);
        WorkerFixture::TearDown();
    }
    // The probe's answer on the (unchanged) sign-in page; returns the
    // hand-over lines it logged.
    std::string already_signed_in()
    {
        // The parentheses make the braces an object literal; without them JavaScript would read a
        // block. The answer has no items and gives the current address as its href.
        std::string source =
            "({state:'loading', loginHandoff:true, items:'', href:'" + fake.uri + "'})";
        g_autoptr(JSCValue) value = jsc_context_evaluate(context, source.data(), source.size());
        CaptureStderr();
        // Passing the current generation makes the answer belong to the session under test, also
        // after a test has changed the generation.
        handle_probe_result(value, current_generation());
        // The page did not change: the view still shows the sign-in page.
        fake.uri = "https://www.zelvaron.test/login/qrcode?lang=vi-VN";
        // Only the hand-over lines; state changes are logged too.
        std::string lines, err = GetCapturedStderr();
        // Copies each matching line with its newline and searches on from that newline, so two
        // hand-overs would come back as two lines and none as an empty string.
        for (size_t at = 0; (at = err.find("[zelvaron] login handoff", at)) != std::string::npos;) {
            size_t end = err.find('\n', at);
            lines += err.substr(at, end - at + 1);
            at = end;
        }
        return lines;
    }
    // Owned by the fixture: made in SetUp, released and set to null in TearDown.
    JSCContext *context = nullptr;
    // The one address a hand-over may load in these tests; it carries the same lang=vi-VN as the
    // sign-in page.
    const std::string feed = "https://www.zelvaron.test/foryou?lang=vi-VN";
};

TEST_F(LoginHandoff, TwoAttemptsThreeSecondsApartThenFailureAfterFifteen)
{
    EXPECT_EQ(already_signed_in(), "[zelvaron] login handoff target=feed attempt=1\n");
    EXPECT_EQ(fake.loads, std::vector<std::string>{feed});
    EXPECT_EQ(read("state"), "loading");

    // The clock counts microseconds, so this is one short of three seconds: no log line and no
    // second load.
    clock_advance_for_test(2999999);  // not more than three seconds
    EXPECT_EQ(already_signed_in(), "");
    EXPECT_EQ(fake.loads.size(), 1u);

    // Now exactly 3,000,000 after the first attempt, which is enough for the second.
    clock_advance_for_test(1);
    EXPECT_EQ(already_signed_in(), "[zelvaron] login handoff target=feed attempt=2\n");
    EXPECT_EQ(fake.loads.size(), 2u);

    // 17,999,999 since the first attempt but 14,999,999 since the second. There is still no
    // failure, so the fifteen seconds run from the second attempt.
    clock_advance_for_test(14999999);
    already_signed_in();
    EXPECT_FALSE(exists("login-handoff-failed"));
    EXPECT_EQ(read("state"), "loading");

    // Fifteen seconds exactly after the second attempt the marker file is written and the state
    // turns to error, with the load count still at two.
    clock_advance_for_test(1);
    already_signed_in();
    EXPECT_EQ(read("login-handoff-failed"), "1");
    EXPECT_EQ(read("state"), "error");
    EXPECT_EQ(fake.loads.size(), 2u) << "no third hand-over";
}

TEST_F(LoginHandoff, ANewSessionStartsCountingAgain)
{
    already_signed_in();
    clock_advance_for_test(3000000);
    already_signed_in();
    // Both attempts of generation 3 are used up. One microsecond later the new generation logs
    // attempt=1, so neither the count nor the three-second wait carries over.
    set_generation_for_test(4);  // a logout started a new session
    clock_advance_for_test(1);
    EXPECT_EQ(already_signed_in(), "[zelvaron] login handoff target=feed attempt=1\n");
}

TEST_F(LoginHandoff, NoneInCollectionModeOrWhileTheWebProcessIsStopped)
{
    set_setting("ZV_TIKTOK_SEARCH", "1");
    EXPECT_EQ(already_signed_in(), "");
    EXPECT_EQ(read("state"), "loading");
    // Collection mode is switched off again first, so that the stopped web process is the one
    // thing left to hold back the hand-over.
    set_setting("ZV_TIKTOK_SEARCH", nullptr);
    web_process_stopped(0);
    EXPECT_EQ(already_signed_in(), "");
    // Covers both cases above, since the list of loads was not cleared between them.
    EXPECT_TRUE(fake.loads.empty());
}

TEST_F(LoginHandoff, CaptureModeBringsTheHiddenWindowBackForASignInGate)
{
    // The plain run goes first because the capture setting, once set in the second pass, stays on
    // until it is cleared after the loop.
    for (bool capture : {false, true}) {
        if (capture)
            set_setting("ZV_CAPTURE_HTTP", "1");
        start_ui(false);
        // Zeroed after start_ui, so that only window maps caused by the probe's answer are
        // counted.
        fake.maps = 0;
        std::string source = "({state:'login', items:'', href:'" + fake.uri + "'})";
        g_autoptr(JSCValue) value = jsc_context_evaluate(context, source.data(), source.size());
        handle_probe_result(value, current_generation());
        // Without capture the window stays hidden at a sign-in gate; with it the window is shown,
        // by exactly one map.
        EXPECT_EQ(is_ui_hidden(), !capture) << "capture=" << capture;
        EXPECT_EQ(fake.maps, capture ? 1 : 0);
    }
    set_setting("ZV_CAPTURE_HTTP", nullptr);
}

}  // namespace
