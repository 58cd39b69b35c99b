// The memory reading and the one-second guard, fed from /proc/meminfo
// fixtures.

#include <glib.h>
#include <gtest/gtest.h>

#include "fake_page.h"
#include "memory_budget.h"
#include "memory_guard.h"
#include "settings.h"
#include "state_changes.h"
#include "worker_fixture.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

using MemoryGuard = WorkerFixture;

TEST_F(MemoryGuard, ReadsMemAvailable)
{
    struct {
        const char *content;
        int64_t mb;
    } cases[] = {
        {"MemTotal: 1 kB\nMemAvailable:  655360 kB\n", 640},
        {"MemAvailable: 1023 kB\n", 0},
        {"MemFree: 5000 kB\n", -1},
        {"MemAvailable: -5 kB\n", -1},
        {"", -1},
    };
    std::string file = dir + "/.fixture";
    for (const auto &c : cases) {
        g_file_set_contents(file.c_str(), c.content, -1, nullptr);
        EXPECT_EQ(available_memory_mb(file.c_str()), c.mb) << c.content;
    }
    EXPECT_EQ(available_memory_mb((dir + "/.none").c_str()), -1);
}

TEST_F(MemoryGuard, PageLimitFollowsAvailableMemory)
{
    struct {
        int64_t mb;
        unsigned limit;
    } cases[] = {{-1, 256}, {575, 256}, {576, 320}, {639, 320}, {640, 384}, {8000, 384}};
    for (const auto &c : cases)
        EXPECT_EQ(page_limit_for(c.mb), c.limit) << c.mb;
}

// Runs under emulation raise the limit through a test setting; anything
// but a plain positive number leaves the chosen one.
TEST_F(MemoryGuard, TestSettingRaisesThePageLimit)
{
    struct {
        const char *value;  // none: unset
        unsigned limit;
    } cases[] = {{nullptr, 256}, {"600", 600},   {"", 256},           {"0", 256},
                 {"-600", 256},  {"600mb", 256}, {"99999999999", 256}};
    for (const auto &c : cases) {
        if (c.value)
            set_setting("ZV_TEST_PAGE_LIMIT_MB", c.value);
        else
            set_setting("ZV_TEST_PAGE_LIMIT_MB", nullptr);
        EXPECT_EQ(test_page_limit(256), c.limit) << (c.value ? c.value : "unset");
    }
    set_setting("ZV_TEST_PAGE_LIMIT_MB", nullptr);
}

// WebKit counts the engine's shared libraries against the limit; the page
// keeps its whole budget on top of them, and the thresholds fall within it.
TEST_F(MemoryGuard, PressureLimitsLeaveThePageItsBudget)
{
    for (unsigned page : {256u, 320u, 384u}) {
        pressure_limits web = web_process_limits(page);
        EXPECT_EQ(web.limit_mb, web_engine_resident_mb + page);
        EXPECT_NEAR(web.conservative * web.limit_mb, web_engine_resident_mb + 0.6 * page, 1e-6);
        EXPECT_NEAR(web.strict * web.limit_mb, web_engine_resident_mb + 0.8 * page, 1e-6);
    }
    // The web process on the feed (305-313 MB resident with WebKit 2.54)
    // sits below even the smallest limit's conservative threshold, so
    // WebKit does not shed memory every poll in normal use; likewise the
    // network process (77-79 MB).
    pressure_limits small = web_process_limits(256);
    EXPECT_GT(small.conservative * small.limit_mb, 320.0);
    pressure_limits net = network_process_limits();
    EXPECT_EQ(net.limit_mb, network_engine_resident_mb + network_budget_mb);
    EXPECT_GT(net.conservative * net.limit_mb, 90.0);
}

TEST_F(MemoryGuard, TwoLowReadingsInARowStopTheWebProcess)
{
    set_available_memory(96);
    CaptureStderr();
    for (int i = 0; i < 3; i++)
        memory_guard(nullptr);
    GetCapturedStderr();
    EXPECT_EQ(fake.terminations, 0);

    // Low, not low, low: the count starts again.
    set_available_memory(95);
    memory_guard(nullptr);
    set_available_memory(200);
    memory_guard(nullptr);
    set_available_memory(95);
    CaptureStderr();
    memory_guard(nullptr);
    EXPECT_EQ(fake.terminations, 0);
    std::string log = GetCapturedStderr();
    memory_guard(nullptr);
    EXPECT_EQ(fake.terminations, 1);
}

TEST_F(MemoryGuard, LogsEveryFifthCallAndStopsOncePerStop)
{
    set_available_memory(50);
    web_process_stopped(0);
    CaptureStderr();
    for (int i = 0; i < 6; i++)
        memory_guard(nullptr);
    std::string log = GetCapturedStderr();
    EXPECT_EQ(fake.terminations, 0);
    // First and sixth calls log the memory.
    size_t first = log.find("[basic] memory available_mb=50 ui_kb=");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("[basic] memory available_mb=50", first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("guard"), std::string::npos) << log;

    page_about_to_load();
    CaptureStderr();
    memory_guard(nullptr);
    EXPECT_EQ(GetCapturedStderr(), "[basic] memory guard available_mb=50\n");
    EXPECT_EQ(fake.terminations, 1);
}

TEST_F(MemoryGuard, WebStopIsRecorded)
{
    page_load_finished();
    set_feed_ready(true);
    CaptureStderr();
    handle_web_process_terminated(0);
    EXPECT_EQ(GetCapturedStderr(), "[basic] web stopped reason=0\n");
    EXPECT_TRUE(web_stopped());
    EXPECT_FALSE(page_loaded() || feed_ready());
    EXPECT_FALSE(exists("web-stop-reason"));

    set_setting("ZV_CAPTURE_HTTP", "1");
    set_available_memory(10);
    page_about_to_load();
    CaptureStderr();
    memory_guard(nullptr);
    memory_guard(nullptr);
    handle_web_process_terminated(2);
    GetCapturedStderr();
    set_setting("ZV_CAPTURE_HTTP", nullptr);
    EXPECT_EQ(read("system-memory-guard"), "1");
    EXPECT_EQ(read("web-stop-reason"), "2");
}

}  // namespace
