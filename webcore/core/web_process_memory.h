// How large the program's web processes are by the measure WebKit's own
// memory limit uses, their resident size: every WPEWebProcess below this
// process (the sandbox starts them through processes of its own), read
// from the kernel's process table. Their proportional size would be lower
// wherever another program maps the same libraries, and WebKit would end
// the process while it still looked small.
#pragma once

#include <sys/types.h>

#include <cstdint>

// The process table the reading walks; tests point it at fixtures.
extern const char *proc_root;
// The system's /proc again.
void reset_web_process_memory();

// Sum of "VmRSS:" of /proc/PID/status over the web processes below
// `self`, in kilobytes; -1 when there is none or none could be read.
int64_t web_processes_rss_kb(pid_t self);
