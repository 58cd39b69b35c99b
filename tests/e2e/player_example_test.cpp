// The player example (examples/player.c) as a player developer would run
// it, against the stand-in with basic-login headless: the whole life of a
// session. The worker finds nobody signed in, so the player stops it and
// runs basic-login on the same directory until the hand-over, then starts
// the worker again; it imports the batches by id into its library and asks
// for more while the feed is idle; the user (the test, on the player's
// standard input) asks for "show", "hide" and "logout"; SIGTERM ends the
// player, which ends the worker. From the item lists the stand-in served
// and the player's library: no usable item lost, none imported twice.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "harness.h"
#include "run_child.h"

namespace {

// The phone scans only the second QR page: the worker's own first page
// stays unscanned, so the sign-in goes through basic-login. The feed gives
// 12 item lists after each load of its page and empty ones after that, so
// that none is on its way when the user signs out.
const std::vector<std::string> scenario = {"--scenario",   "auto-signin", "--auto-signin", "2",
                                           "--scan-from",  "2",           "--scans",       "1",
                                           "--stop-after", "12"};

std::vector<std::string> split(const std::string &text, char by)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string piece; std::getline(in, piece, by);)
        if (!piece.empty())
            out.push_back(piece);
    return out;
}

class player_example_test : public e2e_test {
protected:
    void SetUp() override
    {
        e2e_test::SetUp();
        library_path = dir + "/library.txt";
    }
    void TearDown() override
    {
        if (requests >= 0)
            close(requests);
        e2e_test::TearDown();
    }

    // Starts the example on the session directory, with its standard input
    // from a pipe the test writes the user's requests into.
    void start_example(const std::string &worker_path = "")
    {
        std::string fifo = dir + "/requests";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
        // Open for writing as long as the test runs: the player's input
        // never ends.
        requests = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(requests, 0) << strerror(errno);
        std::vector<std::string> argv = {build_path("bin/player-example"),
                                         "--worker",
                                         worker_path.empty() ? build_path("bin/collection-worker")
                                                             : worker_path,
                                         "--login",
                                         build_path("bin/basic-login"),
                                         "--login-headless",
                                         "--library",
                                         library_path,
                                         session};
        process_options opts;
        opts.stdin_path = fifo;
        opts.stdout_path = dir + "/player.out";
        opts.stderr_path = dir + "/worker.stderr";  // both programs' too, inherited
        opts.cwd = worker_cwd;
        opts.unset = {"ZV_*", "XDG_*", "HOME"};
        for (auto &[name, value] : worker_env)
            if (name != "ZV_WEB_SESSION_DIR")  // the example sets it itself
                opts.env.push_back(name + "=" + value);
        ASSERT_TRUE(player.start(argv, opts)) << player.error();
    }

    void tell(const std::string &request)
    {
        std::string line = request + "\n";
        ASSERT_EQ(write(requests, line.data(), line.size()), (ssize_t)line.size());
    }

    std::string out() { return read_text_file(dir + "/player.out"); }
    std::vector<std::string> library() { return split(read_text_file(library_path), '\n'); }

    bool wait_while_playing(const std::function<bool()> &cond, std::chrono::milliseconds timeout)
    {
        return wait_until([&] { return cond() || !player.running(); }, timeout) && cond();
    }
    bool wait_for_output(const std::string &line, std::chrono::milliseconds timeout = 30s)
    {
        return wait_while_playing([&] { return out().find(line) != std::string::npos; }, timeout);
    }

    // The feed pages the stand-in answered with their items, by cursor (an
    // answer of a feed that has stopped has none: its size is not the
    // page's), and whether it gave an empty one after them.
    std::set<int> pages_with_items(bool *stopped)
    {
        std::set<int> pages;
        *stopped = false;
        std::regex cursor("[?&]cursor=([0-9]+)"), bytes("\"bytes\":([0-9]+)");
        for (auto &line : requests_to("/api/recommend/item_list/")) {
            std::smatch c, b;
            if (!std::regex_search(line, c, cursor) || !std::regex_search(line, b, bytes))
                continue;
            int page = std::stoi(c[1]);
            if (!page_bytes.count(page))
                page_bytes[page] = standin_output({"--print-page", std::to_string(page)}).size();
            if (std::stoul(b[1]) == page_bytes[page])
                pages.insert(page);
            else
                *stopped = true;
        }
        return pages;
    }
    // Asked of the stand-in once per page: each start of it takes seconds on
    // a busy machine.
    const std::set<std::string> &usable_ids(int page)
    {
        auto known = page_ids.find(page);
        if (known != page_ids.end())
            return known->second;
        auto ids = split(standin_output({"--print-ids", std::to_string(page)}), ',');
        return page_ids[page] = {ids.begin(), ids.end()};
    }
    // Every usable item the feed was served so far: the page's own first list
    // and the item lists answered in full.
    std::set<std::string> served_ids()
    {
        std::set<std::string> served = usable_ids(-1);
        bool stopped = false;
        for (int page : pages_with_items(&stopped)) {
            auto &ids = usable_ids(page);
            served.insert(ids.begin(), ids.end());
        }
        return served;
    }

    int requests = -1;
    std::string library_path;
    std::map<int, size_t> page_bytes;
    std::map<int, std::set<std::string>> page_ids;
};

TEST_F(player_example_test, SignsInThroughBasicLoginAndLosesNoItemToTheEnd)
{
    worker_env.erase("ZV_WEB_START_URL");  // both programs start on the QR sign-in page
    start_standin(scenario);
    ASSERT_NO_FATAL_FAILURE(start_example());

    // Signed out, the worker gives way to basic-login, which hands over once
    // signed in; the worker then collects, pass after pass.
    ASSERT_TRUE(wait_for_output("player: signed in: handed over to the worker\n", 120s)) << out();
    ASSERT_TRUE(wait_while_playing([&] { return library().size() >= 40; }, 60s)) << out();

    // "show": the feed goes on at once.
    size_t before_show = library().size();
    tell("show");
    ASSERT_TRUE(wait_for_output("player: sent show\n"));
    EXPECT_TRUE(wait_while_playing([&] { return library().size() >= before_show + 16; }, 30s))
        << "the feed did not go on after \"show\"";
    tell("hide");
    ASSERT_TRUE(wait_for_output("player: sent hide\n"));

    // Every usable item of the item lists served (and of the page's own
    // first list) reaches the library. The items of each list are asked for
    // as it comes, so that the user signs out soon after the feed stops.
    bool stopped = false;
    ASSERT_TRUE(wait_while_playing(
        [&] {
            for (int page : pages_with_items(&stopped))
                usable_ids(page);
            return stopped;
        },
        120s))
        << "the feed did not give its 12 item lists";
    std::set<std::string> served = served_ids();
    std::set<std::string> missing;
    wait_while_playing(
        [&] {
            auto got = library();
            std::set<std::string> have(got.begin(), got.end());
            missing.clear();
            for (auto &id : served)
                if (!have.count(id))
                    missing.insert(id);
            return missing.empty();
        },
        10s);
    EXPECT_EQ(missing.size(), 0u) << "items lost, e.g. " << *missing.begin();

    // Sign out, then end: SIGTERM to the player ends the worker in order.
    tell("logout");
    ASSERT_TRUE(wait_for_output("player: signed out\n")) << out();
    EXPECT_EQ(read_text_file(session + "/logout-complete"), "1");
    EXPECT_EQ(read_text_file(session + "/cookies.txt"), "# signed out\n");
    ASSERT_TRUE(player.signal(SIGTERM));
    ASSERT_TRUE(player.wait_exit(30s)) << "the example did not end";
    EXPECT_TRUE(player.exited(0)) << player.describe() << "\n" << out();

    std::string text = out();
    auto ended = split(text, '\n');
    std::vector<std::string> ends;
    for (auto &line : ended)
        if (line.find(" ended: ") != std::string::npos)
            ends.push_back(line);
    ASSERT_EQ(ends.size(), 3u) << text;  // the worker, basic-login, the worker
    EXPECT_EQ(ends[1].rfind("player: basic-login ended: ", 0), 0u) << ends[1];
    EXPECT_EQ(ends[2], "player: collection-worker ended: exit status 0 (orderly end)");
    EXPECT_GE(lines_starting("[zelvaron] feed resume ").size(), 2u) << "asked for more";

    // Nothing imported twice, nothing that was not served. A dry feed that
    // the player kept asking for more is recovered after 45 s without
    // progress (as the guide says), and the reloaded page gets item lists of
    // its own: what was served is counted again now that all is over.
    served = served_ids();
    auto ids = library();
    std::set<std::string> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size()) << "an item was imported twice";
    for (auto &id : distinct)
        EXPECT_TRUE(served.count(id)) << id << " was never served";
    // "progress" names the new session (after the logout), which has no
    // items yet; every claimed batch was imported and removed.
    EXPECT_EQ(read_text_file(session + "/progress"), read_text_file(session + "/epoch") + "\n0\n");
    for (auto &[name, st] : snapshot(session))
        EXPECT_NE(name.rfind(".player-", 0), 0u) << name;
}

// The example's own rules without any web program: the usable items of
// the guide's table (truth as JavaScript takes it), claimed batches that an
// earlier run left (swept at the start, each item once), a batch that is
// no item list (reported and dropped), and a program that cannot be started
// (an error, not an orderly end).
TEST_F(player_example_test, ImportsTheUsableItemsOfLeftBatchesAndReportsAFailedStart)
{
    ASSERT_EQ(mkdir(session.c_str(), 0700), 0);
    ASSERT_TRUE(write_whole_file(session + "/.player-batch-3.json", R"({"itemList":[
        {"id":"a1","video":{}},
        {"id":"a2","video":{"playAddr":"x"},"isAd":false,"privateItem":0,"isLive":null,"imagePost":""},
        {"id":"a3","video":{},"isAd":0.0},
        {"id":"0","video":{}},
        {"id":12345,"video":{}},
        {"id":"n1","video":{},"isAd":"false"},
        {"id":"n2","video":{},"imagePost":{}},
        {"id":"n3","video":{},"privateItem":1},
        {"id":"n4","video":{},"isLive":[]},
        {"id":"n5"},
        {"id":"n6","video":""},
        {"id":"n7","video":0},
        {"id":"","video":{}},
        {"id":0,"video":{}},
        {"video":{}},
        null, "a1", 7,
        {"id":"a1","video":{}}]})"));
    ASSERT_TRUE(
        write_whole_file(session + "/.player-batch-4.json",
                         R"({"item_list":[{"id":"b1","video":{}},{"id":"a2","video":{}}]})"));
    ASSERT_TRUE(write_whole_file(session + "/.player-batch-5.json", R"({"itemList":{"id":"c1"}})"));
    ASSERT_TRUE(write_whole_file(library_path, "b1\n"));  // imported by an earlier run

    // A worker that ends at once, in order: the player ends with it.
    child_result r = run_child({build_path("bin/player-example"), "--worker", "/bin/true",
                                "--library", library_path, session});
    EXPECT_TRUE(r.exited(0)) << r.describe() << r.out << r.err;
    auto ids = library();
    std::sort(ids.begin() + 1, ids.end());  // the files' order is their times'
    EXPECT_EQ(ids, (std::vector<std::string>{"b1", "0", "12345", "a1", "a2", "a3"}));
    EXPECT_NE(r.err.find(".player-batch-5.json is no item list"), std::string::npos) << r.err;
    for (auto &[name, st] : snapshot(session))
        EXPECT_NE(name.rfind(".player-", 0), 0u) << name << " left";

    // A program that cannot be started: an error.
    r = run_child({build_path("bin/player-example"), "--worker", dir + "/missing", "--library",
                   library_path, session});
    EXPECT_TRUE(r.exited(1)) << r.describe();
    EXPECT_NE(r.out.find("player: collection-worker ended: exit status 127 (could not be started)"),
              std::string::npos)
        << r.out;
}

// A busy worker reads "command" late: the example's "next", due every 2 s
// while the feed is idle, must not replace the user's "logout" before the
// worker took it. This worker is idle and takes the logout only when told.
TEST_F(player_example_test, SendsNoNextOverALogoutNotYetTaken)
{
    ASSERT_EQ(mkdir(session.c_str(), 0700), 0);
    std::string worker_path = dir + "/idle-worker";
    ASSERT_TRUE(write_whole_file(worker_path, R"(#!/bin/sh
cd "$ZV_WEB_SESSION_DIR" || exit 1
printf 1-1 >epoch; printf ready >state; printf 1 >ui-hidden
trap 'exit 0' TERM
while :; do
    date +%s%N >heartbeat
    if [ -e take-logout ]; then printf 1 >logout-complete; fi
    sleep 0.2
done
)"));
    ASSERT_EQ(chmod(worker_path.c_str(), 0700), 0);
    ASSERT_NO_FATAL_FAILURE(start_example(worker_path));
    ASSERT_TRUE(wait_for_output("player: sent next\n")) << out();

    tell("logout");
    ASSERT_TRUE(wait_for_output("player: sent logout\n")) << out();
    auto command = [&] { return read_text_file(session + "/command"); };
    EXPECT_FALSE(wait_while_playing([&] { return command().rfind("logout\n", 0) != 0; }, 3s))
        << "the logout was replaced unread by: " << command();
    ASSERT_TRUE(write_whole_file(session + "/take-logout", ""));
    ASSERT_TRUE(wait_for_output("player: signed out\n")) << out();
    EXPECT_NE(out().find("player: sent logout\nplayer: signed out\n"), std::string::npos) << out();
}

}  // namespace
