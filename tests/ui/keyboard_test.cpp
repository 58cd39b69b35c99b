// The on-screen keyboard on its own: geometry at 1024 pixels, rows of each
// page and variant, highlight movement, shift, pages, key repeat under a
// controlled clock, and the text bar.
#include <cstring>

#include "clock.h"
#include "keyboard.h"
#include "ui_state.h"
#include "unit_fixture.h"

namespace {

using keyboard_test = ui_unit_test;

std::string label(int row, int col) { return kb().rows[row][col].label; }

void handle(const SDL_Event &e) { keyboard_handle_event(&e); }

void tap(int button)
{
    handle(joy_button(button, true));
    handle(joy_button(button, false));
}

void select_key(int row, int col) { keyboard_select(row, col); }

// Runs 25 ms event ticks for `ms` and returns how many repeated.
int hold_for(int ms)
{
    int repeats = 0;
    for (int t = 0; t < ms; t += 25) {
        clock_advance_for_test(25000);
        repeats += keyboard_repeat_step();
    }
    return repeats;
}

TEST_F(keyboard_test, geometry_at_1024_pixels)
{
    keyboard_show(kb_variant_text, "");
    EXPECT_EQ(keyboard_height(), 300);
    SDL_Rect bar = keyboard_bar_rect();
    EXPECT_EQ(bar.y, 468);
    EXPECT_EQ(bar.h, 46);

    struct {
        int row, col;
        SDL_Rect want;
    } cases[] = {
        {0, 0, {9, 520, 95, 56}},                                // 10-unit row fills the width
        {0, 9, {919, 520, 95, 56}},  {1, 0, {59, 582, 95, 56}},  // 9 units: centred, narrower
        {2, 0, {9, 644, 145, 56}},                               // shift, weight 1.5
        {3, 2, {262, 706, 500, 56}},                             // the space bar, weight 5
        {3, 4, {869, 706, 145, 56}},                             // Enter
    };
    for (const auto &c : cases) {
        SDL_Rect r = keyboard_key_rect(c.row, c.col);
        EXPECT_EQ(r.x, c.want.x) << c.row << "," << c.col;
        EXPECT_EQ(r.y, c.want.y) << c.row << "," << c.col;
        EXPECT_EQ(r.w, c.want.w) << c.row << "," << c.col;
        EXPECT_EQ(r.h, c.want.h) << c.row << "," << c.col;
    }
    for (int row = 0; row < kb_rows; row++) {
        for (int col = 0; col < kb().row_len[row]; col++) {
            if (kb().rows[row][col].weight == 1.0f) {
                EXPECT_EQ(keyboard_key_rect(row, col).w, 95) << label(row, col);
            }
        }
    }

    // The second symbol page's third row weighs 11 units and is squeezed.
    select_key(3, 0);
    tap(1);  // ?123
    select_key(2, 0);
    tap(1);  // =\<
    ASSERT_EQ(kb().page, 2);
    ASSERT_EQ(kb().row_len[2], 10);
    SDL_Rect first = keyboard_key_rect(2, 0), last = keyboard_key_rect(2, 9);
    EXPECT_EQ(first.x, 9);
    EXPECT_EQ(first.w, 132);  // 1.5 units of 92 pixels, less the gap
    EXPECT_LE(last.x + last.w, 1024 - 3);
    EXPECT_EQ(keyboard_key_rect(2, 1).w, 86);
}

TEST_F(keyboard_test, rows_of_each_page_and_variant)
{
    keyboard_show(kb_variant_text, "");
    EXPECT_EQ(label(0, 0), "q");
    EXPECT_EQ(label(2, 0), "⇧");
    EXPECT_EQ(label(2, 8), "⌫");
    EXPECT_EQ(label(3, 0), "?123");
    EXPECT_EQ(label(3, 1), ",");
    EXPECT_EQ(label(3, 2), "EN");
    EXPECT_STREQ(kb().rows[3][2].text, " ");
    EXPECT_EQ(label(3, 4), "↵");

    keyboard_show(kb_variant_email, "");
    EXPECT_EQ(label(3, 1), "@");

    keyboard_show(kb_variant_numeric, "");
    EXPECT_EQ(kb().page, 1);
    EXPECT_EQ(label(0, 0), "1");
    EXPECT_EQ(label(1, 0), "@");
    EXPECT_EQ(label(2, 0), "=\\<");
    EXPECT_EQ(label(2, 2), "\"");
    EXPECT_EQ(label(3, 0), "ABC");
    EXPECT_EQ(label(3, 2), "");

    select_key(2, 0);
    tap(1);
    EXPECT_EQ(kb().page, 2);
    EXPECT_EQ(label(0, 3), "•");
    EXPECT_EQ(label(1, 9), "\\");
    EXPECT_EQ(label(2, 0), "?123");

    // SELECT: letters <-> first symbols; from the second page to letters.
    tap(6);
    EXPECT_EQ(kb().page, 0);
    tap(6);
    EXPECT_EQ(kb().page, 1);
    tap(6);
    EXPECT_EQ(kb().page, 0);
}

TEST_F(keyboard_test, highlight_wraps_and_lands_on_nearest_key)
{
    keyboard_show(kb_variant_text, "");
    struct {
        int row, col;
        uint8_t hat;
        int want_row, want_col;
    } cases[] = {
        {0, 0, SDL_HAT_UP, 3, 0},                                 // wraps to the bottom row, "?123"
        {0, 9, SDL_HAT_RIGHT, 0, 0},                              // wraps within the row
        {0, 0, SDL_HAT_LEFT, 0, 9},  {0, 9, SDL_HAT_DOWN, 1, 8},  // "p" -> "l", nearest centre
        {3, 2, SDL_HAT_DOWN, 0, 5},  // space (centre 512) -> "y" (562.5 beats 460.5)
        {3, 2, SDL_HAT_UP, 2, 4},    // -> "v" (centre 511.5)
        {2, 8, SDL_HAT_UP, 1, 8},
    };
    for (const auto &c : cases) {
        select_key(c.row, c.col);
        handle(joy_hat(c.hat));
        handle(joy_hat(SDL_HAT_CENTERED));
        EXPECT_EQ(kb().sel_row, c.want_row) << c.row << "," << c.col << " hat " << (int)c.hat;
        EXPECT_EQ(kb().sel_col, c.want_col) << c.row << "," << c.col << " hat " << (int)c.hat;
    }
}

TEST_F(keyboard_test, shift_once_then_locked)
{
    keyboard_show(kb_variant_text, "");
    select_key(0, 0);
    tap(1);
    tap(4);  // L: shift for one letter
    EXPECT_EQ(label(0, 0), "Q");
    tap(1);
    tap(1);
    EXPECT_EQ(commits, (std::vector<std::string>{"q", "Q", "q"}));
    EXPECT_EQ(kb().shift, 0);

    // The shift key twice locks upper case and shows the bar under it.
    select_key(2, 0);
    tap(1);
    tap(1);
    EXPECT_EQ(kb().shift, 2);
    select_key(0, 1);
    tap(1);
    tap(1);
    EXPECT_EQ(commits.back(), "W");
    EXPECT_EQ(commits[commits.size() - 2], "W");
    EXPECT_EQ(label(0, 1), "W");

    select_key(0, 0);  // highlight off the shift key so it shows its own colours
    keyboard_draw();
    SDL_Rect shift = keyboard_key_rect(2, 0);
    SDL_Color under = pixel(shift.x + shift.w / 2, shift.y + shift.h - 9);
    EXPECT_EQ(under.r, 138);
    EXPECT_EQ(under.g, 180);
    EXPECT_EQ(under.b, 248);
    SDL_Color key = pixel(shift.x + 3, shift.y + 3);
    EXPECT_EQ(key.r, 45);

    tap(4);  // third press: off
    EXPECT_EQ(kb().shift, 0);
    EXPECT_EQ(label(0, 1), "w");
}

TEST_F(keyboard_test, face_buttons_and_closing)
{
    keyboard_show(kb_variant_text, "");
    tap(2);  // Y: space
    tap(3);  // X: delete
    EXPECT_EQ(commits, (std::vector<std::string>{" "}));
    EXPECT_EQ(deletes, 1);
    tap(7);  // START: submit
    EXPECT_EQ(submits, 1);
    select_key(3, 4);
    tap(1);  // Enter key
    EXPECT_EQ(submits, 2);
    SDL_Event button8 = joy_button(8, true);
    EXPECT_FALSE(keyboard_handle_event(&button8));
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    EXPECT_FALSE(keyboard_handle_event(&key));
    tap(0);  // B
    EXPECT_FALSE(keyboard_visible());
    EXPECT_EQ(dismisses, 1);
    SDL_Event a = joy_button(1, true);
    EXPECT_FALSE(keyboard_handle_event(&a));
}

TEST_F(keyboard_test, holding_a_on_backspace_repeats_after_350_then_every_70_ms)
{
    keyboard_show(kb_variant_text, "");
    select_key(2, 8);
    handle(joy_button(1, true));
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(hold_for(325), 0);  // up to 325 ms: nothing more
    EXPECT_EQ(hold_for(25), 1);   // 350 ms
    EXPECT_EQ(deletes, 2);
    EXPECT_EQ(hold_for(50), 0);   // 400: only 50 ms since the last
    EXPECT_EQ(hold_for(25), 1);   // 425: 75 ms since the last
    EXPECT_EQ(hold_for(150), 2);  // 500 and 575
    EXPECT_EQ(deletes, 5);
    handle(joy_button(1, false));
    EXPECT_EQ(hold_for(500), 0);
    EXPECT_EQ(deletes, 5);
}

TEST_F(keyboard_test, holding_a_on_a_page_key_switches_once)
{
    keyboard_show(kb_variant_text, "");
    select_key(3, 0);
    handle(joy_button(1, true));
    EXPECT_EQ(kb().page, 1);
    hold_for(1000);
    EXPECT_EQ(kb().page, 1);
    handle(joy_button(1, false));
}

TEST_F(keyboard_test, x_and_y_repeat_until_released)
{
    keyboard_show(kb_variant_text, "");
    handle(joy_button(2, true));
    hold_for(350);
    handle(joy_button(2, false));
    EXPECT_EQ(commits.size(), 2u);
    handle(joy_button(3, true));
    handle(joy_button(2, false));  // another button's release does not stop it
    hold_for(350);
    EXPECT_EQ(deletes, 2);
}

TEST_F(keyboard_test, stick_moves_like_the_dpad_once_per_push)
{
    keyboard_show(kb_variant_text, "");
    handle(joy_axis(0, 20000));
    EXPECT_EQ(kb().sel_col, 1);
    handle(joy_axis(0, 30000));  // still pushed: no new move
    EXPECT_EQ(kb().sel_col, 1);
    hold_for(350);  // but it repeats like a held direction
    EXPECT_EQ(kb().sel_col, 2);
    handle(joy_axis(0, 100));
    hold_for(350);
    EXPECT_EQ(kb().sel_col, 2);
    handle(joy_axis(1, -16001));
    EXPECT_EQ(kb().sel_row, 3);
    handle(joy_axis(1, -16000));  // within the threshold: released
    handle(joy_axis(1, 16001));
    EXPECT_EQ(kb().sel_row, 0);
    handle(joy_axis(3, 30000));  // other axes: taken, nothing moves
    EXPECT_EQ(kb().sel_row, 0);
}

TEST_F(keyboard_test, text_bar_shows_the_field_masked_or_plain)
{
    keyboard_show(kb_variant_masked, "");
    keyboard_set_field_text("ẩb c");
    g_autofree char *masked = keyboard_bar_text();
    EXPECT_STREQ(masked, "••••|");
    keyboard_show(kb_variant_text, "");
    g_autofree char *empty = keyboard_bar_text();
    EXPECT_STREQ(empty, "|");
    keyboard_set_field_text("hello");
    g_autofree char *plain = keyboard_bar_text();
    EXPECT_STREQ(plain, "hello|");

    // A long field text shows its right-hand end with the caret; the bar
    // is drawn in its own colour and the label in blue.
    std::string long_text(200, 'm');
    keyboard_set_field_text(long_text.c_str());
    keyboard_draw();
    SDL_Rect bar = keyboard_bar_rect();
    SDL_Color background = pixel(bar.x + 2, bar.y + 2);
    EXPECT_EQ(background.r, 41);
    EXPECT_EQ(background.g, 42);
    EXPECT_EQ(background.b, 45);
    bool blue_label = false;
    for (int x = 16; x < 60 && !blue_label; x++)
        for (int y = bar.y; y < bar.y + bar.h; y++) {
            SDL_Color c = pixel(x, y);
            if (c.b > 200 && c.r < 160 && c.r > 100)
                blue_label = true;
        }
    EXPECT_TRUE(blue_label);
    // The caret sits at the right end, inside the bar's margin.
    bool caret = false;
    for (int x = 1024 - 40; x < 1024 - 16; x++)
        for (int y = bar.y; y < bar.y + bar.h; y++)
            if (pixel(x, y).r > 150)
                caret = true;
    EXPECT_TRUE(caret);
}

}  // namespace
