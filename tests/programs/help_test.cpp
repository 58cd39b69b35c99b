// Every program answers "--help" with its usage on standard output and
// exit status 0, without starting a run. The web programs get a service
// host that fails the settings check, so a run started by mistake ends at
// once with status 20 instead of loading the service.
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "login_program.h"
#include "run_child.h"
#include "settings.h"
#include "worker_programs.h"

namespace {

struct help_case {
    const char *test_name;
    const char *program;                 // under the build directory
    std::vector<const char *> mentions;  // settings and statuses the usage names
};

class help_test : public ::testing::TestWithParam<help_case> {};

TEST_P(help_test, PrintsUsageAndExitsWithoutARun)
{
    const help_case &c = GetParam();
    child_options options;
    options.env = {"ZV_SERVICE_HOST=not a host", "ZV_WEB_HEADLESS=1",
                   "DISPLAY=", "WAYLAND_DISPLAY="};
    child_result r = run_child({build_path(c.program), "--help"}, options);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    std::string name = c.program;
    name = name.substr(name.rfind('/') + 1);
    EXPECT_EQ(r.out.rfind("Usage: " + name, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Exit status:"), std::string::npos) << r.out;
    for (const char *word : c.mentions)
        EXPECT_NE(r.out.find(word), std::string::npos) << word << " missing in:\n" << r.out;
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, help_test,
    ::testing::Values(help_case{"Worker",
                                "bin/collection-worker",
                                {"--collector-script-test", "ZV_WEB_SESSION_DIR",
                                 "ZV_TIKTOK_SEARCH", "XDG_CACHE_HOME", "  6 ", "  21 "}},
                      help_case{"EarlierWorker",
                                "bin/collector9/collection-worker",
                                {"ZV_WEB_SESSION_DIR", "  6 ", "  21 "}},
                      help_case{"Login",
                                "bin/basic-login",
                                {"ZV_WEB_HEADLESS", "ZV_LOGIN_FONT", "ZV_CAPTURE_MEMORY_PROBE",
                                 "  5 ", "  21 "}},
                      help_case{"Photo", "bin/zelvaron-photo", {"WIDTH", "HEIGHT", "  2 "}},
                      help_case{"UiView", "bin/zv-ui-view", {"URL", "ZV_LOGIN_FONT", "  6 "}}),
    [](const ::testing::TestParamInfo<help_case> &info) { return info.param.test_name; });

// The lines of one section of a program's --help ("Settings
// (environment):", "Exit status:"), continuation lines joined to the line
// they continue.
std::vector<std::string> help_rows(const char *program, const std::string &heading)
{
    child_result r = run_child({build_path(program), "--help"});
    EXPECT_TRUE(r.exited(0)) << r.describe();
    const std::string &usage = r.out;
    size_t at = usage.find(heading + "\n");
    if (at == std::string::npos)
        return {};
    std::vector<std::string> rows;
    std::regex line("\n  (\\S+) +(.*)|\n +(.*)");
    std::string section = usage.substr(at, usage.find("\n\n", at) - at);
    for (std::sregex_iterator m(section.begin(), section.end(), line), end; m != end; ++m) {
        if ((*m)[1].matched)
            rows.push_back((*m)[1].str() + " " + (*m)[2].str());
        else if (!rows.empty())
            rows.back() += " " + (*m)[3].str();
    }
    return rows;
}

// Each program's --help lists exactly the settings of the one table the
// programs read them from, as that table says (its help column), each with
// its meaning and default.
TEST(SettingsHelp, ListsTheVariablesOfTheSettingsTable)
{
    const struct {
        const char *program;
        unsigned help;
    } programs[] = {{"bin/collection-worker", help_worker},
                    {"bin/collector9/collection-worker", help_worker},
                    {"bin/basic-login", help_login},
                    {"bin/zv-ui-view", help_ui_view}};
    for (const auto &p : programs) {
        std::vector<std::string> listed = help_rows(p.program, "Settings (environment):");
        std::vector<std::string> expected;
        for (unsigned i = 0; i < setting_variable_count; i++) {
            const setting_variable &v = setting_variables[i];
            if (!(v.help & p.help))
                continue;
            expected.push_back(std::string(v.name) + " " + v.meaning);
            if (v.default_value)
                expected.back() += std::string(" (default: ") + v.default_value + ")";
        }
        EXPECT_EQ(listed, expected) << p.program;
    }
}

// Each web program's --help lists exactly its own exit statuses and the web
// core's, as the tables say them.
TEST(ExitStatusHelp, ListsTheStatusesOfTheProgramsTables)
{
    const struct {
        const char *program;
        const web_program &record;
    } programs[] = {{"bin/collection-worker", current_worker},
                    {"bin/collector9/collection-worker", earlier_worker},
                    {"bin/basic-login", login_program}};
    for (const auto &p : programs) {
        std::vector<std::string> listed = help_rows(p.program, "Exit status:");
        std::multiset<std::string> expected;
        for (const exit_status_row &row : p.record.help.statuses) {
            if (row.meaning)
                expected.insert(std::to_string(row.status) + " " + row.meaning);
        }
        for (size_t i = 0; i < web_exit_status_count; i++)
            expected.insert(std::to_string(web_exit_statuses[i].status) + " "
                            + web_exit_statuses[i].meaning);
        EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()), expected) << p.program;
    }
}

// The worker's script check builds the collector in collection mode, set
// in its own settings whatever the environment says.
TEST(SelfTests, CollectorScriptTestBuildsTheCollector)
{
    child_options options;
    options.env = {"ZV_TIKTOK_SEARCH=", "ZV_COLLECTION_KIND="};
    child_result r =
        run_child({build_path("bin/collection-worker"), "--collector-script-test"}, options);
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out,
              "{\"C_expanded_hook_parsed\":true,\"hook_installed\":true,"
              "\"repeat_bootstrap_idempotent\":true,\"web_page_tested\":false}\n");
}

}  // namespace
