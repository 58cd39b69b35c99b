// collection-worker start-up against the stand-in: the session files and
// log lines of a new session, the background start, runs without a session
// directory, and the orderly end on SIGTERM and SIGINT, also early in a run
// (for basic-login too).
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <regex>

#include "harness.h"

namespace {

const char *const first_line = "[collect10] world=default build=native17";
const char *const limit_prefix = "[basic] page limit_mb=";

long long now_us()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec * 1000000LL + tv.tv_usec;
}

void write_file(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

class worker_startup_test : public e2e_test {
protected:
    // The page loaded and its application asked for n feed pages.
    bool wait_for_page_load(size_t n)
    {
        return wait_while_running([&] {
            return !requests_to("/foryou").empty()
                && requests_to("/api/recommend/item_list/").size() >= n;
        });
    }
};

TEST_F(worker_startup_test, StartsANewSession)
{
    // what a previous session left: its batches go, everything else stays
    ASSERT_EQ(mkdir(session.c_str(), 0700), 0);
    for (int i = 0; i < 8; i++)
        write_file(session + "/batch-" + std::to_string(i) + ".json",
                   "{\"itemList\":[{\"id\":\"old\"}]}");
    write_file(session + "/batch-8.json", "not in the ring");
    write_file(session + "/progress", "123-1\n4\n");

    start_standin({"--scenario", "all-junk", "--max-requests", "1"});
    long long before = now_us();
    start_worker();
    ASSERT_TRUE(wait_for_lines(limit_prefix)) << "no page limit line";
    long long after = now_us();
    ASSERT_TRUE(wait_for_page_load(1)) << "the start page was not loaded";

    auto lines = worker_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], first_line);
    auto limit = lines_starting(limit_prefix);
    ASSERT_EQ(limit.size(), 1u);
    std::string limits = test_page_limit.empty() ? "256|320|384" : test_page_limit;
    EXPECT_TRUE(
        std::regex_match(limit[0], std::regex(R"(\[basic\] page limit_mb=()" + limits + ")")))
        << limit[0];
    // the session starts signed out; a page showing a sign-in button keeps it so
    auto states = lines_starting("[zelvaron] session state=");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states[0], "[zelvaron] session state=login");
    EXPECT_TRUE(
        wait_while_running([&] { return read_text_file(session + "/state") == "login"; }, 10s))
        << "state \"" << read_text_file(session + "/state") << "\"";

    dir_state files = snapshot(session);
    EXPECT_EQ(files["cookies.txt"].contents, "# new on-device session\n");
    std::smatch m;
    std::string epoch = files["epoch"].contents;
    ASSERT_TRUE(std::regex_match(epoch, m, std::regex("([0-9]+)-1")))
        << "epoch \"" << epoch << "\"";
    long long stamp = std::stoll(m[1]);
    EXPECT_GE(stamp, before - 1000000);  // microseconds of the real time at start
    EXPECT_LE(stamp, after);
    for (const char *name : {"state", "epoch", "cookies.txt"})
        EXPECT_EQ(files[name].mode, 0600u) << name;

    for (int i = 0; i < 8; i++)
        EXPECT_EQ(files.count("batch-" + std::to_string(i) + ".json"), 0u) << i;
    EXPECT_EQ(files["batch-8.json"].contents, "not in the ring");
    EXPECT_EQ(files["progress"].contents, "123-1\n4\n");
    EXPECT_EQ(files.count("ui-hidden"), 0u);
}

// Files the worker reads from the session directory may be anything: FIFOs
// nobody writes and a link to an endless device neither stall the main loop
// (the heartbeat goes on, SIGTERM ends the run) nor swell the worker.
TEST_F(worker_startup_test, HostileSessionFilesNeitherStallNorSwellTheWorker)
{
    ASSERT_EQ(mkdir(session.c_str(), 0700), 0);
    for (const char *name : {"control", "command", "progress", "epoch"})
        ASSERT_EQ(mkfifo((session + "/" + name).c_str(), 0600), 0) << name;
    ASSERT_EQ(symlink("/dev/zero", (session + "/collection-resume-url").c_str()), 0);
    worker_env["ZV_WEB_RESUME_QUEUE"] = "1";
    worker_env["ZV_WEB_BACKGROUND"] = "1";
    worker_env["ZV_TIKTOK_SEARCH"] = "1";
    worker_env["ZV_COLLECTION_KIND"] = "following";
    worker_env["ZV_WEB_START_URL"] = "https://www.zelvaron.test/following";
    start_standin({"--scenario", "signed-in", "--collections"});
    start_worker();
    std::string first;
    ASSERT_TRUE(wait_while_running(
        [&] { return !(first = read_text_file(session + "/heartbeat")).empty(); }, 30s))
        << "no heartbeat";
    ASSERT_TRUE(
        wait_while_running([&] { return read_text_file(session + "/heartbeat") != first; }, 30s))
        << "the heartbeat stopped at " << first;
    ASSERT_TRUE(wait_while_running([&] {
        return !requests_to("/api/following/item_list/").empty();
    })) << "the page did not load";
    std::string status = read_text_file("/proc/" + std::to_string(worker.pid()) + "/status");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(status, m, std::regex("VmHWM:\\s+([0-9]+) kB")));
    EXPECT_LT(std::stol(m[1]), 512L * 1024) << "peak resident memory of the worker in kB";
    EXPECT_TRUE(worker.signal(SIGTERM));
    ASSERT_TRUE(worker.wait_exit(30s)) << "still running 30 s after SIGTERM";
    EXPECT_TRUE(worker.exited(0)) << worker.describe();
}

class worker_background_test : public e2e_test, public testing::WithParamInterface<const char *> {};

TEST_P(worker_background_test, StartsHiddenWhenBackgroundIsSet)
{
    // a directory that does not exist yet: made with its parents, private
    session = dir + "/made/session";
    worker_env["ZV_WEB_SESSION_DIR"] = session;
    worker_env["ZV_WEB_BACKGROUND"] = GetParam();
    start_standin({"--scenario", "all-junk", "--max-requests", "1"});
    start_worker();
    ASSERT_TRUE(wait_for_lines(limit_prefix));
    EXPECT_EQ(mode_of(dir + "/made"), 0700u);
    EXPECT_EQ(mode_of(session), 0700u);
    dir_state files = snapshot(session);
    EXPECT_EQ(files["ui-hidden"], (file_state{0600, "1"}));
    auto states = lines_starting("[zelvaron] session state=");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states[0], "[zelvaron] session state=login");
}

INSTANTIATE_TEST_SUITE_P(Values, worker_background_test, testing::Values("1", ""),
                         [](const testing::TestParamInfo<const char *> &i) {
                             return *i.param ? std::string("One") : std::string("Empty");
                         });

class worker_no_session_test : public worker_startup_test,
                               public testing::WithParamInterface<bool> {};

TEST_P(worker_no_session_test, LoadsThePageAndWritesNothing)
{
    if (GetParam())
        worker_env["ZV_WEB_SESSION_DIR"] = "";
    else
        worker_env.erase("ZV_WEB_SESSION_DIR");
    // two feed pages, each with usable items, so a page script would have
    // had something to report
    start_standin({"--scenario", "fetch", "--autoload", "2", "--max-requests", "2"});
    start_worker();
    ASSERT_TRUE(wait_for_lines(limit_prefix));
    ASSERT_TRUE(wait_for_page_load(2)) << "the start page was not loaded";

    auto lines = worker_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], first_line);
    EXPECT_TRUE(lines_starting("[zelvaron]").empty()) << worker_stderr();
    EXPECT_TRUE(snapshot(worker_cwd).empty());
    EXPECT_FALSE(file_exists(session));

    EXPECT_TRUE(worker.signal(SIGTERM));
    ASSERT_TRUE(worker.wait_exit(30s)) << "still running 30 s after SIGTERM";
    EXPECT_TRUE(worker.exited(0)) << worker.describe();
    EXPECT_TRUE(snapshot(worker_cwd).empty());
}

INSTANTIATE_TEST_SUITE_P(Values, worker_no_session_test, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) {
                             return i.param ? std::string("Empty") : std::string("Unset");
                         });

class worker_end_test : public e2e_test, public testing::WithParamInterface<int> {};

TEST_P(worker_end_test, SignalEndsTheRunAndLeavesTheDirectory)
{
    start_standin({"--scenario", "fetch", "--max-requests", "1"});
    start_worker();
    ASSERT_TRUE(wait_for_lines("[zelvaron] batch source=page-json bytes=")) << "no batch";
    dir_state before = snapshot(session);
    ASSERT_EQ(before.count("batch-0.json"), 1u);

    long long signalled_s = now_us() / 1000000 + 1;
    EXPECT_TRUE(worker.signal(GetParam()));
    ASSERT_TRUE(worker.wait_exit(30s)) << "still running 30 s after the signal";
    EXPECT_TRUE(worker.exited(0)) << worker.describe();
    dir_state after = snapshot(session);
    // a heartbeat may still have been written just before the signal arrived
    if (before.count("heartbeat") && after.count("heartbeat")) {
        long long beat = atoll(after["heartbeat"].contents.c_str());
        EXPECT_GE(beat, atoll(before["heartbeat"].contents.c_str()));
        EXPECT_LE(beat, signalled_s);
        before.erase("heartbeat");
        after.erase("heartbeat");
    }
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Signals, worker_end_test, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int> &i) {
                             return i.param == SIGTERM ? std::string("Term") : std::string("Int");
                         });

// A SIGTERM that comes early in a run, at any moment from the program's
// first steps on, still ends it in order with status 0 and leaves no file
// half written. (One that comes before the program's main runs cannot be
// caught; the player counts its own stop as an orderly end.)
enum class early_moment { handler, first_line, engine_process, session };

struct early_stop_case {
    const char *name;
    const char *program;  // under the build directory
    early_moment moment;
};

void PrintTo(const early_stop_case &c, std::ostream *os) { *os << c.name; }

class early_stop_test : public e2e_test, public testing::WithParamInterface<early_stop_case> {
protected:
    // SIGTERM is in the process's caught signals (/proc/PID/status).
    bool catches_sigterm() const
    {
        std::string status = read_text_file("/proc/" + std::to_string(pid) + "/status");
        size_t at = status.find("SigCgt:\t");
        return at != std::string::npos
            && (strtoull(status.c_str() + at + 8, nullptr, 16) >> (SIGTERM - 1) & 1);
    }
    bool reached(early_moment moment) const
    {
        switch (moment) {
        case early_moment::handler: return catches_sigterm();
        case early_moment::first_line: return worker_stderr().find('\n') != std::string::npos;
        case early_moment::engine_process:
            return !descendants_named(pid, "WPEWebProcess").empty()
                || !descendants_named(pid, "WPENetworkProce").empty();  // comm is cut at 15
        case early_moment::session: return file_exists(session + "/state");
        }
        return false;
    }
    pid_t pid = -1;
};

TEST_P(early_stop_test, EndsInOrder)
{
    const early_stop_case &c = GetParam();
    worker_program = c.program;
    worker_env["ZV_WEB_HEADLESS"] = "1";  // basic-login without a window
    start_worker();
    pid = worker.pid();
    ASSERT_TRUE(wait_until([&] { return reached(c.moment) || !worker.running(); }, 30s, 1ms)
                && worker.running())
        << "the moment did not come; " << worker.describe();
    ASSERT_TRUE(worker.signal(SIGTERM));
    ASSERT_TRUE(worker.wait_exit(30s)) << "still running 30 s after SIGTERM";
    EXPECT_TRUE(worker.exited(0)) << worker.describe();
    for (auto &[name, st] : snapshot(session))
        EXPECT_NE(name[0], '.') << "a file left half written: " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Moments, early_stop_test,
    testing::Values(
        early_stop_case{"WorkerAtOnce", "bin/collection-worker", early_moment::handler},
        early_stop_case{"WorkerAfterItsFirstLine", "bin/collection-worker",
                        early_moment::first_line},
        early_stop_case{"WorkerWhileTheEngineStarts", "bin/collection-worker",
                        early_moment::engine_process},
        early_stop_case{"WorkerBeforeThePageLoads", "bin/collection-worker", early_moment::session},
        early_stop_case{"LoginAtOnce", "bin/basic-login", early_moment::handler},
        early_stop_case{"LoginAfterItsFirstLine", "bin/basic-login", early_moment::first_line},
        early_stop_case{"LoginWhileTheEngineStarts", "bin/basic-login",
                        early_moment::engine_process},
        early_stop_case{"LoginBeforeThePageLoads", "bin/basic-login", early_moment::session}),
    [](const testing::TestParamInfo<early_stop_case> &i) { return std::string(i.param.name); });

}  // namespace
