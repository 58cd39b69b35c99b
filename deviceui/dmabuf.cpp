/*
 * Turns a WPE DMA-BUF into an SDL texture by wrapping its memory in an EGL image and attaching
 * that image to the texture, so no pixels are copied. The entry points are looked up on the first
 * import and kept in the primary display's egl_state. A finished import is stored on the buffer
 * object itself, which makes later calls for that buffer cheap and ties the texture's life to it.
 * wait_gpu_idle() uses the EGL display that an import recorded, and does nothing before the lookup
 * has succeeded.
 */
#include "dmabuf.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include <glib.h>

#include "ui_state.h"

namespace {

// EGL and GL constants used here, so that no EGL headers are needed.
constexpr int32_t egl_width = 0x3057;
constexpr int32_t egl_height = 0x3056;
constexpr int32_t egl_none = 0x3038;
constexpr unsigned egl_linux_dma_buf = 0x3270;
constexpr int32_t egl_linux_drm_fourcc = 0x3271;
constexpr int32_t egl_plane0_fd = 0x3272;
constexpr int32_t egl_plane0_offset = 0x3273;
constexpr int32_t egl_plane0_pitch = 0x3274;
constexpr unsigned egl_sync_fence = 0x30F9;
constexpr int32_t egl_sync_flush_commands_bit = 0x0001;
constexpr uint64_t egl_forever_100ms = 100000000;
constexpr unsigned gl_texture_2d = 0x0DE1;
constexpr uint64_t drm_format_mod_invalid = 0x00FFFFFFFFFFFFFFull;

// Names the GObject data slot on the buffer that holds its import_record.
constexpr char frame_key[] = "wpe-tsp-frame";

// What one import holds; it may outlive the display, so it keeps what
// its destruction needs.
struct import_record {
    SDL_Texture *texture;
    egl_image_t image;
    egl_display_t egl_display;
    destroy_image_fn destroy_image;
};

// GLib calls this when the buffer is finalized or its frame_key slot is overwritten.
void free_import_record(gpointer data)
{
    auto *record = (import_record *)data;
    if (record->texture)
        SDL_DestroyTexture(record->texture);
    if (record->image && record->destroy_image)
        record->destroy_image(record->egl_display, record->image);
    g_free(record);
}

// The primary display's EGL entry points.
egl_state &egl_of_display() { return ui_current()->egl; }

// Looks the entry points up once; false when import is impossible.
bool load_egl()
{
    // Needs a primary SDL display, since egl_of_display() dereferences ui_current().
    egl_state &egl = egl_of_display();
    if (egl.egl_tried)
        return egl.egl_ready;
    // Set before the steps that can fail, so a failed lookup is remembered too: later calls return
    // false at once and print nothing more.
    egl.egl_tried = true;
    // The handle is not closed on success, because the function pointers must stay valid.
    void *library = dlopen(egl.library, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        fprintf(stderr, "[wpe-tsp] dmabuf: %s\n", dlerror());
        return false;
    }
    egl.get_current_display = (get_current_display_fn)dlsym(library, "eglGetCurrentDisplay");
    // The extension functions are asked for through SDL, which needs its GL library loaded by
    // then; eglGetCurrentDisplay is core EGL and comes from the library itself.
    egl.create_image = (create_image_fn)SDL_GL_GetProcAddress("eglCreateImageKHR");
    egl.destroy_image = (destroy_image_fn)SDL_GL_GetProcAddress("eglDestroyImageKHR");
    egl.create_sync = (create_sync_fn)SDL_GL_GetProcAddress("eglCreateSyncKHR");
    egl.client_wait_sync = (client_wait_sync_fn)SDL_GL_GetProcAddress("eglClientWaitSyncKHR");
    egl.destroy_sync = (destroy_sync_fn)SDL_GL_GetProcAddress("eglDestroySyncKHR");
    egl.image_target_texture =
        (image_target_texture_fn)SDL_GL_GetProcAddress("glEGLImageTargetTexture2DOES");
    // The sync functions are not required here: without them import still works and
    // wait_gpu_idle() returns without waiting.
    if (!egl.get_current_display || !egl.create_image || !egl.destroy_image
        || !egl.image_target_texture) {
        fprintf(stderr, "[wpe-tsp] dmabuf: EGL image functions missing\n");
        return false;
    }
    egl.egl_ready = true;
    return true;
}

}  // namespace

SDL_Texture *import_dmabuf(SDL_Renderer *renderer, WPEBuffer *buffer)
{
    // Only single-plane buffers with an implicit layout can be described
    // to EGL with the attributes below.
    if (!WPE_IS_BUFFER_DMA_BUF(buffer))
        return nullptr;
    WPEBufferDMABuf *dmabuf = WPE_BUFFER_DMA_BUF(buffer);
    if (wpe_buffer_dma_buf_get_n_planes(dmabuf) != 1
        || wpe_buffer_dma_buf_get_modifier(dmabuf) != drm_format_mod_invalid)
        return nullptr;
    if (!load_egl())
        return nullptr;
    egl_state &egl = egl_of_display();
    // A buffer that was imported before gives back the same texture, and the renderer argument is
    // then not used.
    if (auto *record = (import_record *)g_object_get_data(G_OBJECT(buffer), frame_key))
        return record->texture;

    int width = wpe_buffer_get_width(buffer), height = wpe_buffer_get_height(buffer);
    // No pixels are ever uploaded to this texture; the EGL image supplies its storage below.
    SDL_Texture *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888,
                                             SDL_TEXTUREACCESS_STATIC, width, height);
    if (!texture) {
        g_object_set_data(G_OBJECT(buffer), frame_key, nullptr);
        return nullptr;
    }
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    // SDL batches its drawing, so queued commands must be issued before GL state is changed behind
    // its back.
    SDL_RenderFlush(renderer);
    // Leaves the texture bound to GL_TEXTURE_2D, which is the binding image_target_texture acts
    // on. It fails for a renderer that is not GL-based, and the import then gives none.
    if (SDL_GL_BindTexture(texture, nullptr, nullptr) != 0) {
        fprintf(stderr, "[wpe-tsp] dmabuf: SDL_GL_BindTexture: %s\n", SDL_GetError());
        SDL_DestroyTexture(texture);
        g_object_set_data(G_OBJECT(buffer), frame_key, nullptr);
        return nullptr;
    }
    egl.egl_display = egl.get_current_display();
    // Name and value pairs, closed by egl_none; width and height are in pixels, offset and pitch
    // in bytes.
    const int32_t attributes[] = {
        egl_width,
        width,
        egl_height,
        height,
        egl_linux_drm_fourcc,
        (int32_t)wpe_buffer_dma_buf_get_format(dmabuf),
        egl_plane0_fd,
        wpe_buffer_dma_buf_get_fd(dmabuf, 0),
        egl_plane0_offset,
        (int32_t)wpe_buffer_dma_buf_get_offset(dmabuf, 0),
        egl_plane0_pitch,
        (int32_t)wpe_buffer_dma_buf_get_stride(dmabuf, 0),
        egl_none,
    };
    // The dma-buf target requires that no context and no client buffer be given, hence the two
    // nulls.
    egl_image_t image =
        egl.create_image(egl.egl_display, nullptr, egl_linux_dma_buf, nullptr, attributes);
    if (!image) {
        SDL_GL_UnbindTexture(texture);
        fprintf(stderr, "[wpe-tsp] dmabuf: eglCreateImageKHR failed (%dx%d)\n", width, height);
        SDL_DestroyTexture(texture);
        g_object_set_data(G_OBJECT(buffer), frame_key, nullptr);
        return nullptr;
    }
    egl.image_target_texture(gl_texture_2d, image);
    SDL_GL_UnbindTexture(texture);
    auto *record = g_new0(import_record, 1);
    record->texture = texture;
    record->image = image;
    record->egl_display = egl.egl_display;
    record->destroy_image = egl.destroy_image;
    // The record is attached last, after everything has succeeded. A failure above leaves nothing
    // stored, so the next call for the buffer tries again.
    g_object_set_data_full(G_OBJECT(buffer), frame_key, record, free_import_record);
    return texture;
}

void wait_gpu_idle()
{
    ui_state *ui = ui_current();
    if (!ui)
        return;
    egl_state &egl = ui->egl;
    if (!egl.egl_ready || !egl.create_sync || !egl.client_wait_sync || !egl.destroy_sync)
        return;
    egl_sync_t sync = egl.create_sync(egl.egl_display, egl_sync_fence, nullptr);
    if (!sync)
        return;
    // The flush bit submits pending commands so that the fence can signal. The result is not
    // looked at: after a timeout the caller goes on just the same.
    egl.client_wait_sync(egl.egl_display, sync, egl_sync_flush_commands_bit, egl_forever_100ms);
    egl.destroy_sync(egl.egl_display, sync);
}

void dmabuf_reset_for_test(const char *egl_library)
{
    egl_state &egl = egl_of_display();
    // Records already attached to buffers survive this, since they carry their own display and
    // destroy function. The library name is kept as a pointer, so the string must outlive its use.
    egl = egl_state{};
    if (egl_library)
        egl.library = egl_library;
}
