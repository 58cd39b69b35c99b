// The headless programs' WPE display: a view that is never shown. It offers
// no EGL display and no DMA-BUF formats, so this process never loads the GL
// stack (WPE's own headless display initialises EGL to list its buffer
// formats) and the web process draws into shared memory; with compositing
// off for this view (web_setup.cpp) it paints there on the processor, only
// what changed on screen. Frames are handed back as soon as they arrive.
#pragma once

#include <wpe/wpe-platform.h>

G_BEGIN_DECLS

#define WPE_TYPE_DISPLAY_OFFSCREEN (wpe_display_offscreen_get_type())
G_DECLARE_FINAL_TYPE(WPEDisplayOffscreen, wpe_display_offscreen, WPE, DISPLAY_OFFSCREEN, WPEDisplay)

#define WPE_TYPE_TOPLEVEL_OFFSCREEN (wpe_toplevel_offscreen_get_type())
G_DECLARE_FINAL_TYPE(WPEToplevelOffscreen, wpe_toplevel_offscreen, WPE, TOPLEVEL_OFFSCREEN,
                     WPEToplevel)

#define WPE_TYPE_VIEW_OFFSCREEN (wpe_view_offscreen_get_type())
G_DECLARE_FINAL_TYPE(WPEViewOffscreen, wpe_view_offscreen, WPE, VIEW_OFFSCREEN, WPEView)

G_END_DECLS

// Frames handed to the unseen view so far; the log line "[basic] frames
// rendered=N" reports them (also written by offscreen_log_frames when the
// count changed since the last line).
unsigned offscreen_frames_rendered();
void offscreen_log_frames();
// No frames counted or logged.
void reset_offscreen_display();
