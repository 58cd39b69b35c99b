// DMA-BUF frames as GL textures through EGL, which is loaded at run time so
// that a device without it still shows shared-memory frames.
#pragma once

#include <SDL.h>
#include <wpe/wpe-platform.h>

// The texture showing the buffer (imported once per buffer), or none.
SDL_Texture *import_dmabuf(SDL_Renderer *renderer, WPEBuffer *buffer);

// Waits (at most 100 ms) for the GPU to finish with what it was given,
// before a DMA-BUF goes back to WebKit.
void wait_gpu_idle();

// Tests: load this library instead of "libEGL.so.1" and forget any
// earlier lookup.
void dmabuf_reset_for_test(const char *egl_library);
