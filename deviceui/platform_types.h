// The type functions of the SDL-backed WPE platform, without SDL, for code
// that only needs the types registered (the self-tests).
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS
GType wpe_display_sdl_get_type(void);
GType wpe_view_sdl_get_type(void);
GType wpe_toplevel_sdl_get_type(void);
GType wpe_input_method_context_sdl_get_type(void);
G_END_DECLS

// Registers the four types and initialises their classes, as the
// self-tests check.
void register_platform_types();
