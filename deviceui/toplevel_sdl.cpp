#include "toplevel_sdl.h"

#include "display_sdl.h"
#include "ui_state.h"

struct _WPEToplevelSDL {
    WPEToplevel parent;
};

G_DEFINE_FINAL_TYPE(WPEToplevelSDL, wpe_toplevel_sdl, WPE_TYPE_TOPLEVEL)

namespace {

void toplevel_constructed(GObject *object)
{
    G_OBJECT_CLASS(wpe_toplevel_sdl_parent_class)->constructed(object);
    WPEToplevel *toplevel = WPE_TOPLEVEL(object);
    const ui_state *ui = ui_state_of_display(wpe_toplevel_get_display(toplevel));
    if (!ui)
        return;
    // The page is laid out at screen / scale and stretched by SDL, so the
    // web process itself draws at 1.0 with the window (scale 1.25).
    wpe_toplevel_scale_changed(toplevel, ui->scale * 0.8);
    wpe_toplevel_resized(toplevel, logical_width(*ui), logical_height(*ui, ui->screen_height));
    wpe_toplevel_state_changed(
        toplevel, (WPEToplevelState)(WPE_TOPLEVEL_STATE_FULLSCREEN | WPE_TOPLEVEL_STATE_ACTIVE));
}

gboolean toplevel_resize(WPEToplevel *, int, int) { return FALSE; }

}  // namespace

static void wpe_toplevel_sdl_init(WPEToplevelSDL *) {}

static void wpe_toplevel_sdl_class_init(WPEToplevelSDLClass *klass)
{
    G_OBJECT_CLASS(klass)->constructed = toplevel_constructed;
    WPE_TOPLEVEL_CLASS(klass)->resize = toplevel_resize;
}
