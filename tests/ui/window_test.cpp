// The device UI in a real window under Xvfb with a real web view: what
// the page looks like on screen, input from the pad (synthetic SDL events)
// and from X (xdotool) reaching the page, and the on-screen keyboard
// typing into page fields.
#include "event_loop.h"
#include "input_method_sdl.h"
#include "keyboard.h"
#include "run.h"
#include "run_child.h"
#include "ui_state.h"
#include "web_program.h"
#include "window_fixture.h"

namespace {

// The device UI's state and its keyboard, as the tests read them.
const ui_state &ui() { return *ui_current(); }
const keyboard_state &kb() { return *current_keyboard(); }

// Left half green, right half red, tall enough to scroll; records the
// pointer, clicks and keys it sees.
const char colour_page[] = R"html(<!doctype html>
<html><body style="margin:0;height:3000px">
<div style="position:fixed;left:0;top:0;width:50vw;height:100vh;background:rgb(20,200,60)"></div>
<div style="position:fixed;left:50vw;top:0;width:50vw;height:100vh;background:rgb(200,30,40)"></div>
<script>
window.seen = {move: null, clicks: [], keys: []};
addEventListener('mousemove', e => seen.move = [e.clientX, e.clientY]);
addEventListener('click', e => seen.clicks.push([e.clientX, e.clientY]));
addEventListener('keydown', e => seen.keys.push(e.key));
</script></body></html>)html";

// Three fields stacked at the top of a blue page.
const char form_page[] = R"html(<!doctype html>
<html><body style="margin:0;background:rgb(30,60,200)">
<input id="name" type="text" style="position:absolute;left:40px;top:20px;width:300px;height:40px">
<input id="pass" type="password" style="position:absolute;left:40px;top:100px;width:300px;height:40px">
<input id="mail" type="email" style="position:absolute;left:40px;top:180px;width:300px;height:40px">
</body></html>)html";

std::string layout_size() { return "innerWidth + 'x' + innerHeight"; }

class device_ui_test : public window_test {
protected:
    // Moves the pointer (screen pixels) with a mouse motion event.
    void point_at(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        push(e);
        ASSERT_TRUE(wait_for([&] { return ui().pointer_x == x && ui().pointer_y == y; }));
    }
    // Clicks a field with A and waits for the keyboard.
    void open_keyboard_on(int x, int y)
    {
        point_at(x, y);
        press(joy_a);
        ASSERT_TRUE(wait_for([] { return keyboard_visible(); }))
            << "the keyboard did not open after the click";
        ASSERT_TRUE(wait_for_eval(layout_size(), "\"819x374\""));
    }
    void move_highlight(uint8_t direction)
    {
        hat(direction);
        hat(SDL_HAT_CENTERED);
    }
    std::string value_of(const char *id)
    {
        return eval(std::string("document.getElementById('") + id + "').value");
    }
    bool bar_shows(const std::string &text)
    {
        return wait_for([&] {
            g_autofree char *bar = keyboard_bar_text();
            return text == bar;
        });
    }
};

TEST_F(device_ui_test, page_appears_stretched_with_pointer_mark_and_hint_line)
{
    ASSERT_TRUE(load_page("colours", colour_page));
    EXPECT_EQ(eval(layout_size()), "\"819x614\"");
    screen_image shot;
    ASSERT_TRUE(wait_for(
        [&] {
            shot = screenshot();
            return shot.is(100, 100, 20, 200, 60) && shot.is(900, 100, 200, 30, 40);
        },
        20s))
        << "page not on screen: " << shot.at(100, 100) << " / " << shot.at(900, 100);
    save_screenshot(build_path("ui-page.png"));

    // 409.5 of 819 logical pixels is the middle of the 1024-pixel screen.
    EXPECT_TRUE(shot.is(500, 200, 20, 200, 60)) << shot.at(500, 200);
    EXPECT_TRUE(shot.is(524, 200, 200, 30, 40)) << shot.at(524, 200);
    EXPECT_TRUE(shot.is(1023, 700, 200, 30, 40))
        << "stretched to the right edge: " << shot.at(1023, 700);
    // The pointer mark at the middle of the screen.
    for (auto [x, y] : {std::pair{506, 384}, {518, 385}, {512, 378}, {513, 390}})
        EXPECT_TRUE(shot.is(x, y, 255, 180, 60)) << x << "," << y << ": " << shot.at(x, y);
    EXPECT_TRUE(shot.is(505, 384, 20, 200, 60)) << shot.at(505, 384);
    // The hint line: a dark strip at the bottom with light text in it.
    EXPECT_TRUE(shot.is(1000, 762, 13, 14, 19)) << shot.at(1000, 762);
    int light = 0;
    for (int x = 8; x < 400; x++)
        for (int y = 745; y < 768; y++)
            light += shot.is(x, y, 235, 235, 244, 20);
    EXPECT_GT(light, 50) << "no hint text";
}

TEST_F(device_ui_test, pad_moves_clicks_scrolls_returns_and_goes_back)
{
    add_page("/second", "<p>second</p>");
    ASSERT_TRUE(load_page("colours", colour_page));

    // D-pad right for a while: 5 pixels per tick.
    hat(SDL_HAT_RIGHT);
    ASSERT_TRUE(wait_for([] { return ui().pointer_x >= 600; }));
    hat(SDL_HAT_CENTERED);
    // The stick down, beyond its dead zone.
    SDL_Event axis{};
    axis.type = SDL_JOYAXISMOTION;
    axis.jaxis.axis = 1;
    axis.jaxis.value = 30000;
    push(axis);
    ASSERT_TRUE(wait_for([] { return ui().pointer_y >= 450; }));
    axis.jaxis.value = 0;
    push(axis);
    // Once the event tick has taken the stick's release, the pointer stays.
    ASSERT_TRUE(wait_for([] { return ui().axes[1] == 0; }));
    int x = (int)(ui().pointer_x / 1.25), y = (int)(ui().pointer_y / 1.25);
    std::string at = "[" + std::to_string(x) + "," + std::to_string(y) + "]";
    wait_for_eval("seen.move.map(Math.floor)", at);

    press(joy_a);
    wait_for_eval("JSON.stringify(seen.clicks.map(c => c.map(Math.floor)))", "\"[" + at + "]\"");

    press(joy_r);
    wait_for_eval("scrollY", "176");
    press(joy_l);
    wait_for_eval("scrollY", "0");

    press(joy_start);
    wait_for_eval("seen.keys.join()", "\"Enter\"");

    webkit_web_view_load_uri(run_web_view(), "zvtest:///second");
    ASSERT_TRUE(wait_for([] {
        return g_strcmp0(webkit_web_view_get_uri(run_web_view()), "zvtest:///second") == 0
            && !webkit_web_view_is_loading(run_web_view());
    }));
    press(joy_b);
    EXPECT_TRUE(wait_for([] {
        return g_strcmp0(webkit_web_view_get_uri(run_web_view()), "zvtest:///colours") == 0;
    })) << webkit_web_view_get_uri(run_web_view());
}

TEST_F(device_ui_test, real_mouse_and_keys_through_x)
{
    ASSERT_TRUE(load_page("colours", colour_page));
    ASSERT_TRUE(xdotool({"mousemove", "400", "300"}));
    ASSERT_TRUE(wait_for([] { return ui().pointer_x == 400 && ui().pointer_y == 300; }))
        << ui().pointer_x << "," << ui().pointer_y;
    wait_for_eval("seen.move", "[320,240]");
    ASSERT_TRUE(xdotool({"click", "1"}));
    wait_for_eval("JSON.stringify(seen.clicks)", "\"[[320,240]]\"");
    ASSERT_TRUE(xdotool({"key", "Return", "Tab", "a"}));
    wait_for_eval("seen.keys.join()", "\"Enter,Tab\"");

    // A real click into a field opens the keyboard too.
    ASSERT_TRUE(load_page("form", form_page));
    ASSERT_TRUE(xdotool({"mousemove", "100", "50", "click", "1"}));
    EXPECT_TRUE(wait_for([] { return keyboard_visible(); }));
    wait_for_eval(layout_size(), "\"819x374\"");
}

TEST_F(device_ui_test, keyboard_opens_on_a_clicked_field_and_types)
{
    ASSERT_TRUE(load_page("form", form_page));
    open_keyboard_on(100, 50);
    ASSERT_EQ(kb().variant, kb_variant_text);

    press(joy_a);                   // q
    move_highlight(SDL_HAT_RIGHT);  // w
    press(joy_a);
    press(joy_l);       // shift for one letter
    press(joy_a);       // W
    press(joy_a);       // w
    press(joy_select);  // symbols: the same place is "2"
    press(joy_a);
    press(joy_select);
    press(joy_l);
    press(joy_l);  // locked
    press(joy_a);
    press(joy_a);
    press(joy_y);  // space
    press(joy_x);  // and delete it again
    wait_for_eval("document.getElementById('name').value", "\"qwWw2WW\"");
    EXPECT_TRUE(bar_shows("qwWw2WW|")) << "the text bar shows what the field reports";

    // The screen with the keyboard open: the page squeezed above it.
    // Wait for the typed text to show in the field (dark glyph pixels).
    screen_image shot;
    EXPECT_TRUE(wait_for([&] {
        shot = screenshot();
        int dark = 0;
        for (int y = 35; y < 70; y++)
            for (int x = 55; x < 200; x++)
                dark += shot.is(x, y, 0, 0, 0, 90);
        return dark > 100 && shot.is(900, 400, 30, 60, 200) && shot.is(1020, 470, 41, 42, 45);
    })) << "the typed text never reached the screen";
    EXPECT_TRUE(save_screenshot(build_path("ui-keyboard-open.png")));
    EXPECT_TRUE(shot.is(900, 400, 30, 60, 200)) << "page area: " << shot.at(900, 400);
    EXPECT_TRUE(shot.is(900, 467, 30, 60, 200, 8))
        << "page area ends at 468: " << shot.at(900, 467);
    EXPECT_TRUE(shot.is(1020, 470, 41, 42, 45)) << "text bar: " << shot.at(1020, 470);
    EXPECT_TRUE(shot.is(3, 600, 32, 33, 36)) << "panel: " << shot.at(3, 600);
    SDL_Rect sel = keyboard_key_rect(kb().sel_row, kb().sel_col);
    EXPECT_TRUE(shot.is(sel.x + 2, sel.y + 2, 138, 180, 248))
        << "highlight: " << shot.at(sel.x + 2, sel.y + 2);
    SDL_Rect shift = keyboard_key_rect(2, 0);
    EXPECT_TRUE(shot.is(shift.x + shift.w / 2, shift.y + shift.h - 9, 138, 180, 248))
        << "locked shift bar: " << shot.at(shift.x + shift.w / 2, shift.y + shift.h - 9);
    EXPECT_TRUE(shot.is(512, 384, 30, 60, 200)) << "no pointer mark while the keyboard is up";

    // B closes the keyboard and gives the page its full height back.
    press(joy_b);
    EXPECT_TRUE(wait_for([] { return !keyboard_visible(); }));
    wait_for_eval(layout_size(), "\"819x614\"");
    EXPECT_EQ(ui().view_height, 768);
    EXPECT_EQ(value_of("name"), "\"qwWw2WW\"");
}

TEST_F(device_ui_test, password_shows_bullets_and_email_offers_at)
{
    ASSERT_TRUE(load_page("form", form_page));
    open_keyboard_on(100, 150);
    EXPECT_EQ(kb().variant, kb_variant_masked);
    press(joy_a);
    move_highlight(SDL_HAT_RIGHT);
    press(joy_a);
    wait_for_eval("document.getElementById('pass').value", "\"qw\"");
    EXPECT_TRUE(bar_shows("••|"));

    // START submits: Return to the page and the keyboard closes.
    press(joy_start);
    EXPECT_TRUE(wait_for([] { return !keyboard_visible(); }));
    wait_for_eval(layout_size(), "\"819x614\"");

    // A click from the focused field straight into the next one.
    open_keyboard_on(100, 250);
    ASSERT_EQ(kb().variant, kb_variant_email);
    move_highlight(SDL_HAT_UP);     // wraps to the bottom row
    move_highlight(SDL_HAT_RIGHT);  // "@" in place of ","
    ASSERT_TRUE(wait_for([] { return kb().sel_row == 3 && kb().sel_col == 1; }));
    EXPECT_STREQ(keyboard_selected_key()->label, "@");
    press(joy_a);
    wait_for_eval("document.getElementById('mail').value", "\"@\"");
    EXPECT_TRUE(bar_shows("@|"));
}

TEST_F(device_ui_test, focus_from_a_script_without_a_click_does_not_open_the_keyboard)
{
    ASSERT_TRUE(load_page("form", form_page));
    eval("document.getElementById('name').focus(); document.activeElement.id");
    ASSERT_TRUE(wait_for([] { return ui().current_im_context != nullptr; }))
        << "the field's focus never reached the input method";
    EXPECT_FALSE(keyboard_visible());
    EXPECT_EQ(ui().view_height, 768);
    EXPECT_EQ(eval(layout_size()), "\"819x614\"");
}

// On a busy page the field's focus comes long after the click: when the
// page's script that holds up the click lets go, or when the page focuses
// the field itself in answer to the click. The keyboard opens for it.
TEST_F(device_ui_test, keyboard_opens_for_a_focus_that_comes_late_after_the_click)
{
    const std::string busy_page = std::string(form_page) + R"html(<script>
addEventListener('mousedown', () => {
  const end = Date.now() + 1500;
  while (Date.now() < end);
}, true);
</script>)html";
    const std::string late_focus_page = R"html(<!doctype html>
<html><body style="margin:0;background:rgb(30,60,200)">
<button style="position:absolute;left:40px;top:20px;width:300px;height:40px"
  onclick="setTimeout(() => document.getElementById('name').focus(), 1500)">Sign in</button>
<input id="name" type="text" style="position:absolute;left:40px;top:300px;width:300px;height:40px">
</body></html>)html";
    for (const auto &[name, page] :
         {std::pair{"busy", busy_page}, {"late-focus", late_focus_page}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(load_page(name, page));
        open_keyboard_on(100, 50);
        if (HasFatalFailure())
            return;
        press(joy_a);  // q
        wait_for_eval("document.getElementById('name').value", "\"q\"");
        press(joy_b);
        ASSERT_TRUE(wait_for([] { return !keyboard_visible(); }));
    }
}

// An answer that comes after its wait gave up goes nowhere: each later
// evaluation gets its own answer, not the late one.
TEST_F(device_ui_test, a_late_answer_is_not_taken_for_the_next_one)
{
    ASSERT_TRUE(load_page("form", form_page));
    // The page is busy for twice as long as the first wait can last however
    // the load stretches it (a busy emulated run stretched 100 ms past 2 s).
    auto busy = 2 * longest_test_deadline(100ms);
    EXPECT_EQ(eval("(() => { const end = Date.now() + " + std::to_string(busy.count())
                       + "; while (Date.now() < end); return 'late'; })()",
                   nullptr, 100ms),
              "");
    EXPECT_EQ(eval("'second'"), "\"second\"");
    EXPECT_EQ(eval("'third'"), "\"third\"");
}

// The program's release lets go of everything the run made: once it
// returns, the view, its web context and the display are finalized, so no
// reference of ours (a handler's data, a frame on screen, a pending
// evaluation's result) outlives the run.
TEST_F(device_ui_test, release_finalizes_the_view_its_web_context_and_the_display)
{
    ASSERT_TRUE(load_page("colour", colour_page));
    // The page's first frame: as long as the first test gives it.
    ASSERT_TRUE(wait_for([&] { return screenshot().is(100, 100, 20, 200, 60, 8); }, 20s))
        << "the page was never shown";
    EXPECT_EQ(eval("seen.keys.length"), "0");

    gpointer view = run_web_view();
    gpointer context = webkit_web_view_get_context(run_web_view());
    gpointer display = run_display();
    g_object_add_weak_pointer(G_OBJECT(view), &view);
    g_object_add_weak_pointer(G_OBJECT(context), &context);
    g_object_add_weak_pointer(G_OBJECT(display), &display);
    release_web_program();
    EXPECT_EQ(view, nullptr) << "the web view outlived the release";
    EXPECT_EQ(context, nullptr) << "the web context outlived the release";
    EXPECT_EQ(display, nullptr) << "the display outlived the release";
    if (view)
        g_object_remove_weak_pointer(G_OBJECT(view), &view);
    if (context)
        g_object_remove_weak_pointer(G_OBJECT(context), &context);
    if (display)
        g_object_remove_weak_pointer(G_OBJECT(display), &display);
}

}  // namespace
