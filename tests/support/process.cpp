/*
 * Starts, watches and ends child processes for tests, and sets how long tests wait. A
 * child_process runs its program in a process group of its own; running() collects the exit status
 * without blocking, and wait_exit and stop build on it. Waits go through wait_until, whose
 * deadline grows with the machine's load and an emulation factor but stays within the test's own
 * time.
 */
#include "process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace {

std::string env_name(const std::string &entry) { return entry.substr(0, entry.find('=')); }

// Tells whether an inherited variable is left out: an unset pattern names it, or `add` brings a
// new value for it, so the old entry does not stand beside its replacement. A final "*" matches by
// prefix: "ZV_*" covers ZV_WEB_HEADLESS.
bool removed(const std::string &name, const std::vector<std::string> &unset,
             const std::vector<std::string> &add)
{
    for (auto &u : unset) {
        if (!u.empty() && u.back() == '*') {
            if (name.compare(0, u.size() - 1, u, 0, u.size() - 1) == 0)
                return true;
        } else if (name == u) {
            return true;
        }
    }
    for (auto &e : add)
        if (env_name(e) == name)
            return true;
    return false;
}

}  // namespace

// The patterns apply to inherited entries only. A name in both lists ends up set to its new value.
std::vector<std::string> child_environment(const std::vector<std::string> &unset,
                                           const std::vector<std::string> &add)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        if (!removed(env_name(*e), unset, add))
            env.push_back(*e);
    env.insert(env.end(), add.begin(), add.end());
    return env;
}

// The pointers lead into `strings`, which must outlive the result and stay unchanged. The closing
// null marks the end for posix_spawn.
std::vector<char *> spawn_array(const std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (auto &s : strings)
        out.push_back(const_cast<char *>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Keeps a test that returned early from leaving its program running.
child_process::~child_process()
{
    if (pid_ > 0 && !ended_)
        stop(std::chrono::seconds(3));
}

bool child_process::start(const std::vector<std::string> &argv, const process_options &opts)
{
    if (argv.empty()) {
        error_ = "no program";
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(
        &fa, 0, opts.stdin_path.empty() ? "/dev/null" : opts.stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(
        &fa, 1, opts.stdout_path.empty() ? "/dev/null" : opts.stdout_path.c_str(),
        O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(
        &fa, 2, opts.stderr_path.empty() ? "/dev/null" : opts.stderr_path.c_str(),
        O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the child in the order they were added. Relative stream paths are
    // therefore opened from the caller's directory, while a relative program path is looked up
    // from cwd.
    if (!opts.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 means a new group numbered like the child, which lets stop() reach its helpers
    // through -pid_. Blocked and ignored signals are inherited across exec, so the mask is emptied
    // and SIGTERM, SIGINT and SIGPIPE go back to their defaults; otherwise stop() might have no
    // effect short of SIGKILL.
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, deflt;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigemptyset(&deflt);
    sigaddset(&deflt, SIGTERM);
    sigaddset(&deflt, SIGINT);
    sigaddset(&deflt, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &deflt);

    std::vector<char *> args = spawn_array(argv);
    // Needs a variable of its own, since envp points into it.
    std::vector<std::string> env = child_environment(opts.unset, opts.env);
    std::vector<char *> envp = spawn_array(env);

    // posix_spawn does not search PATH, and it returns the error number instead of setting errno.
    int rc = posix_spawn(&pid_, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // Marks the object as not started, which turns signal() and stop() into no-ops.
        pid_ = -1;
        error_ = "cannot start " + argv[0] + ": " + strerror(rc);
        return false;
    }
    ended_ = false;
    return true;
}

// A child's status can be collected only once, so it is kept in status_, and ended_ prevents a
// second waitpid. 0 from waitpid means the child still runs.
bool child_process::running()
{
    if (pid_ <= 0 || ended_)
        return false;
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        ended_ = true;
        status_ = st;
        return false;
    }
    return r == 0;
}

bool child_process::wait_exit(std::chrono::milliseconds timeout)
{
    return wait_until([this] { return !running(); }, timeout, std::chrono::milliseconds(20));
}

// Once the child is collected, its id may belong to another process, hence the check of ended_.
bool child_process::signal(int sig) { return pid_ > 0 && !ended_ && kill(pid_, sig) == 0; }

// Asks the child alone with SIGTERM, then kills the whole group. Returns whether the child ended
// by itself within the grace time.
bool child_process::stop(std::chrono::milliseconds grace)
{
    if (pid_ <= 0)
        return true;
    if (!running()) {
        kill(-pid_, SIGKILL);  // helpers it left behind in its group
        return true;
    }
    signal(SIGTERM);
    bool ok = wait_exit(grace);
    kill(-pid_, SIGKILL);
    if (!ok) {
        // SIGKILL was just sent, so this waits for the child without a limit, again after each
        // interruption by a signal.
        while (!ended_ && waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
    }
    return ok;
}

// False as well for a child ended by a signal, and for one whose end running(), wait_exit() or
// stop() has not yet collected.
bool child_process::exited(int code) const
{
    return ended_ && WIFEXITED(status_) && WEXITSTATUS(status_) == code;
}

std::string child_process::describe() const
{
    if (pid_ <= 0)
        return "not started" + (error_.empty() ? "" : " (" + error_ + ")");
    if (!ended_)
        return "running";
    if (WIFEXITED(status_))
        return "exit status " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_))
        return "signal " + std::to_string(WTERMSIG(status_));
    return "status " + std::to_string(status_);
}

namespace {

constexpr double largest_load = 8;

}  // namespace

// The one-minute load average per processor this process may use, held between 1 and 8: a load of
// 12 on 4 processors gives 3, and 2 on 4 gives 1. Without a readable load the result is 1, so
// timeouts never shrink.
double machine_load()
{
    double load = 0;
    if (FILE *f = fopen("/proc/loadavg", "re")) {
        if (fscanf(f, "%lf", &load) != 1)
            load = 0;
        fclose(f);
    }
    cpu_set_t cpus;
    int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::clamp(load / std::max(count, 1), 1.0, largest_load);
}

namespace {

// A factor of 4 turns 5 s into 20 s. Values outside 2 to 100, and text that is no number, leave
// the timeout as it is.
std::chrono::milliseconds scaled_for_emulation(std::chrono::milliseconds timeout)
{
    const char *text = getenv("ZV_TEST_DEADLINE_SCALE");
    int scale = text ? atoi(text) : 1;
    return scale > 1 && scale <= 100 ? timeout * scale : timeout;
}

}  // namespace

std::chrono::milliseconds test_deadline(std::chrono::milliseconds timeout)
{
    // On a busy machine everything the test waits for comes later, the
    // program's steps and the test's own looks alike; the test's own time
    // (wait_deadline) still bounds the wait.
    return std::chrono::duration_cast<std::chrono::milliseconds>(scaled_for_emulation(timeout)
                                                                 * machine_load());
}

// The most test_deadline can return at any load: 5 s becomes 40 s without an emulation factor.
std::chrono::milliseconds longest_test_deadline(std::chrono::milliseconds timeout)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(scaled_for_emulation(timeout)
                                                                 * largest_load);
}

namespace {

// Each CTest test is a process of its own: its time starts with the process.
const std::chrono::steady_clock::time_point process_start = std::chrono::steady_clock::now();

// The end of the test's time, a reserve before CTest's TIMEOUT for tearing
// down (stopping children takes up to 20 s) and printing logs; the far
// future when no timeout was handed over.
std::chrono::steady_clock::time_point budget_end()
{
    using namespace std::chrono;
    const char *text = getenv("ZV_TEST_TIMEOUT");
    long timeout_s = text ? atol(text) : 0;
    if (timeout_s <= 0)
        return steady_clock::time_point::max();
    // A timeout of 60 s keeps 15 s back, so waits end 45 s after the start; one of 300 s keeps 30
    // s back.
    seconds reserve = std::min(seconds(30), seconds(timeout_s / 4));
    return process_start + seconds(timeout_s) - reserve;
}

}  // namespace

std::chrono::steady_clock::time_point wait_deadline(std::chrono::milliseconds timeout)
{
    return std::min(std::chrono::steady_clock::now() + test_deadline(timeout), budget_end());
}

// The condition is tried before the clock is read, so it runs at least once even when no time is
// left, and once more after the last sleep.
bool wait_until(const std::function<bool()> &cond, std::chrono::milliseconds timeout,
                std::chrono::milliseconds poll)
{
    auto deadline = wait_deadline(timeout);
    for (;;) {
        if (cond())
            return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            static bool told = false;
            // Equal only when the test's own time, not the caller's timeout, set the deadline. The
            // note is printed once per process.
            if (deadline == budget_end() && !told) {
                told = true;
                fprintf(stderr,
                        "note: a wait was cut short to end before the test's timeout (%s s)\n",
                        getenv("ZV_TEST_TIMEOUT"));
            }
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
}

// A file that cannot be opened reads as "", the same as an empty one. Reading to the end instead
// of asking for the size suits files under /proc, which report a size of 0.
std::string read_text_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// True for directories too; a symbolic link counts only if its target exists.
bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
