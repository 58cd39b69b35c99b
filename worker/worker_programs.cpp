#include "worker_programs.h"

#include "self_checks.h"
#include "self_test.h"

namespace {

#define WORKER_SETTINGS                                                                    \
    "Settings (environment):\n"                                                            \
    "  ZV_WEB_SESSION_DIR    session directory shared with the player; unset: no\n"        \
    "                        session, no page script; empty: no key files\n"               \
    "  ZV_WEB_BACKGROUND     when set: start hidden, taking \"control\" and \"command\"\n" \
    "                        as already handled\n"                                         \
    "  ZV_WEB_START_URL      first page (default: the service's QR sign-in page)\n"        \
    "  ZV_WEB_RESUME_QUEUE   when set: resume the epoch found in the session directory\n"  \
    "  ZV_TIKTOK_SEARCH      \"1\": collection mode instead of the For You feed\n"         \
    "  ZV_COLLECTION_KIND    \"friends\", \"following\", anything else: search\n"          \
    "  ZV_SEARCH_SELECT      \"1\": the user picks one video from the results\n"           \
    "  ZV_SEARCH_SKIP_IDS    item ids already delivered (digits and commas)\n"             \
    "  ZV_COLLECTION_CURSOR  cursor at which the collection resumes\n"                     \
    "  ZV_CAPTURE_HTTP       \"1\": capture requests for native replay, with\n"            \
    "                        diagnostic key files\n"                                       \
    "  ZV_NATIVE_WARMUP      \"1\": export the cookies right after start\n"                \
    "  ZV_SERVICE_HOST       the service's web host (default www.tiktok.com)\n"            \
    "  ZV_SERVICE_DOMAIN     the service's cookie domain (default tiktok.com)\n"           \
    "  XDG_CACHE_HOME        where the content filter is kept (default /tmp)\n"

#define WORKER_EXIT_STATUSES                                                        \
    "Exit status:\n"                                                                \
    "  0   the run ended (SIGTERM, SIGINT)\n"                                       \
    "  6   the headless display could not be connected\n"                           \
    "  20  ZV_SERVICE_HOST or ZV_SERVICE_DOMAIN is not a valid host name\n"         \
    "  21  the content filter could not be saved (XDG_CACHE_HOME)\n"                \
    "  self-tests: 0 on success; 7, 8, 9, 11, 13 or 14 for the failed check\n"      \
    "A failed start also prints one line on standard error: what failed, why and\n" \
    "what to check. The player's guide (docs/player-guide.md) tells the rest.\n"

constexpr char current_usage[] =
    "Usage: collection-worker [--self-test | --headless-backend-test |\n"
    "                          --collector-script-test | --help]\n"
    "\n"
    "Runs the service's web application in a headless web view and turns its item\n"
    "lists into batch files in the session directory, for the player. The switches\n"
    "run one check, print one line and exit.\n"
    "\n" WORKER_SETTINGS "\n" WORKER_EXIT_STATUSES;

constexpr char earlier_usage[] =
    "Usage: collection-worker [--self-test | --headless-backend-test | --help]\n"
    "\n"
    "The earlier edition of the headless web worker: the service's web application\n"
    "in a headless web view, its item lists as batch files in the session directory,\n"
    "without the later collection records. The switches run one check, print one\n"
    "line and exit.\n"
    "\n" WORKER_SETTINGS "\n" WORKER_EXIT_STATUSES;

}  // namespace

const web_program current_worker = {
    .name = "collection-worker",
    .usage = current_usage,
    .features = current_worker_profile,
    .switches = {{"--self-test", run_self_test},
                 {"--headless-backend-test", run_headless_backend_test},
                 {"--collector-script-test", run_collector_script_test}},
};

const web_program earlier_worker = {
    .name = "collection-worker",
    .usage = earlier_usage,
    .features = earlier_worker_profile,
    .switches = {{"--self-test", run_self_test},
                 {"--headless-backend-test", run_headless_backend_test}},
};
