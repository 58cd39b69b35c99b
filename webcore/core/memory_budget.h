// The system's available memory, the page limit chosen from it, and the
// memory-pressure limits WebKit gets for its web and network processes.
#pragma once

#include <cstdint>

// The file the available memory is read from; tests point it at fixtures.
extern const char *meminfo_path;
// The system's file again.
void reset_memory_budget();

// Megabytes available, or -1 when unknown.
int64_t available_memory_mb(const char *meminfo = meminfo_path);

// The feed page is loaded again after a stall or a stop only with at least
// this much available: a new page takes that much, and the device's other
// programs come first.
constexpr int64_t reload_floor_mb = 256;

// The page's own memory budget for a given amount available at start.
unsigned page_limit_for(int64_t available_mb);

// The page budget a test raises with ZV_TEST_PAGE_LIMIT_MB (decimal megabytes),
// else `chosen`. Only for running the programs under CPU emulation, where
// the web process is about half again as large; never set on the device.
unsigned test_page_limit(unsigned chosen);

// What WebKit's memory-pressure handling of one process is given: the
// limit (the kill threshold, where one is set, is the limit itself) and the
// conservative and strict thresholds as fractions of it.
struct pressure_limits {
    unsigned limit_mb;
    double conservative;
    double strict;
};

// WebKit 2.54 measures a process against its limit by its whole resident
// size, the pages of its shared libraries included, so each limit is the
// process's own budget on top of what it holds resident anyway, and the
// thresholds sit at 60% and 80% of the budget above that base.
//
// The base is what the process maps before a page asks for anything: the
// engine, ICU and above all the GL driver, which the web process loads even
// when it draws in software. Measured with WebKit 2.54.2 and Mesa 26.2
// (llvmpipe) on x86-64, from /proc/PID/status (RssFile + RssShmem), while
// running the feed against the stand-in service: web process 160 MB on a
// blank page, 175 on the sign-in page and 187 after three minutes of feed
// (libLLVM alone 61, libWPEWebKit 56, libgallium 13); network process 60.
// Rounded up, so that the kill stays a backstop against a runaway page and
// the system-wide guard remains the device's protection.
constexpr unsigned web_engine_resident_mb = 192;
constexpr unsigned network_engine_resident_mb = 64;
constexpr unsigned network_budget_mb = 64;

pressure_limits web_process_limits(unsigned page_limit_mb);

// The web processes' resident size above which the feed page is reloaded
// at the end of a pass: WebKit's own conservative threshold, well before
// its limit ends the process.
unsigned web_reload_mark_mb(unsigned page_limit_mb);

// The machine size JavaScriptCore is told, which sets how far the page's
// heap grows between collections.
unsigned javascript_ram_mb(unsigned page_limit_mb);
pressure_limits network_process_limits();
