// Frame presentation with shared-memory buffers on a software renderer:
// throttling, skipped frames, damage union, partial uploads, texture
// re-creation, hidden frames, and the DMA-BUF import's early returns.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "clock.h"
#include "dmabuf.h"
#include "input.h"
#include "present.h"
#include "state_changes.h"
#include "ui_state.h"
#include "ui_window.h"
#include "unit_fixture.h"

namespace {

struct ack {
    bool rendered;
    WPEBuffer *buffer;
};

class present_test : public ui_unit_test {
protected:
    void SetUp() override
    {
        ui_unit_test::SetUp();
        // Frame and screen the same size, so screen pixels are frame pixels.
        open_screen(200, 100, 1.0);
        pointer_place(195, 95);
        g_signal_connect(view, "buffer-rendered",
                         G_CALLBACK(+[](WPEView *, WPEBuffer *b, gpointer d) {
                             ((std::vector<ack> *)d)->push_back({true, b});
                         }),
                         &acks);
        g_signal_connect(view, "buffer-released",
                         G_CALLBACK(+[](WPEView *, WPEBuffer *b, gpointer d) {
                             ((std::vector<ack> *)d)->push_back({false, b});
                         }),
                         &acks);
    }
    void TearDown() override
    {
        for (WPEBuffer *b : buffers)
            g_object_unref(b);
        ui_unit_test::TearDown();
    }

    // A frame of one colour (0xAARRGGBB), owned by the test.
    WPEBuffer *frame(uint32_t colour, int width = 200, int height = 100)
    {
        guint stride = width * 4 + 16;  // padded rows, as WebKit may make them
        auto *data = (uint32_t *)g_malloc(stride * height);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                data[y * stride / 4 + x] = colour;
        g_autoptr(GBytes) bytes = g_bytes_new_take(data, stride * height);
        WPEBuffer *b = WPE_BUFFER(
            wpe_buffer_shm_new(display, width, height, WPE_PIXEL_FORMAT_ARGB8888, bytes, stride));
        buffers.push_back(b);
        return b;
    }

    void render(WPEBuffer *b, std::vector<WPERectangle> damage)
    {
        wpe_view_render_buffer(WPE_VIEW(view), b, damage.data(), damage.size(), nullptr);
    }

    bool has_colour(int x, int y, uint8_t r, uint8_t g, uint8_t b)
    {
        SDL_Color c = pixel(x, y);
        return c.r == r && c.g == g && c.b == b;
    }

    std::vector<ack> acks;
    std::vector<WPEBuffer *> buffers;
};

constexpr uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF;

TEST_F(present_test, delay_table)
{
    struct {
        int64_t elapsed_us;
        bool covered;
        int want_ms;
    } cases[] = {
        {0, false, 50},    {10000, false, 40}, {49001, false, 0},  // rounds down to idle
        {50000, false, 0}, {900000, false, 0}, {0, true, 200},    {900000, true, 200},
    };
    for (const auto &c : cases)
        EXPECT_EQ(presentation_delay_ms(1'000'000 + c.elapsed_us, 1'000'000, c.covered), c.want_ms)
            << c.elapsed_us << (c.covered ? " covered" : "");
}

TEST_F(present_test, three_requests_in_50_ms_give_one_presentation_with_the_union)
{
    render(frame(red), {});
    fire_presentation();
    ASSERT_TRUE(has_colour(10, 10, 255, 0, 0));
    acks.clear();

    // Within 50 ms of that presentation: a timeout, not an idle source.
    clock_advance_for_test(10000);
    WPEBuffer *a = frame(green), *b = frame(green), *c = frame(blue);
    // GLib times a timeout from the real clock when it is made: 40 ms from
    // some moment during the call, however long the call took.
    int64_t before = g_get_monotonic_time();
    render(a, {{10, 10, 10, 10}});
    int64_t after = g_get_monotonic_time();
    guint source = frames()->render_source;
    ASSERT_NE(source, 0u);
    GSource *s = g_main_context_find_source_by_id(nullptr, source);
    EXPECT_GE(g_source_get_ready_time(s), before + 40000);
    EXPECT_LE(g_source_get_ready_time(s), after + 40000);
    clock_advance_for_test(10000);
    render(b, {{100, 50, 5, 5}});
    clock_advance_for_test(10000);
    render(c, {{150, 20, 10, 10}});
    EXPECT_EQ(frames()->render_source, source) << "one presentation at a time";

    // The two skipped buffers went back at once, in order, never rendered.
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_FALSE(acks[0].rendered);
    EXPECT_EQ(acks[0].buffer, a);
    EXPECT_FALSE(acks[1].rendered);
    EXPECT_EQ(acks[1].buffer, b);

    fire_presentation();
    // Only the last buffer is shown, over the union (10,10)-(160,55): blue
    // there, the earlier red elsewhere.
    EXPECT_TRUE(has_colour(10, 10, 0, 0, 255));
    EXPECT_TRUE(has_colour(159, 54, 0, 0, 255));
    EXPECT_TRUE(has_colour(100, 30, 0, 0, 255));  // between the rectangles, inside the union
    EXPECT_TRUE(has_colour(9, 10, 255, 0, 0));
    EXPECT_TRUE(has_colour(160, 20, 255, 0, 0));
    EXPECT_TRUE(has_colour(100, 55, 255, 0, 0));
    // The first red frame is released after the new one is shown, which is
    // reported rendered and kept.
    ASSERT_EQ(acks.size(), 4u);
    EXPECT_FALSE(acks[2].rendered);
    EXPECT_EQ(acks[2].buffer, buffers[0]);
    EXPECT_TRUE(acks[3].rendered);
    EXPECT_EQ(acks[3].buffer, c);
    EXPECT_EQ(frames()->shown_buffer, c);
    EXPECT_EQ(frames()->pending_buffer, nullptr);
    EXPECT_EQ(frames()->damage.w, 0);
}

TEST_F(present_test, full_damage_outside_damage_and_size_change)
{
    render(frame(red), {});
    fire_presentation();
    SDL_Texture *texture = ui().shm_texture;

    // No rectangles: the whole frame, whatever came before.
    clock_advance_for_test(60000);
    render(frame(green), {{0, 0, 1, 1}});
    render(frame(green), {});
    render(frame(green), {{5, 5, 1, 1}});
    fire_presentation();
    EXPECT_TRUE(has_colour(150, 80, 0, 255, 0));
    EXPECT_EQ(ui().shm_texture, texture) << "same size: the texture is kept";

    // Damage entirely outside the frame: nothing uploaded, still presented
    // and acknowledged.
    clock_advance_for_test(60000);
    acks.clear();
    WPEBuffer *outside = frame(blue);
    render(outside, {{300, 300, 10, 10}});
    fire_presentation();
    EXPECT_TRUE(has_colour(150, 80, 0, 255, 0));
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_TRUE(acks[1].rendered);
    EXPECT_EQ(acks[1].buffer, outside);

    // Another size: a new texture and a whole upload despite small damage.
    clock_advance_for_test(60000);
    render(frame(white, 100, 50), {{0, 0, 2, 2}});
    fire_presentation();
    int w = 0, h = 0;
    SDL_QueryTexture(ui().shm_texture, nullptr, nullptr, &w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    EXPECT_TRUE(has_colour(150, 80, 255, 255, 255)) << "stretched over the page area";
}

TEST_F(present_test, transparent_pixels_replace_rather_than_blend)
{
    render(frame(0x00000000), {});
    fire_presentation();
    EXPECT_TRUE(has_colour(50, 50, 0, 0, 0)) << "not the background colour (13, 14, 19)";
}

TEST_F(present_test, hidden_frames_are_acknowledged_within_200_ms_without_upload)
{
    render(frame(red), {});
    fire_presentation();
    WPEBuffer *shown = frames()->shown_buffer;
    acks.clear();

    start_ui(false);
    WPEBuffer *hidden = frame(green);
    render(hidden, {{0, 0, 50, 50}});
    GSource *s = g_main_context_find_source_by_id(nullptr, frames()->render_source);
    ASSERT_NE(s, nullptr);
    EXPECT_LE(g_source_get_ready_time(s) - g_get_monotonic_time(), 200000);
    fire_presentation();
    ASSERT_EQ(acks.size(), 3u);
    EXPECT_FALSE(acks[0].rendered);  // the one shown before
    EXPECT_EQ(acks[0].buffer, shown);
    EXPECT_TRUE(acks[1].rendered);
    EXPECT_EQ(acks[1].buffer, hidden);
    EXPECT_FALSE(acks[2].rendered);
    EXPECT_EQ(acks[2].buffer, hidden);
    EXPECT_EQ(ui().frame_texture, nullptr);
    EXPECT_EQ(frames()->shown_buffer, nullptr);

    // Shown again: the next frame updates what changed while hidden too,
    // and nothing of the hidden frame was uploaded into the texture.
    start_ui(true);
    clock_advance_for_test(300000);
    render(frame(blue), {{150, 80, 10, 10}});
    fire_presentation();
    EXPECT_TRUE(has_colour(10, 10, 0, 0, 255));
    EXPECT_TRUE(has_colour(155, 85, 0, 0, 255));
    EXPECT_TRUE(has_colour(100, 30, 0, 0, 255));  // inside the union
    EXPECT_TRUE(has_colour(170, 30, 255, 0, 0));  // outside it: the old frame
    EXPECT_TRUE(has_colour(10, 95, 255, 0, 0));
}

TEST_F(present_test, draw_frame_pointer_mark_and_hint_line)
{
    open_screen(400, 300, 1.25);
    pointer_place(100.7, 50);
    SDL_Surface *hint = SDL_CreateRGBSurfaceWithFormat(0, 40, 10, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(hint, nullptr, 0xFFFFFFFF);
    ui_set_hint_texture(SDL_CreateTextureFromSurface(ui().renderer, hint));
    SDL_FreeSurface(hint);
    draw_frame();
    ui_set_hint_texture(nullptr);

    struct {
        int x, y;
        uint8_t r, g, b;
    } cases[] = {
        {94, 50, 255, 180, 60},   {106, 51, 255, 180, 60}, {93, 50, 13, 14, 19},
        {107, 50, 13, 14, 19},    {100, 44, 255, 180, 60}, {101, 56, 255, 180, 60},
        {100, 43, 13, 14, 19},    {100, 57, 13, 14, 19},   {8, 287, 255, 255, 255},
        {47, 296, 255, 255, 255},  // the hint, 3 pixels up from the bottom
        {300, 285, 13, 14, 19},   {48, 296, 13, 14, 19},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(has_colour(c.x, c.y, c.r, c.g, c.b)) << c.x << "," << c.y;
    EXPECT_FALSE(ui().dirty);

    start_ui(false);
    pointer_place(200, 50);
    ui_request_redraw();
    draw_frame();
    EXPECT_TRUE(ui().dirty) << "nothing is drawn while hidden";
    EXPECT_TRUE(has_colour(94, 50, 255, 180, 60));
}

// DMA-BUF import without a GPU: what is refused before EGL is even
// loaded, and the one log line when EGL is missing.
class dmabuf_test : public present_test {
protected:
    WPEBuffer *dmabuf(guint32 planes, guint64 modifier)
    {
        int fds[2] = {open("/dev/null", O_RDONLY), open("/dev/null", O_RDONLY)};
        guint32 offsets[2] = {0, 0}, strides[2] = {800, 800};
        WPEBuffer *b = WPE_BUFFER(wpe_buffer_dma_buf_new(display, 200, 100, 0x34324258 /* XB24 */,
                                                         planes, fds, offsets, strides, modifier));
        for (guint32 i = planes; i < 2; i++)
            close(fds[i]);
        buffers.push_back(b);
        return b;
    }
    void TearDown() override
    {
        dmabuf_reset_for_test(nullptr);
        present_test::TearDown();
    }
    static constexpr guint64 implicit = 0x00FFFFFFFFFFFFFFull;
};

TEST_F(dmabuf_test, refused_layouts_and_missing_library)
{
    dmabuf_reset_for_test("libEGL-not-here.so.1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(import_dmabuf(ui().renderer, dmabuf(2, implicit)), nullptr);
    EXPECT_EQ(import_dmabuf(ui().renderer, dmabuf(1, 0 /* linear */)), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "refused before loading EGL";

    testing::internal::CaptureStderr();
    EXPECT_EQ(import_dmabuf(ui().renderer, dmabuf(1, implicit)), nullptr);
    EXPECT_EQ(import_dmabuf(ui().renderer, dmabuf(1, implicit)), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[wpe-tsp] dmabuf: ", 0), 0u) << err;
    EXPECT_NE(err.find("libEGL-not-here.so.1"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "logged once: " << err;

    // Frames still go back to WebKit, and the page area shows the background.
    WPEBuffer *b = dmabuf(1, implicit);
    render(b, {});
    fire_presentation();
    EXPECT_EQ(ui().frame_texture, nullptr);
    ASSERT_FALSE(acks.empty());
    EXPECT_TRUE(acks.back().rendered);
    EXPECT_EQ(acks.back().buffer, b);
    EXPECT_TRUE(has_colour(10, 10, 13, 14, 19));
}

TEST_F(dmabuf_test, library_without_a_gl_context_lacks_the_image_functions)
{
    dmabuf_reset_for_test(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(import_dmabuf(ui().renderer, dmabuf(1, implicit)), nullptr);
    EXPECT_EQ(import_dmabuf(ui().renderer, dmabuf(1, implicit)), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[wpe-tsp] dmabuf: EGL image functions missing\n");
    wait_gpu_idle();  // nothing to wait with; must not crash
}

}  // namespace
