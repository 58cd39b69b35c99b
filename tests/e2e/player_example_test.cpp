// The player example (examples/player.c) as a player developer would run
// it: it starts collection-worker against the stand-in, imports the batches
// by id, keeps "progress" current, asks for more with "next" whenever the
// feed goes idle, and ends the worker with SIGTERM once it has its items.
#include <regex>

#include "harness.h"
#include "run_child.h"

namespace {

class player_example_test : public e2e_test {};

TEST_F(player_example_test, ImportsItemsPassAfterPassAndEndsTheWorkerCleanly)
{
    start_standin({"--scenario", "signed-in"});
    // Many passes of 18 items (about half a minute), so that the feed goes
    // idle and is asked for more again and again.
    const unsigned want = 200;
    std::vector<std::string> argv = {build_path("bin/player-example"),
                                     "--worker",
                                     build_path(worker_program),
                                     "--items",
                                     std::to_string(want),
                                     "--duration",
                                     "100",
                                     session};
    process_options opts;
    opts.stdout_path = dir + "/player.out";
    opts.stderr_path = dir + "/worker.stderr";  // the worker's, inherited
    opts.cwd = worker_cwd;
    opts.unset = {"ZV_*", "XDG_*", "HOME"};
    for (auto &[name, value] : worker_env)
        if (name != "ZV_WEB_SESSION_DIR")  // the example sets it itself
            opts.env.push_back(name + "=" + value);
    ASSERT_TRUE(player.start(argv, opts)) << player.error();
    ASSERT_TRUE(player.wait_exit(110s)) << "the example did not end";
    EXPECT_TRUE(player.exited(0)) << player.describe();

    std::string out = read_text_file(dir + "/player.out");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        out, m, std::regex("player: done: batches=([0-9]+) items=([0-9]+) nexts=([0-9]+)\n")))
        << out;
    unsigned items = std::stoul(m[2]);
    EXPECT_GE(items, want) << "it ended on its duration, not on its items";
    EXPECT_GE(std::stoul(m[3]), 2u) << "the feed was asked for more fewer than twice";
    EXPECT_NE(out.find("player: worker exit status 0 (orderly end)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("player: state ready\n"), std::string::npos) << out;

    // The worker took the player's word: its pass resumed on "next", and
    // "progress" names the session and every item of it.
    EXPECT_GE(lines_starting("[zelvaron] feed resume ").size(), 2u);
    EXPECT_EQ(read_text_file(session + "/progress"),
              read_text_file(session + "/epoch") + "\n" + std::to_string(items) + "\n");
    // Each batch was claimed before it was read: nothing half-imported.
    for (auto &[name, st] : snapshot(session))
        EXPECT_NE(name.rfind(".player-", 0), 0u) << name;
}

}  // namespace
