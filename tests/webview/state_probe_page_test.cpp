// The state probe in a real page: what it does to the page itself. What the
// worker makes of its answers is tested in tests/unit/state_probe_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The server-rendered data is parsed once per document, whether it holds a
// feed list to hand over or not: on the service it is hundreds of kilobytes.
TEST_F(state_probe_page_test, ReadsTheServerDataOncePerDocument)
{
    const std::string with_list =
        "{\"__DEFAULT_SCOPE__\":{\"webapp.foryou\":{\"itemList\":[" + item(1) + "]}}}";
    const std::string without_list = "{\"__DEFAULT_SCOPE__\":{\"webapp.app-context\":{}}}";
    for (const std::string &data : {with_list, without_list}) {
        SCOPED_TRACE(data);
        ASSERT_TRUE(page->load("<!DOCTYPE html><html><body><script "
                               "id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" "
                               "type=\"application/json\">"
                                   + data + "</script></body></html>",
                               "https://www.zelvaron.test/foryou"))
            << page->error();
        page->eval("window.__zvParses = 0; var parse = JSON.parse;"
                   "JSON.parse = function (t) { window.__zvParses++; return parse(t); }; 0");
        std::vector<std::string> handed;
        for (int probe = 0; probe < 3; probe++) {
            std::string answer = page->eval(state_probe_script());
            ASSERT_NE(answer, "") << page->error();
            handed.push_back(pick(answer, "m.items"));
        }
        EXPECT_EQ(page->eval("window.__zvParses"), "1");
        if (data == with_list)
            EXPECT_EQ(pick(handed[0], "JSON.parse(m).itemList.length"), "1");
        else
            EXPECT_EQ(handed[0], "\"\"");
        EXPECT_EQ(handed[1], "\"\"");
        EXPECT_EQ(handed[2], "\"\"");
    }
}

}  // namespace

int main(int argc, char **argv) { return run_page_tests(argc, argv); }
