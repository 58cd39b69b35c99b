/*
 * Ends the web process when the system's memory stays low, and records why a web process stopped.
 * memory_guard runs as a repeating GLib callback and keeps its count in `guard`; the termination
 * signal then leads to handle_web_process_terminated, which reports the stop.
 */
#include "memory_guard.h"

#include <unistd.h>

#include <cstdio>

#include "memory_budget.h"
#include "page_ops.h"
#include "session_files.h"
#include "settings.h"
#include "state_changes.h"

namespace {

constexpr int64_t low_memory_mb = 95;

struct guard_record {
    unsigned ticks = 0;
    unsigned low_memory_count = 0;  // seconds in a row with memory low
};

guard_record guard;

long resident_kb()
{
    FILE *f = fopen("/proc/self/statm", "re");
    if (!f)
        return -1;
    long size = 0, resident = 0;
    int n = fscanf(f, "%ld %ld", &size, &resident);
    fclose(f);
    // statm counts pages: 1000 resident pages of 4096 bytes give 4000 kB.
    return n == 2 ? (resident * sysconf(_SC_PAGESIZE)) >> 10 : -1;
}

}  // namespace

gboolean memory_guard(gpointer)
{
    int64_t available = available_memory_mb();
    // An unknown reading (-1) is not low and restarts the count, so an unreadable file never stops
    // the page.
    bool low = available >= 0 && available <= low_memory_mb;
    guard.low_memory_count = low ? guard.low_memory_count + 1 : 0;
    // The old count is tested, so the first call logs and then every fifth one.
    if (guard.ticks++ % 5 == 0)
        fprintf(stderr, "[basic] memory available_mb=%ld ui_kb=%ld\n", (long)available,
                resident_kb());
    // Once per stop: after the terminated signal the guard stays quiet until
    // the worker loads a page again.
    if (guard.low_memory_count >= 2 && !web_stopped() && page.view_exists()) {
        fprintf(stderr, "[basic] memory guard available_mb=%ld\n", (long)available);
        if (settings.capture_http)
            write_key_file("system-memory-guard", "1", -1);
        page.terminate_web_process();
    }
    return G_SOURCE_CONTINUE;
}

void on_web_process_terminated(WebKitWebView *, WebKitWebProcessTerminationReason reason, gpointer)
{
    handle_web_process_terminated((int)reason);
}

void handle_web_process_terminated(int reason)
{
    web_process_stopped(reason);
    if (settings.capture_http)
        write_number_key_file("web-stop-reason", reason);
    fprintf(stderr, "[basic] web stopped reason=%d\n", reason);
}

void reset_memory_guard() { guard = guard_record{}; }
