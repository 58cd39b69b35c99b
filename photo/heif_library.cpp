#include "heif_library.h"

#include <dlfcn.h>

// libheif's HEVC plugin starts one worker thread in libde265 whatever
// thread count it is given, and a second thread brings its own malloc
// arena and stack into a 256 MiB address space (enough to make 16 MP
// pictures fail now and then). The program exports this definition
// (see CMakeLists.txt), so the plugin's call lands here: no worker is
// started, and libde265 then decodes in the calling thread.
extern "C" __attribute__((visibility("default"))) int de265_start_worker_threads(void *, int)
{
    return 0;  // DE265_OK
}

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
        && resolve(lib, "heif_image_handle_has_alpha_channel", &h->image_handle_has_alpha_channel)
        && resolve(lib, "heif_image_handle_release", &h->image_handle_release)
        && resolve(lib, "heif_decoding_options_alloc", &h->decoding_options_alloc)
        && resolve(lib, "heif_decoding_options_free", &h->decoding_options_free)
        && resolve(lib, "heif_decode_image", &h->decode_image)
        && resolve(lib, "heif_image_get_width", &h->image_get_width)
        && resolve(lib, "heif_image_get_height", &h->image_get_height)
        && resolve(lib, "heif_image_handle_get_preferred_decoding_colorspace",
                   &h->image_handle_get_preferred_decoding_colorspace)
        && resolve(lib, "heif_image_get_colorspace", &h->image_get_colorspace)
        && resolve(lib, "heif_image_get_chroma_format", &h->image_get_chroma_format)
        && resolve(lib, "heif_image_get_bits_per_pixel_range", &h->image_get_bits_per_pixel_range)
        && resolve(lib, "heif_image_has_channel", &h->image_has_channel)
        && resolve(lib, "heif_image_is_premultiplied_alpha", &h->image_is_premultiplied_alpha)
        && resolve(lib, "heif_image_get_nclx_color_profile", &h->image_get_nclx_color_profile)
        && resolve(lib, "heif_nclx_color_profile_alloc", &h->nclx_color_profile_alloc)
        && resolve(lib, "heif_nclx_color_profile_free", &h->nclx_color_profile_free)
        && resolve(lib, "heif_image_get_plane2", &h->image_get_plane2)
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
