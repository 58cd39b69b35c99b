/*
 * Connects WebKit's view to this platform: a toplevel change sizes and maps the view, and each
 * finished frame is passed to render_buffer together with its damage rectangles. The frame record
 * lives inside the view object, and dispose drops the buffers and the timer source it holds.
 */
#include "view_sdl.h"

#include "display_sdl.h"
#include "present.h"
#include "ui_state.h"

struct _WPEViewSDL {
    WPEView parent;
    view_frames frames;
};

G_DEFINE_FINAL_TYPE(WPEViewSDL, wpe_view_sdl, WPE_TYPE_VIEW)

namespace {

// WebKit gives the view its toplevel right after making it; the view
// starts at 0 x 0 and unmapped and gets no frames until it has a size.
void on_toplevel_changed(WPEView *view, GParamSpec *, gpointer)
{
    WPEToplevel *toplevel = wpe_view_get_toplevel(view);
    if (!toplevel) {
        wpe_view_unmap(view);
        return;
    }
    int width = 0, height = 0;
    wpe_toplevel_get_size(toplevel, &width, &height);
    // The size is given before mapping, so the view already has it when it becomes visible. A
    // toplevel with a zero side leaves the view's size alone, but the view is still mapped.
    if (width && height)
        wpe_view_resized(view, width, height);
    wpe_view_map(view);
}

void view_constructed(GObject *object)
{
    G_OBJECT_CLASS(wpe_view_sdl_parent_class)->constructed(object);
    g_signal_connect(object, "notify::toplevel", G_CALLBACK(on_toplevel_changed), nullptr);
}

void view_dispose(GObject *object)
{
    view_frames &frames = WPE_VIEW_SDL(object)->frames;
    // GObject may run dispose more than once. Zeroing the source id and clearing the buffer
    // pointers makes a second run skip what the first released.
    if (frames.render_source) {
        g_source_remove(frames.render_source);
        frames.render_source = 0;
    }
    g_clear_object(&frames.pending_buffer);
    // The shown frame's texture may go with its buffer.
    ui_state *ui = ui_state_of_display(wpe_view_get_display(WPE_VIEW(object)));
    // Cleared before the buffer is released, so the record does not keep a pointer to a destroyed
    // texture. Without a shown buffer, the texture is not this view's to clear.
    if (frames.shown_buffer && ui)
        ui->frame_texture = nullptr;
    g_clear_object(&frames.shown_buffer);
    G_OBJECT_CLASS(wpe_view_sdl_parent_class)->dispose(object);
}

gboolean view_render_buffer(WPEView *view, WPEBuffer *buffer, const WPERectangle *rects,
                            guint n_rects, GError **)
{
    render_buffer(WPE_VIEW_SDL(view), buffer, rects, n_rects);
    return TRUE;
}

}  // namespace

// GObject allocates the instance without running C++ constructors, so the record gets its initial
// values by assignment.
static void wpe_view_sdl_init(WPEViewSDL *self) { self->frames = view_frames{}; }

static void wpe_view_sdl_class_init(WPEViewSDLClass *klass)
{
    GObjectClass *object = G_OBJECT_CLASS(klass);
    object->dispose = view_dispose;
    object->constructed = view_constructed;
    WPE_VIEW_CLASS(klass)->render_buffer = view_render_buffer;
}

view_frames *wpe_view_sdl_frames(WPEViewSDL *view) { return &view->frames; }
