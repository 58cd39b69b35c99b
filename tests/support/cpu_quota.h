// A slow device's processor for a test: a cgroup of its own whose processor
// quota holds every process in it to a share of one core (cgroup v1's cpu
// controller where the machine has it, cgroup v2's cpu.max elsewhere). A
// program started through in_cpu_quota joins it before it runs, so the
// children it starts are held too.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct cpu_quota {
    std::string dir;  // the cgroup's directory; empty when there is none
    int version = 0;  // cgroup version: 1 or 2
};

struct cpu_throttling {
    long periods = 0;        // quota periods (100 ms) in which the group ran
    long throttled = 0;      // of those, the periods it was held back in
    double throttled_s = 0;  // time it spent held back
};

// Makes a cgroup that holds its processes to percent % of one core. Returns
// "" or what went wrong.
std::string make_cpu_quota(cpu_quota &quota, int percent);
// An argv that joins the cgroup and then runs argv in the same process (a
// shell that execs it); it exits with status 125 when it cannot join.
std::vector<std::string> in_cpu_quota(const cpu_quota &quota, const std::vector<std::string> &argv);
// Process ids in the cgroup now.
std::vector<pid_t> cpu_quota_pids(const cpu_quota &quota);
cpu_throttling cpu_quota_throttling(const cpu_quota &quota);
// Ends what still runs in the cgroup (SIGKILL, by process id) and removes
// it. Returns "" or what went wrong.
std::string remove_cpu_quota(cpu_quota &quota);
