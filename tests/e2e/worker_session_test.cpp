// A signed-in session end to end, with the player simulator as the player:
// sign-in through the QR page, the cookie export, the server-rendered first
// page, passes paced by the player's "next", logout, and the sign-in states
// the probe reads from the stand-in's pages.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>

#include "harness.h"

namespace {

const char *const state_prefix = "[zelvaron] session state=";
const char *const idle_prefix = "[zelvaron] feed idle ";
const char *const resume_prefix = "[zelvaron] feed resume ";
const char *const cookie_header =
    "# Netscape HTTP Cookie File\n# Zelvaron own-device session; never share this file\n";

long long now_s()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec;
}

class session_test : public e2e_test {
protected:
    std::string file(const std::string &name) const { return read_text_file(session + "/" + name); }

    bool wait_for_state(const std::string &want, std::chrono::milliseconds timeout = 60s)
    {
        return wait_while_running([&] { return file("state") == want; }, timeout);
    }

    // Index of the first worker line at or after `from` that begins with
    // prefix; lines.size() when there is none.
    static size_t find_line(const std::vector<std::string> &lines, const std::string &prefix,
                            size_t from = 0)
    {
        for (size_t i = from; i < lines.size(); i++)
            if (lines[i].rfind(prefix, 0) == 0)
                return i;
        return lines.size();
    }

    // Waits for a line beginning with prefix after line index `after`.
    bool wait_for_line_after(const std::string &prefix, size_t after,
                             std::chrono::milliseconds timeout = 60s)
    {
        return wait_while_running(
            [&] {
                auto lines = worker_lines();
                return find_line(lines, prefix, after + 1) < lines.size();
            },
            timeout);
    }
};

struct cookie_line {
    std::string domain, subdomains, path, secure, name, value;
    long long expires = -1;
};

std::vector<cookie_line> parse_cookie_file(const std::string &text)
{
    std::vector<cookie_line> out;
    auto lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].empty() || lines[i][0] == '#')
            continue;
        std::vector<std::string> f;
        size_t start = 0;
        for (size_t tab; (tab = lines[i].find('\t', start)) != std::string::npos; start = tab + 1)
            f.push_back(lines[i].substr(start, tab - start));
        f.push_back(lines[i].substr(start));
        EXPECT_EQ(f.size(), 7u) << "line " << i << ": " << lines[i];
        if (f.size() != 7)
            continue;
        out.push_back({f[0], f[1], f[2], f[3], f[5], f[6], std::stoll(f[4])});
    }
    return out;
}

// A session directory on a full disk: the player reports that it cannot
// write its progress and keeps going, the worker keeps running, and the
// batches come again once there is space.
TEST_F(session_test, AFullDiskStopsNothingForGood)
{
    // A tiny file system of the test's own, in a mount namespace of its own.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << strerror(errno);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
    ASSERT_EQ(mkdir(session.c_str(), 0700), 0);
    ASSERT_EQ(mount("tmpfs", session.c_str(), "tmpfs", 0, "size=2m,mode=0700"), 0)
        << strerror(errno);
    struct unmount {
        std::string path;
        ~unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount_at_end{session};

    start_standin({"--scenario", "signed-in"});
    start_worker();
    ASSERT_TRUE(wait_while_running([&] { return !batch_files(session).empty(); })) << "no batch";

    // Fill the disk, then let the player find the batches.
    std::string filler = session + "/filler";
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(65536, 'f');
    for (size_t size = block.size(); size > 0; size /= 2)  // to the last byte
        while (write(fd, block.data(), size) == (ssize_t)size)
            ;
    close(fd);
    std::string status = dir + "/player-status.json";
    start_player({"--keep-batches", "--status-file", status});
    auto player_batches = [&] {
        std::smatch m;
        std::string text = read_text_file(status);
        return std::regex_search(text, m, std::regex("\"batches\": ([0-9]+)")) ? std::stoi(m[1])
                                                                               : 0;
    };
    ASSERT_TRUE(wait_while_running(
        [&] {
            return read_text_file(dir + "/player.out").find("No space left on device")
                != std::string::npos;
        },
        30s))
        << "the player reported no full disk";
    std::string heartbeat = file("heartbeat");
    ASSERT_TRUE(wait_while_running([&] { return player_batches() > 0; }, 10s));
    int before = player_batches();
    EXPECT_TRUE(player.running()) << player.describe();
    EXPECT_FALSE(file_exists(session + "/progress"));

    // Space again: progress is written, the worker goes on and saves more.
    ASSERT_EQ(unlink(filler.c_str()), 0);
    EXPECT_TRUE(wait_while_running([&] { return file_exists(session + "/progress"); }, 10s));
    EXPECT_TRUE(wait_while_running([&] { return player_batches() > before; }, 90s))
        << "no batch after the disk had space again";
    EXPECT_TRUE(wait_while_running([&] { return file("heartbeat") != heartbeat; }, 10s));
    EXPECT_TRUE(player.running()) << player.describe();
    EXPECT_TRUE(worker.signal(SIGTERM));
    ASSERT_TRUE(worker.wait_exit(30s));
    EXPECT_TRUE(worker.exited(0)) << worker.describe();
}

// The browser's data (the cookie database above all) and cache stay
// private to the user whatever umask the worker is started with, also where
// an earlier run left them open.
TEST_F(session_test, WebDataIsPrivateWhateverTheUmask)
{
    worker_env.erase("ZV_WEB_START_URL");
    std::string web_data = dir + "/data/wpe";  // the engine's own directory
    ASSERT_EQ(mkdir(web_data.c_str(), 0700), 0);
    ASSERT_TRUE(write_whole_file(web_data + "/cookies.sqlite", ""));  // an empty database
    ASSERT_EQ(chmod(web_data.c_str(), 0777) | chmod((web_data + "/cookies.sqlite").c_str(), 0644),
              0);
    start_standin({"--scenario", "auto-signin", "--auto-signin", "1"});
    mode_t old = umask(0);
    start_worker();
    umask(old);
    ASSERT_TRUE(wait_for_state("ready")) << "not signed in";
    ASSERT_TRUE(worker.stop(10s));
    bool database = false;
    for (auto &entry : std::filesystem::recursive_directory_iterator(dir + "/data"))
        database = database || entry.path().filename() == "cookies.sqlite";
    EXPECT_TRUE(database) << "no cookie database under the data directory";
    for (const char *sub : {"/data", "/cache", "/session"})
        EXPECT_EQ(entries_open_to_others(dir + sub), std::vector<std::string>{}) << sub;
}

TEST_F(session_test, SignsInByQrCodeAndRunsPassesPacedByThePlayer)
{
    worker_env.erase("ZV_WEB_START_URL");  // the worker starts on the QR sign-in page
    std::vector<std::string> args = {"--scenario", "auto-signin", "--auto-signin", "2"};
    std::string ssr = standin_output({"--scenario", "auto-signin", "--print-ssr"});
    ASSERT_GT(ssr.size(), 16u);
    start_standin(args);
    start_worker();
    start_player({"--keep-batches"});

    // The server-rendered first page is saved unfiltered, as it came. The
    // player keeps the files; the ring is watched from the start so that a
    // later batch cannot replace it unseen.
    bool ssr_saved = wait_while_running([&] {
        for (auto &name : batch_files(session))
            if (file(name) == ssr)
                return true;
        return false;
    });
    ASSERT_TRUE(ssr_saved) << "no batch holds the server-rendered list";
    ASSERT_TRUE(wait_for_state("ready"));

    auto lines = worker_lines();
    ASSERT_LT(find_line(lines, state_prefix), lines.size());
    EXPECT_EQ(lines[find_line(lines, state_prefix)], std::string(state_prefix) + "login");
    std::string n = std::to_string(ssr.size());
    size_t ssr_line = find_line(lines, "[zelvaron] batch source=ssr bytes=");
    ASSERT_LT(ssr_line, lines.size());
    EXPECT_EQ(lines[ssr_line], "[zelvaron] batch source=ssr bytes=" + n);
    EXPECT_EQ(lines[ssr_line - 1], "[zelvaron] batch saved bytes=" + n);

    // signed in through the QR page, without a session cookie at first
    auto qr = requests_to("/login/qrcode");
    ASSERT_FALSE(qr.empty());
    EXPECT_NE(qr[0].find("\"query\":\"lang=vi-VN\""), std::string::npos) << qr[0];
    EXPECT_EQ(qr[0].find("sessionid="), std::string::npos) << qr[0];
    EXPECT_FALSE(requests_to("/passport/qrcode/status/").empty());

    // "cookies.txt": the service domain's cookies in the Netscape layout
    std::string cookies = file("cookies.txt");
    EXPECT_EQ(mode_of(session + "/cookies.txt"), 0600u);
    ASSERT_EQ(cookies.rfind(cookie_header, 0), 0u) << cookies;
    std::map<std::string, cookie_line> by_name;
    for (auto &c : parse_cookie_file(cookies)) {
        EXPECT_EQ(c.subdomains, c.domain[0] == '.' ? "TRUE" : "FALSE") << c.name;
        EXPECT_EQ(c.secure, "TRUE") << c.name;
        EXPECT_EQ(c.path, "/") << c.name;
        by_name[c.name] = c;
    }
    ASSERT_TRUE(by_name.count("sessionid") && by_name.count("sessionid_ss")) << cookies;
    EXPECT_EQ(by_name["sessionid"].domain, ".zelvaron.test");
    EXPECT_EQ(by_name["sessionid"].value.size(), 32u);
    EXPECT_EQ(by_name["sessionid_ss"].value, by_name["sessionid"].value);
    EXPECT_GT(by_name["sessionid"].expires, now_s());
    EXPECT_EQ(by_name["sessionid_ss"].expires, 0);              // a session cookie
    EXPECT_EQ(by_name["zv_lang"].domain, "www.zelvaron.test");  // host-only
    EXPECT_TRUE(by_name.count("zv_visitor") && by_name.count("uid_tt")) << cookies;

    // A pass ends at its target: the page is hidden and the feed idles.
    ASSERT_TRUE(wait_for_lines(idle_prefix)) << "no pass ended";
    EXPECT_EQ(snapshot(session)["ui-hidden"], (file_state{0600, "1"}));
    EXPECT_EQ(file("state"), "ready");
    lines = worker_lines();
    size_t idle = find_line(lines, idle_prefix);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[idle], m,
                                 std::regex(R"(.* imported=(\d+) target=(\d+) steps=(\d+))")))
        << lines[idle];
    EXPECT_GE(std::stoul(m[1]), std::stoul(m[2]));
    EXPECT_LE(std::stoul(m[3]), 12u);
    std::string progress = file("progress");
    EXPECT_EQ(progress.substr(0, progress.find('\n')), file("epoch"));

    // The player's "next" resumes the feed: a new pass with its own steps,
    // fetching further pages, up to the next idle.
    size_t requests_before = requests_to("/api/recommend/item_list/").size();
    ASSERT_TRUE(wait_for_line_after(resume_prefix, idle)) << "no pass resumed";
    lines = worker_lines();
    size_t resume = find_line(lines, resume_prefix, idle + 1);
    ASSERT_TRUE(std::regex_match(lines[resume], m, std::regex(R"(.* imported=(\d+) target=(\d+))")))
        << lines[resume];
    EXPECT_EQ(std::stoul(m[2]), std::stoul(m[1]) + 18);
    EXPECT_EQ(file("command").rfind("next\n", 0), 0u);
    ASSERT_TRUE(wait_for_line_after("[zelvaron] feed step=1 ", resume));
    ASSERT_TRUE(wait_for_line_after(idle_prefix, resume)) << "the second pass did not end";
    EXPECT_GT(requests_to("/api/recommend/item_list/").size(), requests_before);
}

// "show" starts a fresh pass with the count the player already reported,
// whether or not it writes "progress" again: after it, a "next" brings the
// next batch within seconds.
TEST_F(session_test, ShowKeepsTheFeedGoing)
{
    start_standin({"--scenario", "signed-in"});
    start_worker();
    start_player({"--no-next"});  // this test asks for items itself
    ASSERT_TRUE(wait_for_lines(idle_prefix)) << "no pass ended";
    size_t idle = find_line(worker_lines(), idle_prefix);
    ASSERT_TRUE(write_whole_file(session + "/control", "show\n"));
    ASSERT_TRUE(wait_while_running([&] {
        return !file_exists(session + "/ui-hidden")
            || find_line(worker_lines(), "[zelvaron] feed step=", idle) < worker_lines().size();
    })) << "\"show\" was not taken";

    size_t saved = lines_starting("[zelvaron] batch saved bytes=").size();
    ASSERT_TRUE(write_whole_file(session + "/command", "next\nafter-show"));
    auto deadline = std::chrono::steady_clock::now() + test_deadline(3s);
    bool batch = wait_until(
        [&] {
            return lines_starting("[zelvaron] batch saved bytes=").size() > saved
                || std::chrono::steady_clock::now() > deadline;
        },
        10s);
    EXPECT_TRUE(batch && lines_starting("[zelvaron] batch saved bytes=").size() > saved
                && std::chrono::steady_clock::now() <= deadline)
        << "no batch within 3 s of the \"next\" after \"show\"";
    EXPECT_TRUE(lines_starting("[zelvaron] feed recover ").empty());
}

TEST_F(session_test, LogoutSignsOutAndShowsTheQrPageAgain)
{
    worker_env.erase("ZV_WEB_START_URL");
    // one phone scan only: signed out, the browser stays signed out
    start_standin({"--scenario", "auto-signin", "--auto-signin", "1", "--scans", "1"});
    start_worker();
    start_player();
    ASSERT_TRUE(wait_for_state("ready"));
    ASSERT_NE(file("cookies.txt").find("\tsessionid\t"), std::string::npos);
    std::string first_epoch = file("epoch");
    size_t qr_loads = requests_to("/login/qrcode").size();

    // "control" is the player's other command file; it wins over "command"
    ASSERT_TRUE(write_whole_file(session + "/control", "logout\n"));
    ASSERT_TRUE(wait_while_running([&] { return file("logout-complete") == "1"; }, 30s))
        << "no logout-complete";
    dir_state files = snapshot(session);
    EXPECT_EQ(files["logout-complete"].mode, 0600u);
    EXPECT_EQ(files["cookies.txt"], (file_state{0600, "# signed out\n"}));
    EXPECT_EQ(files["state"].contents, "login");
    EXPECT_NE(files["epoch"].contents, first_epoch);
    EXPECT_TRUE(std::regex_match(files["epoch"].contents, std::regex("[0-9]+-2")))
        << files["epoch"].contents;
    EXPECT_TRUE(batch_files(session).empty());

    // The QR page again, asked for without the cleared session cookie; the
    // stand-in serves it signed out and its status polls go on.
    ASSERT_TRUE(
        wait_while_running([&] { return requests_to("/login/qrcode").size() > qr_loads; }, 30s));
    std::string reload = requests_to("/login/qrcode")[qr_loads];
    EXPECT_EQ(reload.find("sessionid"), std::string::npos) << reload;
    size_t polls = requests_to("/passport/qrcode/status/").size();
    // eight polls take four seconds: the probe has looked at the page by then
    ASSERT_TRUE(wait_while_running(
        [&] { return requests_to("/passport/qrcode/status/").size() >= polls + 8; }, 30s));
    EXPECT_EQ(file("state"), "login");
    EXPECT_EQ(file("cookies.txt"), "# signed out\n");
    auto states = lines_starting(state_prefix);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), std::string(state_prefix) + "login");
    // the player has taken up the new epoch
    EXPECT_TRUE(
        wait_while_running([&] { return file("progress") == file("epoch") + "\n0\n"; }, 10s))
        << file("progress");
}

class feed_step_test : public session_test, public testing::WithParamInterface<bool> {};

// The scroll step presses the feed's "next" button, or scrolls the feed
// column by a screen when the page has no such button; either way the page
// asks for one more feed page for a step that finds it idle, and passes
// end. The page fetches one page at a time: a step that comes while its
// last fetch is still on its way (a slow machine, emulation) changes
// nothing, so the test counts what the steps caused, not how fast.
TEST_P(feed_step_test, EachStepFetchesOneMorePage)
{
    bool button = GetParam();
    std::vector<std::string> args = {"--scenario", "signed-in"};
    if (!button)
        args.push_back("--no-next-button");
    start_standin(args);
    start_worker();
    start_player();
    ASSERT_TRUE(wait_for_lines(idle_prefix, 2)) << "fewer than two passes";

    auto scrolls = lines_starting("[zelvaron] feed scroll ");
    ASSERT_GE(scrolls.size(), 2u);
    std::string method = button ? "method=button " : "method=container ";
    size_t moved = 0;
    for (auto &line : scrolls) {
        EXPECT_NE(line.find(method), std::string::npos) << line;
        moved += line.find("moved=1") != std::string::npos;
    }
    // The button does not scroll; the column moves by a screen, unless it
    // is at its end with the next page still on its way.
    if (button)
        EXPECT_EQ(moved, 0u);
    else
        EXPECT_GE(moved, 2u) << "the column did not move";
    // One page after load, then at most one per step (the page does not run
    // on by itself), and at least two that steps brought.
    size_t steps = lines_starting("[zelvaron] feed step=").size();
    size_t pages = requests_to("/api/recommend/item_list/").size();
    EXPECT_LE(pages, steps + 1);
    EXPECT_GE(pages, 3u);
}

INSTANTIATE_TEST_SUITE_P(Ways, feed_step_test, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) {
                             return i.param ? std::string("NextButton") : std::string("ScrollOnly");
                         });

struct probe_case {
    const char *name;
    std::vector<std::string> args;  // stand-in scenario
    const char *start_path;         // the worker's start page
    const char *state;              // what the probe makes of it
};

void PrintTo(const probe_case &c, std::ostream *os) { *os << c.name; }

class probe_state_test : public session_test, public testing::WithParamInterface<probe_case> {};

TEST_P(probe_state_test, WritesTheStateThePageShows)
{
    worker_env["ZV_WEB_START_URL"] =
        std::string("https://www.zelvaron.test") + GetParam().start_path;
    start_standin(GetParam().args);
    start_worker();
    std::string want = GetParam().state;
    if (want == "login") {
        // "login" is also where a session starts. The feed page's preview
        // player arms itself again after each time the probe quiets it:
        // after two reports the first probe's result has been handled. The
        // probe may quiet it before the page's script has run (always so
        // when that script comes late): the page reports it all the same.
        ASSERT_TRUE(
            wait_while_running([&] { return requests_to("/log/media-quiet").size() >= 2; }, 30s))
            << "the probe did not quiet the page's media";
        EXPECT_EQ(file("state"), "login");
        EXPECT_EQ(lines_starting(state_prefix).back(), state_prefix + want);
        EXPECT_EQ(file("cookies.txt"),
                  "# new on-device session\n");  // no export for a signed-out page
        return;
    }
    ASSERT_TRUE(wait_for_state(want, 30s)) << "state \"" << file("state") << "\"";
    EXPECT_EQ(lines_starting(state_prefix).back(), state_prefix + want);
    if (want == "ready") {
        // signed in on a sign-in page: the worker goes on to the feed
        EXPECT_TRUE(wait_while_running(
            [&] {
                for (auto &line : requests_to("/foryou"))
                    if (line.find("\"query\":\"lang=vi-VN\"") != std::string::npos)
                        return true;
                return false;
            },
            30s));
    } else {
        EXPECT_TRUE(batch_files(session).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, probe_state_test,
    testing::Values(
        probe_case{"Verification", {"--scenario", "verify"}, "/foryou", "verify"},
        probe_case{"OneTimeCode", {"--scenario", "otp"}, "/foryou", "otp"},
        probe_case{"SignInButton", {"--scenario", "fetch", "--rearm-preview"}, "/foryou", "login"},
        probe_case{"SignInButtonScriptLate",
                   {"--scenario", "fetch", "--rearm-preview", "--script-delay", "4"},
                   "/foryou",
                   "login"},
        probe_case{
            "AlreadySignedIn", {"--scenario", "signed-in"}, "/login/qrcode?lang=vi-VN", "ready"}),
    [](const testing::TestParamInfo<probe_case> &i) { return std::string(i.param.name); });

}  // namespace
