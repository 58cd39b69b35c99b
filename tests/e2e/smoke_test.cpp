// What every end-to-end and web-view test needs from its surroundings: the
// stand-in answers over HTTPS in a private network, and the worker's web
// engine starts, loads the page from it and runs the page's application.
// The other tests require this one (a CTest fixture), so that a broken
// environment fails here within a minute instead of in every test at its
// own deadline.
#include "harness.h"

namespace {

class smoke_test : public e2e_test {};

TEST_F(smoke_test, WorkerLoadsAndRunsTheStandInPage)
{
    start_standin({"--scenario", "signed-in"});
    ASSERT_FALSE(HasFatalFailure()) << "the stand-in service does not start";
    start_worker();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(wait_while_running([&] { return !requests_to("/foryou").empty(); }, 30s))
        << "the web engine did not load the start page from the stand-in (worker "
        << worker.describe() << ")";
    // The feed request comes from the page's own script: the web process runs.
    EXPECT_TRUE(
        wait_while_running([&] { return !requests_to("/api/recommend/item_list/").empty(); }, 15s))
        << "the page's application did not run (worker " << worker.describe() << ")";
}

}  // namespace
