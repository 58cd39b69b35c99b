// The log shim as its hosts see it: a separate program, linked against the
// library or loading it with dlopen, run as a child with its output captured.

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "run_child.h"

namespace {

struct host_kind {
    const char *name;
    std::vector<std::string> argv_prefix;
};

class LogShim : public ::testing::TestWithParam<host_kind> {
protected:
    child_result run(const std::string &scenario)
    {
        auto argv = GetParam().argv_prefix;
        argv.push_back(scenario);
        return run_child(argv);
    }
};

TEST_P(LogShim, PrintsOnlyFromThresholdToFatal)
{
    auto r = run("threshold");
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, "5: app: warn 5\n6: net: error x\n7: app: fatal\n");
    // "5: app: " is 8 characters, "warn 5" 6, plus the newline.
    EXPECT_EQ(r.err, "prior=5\nret=0\nret=15\nret=16\nret=14\nret=0\n");
}

TEST_P(LogShim, ThresholdChangesTakeEffectAtOnce)
{
    auto r = run("runtime");
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, "2: app: verbose\n");
    EXPECT_EQ(r.err, "prior=5\nret=16\nret=0\nret=0\nret=0\n");
}

TEST_P(LogShim, WriteNeverTreatsTheMessageAsAFormat)
{
    auto r = run("write");
    ASSERT_TRUE(r.exited(0)) << r.describe();
    // A message ending in a newline still gets its own line end: an empty
    // line follows it.
    EXPECT_EQ(r.out,
              "5: t: 100% %s %d %n\n"
              "6: t: ends in a newline\n\n"
              "5: t: \n");
    EXPECT_EQ(r.err, "prior=5\nret=20\nret=25\nret=7\n");
}

TEST_P(LogShim, AssertionPrintsTheCutMessageAndTraps)
{
    auto r = run("assert-long");
    EXPECT_TRUE(r.signalled(SIGTRAP)) << r.describe();
    std::string expected = "5: app: before\n7: crash: " + std::string(1022, 'a') + "Z\n";
    EXPECT_EQ(r.out, expected);
}

TEST_P(LogShim, AssertionIsSilentAboveFatalButStillTraps)
{
    auto r = run("assert-silent");
    EXPECT_TRUE(r.signalled(SIGTRAP)) << r.describe();
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Hosts, LogShim,
                         ::testing::Values(host_kind{"linked",
                                                     {build_path("bin/shim_client_linked")}},
                                           host_kind{"dlopen",
                                                     {build_path("bin/shim_client_dlopen"),
                                                      build_path("lib/liblog-shim.so")}}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
