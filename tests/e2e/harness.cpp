#include "harness.h"

#include <dirent.h>
#include <ftw.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "run_child.h"

namespace {

const char *const python = "/usr/bin/python3";

// FTW_DEPTH visits a directory's contents before the directory itself, which has to be empty
// before remove() can delete it. FTW_PHYS makes the walk delete symbolic links instead of
// following them out of the tree. A failed remove() returns nonzero, which ends the walk.
void remove_tree(const std::string &path)
{
    nftw(
        path.c_str(),
        [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// A private network namespace with its loopback interface up, so that the
// stand-in can own 127.0.0.1:443 while other tests run in parallel.
std::string enter_private_network()
{
    // Processes started after this call inherit the namespace, so they share the loopback
    // interface brought up below.
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET): ") + strerror(errno)
            + " (end-to-end tests run as root inside the build root)";
    // Nothing is sent on this socket; the interface ioctls just need a socket descriptor to act
    // on.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string("socket: ") + strerror(errno);
    struct ifreq ifr{};
    // The structure was zeroed above, so copying at most IFNAMSIZ - 1 bytes keeps the name
    // terminated.
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    std::string err;
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0)
        err = std::string("SIOCGIFFLAGS lo: ") + strerror(errno);
    // The flags read above are extended rather than replaced, so that the interface keeps those it
    // already had. When reading them failed, err is set and the write below is skipped, but the
    // socket is still closed.
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (err.empty() && ioctl(fd, SIOCSIFFLAGS, &ifr) != 0)
        err = std::string("SIOCSIFFLAGS lo: ") + strerror(errno);
    close(fd);
    return err;
}

// Searches backwards for n + 1 newlines, because the one ending the last line counts too. For
// "a\nb\nc\n" and n = 2 it finds the newlines at 5, 3 and 1 and returns "b\nc\n". Text with fewer
// newlines comes back whole.
std::string tail_lines(const std::string &text, size_t n)
{
    size_t pos = text.size();
    for (size_t i = 0; i <= n && pos > 0; i++) {
        size_t p = text.rfind('\n', pos - 1);
        if (p == std::string::npos)
            return text;
        if (i < n)
            pos = p;
        else
            return text.substr(p + 1);
    }
    return text.substr(pos);
}

}  // namespace

dir_state snapshot(const std::string &path)
{
    dir_state out;
    DIR *d = opendir(path.c_str());
    if (!d)
        return out;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        std::string full = path + "/" + name;
        struct stat st;
        // lstat does not follow links, so a symbolic link is left out even when it points to a
        // regular file. A file that vanished since readdir named it is skipped too.
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        out[name] = {static_cast<unsigned>(st.st_mode & 07777), read_text_file(full)};
    }
    closedir(d);
    return out;
}

std::vector<std::string> batch_files(const std::string &path)
{
    std::vector<std::string> out;
    // The map is ordered by name as text, so batch-10.json comes before batch-2.json. "batch-" and
    // ".json" make 11 characters together; a longer name has at least one character between them.
    for (auto &[name, st] : snapshot(path))
        if (name.rfind("batch-", 0) == 0 && name.size() > 11
            && name.compare(name.size() - 5, 5, ".json") == 0)
            out.push_back(name);
    return out;
}

unsigned mode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

// The search resumes after the whole match, so "aa" is found once in "aaa". The needle must not be
// empty, or the position would not advance.
size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos;
         p = text.find(needle, p + needle.size()))
        n++;
    return n;
}

// Empty lines are kept, but a final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(text.substr(start));  // a line still being written
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

bool write_whole_file(const std::string &path, const std::string &text)
{
    // The temporary file sits beside the target, as rename() replaces a file in one step only
    // within a file system. A reader of path then sees the old text or the new, not a part.
    std::string tmp = path + ".e2e-tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing here brings out write errors before the rename, so that a short file does not
        // replace a good one.
        if (!out.flush())
            return false;
    }
    return rename(tmp.c_str(), path.c_str()) == 0;
}

std::vector<std::string> entries_open_to_others(const std::string &root)
{
    // nftw takes a plain function pointer with no argument for the caller's data, so the callback
    // reaches the result through this static pointer. Two calls must therefore not overlap.
    static std::vector<std::string> *found;
    std::vector<std::string> out;
    found = &out;
    nftw(
        root.c_str(),
        [](const char *p, const struct stat *st, int, struct FTW *) {
            // 077 covers the group and other bits: 0640 is reported, 0700 is not. Symbolic links
            // are skipped because their own mode bits do not control access.
            if ((st->st_mode & 077) && !S_ISLNK(st->st_mode)) {
                char mode[8];
                snprintf(mode, sizeof mode, "%04o", (unsigned)(st->st_mode & 07777));
                found->push_back(std::string(mode) + " " + p);
            }
            return 0;
        },
        16, FTW_PHYS);
    found = nullptr;
    return out;
}

std::vector<pid_t> descendants_named(pid_t pid, const std::string &comm)
{
    // parent of every process, from /proc/PID/stat (the fields after the
    // last ')' are fixed; the command name may hold anything)
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR *d = opendir("/proc")) {
        while (struct dirent *e = readdir(d)) {
            pid_t p = atoi(e->d_name);
            // atoi gives 0 for entries of /proc that are not process numbers.
            if (p <= 0)
                continue;
            std::string stat = read_text_file("/proc/" + std::to_string(p) + "/stat");
            size_t close_paren = stat.rfind(')');
            if (close_paren == std::string::npos || close_paren + 4 > stat.size())
                continue;
            // After the last ')' come a space, the one-letter state, a space and the parent's
            // number. In "12 (a) b) S 7" the search starts at the S, finds the space after it and
            // reads 7.
            pid_t parent = atoi(stat.c_str() + stat.find(' ', close_paren + 2) + 1);
            children[parent].push_back(p);
        }
        closedir(d);
    }
    std::vector<pid_t> out, todo = {pid};
    while (!todo.empty()) {
        pid_t p = todo.back();
        todo.pop_back();
        for (pid_t c : children[p]) {
            std::string name = read_text_file("/proc/" + std::to_string(c) + "/comm");
            if (!name.empty() && name.back() == '\n')
                name.pop_back();
            if (name == comm)
                out.push_back(c);
            // A child is followed whether or not its name matched, so matches below differently
            // named processes are found. The starting pid itself is not tested.
            todo.push_back(c);
        }
    }
    return out;
}

void e2e_test::SetUp()
{
    std::string err = enter_private_network();
    ASSERT_EQ(err, "");
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zv-e2e-XXXXXX";
    // mkdtemp replaces the X's in the string's own buffer. dir is assigned only after it succeeds,
    // so an empty dir tells TearDown that there is nothing to remove.
    ASSERT_NE(mkdtemp(templ.data()), nullptr) << strerror(errno);
    dir = templ;
    session = dir + "/session";
    worker_cwd = dir + "/cwd";
    // The session directory is not among these: a test that needs it before a program runs makes
    // it itself.
    for (const char *sub : {"/home", "/data", "/cache", "/run", "/cwd"})
        ASSERT_EQ(mkdir((dir + sub).c_str(), 0700), 0) << sub << ": " << strerror(errno);
    worker_env = {
        {"ZV_SERVICE_HOST", "www.zelvaron.test"},
        {"ZV_SERVICE_DOMAIN", "zelvaron.test"},
        {"ZV_WEB_START_URL", "https://www.zelvaron.test/foryou"},
        {"ZV_WEB_SESSION_DIR", session},
        {"HOME", dir + "/home"},
        {"XDG_DATA_HOME", dir + "/data"},
        {"XDG_CACHE_HOME", dir + "/cache"},
        {"XDG_RUNTIME_DIR", dir + "/run"},
    };
    if (const char *limit = getenv("ZV_TEST_PAGE_LIMIT_MB"); limit && *limit) {
        test_page_limit = limit;
        worker_env["ZV_TEST_PAGE_LIMIT_MB"] = limit;
    }
}

void e2e_test::TearDown()
{
    // The programs stop before the logs are printed, so that their last output is included, and
    // the directory is removed last because the logs are in it. The quota is removed once the
    // worker that ran under it has been stopped.
    player.stop(5s);
    worker.stop(10s);
    EXPECT_EQ(remove_cpu_quota(worker_quota), "");
    standin.stop(5s);
    if (HasFailure())
        print_logs();
    if (dir.empty())
        return;
    if (HasFailure() && getenv("ZV_E2E_KEEP")) {
        std::cerr << "kept the test directory " << dir << "\n";
        return;
    }
    remove_tree(dir);
}

void e2e_test::print_logs()
{
    auto section = [](const std::string &title, const std::string &text) {
        std::cerr << "----- " << title << " -----\n" << text;
        if (!text.empty() && text.back() != '\n')
            std::cerr << "\n";
    };
    section("worker (" + worker.describe() + ") stderr, last 300 lines",
            tail_lines(read_text_file(dir + "/worker.stderr"), 300));
    section("stand-in (" + standin.describe() + ") output",
            read_text_file(dir + "/standin.out") + read_text_file(dir + "/standin.err"));
    section("request log, last 60 lines", tail_lines(request_log(), 60));
    if (player.pid() > 0)
        section("player simulator (" + player.describe() + "), last 40 lines",
                tail_lines(read_text_file(dir + "/player.out"), 40));
    std::string listing;
    for (auto &[name, st] : snapshot(session)) {
        char mode[16];
        snprintf(mode, sizeof mode, "%04o", st.mode);
        listing += std::string(mode) + " " + std::to_string(st.contents.size()) + " " + name;
        // Short single-line contents are shown in full; for other files the mode, size and name
        // have to do.
        if (st.contents.size() <= 80 && st.contents.find('\n') == std::string::npos)
            listing += "  \"" + st.contents + "\"";
        listing += "\n";
    }
    section("session directory " + session, listing);
}

void e2e_test::start_standin(const std::vector<std::string> &args)
{
    // The heavy page's application is the one this build made.
    std::vector<std::string> argv = {python,          ZV_STANDIN_PATH,
                                     "--request-log", dir + "/requests.log",
                                     "--ready-file",  dir + "/standin.ready",
                                     "--heavy-app",   build_path("standin/heavy-app.js")};
    argv.insert(argv.end(), args.begin(), args.end());
    process_options opts;
    opts.stdout_path = dir + "/standin.out";
    opts.stderr_path = dir + "/standin.err";
    ASSERT_TRUE(standin.start(argv, opts)) << standin.error();
    bool ready =
        wait_until([&] { return file_exists(dir + "/standin.ready") || !standin.running(); }, 20s)
        && file_exists(dir + "/standin.ready");
    ASSERT_TRUE(ready) << "the stand-in did not get ready (" << standin.describe() << ")";
}

std::string e2e_test::expected_batch(const std::vector<std::string> &args, int page)
{
    std::vector<std::string> argv = {python, ZV_STANDIN_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--print-batch");
    argv.push_back(std::to_string(page));
    child_result r = run_child(argv);
    // Exit status 1 is the answer that the page yields no batch, so it returns an empty string
    // without failing the test. Other failures return the same but are recorded.
    EXPECT_TRUE(r.exited(0) || r.exited(1)) << r.describe();
    return r.exited(0) ? r.out : std::string();
}

std::string e2e_test::standin_output(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {python, ZV_STANDIN_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    child_result r = run_child(argv);
    EXPECT_TRUE(r.exited(0)) << r.describe();
    return r.exited(0) ? r.out : std::string();
}

std::string e2e_test::request_log() const { return read_text_file(dir + "/requests.log"); }

std::vector<std::string> e2e_test::requests_to(const std::string &path) const
{
    std::vector<std::string> out;
    // The closing quote is part of the needle, so "/foryou" does not match a request to
    // "/foryou/x".
    std::string needle = "\"path\":\"" + path + "\"";
    for (auto &line : split_lines(request_log()))
        if (line.find(needle) != std::string::npos)
            out.push_back(line);
    return out;
}

void e2e_test::start_worker()
{
    if (HasFatalFailure())  // the stand-in did not start: nothing to wait for
        return;
    std::vector<std::string> argv = {build_path(worker_program)};
    argv.insert(argv.end(), worker_args.begin(), worker_args.end());
    // Checked before the quota is applied, since in_cpu_quota may put another command in front of
    // the program.
    ASSERT_EQ(access(argv[0].c_str(), X_OK), 0) << argv[0] << " is not built";
    if (worker_cpu_percent > 0) {
        ASSERT_EQ(make_cpu_quota(worker_quota, worker_cpu_percent), "");
        argv = in_cpu_quota(worker_quota, argv);
    }
    process_options opts;
    opts.stderr_path = dir + "/worker.stderr";
    opts.stdout_path = dir + "/worker.stdout";
    opts.cwd = worker_cwd;
    // Settings of the surrounding test run are kept from the worker, so an entry erased from
    // worker_env is really unset.
    opts.unset = {"ZV_*", "XDG_*", "HOME"};
    for (auto &[name, value] : worker_env)
        opts.env.push_back(name + "=" + value);
    ASSERT_TRUE(worker.start(argv, opts)) << worker.error();
}

void e2e_test::start_player(const std::vector<std::string> &args)
{
    if (HasFatalFailure())
        return;
    std::vector<std::string> argv = {python, ZV_PLAYER_SIM_PATH, session};
    argv.insert(argv.end(), args.begin(), args.end());
    process_options opts;
    opts.stdout_path = dir + "/player.out";
    opts.stderr_path = dir + "/player.out";
    ASSERT_TRUE(player.start(argv, opts)) << player.error();
}

std::vector<pid_t> e2e_test::web_processes()
{
    return worker.running() ? descendants_named(worker.pid(), "WPEWebProcess")
                            : std::vector<pid_t>{};
}

std::string e2e_test::worker_stderr() const { return read_text_file(dir + "/worker.stderr"); }

std::vector<std::string> e2e_test::worker_lines() const
{
    std::string text = worker_stderr();
    std::vector<std::string> lines = split_lines(text);
    // A line may be read while the worker is halfway through writing it. Dropping it keeps a test
    // from taking "rendered=1" for the start of "rendered=12".
    if (!text.empty() && text.back() != '\n')
        lines.pop_back();  // not finished yet
    return lines;
}

std::vector<std::string> e2e_test::lines_starting(const std::string &prefix) const
{
    std::vector<std::string> out;
    for (auto &line : worker_lines())
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

// Lines already written count towards n, so waiting for a further line takes the present count
// plus one.
bool e2e_test::wait_for_lines(const std::string &prefix, size_t n,
                              std::chrono::milliseconds timeout)
{
    return wait_while_running([&] { return lines_starting(prefix).size() >= n; }, timeout);
}

bool e2e_test::wait_while_running(const std::function<bool()> &cond,
                                  std::chrono::milliseconds timeout)
{
    bool ended = false;
    bool ok = wait_until(
        [&] {
            if (cond())
                return true;
            ended = !worker.running();
            return ended;
        },
        timeout);
    // The worker can write its last output and exit between the two checks above. The condition is
    // therefore tried once more after an exit or a timeout, and a result that arrived in that gap
    // still counts.
    return ok && !ended ? true : cond();
}
