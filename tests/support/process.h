// A child process that runs alongside the test: started with its output in
// files, watched with deadlines, and ended by its process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct process_options {
    std::vector<std::string> env;  // NAME=VALUE entries added to (or replacing) the inherited ones
    std::vector<std::string> unset;  // names removed from the inherited environment;
                                     // a name ending in '*' removes every name with that prefix
    std::string stdin_path;          // standard input comes from there (default /dev/null)
    std::string stdout_path;         // standard output goes there (default /dev/null)
    std::string stderr_path;         // standard error goes there (default /dev/null)
    std::string cwd;                 // working directory (default the test's)
};

// The environment a child gets: the inherited entries without the names
// in `unset` (a name ending in '*' is a prefix) and those that `add`
// replaces, then the entries of `add`.
std::vector<std::string> child_environment(const std::vector<std::string> &unset,
                                           const std::vector<std::string> &add);
// The strings as a null-terminated array, as posix_spawn takes argv and envp
// (valid while the strings are).
std::vector<char *> spawn_array(const std::vector<std::string> &strings);

class child_process {
public:
    child_process() = default;
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;
    ~child_process();

    // Starts argv[0] (a path) in a process group of its own. False with a
    // reason in error() when it cannot be started.
    bool start(const std::vector<std::string> &argv, const process_options &opts = {});

    pid_t pid() const { return pid_; }
    // True while the process has not ended (it is reaped once it has).
    bool running();
    // Waits up to timeout for the process to end; true when it has.
    bool wait_exit(std::chrono::milliseconds timeout);
    // Sends sig to the process; true when it was delivered.
    bool signal(int sig);
    // Ends the process: SIGTERM, then SIGKILL to its process group after the
    // grace period. Returns true when it had ended by itself or on SIGTERM.
    bool stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

    bool ended() const { return ended_; }
    int wait_status() const { return status_; }
    bool exited(int code) const;
    std::string describe() const;  // "running", "exit status N" or "signal N"
    const std::string &error() const { return error_; }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::string error_;
};

// A deadline for something that must happen, stretched by the whole factor
// in ZV_TEST_DEADLINE_SCALE (runs under CPU emulation set it; default 1)
// and by how busy the machine is when the wait starts (machine_load).
std::chrono::milliseconds test_deadline(std::chrono::milliseconds timeout);

// The longest test_deadline can ever make this timeout: at the largest
// load it allows. A test that needs the program to be later than a wait
// (an answer that must come after the wait gave up) takes longer than this.
std::chrono::milliseconds longest_test_deadline(std::chrono::milliseconds timeout);

// How many times over the machine's processors are wanted now: the load
// average of the last minute per processor this process may run on,
// between 1 (a quiet machine) and 8.
double machine_load();

// When a wait that starts now with this timeout (stretched by test_deadline)
// must end. It never lies past the test's own time: CTest hands each test
// its TIMEOUT in ZV_TEST_TIMEOUT (seconds), and waits end a reserve before
// it, so that a test running late fails and prints its logs instead of
// being killed silently.
std::chrono::steady_clock::time_point wait_deadline(std::chrono::milliseconds timeout);

// Polls cond every poll interval until it holds or the timeout (stretched
// by test_deadline, and kept within the test's time) passes.
bool wait_until(const std::function<bool()> &cond, std::chrono::milliseconds timeout,
                std::chrono::milliseconds poll = std::chrono::milliseconds(50));

// Whole contents of a file; empty when it cannot be read.
std::string read_text_file(const std::string &path);
bool file_exists(const std::string &path);
