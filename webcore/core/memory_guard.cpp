#include "memory_guard.h"

#include <unistd.h>

#include <cstdio>

#include "memory_budget.h"
#include "page_ops.h"
#include "session_files.h"
#include "settings.h"
#include "state.h"
#include "state_changes.h"

namespace {

constexpr int64_t low_memory_mb = 95;

long resident_kb()
{
    FILE *f = fopen("/proc/self/statm", "re");
    if (!f)
        return -1;
    long size = 0, resident = 0;
    int n = fscanf(f, "%ld %ld", &size, &resident);
    fclose(f);
    return n == 2 ? (resident * sysconf(_SC_PAGESIZE)) >> 10 : -1;
}

}  // namespace

gboolean memory_guard(gpointer)
{
    int64_t available = available_memory_mb();
    bool low = available >= 0 && available <= low_memory_mb;
    worker.low_memory_count = low ? worker.low_memory_count + 1 : 0;
    if (worker.memory_ticks++ % 5 == 0)
        fprintf(stderr, "[basic] memory available_mb=%ld ui_kb=%ld\n", (long)available,
                resident_kb());
    // Once per stop: after the terminated signal the guard stays quiet until
    // the worker loads a page again.
    if (worker.low_memory_count >= 2 && !worker.web_stopped && page.view_exists()) {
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
