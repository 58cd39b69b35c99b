// basic-login as the player runs it: a real SDL window on a private Xvfb,
// the stand-in service in a private network. The screen is read with
// screenshots of the whole display.
#include <unistd.h>

#include <cstdio>

#include "harness.h"
#include "run_child.h"

namespace {

const char *const font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *const self_test_line =
    "{\"app\":\"Zelvaron Basic Login\",\"version\":\"1.0-native-collection4\","
    "\"tiktok_search_compiled\":true,\"media_filter_compiled\":true,"
    "\"capture_memory_policy_checked\":true,\"qmb_browser_ui_linked\":false,"
    "\"hardware_tested\":false,\"network_process_tested\":false}\n";

struct screen {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Rows holding a run of at least `length` pixels of exactly this colour.
    int rows_with_run(int r, int g, int b, int length) const
    {
        int rows = 0;
        for (int y = 0; y < height; y++) {
            int run = 0, best = 0;
            for (int x = 0; x < width; x++) {
                const uint8_t *p = &rgb[((size_t)y * width + x) * 3];
                run = p[0] == r && p[1] == g && p[2] == b ? run + 1 : 0;
                best = std::max(best, run);
            }
            rows += best >= length;
        }
        return rows;
    }
};

class login_e2e_test : public e2e_test {
protected:
    void SetUp() override
    {
        e2e_test::SetUp();
        worker_program = "bin/basic-login";
        worker_env.erase("ZV_WEB_START_URL");  // the QR sign-in page
        worker_env["ZV_LOGIN_FONT"] = font;
    }
    void TearDown() override
    {
        e2e_test::TearDown();
        xvfb.stop(2s);
    }
    void start_display()
    {
        int number = 4400 + getpid() % 4000;
        display = ":" + std::to_string(number);
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        ASSERT_TRUE(xvfb.start({"/usr/bin/Xvfb", display, "-screen", "0", "1024x768x24",
                                "-nolisten", "tcp", "-nolisten", "local"}))
            << xvfb.error();
        ASSERT_TRUE(wait_until([&] { return file_exists(socket) || !xvfb.running(); }, 10s));
        ASSERT_TRUE(xvfb.running()) << "Xvfb " << display << ": " << xvfb.describe();
        worker_env["DISPLAY"] = display;
    }
    screen screenshot()
    {
        screen image;
        child_result r = run_child(
            {"/bin/sh", "-c", "xwd -root -silent -display " + display + " | xwdtopnm 2>/dev/null"});
        int maxval = 0, consumed = 0;
        if (sscanf(r.out.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &maxval, &consumed)
                != 3
            || maxval != 255)
            return screen{};
        size_t start = consumed + 1, size = (size_t)image.width * image.height * 3;
        if (r.out.size() < start + size)
            return screen{};
        image.rgb.assign(r.out.begin() + start, r.out.begin() + start + size);
        return image;
    }
    // The stand-in's white page fills the page area (the X root behind a
    // hidden window is a black and white weave, never a long white run).
    bool page_shown() { return screenshot().rows_with_run(255, 255, 255, 600) > 100; }
    // The QR code of the sign-in page: a black square, 200 page pixels wide
    // at scale 1.25.
    bool qr_shown() { return screenshot().rows_with_run(0, 0, 0, 240) >= 240; }
    std::string key(const std::string &name) { return read_text_file(session + "/" + name); }

    std::string display;
    child_process xvfb;
};

TEST_F(login_e2e_test, SelfTestsAndStartFailures)
{
    child_result r = run_child({build_path("bin/basic-login"), "--self-test"});
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, self_test_line);
    r = run_child({build_path("bin/basic-login"), "--headless-backend-test"});
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, "{\"headless_display_connected\":true,\"sdl_initialized\":false,"
                     "\"web_page_tested\":false,\"hardware_tested\":false}\n");

    // No display for SDL: 2. No font for the keyboard: 5. Neither writes a
    // key file.
    r = run_child({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11",
                   "ZV_WEB_SESSION_DIR=" + session, build_path("bin/basic-login")});
    EXPECT_TRUE(r.exited(2)) << r.describe();
    ASSERT_NO_FATAL_FAILURE(start_display());
    r = run_child({"/usr/bin/env", "DISPLAY=" + display, "ZV_LOGIN_FONT=" + dir + "/missing.ttf",
                   "ZV_WEB_SESSION_DIR=" + session, build_path("bin/basic-login")});
    EXPECT_TRUE(r.exited(5)) << r.describe();
    EXPECT_FALSE(file_exists(session)) << "a key file was written before the start failed";
}

TEST_F(login_e2e_test, QrSignInHandsOverToTheFeedAndHidesTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(start_display());
    // The test host's web process needs more than the default 256 MB; the
    // capture memory probe raises the limit.
    worker_env["ZV_CAPTURE_HTTP"] = "1";
    worker_env["ZV_CAPTURE_MEMORY_PROBE"] = "1";
    start_standin({"--scenario", "auto-signin"});
    start_worker();
    ASSERT_TRUE(wait_while_running([&] { return qr_shown() && page_shown(); }, 60s))
        << "the QR sign-in page was not shown";
    EXPECT_FALSE(requests_to("/login/qrcode").empty());
    EXPECT_EQ(key("state"), "login");

    // The stand-in's phone scans the code; the page goes to the feed, the
    // cookies are exported and the window hides itself.
    ASSERT_TRUE(wait_while_running([&] { return key("ui-hidden") == "1"; }, 60s))
        << "state=" << key("state");
    EXPECT_FALSE(requests_to("/foryou").empty());
    EXPECT_NE(key("cookies.txt").find("\tsessionid\t"), std::string::npos) << key("cookies.txt");
    EXPECT_EQ(key("state"), "ready");
    EXPECT_FALSE(page_shown()) << "the window still shows the page";

    // The player asks for the window again.
    ASSERT_TRUE(write_whole_file(session + "/command", "show\n"));
    EXPECT_TRUE(wait_while_running([&] { return page_shown(); }, 20s)) << "not shown again";
    EXPECT_TRUE(worker.running());
}

TEST_F(login_e2e_test, AlreadySignedInPageHandsOverToTheFeed)
{
    ASSERT_NO_FATAL_FAILURE(start_display());
    worker_env["ZV_CAPTURE_HTTP"] = "1";  // the limit above 256 MB, as above
    worker_env["ZV_CAPTURE_MEMORY_PROBE"] = "1";
    start_standin({"--scenario", "auto-signin"});
    start_worker();
    ASSERT_TRUE(wait_while_running([&] { return key("state") == "ready"; }, 60s));
    ASSERT_TRUE(worker.stop(10s));

    // The next start finds the session cookie in WebKit's storage: the
    // sign-in page says so, and the browser goes to the feed by itself.
    size_t feed_loads = requests_to("/foryou").size();
    start_worker();
    ASSERT_TRUE(wait_for_lines("[zelvaron] login handoff target=feed attempt=1"));
    ASSERT_TRUE(wait_while_running([&] { return key("ui-hidden") == "1"; }, 60s))
        << "state=" << key("state");
    EXPECT_GT(requests_to("/foryou").size(), feed_loads);
    EXPECT_EQ(key("state"), "ready");
    EXPECT_TRUE(lines_starting("[zelvaron] login handoff target=feed attempt=2").empty());
    EXPECT_FALSE(file_exists(session + "/login-handoff-failed"));
}

TEST_F(login_e2e_test, HeadlessRunsWithoutAnyWindow)
{
    // No DISPLAY at all: touching SDL would end the program with status 2.
    // (The full headless sign-in is not checked here: at the fixed 256 MB
    // the test host's web process is stopped by its own memory limit.)
    worker_env["ZV_WEB_HEADLESS"] = "1";
    start_standin({"--scenario", "auto-signin"});
    start_worker();
    ASSERT_TRUE(wait_while_running([&] { return !requests_to("/login/qrcode").empty(); }, 60s));
    EXPECT_EQ(key("state"), "login");
    EXPECT_NE(worker_stderr().find("[basic] page limit_mb=256\n"), std::string::npos);
    EXPECT_TRUE(worker.stop(10s));
    EXPECT_TRUE(worker.exited(0)) << worker.describe();
}

}  // namespace
