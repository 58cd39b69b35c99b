// A run that cannot start ends with its own exit status and says, in one
// line on standard error, what failed, why, and what to check. Each case
// provokes one failure of one program the way a device could: bad
// settings, an unwritable filter store, no display, a window, renderer or
// font that cannot be had.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "run_child.h"
#include "xvfb.h"

using namespace std::chrono_literals;

namespace {

// The window and renderer cases pass this as ZV_LOGIN_FONT, which rules the font out as the cause
// of their failure; the font case names a missing file instead.
const char *const font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One provoked failure: the program, arguments and environment that bring it about, and the status
// and message the run must end with. test_name becomes part of the gtest name, so it has to be
// unique among the rows and made of letters, digits and underscores.
struct startup_case {
    const char *test_name;
    const char *program;  // under the build directory
    std::vector<std::string> args;
    // Besides a private HOME, XDG directories and session directory; "@"
    // stands for the test's directory.
    std::vector<std::string> env;
    bool x_server;  // a private Xvfb as DISPLAY (else no display at all)
    int status;
    // Matched against the whole line, so dots, brackets and question marks of the message need
    // escaping. "@" is replaced here too, before the expression is compiled.
    std::string line;  // the whole start-up line, a regular expression
};

// gtest finds this by argument-dependent lookup and prints the case's name in its messages instead
// of a dump of the struct's bytes.
void PrintTo(const startup_case &c, std::ostream *os) { *os << c.test_name; }

// Gives each case a fresh directory and keeps both child processes as members, so TearDown can
// still end them after a fatal assertion has left the test body early.
class startup_test : public ::testing::TestWithParam<startup_case> {
protected:
    void SetUp() override
    {
        // An empty TMPDIR counts as unset.
        const char *tmp = getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zv-startup-XXXXXX";
        // mkdtemp writes the final name over the X's in place, so templ is the real path only
        // after this call.
        ASSERT_NE(mkdtemp(templ.data()), nullptr) << strerror(errno);
        dir = templ;
    }
    void TearDown() override
    {
        // The program goes before the display it may be connected to, and both go before the
        // directory they may still write to. Stopping a process that was never started does
        // nothing, which covers the cases without an X server.
        program.stop(5s);
        xvfb.stop(5s);
        run_child({"/bin/rm", "-rf", dir});
    }

    // A display of the test's own.
    std::string start_x_server()
    {
        std::string error;
        std::string display = start_xvfb(xvfb, "800x600x24", &error);
        // A failure here is recorded without ending the test; the caller goes on with an empty
        // DISPLAY.
        EXPECT_FALSE(display.empty()) << error;
        return display;
    }

    std::string dir;
    child_process xvfb;
    child_process program;
};

// Puts dir in place of every "@": "@/missing.ttf" becomes "/tmp/zv-startup-Ab12Cd/missing.ttf" for
// that directory. Each round searches the new text from its start, so dir itself must be free of
// "@".
std::string with_dir(std::string text, const std::string &dir)
{
    for (size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, dir);
    return text;
}

TEST_P(startup_test, SaysWhatFailedAndEndsWithItsStatus)
{
    const startup_case &c = GetParam();
    // Keyed by name, so that an entry of the case replaces the default instead of standing beside
    // it: XDG_CACHE_HOME=/etc/hostname takes the place of the directory's own "/cache".
    std::map<std::string, std::string> env = {
        {"HOME", dir},
        {"XDG_DATA_HOME", dir + "/data"},
        {"XDG_CACHE_HOME", dir + "/cache"},
        {"XDG_RUNTIME_DIR", dir},
        {"ZV_WEB_SESSION_DIR", dir + "/session"},
        // nothing of the real service, should a run get that far
        {"ZV_SERVICE_HOST", "www.zelvaron.test"},
        {"ZV_SERVICE_DOMAIN", "zelvaron.test"},
        {"ZV_WEB_START_URL", "about:blank"}};
    if (c.x_server)
        env["DISPLAY"] = start_x_server();
    // Split at the first "=", so a value may hold more of them. This runs after the defaults and
    // DISPLAY are set and therefore wins over both.
    for (const std::string &e : c.env)
        env[e.substr(0, e.find('='))] = with_dir(e.substr(e.find('=') + 1), dir);
    process_options opts;
    // Inherited settings are dropped first, so the session that runs the tests cannot change the
    // outcome. Without x_server, DISPLAY stays unset unless the case names it.
    opts.unset = {"ZV_*", "XDG_*", "HOME", "DISPLAY", "WAYLAND_DISPLAY", "SDL_*"};
    for (auto &[name, value] : env)
        opts.env.push_back(name + "=" + value);
    // A file needs no reader while the program runs, unlike a pipe, which could fill up and block
    // it.
    opts.stderr_path = dir + "/stderr";
    std::vector<std::string> argv = {build_path(c.program)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(program.start(argv, opts)) << program.error();
    // This wait also collects the status that exited() compares below. A program still running is
    // fatal to the test, since its output would be incomplete.
    ASSERT_TRUE(program.wait_exit(60s)) << "still running after 60 s";
    std::string err = read_text_file(dir + "/stderr");
    EXPECT_TRUE(program.exited(c.status)) << program.describe() << "\n" << err;

    // Exactly one line names the program; it is the last one.
    std::string name = c.program;
    // "bin/collector9/collection-worker" gives "collection-worker: ". For a path without a slash,
    // rfind gives npos, and npos + 1 is 0, which keeps the whole name.
    name = name.substr(name.rfind('/') + 1) + ": ";
    std::vector<std::string> lines;
    // Takes only lines that end in a newline, and compares the name at the start of each, so a
    // mention further along a line does not count. Other lines, such as warnings from libraries,
    // may come before the message.
    for (size_t start = 0, nl; (nl = err.find('\n', start)) != std::string::npos; start = nl + 1)
        if (err.compare(start, name.size(), name) == 0)
            lines.push_back(err.substr(start, nl - start));
    // Fatal, because the checks below read lines[0].
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(with_dir(c.line, dir)))) << lines[0];
    // The message and its newline must be the tail of the output: for a line of 40 characters, the
    // last 41.
    EXPECT_EQ(err.substr(err.size() - lines[0].size() - 1), lines[0] + "\n") << err;
}

// At least one character that is neither a space nor a semicolon, and no semicolon anywhere, so
// the match ends where "; check ..." begins. "No such file" matches; an empty reason or a lone
// space does not, so a message that lost its reason fails.
const std::string reason = "[^;]*[^ ;][^;]*";  // SDL's, WebKit's or the C library's words

// The expected status tells the stage that failed: 20 settings, 21 filter store, 2 SDL, 3 window,
// 4 renderer, 5 font, 1 wrong usage. A case for a later stage has to let the earlier ones pass;
// SDL's dummy video driver, for example, provides a window without a display, so that the renderer
// is what fails.
INSTANTIATE_TEST_SUITE_P(
    Failures, startup_test,
    ::testing::Values(
        startup_case{
            "WorkerSettings",
            "bin/collection-worker",
            {},
            {"ZV_SERVICE_DOMAIN=zelvaron..test"},
            false,
            20,
            "collection-worker: ZV_SERVICE_DOMAIN=\"zelvaron\\.\\.test\" is not a plain host "
            "name \\(letters, digits, hyphens and dots\\); set it to the service's host "
            "name or unset it"},
        // The filter store's directory cannot be made under a plain file.
        startup_case{"WorkerFilter",
                     "bin/collection-worker",
                     {},
                     {"XDG_CACHE_HOME=/etc/hostname"},
                     false,
                     21,
                     "collection-worker: the content filter could not be saved in "
                     "/etc/hostname/zelvaron-filters: "
                         + reason
                         + "; check that XDG_CACHE_HOME \\(default /tmp\\) names a writable "
                           "directory"},
        startup_case{"EarlierWorkerFilter",
                     "bin/collector9/collection-worker",
                     {},
                     {"XDG_CACHE_HOME=/etc/hostname"},
                     false,
                     21,
                     "collection-worker: the content filter could not be saved in "
                     "/etc/hostname/zelvaron-filters: .+"},
        startup_case{"LoginSettings",
                     "bin/basic-login",
                     {},
                     {"ZV_SERVICE_HOST=www zelvaron"},
                     false,
                     20,
                     "basic-login: ZV_SERVICE_HOST=\"www zelvaron\" is not a plain host name .+"},
        startup_case{"LoginFilterHeadless",
                     "bin/basic-login",
                     {},
                     {"ZV_WEB_HEADLESS=1", "XDG_CACHE_HOME=/etc/hostname"},
                     false,
                     21,
                     "basic-login: the content filter could not be saved in "
                     "/etc/hostname/zelvaron-filters: .+"},
        startup_case{
            "LoginSdl",
            "bin/basic-login",
            {},
            {"SDL_VIDEODRIVER=x11"},
            false,
            2,
            "basic-login: SDL could not be initialised \\(video and joystick\\): " + reason
                + "; check DISPLAY or WAYLAND_DISPLAY, and SDL_VIDEODRIVER when it is set"},
        // SDL finds no X visual of that id for the window.
        startup_case{"LoginWindow",
                     "bin/basic-login",
                     {},
                     {"SDL_VIDEODRIVER=x11", "SDL_VIDEO_X11_WINDOW_VISUALID=0x7777",
                      std::string("ZV_LOGIN_FONT=") + font},
                     true,
                     3,
                     "basic-login: the full-screen window \\(800x600\\) could not be created: "
                         + reason + "; check the display server and SDL_VIDEODRIVER"},
        startup_case{"LoginRenderer",
                     "bin/basic-login",
                     {},
                     {"SDL_VIDEODRIVER=dummy", "SDL_RENDER_DRIVER=none-such",
                      std::string("ZV_LOGIN_FONT=") + font},
                     false,
                     4,
                     "basic-login: no accelerated renderer for the window: " + reason
                         + "; check the OpenGL or OpenGL ES driver \\(libEGL, libGLESv2\\) and "
                           "SDL_RENDER_DRIVER"},
        startup_case{"LoginFont",
                     "bin/basic-login",
                     {},
                     {"SDL_VIDEODRIVER=dummy", "ZV_LOGIN_FONT=@/missing.ttf"},
                     false,
                     5,
                     "basic-login: the font @/missing\\.ttf could not be opened for the on-screen "
                     "keyboard: "
                         + reason + "; set ZV_LOGIN_FONT to a readable TrueType font"},
        startup_case{"UiViewUsage",
                     "bin/zv-ui-view",
                     {},
                     {},
                     false,
                     1,
                     "zv-ui-view: give one URL: zv-ui-view URL \\(--help tells more\\)"}),
    [](const ::testing::TestParamInfo<startup_case> &info) { return info.param.test_name; });

}  // namespace
