#include "ui_window.h"

#include <SDL_ttf.h>

#include "display_sdl.h"
#include "event_loop.h"
#include "input_method_sdl.h"
#include "keyboard.h"
#include "present.h"
#include "startup_failure.h"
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

// SDL's reason for the last failure, which it sometimes leaves empty.
const char *sdl_reason()
{
    const char *reason = SDL_GetError();
    return reason && *reason ? reason : "SDL gave no reason";
}

// The keyboard cannot do without its font; a font that does not open is
// reported here once, with the reason, before the keyboard tries it.
bool font_opens(const char *font_path)
{
    TTF_Font *font = font_path ? TTF_OpenFont(font_path, hint_points) : nullptr;
    if (!font)
        return false;
    TTF_CloseFont(font);
    return true;
}

}  // namespace

int ui_open_window(const ui_window_options &options)
{
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0)
        return startup_failure(exit_no_sdl,
                               "SDL could not be initialised (video and joystick): %s; check "
                               "DISPLAY or WAYLAND_DISPLAY, and SDL_VIDEODRIVER when it is set",
                               sdl_reason());
    if (TTF_Init() != 0)
        return startup_failure(exit_no_keyboard,
                               "SDL_ttf could not be initialised: %s; check the SDL2_ttf "
                               "library (libSDL2_ttf) and its FreeType",
                               sdl_reason());
    SDL_DisplayMode mode{};
    SDL_GetDesktopDisplayMode(0, &mode);
    ui_set_screen(mode.w < 1 ? fallback_width : mode.w, mode.h < 1 ? fallback_height : mode.h,
                  window_scale);

    Uint32 flags =
        SDL_WINDOW_FULLSCREEN_DESKTOP | (options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    ui.window = SDL_CreateWindow(options.title, 0, 0, ui.screen_width, ui.screen_height, flags);
    if (!ui.window)
        return startup_failure(exit_no_window,
                               "the full-screen window (%dx%d) could not be created: %s; check "
                               "the display server and SDL_VIDEODRIVER",
                               ui.screen_width, ui.screen_height, sdl_reason());
    ui.renderer = SDL_CreateRenderer(ui.window, -1, SDL_RENDERER_ACCELERATED);
    if (!ui.renderer)
        return startup_failure(exit_no_renderer,
                               "no accelerated renderer for the window: %s; check the OpenGL or "
                               "OpenGL ES driver (libEGL, libGLESv2) and SDL_RENDER_DRIVER",
                               sdl_reason());
    SDL_ShowCursor(SDL_DISABLE);
    if (SDL_NumJoysticks() > 0)
        ui.joystick = SDL_JoystickOpen(0);

    overlay_draw = options.overlay.draw;
    overlay_handle_event = options.overlay.handle_event;
    render_hint(options.font_path, options.hint);
    if (!font_opens(options.font_path))
        return startup_failure(exit_no_keyboard,
                               "the font %s could not be opened for the on-screen keyboard: %s; "
                               "set ZV_LOGIN_FONT to a readable TrueType font",
                               options.font_path ? options.font_path : "(none)", sdl_reason());
    keyboard_callbacks callbacks = ui_keyboard_callbacks();
    if (!keyboard_init(ui.renderer, ui.screen_width, ui.screen_height, options.font_path,
                       &callbacks, 1.0f))
        return startup_failure(exit_no_keyboard,
                               "the on-screen keyboard could not be created with the font %s: "
                               "%s; set ZV_LOGIN_FONT to a readable TrueType font",
                               options.font_path, sdl_reason());
    return 0;
}

int ui_connect_display()
{
    worker.display = WPE_DISPLAY(g_object_new(WPE_TYPE_DISPLAY_SDL, nullptr));
    g_autoptr(GError) error = nullptr;
    if (!wpe_display_connect(worker.display, &error))
        return startup_failure(exit_no_display,
                               "the window's display could not be connected: %s; check the "
                               "installation of WPE WebKit and its WPE Platform library",
                               error ? error->message : "no reason given");
    wpe_display_set_primary(worker.display);
    return 0;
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
