// The worker on a 1 GB handheld, on a page with a real application's
// weight: it sees the available memory of one (a /proc/meminfo fixture
// bind-mounted in this test's own mount namespace) that falls as the
// worker's processes grow, as it does on the device where the player
// lives in the same memory, and its processes together get the processor
// time of one of the handheld's slow cores (a processor quota). It signs
// in through the QR page and collects the feed; the web process must live
// through the run, the memory guard must never act, and the worker itself
// keeps the GL stack out of its memory.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "harness.h"

namespace {

constexpr auto collect_for = 45s;
// What a 1 GB device has free with the player running, before the worker.
constexpr long available_before_kb = 560 * 1024;
// The share of one of this machine's cores that the worker, its web and its
// network process get together. The handheld's cores are several times
// slower; the worker keeps the feed's pace on this page with about a fifth.
constexpr int cpu_percent = 25;

// Anonymous and shared-memory pages of a process, which the device cannot
// reclaim (file pages it can), in kilobytes.
long unreclaimable_kb(pid_t pid)
{
    std::string status = read_text_file("/proc/" + std::to_string(pid) + "/status");
    long total = 0;
    for (const char *key : {"RssAnon:", "RssShmem:"}) {
        size_t at = status.find(key);
        if (at != std::string::npos)
            total += atol(status.c_str() + at + strlen(key));
    }
    return total;
}

class small_device_test : public e2e_test {
protected:
    void SetUp() override
    {
        e2e_test::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        meminfo = dir + "/meminfo";
        ASSERT_TRUE(write_whole_file(meminfo, meminfo_text(available_before_kb)));
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << strerror(errno);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
        ASSERT_EQ(mount(meminfo.c_str(), "/proc/meminfo", nullptr, MS_BIND, nullptr), 0)
            << strerror(errno);
    }

    void TearDown() override
    {
        stop_model = true;
        if (model.joinable())
            model.join();
        e2e_test::TearDown();
    }

    // The bind mount shows the fixture's inode, so it is rewritten in place,
    // always at the same length, so that a reader never sees it shorter.
    static std::string meminfo_text(long available_kb)
    {
        char text[160];
        snprintf(text, sizeof text,
                 "MemTotal:        1015808 kB\nMemFree:       %9ld kB\nMemAvailable:  %9ld kB\n",
                 available_kb * 7 / 10, available_kb);
        return text;
    }

    // Every second: what was available before the worker, less what the
    // worker and everything below it hold and cannot give back.
    void start_falling_memory()
    {
        model = std::thread([this] {
            int fd = open(meminfo.c_str(), O_WRONLY | O_CLOEXEC);
            while (fd >= 0 && !stop_model) {
                long used = 0;
                if (worker.pid() > 0) {
                    used = unreclaimable_kb(worker.pid());
                    for (pid_t p : descendants_named(worker.pid(), "WPEWebProcess"))
                        used += unreclaimable_kb(p);
                    for (pid_t p : descendants_named(worker.pid(), "WPENetworkProcess"))
                        used += unreclaimable_kb(p);
                }
                long available = std::max(0L, available_before_kb - used);
                lowest_available_kb = std::min(lowest_available_kb.load(), available);
                std::string text = meminfo_text(available);
                if (pwrite(fd, text.data(), text.size(), 0) < 0)
                    break;
                for (int i = 0; i < 10 && !stop_model; i++)
                    std::this_thread::sleep_for(100ms);
            }
            if (fd >= 0)
                close(fd);
        });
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

    std::string meminfo;
    std::thread model;
    std::atomic<bool> stop_model{false};
    std::atomic<long> lowest_available_kb{available_before_kb};
};

TEST_F(small_device_test, CollectsOnAHeavyPageWithoutAWebProcessStop)
{
    start_standin({"--scenario", "auto-signin", "--page", "heavy"});
    worker_env.erase("ZV_WEB_START_URL");  // the QR sign-in page
    // Under emulation (waits stretched) everything is slow already.
    if (test_deadline(1s) == 1s)
        worker_cpu_percent = cpu_percent;
    start_worker();
    auto worker_started = std::chrono::steady_clock::now();
    start_falling_memory();
    start_player();
    ASSERT_TRUE(wait_for_lines("[basic] page limit_mb="));
    // A 1 GB device's budget (a run under emulation raises it on purpose).
    std::string limit = test_page_limit.empty() ? "256" : test_page_limit;
    EXPECT_EQ(lines_starting("[basic] page limit_mb=")[0], "[basic] page limit_mb=" + limit);

    const char *stopped = "[basic] web stopped ";
    const char *guard = "[basic] memory guard ";
    ASSERT_TRUE(wait_while_running(
        [&] { return state() == "ready" || !lines_starting(stopped).empty(); }, 90s))
        << "not signed in; state " << state();
    ASSERT_EQ(lines_starting(stopped), std::vector<std::string>{}) << "stopped before the feed";
    auto web = web_processes();
    ASSERT_EQ(web.size(), 1u);
    // The quota holds the worker's children too.
    if (worker_cpu_percent) {
        std::vector<pid_t> held = cpu_quota_pids(worker_quota);
        for (pid_t p : {worker.pid(), web[0]})
            EXPECT_NE(std::find(held.begin(), held.end(), p), held.end())
                << p << " escaped the quota";
    }
    // The worker never draws: the GL stack is the web process's alone.
    EXPECT_EQ(gl_libraries_in_worker(), std::vector<std::string>{});
    // The lean engine settings reach the web process through its sandbox.
    std::string env_block =
        std::string(1, '\0') + read_text_file("/proc/" + std::to_string(web[0]) + "/environ");
    // JavaScriptCore is told a machine of the page budget and 128 MB.
    std::string ram = "JSC_forceRAMSize=" + std::to_string((std::stoull(limit) + 128) << 20);
    for (const std::string &setting :
         {std::string("JSC_numberOfGCMarkers=1"), std::string("JSC_useDFGJIT=0"),
          std::string("WEBKIT_DISPLAY_REFRESH_THROTTLE_FPS=5"), ram})
        EXPECT_NE(env_block.find(std::string(1, '\0') + setting + '\0'), std::string::npos)
            << setting;

    // The feed: ends early only when the web process stops, the guard acts
    // or the worker reports an error.
    const char *saved = "[zelvaron] batch saved ";
    auto start = std::chrono::steady_clock::now();
    size_t saved_at_half = 0;
    bool error_seen = false;
    wait_while_running(
        [&] {
            auto elapsed = std::chrono::steady_clock::now() - start;
            if (!saved_at_half && elapsed >= collect_for / 2)
                saved_at_half = lines_starting(saved).size();
            error_seen = error_seen || state() == "error";
            // The run ends once its time is up and a batch came after the
            // half: a slow machine (emulation) gets more time for that
            // batch rather than a verdict on the clock.
            bool collected_late = saved_at_half && lines_starting(saved).size() > saved_at_half;
            return !lines_starting(stopped).empty() || !lines_starting(guard).empty() || error_seen
                || (elapsed >= collect_for && collected_late);
        },
        collect_for + 30s);
    ASSERT_TRUE(worker.running()) << worker.describe();
    EXPECT_EQ(lines_starting(stopped), std::vector<std::string>{});
    EXPECT_EQ(lines_starting(guard), std::vector<std::string>{});
    EXPECT_FALSE(error_seen);
    EXPECT_EQ(web_processes(), web) << "the web process was replaced";
    // Still collecting in the second half of the run.
    EXPECT_GT(saved_at_half, 0u);
    EXPECT_GT(lines_starting(saved).size(), saved_at_half);
    // The page animates after every item list; nobody sees it, so it gets
    // at most about five frames a second.
    const std::string frames = "[basic] frames rendered=";
    auto frame_lines = lines_starting(frames);
    ASSERT_FALSE(frame_lines.empty());
    long rendered = std::stol(frame_lines.back().substr(frames.size()));
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now()
                                                                    - worker_started)
                       .count();
    EXPECT_LE(rendered, 7 * seconds) << "in " << seconds << " s";
    cpu_throttling throttling = cpu_quota_throttling(worker_quota);
    printf("lowest available memory seen by the worker: %ld MB; %ld frames in %ld s; "
           "%d %% of one core, held back in %ld of %ld periods (%.1f s)\n",
           lowest_available_kb / 1024, rendered, (long)seconds, worker_cpu_percent,
           throttling.throttled, throttling.periods, throttling.throttled_s);
}

}  // namespace
