// What the program's web processes cost the device: the proportional set
// size of every WPEWebProcess below this process (the sandbox starts them
// through processes of its own), read from the kernel's process table.
#pragma once

#include <sys/types.h>

#include <cstdint>

// The process table the reading walks; tests point it at fixtures.
extern const char *proc_root;

// Sum of "Pss:" of smaps_rollup over the web processes below `self`, in
// kilobytes; -1 when there is none or none could be read.
int64_t web_processes_pss_kb(pid_t self);
