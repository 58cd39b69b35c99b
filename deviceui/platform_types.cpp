/*
 * Taking and dropping a class reference makes GObject register each type and run its class
 * initialiser.
 */
#include "platform_types.h"

void register_platform_types()
{
    g_type_class_unref(g_type_class_ref(wpe_view_sdl_get_type()));
    g_type_class_unref(g_type_class_ref(wpe_display_sdl_get_type()));
    g_type_class_unref(g_type_class_ref(wpe_toplevel_sdl_get_type()));
    g_type_class_unref(g_type_class_ref(wpe_input_method_context_sdl_get_type()));
}
