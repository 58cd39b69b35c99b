#include "ui_state.h"

#include <glib.h>

#include "ui_callbacks.h"

ui_state ui;
ui_callbacks ui_program;

void ui_set_callbacks(const ui_callbacks &callbacks) { ui_program = callbacks; }

WPEView *ui_view() { return ui_program.view ? ui_program.view() : nullptr; }

bool ui_hidden() { return ui_program.hidden && ui_program.hidden(); }

int64_t ui_now_us() { return ui_program.now_us ? ui_program.now_us() : g_get_monotonic_time(); }

void ui_set_screen(int width, int height, double scale)
{
    ui.screen_width = width;
    ui.screen_height = height;
    ui.scale = scale;
    ui.view_height = height;
    ui.pointer_x = width / 2;
    ui.pointer_y = height / 2;
}

int logical_width() { return (int)(ui.screen_width / ui.scale); }

int logical_height(int screen_pixels) { return (int)(screen_pixels / ui.scale); }

void set_view_height(int height)
{
    ui.view_height = height;
    int width = logical_width();
    int logical = logical_height(height);
    if (WPEView *view = ui_view()) {
        if (WPEToplevel *toplevel = wpe_view_get_toplevel(view))
            wpe_toplevel_resized(toplevel, width, logical);
        wpe_view_resized(view, width, logical);
    }
    ui.dirty = true;
}

uint32_t ui_now_ms() { return (uint32_t)(ui_now_us() / 1000); }
