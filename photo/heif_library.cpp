#include "heif_library.h"

#include <dlfcn.h>

namespace {

template <typename F>
bool resolve(void *lib, const char *name, F *out)
{
    *out = (F)dlsym(lib, name);
    return *out != nullptr;
}

bool load(heif_library *h)
{
    void *lib = dlopen(PHOTO_LIBHEIF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    return resolve(lib, "heif_context_alloc", &h->context_alloc)
           && resolve(lib, "heif_context_free", &h->context_free)
           && resolve(lib, "heif_context_set_maximum_image_size_limit",
                      &h->context_set_maximum_image_size_limit)
           && resolve(lib, "heif_context_set_max_decoding_threads",
                      &h->context_set_max_decoding_threads)
           && resolve(lib, "heif_context_read_from_memory_without_copy",
                      &h->context_read_from_memory_without_copy)
           && resolve(lib, "heif_context_get_primary_image_handle",
                      &h->context_get_primary_image_handle)
           && resolve(lib, "heif_image_handle_get_width", &h->image_handle_get_width)
           && resolve(lib, "heif_image_handle_get_height", &h->image_handle_get_height)
           && resolve(lib, "heif_image_handle_release", &h->image_handle_release)
           && resolve(lib, "heif_decoding_options_alloc", &h->decoding_options_alloc)
           && resolve(lib, "heif_decoding_options_free", &h->decoding_options_free)
           && resolve(lib, "heif_decode_image", &h->decode_image)
           && resolve(lib, "heif_image_get_width", &h->image_get_width)
           && resolve(lib, "heif_image_get_height", &h->image_get_height)
           && resolve(lib, "heif_image_scale_image", &h->image_scale_image)
           && resolve(lib, "heif_image_get_plane_readonly2", &h->image_get_plane_readonly2)
           && resolve(lib, "heif_image_release", &h->image_release);
}

}  // namespace

const heif_library *load_heif_library()
{
    static heif_library library;
    static int state = 0;  // 0 not tried, 1 loaded, -1 failed
    if (state == 0)
        state = load(&library) ? 1 : -1;
    return state == 1 ? &library : nullptr;
}
