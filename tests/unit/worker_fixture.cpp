/*
 * Gives each test a reset worker, a temporary session directory, a fixed clock, a fake page and a
 * made-up memory file, and removes the directory afterwards. The file helpers take bare names and
 * resolve them against that directory, so they work only after SetUp.
 */
#include "worker_fixture.h"

#include <cstdlib>
#include <set>

#include <glib.h>
#include <glib/gstdio.h>

#include "clock.h"
#include "fake_page.h"
#include "memory_budget.h"
#include "reset.h"
#include "run.h"
#include "settings.h"

void WorkerFixture::SetUp()
{
    reset_web_core();
    set_setting("ZV_SERVICE_HOST", "www.zelvaron.test");
    set_setting("ZV_SERVICE_DOMAIN", "zelvaron.test");
    g_autofree char *d = g_dir_make_tmp("zv-unit-XXXXXX", nullptr);
    // Stops before a null pointer could reach the std::string assignment.
    ASSERT_NE(d, nullptr);
    dir = d;
    run_set_session_dir(d);
    clock_set_for_test(5000000, 1700000000123456);
    install_fake_page();
    set_available_memory(1024);
}

void WorkerFixture::TearDown()
{
    reset_web_core();
    clock_set_for_test(-1, -1);
    // g_rmdir needs an empty directory; g_dir_read_name also returns hidden names, so the memory
    // file goes too.
    if (GDir *d = g_dir_open(dir.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(d))
            g_remove(path(name).c_str());
        g_dir_close(d);
    }
    g_rmdir(dir.c_str());
}

void WorkerFixture::set_available_memory(long mb)
{
    // The leading dot keeps this file out of listing() by default.
    meminfo_file = dir + "/.meminfo";
    if (mb < 0) {
        g_remove(meminfo_file.c_str());
    } else {
        // The file counts in kB: 1024 MB is written as 1048576.
        std::string text = "MemTotal:        1000000 kB\nMemFree:          20000 kB\n"
                           "MemAvailable:   "
            + std::to_string(mb * 1024) + " kB\n";
        g_file_set_contents(meminfo_file.c_str(), text.c_str(), -1, nullptr);
    }
    meminfo_path = meminfo_file.c_str();
}

std::string WorkerFixture::path(const std::string &name) const { return dir + "/" + name; }

bool WorkerFixture::exists(const std::string &name) const
{
    return g_file_test(path(name).c_str(), G_FILE_TEST_EXISTS);
}

// An unreadable file gives a marker text, which tells it from an empty one.
std::string WorkerFixture::read(const std::string &name) const
{
    g_autofree char *text = nullptr;
    gsize n = 0;
    if (!g_file_get_contents(path(name).c_str(), &text, &n, nullptr))
        return "<missing>";
    return std::string(text, n);
}

void WorkerFixture::put(const std::string &name, const std::string &content) const
{
    g_file_set_contents(path(name).c_str(), content.data(), content.size(), nullptr);
}

// Directory order is unspecified, so the set sorts the names: "state" and "batch-0.json" give
// "batch-0.json state".
std::string WorkerFixture::listing(bool with_hidden) const
{
    std::set<std::string> names;
    if (GDir *d = g_dir_open(dir.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(d)) {
            if (with_hidden || name[0] != '.')
                names.insert(name);
        }
        g_dir_close(d);
    }
    std::string all;
    for (const auto &n : names)
        all += (all.empty() ? "" : " ") + n;
    return all;
}
