// End-to-end harness: every test runs in a private network namespace with
// its own temporary directories, the stand-in service on 127.0.0.1:443 and
// collection-worker pointed at it. Waits are conditions with deadlines;
// when a test fails, the logs of both processes are printed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "cpu_quota.h"
#include "process.h"

using namespace std::chrono_literals;

// A directory entry as a test compares it: mode bits and contents.
struct file_state {
    unsigned mode = 0;
    std::string contents;
    bool operator==(const file_state &) const = default;
};
using dir_state = std::map<std::string, file_state>;

// Files (not directories) directly in dir; empty when dir is missing.
dir_state snapshot(const std::string &dir);
// Names of the "batch-N.json" files in dir, sorted.
std::vector<std::string> batch_files(const std::string &dir);
unsigned mode_of(const std::string &path);  // permission bits, 0 when missing
// Number of non-overlapping occurrences of needle in text.
size_t count_of(const std::string &text, const std::string &needle);
std::vector<std::string> split_lines(const std::string &text);
// Replaces a file whole (temporary file and rename), as the player does.
bool write_whole_file(const std::string &path, const std::string &text);
// Entries below root (root itself included, symbolic links not followed)
// that other users could read or enter: any group or other permission bit.
// Each as "MODE path".
std::vector<std::string> entries_open_to_others(const std::string &root);
// Processes below pid (children, their children, ...) whose command name
// (/proc/PID/comm) is exactly comm.
std::vector<pid_t> descendants_named(pid_t pid, const std::string &comm);

class e2e_test : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the stand-in with these arguments (scenario options) and waits
    // until it listens. "--page heavy" serves the heavy application this
    // build made.
    void start_standin(const std::vector<std::string> &args);
    // The payload a client should make of feed page `page` under these
    // stand-in arguments; empty when that page yields no batch.
    std::string expected_batch(const std::vector<std::string> &args, int page);
    // What the stand-in prints with these arguments (for example
    // --print-ssr); empty when it fails.
    std::string standin_output(const std::vector<std::string> &args);
    std::string request_log() const;
    // Request-log lines of requests to exactly this path.
    std::vector<std::string> requests_to(const std::string &path) const;

    // The page limit set by runs under emulation (ZV_TEST_PAGE_LIMIT_MB,
    // handed on to the programs), or empty; the programs report it in place
    // of their own choice.
    std::string test_page_limit;

    // The worker's environment before start_worker; tests change or erase
    // entries (erasing ZV_WEB_SESSION_DIR leaves it unset).
    std::map<std::string, std::string> worker_env;
    // The worker program under the build directory, and its arguments.
    std::string worker_program = "bin/collection-worker";
    std::vector<std::string> worker_args;
    // A share of one core (percent) for the worker and every process it
    // starts, as on a slow device: start_worker runs it under a processor
    // quota of its own (worker_quota), removed at the end of the test.
    int worker_cpu_percent = 0;
    cpu_quota worker_quota;
    void start_worker();
    std::string worker_stderr() const;
    // Starts the player simulator on the session directory with these
    // options (after start_worker).
    void start_player(const std::vector<std::string> &args = {});
    // The worker's web processes (WPEWebProcess below the worker).
    std::vector<pid_t> web_processes();
    std::vector<std::string> worker_lines() const;
    // Worker stderr lines that begin with prefix.
    std::vector<std::string> lines_starting(const std::string &prefix) const;
    // Waits until at least n stderr lines begin with prefix.
    bool wait_for_lines(const std::string &prefix, size_t n = 1,
                        std::chrono::milliseconds timeout = 60s);
    // Waits until the condition holds while the worker runs; false when the
    // deadline passes or the worker ends first.
    bool wait_while_running(const std::function<bool()> &cond,
                            std::chrono::milliseconds timeout = 60s);

    std::string dir;         // private temporary directory of the test
    std::string session;     // the session directory given to the worker
    std::string worker_cwd;  // the worker's working directory (empty at start)
    child_process standin;
    child_process worker;
    child_process player;

private:
    void print_logs();
};
