#include "display_sdl.h"

#include "input_method_sdl.h"
#include "toplevel_sdl.h"
#include "view_sdl.h"

struct _WPEDisplaySDL {
    WPEDisplay parent;
};

G_DEFINE_FINAL_TYPE(WPEDisplaySDL, wpe_display_sdl, WPE_TYPE_DISPLAY)

namespace {

gboolean display_connect(WPEDisplay *, GError **) { return TRUE; }

WPEView *display_create_view(WPEDisplay *display)
{
    return WPE_VIEW(g_object_new(WPE_TYPE_VIEW_SDL, "display", display, nullptr));
}

WPEInputMethodContext *display_create_input_method_context(WPEDisplay *, WPEView *view)
{
    return WPE_INPUT_METHOD_CONTEXT(
        g_object_new(WPE_TYPE_INPUT_METHOD_CONTEXT_SDL, "view", view, nullptr));
}

// One full-screen toplevel; the view limit does not matter to it.
WPEToplevel *display_create_toplevel(WPEDisplay *display, guint)
{
    return WPE_TOPLEVEL(g_object_new(WPE_TYPE_TOPLEVEL_SDL, "display", display, nullptr));
}

}  // namespace

static void wpe_display_sdl_init(WPEDisplaySDL *) {}

static void wpe_display_sdl_class_init(WPEDisplaySDLClass *klass)
{
    WPEDisplayClass *display = WPE_DISPLAY_CLASS(klass);
    display->connect = display_connect;
    display->create_view = display_create_view;
    display->create_input_method_context = display_create_input_method_context;
    display->create_toplevel = display_create_toplevel;
}
