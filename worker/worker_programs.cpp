/*
 * Describes the worker's two editions as constant records that main, choosing at compile time,
 * hands to run_web_program. They share the exit status macro and differ in help text, feature
 * profile and switches. Neither sets window, map_view or page_limit, so both run without a window,
 * in the fixed headless geometry and with a page limit chosen from available memory.
 */
#include "worker_programs.h"

#include "self_checks.h"
#include "self_test.h"
#include "settings.h"
#include "startup_failure.h"

namespace {

// The exit statuses of both editions; the web core adds its own.
#define WORKER_EXIT_STATUSES                                              \
    {0, "the run ended (SIGTERM, SIGINT); a switch's check passed"},      \
        {exit_no_display, "the headless display could not be connected"}, \
        {exit_quoting, "self-test: a page script value did not survive quoting"}

}  // namespace

// WORKER_EXIT_STATUSES expands to bare entries without outer braces, so the list can go on with
// the collector status. Three of the four switch slots are used and the last keeps its null
// argument, which ends the list; a fourth switch would leave no such end marker. Designated
// initialisers must follow the member order of web_program.
const web_program current_worker = {
    .name = "collection-worker",
    .help = {.synopsis = "collection-worker [--self-test | --headless-backend-test |\n"
                         "                          --collector-script-test | --help]",
             .description =
                 "Runs the service's web application in a headless web view and turns its "
                 "item lists into batch files in the session directory, for the player. The "
                 "switches run one check, print one line and exit.",
             .settings = help_worker,
             .statuses = {WORKER_EXIT_STATUSES,
                          {exit_collector,
                           "self-test: the collection script did not parse and install"}}},
    .features = current_worker_profile,
    .switches = {{"--self-test", run_self_test},
                 {"--headless-backend-test", run_headless_backend_test},
                 {"--collector-script-test", run_collector_script_test}},
};

// Offers neither the collector script switch nor its exit status, so the two stay in step in the
// help. The name equals the current edition's, so start-up error lines carry the same prefix in
// both.
const web_program earlier_worker = {
    .name = "collection-worker",
    .help = {.synopsis = "collection-worker [--self-test | --headless-backend-test | --help]",
             .description =
                 "The earlier edition of the headless web worker: the service's web "
                 "application in a headless web view, its item lists as batch files in the "
                 "session directory, without the later collection records. The switches run "
                 "one check, print one line and exit.",
             .settings = help_worker,
             .statuses = {WORKER_EXIT_STATUSES}},
    .features = earlier_worker_profile,
    .switches = {{"--self-test", run_self_test},
                 {"--headless-backend-test", run_headless_backend_test}},
};
