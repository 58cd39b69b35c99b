// DMA-BUF frames as GL textures through EGL, which is loaded at run time so
// that a device without it still shows shared-memory frames.
#pragma once

#include <cstdint>

#include <SDL.h>
#include <wpe/wpe-platform.h>

// EGL names, so that no EGL headers are needed.
typedef void *egl_display_t;
typedef void *egl_image_t;
typedef void *egl_sync_t;

typedef egl_display_t (*get_current_display_fn)();
typedef egl_image_t (*create_image_fn)(egl_display_t, void *, unsigned, void *, const int32_t *);
typedef unsigned (*destroy_image_fn)(egl_display_t, egl_image_t);
typedef egl_sync_t (*create_sync_fn)(egl_display_t, unsigned, const int32_t *);
typedef int32_t (*client_wait_sync_fn)(egl_display_t, egl_sync_t, int32_t, uint64_t);
typedef unsigned (*destroy_sync_fn)(egl_display_t, egl_sync_t);
typedef void (*image_target_texture_fn)(unsigned, void *);

// A display's EGL entry points, looked up on its first import (the display
// keeps them: ui_state.h). The functions below use the primary display's.
struct egl_state {
    const char *library = "libEGL.so.1";
    bool egl_tried = false;
    bool egl_ready = false;
    egl_display_t egl_display = nullptr;
    get_current_display_fn get_current_display = nullptr;
    create_image_fn create_image = nullptr;
    destroy_image_fn destroy_image = nullptr;
    create_sync_fn create_sync = nullptr;
    client_wait_sync_fn client_wait_sync = nullptr;
    destroy_sync_fn destroy_sync = nullptr;
    image_target_texture_fn image_target_texture = nullptr;
};

// The texture showing the buffer (imported once per buffer), or none.
SDL_Texture *import_dmabuf(SDL_Renderer *renderer, WPEBuffer *buffer);

// Waits (at most 100 ms) for the GPU to finish with what it was given,
// before a DMA-BUF goes back to WebKit.
void wait_gpu_idle();

// Tests: load this library instead of "libEGL.so.1" and forget any
// earlier lookup.
void dmabuf_reset_for_test(const char *egl_library);
