// The system's available memory and the page limit chosen from it.
#pragma once

#include <cstdint>

// Megabytes available, or -1 when unknown. `meminfo` is the file to read
// ("/proc/meminfo" unless a test passes a fixture).
int64_t available_memory_mb(const char *meminfo = "/proc/meminfo");

// The web process's memory limit for a given amount available at start.
unsigned page_limit_for(int64_t available_mb);
