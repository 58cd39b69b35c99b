// The state probe in a real page: what it does to the page itself. What the
// worker makes of its answers is tested in tests/unit/state_probe_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "page_driver.h"
#include "page_fixtures.h"
#include "state_probe.h"

namespace {

class state_probe_page_test : public shared_page_test {};

// The probe runs every two seconds for as long as the worker lives: a page
// whose media are quiet already must not see a single change from it.
TEST_F(state_probe_page_test, QuietsMediaOnceAndThenLeavesThemAlone)
{
    ASSERT_TRUE(page->load("<!DOCTYPE html><html><body>"
                           "<video muted autoplay preload=\"auto\"></video>"
                           "<audio preload=\"metadata\"></audio></body></html>",
                           "https://www.zelvaron.test/foryou"))
        << page->error();
    ASSERT_EQ(
        page->eval("window.__zvChanges = [];"
                   "new MutationObserver(function (records) {"
                   "  records.forEach(function (r) { window.__zvChanges.push(r.attributeName); });"
                   "}).observe(document.body, { attributes: true, subtree: true });"
                   "document.querySelector('video').play().catch(function () {}); 0"),
        "0")
        << page->error();

    ASSERT_NE(page->eval(state_probe_script()), "") << page->error();
    page->settle();
    EXPECT_EQ(page->eval("Array.from(document.querySelectorAll('video, audio')).map(function (m) {"
                         "  return [m.paused, m.autoplay, m.preload]; })"),
              "[[true,false,\"none\"],[true,false,\"none\"]]");
    EXPECT_NE(page->eval("window.__zvChanges.length"), "0");

    page->eval("window.__zvChanges = []; 0");
    for (int probe = 0; probe < 3; probe++)
        ASSERT_NE(page->eval(state_probe_script()), "") << page->error();
    page->settle();
    EXPECT_EQ(page->eval("window.__zvChanges"), "[]");
}

}  // namespace

int main(int argc, char **argv) { return run_page_tests(argc, argv); }
