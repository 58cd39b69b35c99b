// libheif, loaded on first use. JPEG and WebP runs, by far the most
// common, then never pay for loading it and its codec plugins, which
// costs more than converting a small JPEG.
#pragma once

#include <libheif/heif.h>

struct heif_library {
    decltype(&heif_context_alloc) context_alloc;
    decltype(&heif_context_free) context_free;
    decltype(&heif_context_set_maximum_image_size_limit) context_set_maximum_image_size_limit;
    decltype(&heif_context_set_max_decoding_threads) context_set_max_decoding_threads;
    decltype(&heif_context_read_from_memory_without_copy) context_read_from_memory_without_copy;
    decltype(&heif_context_get_primary_image_handle) context_get_primary_image_handle;
    decltype(&heif_image_handle_get_width) image_handle_get_width;
    decltype(&heif_image_handle_get_height) image_handle_get_height;
    decltype(&heif_image_handle_release) image_handle_release;
    decltype(&heif_decoding_options_alloc) decoding_options_alloc;
    decltype(&heif_decoding_options_free) decoding_options_free;
    decltype(&heif_decode_image) decode_image;
    decltype(&heif_image_get_width) image_get_width;
    decltype(&heif_image_get_height) image_get_height;
    decltype(&heif_image_scale_image) image_scale_image;
    decltype(&heif_image_get_plane_readonly2) image_get_plane_readonly2;
    decltype(&heif_image_release) image_release;
};

// The loaded library's entry points, or null when it cannot be loaded.
// The library stays loaded for the rest of the process.
const heif_library *load_heif_library();
