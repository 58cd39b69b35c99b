// The SDL platform's objects without a web process: toplevel size, scale
// and state, the view taking its toplevel's size, set_view_height, the
// input-method context opening and closing the keyboard, and the event
// loop's mapping of SDL input to page events.
#include <fstream>
#include <sstream>

#include <wpe/headless/wpe-headless.h>

#include "clock.h"
#include "event_loop.h"
#include "input.h"
#include "input_method_sdl.h"
#include "keyboard.h"
#include "login_ui.h"
#include "run.h"
#include "selection.h"
#include "state_changes.h"
#include "toplevel_sdl.h"
#include "ui_callbacks.h"
#include "ui_state.h"
#include "ui_window.h"
#include "unit_fixture.h"

namespace {

using platform_test = ui_unit_test;

void toplevel_size(WPEToplevel *toplevel, int *w, int *h) { wpe_toplevel_get_size(toplevel, w, h); }

TEST_F(platform_test, toplevel_reports_logical_screen_and_refuses_resizes)
{
    // The sizes are logical ones: the 1024 x 768 screen at scale 1.25 gives 819.2 x 614.4,
    // reported as 819 x 614.
    g_autoptr(WPEToplevel) toplevel = wpe_display_create_toplevel(display, 1);
    ASSERT_TRUE(WPE_IS_TOPLEVEL_SDL(toplevel));
    int w = 0, h = 0;
    toplevel_size(toplevel, &w, &h);
    EXPECT_EQ(w, 819);
    EXPECT_EQ(h, 614);
    EXPECT_DOUBLE_EQ(wpe_toplevel_get_scale(toplevel), 1.0);
    EXPECT_EQ((int)wpe_toplevel_get_state(toplevel), 5);
    EXPECT_FALSE(wpe_toplevel_resize(toplevel, 400, 300));
    toplevel_size(toplevel, &w, &h);
    EXPECT_EQ(w, 819);

    // The view takes the toplevel's size and is mapped.
    wpe_view_set_toplevel(WPE_VIEW(view), toplevel);
    EXPECT_EQ(wpe_view_get_width(WPE_VIEW(view)), 819);
    EXPECT_EQ(wpe_view_get_height(WPE_VIEW(view)), 614);
    EXPECT_TRUE(wpe_view_get_mapped(WPE_VIEW(view)));

    // The keyboard's 300 pixels leave 468 screen pixels: 819 x 374.
    set_view_height(768 - keyboard_height());
    EXPECT_EQ(ui().view_height, 468);
    // set_view_height takes screen pixels while the view and its toplevel report logical ones: 468
    // / 1.25 is 374.4, reported as 374. The width stays as it was.
    EXPECT_EQ(wpe_view_get_height(WPE_VIEW(view)), 374);
    toplevel_size(toplevel, &w, &h);
    EXPECT_EQ(h, 374);
    EXPECT_TRUE(ui().dirty);

    wpe_view_set_toplevel(WPE_VIEW(view), nullptr);
    EXPECT_FALSE(wpe_view_get_mapped(WPE_VIEW(view)));
}

TEST_F(platform_test, view_of_a_sizeless_toplevel_is_mapped_without_a_size)
{
    // A view gets its toplevel as it is made (from the display).
    EXPECT_TRUE(WPE_IS_TOPLEVEL_SDL(wpe_view_get_toplevel(WPE_VIEW(view))));
    // One zero dimension is enough: the height of 768 is usable, yet the view is expected to take
    // neither. The screen has to change before wpe_view_new, because the view picks up its
    // toplevel and size while it is being made.
    ui_set_screen(0, 768, 1.25);
    g_autoptr(WPEView) sizeless = wpe_view_new(display);
    ASSERT_NE(wpe_view_get_toplevel(sizeless), nullptr);
    EXPECT_TRUE(wpe_view_get_mapped(sizeless));
    EXPECT_EQ(wpe_view_get_width(sizeless), 0);
    EXPECT_EQ(wpe_view_get_height(sizeless), 0);
}

// The device UI's state is its display's: another display starts from
// nothing and leaves this one's alone, and while the primary display is
// not an SDL one (a headless run) the device UI's calls change nothing.
TEST_F(platform_test, state_belongs_to_its_display)
{
    pointer_place(100, 200);
    ui_set_overlay(true);
    // The new display becomes the current one at once, so ui() and the calls up to
    // wpe_display_set_primary below act on its state. The pointer_place(5, 5) lands there, which
    // is why the first display must still have its pointer at 100, 200.
    g_autoptr(WPEDisplay) other = ui_create_display();
    EXPECT_EQ(ui().renderer, nullptr);
    EXPECT_EQ(ui_screen_height(), 0);
    EXPECT_FALSE(ui_overlay_shown());
    pointer_place(5, 5);
    wpe_display_set_primary(display);
    EXPECT_DOUBLE_EQ(ui().pointer_x, 100);
    EXPECT_DOUBLE_EQ(ui().pointer_y, 200);
    EXPECT_TRUE(ui_overlay_shown());
    // The overlay is switched off here so that the ui_set_overlay(true) made under the headless
    // display would show up in the last checks if it reached this state.
    ui_set_overlay(false);

    g_autoptr(WPEDisplay) headless = wpe_display_headless_new();
    wpe_display_set_primary(headless);
    EXPECT_EQ(ui_current(), nullptr);
    EXPECT_EQ(current_keyboard(), nullptr);
    // The events and calls that follow would each leave a mark on an SDL display: a held hat, a
    // view height of 100, an overlay, page events. With no current state they have to return
    // without touching anything.
    SDL_Event a = joy_button(joy_a, true), hat = joy_hat(SDL_HAT_RIGHT);
    handle_ui_event(&a);
    handle_ui_event(&hat);
    move_pointer_from_controls();
    set_view_height(100);
    ui_set_overlay(true);
    ui_request_redraw();
    draw_frame();
    EXPECT_FALSE(ui_overlay_shown());
    EXPECT_FALSE(keyboard_visible());
    EXPECT_TRUE(events.empty());

    wpe_display_set_primary(display);
    // Back on the SDL display, its height, overlay and hat are as they were before the headless
    // calls.
    EXPECT_EQ(ui().view_height, 768);
    EXPECT_FALSE(ui().overlay);
    EXPECT_EQ(ui().hat, 0);
}

// Input-method contexts as WebKit makes them, and the keyboard they open.
class input_method_test : public ui_unit_test {
protected:
    void SetUp() override
    {
        ui_unit_test::SetUp();
        keyboard_callbacks callbacks = ui_keyboard_callbacks();
        // The keyboard is set up with the UI's own callbacks instead of the fixture's recording
        // ones, so its keys reach the focused context and opening or closing it changes the view
        // height. These tests therefore check `committed` and `events`, not `commits`.
        ASSERT_TRUE(keyboard_init(ui().renderer, 1024, 768, test_font, &callbacks, 1.0f));
        toplevel = wpe_display_create_toplevel(display, 1);
        wpe_view_set_toplevel(WPE_VIEW(view), toplevel);
        context = wpe_input_method_context_new(WPE_VIEW(view));
        other = wpe_input_method_context_new(WPE_VIEW(view));
        // The lambda captures nothing, so the plus sign can turn it into the plain function
        // pointer that G_CALLBACK needs; the string travels as the user data. Text is appended, so
        // `committed` holds everything committed since SetUp.
        g_signal_connect(context, "committed",
                         G_CALLBACK(+[](WPEInputMethodContext *, const char *text, gpointer d) {
                             *(std::string *)d += text;
                         }),
                         &committed);
    }
    void TearDown() override
    {
        // The contexts go first, then the view lets go of the toplevel before this fixture drops
        // its reference. The base class tears down last because the view comes from it.
        // g_clear_object accepts null, so a test may release a context itself.
        g_clear_object(&context);
        g_clear_object(&other);
        wpe_view_set_toplevel(WPE_VIEW(view), nullptr);
        g_clear_object(&toplevel);
        ui_unit_test::TearDown();
    }
    // A click by A (down and up) through the event loop; the pointer
    // events it sends are not kept in `events`.
    void click()
    {
        // Cutting the list back to this size drops only what the click added, so tests can count
        // the events that come after it. The click reaches the page only while the keyboard is
        // closed; an open keyboard takes A as a key press.
        size_t before = events.size();
        SDL_Event down = joy_button(joy_a, true), up = joy_button(joy_a, false);
        handle_ui_event(&down);
        handle_ui_event(&up);
        events.resize(before);
    }

    // These start as null because TearDown also runs when an assertion ends SetUp early.
    WPEToplevel *toplevel = nullptr;
    WPEInputMethodContext *context = nullptr, *other = nullptr;
    std::string committed;
};

TEST_F(input_method_test, focus_opens_the_keyboard_only_after_a_click)
{
    wpe_input_method_context_focus_in(context);
    EXPECT_FALSE(keyboard_visible()) << "focus by a script";
    // The context becomes the current one even though the keyboard stays closed: following the
    // focus and opening the keyboard are separate decisions.
    EXPECT_EQ((gpointer)ui().current_im_context, (gpointer)context);
    EXPECT_EQ(ui().view_height, 768);

    click();
    wpe_input_method_context_focus_in(context);
    EXPECT_TRUE(keyboard_visible());
    EXPECT_EQ(ui().view_height, 468);
    EXPECT_EQ(wpe_view_get_height(WPE_VIEW(view)), 374);

    // Another context's reports change nothing.
    wpe_input_method_context_set_surrounding(other, "elsewhere", 9, 0, 0);
    wpe_input_method_context_focus_out(other);
    EXPECT_TRUE(keyboard_visible());
    EXPECT_EQ(kb().field_text, std::string());

    // The length argument of 5 limits the text, so only "typed" of "typed text" arrives. The
    // string need not end where the field's text ends.
    wpe_input_method_context_set_surrounding(context, "typed text", 5, 5, 5);
    EXPECT_STREQ(kb().field_text, "typed");

    // Keys reach the focused field.
    keyboard_select(0, 0);
    // The press goes straight to the keyboard and not through the event loop. It commits the
    // selected key "q", which comes back through the context's "committed" signal.
    SDL_Event a = joy_button(1, true);
    keyboard_handle_event(&a);
    EXPECT_EQ(committed, "q");

    wpe_input_method_context_focus_out(context);
    EXPECT_FALSE(keyboard_visible());
    EXPECT_EQ(ui().current_im_context, nullptr);
    EXPECT_EQ(ui().view_height, 768);
    EXPECT_EQ(wpe_view_get_height(WPE_VIEW(view)), 614);
}

// A field's focus belongs to the click before it, however late the page
// gives it, unless the user did something else to the page in between.
TEST_F(input_method_test, focus_after_a_click_opens_the_keyboard_however_late)
{
    SDL_Event motion{}, tab{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 300;
    tab.type = SDL_KEYDOWN;
    tab.key.keysym.sym = SDLK_TAB;
    const SDL_Event a_down = joy_button(joy_a, true), a_up = joy_button(joy_a, false);
    // Each row sends `before` through the event loop, then focuses the field. Pointing and
    // scrolling leave the click in force, while START, B or a key cancels it, and a new click
    // counts afresh. The rows share one fixture, so the first one must run before there has been a
    // click.
    struct {
        const char *what;
        std::vector<SDL_Event> before;
        bool opens;
    } cases[] = {
        {"nothing", {}, false},
        {"a click", {a_down, a_up}, true},
        {"a click, then pointing and scrolling",
         {a_down, a_up, motion, joy_hat(SDL_HAT_DOWN), joy_hat(SDL_HAT_CENTERED),
          joy_button(joy_r, true), joy_axis(0, 30000), joy_axis(0, 0)},
         true},
        {"a click, then START", {a_down, a_up, joy_button(joy_start, true)}, false},
        {"a click, then B", {a_down, a_up, joy_button(joy_b, true)}, false},
        {"a click, then a key", {a_down, a_up, tab}, false},
        {"a click, a key, another click", {a_down, a_up, tab, a_down, a_up}, true},
    };
    for (const auto &c : cases) {
        for (const SDL_Event &e : c.before)
            handle_ui_event(&e);
        // This moves the test clock without waiting, so a time limit of less than five seconds on
        // the click would make the opening rows fail.
        clock_advance_for_test(5 * G_USEC_PER_SEC);  // a slow page
        wpe_input_method_context_focus_in(context);
        EXPECT_EQ(keyboard_visible(), c.opens) << c.what;
        EXPECT_EQ(ui().view_height, c.opens ? 468 : 768) << c.what;
        wpe_input_method_context_focus_out(context);
        // This one is fatal because a keyboard left open would take the next row's A press as a
        // key, and that row would no longer test a click on the page.
        ASSERT_FALSE(keyboard_visible());
    }

    // A click opens the keyboard once: a focus the page makes later is its own.
    click();
    wpe_input_method_context_focus_in(context);
    ASSERT_TRUE(keyboard_visible());
    wpe_input_method_context_focus_out(context);
    wpe_input_method_context_focus_in(context);
    EXPECT_FALSE(keyboard_visible()) << "a second focus without a click";

    // Within a focused field a click that moves to another field brings
    // only a new purpose; that opens the keyboard too.
    click();
    clock_advance_for_test(5 * G_USEC_PER_SEC);
    // No focus_in is sent here: the context still has the focus from the call above, which opened
    // nothing for lack of a click. The new purpose alone has to use up the fresh click.
    wpe_input_method_context_set_input_purpose(context, WPE_INPUT_PURPOSE_PASSWORD);
    EXPECT_TRUE(keyboard_visible());
    EXPECT_EQ(kb().variant, kb_variant_masked);
}

TEST_F(input_method_test, b_closes_and_a_later_focus_out_leaves_the_page_area)
{
    click();
    wpe_input_method_context_focus_in(context);
    ASSERT_TRUE(keyboard_visible());
    SDL_Event b = joy_button(0, true);
    keyboard_handle_event(&b);
    EXPECT_FALSE(keyboard_visible());
    EXPECT_EQ(ui().view_height, 768);

    // 500 is neither the full 768 nor the 468 beside the keyboard, so a focus_out that set the
    // height again would be noticed. B has already given the area back, and losing the focus later
    // may only clear the current context.
    set_view_height(500);  // something else owns the page area now
    wpe_input_method_context_focus_out(context);
    EXPECT_EQ(ui().current_im_context, nullptr);
    EXPECT_EQ(ui().view_height, 500);
}

TEST_F(input_method_test, submit_sends_return_and_closes)
{
    click();
    wpe_input_method_context_focus_in(context);
    SDL_Event start = joy_button(7, true);
    keyboard_handle_event(&start);
    EXPECT_FALSE(keyboard_visible());
    EXPECT_EQ(ui().view_height, 768);
    // click() removed its own pointer events, so these two are exactly what the submit sent.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, WPE_EVENT_KEYBOARD_KEY_DOWN);
    EXPECT_EQ(events[0].keyval, 0xFF0Du);
    EXPECT_EQ(events[1].type, WPE_EVENT_KEYBOARD_KEY_UP);

    // Delete sends BackSpace; nothing is committed without a context.
    click();
    wpe_input_method_context_focus_in(context);
    SDL_Event x = joy_button(3, true);
    keyboard_handle_event(&x);
    EXPECT_EQ(events.back().keyval, 0xFF08u);
    // The context is released while the keyboard is still open. The UI must drop its pointer by
    // then, or the space that Y types next would go to a freed object.
    g_clear_object(&context);
    EXPECT_EQ(ui().current_im_context, nullptr) << "a disposed context is forgotten";
    SDL_Event y = joy_button(2, true);
    keyboard_handle_event(&y);  // must not crash
}

TEST_F(input_method_test, purposes_choose_the_variant)
{
    struct {
        WPEInputPurpose purpose;
        int variant;
    } cases[] = {
        {WPE_INPUT_PURPOSE_FREE_FORM, kb_variant_text},
        {WPE_INPUT_PURPOSE_ALPHA, kb_variant_text},
        {WPE_INPUT_PURPOSE_DIGITS, kb_variant_numeric},
        {WPE_INPUT_PURPOSE_NUMBER, kb_variant_numeric},
        {WPE_INPUT_PURPOSE_PHONE, kb_variant_numeric},
        {WPE_INPUT_PURPOSE_URL, kb_variant_url},
        {WPE_INPUT_PURPOSE_EMAIL, kb_variant_email},
        {WPE_INPUT_PURPOSE_NAME, kb_variant_text},
        {WPE_INPUT_PURPOSE_PASSWORD, kb_variant_masked},
        {WPE_INPUT_PURPOSE_PIN, kb_variant_masked},
        {WPE_INPUT_PURPOSE_TERMINAL, kb_variant_text},
        {WPE_INPUT_PURPOSE_SEARCH, kb_variant_text},
    };
    for (const auto &c : cases) {
        // No row sends focus_out, so from the second row on the purpose changes on a context that
        // already has the focus.
        wpe_input_method_context_set_input_purpose(context, c.purpose);
        click();
        wpe_input_method_context_focus_in(context);
        EXPECT_EQ(kb().variant, c.variant) << (int)c.purpose;
        // The numeric variant opens on the first symbol page, which has the digits; the others
        // open on the letters, the masked one for a PIN included.
        EXPECT_EQ(kb().page, c.variant == kb_variant_numeric ? 1 : 0);
    }
}

// The event loop's page mapping, with events read back from the view.
using event_loop_test = ui_unit_test;

// The hat held in this position, as the event loop learns it.
void hold_hat(uint8_t value)
{
    // The position stays in force until the next hat event, so one call is enough for any number
    // of move_pointer_from_controls ticks.
    SDL_Event hat = joy_hat(value);
    handle_ui_event(&hat);
}

TEST_F(event_loop_test, dpad_moves_five_pixels_per_tick_and_stops_at_the_edges)
{
    hold_hat(SDL_HAT_RIGHT | SDL_HAT_DOWN);
    move_pointer_from_controls();
    EXPECT_DOUBLE_EQ(ui().pointer_x, 517);
    EXPECT_DOUBLE_EQ(ui().pointer_y, 389);
    ASSERT_EQ(events.size(), 1u);
    // Page events carry logical coordinates: 512 + 5 = 517 screen pixels become 413.6, and the
    // step of 5 becomes 4.
    EXPECT_DOUBLE_EQ(events[0].x, 517 / 1.25);
    EXPECT_DOUBLE_EQ(events[0].dx, 4);
    EXPECT_DOUBLE_EQ(events[0].dy, 4);

    // One step from here would reach 1026 and -4, so the pointer stops at 1023 and 0, the last
    // pixel and the first.
    pointer_place(1021, 1);
    hold_hat(SDL_HAT_RIGHT | SDL_HAT_UP);
    move_pointer_from_controls();
    EXPECT_DOUBLE_EQ(ui().pointer_x, 1023);
    EXPECT_DOUBLE_EQ(ui().pointer_y, 0);
    EXPECT_DOUBLE_EQ(events.back().dx, 4) << "the requested delta, not the clamped one";
    EXPECT_DOUBLE_EQ(events.back().dy, -4);

    hold_hat(SDL_HAT_CENTERED);
    size_t before = events.size();
    move_pointer_from_controls();
    EXPECT_EQ(events.size(), before) << "no motion, no event";
}

TEST_F(event_loop_test, stick_dead_zone)
{
    struct {
        int axis0, axis1;
        double dx, dy;
    } cases[] = {
        {6000, -6000, 0, 0},
        {6001, 0, 1.2002, 0},
        {-6001, 32767, -1.2002, 6.5534},
        {0, -32768, 0, -6.5536},
    };
    for (const auto &c : cases) {
        // Starting from the centre keeps the edges out of play, so the distance from it is the
        // step. Each row sets both axes, since a value stays until the next event for its axis.
        pointer_place(512, 384);
        SDL_Event e0 = joy_axis(0, c.axis0), e1 = joy_axis(1, c.axis1);
        handle_ui_event(&e0);
        handle_ui_event(&e1);
        move_pointer_from_controls();
        EXPECT_NEAR(ui().pointer_x - 512, c.dx, 1e-9) << c.axis0;
        EXPECT_NEAR(ui().pointer_y - 384, c.dy, 1e-9) << c.axis1;
    }
}

TEST_F(event_loop_test, buttons_click_scroll_and_press_return)
{
    // Without this an earlier test's choice could satisfy the selection_is_recent check below.
    reset_selection();
    pointer_place(100, 50);
    SDL_Event events_in[] = {joy_button(1, true), joy_button(1, false), joy_button(4, true),
                             joy_button(5, true), joy_button(7, true),  joy_button(8, true),
                             joy_button(2, true), joy_button(4, false)};
    for (const SDL_Event &e : events_in)
        handle_ui_event(&e);
    // Eight inputs make six events: down and up for A, one scroll each for L and R, and a key down
    // and up for START. Buttons 8 and 2 and the release of L send nothing.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].type, WPE_EVENT_POINTER_DOWN);
    EXPECT_EQ(events[0].button, 1u);
    EXPECT_EQ(events[0].press_count, 1u);
    // The modifiers describe the state after the event: the press already includes its own button,
    // and the release no longer does.
    EXPECT_EQ(events[0].modifiers, (unsigned)WPE_MODIFIER_POINTER_BUTTON1);
    EXPECT_DOUBLE_EQ(events[0].x, 80);
    EXPECT_DOUBLE_EQ(events[0].y, 40);
    EXPECT_EQ(events[1].type, WPE_EVENT_POINTER_UP);
    EXPECT_EQ(events[1].press_count, 0u);
    EXPECT_EQ(events[1].modifiers, 0u);
    EXPECT_TRUE(selection_is_recent()) << "A counts as choosing a search result";
    EXPECT_EQ(events[2].type, WPE_EVENT_SCROLL);
    EXPECT_DOUBLE_EQ(events[2].dy, 176) << "L scrolls up";
    EXPECT_DOUBLE_EQ(events[3].dy, -176) << "R scrolls down";
    EXPECT_EQ(events[4].type, WPE_EVENT_KEYBOARD_KEY_DOWN);
    EXPECT_EQ(events[4].keyval, 0xFF0Du);
    EXPECT_EQ(events[5].type, WPE_EVENT_KEYBOARD_KEY_UP);
    EXPECT_TRUE(ui().dirty);
}

TEST_F(event_loop_test, mouse_and_keys)
{
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 300;
    motion.motion.y = 200;
    handle_ui_event(&motion);
    EXPECT_DOUBLE_EQ(ui().pointer_x, 300);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, WPE_EVENT_POINTER_MOVE);
    EXPECT_DOUBLE_EQ(events[0].x, 240);
    EXPECT_DOUBLE_EQ(events[0].y, 160);

    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = 3;
    handle_ui_event(&button);
    EXPECT_EQ(events.back().button, 3u);
    EXPECT_EQ(events.back().modifiers, (unsigned)WPE_MODIFIER_POINTER_BUTTON3);

    struct {
        SDL_Keycode key;
        unsigned keyval;
    } keys[] = {{SDLK_RETURN, 0xFF0D}, {SDLK_BACKSPACE, 0xFF08}, {SDLK_TAB, 0xFF09}};
    for (const auto &k : keys) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k.key;
        size_t before = events.size();
        handle_ui_event(&e);
        // One SDL key press makes both the down and the up event, so the page never waits for a
        // release from SDL.
        ASSERT_EQ(events.size(), before + 2);
        EXPECT_EQ(events.back().keyval, k.keyval);
    }
    SDL_Event letter{};
    letter.type = SDL_KEYDOWN;
    letter.key.keysym.sym = SDLK_a;
    size_t before = events.size();
    handle_ui_event(&letter);
    EXPECT_EQ(events.size(), before);
}

TEST_F(event_loop_test, hidden_ui_ignores_input_but_quits_on_close)
{
    start_ui(false);
    SDL_Event a = joy_button(1, true), hat = joy_hat(SDL_HAT_UP);
    handle_ui_event(&a);
    handle_ui_event(&hat);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(ui().hat, 0);

    run_set_main_loop(g_main_loop_new(nullptr, FALSE));
    // The close request is sent from inside the running loop, because there must be a loop to quit
    // when it arrives. The callback runs once.
    g_idle_add(
        +[](gpointer) -> gboolean {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            handle_ui_event(&quit);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    // If the request is ignored, this ends the loop after five seconds and reports a failure
    // instead of letting the test hang.
    guint guard = g_timeout_add_seconds(
        5,
        +[](gpointer) -> gboolean {
            ADD_FAILURE() << "the close request did not end the loop";
            g_main_loop_quit(run_main_loop());
            return G_SOURCE_REMOVE;
        },
        nullptr);
    g_main_loop_run(run_main_loop());
    // A guard left in place could fire in a later test's loop and fail that test.
    g_source_remove(guard);
    run_set_main_loop(nullptr);
}

TEST_F(event_loop_test, keyboard_takes_the_pad_and_the_pointer_stays)
{
    keyboard_show(kb_variant_text, "");
    SDL_Event hat = joy_hat(SDL_HAT_RIGHT), a = joy_button(1, true);
    handle_ui_event(&hat);
    handle_ui_event(&a);
    // The hat was pushed to the right, but the keyboard used it to go from "q" to "w". This tick
    // must not move the pointer with it as well.
    move_pointer_from_controls();
    EXPECT_EQ(kb().sel_col, 1);
    EXPECT_TRUE(events.empty());
    EXPECT_DOUBLE_EQ(ui().pointer_x, 512);
    EXPECT_EQ(commits, (std::vector<std::string>{"w"}));
}

TEST_F(event_loop_test, overlay_gets_its_input_and_nothing_else_moves)
{
    // The callback captures nothing, so the list it fills has to be static. It is cleared because
    // a static keeps its contents when the test is repeated in one process.
    static std::vector<Uint32> seen;
    seen.clear();
    ui_callbacks callbacks = web_ui_callbacks();
    callbacks.overlay_input = [](const SDL_Event *e) { seen.push_back(e->type); };
    ui_set_callbacks(callbacks);
    ui_set_overlay(true);
    SDL_Event in[] = {joy_hat(SDL_HAT_DOWN), joy_button(1, true), joy_button(1, false),
                      joy_axis(0, 30000), joy_button(9, true)};
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 10;
    for (const SDL_Event &e : in)
        handle_ui_event(&e);
    handle_ui_event(&motion);
    move_pointer_from_controls();
    ui_set_callbacks(web_ui_callbacks());
    // Of the six inputs only the hat and the A press reach the overlay; the release of A, the
    // stick, button 9 and the mouse do not.
    EXPECT_EQ(seen, (std::vector<Uint32>{SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN}));
    EXPECT_TRUE(events.empty());
    EXPECT_DOUBLE_EQ(ui().pointer_x, 512);
    // The hat position is still recorded under an overlay, but the tick above did not turn it into
    // pointer movement.
    EXPECT_EQ(ui().hat, SDL_HAT_DOWN);
}

}  // namespace
