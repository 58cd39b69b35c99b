/*
 * Keeps the geometry, callbacks, clock and teardown of the primary display's UI record. Questions
 * to the program go through ui_program(), which yields an empty callback set when there is no
 * record, so the view, the hidden state and the clock each have a default. Sizes stay in screen
 * pixels and are divided by the scale only on their way to WPE.
 */
#include "ui_state.h"

#include <glib.h>

namespace {

const ui_callbacks no_callbacks{};

}  // namespace

const ui_callbacks &ui_program()
{
    ui_state *ui = ui_current();
    return ui ? ui->program : no_callbacks;
}

void ui_set_callbacks(const ui_callbacks &callbacks)
{
    if (ui_state *ui = ui_current())
        ui->program = callbacks;
}

WPEView *ui_view() { return ui_program().view ? ui_program().view() : nullptr; }

bool ui_hidden() { return ui_program().hidden && ui_program().hidden(); }

int64_t ui_now_us() { return ui_program().now_us ? ui_program().now_us() : g_get_monotonic_time(); }

void ui_release(ui_state &ui)
{
    if (ui.joystick)
        SDL_JoystickClose(ui.joystick);
    // The keyboard's glyphs are textures of the renderer: they go first.
    keyboard_release(ui.keyboard);
    if (ui.shm_texture)
        SDL_DestroyTexture(ui.shm_texture);
    if (ui.hint_texture)
        SDL_DestroyTexture(ui.hint_texture);
    if (ui.renderer)
        SDL_DestroyRenderer(ui.renderer);
    if (ui.window)
        SDL_DestroyWindow(ui.window);
    // The reset below empties the whole record, callbacks included, so they are set aside first.
    // It also nulls the freed pointers, which keeps a later call from destroying the same SDL
    // objects twice.
    ui_callbacks program = ui.program;
    ui = ui_state{};
    ui.program = program;
}

void ui_set_screen(int width, int height, double scale)
{
    ui_state *ui = ui_current();
    if (!ui)
        return;
    ui->screen_width = width;
    ui->screen_height = height;
    ui->scale = scale;
    ui->view_height = height;
    ui->pointer_x = width / 2;
    ui->pointer_y = height / 2;
}

// The cast drops the fraction: 1024 screen pixels at scale 1.25 are 819.2, giving 819.
int logical_width(const ui_state &ui) { return (int)(ui.screen_width / ui.scale); }

int logical_height(const ui_state &ui, int screen_pixels)
{
    return (int)(screen_pixels / ui.scale);
}

void resize_page_view(WPEView *view, int width, int height)
{
    if (WPEToplevel *toplevel = wpe_view_get_toplevel(view))
        wpe_toplevel_resized(toplevel, width, height);
    wpe_view_resized(view, width, height);
}

void set_view_height(int height)
{
    ui_state *ui = ui_current();
    if (!ui)
        return;
    // The height is kept even when there is no view to resize.
    ui->view_height = height;
    if (WPEView *view = ui_view())
        resize_page_view(view, logical_width(*ui), logical_height(*ui, height));
    ui->dirty = true;
}

uint32_t ui_now_ms() { return (uint32_t)(ui_now_us() / 1000); }
