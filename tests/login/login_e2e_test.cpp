// basic-login as the player runs it: a real SDL window on a private Xvfb,
// the stand-in service in a private network. The screen is read with
// screenshots of the whole display.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "harness.h"
#include "run_child.h"
#include "xvfb.h"

namespace {

const char *const font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *const self_test_line =
    "{\"app\":\"Zelvaron Basic Login\",\"version\":\"1.0-native-collection4\","
    "\"tiktok_search_compiled\":true,\"media_filter_compiled\":true,"
    "\"capture_memory_policy_checked\":true,\"qmb_browser_ui_linked\":false,"
    "\"hardware_tested\":false,\"network_process_tested\":false}\n";

// Joystick buttons and hat directions of the handheld's game-pad.
enum { pad_b = 0, pad_a = 1, pad_y = 2, pad_x = 3, pad_select = 6, pad_start = 7 };
enum { hat_up = 1, hat_right = 2, hat_down = 4, hat_left = 8 };

struct rgb_colour {
    int r, g, b;
};

struct screen {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool is(int x, int y, rgb_colour c) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return false;
        const uint8_t *p = &rgb[((size_t)y * width + x) * 3];
        return p[0] == c.r && p[1] == c.g && p[2] == c.b;
    }
    // Rows in [y0, y1) and columns in [x0, x1) that hold the colour.
    std::pair<int, int> row_span(rgb_colour c, int x0, int x1, int y0, int y1) const
    {
        int first = -1, last = -1;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                if (is(x, y, c)) {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
        return {first, last};
    }
    size_t count(rgb_colour c, int x0, int x1, int y0, int y1) const
    {
        size_t n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += is(x, y, c);
        return n;
    }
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

// The hat taps that move the keypad's choice from key `from` to key `to`
// (keys numbered row by row, three to a row; down from the last row wraps
// to the first).
std::vector<std::string> keypad_moves(int from, int to)
{
    std::vector<std::string> out;
    int rows = (to / 3 - from / 3 + 4) % 4, cols = to % 3 - from % 3;
    for (int i = 0; i < rows; i++)
        out.push_back("tap " + std::to_string(hat_down));
    for (; cols > 0; cols--)
        out.push_back("tap " + std::to_string(hat_right));
    for (; cols < 0; cols++)
        out.push_back("tap " + std::to_string(hat_left));
    return out;
}

class login_e2e_test : public e2e_test {
protected:
    void SetUp() override
    {
        e2e_test::SetUp();
        worker_program = "bin/basic-login";
        worker_env.erase("ZV_WEB_START_URL");  // the QR sign-in page
        worker_env["ZV_LOGIN_FONT"] = font;
        gamepad_path = dir + "/gamepad";
        worker_env["ZV_TEST_GAMEPAD"] = gamepad_path;
        worker_env["LD_PRELOAD"] = build_path("lib/zv-test-gamepad.so");
    }
    void TearDown() override
    {
        e2e_test::TearDown();
        xvfb.stop(2s);
    }
    void start_display()
    {
        std::string error;
        display = start_xvfb(xvfb, "1024x768x24", &error);
        ASSERT_FALSE(display.empty()) << error;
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
    // A window of the program is mapped (shown) on the display.
    bool window_mapped()
    {
        child_options opts;
        opts.env = {"DISPLAY=" + display};
        return run_child({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "."}, opts)
            .exited(0);
    }
    // The on-screen keyboard's panel at the bottom of the screen.
    bool keyboard_shown()
    {
        screen s = screenshot();
        return s.width > 0 && s.count({32, 33, 36}, 0, s.width, s.height - 200, s.height) > 20000;
    }
    // The hint line in its strip at the bottom of the screen.
    bool hint_shown()
    {
        screen s = screenshot();
        return s.width > 0 && s.count({235, 235, 244}, 0, s.width, s.height - 30, s.height) > 200
            && s.rows_with_run(13, 14, 19, 1000) >= 6;
    }
    // The code overlay: its background everywhere around the keypad.
    bool overlay_shown() { return screenshot().rows_with_run(15, 15, 21, 900) > 300; }
    // The overlay's keypad on 1024 x 768: key k (row by row, three to a
    // row, "0" is key 10) at 214 + 202 * column, 250 + 76 * row, 190 x 64,
    // the chosen one lit in the title's colour. -1 when none is.
    static int keypad_choice(const screen &s)
    {
        for (int k = 0; k < 12; k++)
            if (s.is(214 + 202 * (k % 3) + 4, 250 + 76 * (k / 3) + 4, {255, 177, 60}))
                return k;
        return -1;
    }
    // The overlay's code boxes (six from x = 296, 74 apart, 62 x 66 from
    // y = 154) that show a digit: a mark taller than the "_" of an empty box.
    static int digits_shown(const screen &s)
    {
        int n = 0;
        for (int i = 0; i < 6; i++) {
            auto [top, bottom] = s.row_span({245, 245, 248}, 296 + 74 * i, 358 + 74 * i, 154, 220);
            n += top >= 0 && bottom - top > 10;
        }
        return n;
    }
    // Enters a code on the overlay's keypad as a user does, by what the
    // screen shows: the moves go from the key shown chosen, A is pressed
    // once the right key is shown chosen, and the next digit comes once
    // this one is shown. A step the program did not take is made again.
    bool keypad_enter(const std::string &code)
    {
        for (size_t i = 0; i < code.size(); i++) {
            const int key = code[i] == '0' ? 10 : code[i] - '1';
            auto entered = [&] { return digits_shown(screenshot()) > (int)i; };
            for (int step = 0; !entered(); step++) {
                screen s = screenshot();
                int chosen = keypad_choice(s);
                if (step == 6 || chosen < 0 || digits_shown(s) != (int)i || !worker.running()) {
                    ADD_FAILURE() << "digit " << i + 1 << " of " << code << ": key " << chosen
                                  << " chosen, " << digits_shown(s) << " digits shown";
                    return false;
                }
                if (chosen != key) {
                    if (!gamepad(keypad_moves(chosen, key)))
                        return false;
                    wait_while_running([&] { return keypad_choice(screenshot()) == key; }, 20s);
                } else {
                    if (!press(pad_a))
                        return false;
                    wait_while_running(entered, 20s);
                }
            }
        }
        return true;
    }

    // Waits until the state probe has answered `runs` more times. On a page
    // that asks for a sign-in or a code, and on one that is loading while
    // signed out, each answer replaces the "state" file whole (a new file,
    // so a new inode or time stamp), even with the same text.
    bool wait_for_probe_runs(int runs, std::chrono::milliseconds timeout = 20s)
    {
        auto stamp = [&] {
            struct stat st{};
            stat((session + "/state").c_str(), &st);
            return std::to_string(st.st_ino) + "." + std::to_string(st.st_mtim.tv_sec) + "."
                + std::to_string(st.st_mtim.tv_nsec);
        };
        std::string last = stamp();
        int seen = 0;
        return wait_while_running(
            [&] {
                std::string now = stamp();
                if (now != last) {
                    last = now;
                    seen++;
                }
                return seen >= runs;
            },
            timeout);
    }

    // Plays game-pad commands (one per line: "press N", "tap V", "hat V",
    // "wait MS") on the program's virtual joystick and waits until they
    // have been played.
    bool gamepad(const std::vector<std::string> &commands)
    {
        {
            std::ofstream out(gamepad_path, std::ios::app);
            for (auto &c : commands)
                out << c << "\n";
        }
        gamepad_lines += commands.size();
        std::string played = gamepad_path + ".played";
        return wait_while_running(
            [&] { return atoi(read_text_file(played).c_str()) >= (int)gamepad_lines; }, 30s);
    }
    bool press(int button) { return gamepad({"press " + std::to_string(button)}); }
    // Moves the pointer with real X input, then clicks with A once the
    // program has drawn its pointer there: the game-pad's press may reach
    // it before the X motion does (under emulation it did), and would
    // click where the pointer was.
    bool click_at(int x, int y)
    {
        child_options opts;
        opts.env = {"DISPLAY=" + display};
        child_result r = run_child(
            {"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y)}, opts);
        const rgb_colour pointer{255, 180, 60};
        return r.exited(0)
            && wait_while_running(
                   [&] {
                       screen s = screenshot();
                       return s.is(x + 4, y, pointer) && s.is(x, y + 4, pointer);
                   },
                   10s)
            && press(pad_a);
    }
    bool xdotool_key(const std::string &name)
    {
        child_options opts;
        opts.env = {"DISPLAY=" + display};
        return run_child({"/usr/bin/xdotool", "key", name}, opts).exited(0);
    }
    // With ZV_SCREENSHOT_DIR set, keeps the screen as NAME.png there.
    void keep_screenshot(const std::string &name)
    {
        const char *out = getenv("ZV_SCREENSHOT_DIR");
        if (out && *out)
            run_child({"/bin/sh", "-c",
                       "xwd -root -silent -display " + display
                           + " | xwdtopnm 2>/dev/null | pnmtopng > " + out + "/" + name + ".png"});
    }

    std::string display;
    std::string gamepad_path;
    size_t gamepad_lines = 0;
    child_process xvfb;
};

TEST_F(login_e2e_test, SelfTestsAndStartFailures)
{
    child_result r = run_child({build_path("bin/basic-login"), "--self-test"});
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, self_test_line);
    r = run_child({build_path("bin/basic-login"), "--headless-backend-test"});
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out,
              "{\"headless_display_connected\":true,\"sdl_initialized\":false,"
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
    // The stand-in's phone scans the code soon after the page was served
    // (how the page looks before that is SelectBeforeSignInEndsTheProgram's
    // part, where no scan comes); the stand-in answers "scanned" before it
    // signs the browser in, however late the page asks.
    start_standin({"--scenario", "auto-signin"});
    mode_t old_umask = umask(0);  // the browser's data stays private all the same
    start_worker();
    umask(old_umask);

    // The page goes to the feed, the cookies are exported and the window
    // hides itself.
    ASSERT_TRUE(wait_while_running([&] { return key("ui-hidden") == "1"; }, 60s))
        << "state=" << key("state");
    EXPECT_FALSE(requests_to("/login/qrcode").empty());
    EXPECT_FALSE(requests_to("/passport/qrcode/status/").empty());
    auto feed = requests_to("/foryou");
    ASSERT_FALSE(feed.empty());
    EXPECT_NE(feed.back().find("sessionid="), std::string::npos) << feed.back();
    EXPECT_NE(key("cookies.txt").find("\tsessionid\t"), std::string::npos) << key("cookies.txt");
    EXPECT_EQ(key("state"), "ready");
    EXPECT_FALSE(page_shown()) << "the window still shows the page";
    for (const char *sub : {"/data", "/cache", "/session"})
        EXPECT_EQ(entries_open_to_others(dir + sub), std::vector<std::string>{}) << sub;

    // The player asks for the window again; SELECT, now that the user is
    // signed in, only hides it. "show" deletes "ui-hidden" and maps the
    // window at once, but a signed-in browser hides itself again at its next
    // state probe (at most 2 s later, sometimes at once): the test watches
    // the window's map state, which changes at once (a new frame of the page
    // may take longer than the probe under emulation), and repeats the
    // player's request when the probe was quicker than the test.
    bool shown_again = false;
    for (int attempt = 0; attempt < 5 && !shown_again && worker.running(); attempt++) {
        ASSERT_TRUE(write_whole_file(session + "/command", "show\n" + std::to_string(attempt)));
        shown_again = wait_while_running([&] { return !file_exists(session + "/ui-hidden"); }, 5s)
            && wait_while_running([&] { return window_mapped(); }, 5s);
    }
    ASSERT_TRUE(shown_again) << "not shown again; " << worker.describe();
    ASSERT_TRUE(press(pad_select));
    EXPECT_TRUE(wait_while_running(
        [&] { return key("ui-hidden") == "1" && !window_mapped() && !page_shown(); }, 20s));
    EXPECT_TRUE(worker.running());
}

TEST_F(login_e2e_test, SelectBeforeSignInEndsTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(start_display());
    start_standin({});  // no phone scans the code
    start_worker();
    ASSERT_TRUE(wait_while_running(
        [&] { return qr_shown() && page_shown() && key("state") == "login"; }, 60s))
        << "the QR sign-in page was not shown";
    EXPECT_TRUE(hint_shown()) << "no hint line under the page";
    // With the window the QR image and the page's font load.
    EXPECT_FALSE(requests_to("/static/qr.svg").empty());
    EXPECT_FALSE(requests_to("/static/zv-sans.ttf").empty());
    keep_screenshot("qr-sign-in");
    press(pad_select);  // returns false: the program ends before it reports
    ASSERT_TRUE(worker.wait_exit(20s)) << "still running after SELECT";
    EXPECT_TRUE(worker.exited(0)) << worker.describe();
    EXPECT_EQ(key("state"), "login");
}

TEST_F(login_e2e_test, AlreadySignedInPageHandsOverToTheFeed)
{
    ASSERT_NO_FATAL_FAILURE(start_display());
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

// The on-screen keyboard opens with "q" chosen; "qwe" is A, right, A, ...
std::vector<std::string> type_first_letters(int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) {
        if (i > 0)
            out.push_back("tap " + std::to_string(hat_right));
        out.push_back("press " + std::to_string(pad_a));
    }
    return out;
}

TEST_F(login_e2e_test, TypedSignInWithTheKeyboardAndTheCodeKeypad)
{
    ASSERT_NO_FATAL_FAILURE(start_display());
    worker_env["ZV_WEB_START_URL"] = "https://www.zelvaron.test/login/phone-or-email/email";
    start_standin({});
    start_worker();
    ASSERT_TRUE(wait_while_running([&] { return page_shown() && key("state") == "login"; }, 60s));

    // The account field (page 56..416 x 132..172 at scale 1.25), then the
    // password field below it; START on the keyboard submits the form.
    ASSERT_TRUE(click_at(295, 190));
    ASSERT_TRUE(wait_while_running([&] { return keyboard_shown(); }, 20s)) << "no keyboard";
    ASSERT_TRUE(gamepad(type_first_letters(3)));
    keep_screenshot("sign-in-keyboard");
    ASSERT_TRUE(press(pad_b));
    ASSERT_TRUE(wait_while_running([&] { return !keyboard_shown(); }, 20s));
    ASSERT_TRUE(click_at(295, 270));
    ASSERT_TRUE(wait_while_running([&] { return keyboard_shown(); }, 20s));
    ASSERT_TRUE(gamepad(type_first_letters(2)));
    ASSERT_TRUE(press(pad_start));

    // The code page: the overlay covers it.
    ASSERT_TRUE(wait_while_running([&] { return overlay_shown(); }, 30s))
        << "state=" << key("state") << "\n"
        << request_log();
    EXPECT_EQ(key("state"), "otp");
    auto logins = requests_to("/passport/web/account/login/");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_NE(logins[0].find("\"status\":200"), std::string::npos) << logins[0];

    // Six digits with the keypad, START: the page gets the code, its
    // confirm button sends it, and the service signs the browser in.
    ASSERT_TRUE(keypad_enter("246810"));
    keep_screenshot("code-overlay");
    ASSERT_TRUE(press(pad_start));
    ASSERT_TRUE(wait_while_running([&] { return key("ui-hidden") == "1"; }, 60s))
        << "state=" << key("state") << "\n"
        << request_log();
    auto verified = requests_to("/passport/web/code/verify/");
    ASSERT_EQ(verified.size(), 1u);
    EXPECT_NE(verified[0].find("\"status\":200"), std::string::npos) << verified[0];
    EXPECT_EQ(key("state"), "ready");
    EXPECT_NE(key("cookies.txt").find("\tsessionid\t"), std::string::npos);
}

TEST_F(login_e2e_test, CodeOverlayDrawingDismissResendAndPause)
{
    ASSERT_NO_FATAL_FAILURE(start_display());
    // A code page whose sign-in the service no longer knows: every code is
    // refused, so the page keeps asking.
    worker_env["ZV_WEB_START_URL"] = "https://www.zelvaron.test/login/code?token=gone";
    start_standin({});
    start_worker();
    ASSERT_TRUE(wait_while_running([&] { return overlay_shown(); }, 60s))
        << "state=" << key("state");
    EXPECT_EQ(key("state"), "otp");

    // The layout on 1024 x 768: title from y = 54, six boxes from x = 296,
    // 74 apart, 62 x 66 from y = 154; labels in the 26-point font, digits in
    // the 42-point one (a "1" is about 0.73 of the size high).
    const rgb_colour title{255, 177, 60}, box{35, 36, 47}, back{15, 15, 21}, text{245, 245, 248};
    // A digit from the keyboard; an empty box shows "_" in the same colour,
    // so the wait is for a mark taller than that (under emulation the "_"
    // was on screen well before the digit).
    ASSERT_TRUE(xdotool_key("1"));
    ASSERT_TRUE(wait_while_running(
        [&] {
            auto [top, bottom] = screenshot().row_span(text, 296, 358, 154, 220);
            return top >= 0 && bottom - top > 10;
        },
        20s));
    keep_screenshot("code-overlay-one-digit");
    screen shot = screenshot();
    auto [title_top, title_bottom] = shot.row_span(title, 0, shot.width, 0, 250);
    EXPECT_GE(title_top, 54);
    EXPECT_LE(title_top, 66);
    EXPECT_LE(title_bottom, 54 + 40);
    for (int i = 0; i < 6; i++) {
        int x = 296 + 74 * i;
        EXPECT_TRUE(shot.is(x, 154, box) && shot.is(x + 61, 219, box)) << "box " << i;
        EXPECT_TRUE(shot.is(x - 1, 154, back) && shot.is(x + 62, 154, back) && shot.is(x, 153, back)
                    && shot.is(x, 220, back))
            << "box " << i;
    }
    auto [digit_top, digit_bottom] = shot.row_span(text, 296, 358, 154, 220);
    auto [label_top, label_bottom] = shot.row_span(text, 416, 606, 250, 314);  // "2"
    EXPECT_NEAR(digit_bottom - digit_top + 1, 0.73 * 42, 2.5);
    EXPECT_NEAR(label_bottom - label_top + 1, 0.73 * 26, 2.5);
    // With fewer than six digits the third help line is there.
    EXPECT_GT(shot.count({167, 170, 184}, 0, shot.width, 54 + 610, 54 + 640), 0u);

    // Y asks the page to send the code again.
    ASSERT_TRUE(press(pad_y));
    EXPECT_TRUE(wait_while_running(
        [&] { return !requests_to("/passport/web/code/resend/").empty(); }, 20s));

    // B returns to the page; the overlay stays away while the page still
    // asks for the code, and comes back once the probe has seen another
    // state: X loads the QR page, B goes back to the code page.
    ASSERT_TRUE(press(pad_b));
    ASSERT_TRUE(wait_while_running([&] { return page_shown(); }, 20s));
    // Two answers of the probe: the second was asked after B.
    ASSERT_TRUE(wait_for_probe_runs(2)) << "the state probe did not run";
    EXPECT_FALSE(overlay_shown());
    EXPECT_EQ(key("state"), "otp");
    ASSERT_TRUE(press(pad_x));
    ASSERT_TRUE(wait_while_running([&] { return key("state") == "login"; }, 30s));
    ASSERT_TRUE(press(pad_b));
    ASSERT_TRUE(wait_while_running([&] { return overlay_shown(); }, 30s))
        << "state=" << key("state");

    // A submitted code (refused by the service) keeps the overlay closed
    // for ten seconds although the page asks again; then it opens again.
    ASSERT_TRUE(keypad_enter("111111"));
    ASSERT_TRUE(press(pad_start));
    ASSERT_TRUE(wait_while_running(
        [&] { return !requests_to("/passport/web/code/verify/").empty(); }, 20s));
    EXPECT_NE(requests_to("/passport/web/code/verify/")[0].find("\"status\":403"),
              std::string::npos);
    ASSERT_TRUE(wait_for_probe_runs(2)) << "the state probe did not run";
    EXPECT_FALSE(overlay_shown());
    EXPECT_EQ(key("state"), "otp");
    EXPECT_TRUE(wait_while_running([&] { return overlay_shown(); }, 30s));
}

TEST_F(login_e2e_test, HandOverGivesUpWhenTheFeedKeepsSayingSignedIn)
{
    ASSERT_NO_FATAL_FAILURE(start_display());
    // Signed in, but the feed page always sends the browser back to the
    // sign-in page, which says so in English.
    start_standin({"--signed-in", "--feed-to", "/login?lang=en-US"});
    start_worker();
    ASSERT_TRUE(wait_for_lines("[zelvaron] login handoff target=feed attempt=1"));
    ASSERT_TRUE(wait_for_lines("[zelvaron] login handoff target=feed attempt=2", 1, 30s));
    ASSERT_TRUE(wait_while_running([&] { return key("login-handoff-failed") == "1"; }, 40s))
        << "state=" << key("state");
    EXPECT_EQ(key("state"), "error");
    EXPECT_GE(requests_to("/login").size(), 2u) << "the English page was not reached";
    EXPECT_TRUE(lines_starting("[zelvaron] login handoff target=feed attempt=3").empty());
    ASSERT_TRUE(worker.stop(10s));

    // In collection mode the same page is only a page that is loading.
    worker_env["ZV_TIKTOK_SEARCH"] = "1";
    worker_env["ZV_WEB_START_URL"] = "https://www.zelvaron.test/login?lang=en-US";
    std::remove((session + "/login-handoff-failed").c_str());
    start_worker();
    ASSERT_TRUE(wait_while_running([&] { return key("state") == "loading"; }, 60s))
        << "state=" << key("state");
    ASSERT_TRUE(wait_for_probe_runs(2)) << "the state probe did not run";
    EXPECT_EQ(count_of(worker_stderr(), "login handoff"), 0u);
    EXPECT_EQ(key("state"), "loading");
}

class login_select_test : public login_e2e_test,
                          public testing::WithParamInterface<const char *> {};

// "select": the results' links open a new window, which the navigation
// policy takes as the choice; "normal": plain links, taken from the page's
// own report of the click because A was pressed moments before.
TEST_P(login_select_test, SelectModeTakesTheVideoChosenWithA)
{
    ASSERT_NO_FATAL_FAILURE(start_display());
    worker_env["ZV_TIKTOK_SEARCH"] = "1";
    worker_env["ZV_SEARCH_SELECT"] = "1";
    worker_env["ZV_WEB_START_URL"] = "https://www.zelvaron.test/search?q=cats";
    start_standin({"--signed-in", "--collections", "--collection-page", GetParam()});
    start_worker();
    ASSERT_TRUE(wait_while_running(
        [&] { return !requests_to("/api/search/general/full/").empty() && page_shown(); }, 60s));
    // The results laid out: the first one's bottom border (#eee) is drawn
    // across the list.
    ASSERT_TRUE(
        wait_while_running([&] { return screenshot().rows_with_run(238, 238, 238, 600) > 0; }, 20s))
        << "the results were not shown";
    keep_screenshot(std::string("search-") + GetParam());

    // The first result fills the list's top 120 page pixels below the
    // 56-pixel header; A on it chooses that video.
    ASSERT_TRUE(click_at(375, 146));
    ASSERT_TRUE(wait_while_running([&] { return !key("search-selected-url").empty(); }, 30s));
    std::string url = key("search-selected-url");
    EXPECT_EQ(url.rfind("https://www.zelvaron.test/@", 0), 0u) << url;
    size_t at = url.find("/video/");
    ASSERT_NE(at, std::string::npos) << url;
    std::string id = url.substr(at + 7);
    ASSERT_TRUE(
        wait_while_running([&] { return !key("search-selected-batch.json").empty(); }, 30s));
    EXPECT_NE(key("search-selected-batch.json").find("\"id\":\"" + id + "\""), std::string::npos)
        << key("search-selected-batch.json");
    EXPECT_FALSE(requests_to(url.substr(strlen("https://www.zelvaron.test"))).empty());
}

INSTANTIATE_TEST_SUITE_P(Links, login_select_test, testing::Values("select", "normal"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param) == "select" ? "NewWindow"
                                                                        : "SameWindow";
                         });

TEST_F(login_e2e_test, HeadlessRunsWithoutAnyWindowAndHandsOverAsTheWindowWould)
{
    // No DISPLAY and no game-pad: touching SDL would end the program with
    // status 2.
    worker_env.erase("LD_PRELOAD");
    worker_env["ZV_WEB_HEADLESS"] = "1";
    worker_env["ZV_CAPTURE_HTTP"] = "1";  // no effect on the limit without a window
    worker_env["ZV_CAPTURE_MEMORY_PROBE"] = "1";
    // What an earlier program left: a hidden UI and its last state, from long ago.
    ASSERT_EQ(mkdir(session.c_str(), 0700), 0);
    ASSERT_TRUE(write_whole_file(session + "/ui-hidden", "1"));
    ASSERT_TRUE(write_whole_file(session + "/state", "error"));
    const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (session + "/ui-hidden").c_str(), long_ago, 0), 0);
    start_standin({"--scenario", "auto-signin"});
    start_worker();

    // From the new epoch on, "state" and "ui-hidden" are this run's.
    ASSERT_TRUE(wait_while_running([&] { return file_exists(session + "/epoch"); }, 30s));
    struct stat st{};
    bool stale = stat((session + "/ui-hidden").c_str(), &st) == 0 && st.st_mtim.tv_sec < 2000000000;
    EXPECT_FALSE(stale) << "the earlier program's ui-hidden is still there";
    EXPECT_NE(key("state"), "error");

    // Signed in by the simulated scan, handed over to the feed and the UI
    // hidden, as the window would be, without a player importing anything:
    // the hand-over, not an idle feed.
    ASSERT_TRUE(wait_while_running([&] { return key("ui-hidden") == "1"; }, 60s)) << key("state");
    EXPECT_EQ(key("state"), "ready");
    EXPECT_NE(key("cookies.txt").find("\tsessionid\t"), std::string::npos);
    EXPECT_FALSE(requests_to("/foryou").empty());
    EXPECT_TRUE(lines_starting("[zelvaron] feed idle").empty());
    EXPECT_FALSE(file_exists(session + "/progress"));

    // At the 256 MB page limit, with the web process alive throughout
    // (WebKit counts the GL driver's libraries against the limit too).
    EXPECT_EQ(worker_stderr().find("[basic] web stopped"), std::string::npos);
    std::string limit = test_page_limit.empty() ? "256" : test_page_limit;
    EXPECT_NE(worker_stderr().find("[basic] page limit_mb=" + limit + "\n"), std::string::npos);
    EXPECT_EQ(key("page-limit-mb"), limit);
    // Images and fonts are blocked.
    EXPECT_TRUE(requests_to("/static/qr.svg").empty());
    EXPECT_TRUE(requests_to("/static/zv-sans.ttf").empty());

    // "show" brings the UI back (deletes the file); the signed-in page
    // hands over again at its next state probe, maybe at once: a new file.
    auto stamp = [&] {
        struct stat now{};
        if (stat((session + "/ui-hidden").c_str(), &now) != 0)
            return std::string();
        return std::to_string(now.st_ino) + "." + std::to_string(now.st_mtim.tv_sec) + "."
            + std::to_string(now.st_mtim.tv_nsec);
    };
    std::string handed_over = stamp();
    ASSERT_TRUE(write_whole_file(session + "/command", "show\n"));
    EXPECT_TRUE(wait_while_running(
        [&] { return !stamp().empty() && stamp() != handed_over && key("ui-hidden") == "1"; },
        20s));
    EXPECT_TRUE(worker.stop(10s));
    EXPECT_TRUE(worker.exited(0)) << worker.describe();
}

}  // namespace
