/*
 * Defines the WPE display class whose virtual functions build the SDL view, toplevel and
 * input-method objects. The ui_state is embedded in the display instance, so its address holds for
 * as long as the display does. Code elsewhere reaches it through ui_current(), which asks WPE for
 * its primary display and gives null when there is none of this type. Disposal releases the state
 * first and then runs the parent's dispose.
 */
#include "display_sdl.h"

#include "input_method_sdl.h"
#include "toplevel_sdl.h"
#include "ui_state.h"
#include "view_sdl.h"

struct _WPEDisplaySDL {
    WPEDisplay parent;
    ui_state state;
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

// A window still open here was not closed by the program (a test's
// software screen, or a start that failed half-way).
void display_dispose(GObject *object)
{
    ui_release(WPE_DISPLAY_SDL(object)->state);
    G_OBJECT_CLASS(wpe_display_sdl_parent_class)->dispose(object);
}

}  // namespace

// GObject hands over zero-filled memory without running C++ constructors, so this assignment is
// what puts the default member values, such as the EGL library name, in place.
static void wpe_display_sdl_init(WPEDisplaySDL *self) { self->state = ui_state{}; }

static void wpe_display_sdl_class_init(WPEDisplaySDLClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = display_dispose;
    WPEDisplayClass *display = WPE_DISPLAY_CLASS(klass);
    display->connect = display_connect;
    display->create_view = display_create_view;
    display->create_input_method_context = display_create_input_method_context;
    display->create_toplevel = display_create_toplevel;
}

ui_state *wpe_display_sdl_state(WPEDisplaySDL *display) { return &display->state; }

ui_state *ui_state_of_display(WPEDisplay *display)
{
    // The null test comes first, and the type test keeps a display of another platform from being
    // cast.
    return display && WPE_IS_DISPLAY_SDL(display) ? &WPE_DISPLAY_SDL(display)->state : nullptr;
}

ui_state *ui_current() { return ui_state_of_display(wpe_display_get_primary()); }
