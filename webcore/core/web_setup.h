// Creating the web view and its surroundings: the headless display, the
// web context and network session with their memory limits, persistent
// cookies, web settings and the content filter that blocks media.
#pragma once

#include <gio/gio.h>
#include <wpe/webkit.h>

// Creates and connects the headless display (offscreen_display.h) and makes
// it the primary one; false with the reason in *error.
bool connect_headless_display(GError **error);

// Rendering and script-engine settings for a web process whose page is
// never shown, given to it through the environment; call before the web
// context is created.
void prefer_lean_engine();

// Creates run_web_view() (and run_wpe_view()) with `page_limit_mb` for
// the web process's page, on top of what the engine maps anyway
// (web_process_limits).
void create_web_view(unsigned page_limit_mb);

// Collection runs: muted, the engine's own user agent, media only on a
// user gesture, no WebGL.
void prepare_view_for_collection();

// The fixed geometry: 800 x 600 at scale 1, mapped and focused.
void size_and_map_view();

// "page-limit-mb" in capture mode, and the "[basic] page limit_mb" line with
// the limit WebKit was given beside it.
void announce_page_limit();

// The rule list that blocks media, images and fonts.
extern const char media_filter_rules[];

// Saves the media filter into "zelvaron-filters" under XDG_CACHE_HOME (or
// /tmp) and calls `done` with the store's result.
void save_media_filter(GAsyncReadyCallback done);
// The same with another rule list (a static string).
void save_content_filter(const char *rules, GAsyncReadyCallback done);

// The first page: the friends page for the friends kind (where the
// program's profile says so), else ZV_WEB_START_URL, else the QR sign-in
// page. Free with g_free.
char *choose_start_url();

// Completion of the filter save: adds the filter and loads the first page,
// or, when the filter could not be saved, says why and ends the main loop.
void on_media_filter_saved(GObject *store, GAsyncResult *result, gpointer);
// 0, or exit_filter_not_saved once the filter could not be saved: the exit
// status of the run.
int content_filter_status();
// No failure of the content filter noted.
void reset_web_setup();
