// The 250 ms tick, driven by a clock the test moves and a page that only
// records what it is asked to do.

#include <string>

#include <unistd.h>

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "clock.h"
#include "cookies.h"
#include "fake_page.h"
#include "feed_driver.h"
#include "memory_budget.h"
#include "memory_guard.h"
#include "scroll_step.h"
#include "session_files.h"
#include "session_watch.h"
#include "settings.h"
#include "state_changes.h"
#include "state_probe.h"
#include "stop_reload.h"
#include "web_process_memory.h"
#include "worker_fixture.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

class FeedDriver : public WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        start_session();
        fake.uri = "https://www.zelvaron.test/foryou?lang=vi-VN";
    }

    void sign_in()
    {
        set_session_cookies_for_test(true, true);
        set_page_ready_for_test(true);
        page_load_finished();
        set_feed_ready(true);
    }

    void progress(unsigned count, const std::string &tail = "")
    {
        put("progress", std::string(session_epoch()) + "\n" + std::to_string(count) + tail);
    }

    // One tick, after moving the clock; returns the log lines it wrote.
    std::string tick(int64_t after_ms = 250)
    {
        clock_advance_for_test(after_ms * 1000);
        CaptureStderr();
        feed_tick(nullptr);
        return GetCapturedStderr();
    }

    int steps_evaluated() const
    {
        int n = 0;
        for (const auto &e : fake.evaluations)
            n += e == "ZelvaronScroll";
        return n;
    }

    // The scroll result comes back before the next tick.
    void finish_step() { handle_scroll_result(nullptr, current_generation()); }

    // "hide" re-arms auto-hide and does nothing else: whether a tick
    // obeyed a command shows in that flag alone.
    bool obeyed_at_tick()
    {
        set_autohide_armed_for_test(false);
        tick();
        return autohide_armed();
    }

    void obeys_each_command_once()
    {
        sign_in();
        put("command", "hide\nx");
        EXPECT_TRUE(obeyed_at_tick());
        EXPECT_FALSE(obeyed_at_tick()) << "same content is not obeyed again";
        put("command", "hide\ny");
        EXPECT_TRUE(obeyed_at_tick());

        // New control content wins, even with the same text as the last
        // command; afterwards the command file counts again, once it
        // differs from the control text, whether or not it changes.
        put("control", "hide\ny");
        EXPECT_TRUE(obeyed_at_tick());
        EXPECT_FALSE(obeyed_at_tick());
        put("command", "hide\nz");
        EXPECT_TRUE(obeyed_at_tick());
        put("control", "hide\nw");
        EXPECT_TRUE(obeyed_at_tick());
        EXPECT_TRUE(obeyed_at_tick()) << "the unchanged command after a control text";
        EXPECT_FALSE(obeyed_at_tick());
    }
};

TEST_F(FeedDriver, ProgressFileRules)
{
    struct {
        std::string content;
        unsigned imported;
    } cases[] = {
        {"", 0},
        {"EPOCH\n5", 5},
        {"EPOCH\n3", 5},  // never goes down
        {"EPOCH\n31 ", 5},
        {"EPOCH\n+31", 5},
        {"other-1\n40", 5},
        {"EPOCH\n4294967296", 5},
        {"EPOCH\n12\nextra\nlines", 12},
        {"EPOCH\n4294967295", 4294967295u},
    };
    for (const auto &c : cases) {
        std::string text = c.content;
        if (text.rfind("EPOCH", 0) == 0)
            text.replace(0, 5, session_epoch());
        put("progress", text);
        tick();
        EXPECT_EQ(feed_imported(), c.imported) << c.content;
    }
}

TEST_F(FeedDriver, OversizedProgressIsIgnored)
{
    std::string text = std::string(session_epoch()) + "\n7\n";
    put("progress", text + std::string(160 - text.size(), 'x'));
    tick();
    EXPECT_EQ(feed_imported(), 0u);
    put("progress", text + std::string(159 - text.size(), 'x'));
    EXPECT_EQ(tick(), "[zelvaron] feed progress imported=7\n");
}

TEST_F(FeedDriver, HeartbeatEveryTwoSecondsAndNotBackwards)
{
    clock_set_for_test(5000000, 1700000000000000);
    tick(0);
    EXPECT_EQ(read("heartbeat"), "1700000000");
    tick(1000);
    EXPECT_EQ(read("heartbeat"), "1700000000");
    tick(1000);
    EXPECT_EQ(read("heartbeat"), "1700000002");
    clock_set_for_test(10000000, 1699999990000000);  // the real clock steps back
    tick(0);
    EXPECT_EQ(read("heartbeat"), "1700000002");
    clock_set_for_test(10000000, 1700000004000000);
    tick(0);
    EXPECT_EQ(read("heartbeat"), "1700000004");
}

TEST_F(FeedDriver, PassRunsToItsTargetThenIdles)
{
    sign_in();
    progress(2);
    std::string log = tick();
    EXPECT_EQ(feed_target(), 20u);
    // The pass steps at once, then every 1500 ms while nothing arrives...
    EXPECT_NE(log.find("[zelvaron] feed step=1 imported=2 target=20\n"), std::string::npos) << log;
    finish_step();
    tick(1400);
    EXPECT_EQ(steps_evaluated(), 1);
    tick(100);
    EXPECT_EQ(steps_evaluated(), 2);
    finish_step();
    // ... and every 1000 ms once the pass has produced items.
    progress(10);
    tick(900);
    EXPECT_EQ(steps_evaluated(), 2);
    tick(100);
    EXPECT_EQ(steps_evaluated(), 3);
    finish_step();
    progress(20);
    log = tick();
    EXPECT_NE(log.find("[zelvaron] feed idle imported=20 target=20 steps=3\n"), std::string::npos)
        << log;
    EXPECT_EQ(read("state"), "ready");
    EXPECT_EQ(read("ui-hidden"), "1");
    EXPECT_TRUE(feed_idle());

    // Target reached: the next "next" resumes at once.
    put("command", "next\n1");
    log = tick();
    EXPECT_NE(log.find("[zelvaron] feed resume imported=20 target=38\n"), std::string::npos) << log;
    EXPECT_FALSE(feed_idle());
}

// The gap between steps holds between when they are sent, however long the
// work before them in each tick takes (here up to a fifth of a second).
TEST_F(FeedDriver, StepsAreSpacedByWhenTheyAreSent)
{
    sign_in();
    progress(1);
    const int64_t call_us[] = {100000, 0, 30000, 0, 0, 70000, 10000, 0, 50000};
    size_t first_producing = 0;  // the first step after items came
    for (int i = 0; i < 120 && !feed_idle(); i++) {
        if (i == 40) {
            progress(5);
            first_producing = steps_evaluated();
        }
        fake.call_us = call_us[i % 9];
        tick();
        finish_step();
    }
    fake.call_us = 0;
    std::vector<int64_t> sent;
    for (size_t i = 0; i < fake.evaluations.size(); i++) {
        if (fake.evaluations[i] == "ZelvaronScroll")
            sent.push_back(fake.evaluated_at_us[i]);
    }
    ASSERT_EQ(sent.size(), 12u);
    ASSERT_GT(first_producing, 2u);
    for (size_t i = 1; i < sent.size(); i++) {
        int64_t least_ms = i < first_producing ? 1500 : 1000;
        EXPECT_GE(sent[i] - sent[i - 1], least_ms * 1000) << "step " << i + 1;
    }
}

TEST_F(FeedDriver, PassEndsAfterTwelveSteps)
{
    sign_in();
    progress(1);
    tick();
    for (int i = 0; i < 20; i++) {
        tick(1500);
        finish_step();
    }
    EXPECT_EQ(steps_evaluated(), 12);
    EXPECT_TRUE(feed_idle());
    EXPECT_EQ(feed_steps(), 12u);
}

// A pass that timed out waits before a "next" may resume it: 3 s when it
// produced items, 15 s when it did not. A "next" during the wait is dropped.
TEST_F(FeedDriver, ResumeDelayAfterAProducingPass)
{
    sign_in();
    progress(1);
    tick();
    progress(4);
    tick(30000);  // past the longest pass
    ASSERT_TRUE(feed_idle());
    put("command", "next\nearly");
    tick(2500);
    EXPECT_TRUE(feed_idle());
    tick(600);
    EXPECT_TRUE(feed_idle()) << "the early next was not kept";
    put("command", "next\nlate");
    tick();
    EXPECT_FALSE(feed_idle());
}

TEST_F(FeedDriver, ResumeDelayAfterAnEmptyPass)
{
    sign_in();
    progress(1);
    tick();
    tick(30000);
    ASSERT_TRUE(feed_idle());
    put("command", "next\nearly");
    tick(14500);
    EXPECT_TRUE(feed_idle());
    put("command", "next\nlate");
    tick(600);
    EXPECT_FALSE(feed_idle());
}

TEST_F(FeedDriver, CommandsAreObeyedOncePerContent) { obeys_each_command_once(); }

TEST_F(FeedDriver, LogoutStartsANewSignedOutSession)
{
    sign_in();
    std::string old_epoch = session_epoch();
    put("batch-4.json", "{\"itemList\":[]}");
    put("command", "logout\n");
    std::string log = tick();
    EXPECT_TRUE(logout_in_progress());
    EXPECT_EQ(current_generation(), 2u);
    EXPECT_NE(read("epoch"), old_epoch);
    EXPECT_FALSE(exists("batch-4.json"));
    EXPECT_EQ(read("state"), "login");
    EXPECT_EQ(fake.clears, 1);
    EXPECT_EQ(fake.stops, 1);
    EXPECT_FALSE(cookies_exported());
}

TEST_F(FeedDriver, ShowResetsThePassAndReloadsAfterAStop)
{
    sign_in();
    progress(30);
    tick();
    tick(30000);  // the pass times out
    ASSERT_TRUE(feed_idle());
    web_process_stopped(0);
    put("ui-hidden", "1");
    put("command", "show\n");
    tick();
    EXPECT_FALSE(exists("ui-hidden"));
    EXPECT_FALSE(is_ui_hidden() || feed_idle() || web_stopped());
    EXPECT_EQ(feed_imported(), 30u);
    ASSERT_EQ(fake.loads.size(), 1u);
    EXPECT_EQ(fake.loads[0], "https://www.zelvaron.test/login/qrcode?lang=vi-VN");
}

TEST_F(FeedDriver, StoppedWebProcessWritesErrorEveryTickAndNoSteps)
{
    sign_in();
    progress(1);
    // Stopped by the memory guard: no reload until a recovery.
    web_process_stopped(WEBKIT_WEB_PROCESS_TERMINATED_BY_API);
    tick();
    tick(2000);
    EXPECT_EQ(read("state"), "error");
    EXPECT_EQ(steps_evaluated(), 0);
    EXPECT_TRUE(fake.evaluations.empty()) << "no probe either";
}

// Recovery needs a signed-in feed that stalled for 45 s while the player
// keeps asking, enough memory, and stays within its limits.
class Recovery : public FeedDriver {
protected:
    void SetUp() override
    {
        FeedDriver::SetUp();
        sign_in();
        progress(1);
        tick();
    }
    void next() { put("command", "next\n" + std::to_string(n++)); }
    // Keeps asking for items for `seconds`; returns the recovery lines.
    std::string stall(int seconds)
    {
        std::string log;
        for (int s = 0; s < seconds; s++) {
            next();
            log += tick(1000);
            finish_step();
            sign_in();  // the reloaded page signs in again
        }
        std::string recoveries;
        size_t at = 0;
        while ((at = log.find("[zelvaron] feed recover", at)) != std::string::npos) {
            size_t end = log.find('\n', at);
            recoveries += log.substr(at, end - at + 1);
            at = end;
        }
        return recoveries;
    }
    int n = 0;
};

TEST_F(Recovery, AfterAStallOfMoreThan45Seconds)
{
    std::string log = stall(44);
    EXPECT_EQ(log, "");
    log = stall(2);
    EXPECT_EQ(log, "[zelvaron] feed recover attempt=1 imported=1 requests=0 responses=0 code=0\n");
    EXPECT_EQ(current_generation(), 2u);
    EXPECT_EQ(read("state"), "loading");
    EXPECT_EQ(fake.loads.back(), "https://www.zelvaron.test/foryou?lang=vi-VN");
}

TEST_F(Recovery, AtMostTwoPerTenMinutesAndAMinuteApart)
{
    std::string log = stall(50);
    EXPECT_NE(log.find("attempt=1"), std::string::npos);
    log = stall(50);  // 50 s later: too soon
    EXPECT_EQ(log, "");
    log = stall(20);
    EXPECT_NE(log.find("attempt=2"), std::string::npos);
    log = stall(400);  // still inside the window
    EXPECT_EQ(log, "");
    log = stall(200);  // the window is over
    EXPECT_NE(log.find("attempt=1"), std::string::npos) << log;
}

TEST_F(Recovery, NeedsMoreThan255MegabytesAvailable)
{
    set_available_memory(255);
    EXPECT_EQ(stall(60), "");
    set_available_memory(-1);
    EXPECT_EQ(stall(10), "");
    set_available_memory(256);
    EXPECT_NE(stall(1), "");
}

TEST_F(Recovery, NeedsANextWithinFifteenSeconds)
{
    put("command", "next\nonly-once");
    for (int s = 0; s < 80; s++) {
        tick(1000);
        finish_step();
    }
    EXPECT_EQ(feed_recover_attempt(), 0u);
}

// A web process that crashed, or that WebKit ended at its limit, is
// replaced at once by a reload of the feed page, outside the recovery's
// allowance. A stop by the memory guard waits for the recovery.
class StopReload : public Recovery {
protected:
    // The web process ends for `reason`; returns the log of the next tick.
    std::string web_process_ends(int reason)
    {
        CaptureStderr();
        handle_web_process_terminated(reason);
        GetCapturedStderr();
        return tick();
    }
    size_t feed_loads() const
    {
        size_t n = 0;
        for (const auto &l : fake.loads)
            n += l == "https://www.zelvaron.test/foryou?lang=vi-VN";
        return n;
    }
};

TEST_F(StopReload, ACrashReloadsTheFeedPageAtOnce)
{
    for (bool idle : {false, true}) {
        SCOPED_TRACE(idle ? "idle" : "pass running");
        reset_stop_reload();
        if (idle) {
            progress(feed_target());
            tick();
            ASSERT_TRUE(feed_idle());
        }
        uint32_t generation = current_generation();
        size_t loads = feed_loads();
        std::string log = web_process_ends(0);
        EXPECT_NE(log.find("[zelvaron] session state=error\n"), std::string::npos) << log;
        EXPECT_NE(log.find("[zelvaron] feed reload reason=web-stopped stop=0 imported="),
                  std::string::npos)
            << log;
        EXPECT_EQ(feed_loads(), loads + 1);
        EXPECT_FALSE(web_stopped());
        EXPECT_EQ(current_generation(), generation + 1);
        EXPECT_EQ(read("state"), "loading");
        EXPECT_EQ(feed_recover_attempt(), 0u) << "not counted against the recoveries";
        EXPECT_EQ(feed_idle(), idle) << "the feed goes on where it was";
        sign_in();  // the new page is back
        if (idle) {
            next();
            tick();
            EXPECT_FALSE(feed_idle()) << "the player's next resumes";
        } else {
            tick();
            EXPECT_NE(feed_pass_start_ms(), 0) << "the pass starts afresh";
        }
        finish_step();
    }
}

TEST_F(StopReload, OnlyForACrashOrWebKitsLimitWithMemoryForANewPage)
{
    struct {
        const char *name;
        int reason;
        long available_mb;
        bool signed_in;
        bool reloads;
    } cases[] = {
        {"crash", 0, 256, true, true},
        {"WebKit's limit", 1, 1024, true, true},
        {"the memory guard", 2, 1024, true, false},
        {"too little memory", 0, 255, true, false},
        {"memory unknown", 0, -1, true, false},
        {"signed out", 0, 1024, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_stop_reload();
        set_available_memory(c.available_mb);
        if (!c.signed_in)
            set_session_cookies_for_test(false, session_cookie());
        size_t loads = fake.loads.size();
        web_process_ends(c.reason);
        EXPECT_EQ(fake.loads.size(), loads + c.reloads);
        EXPECT_EQ(web_stopped(), !c.reloads);
        EXPECT_EQ(read("state"), c.reloads ? "loading" : "error");
        page_about_to_load();
        sign_in();
    }
}

// The reload orphans the scroll step on its way: its answer will be
// dropped, so the new page's pass steps without it, and the late answer
// leaves the new step in flight.
TEST_F(StopReload, AStepOnItsWayDoesNotHoldBackTheNewPage)
{
    ASSERT_EQ(steps_evaluated(), 1);
    ASSERT_TRUE(scroll_step_in_flight());
    uint32_t old = current_generation();
    web_process_ends(0);
    EXPECT_FALSE(scroll_step_in_flight());
    sign_in();
    tick();
    tick(1500);
    EXPECT_EQ(steps_evaluated(), 2);
    handle_scroll_result(nullptr, old);
    EXPECT_TRUE(scroll_step_in_flight()) << "the old answer does not clear the new step";
}

// A page that crashes every time is loaded again at most once a minute;
// between, the stalled-feed recovery keeps its own limits.
TEST_F(StopReload, APageThatCrashesEveryTimeDoesNotLoop)
{
    std::vector<int64_t> reloads;
    for (int s = 0; s < 600; s++) {
        if (!web_stopped()) {
            CaptureStderr();
            handle_web_process_terminated(0);
            GetCapturedStderr();
        }
        next();
        if (tick(1000).find("reason=web-stopped") != std::string::npos)
            reloads.push_back(monotonic_ms());
        sign_in();
    }
    ASSERT_EQ(reloads.size(), 10u);
    for (size_t i = 1; i < reloads.size(); i++)
        EXPECT_GE(reloads[i] - reloads[i - 1], 60000);
    EXPECT_LE(feed_loads(), 10u + 2u) << "ten reloads and at most two recoveries";
}

TEST_F(FeedDriver, CollectionModeNeverSteps)
{
    set_setting("ZV_TIKTOK_SEARCH", "1");
    sign_in();
    progress(1);
    for (int i = 0; i < 10; i++)
        tick(1500);
    EXPECT_EQ(steps_evaluated(), 0);
    EXPECT_EQ(feed_pass_start_ms(), 0);
}

TEST_F(FeedDriver, BackgroundStartLeavesOldCommandsUnobeyed)
{
    put("command", "logout\n");
    take_pending_commands_as_seen();
    tick();
    EXPECT_FALSE(logout_in_progress());

    reset_feed_pass();  // forgets the commands taken as seen
    tick();
    EXPECT_TRUE(logout_in_progress()) << "without it, a left-over command is obeyed";
}

// With the session directory watched, the tick reads the player's files
// only when they changed, and obeys exactly what it obeyed before: files
// replaced whole or written in place, and the command file taken again
// after a control text without changing.
class WatchedFeedDriver : public FeedDriver {
protected:
    void SetUp() override
    {
        FeedDriver::SetUp();
        ASSERT_TRUE(watch_session_directory(dir.c_str()));
    }
    void TearDown() override
    {
        stop_watching_session_directory();
        FeedDriver::TearDown();
    }
    // Rewrites a file in place, as a player without renames would.
    void write_in_place(const std::string &name, const std::string &content)
    {
        FILE *f = fopen(path(name).c_str(), "r+");
        ASSERT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
};

TEST_F(WatchedFeedDriver, ReadsOnlyWhatChangedAndObeysAsBefore)
{
    sign_in();
    tick();
    EXPECT_FALSE(session_file_changed("progress")) << "nothing was written";
    progress(3);
    tick();
    EXPECT_EQ(feed_imported(), 3u);
    write_in_place("progress", std::string(session_epoch()) + "\n7");
    tick();
    EXPECT_EQ(feed_imported(), 7u);

    obeys_each_command_once();
    write_in_place("command", "hide\nq");
    EXPECT_TRUE(obeyed_at_tick()) << "a command written in place";
}

TEST_F(WatchedFeedDriver, WithoutTheDirectoryEveryTickLooksAgain)
{
    std::string moved = dir + "-moved";
    ASSERT_EQ(g_rename(dir.c_str(), moved.c_str()), 0);
    ASSERT_EQ(g_rename(moved.c_str(), dir.c_str()), 0);
    tick();
    EXPECT_TRUE(session_file_changed("progress"));
    EXPECT_TRUE(session_file_changed("progress")) << "no watch: always looks";
    sign_in();
    progress(4);
    tick();
    EXPECT_EQ(feed_imported(), 4u);
}

// "show" starts a fresh pass at once, whether the feed was idle or a pass
// ran, with the count the player already reported: a player with nothing
// new to import does not write "progress" again, and the worker, which
// watches the directory, reads it only when it changes.
TEST_F(WatchedFeedDriver, ShowStartsAFreshPassFromTheReportedCount)
{
    for (bool idle : {true, false}) {
        SCOPED_TRACE(idle ? "idle" : "mid-pass");
        sign_in();
        progress(idle ? 40 : 60);
        tick();
        finish_step();
        if (idle) {
            progress(58);
            tick();
            ASSERT_TRUE(feed_idle());
        }
        uint32_t imported = feed_imported();
        int steps = steps_evaluated();
        put("command", std::string("show\n") + (idle ? "a" : "b"));
        tick(3000);
        tick();
        EXPECT_FALSE(feed_idle());
        EXPECT_EQ(feed_imported(), imported);
        EXPECT_EQ(feed_target(), imported + 18);
        EXPECT_EQ(feed_steps(), 1u);
        EXPECT_EQ(steps_evaluated(), steps + 1) << "the fresh pass steps at once";
        finish_step();
    }
}

// Reload for memory: a process table of fixtures in which this test's own
// process has a sandbox with a web process below it, and another
// program's web process beside it that must not count.
class MemoryReload : public FeedDriver {
protected:
    void SetUp() override
    {
        FeedDriver::SetUp();
        g_autofree char *d = g_dir_make_tmp("zv-proc-XXXXXX", nullptr);
        ASSERT_NE(d, nullptr);
        proc = d;
        proc_root = proc.c_str();
        add_process("4241", "bwrap", getpid());
        add_process("4242", "WPEWebProcess", 4241);
        add_process("777", "WPEWebProcess", 1);  // someone else's
        set_rss("777", 900);
        sign_in();
        progress(1);
        tick();
    }
    void TearDown() override
    {
        proc_root = "/proc";
        for (const char *pid : {"4241", "4242", "777"}) {
            for (const char *file : {"stat", "comm", "status"})
                g_remove((proc + "/" + pid + "/" + file).c_str());
            g_rmdir((proc + "/" + pid).c_str());
        }
        g_rmdir(proc.c_str());
        FeedDriver::TearDown();
    }
    void add_process(const std::string &pid, const std::string &comm, pid_t parent)
    {
        std::string d = proc + "/" + pid;
        g_mkdir(d.c_str(), 0700);
        g_file_set_contents((d + "/comm").c_str(), (comm + "\n").c_str(), -1, nullptr);
        std::string stat = pid + " (" + comm + ") S " + std::to_string(parent) + " 1 1 0 -1\n";
        g_file_set_contents((d + "/stat").c_str(), stat.c_str(), -1, nullptr);
    }
    void set_rss(const std::string &pid, long mb)
    {
        std::string text = "Name:\tWPEWebProcess\nVmPeak:\t 9000000 kB\nVmRSS:\t  "
            + std::to_string(mb * 1024) + " kB\nRssAnon:\t    1000 kB\n";
        g_file_set_contents((proc + "/" + pid + "/status").c_str(), text.c_str(), -1, nullptr);
    }
    // The web process has this size when the current pass reaches its
    // target; returns the log of the tick that ended the pass.
    std::string pass_ends_at(long web_mb, int64_t after_ms = 1000)
    {
        set_rss("4242", web_mb);
        if (feed_idle()) {
            put("command", "next\n" + std::to_string(n++));
            tick(after_ms);
        }
        finish_step();
        progress(feed_target());
        return tick();
    }
    // The reloaded page has loaded and signed in again.
    void page_is_back() { sign_in(); }
    std::string proc;
    int n = 0;
};

TEST_F(MemoryReload, AtAPassEndOnceTheDocumentHasGrownPastTheMark)
{
    // A 256 MB page budget: WebKit's own conservative threshold.
    EXPECT_EQ(web_reload_mark_mb(256), 345u);
    // The new document is measured at the first pass end.
    EXPECT_EQ(pass_ends_at(320).find("reload"), std::string::npos);
    // Grown, but not past the mark; past the mark, but not grown 24 MB.
    EXPECT_EQ(pass_ends_at(344).find("reload"), std::string::npos);
    // A new document, 340 MB when first measured.
    page_load_started();
    tick();
    page_is_back();
    pass_ends_at(340);
    EXPECT_EQ(pass_ends_at(363).find("reload"), std::string::npos);
    uint32_t generation = current_generation();
    size_t loads = fake.loads.size();
    std::string log = pass_ends_at(364);
    EXPECT_NE(log.find("[zelvaron] feed reload reason=memory web_mb=364 mark_mb=345 imported="),
              std::string::npos)
        << log;
    ASSERT_EQ(fake.loads.size(), loads + 1);
    EXPECT_EQ(fake.loads.back(), "https://www.zelvaron.test/foryou?lang=vi-VN");
    EXPECT_EQ(current_generation(), generation + 1);
    EXPECT_EQ(read("state"), "loading");
    // Batches and epoch go on; the stalled-feed recovery's allowance is
    // untouched; the feed waits for the player's next "next".
    EXPECT_EQ(feed_recover_attempt(), 0u);
    EXPECT_TRUE(feed_idle());
    page_is_back();
    uint32_t imported = feed_imported();
    put("command", "next\nafter-reload");
    log = tick();
    EXPECT_NE(log.find("[zelvaron] feed resume imported=" + std::to_string(imported)),
              std::string::npos)
        << log;
}

TEST_F(MemoryReload, NeverLoopsOnAPageThatIsLargeWhenNew)
{
    pass_ends_at(300);
    EXPECT_NE(pass_ends_at(350).find("reload reason=memory"), std::string::npos);
    page_is_back();
    // The reloaded page alone is past the mark: measured, not reloaded.
    for (long mb : {380, 390, 400, 403})
        EXPECT_EQ(pass_ends_at(mb, 60000).find("reload"), std::string::npos) << mb;
    // 24 MB more than when new, and a minute after the last reload.
    EXPECT_NE(pass_ends_at(404, 60000).find("reload reason=memory"), std::string::npos);
}

TEST_F(MemoryReload, AtMostOnceAMinute)
{
    pass_ends_at(300);
    EXPECT_NE(pass_ends_at(350).find("reload reason=memory"), std::string::npos);
    page_is_back();
    pass_ends_at(200);  // the new document
    EXPECT_EQ(pass_ends_at(400, 25000).find("reload"), std::string::npos);
    EXPECT_EQ(pass_ends_at(400, 25000).find("reload"), std::string::npos);
    EXPECT_NE(pass_ends_at(400, 10000).find("reload reason=memory"), std::string::npos);
}

TEST_F(MemoryReload, ANewPageCloseToWebKitsLimitNeedsLessGrowth)
{
    // WebKit ends the web process at 448 MB with a 256 MB budget: a page
    // that is 420 MB when new is reloaded halfway there, at 434.
    pass_ends_at(420);
    EXPECT_EQ(pass_ends_at(433).find("reload"), std::string::npos);
    EXPECT_NE(pass_ends_at(434).find("reload reason=memory"), std::string::npos);
    page_is_back();
    // Never less than 8 MB, so that a page at the limit is not reloaded at
    // every pass.
    pass_ends_at(446);
    EXPECT_EQ(pass_ends_at(453, 60000).find("reload"), std::string::npos);
    EXPECT_NE(pass_ends_at(454, 1000).find("reload reason=memory"), std::string::npos);
}

TEST_F(MemoryReload, OnlyThisProgramsWebProcessesCount)
{
    set_rss("4242", 100);
    EXPECT_EQ(web_processes_rss_kb(getpid()), 100 * 1024);
    add_process("4243", "WPEWebProcess", 4241);  // a second one, without status yet
    EXPECT_EQ(web_processes_rss_kb(getpid()), 100 * 1024);
    set_rss("4243", 20);
    EXPECT_EQ(web_processes_rss_kb(getpid()), 120 * 1024);
    for (const char *file : {"stat", "comm", "status"})
        g_remove((proc + "/4243/" + file).c_str());
    g_rmdir((proc + "/4243").c_str());
    proc_root = "/nonexistent";
    EXPECT_EQ(web_processes_rss_kb(getpid()), -1);
    EXPECT_EQ(pass_ends_at(900).find("reload"), std::string::npos);
}

}  // namespace
