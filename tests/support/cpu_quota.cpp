/*
 * Holds processes to a share of one core through a cgroup directory and the quota written to its
 * control files. make_cpu_quota finds the hierarchy, makes the directory and records its path and
 * version in the caller's cpu_quota, and the other functions work from that path. Programs join
 * through the argv from in_cpu_quota. The struct does not clean up after itself, so
 * remove_cpu_quota has to be called at the end.
 */
#include "cpu_quota.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "process.h"

namespace {

constexpr long period_us = 100000;  // the kernel's default period

// The text is buffered, so the kernel may refuse a value only when fclose flushes it; both results
// count. Callers build their messages from errno.
bool write_file(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "we");
    if (!f)
        return false;
    bool ok = fputs(text.c_str(), f) >= 0;
    return fclose(f) == 0 && ok;
}

// The mount point of the hierarchy with the cpu controller and its version,
// v1 first: on a machine with both, the controller is bound to v1.
std::pair<std::string, int> cpu_hierarchy()
{
    std::istringstream mounts(read_text_file("/proc/self/mountinfo"));
    std::string line, v2;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string word; fields >> word;)
            f.push_back(word);
        // The number of optional fields before "-" varies, so the type and options are counted
        // from the dash. In "30 25 0:26 / /sys/fs/cgroup/cpu rw shared:9 - cgroup cgroup
        // rw,cpu,cpuacct" the dash is f[7], the type f[8] and the options f[10]; the mount point
        // is f[4].
        size_t dash = 0;
        while (dash < f.size() && f[dash] != "-")
            dash++;
        if (f.size() < 5 || dash + 3 >= f.size())
            continue;
        // The added commas make "cpu" match as a whole option, not as part of "cpuacct" or
        // "cpuset".
        if (f[dash + 1] == "cgroup" && ("," + f[dash + 3] + ",").find(",cpu,") != std::string::npos)
            return {f[4], 1};
        // Only noted for now, since a v1 mount may still follow in the list.
        if (f[dash + 1] == "cgroup2" && v2.empty())
            v2 = f[4];
    }
    // The v2 mount options do not name controllers; cgroup.controllers lists them.
    if (!v2.empty()
        && (" " + read_text_file(v2 + "/cgroup.controllers")).find(" cpu") != std::string::npos)
        return {v2, 2};
    return {"", 0};
}

}  // namespace

std::string make_cpu_quota(cpu_quota &quota, int percent)
{
    auto [mount, version] = cpu_hierarchy();
    if (version == 0)
        return "no cgroup hierarchy with the cpu controller is mounted (see /proc/self/mountinfo)";
    // The hierarchy's root may hold processes and still hand the controller
    // down; any other cgroup may not.
    if (version == 2
        && (" " + read_text_file(mount + "/cgroup.subtree_control")).find(" cpu")
            == std::string::npos
        && !write_file(mount + "/cgroup.subtree_control", "+cpu"))
        return "cannot hand the cpu controller down in " + mount + ": " + strerror(errno);
    std::string templ = mount + "/zv-test-XXXXXX";
    // Making a directory here makes the cgroup, and the kernel fills it with control files.
    if (!mkdtemp(templ.data()))
        return "cannot make a cgroup under " + mount + ": " + strerror(errno)
            + " (the tests run as root inside the build root)";
    // Recorded before the quota is set, so that remove_cpu_quota can find the directory if setting
    // it fails.
    quota.dir = templ;
    quota.version = version;
    // 20 percent gives 20000 of every 100000 us. Below 1 percent the floor of 1000 us applies, the
    // smallest quota the kernel takes.
    long quota_us = std::max(1000L, period_us * percent / 100);
    bool set = version == 1
        ? write_file(quota.dir + "/cpu.cfs_period_us", std::to_string(period_us))
            && write_file(quota.dir + "/cpu.cfs_quota_us", std::to_string(quota_us))
        : write_file(quota.dir + "/cpu.max",
                     std::to_string(quota_us) + " " + std::to_string(period_us));
    if (!set) {
        // Saved first, because the removal changes errno.
        std::string why = strerror(errno);
        remove_cpu_quota(quota);
        return "cannot set the processor quota of " + templ + ": " + why;
    }
    return "";
}

// sh takes the argument after the script as $0, here the path of cgroup.procs, and the rest as
// "$@", so the program's arguments need no quoting. The process id stays the same, so a caller can
// signal and wait for the program directly.
std::vector<std::string> in_cpu_quota(const cpu_quota &quota, const std::vector<std::string> &argv)
{
    // "0" is the writing process itself; exec keeps the process.
    std::vector<std::string> out = {"/bin/sh", "-c", "echo 0 > \"$0\" || exit 125; exec \"$@\"",
                                    quota.dir + "/cgroup.procs"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

std::vector<pid_t> cpu_quota_pids(const cpu_quota &quota)
{
    std::vector<pid_t> pids;
    std::istringstream in(read_text_file(quota.dir + "/cgroup.procs"));
    for (pid_t pid; in >> pid;)
        pids.push_back(pid);
    return pids;
}

// Fields the file lacks stay 0. Both units end as seconds: 2500000000 ns and 2500000 us each give
// 2.5.
cpu_throttling cpu_quota_throttling(const cpu_quota &quota)
{
    cpu_throttling out;
    std::istringstream in(read_text_file(quota.dir + "/cpu.stat"));
    std::string key;
    for (long long value; in >> key >> value;) {
        if (key == "nr_periods")
            out.periods = value;
        else if (key == "nr_throttled")
            out.throttled = value;
        else if (key == "throttled_time")  // v1: nanoseconds
            out.throttled_s = value / 1e9;
        else if (key == "throttled_usec")  // v2
            out.throttled_s = value / 1e6;
    }
    return out;
}

// Kills and tries rmdir in turn, reading the ids afresh each round to catch children started since
// the last. The path is cleared only on success, so a failed removal can be tried again and a
// repeated one returns at once.
std::string remove_cpu_quota(cpu_quota &quota)
{
    if (quota.dir.empty())
        return "";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::vector<pid_t> pids = cpu_quota_pids(quota);
        for (pid_t pid : pids)
            kill(pid, SIGKILL);
        if (rmdir(quota.dir.c_str()) == 0) {
            quota.dir.clear();
            return "";
        }
        int error = errno;
        // Busy while an ended process has not left it yet.
        if (std::chrono::steady_clock::now() > deadline)
            return "cannot remove the cgroup " + quota.dir + ": " + strerror(error) + " ("
                + std::to_string(pids.size()) + " processes in it)";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
