#include "ui_window.h"

#include <SDL_ttf.h>

#include "display_sdl.h"
#include "event_loop.h"
#include "input_method_sdl.h"
#include "keyboard.h"
#include "present.h"
#include "state.h"
#include "ui_state.h"

namespace {

constexpr double window_scale = 1.25;
constexpr int fallback_width = 1024;
constexpr int fallback_height = 768;
constexpr int hint_points = 18;

void render_hint(const char *font_path, const char *hint)
{
    if (!hint || !font_path)
        return;
    TTF_Font *font = TTF_OpenFont(font_path, hint_points);
    if (!font)
        return;  // no hint line, not an error
    if (SDL_Surface *surface = TTF_RenderUTF8_Blended(font, hint, SDL_Color{235, 235, 244, 255})) {
        ui.hint_texture = SDL_CreateTextureFromSurface(ui.renderer, surface);
        SDL_FreeSurface(surface);
    }
    TTF_CloseFont(font);
}

}  // namespace

int ui_open_window(const ui_window_options &options)
{
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0)
        return exit_no_sdl;
    TTF_Init();
    SDL_DisplayMode mode{};
    SDL_GetDesktopDisplayMode(0, &mode);
    ui_set_screen(mode.w < 1 ? fallback_width : mode.w, mode.h < 1 ? fallback_height : mode.h,
                  window_scale);

    Uint32 flags =
        SDL_WINDOW_FULLSCREEN_DESKTOP | (options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    ui.window = SDL_CreateWindow(options.title, 0, 0, ui.screen_width, ui.screen_height, flags);
    if (!ui.window)
        return exit_no_window;
    ui.renderer = SDL_CreateRenderer(ui.window, -1, SDL_RENDERER_ACCELERATED);
    if (!ui.renderer)
        return exit_no_renderer;
    SDL_ShowCursor(SDL_DISABLE);
    if (SDL_NumJoysticks() > 0)
        ui.joystick = SDL_JoystickOpen(0);

    overlay_draw = options.overlay.draw;
    overlay_handle_event = options.overlay.handle_event;
    render_hint(options.font_path, options.hint);
    keyboard_callbacks callbacks = ui_keyboard_callbacks();
    if (!keyboard_init(ui.renderer, ui.screen_width, ui.screen_height, options.font_path,
                       &callbacks, 1.0f))
        return exit_no_keyboard;
    return 0;
}

bool ui_connect_display()
{
    worker.display = WPE_DISPLAY(g_object_new(WPE_TYPE_DISPLAY_SDL, nullptr));
    if (!wpe_display_connect(worker.display, nullptr))
        return false;
    wpe_display_set_primary(worker.display);
    return true;
}

void ui_close_window()
{
    if (ui.joystick)
        SDL_JoystickClose(ui.joystick);
    keyboard_fini();
    ui.frame_texture = nullptr;
    if (ui.shm_texture)
        SDL_DestroyTexture(ui.shm_texture);
    if (ui.hint_texture)
        SDL_DestroyTexture(ui.hint_texture);
    if (ui.renderer)
        SDL_DestroyRenderer(ui.renderer);
    if (ui.window)
        SDL_DestroyWindow(ui.window);
    ui = ui_state{};
    overlay_draw = nullptr;
    overlay_handle_event = nullptr;
    TTF_Quit();
    SDL_Quit();
}
