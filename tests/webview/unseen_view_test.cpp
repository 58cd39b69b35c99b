// The programs' unseen view (the worker's, and basic-login's without a
// window) on a page that animates forever. Nobody sees the view, and the
// page must not notice: it stays visible, and its animation frames, timers,
// scroll events, intersection observers and layout go on. What the web
// process paints for nobody is only what changed, once per rendering update
// at most, and nothing at all while nothing changes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "offscreen_display.h"
#include "page_driver.h"
#include "page_fixtures.h"

namespace {

using namespace std::chrono_literals;

// Animations of a property the engine could animate by compositing alone
// (transform), of one that must be painted (background), and one driven by
// the page's own animation frames; a timer, an observer of an element far
// below, and a record of what the page saw. The class "still" stops them
// all while the frames and the timer go on.
const char animated_page[] = R"(<!DOCTYPE html><html><head><style>
@keyframes turn { to { transform: rotate(360deg) } }
@keyframes fade { from { background: #c00 } to { background: #00c } }
#turn { width: 60px; height: 60px; background: #080; animation: turn 1s linear infinite }
#fade { width: 60px; height: 60px; animation: fade 1s linear infinite alternate }
#mover { position: relative; width: 30px; height: 30px; background: #000 }
#below { margin-top: 3000px; height: 20px }
.still * { animation: none !important }
</style></head><body>
<div id="turn"></div><div id="fade"></div><div id="mover"></div><div id="below"></div>
<script>
var seen = window.seen = { frames: 0, ticks: 0, visibility: [document.visibilityState],
                           scrolls: 0, below: false };
function frame() {
  seen.frames++;
  if (!document.body.classList.contains('still'))
    document.getElementById('mover').style.left = (seen.frames % 100) + 'px';
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
setInterval(function () { seen.ticks++; }, 50);
document.addEventListener('visibilitychange', function () {
  seen.visibility.push(document.visibilityState);
});
addEventListener('scroll', function () { seen.scrolls++; });
new IntersectionObserver(function (entries) {
  entries.forEach(function (e) { seen.below = e.isIntersecting; });
}).observe(document.getElementById('below'));
</script></body></html>)";

class unseen_view_test : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        page = new page_driver;
        if (!page->start_worker_view()) {
            start_error = page->error();
            delete page;
            page = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete page;
        page = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(page, nullptr) << start_error;
        ASSERT_TRUE(page->load(animated_page, "https://www.zelvaron.test/foryou")) << page->error();
        // The first frame shows the page; the count starts once it came.
        ASSERT_TRUE(page->wait_for([] { return offscreen_frames_rendered() > 0; }, 30s))
            << "no frame of the page";
    }

    long seen(const std::string &field)
    {
        std::string value = page->eval("seen." + field);
        return value.empty() ? -1 : std::stol(value);
    }

    struct watched {
        unsigned frames = 0;  // handed to the display
        long updates = 0;     // the page's animation frames
        long ticks = 0;       // its timer's
    };
    // What happened while the page got `updates` more animation frames.
    watched watch(long updates)
    {
        watched w;
        long first_update = seen("frames"), first_tick = seen("ticks");
        unsigned first_frame = offscreen_frames_rendered();
        EXPECT_TRUE(page->wait_for([&] { return seen("frames") >= first_update + updates; }, 60s))
            << "the page's animation frames stopped at " << seen("frames");
        w.frames = offscreen_frames_rendered() - first_frame;
        w.updates = seen("frames") - first_update;
        w.ticks = seen("ticks") - first_tick;
        return w;
    }

    // The timer is due four times as often as the animation frames come;
    // half as often is slack for a busy machine, not for a throttled page.
    static void expect_running(const watched &w)
    {
        EXPECT_GE(w.ticks, w.updates / 2) << "timer ticks in " << w.updates << " animation frames";
    }

    void expect_shown()
    {
        EXPECT_EQ(page->eval("[document.visibilityState, document.hidden]"), "[\"visible\",false]");
        EXPECT_EQ(page->eval("seen.visibility"), "[\"visible\"]");
    }

    static page_driver *page;
    static std::string start_error;
};

page_driver *unseen_view_test::page = nullptr;
std::string unseen_view_test::start_error;

// A composited animation left to the compositor was drawn as fast as the
// view took frames: hundreds a second, for nobody.
TEST_F(unseen_view_test, AnimationsPaintAtMostOnceARenderingUpdate)
{
    watch(3);
    watched w = watch(10);
    EXPECT_LE(w.frames, w.updates + 1) << w.updates << " animation frames";
    expect_running(w);
    expect_shown();
}

TEST_F(unseen_view_test, NothingIsPaintedWhileNothingChanges)
{
    ASSERT_EQ(page->eval("document.body.classList.add('still'); 0"), "0");
    watch(3);  // what changed before is painted
    watched w = watch(10);
    EXPECT_EQ(w.frames, 0u) << "while the page ran " << w.updates << " animation frames";
    expect_running(w);
    expect_shown();
}

TEST_F(unseen_view_test, ScrollingReachesThePage)
{
    ASSERT_EQ(page->eval("document.getElementById('below').scrollIntoView(); 0"), "0");
    EXPECT_TRUE(page->wait_for([&] { return page->eval("seen.below") == "true"; }, 30s))
        << "the observer never saw the element scrolled into view";
    EXPECT_GT(seen("scrolls"), 0);
    EXPECT_EQ(page->eval("var r = document.getElementById('below').getBoundingClientRect();"
                         "r.top >= 0 && r.bottom <= innerHeight && scrollY > 2000"),
              "true");
    expect_shown();
}

}  // namespace

int main(int argc, char **argv) { return run_page_tests(argc, argv); }
