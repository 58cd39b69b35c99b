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
    decltype(&heif_image_handle_has_alpha_channel) image_handle_has_alpha_channel;
    decltype(&heif_image_handle_release) image_handle_release;
    decltype(&heif_decoding_options_alloc) decoding_options_alloc;
    decltype(&heif_decoding_options_free) decoding_options_free;
    decltype(&heif_decode_image) decode_image;
    decltype(&heif_image_get_width) image_get_width;
    decltype(&heif_image_get_height) image_get_height;
    decltype(&heif_image_handle_get_preferred_decoding_colorspace)
        image_handle_get_preferred_decoding_colorspace;
    decltype(&heif_image_get_colorspace) image_get_colorspace;
    decltype(&heif_image_get_chroma_format) image_get_chroma_format;
    decltype(&heif_image_get_bits_per_pixel_range) image_get_bits_per_pixel_range;
    decltype(&heif_image_has_channel) image_has_channel;
    decltype(&heif_image_is_premultiplied_alpha) image_is_premultiplied_alpha;
    decltype(&heif_image_get_nclx_color_profile) image_get_nclx_color_profile;
    decltype(&heif_nclx_color_profile_alloc) nclx_color_profile_alloc;
    decltype(&heif_nclx_color_profile_free) nclx_color_profile_free;
    decltype(&heif_image_get_plane2) image_get_plane2;
    decltype(&heif_image_release) image_release;
};

// The loaded library's entry points, or null when it cannot be loaded.
// The library stays loaded for the rest of the process.
const heif_library *load_heif_library();
