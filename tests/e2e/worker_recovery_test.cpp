// A web process killed from outside while the feed runs: the worker reports
// "error", loads the feed page again at once, and the batches go on within
// seconds. Killed again within the minute, the page is not loaded again by
// itself (a page that crashes every time must not loop): the worker stays
// at "error" until the stalled-feed recovery, or until the player's "show".
#include <signal.h>

#include <algorithm>
#include <chrono>

#include "harness.h"

namespace {

const char *const state_prefix = "[zelvaron] session state=";
const char *const saved_prefix = "[zelvaron] batch saved bytes=";
const char *const stopped_prefix = "[basic] web stopped reason=";
const char *const reload_prefix = "[zelvaron] feed reload reason=web-stopped ";
const char *const recover_prefix = "[zelvaron] feed recover ";

class recovery_test : public e2e_test {
protected:
    std::string file(const std::string &name) const { return read_text_file(session + "/" + name); }

    // Signed in (the stand-in hands out a session at once), the first pass
    // over and the player's first "next" taken.
    void run_until_feed_idles()
    {
        start_standin({"--scenario", "signed-in"});
        start_worker();
        start_player();
        ASSERT_TRUE(wait_for_lines("[zelvaron] feed resume ")) << "no pass resumed";
    }

    // Kills the feed's web process and waits until the worker reports it.
    void kill_web_process()
    {
        auto web = web_processes();
        ASSERT_EQ(web.size(), 1u);
        web_pid = web[0];
        size_t stops = lines_starting(stopped_prefix).size();
        killed_at = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(web_pid, SIGKILL), 0);
        ASSERT_TRUE(wait_for_lines(stopped_prefix, stops + 1))
            << "the worker did not see the web process end";
        EXPECT_EQ(lines_starting(stopped_prefix).back(), std::string(stopped_prefix) + "0")
            << "a crash to WebKit";
    }

    // Batches saved after the worker's last reload line. A response on its
    // way when the web process was killed can still be saved before the
    // worker sees the stop: that batch says nothing of the new process.
    size_t batches_since_reload() const
    {
        auto lines = worker_lines();
        size_t from = lines.size();
        for (size_t i = lines.size(); i-- > 0;)
            if (lines[i].rfind(reload_prefix, 0) == 0) {
                from = i;
                break;
            }
        size_t n = 0;
        for (size_t i = from; i < lines.size(); i++)
            n += lines[i].rfind(saved_prefix, 0) == 0;
        return n;
    }

    bool logged_state(const std::string &state) const
    {
        auto states = lines_starting(state_prefix);
        return std::find(states.begin(), states.end(), state_prefix + state) != states.end();
    }

    pid_t web_pid = -1;
    std::chrono::steady_clock::time_point killed_at;
};

TEST_F(recovery_test, AKilledWebProcessIsReplacedAtOnce)
{
    run_until_feed_idles();
    ASSERT_FALSE(HasFatalFailure());
    kill_web_process();
    ASSERT_FALSE(HasFatalFailure());

    // A batch within 10 s of the kill (stretched under emulation).
    auto deadline = killed_at + test_deadline(10s);
    bool batch = wait_until(
        [&] { return batches_since_reload() > 0 || std::chrono::steady_clock::now() > deadline; },
        20s);
    ASSERT_TRUE(batch && batches_since_reload() > 0 && std::chrono::steady_clock::now() <= deadline)
        << "no batch from the new web process within 10 s of the kill";

    auto reload = lines_starting(reload_prefix);
    ASSERT_EQ(reload.size(), 1u);
    EXPECT_EQ(reload[0].rfind(std::string(reload_prefix) + "stop=0 imported=", 0), 0u) << reload[0];
    EXPECT_TRUE(lines_starting(recover_prefix).empty()) << "no stalled-feed recovery needed";
    EXPECT_TRUE(logged_state("error")) << "the stop was reported";
    EXPECT_TRUE(logged_state("loading")) << "the reload was reported";
    ASSERT_TRUE(wait_while_running([&] { return file("state") == "ready"; }, 30s)) << file("state");
    auto now_web = web_processes();
    ASSERT_EQ(now_web.size(), 1u);
    EXPECT_NE(now_web[0], web_pid);
}

TEST_F(recovery_test, KilledAgainWithinTheMinuteItWaitsForShow)
{
    run_until_feed_idles();
    ASSERT_FALSE(HasFatalFailure());
    kill_web_process();
    ASSERT_FALSE(HasFatalFailure());
    // The second kill must find the new web process at work, not still
    // starting (a web process killed before it has handed the worker its
    // credentials takes the worker with it, inside WebKit).
    ASSERT_TRUE(wait_while_running([&] { return batches_since_reload() > 0; }))
        << "no batch after the reload";
    ASSERT_TRUE(wait_while_running([&] { return web_processes().size() == 1; }, 30s));

    kill_web_process();
    ASSERT_FALSE(HasFatalFailure());
    // Two heartbeats later the worker still reports the stop, and has not
    // loaded the page again.
    std::string beat = file("heartbeat");
    ASSERT_TRUE(wait_while_running(
        [&] { return atoll(file("heartbeat").c_str()) >= atoll(beat.c_str()) + 4; }, 20s));
    EXPECT_EQ(file("state"), "error");
    EXPECT_EQ(lines_starting(reload_prefix).size(), 1u);
    EXPECT_TRUE(web_processes().empty());

    size_t qr_loads = requests_to("/login/qrcode").size();
    ASSERT_TRUE(write_whole_file(session + "/control", "show\n"));
    // the sign-in page first; signed in already, the worker goes on to the feed
    ASSERT_TRUE(
        wait_while_running([&] { return requests_to("/login/qrcode").size() > qr_loads; }, 20s));
    ASSERT_TRUE(wait_for_lines(saved_prefix, lines_starting(saved_prefix).size() + 1))
        << "no batches after \"show\"";
    ASSERT_TRUE(wait_while_running([&] { return file("state") == "ready"; }, 30s)) << file("state");
    EXPECT_EQ(lines_starting(reload_prefix).size(), 1u);
    EXPECT_TRUE(lines_starting(recover_prefix).empty());
    EXPECT_EQ(web_processes().size(), 1u);
}

}  // namespace
