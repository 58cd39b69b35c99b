// The system's available memory and the page limit chosen from it.
#pragma once

#include <cstdint>

// The file the available memory is read from; tests point it at fixtures.
extern const char *meminfo_path;

// Megabytes available, or -1 when unknown.
int64_t available_memory_mb(const char *meminfo = meminfo_path);

// The web process's memory limit for a given amount available at start.
unsigned page_limit_for(int64_t available_mb);

// The limit a test raises with ZV_TEST_PAGE_LIMIT_MB (decimal megabytes),
// else `chosen`. Only for running the programs under CPU emulation, where
// the web process is about half again as large; never set on the device.
unsigned test_page_limit(unsigned chosen);
