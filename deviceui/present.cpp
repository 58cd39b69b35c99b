/*
 * Takes page buffers from a view, merges bursts of them into one scheduled step and composes the
 * screen. render_buffer keeps just the newest buffer and gathers damage; present_pending later
 * turns that buffer into a texture, calls draw_frame and reports the buffer rendered. The state is
 * split: view_frames holds a view's buffers, damage and timer, while ui_state holds the renderer
 * and the textures. A buffer is released only after the screen has been redrawn without it or its
 * texture has been dropped.
 */
#include "present.h"

#include <cstring>

#include "display_sdl.h"
#include "dmabuf.h"
#include "keyboard.h"
#include "ui_callbacks.h"
#include "ui_state.h"

namespace {

constexpr int64_t frame_interval_us = 50000;  // 20 frames a second
constexpr int covered_interval_ms = 200;      // 5 a second while nothing shows
// Idle priority lets GLib sources of default priority, when ready, run before a presentation.
constexpr int source_priority = G_PRIORITY_DEFAULT_IDLE;

bool covered(const ui_state &ui) { return ui_hidden() || ui.overlay; }

bool rect_empty(const SDL_Rect &r) { return r.w <= 0 || r.h <= 0; }

// Grows one bounding box rather than keeping a list: (0,0,10,10) joined with (20,5,10,10) gives
// (0,0,30,15), including the untouched gap.
void add_damage(view_frames *frames, const WPERectangle &rect)
{
    SDL_Rect r{rect.x, rect.y, rect.width, rect.height};
    if (!rect_empty(frames->damage))
        SDL_UnionRect(&frames->damage, &r, &frames->damage);
    else
        frames->damage = r;
}

// The state of the display the view was made on.
ui_state &ui_of(WPEViewSDL *view)
{
    return *ui_state_of_display(wpe_view_get_display(WPE_VIEW(view)));
}

void release_buffer(ui_state &ui, WPEViewSDL *view, WPEBuffer **buffer)
{
    if (!*buffer)
        return;
    // The GPU may still be sampling a DMA-BUF, and once it is released the web process may draw
    // into it again, so the wait must come first.
    if (WPE_IS_BUFFER_DMA_BUF(*buffer) && ui.renderer)
        wait_gpu_idle();
    wpe_view_buffer_released(WPE_VIEW(view), *buffer);
    g_clear_object(buffer);
}

// Uploads the changed part of a shared-memory frame into the streaming
// texture, which is kept while the frame size stays the same.
void upload_shm(ui_state &ui, WPEBufferSHM *buffer, const SDL_Rect &update, bool full)
{
    WPEBuffer *base = WPE_BUFFER(buffer);
    int width = wpe_buffer_get_width(base), height = wpe_buffer_get_height(base);
    guint stride = wpe_buffer_shm_get_stride(buffer);
    gsize size = 0;
    GBytes *bytes = wpe_buffer_shm_get_data(buffer);
    const auto *pixels = bytes ? (const uint8_t *)g_bytes_get_data(bytes, &size) : nullptr;
    // A frame whose pixels do not cover its own size is never read from.
    if (!pixels || width <= 0 || height <= 0 || stride < (guint)width * 4
        || size < (gsize)stride * (height - 1) + (gsize)width * 4) {
        return;
    }

    SDL_Rect frame{0, 0, width, height};
    SDL_Rect rect = frame;
    int tex_w = 0, tex_h = 0;
    if (ui.shm_texture && SDL_QueryTexture(ui.shm_texture, nullptr, nullptr, &tex_w, &tex_h) == 0
        && tex_w == width && tex_h == height) {
        // Damage is clipped to the frame so that the pixel offset below stays inside the buffer. A
        // new texture has no earlier content, so the other branch keeps rect at the whole frame.
        if (!full && !SDL_IntersectRect(&update, &frame, &rect))
            return;  // nothing visible changed; keep what is shown
    } else {
        if (ui.shm_texture)
            SDL_DestroyTexture(ui.shm_texture);
        ui.shm_texture = SDL_CreateTexture(ui.renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!ui.shm_texture) {
            // It may still point to the texture just destroyed.
            ui.frame_texture = nullptr;
            return;
        }
        SDL_SetTextureScaleMode(ui.shm_texture, SDL_ScaleModeLinear);
        // The frame is the page itself; non-opaque pixels must not blend.
        SDL_SetTextureBlendMode(ui.shm_texture, SDL_BLENDMODE_NONE);
    }
    // Points at the first changed pixel, at 4 bytes each: rect (10,2) with a stride of 448 starts
    // at byte 40 + 896 = 936. The pitch stays that of the full frame.
    SDL_UpdateTexture(ui.shm_texture, &rect, pixels + rect.x * 4 + (gsize)rect.y * stride,
                      (int)stride);
    ui.frame_texture = ui.shm_texture;
}

}  // namespace

int presentation_delay_ms(int64_t now_us, int64_t last_render_us, bool is_covered)
{
    if (is_covered)
        return covered_interval_ms;
    int64_t elapsed = now_us - last_render_us;
    if (elapsed >= frame_interval_us)
        return 0;
    // With 20000 us elapsed this gives 30 ms. The division rounds down, so less than a millisecond
    // left counts as 0.
    return (int)((frame_interval_us - elapsed) / 1000);
}

void render_buffer(WPEViewSDL *view, WPEBuffer *buffer, const WPERectangle *rects, guint n_rects)
{
    view_frames *frames = wpe_view_sdl_frames(view);
    if (n_rects == 0) {
        // Full damage outranks rectangles, which are then ignored until a presentation clears the
        // flag.
        frames->full_damage = true;
    } else if (!frames->full_damage) {
        for (guint i = 0; i < n_rects; i++)
            add_damage(frames, rects[i]);
    }
    // A frame replaced before it was shown is skipped; its damage stays.
    if (frames->pending_buffer) {
        wpe_view_buffer_released(WPE_VIEW(view), frames->pending_buffer);
        g_clear_object(&frames->pending_buffer);
    }
    frames->pending_buffer = WPE_BUFFER(g_object_ref(buffer));
    // A step already scheduled will pick up the new buffer, so a burst neither adds sources nor
    // postpones the first.
    if (frames->render_source)
        return;
    int delay = presentation_delay_ms(ui_now_us(), frames->last_render_us, covered(ui_of(view)));
    // The source holds no reference to the view, so it must be removed through render_source
    // before the view goes away.
    if (delay > 0)
        frames->render_source =
            g_timeout_add_full(source_priority, delay, present_pending, view, nullptr);
    else
        frames->render_source = g_idle_add_full(source_priority, present_pending, view, nullptr);
}

gboolean present_pending(gpointer data)
{
    WPEViewSDL *view = WPE_VIEW_SDL(data);
    view_frames *frames = wpe_view_sdl_frames(view);
    // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first; otherwise
    // render_buffer would never schedule another.
    frames->render_source = 0;
    if (!frames->pending_buffer)
        return G_SOURCE_REMOVE;

    ui_state &ui = ui_of(view);
    if (covered(ui)) {
        // Acknowledge without showing; the damage is kept, so the first
        // frame after showing again updates all that changed meanwhile.
        ui.frame_texture = nullptr;
        frames->last_render_us = ui_now_us();
        release_buffer(ui, view, &frames->shown_buffer);
        WPEBuffer *buffer = g_steal_pointer(&frames->pending_buffer);
        // Both reports are still made, so the web process is not left waiting on a frame that was
        // not shown.
        wpe_view_buffer_rendered(WPE_VIEW(view), buffer);
        wpe_view_buffer_released(WPE_VIEW(view), buffer);
        g_object_unref(buffer);
        // A changed overlay is repainted here, at the pace of the page's frames.
        if (ui.overlay && ui.dirty)
            draw_frame();
        return G_SOURCE_REMOVE;
    }

    frames->last_render_us = ui_now_us();
    WPEBuffer *buffer = frames->pending_buffer;
    // Without a renderer nothing is uploaded, yet the buffer still goes through the steps below
    // and is acknowledged.
    if (ui.renderer) {
        if (WPE_IS_BUFFER_DMA_BUF(buffer))
            ui.frame_texture = import_dmabuf(ui.renderer, buffer);
        else if (WPE_IS_BUFFER_SHM(buffer))
            upload_shm(ui, WPE_BUFFER_SHM(buffer), frames->damage, frames->full_damage);
        else
            g_warning("Unsupported buffer type %s", G_OBJECT_TYPE_NAME(buffer));
    }
    frames->damage = SDL_Rect{0, 0, 0, 0};
    frames->full_damage = false;
    draw_frame();
    // Comes after draw_frame, when the screen no longer uses the previous buffer. The new one is
    // kept because an imported texture may still refer to its memory.
    release_buffer(ui, view, &frames->shown_buffer);
    frames->shown_buffer = g_steal_pointer(&frames->pending_buffer);
    wpe_view_buffer_rendered(WPE_VIEW(view), frames->shown_buffer);
    return G_SOURCE_REMOVE;
}

void draw_frame()
{
    ui_state *current = ui_current();
    if (!current)
        return;
    ui_state &ui = *current;
    SDL_Renderer *r = ui.renderer;
    // Leaves dirty set while hidden, so the pending redraw is not lost.
    if (!r || ui_hidden())
        return;
    if (ui.overlay) {
        if (ui.program.overlay_draw)
            ui.program.overlay_draw(r, ui.screen_width, ui.screen_height);
        SDL_RenderPresent(r);
        ui.dirty = false;
        return;
    }
    SDL_SetRenderDrawColor(r, 13, 14, 19, 255);
    SDL_RenderClear(r);
    if (ui.frame_texture) {
        // The page texture is stretched to this rectangle, whatever its own size.
        SDL_Rect page{0, 0, ui.screen_width, ui.view_height};
        SDL_RenderCopy(r, ui.frame_texture, nullptr, &page);
    }
    if (keyboard_visible()) {
        keyboard_draw();
    } else {
        SDL_SetRenderDrawColor(r, 255, 180, 60, 255);
        int x = (int)ui.pointer_x, y = (int)ui.pointer_y;
        // A cross of two bars, 13 long and 2 thick: with the pointer at x 100, the horizontal one
        // covers 94 to 106.
        SDL_Rect across{x - 6, y, 13, 2}, down{x, y - 6, 2, 13};
        SDL_RenderFillRect(r, &across);
        SDL_RenderFillRect(r, &down);
        int w = 0, h = 0;
        if (ui.hint_texture && SDL_QueryTexture(ui.hint_texture, nullptr, nullptr, &w, &h) == 0) {
            SDL_SetRenderDrawColor(r, 13, 14, 19, 255);
            // Leaves 3 pixels above and below the hint: on a screen 720 high, a hint of 20 gets a
            // strip from 694 and is drawn at 697.
            SDL_Rect strip{0, ui.screen_height - h - 6, ui.screen_width, h + 6};
            SDL_RenderFillRect(r, &strip);
            SDL_Rect dst{8, ui.screen_height - h - 3, w, h};
            SDL_RenderCopy(r, ui.hint_texture, nullptr, &dst);
        }
    }
    SDL_RenderPresent(r);
    ui.dirty = false;
}

void forget_frames()
{
    ui_state *current = ui_current();
    if (!current)
        return;
    ui_state &ui = *current;
    // Cleared before the destroy below, as it may be the same texture. Nothing is redrawn here;
    // the change shows at the next draw_frame.
    ui.frame_texture = nullptr;
    if (ui.shm_texture) {
        SDL_DestroyTexture(ui.shm_texture);
        ui.shm_texture = nullptr;
    }
}
