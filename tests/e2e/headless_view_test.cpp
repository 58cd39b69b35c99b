// The worker's unseen view: the page gets the rendering updates its own
// script needs, but nothing is painted for a viewer who is not there.
#include <csignal>

#include "harness.h"

namespace {

class headless_view_test : public e2e_test {};

unsigned last_count(const std::vector<std::string> &lines, const std::string &prefix)
{
    return lines.empty() ? 0 : (unsigned)std::stoul(lines.back().substr(prefix.size()));
}

TEST_F(headless_view_test, ScrollStepsPaintAboutOneFrameEach)
{
    start_standin({"--scenario", "auto-signin"});
    worker_env.erase("ZV_WEB_START_URL");  // the QR sign-in page
    start_worker();
    start_player();
    const std::string step = "[zelvaron] feed step=";
    ASSERT_TRUE(wait_for_lines(step, 8)) << "fewer than eight scroll steps";
    // The first frame is logged when it comes; on a loaded machine under
    // emulation it may come after the steps.
    const std::string frames = "[basic] frames rendered=";
    ASSERT_TRUE(wait_for_lines(frames)) << "no frame rendered";
    ASSERT_TRUE(worker.signal(SIGTERM));
    ASSERT_TRUE(worker.wait_exit(30s));
    ASSERT_TRUE(worker.exited(0)) << worker.describe();

    // Each step brings new items into the feed column: about one frame.
    // An overlay scroll bar that fades out after every scroll made 15-20.
    unsigned steps = lines_starting(step).size();
    unsigned rendered = last_count(lines_starting(frames), frames);
    EXPECT_GT(rendered, 0u) << "no frame count logged";
    EXPECT_LE(rendered, 3 * steps + 10) << steps << " steps";
}

}  // namespace
