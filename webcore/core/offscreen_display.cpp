#include "offscreen_display.h"

#include <cstdio>

#include "clock.h"

struct _WPEDisplayOffscreen {
    WPEDisplay parent;
};

struct _WPEToplevelOffscreen {
    WPEToplevel parent;
};

struct _WPEViewOffscreen {
    WPEView parent;
};

G_DEFINE_FINAL_TYPE(WPEDisplayOffscreen, wpe_display_offscreen, WPE_TYPE_DISPLAY)
G_DEFINE_FINAL_TYPE(WPEToplevelOffscreen, wpe_toplevel_offscreen, WPE_TYPE_TOPLEVEL)
G_DEFINE_FINAL_TYPE(WPEViewOffscreen, wpe_view_offscreen, WPE_TYPE_VIEW)

namespace {

// Frames the web process finished for the unseen view: each one is a change
// of the page painted for nobody, so the count is logged (at most every 10 s
// while it grows, and at the end) for the benchmark to read.
struct frame_counts {
    unsigned rendered = 0;
    unsigned logged = 0;
    int64_t logged_us = 0;
};

frame_counts frames;
constexpr int64_t frames_log_interval_us = 10 * G_USEC_PER_SEC;

void log_frames()
{
    frames.logged = frames.rendered;
    frames.logged_us = monotonic_us();
    fprintf(stderr, "[basic] frames rendered=%u\n", frames.rendered);
}

gboolean display_connect(WPEDisplay *, GError **) { return TRUE; }

WPEView *display_create_view(WPEDisplay *display)
{
    return WPE_VIEW(g_object_new(WPE_TYPE_VIEW_OFFSCREEN, "display", display, nullptr));
}

WPEToplevel *display_create_toplevel(WPEDisplay *display, guint max_views)
{
    return WPE_TOPLEVEL(g_object_new(WPE_TYPE_TOPLEVEL_OFFSCREEN, "display", display, "max-views",
                                     max_views, nullptr));
}

void toplevel_constructed(GObject *object)
{
    G_OBJECT_CLASS(wpe_toplevel_offscreen_parent_class)->constructed(object);
    // An active toplevel: the page counts as visible and focused, as it
    // would on the device's screen.
    wpe_toplevel_state_changed(WPE_TOPLEVEL(object), WPE_TOPLEVEL_STATE_ACTIVE);
}

gboolean toplevel_resize(WPEToplevel *toplevel, int width, int height)
{
    wpe_toplevel_resized(toplevel, width, height);
    return TRUE;
}

struct frame {
    WPEView *view;
    WPEBuffer *buffer;
};

// Outside render_buffer, which WebKit calls in the middle of its own work.
gboolean hand_back(gpointer data)
{
    auto *f = (frame *)data;
    wpe_view_buffer_rendered(f->view, f->buffer);
    wpe_view_buffer_released(f->view, f->buffer);
    g_object_unref(f->buffer);
    g_object_unref(f->view);
    g_free(f);
    return G_SOURCE_REMOVE;
}

gboolean view_render_buffer(WPEView *view, WPEBuffer *buffer, const WPERectangle *, guint,
                            GError **)
{
    auto *f = g_new(frame, 1);
    f->view = WPE_VIEW(g_object_ref(view));
    f->buffer = WPE_BUFFER(g_object_ref(buffer));
    g_idle_add(hand_back, f);
    frames.rendered++;
    if (monotonic_us() - frames.logged_us >= frames_log_interval_us)
        log_frames();
    return TRUE;
}

}  // namespace

unsigned offscreen_frames_rendered() { return frames.rendered; }

void offscreen_log_frames()
{
    if (frames.rendered != frames.logged)
        log_frames();
}

void reset_offscreen_display() { frames = frame_counts{}; }

static void wpe_display_offscreen_init(WPEDisplayOffscreen *) {}

static void wpe_display_offscreen_class_init(WPEDisplayOffscreenClass *klass)
{
    WPEDisplayClass *display = WPE_DISPLAY_CLASS(klass);
    display->connect = display_connect;
    display->create_view = display_create_view;
    display->create_toplevel = display_create_toplevel;
}

static void wpe_toplevel_offscreen_init(WPEToplevelOffscreen *) {}

static void wpe_toplevel_offscreen_class_init(WPEToplevelOffscreenClass *klass)
{
    G_OBJECT_CLASS(klass)->constructed = toplevel_constructed;
    WPE_TOPLEVEL_CLASS(klass)->resize = toplevel_resize;
}

static void wpe_view_offscreen_init(WPEViewOffscreen *) {}

static void wpe_view_offscreen_class_init(WPEViewOffscreenClass *klass)
{
    WPE_VIEW_CLASS(klass)->render_buffer = view_render_buffer;
}
