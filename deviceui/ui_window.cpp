/*
 * Starts the UI in dependency order: callbacks, SDL, SDL_ttf, screen geometry, window, renderer,
 * joystick, hint line, keyboard. The first step that fails, joystick and hint line aside, is
 * reported through startup_failure, whose result ui_open_window returns; what was already made
 * stays in the display's record until ui_close_window releases it. The later calls look the record
 * up through ui_current() and do nothing, or give false or 0, when there is none. Showing the
 * window, asking for a redraw or changing the overlay only marks the record dirty; nothing is
 * drawn here.
 */
#include "ui_window.h"

#include <cstdarg>
#include <cstdio>

#include <SDL_ttf.h>

#include "display_sdl.h"
#include "input_method_sdl.h"
#include "keyboard.h"
#include "ui_state.h"

namespace {

constexpr double window_scale = 1.25;
constexpr int fallback_width = 1024;
constexpr int fallback_height = 768;
constexpr int hint_points = 18;

// Needs the renderer and SDL_ttf to be up already. Each failure leaves hint_texture as it was, so
// start-up goes on without a hint line.
void render_hint(ui_state &ui, const char *font_path, const char *hint)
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
    // A null path fails without calling SDL_ttf, so SDL's error text is then not about the font.
    TTF_Font *font = font_path ? TTF_OpenFont(font_path, hint_points) : nullptr;
    if (!font)
        return false;
    TTF_CloseFont(font);
    return true;
}

// The program's report of a failed start, or a bare line without one.
int startup_failure(int status, const char *format, ...) G_GNUC_PRINTF(2, 3);

// The message is formatted once and handed on as an argument of "%s", so a percent sign in a font
// path or an SDL reason is not read as a format. With a callback installed, its return value
// replaces the given status as the result of ui_open_window.
int startup_failure(int status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    g_autofree char *text = g_strdup_vprintf(format, args);
    va_end(args);
    if (ui_program().startup_failure)
        return ui_program().startup_failure(status, "%s", text);
    fprintf(stderr, "%s\n", text);
    return status;
}

}  // namespace

WPEDisplay *ui_create_display()
{
    WPEDisplay *display = WPE_DISPLAY(g_object_new(WPE_TYPE_DISPLAY_SDL, nullptr));
    wpe_display_set_primary(display);
    return display;
}

int ui_open_window(WPEDisplay *display, const ui_window_options &options)
{
    ui_state *state = ui_state_of_display(display);
    // The callbacks are installed through ui_current(), while the window goes into this display's
    // record. Requiring the primary display makes both the same record. A refusal here returns
    // exit_no_sdl before the callbacks are installed, so the program's startup_failure is not
    // called.
    g_return_val_if_fail(state && display == wpe_display_get_primary(), exit_no_sdl);
    ui_state &ui = *state;
    // Comes before the first step that can fail, so that startup_failure can already reach the
    // program.
    ui_set_callbacks(options.callbacks);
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
    // Zeroed first, so a failed query leaves 0 x 0 and the fallback size is used. Width and height
    // fall back separately: 0 x 600 becomes 1024 x 600.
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
    // The index -1 lets SDL take the first driver that offers the requested acceleration.
    ui.renderer = SDL_CreateRenderer(ui.window, -1, SDL_RENDERER_ACCELERATED);
    if (!ui.renderer)
        return startup_failure(exit_no_renderer,
                               "no accelerated renderer for the window: %s; check the OpenGL or "
                               "OpenGL ES driver (libEGL, libGLESv2) and SDL_RENDER_DRIVER",
                               sdl_reason());
    SDL_ShowCursor(SDL_DISABLE);
    // Only the first joystick is opened. Having none, or failing to open it, leaves the pointer
    // null and does not stop the start.
    if (SDL_NumJoysticks() > 0)
        ui.joystick = SDL_JoystickOpen(0);

    render_hint(ui, options.font_path, options.hint);
    // The font is opened afresh here, so a failure reports the error of this attempt and not one
    // left by the hint line.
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

void ui_show_window()
{
    ui_state *ui = ui_current();
    if (!ui)
        return;
    if (ui->window)
        SDL_ShowWindow(ui->window);
    // Set even when no window exists, as with a renderer given by ui_use_renderer.
    ui->dirty = true;
}

void ui_hide_window()
{
    ui_state *ui = ui_current();
    if (ui && ui->window)
        SDL_HideWindow(ui->window);
}

void ui_close_window()
{
    if (ui_state *ui = ui_current()) {
        // Textures, renderer and window must be destroyed while SDL still runs, so this precedes
        // SDL_Quit. ui_release keeps the callbacks, which is why they are cleared separately
        // afterwards. Without a record, the libraries are still shut down.
        ui_release(*ui);
        ui->program = ui_callbacks{};
    }
    TTF_Quit();
    SDL_Quit();
}

void ui_request_redraw()
{
    if (ui_state *ui = ui_current())
        ui->dirty = true;
}

void ui_set_overlay(bool shown)
{
    ui_state *ui = ui_current();
    // Setting the same value again returns early and so causes no redraw.
    if (!ui || ui->overlay == shown)
        return;
    ui->overlay = shown;
    ui->dirty = true;
}

bool ui_overlay_shown()
{
    const ui_state *ui = ui_current();
    return ui && ui->overlay;
}

int ui_screen_height()
{
    const ui_state *ui = ui_current();
    return ui ? ui->screen_height : 0;
}

void ui_use_renderer(SDL_Renderer *renderer)
{
    if (ui_state *ui = ui_current())
        ui->renderer = renderer;
}

void ui_set_hint_texture(SDL_Texture *texture)
{
    if (ui_state *ui = ui_current()) {
        // The record owns its hint texture, so the previous one is destroyed before the pointer is
        // replaced; passing null just removes the hint line.
        if (ui->hint_texture)
            SDL_DestroyTexture(ui->hint_texture);
        ui->hint_texture = texture;
    }
}
