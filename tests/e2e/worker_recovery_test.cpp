// A web process killed from outside while the feed runs: the worker reports
// "error" while it is down, then either recovers by itself once the feed has
// made no progress for 45 s while the player keeps asking for items, or
// loads a page again at once on the player's "show".
#include <signal.h>

#include <algorithm>
#include <regex>

#include "harness.h"

namespace {

const char *const state_prefix = "[zelvaron] session state=";
const char *const saved_prefix = "[zelvaron] batch saved bytes=";
const char *const recover_prefix = "[zelvaron] feed recover ";

class recovery_test : public e2e_test {
protected:
    std::string file(const std::string &name) const { return read_text_file(session + "/" + name); }

    // Signed in (the stand-in hands out a session at once), the first pass
    // over and the player's first "next" taken; notes the web process.
    void run_until_feed_idles()
    {
        start_standin({"--scenario", "signed-in"});
        start_worker();
        start_player();
        ASSERT_TRUE(wait_for_lines(resume_prefix)) << "no pass resumed";
        auto web = web_processes();
        ASSERT_EQ(web.size(), 1u);
        web_pid = web[0];
    }

    // Kills the web process and waits until the worker reports it.
    void kill_web_process()
    {
        ASSERT_EQ(kill(web_pid, SIGKILL), 0);
        ASSERT_TRUE(wait_for_lines("[basic] web stopped reason="))
            << "the worker did not see the web process end";
        ASSERT_TRUE(wait_while_running([&] { return file("state") == "error"; }, 5s))
            << file("state");
        saved_at_kill = lines_starting(saved_prefix).size();
    }

    pid_t web_pid = -1;
    size_t saved_at_kill = 0;
    static constexpr const char *resume_prefix = "[zelvaron] feed resume ";
};

TEST_F(recovery_test, KilledWebProcessRecoversAfterTheStall)
{
    run_until_feed_idles();
    ASSERT_FALSE(HasFatalFailure());
    kill_web_process();
    ASSERT_FALSE(HasFatalFailure());
    auto stopped = lines_starting("[basic] web stopped reason=");
    EXPECT_EQ(stopped,
              std::vector<std::string>{"[basic] web stopped reason=0"});  // a crash to WebKit

    // "error" on every tick while the web process is down: the state file
    // never shows anything else until the recovery (the state is read
    // before the log, and the recovery logs before it writes "loading").
    bool left_error_early = false;
    bool recovered = wait_while_running(
        [&] {
            std::string state = file("state");
            bool done = !lines_starting(recover_prefix).empty();
            if (state != "error" && !done)
                left_error_early = true;
            return done;
        },
        120s);
    ASSERT_TRUE(recovered) << "no recovery";
    EXPECT_FALSE(left_error_early);
    auto recover = lines_starting(recover_prefix);
    EXPECT_EQ(recover.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        recover[0],
        std::regex(R"(.*attempt=1 imported=[1-9]\d* requests=\d+ responses=\d+ code=200)")))
        << recover[0];

    // the feed page again in a new web process, signed in, and more batches
    ASSERT_TRUE(wait_while_running([&] { return file("state") == "ready"; }, 30s)) << file("state");
    ASSERT_TRUE(wait_for_lines(saved_prefix, saved_at_kill + 2)) << "no batches after the recovery";
    auto now_web = web_processes();
    ASSERT_EQ(now_web.size(), 1u);
    EXPECT_NE(now_web[0], web_pid);
    auto states = lines_starting(state_prefix);
    auto loading = std::find(states.begin(), states.end(), std::string(state_prefix) + "loading");
    EXPECT_NE(loading, states.end()) << "the recovery did not report \"loading\"";
}

TEST_F(recovery_test, ShowLoadsAPageAgainAfterAKilledWebProcess)
{
    run_until_feed_idles();
    ASSERT_FALSE(HasFatalFailure());
    size_t qr_loads = requests_to("/login/qrcode").size();
    kill_web_process();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(write_whole_file(session + "/control", "show\n"));
    // the sign-in page first; signed in already, the worker goes on to the feed
    ASSERT_TRUE(
        wait_while_running([&] { return requests_to("/login/qrcode").size() > qr_loads; }, 20s));
    EXPECT_FALSE(file_exists(session + "/ui-hidden"));
    ASSERT_TRUE(wait_for_lines(saved_prefix, saved_at_kill + 2)) << "no batches after \"show\"";
    EXPECT_EQ(file("state"), "ready");
    EXPECT_TRUE(lines_starting(recover_prefix).empty());
    EXPECT_EQ(web_processes().size(), 1u);
}

}  // namespace
