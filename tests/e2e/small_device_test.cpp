// The worker on a 1 GB handheld: it sees the available memory of one (a
// /proc/meminfo fixture bind-mounted in this test's own mount namespace),
// signs in through the QR page and collects the feed for minutes. WebKit
// counts the engine's shared libraries against the web process's limit; the
// web process must live through the whole run all the same, and the worker
// itself keeps the GL stack out of its memory.
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "harness.h"

namespace {

constexpr auto collect_for = 180s;

class small_device_test : public e2e_test {
protected:
    void SetUp() override
    {
        e2e_test::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // What a 1 GB device has free with the player running.
        std::string meminfo = dir + "/meminfo";
        ASSERT_TRUE(write_whole_file(meminfo,
                                     "MemTotal:        1015808 kB\n"
                                     "MemFree:          401408 kB\n"
                                     "MemAvailable:     573440 kB\n"));
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << strerror(errno);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
        ASSERT_EQ(mount(meminfo.c_str(), "/proc/meminfo", nullptr, MS_BIND, nullptr), 0)
            << strerror(errno);
    }

    std::string state() const { return read_text_file(session + "/state"); }

    // The GL driver's libraries among the files the worker itself maps.
    std::vector<std::string> gl_libraries_in_worker() const
    {
        std::string maps = read_text_file("/proc/" + std::to_string(worker.pid()) + "/maps");
        std::vector<std::string> found;
        for (const char *name : {"libLLVM", "libgallium", "libEGL_mesa"})
            if (maps.find(name) != std::string::npos)
                found.push_back(name);
        return found;
    }
};

TEST_F(small_device_test, SignsInAndCollectsForMinutesWithoutAWebProcessStop)
{
    start_standin({"--scenario", "auto-signin"});
    worker_env.erase("ZV_WEB_START_URL");  // the QR sign-in page
    start_worker();
    start_player();
    ASSERT_TRUE(wait_for_lines("[basic] page limit_mb="));
    // A 1 GB device's budget (a run under emulation raises it on purpose).
    std::string limit = test_page_limit.empty() ? "256" : test_page_limit;
    EXPECT_EQ(lines_starting("[basic] page limit_mb=")[0], "[basic] page limit_mb=" + limit);

    const char *stopped = "[basic] web stopped ";
    ASSERT_TRUE(wait_while_running(
        [&] { return state() == "ready" || !lines_starting(stopped).empty(); }, 60s))
        << "not signed in; state " << state();
    ASSERT_EQ(lines_starting(stopped), std::vector<std::string>{}) << "stopped before the feed";
    auto web = web_processes();
    ASSERT_EQ(web.size(), 1u);
    // The worker never draws: the GL stack is the web process's alone.
    EXPECT_EQ(gl_libraries_in_worker(), std::vector<std::string>{});
    // The lean engine settings reach the web process through its sandbox.
    std::string env_block =
        std::string(1, '\0') + read_text_file("/proc/" + std::to_string(web[0]) + "/environ");
    for (const char *setting :
         {"WEBKIT_SKIA_ENABLE_CPU_RENDERING=1", "LP_NUM_THREADS=0", "JSC_numberOfGCMarkers=1"})
        EXPECT_NE(env_block.find(std::string(1, '\0') + setting + '\0'), std::string::npos)
            << setting;

    // The feed for minutes: ends early only when the web process stops or
    // the worker reports an error.
    const char *saved = "[zelvaron] batch saved ";
    auto start = std::chrono::steady_clock::now();
    size_t saved_at_two_thirds = 0;
    bool error_seen = false;
    wait_while_running(
        [&] {
            auto elapsed = std::chrono::steady_clock::now() - start;
            if (!saved_at_two_thirds && elapsed >= collect_for * 2 / 3)
                saved_at_two_thirds = lines_starting(saved).size();
            error_seen = error_seen || state() == "error";
            return !lines_starting(stopped).empty() || error_seen || elapsed >= collect_for;
        },
        collect_for + 30s);
    ASSERT_TRUE(worker.running()) << worker.describe();
    EXPECT_EQ(lines_starting(stopped), std::vector<std::string>{});
    EXPECT_FALSE(error_seen);
    EXPECT_EQ(web_processes(), web) << "the web process was replaced";
    // Still collecting in the last third of the run.
    EXPECT_GT(saved_at_two_thirds, 0u);
    EXPECT_GT(lines_starting(saved).size(), saved_at_two_thirds);
}

}  // namespace
