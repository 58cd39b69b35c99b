// The end-to-end tests' game-pad shim: whatever it plays reaches the
// program, however slowly the program goes through its events.
#include <gtest/gtest.h>

#include <fstream>

#include "process.h"
#include "run_child.h"

namespace {

using namespace std::chrono_literals;

TEST(gamepad_shim, EveryPressAndTapReachesABusyProgram)
{
    char dir_template[] = "/tmp/zv-gamepad-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template, commands = dir + "/gamepad", out = dir + "/out";
    const int rounds = 6;
    {
        std::ofstream file(commands);
        for (int i = 0; i < rounds; i++)
            file << "press 1\ntap 2\n";
    }
    child_process probe;
    process_options opts;
    opts.env = {"ZV_TEST_GAMEPAD=" + commands, "LD_PRELOAD=" + build_path("lib/zv-test-gamepad.so"),
                // The shim comes before the sanitizer's runtime in a
                // sanitizer build, which that runtime would refuse.
                "ASAN_OPTIONS=verify_asan_link_order=0"};
    opts.stdout_path = out;
    opts.stderr_path = dir + "/err";
    ASSERT_TRUE(probe.start({build_path("bin/gamepad_probe"), std::to_string(2 * rounds)}, opts))
        << probe.error();
    ASSERT_TRUE(probe.wait_exit(60s)) << "the shim did not play its lines";
    EXPECT_TRUE(probe.exited(0)) << probe.describe() << ": " << read_text_file(dir + "/err");
    EXPECT_EQ(read_text_file(out),
              "presses=" + std::to_string(rounds) + " taps=" + std::to_string(rounds) + "\n");
    run_child({"/bin/rm", "-rf", dir});
}

}  // namespace
