/*
 * Builds a fresh device UI for each test, drawing into a memory surface, and collects what the UI
 * does. A test can call open_screen() again for another size, because it closes the previous
 * screen first. Page events reach the list through a signal handler on the view, keyboard results
 * through callbacks that get the fixture as their data. The joystick helpers only fill in SDL
 * events; passing them on is up to the caller.
 */
#include "unit_fixture.h"

#include "clock.h"
#include "display_sdl.h"
#include "keyboard.h"
#include "login_ui.h"
#include "present.h"
#include "reset.h"
#include "run.h"
#include "state_changes.h"
#include "ui_state.h"
#include "ui_window.h"

namespace {

gboolean record_event(WPEView *, WPEEvent *event, gpointer data)
{
    auto *list = (std::vector<sent_event> *)data;
    // Zeroed first, so fields that an event type does not set read as 0, such as press_count on a
    // release.
    sent_event e{};
    e.type = wpe_event_get_event_type(event);
    e.modifiers = wpe_event_get_modifiers(event);
    wpe_event_get_position(event, &e.x, &e.y);
    switch (e.type) {
    case WPE_EVENT_POINTER_DOWN:
    case WPE_EVENT_POINTER_UP:
        e.button = wpe_event_pointer_button_get_button(event);
        if (e.type == WPE_EVENT_POINTER_DOWN)
            e.press_count = wpe_event_pointer_button_get_press_count(event);
        break;
    case WPE_EVENT_POINTER_MOVE: wpe_event_pointer_move_get_delta(event, &e.dx, &e.dy); break;
    case WPE_EVENT_SCROLL: wpe_event_scroll_get_deltas(event, &e.dx, &e.dy); break;
    case WPE_EVENT_KEYBOARD_KEY_DOWN:
    case WPE_EVENT_KEYBOARD_KEY_UP: e.keyval = wpe_event_keyboard_get_keyval(event); break;
    default: break;
    }
    list->push_back(e);
    // TRUE marks the event as handled, which stops its emission.
    return TRUE;
}

}  // namespace

void ui_unit_test::SetUp()
{
    clock_set_for_test(start_us, 1'700'000'000'000'000);
    reset_web_core();
    start_ui(true);
    open_screen(1024, 768, 1.25);
}

void ui_unit_test::close_screen()
{
    // On the first call these pointers are still null, and the g_clear functions then do nothing.
    g_clear_object(&view);
    run_set_wpe_view(nullptr);
    // The display's state goes with it: the keyboard, the textures and the
    // renderer, which draws into the surface.
    run_set_display(nullptr);
    g_clear_object(&display);
    g_clear_pointer(&surface, SDL_FreeSurface);
}

void ui_unit_test::open_screen(int width, int height, double scale)
{
    close_screen();
    // Only the page events start afresh; commits and the keyboard counters carry over when a test
    // reopens the screen.
    events.clear();

    display = ui_create_display();
    ASSERT_TRUE(wpe_display_connect(display, nullptr));
    // Passes on an extra reference, so the fixture keeps its own until close_screen() drops it.
    run_set_display(WPE_DISPLAY(g_object_ref(display)));
    ui_set_callbacks(web_ui_callbacks());
    ui_set_screen(width, height, scale);
    surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    ui_use_renderer(renderer);

    keyboard_callbacks callbacks{
        [](const char *text, void *self) { ((ui_unit_test *)self)->commits.push_back(text); },
        [](void *self) { ((ui_unit_test *)self)->deletes++; },
        [](void *self) { ((ui_unit_test *)self)->submits++; },
        [](void *self) { ((ui_unit_test *)self)->dismisses++; },
        this,
    };
    ASSERT_TRUE(keyboard_init(renderer, width, height, test_font, &callbacks, 1.0f));

    view = WPE_VIEW_SDL(wpe_view_new(display));
    run_set_wpe_view(WPE_VIEW(view));
    g_signal_connect(view, "event", G_CALLBACK(record_event), &events);
}

void ui_unit_test::TearDown()
{
    close_screen();
    reset_web_core();
    clock_set_for_test(-1, -1);
}

SDL_Color ui_unit_test::pixel(int x, int y)
{
    // The pitch counts bytes and may include padding, so the row is found before indexing pixels.
    // For example, 0xFFFFB43C gives 255, 180, 60. x and y must lie inside the surface.
    auto *row = (const uint8_t *)surface->pixels + y * surface->pitch;
    uint32_t v = ((const uint32_t *)row)[x];
    return SDL_Color{(uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v, 255};
}

void ui_unit_test::fire_presentation()
{
    guint id = frames()->render_source;
    ASSERT_NE(id, 0u) << "no presentation scheduled";
    // Removed first so the main loop cannot run the same presentation again later.
    g_source_remove(id);
    present_pending(view);
}

const ui_state &ui() { return *ui_current(); }

const keyboard_state &kb() { return *current_keyboard(); }

SDL_Event joy_button(int button, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    e.jbutton.button = (Uint8)button;
    e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event joy_hat(uint8_t value)
{
    SDL_Event e{};
    e.type = SDL_JOYHATMOTION;
    e.jhat.value = value;
    return e;
}

SDL_Event joy_axis(int axis, int value)
{
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.axis = (Uint8)axis;
    // Values beyond the Sint16 range wrap: 40000 becomes -25536.
    e.jaxis.value = (Sint16)value;
    return e;
}
