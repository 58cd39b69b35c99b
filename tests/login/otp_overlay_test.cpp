// The one-time-code overlay without a web process: keypad navigation and
// digits, open/close/dismiss and the 10 s suppression, the scripts it
// sends, and its drawing on a 1024 x 768 software screen.
#include <cstring>
#include <string>
#include <vector>

#include <SDL_ttf.h>

#include "clock.h"
#include "event_loop.h"
#include "fake_page.h"
#include "login_ui.h"
#include "otp_overlay.h"
#include "page_ops.h"
#include "present.h"
#include "settings.h"
#include "state_changes.h"
#include "ui_window.h"
#include "unit_fixture.h"

namespace {

// Scripts the overlay asked to run, oldest first. Shared by the tests, so SetUp empties it.
std::vector<std::string> sent;
// Takes the place of page.evaluate_in_world, so a script is kept as text and not run. The world
// name is checked on every call.
void record_script(const char *script, const char *world)
{
    EXPECT_STREQ(world, "ZelvaronOTP");
    sent.push_back(script);
}

SDL_Event key_down(SDL_Keycode key)
{
    // Zeroed first, so the modifiers and the repeat flag are clear and the key code is the only
    // input.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    return e;
}

// Opens the overlay on a code page of the service before each test, then drives it with the same
// SDL events the device would deliver.
class otp_test : public ui_unit_test {
protected:
    void SetUp() override
    {
        ui_unit_test::SetUp();
        install_fake_page();
        fake.uri = "https://www.zelvaron.test/login/phone-or-email/otp";
        set_setting("ZV_SERVICE_HOST", "www.zelvaron.test");
        set_setting("ZV_SERVICE_DOMAIN", "zelvaron.test");
        // Drops a dismissal or a suppression left by an earlier test, either of which would keep
        // otp_open from showing the overlay.
        otp = otp_state{};
        sent.clear();
        // Set after install_fake_page, so that the recorder is the function left in the page
        // table.
        page.evaluate_in_world = record_script;
        open_screen(1024, 768, 1.25);
        // Must follow the reset of otp above, which would wipe the path.
        otp.font_path = (char *)test_font;
        ui_set_callbacks(login_ui_callbacks());
        otp_open();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // closed overlay.
        ASSERT_TRUE(ui_overlay_shown());
    }
    void TearDown() override
    {
        otp_shutdown();
        ui_set_overlay(false);
        restore_page();
        ui_unit_test::TearDown();
    }
    void send(const SDL_Event &e) { handle_ui_event(&e); }
    void type(const std::string &digits)
    {
        // SDL's digit key codes are consecutive: '7' gives SDLK_0 + 7, which is SDLK_7.
        for (char c : digits)
            send(key_down(SDLK_0 + (c - '0')));
    }
    // The overlay's one timer in the default main context (the confirm
    // step), or null.
    static GSource *pending_timer()
    {
        // Matches a timeout source with null user data in the default context. The pointer is
        // borrowed, so it must not be used once the timer has run or been released.
        return g_main_context_find_source_by_funcs_user_data(nullptr, &g_timeout_funcs, nullptr);
    }
};

TEST_F(otp_test, keypad_navigation_wraps)
{
    // Twelve keys in four rows of three, index = row * 3 + column, each axis wrapping by itself:
    // left from 0 stays in the row and gives 2, up from 0 stays in the column and gives 9, and
    // left-up does both and gives 11. A centred hat moves nothing.
    struct {
        int from;
        SDL_Event input;
        int to;
    } cases[] = {
        {0, joy_hat(SDL_HAT_LEFT), 2},    {2, joy_hat(SDL_HAT_RIGHT), 0},
        {0, joy_hat(SDL_HAT_UP), 9},      {10, joy_hat(SDL_HAT_DOWN), 1},
        {0, joy_hat(SDL_HAT_LEFTUP), 11}, {4, joy_hat(SDL_HAT_CENTERED), 4},
        {4, key_down(SDLK_LEFT), 3},      {5, key_down(SDLK_RIGHT), 3},
        {1, key_down(SDLK_UP), 10},       {11, key_down(SDLK_DOWN), 2},
    };
    for (auto &c : cases) {
        // Set directly, so that no case depends on where the one before it ended.
        otp.selection = c.from;
        send(c.input);
        EXPECT_EQ(otp.selection, c.to) << "from " << c.from << " event " << c.input.type;
    }
}

TEST_F(otp_test, digits_from_keypad_and_keyboard)
{
    otp.selection = 10;  // "0"
    // The keypad's 0 and the keyboard's digits go into one buffer, which makes six digits in all.
    send(joy_button(joy_a, true));
    type("12345");
    EXPECT_STREQ(otp.digits, "012345");
    send(joy_button(joy_a, true));  // a seventh digit is not taken
    type("9");
    EXPECT_STREQ(otp.digits, "012345");
    EXPECT_EQ(otp.count, 6);

    otp.selection = 9;  // "Xóa"
    // Return presses the highlighted key, as the A button does, and key 9 takes off the last
    // digit.
    send(key_down(SDLK_RETURN));
    EXPECT_STREQ(otp.digits, "01234");
    EXPECT_EQ(otp.digits[5], '\0');
    // X and Backspace each take off one more digit: 01234, then 0123, then 012.
    send(joy_button(joy_x, true));
    send(key_down(SDLK_BACKSPACE));
    EXPECT_STREQ(otp.digits, "012");
    EXPECT_TRUE(sent.empty()) << "nothing was submitted";
    EXPECT_TRUE(ui_overlay_shown());
}

TEST_F(otp_test, submit_fills_then_confirms_and_suppresses_for_ten_seconds)
{
    type("12345");
    send(joy_button(joy_start, true));  // five digits: nothing
    // Pressing key 11 with five digits must send nothing either.
    otp.selection = 11;
    send(joy_button(joy_a, true));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(ui_overlay_shown());

    type("6");
    // With no timer pending beforehand, the one found after the submission must be the confirm
    // step.
    ASSERT_EQ(pending_timer(), nullptr);
    // Real-clock readings on both sides of the submission bracket the timer's due time; the delay
    // is in milliseconds and the clock in microseconds, hence the factor of 1000.
    int64_t before = g_get_monotonic_time();
    send(joy_button(joy_start, true));
    int64_t after = g_get_monotonic_time();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("setter.call(field,'123456')"), std::string::npos) << sent[0];
    EXPECT_FALSE(ui_overlay_shown());
    // The whole buffer is checked, because clearing the first byte alone would leave the other
    // digits of the code in it.
    for (char byte : otp.digits)
        EXPECT_EQ(byte, '\0');
    // The confirm step is due 150 ms after the submission (GLib times it
    // from the real clock when the timer is made); the test makes it due
    // now rather than waiting.
    GSource *confirm = pending_timer();
    ASSERT_NE(confirm, nullptr) << "no confirm step pending";
    EXPECT_GE(g_source_get_ready_time(confirm), before + otp_confirm_delay_ms * 1000);
    EXPECT_LE(g_source_get_ready_time(confirm), after + otp_confirm_delay_ms * 1000);
    // A ready time of 0 is already past, so the next pass of the main context runs the timer.
    g_source_set_ready_time(confirm, 0);
    // FALSE means do not block: if the timer were not ready, the test would fail below instead of
    // hanging.
    g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(sent.size(), 2u) << "the confirm step did not run";
    EXPECT_EQ(sent[1], otp_confirm_script());
    // The confirm step runs once and leaves no timer behind.
    EXPECT_EQ(pending_timer(), nullptr);

    otp_open();  // the probe still says "otp"
    EXPECT_FALSE(ui_overlay_shown());
    // Suppression follows the test's clock, unlike the GLib timer above, so it can be stepped to
    // its exact limit.
    clock_advance_for_test(otp_suppress_us);
    otp_open();
    EXPECT_FALSE(ui_overlay_shown()) << "only later than ten seconds";
    clock_advance_for_test(1);
    otp_open();
    EXPECT_TRUE(ui_overlay_shown());
}

TEST_F(otp_test, nothing_is_sent_off_the_service)
{
    // The address changes after the overlay has opened, so the check has to be made when a script
    // is about to be sent.
    fake.uri = "https://example.com/otp";
    type("123456");
    send(joy_button(joy_start, true));
    send(joy_button(joy_y, true));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(ui_overlay_shown());
    // Back on the service host the same open overlay may send again, even though the path is no
    // longer the code page's.
    fake.uri = "https://www.zelvaron.test/login";
    send(joy_button(joy_y, true));
    EXPECT_EQ(sent, std::vector<std::string>{otp_resend_script()});
}

TEST(otp_fill_script_test, only_six_ascii_digits_become_a_script)
{
    // The entry with a letter and the one with a newline have six characters, so a length check
    // alone would let them through. The full-width digits are six characters but eighteen bytes in
    // UTF-8.
    for (const char *bad : {"", "12345", "1234567", "12345a", "12'+1", "１２３４５６", "12\n456"})
        EXPECT_EQ(otp_fill_script(bad), nullptr) << bad;
    EXPECT_EQ(otp_fill_script(nullptr), nullptr);
    g_autofree char *script = otp_fill_script("048213");
    ASSERT_NE(script, nullptr);
    // The leading zero must survive, so the code is handled as text and never as a number.
    EXPECT_NE(strstr(script, "'048213'"), nullptr);
}

TEST_F(otp_test, dismissed_until_the_probe_reports_another_state)
{
    type("12");
    send(joy_button(joy_b, true));
    EXPECT_FALSE(ui_overlay_shown());
    EXPECT_EQ(otp.count, 0);
    otp_open();
    EXPECT_FALSE(ui_overlay_shown());
    // Closing clears the dismissal, which otp_open alone did not.
    otp_close();
    otp_open();
    EXPECT_TRUE(ui_overlay_shown());
    send(key_down(SDLK_ESCAPE));
    EXPECT_FALSE(ui_overlay_shown());
    EXPECT_TRUE(otp.dismissed);

    // Hidden: never opens.
    otp_close();
    // The dismissal was cleared just above and nothing was submitted, so the hidden window is the
    // only reason left for the overlay to stay closed.
    start_ui(false);
    otp_open();
    EXPECT_FALSE(ui_overlay_shown());
}

TEST_F(otp_test, drawing_on_1024_by_768)
{
    type("12");
    otp.selection = 0;
    draw_frame();
    // The title's top row is y = 54 (s = 1): accent pixels there and below,
    // none above.
    auto accent_in_row = [&](int y) {
        // Looks for the exact accent colour, so the blended edges of the letters do not count; one
        // fully covered pixel is enough.
        for (int x = 300; x < 724; x++) {
            SDL_Color p = pixel(x, y);
            if (p.r == 255 && p.g == 177 && p.b == 60)
                return true;
        }
        return false;
    };
    bool above = false, title = false;
    for (int y = 0; y < 54; y++)
        above = above || accent_in_row(y);
    for (int y = 54; y < 90; y++)
        title = title || accent_in_row(y);
    EXPECT_FALSE(above);
    EXPECT_TRUE(title);

    auto is = [&](int x, int y, int r, int g, int b) {
        SDL_Color p = pixel(x, y);
        return p.r == r && p.g == g && p.b == b;
    };
    // First digit box from x = 296, y = 154, 62 x 66; the background left of it.
    EXPECT_TRUE(is(296, 156, 35, 36, 47));
    EXPECT_TRUE(is(295, 156, 15, 15, 21));
    // The box's last pixel: 296 + 62 - 1 = 357 and 154 + 66 - 1 = 219. One pixel further right is
    // background again.
    EXPECT_TRUE(is(357, 219, 35, 36, 47));
    EXPECT_TRUE(is(358, 219, 15, 15, 21));
    // The highlighted key "1" at (214, 250), 190 x 64; key "2" beside it.
    EXPECT_TRUE(is(215, 251, 255, 177, 60));
    // Key "1" ends at 214 + 190 - 1 = 403, so x = 417 is past it and shows the colour of a key
    // that is not highlighted.
    EXPECT_TRUE(is(417, 251, 36, 37, 48));

    // Fonts of 26 and 42 points.
    TTF_Font *small = TTF_OpenFont(test_font, 26), *large = TTF_OpenFont(test_font, 42);
    // The font height tells the size: one font file opened at the same point size gives the same
    // height.
    ASSERT_TRUE(small && large);
    EXPECT_EQ(TTF_FontHeight(otp.font_small), TTF_FontHeight(small));
    EXPECT_EQ(TTF_FontHeight(otp.font_large), TTF_FontHeight(large));
    TTF_CloseFont(small);
    TTF_CloseFont(large);
}

}  // namespace
