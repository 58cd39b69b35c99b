#include "ui_state.h"

#include <wpe/webkit.h>

#include "clock.h"
#include "state.h"

ui_state ui;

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
    if (WPEView *view = worker.wpe_view) {
        if (WPEToplevel *toplevel = wpe_view_get_toplevel(view))
            wpe_toplevel_resized(toplevel, width, logical);
        wpe_view_resized(view, width, logical);
    }
    ui.dirty = true;
}

uint32_t ui_now_ms() { return (uint32_t)monotonic_ms(); }
