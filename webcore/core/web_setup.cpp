#include "web_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "capture.h"
#include "memory_budget.h"
#include "offscreen_display.h"
#include "page_ops.h"
#include "profile.h"
#include "run.h"
#include "service.h"
#include "session_files.h"
#include "settings.h"
#include "startup_failure.h"
#include "state_changes.h"

const char media_filter_rules[] =
    "[{\"trigger\":{\"url-filter\":\".*\",\"resource-type\":[\"media\",\"image\",\"font\"]},"
    "\"action\":{\"type\":\"block\"}}]";

namespace {

constexpr int view_width = 800;
constexpr int view_height = 600;
constexpr double pressure_poll_s = 10.0;

int filter_status = 0;

WebKitMemoryPressureSettings *pressure_settings(pressure_limits limits, bool with_kill)
{
    WebKitMemoryPressureSettings *s = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(s, limits.limit_mb);
    webkit_memory_pressure_settings_set_strict_threshold(s, limits.strict);
    webkit_memory_pressure_settings_set_conservative_threshold(s, limits.conservative);
    if (with_kill)
        webkit_memory_pressure_settings_set_kill_threshold(s, 1.0);
    // Each poll measures the process's resident size, which costs WebKit a
    // few milliseconds (about 6 in the network process here); every 2 s
    // that was most of an idle network process's CPU time. The kill is only
    // a backstop and the one-second system guard protects the device.
    webkit_memory_pressure_settings_set_poll_interval(s, pressure_poll_s);
    return s;
}

// Nothing of the unseen view is ever shown, so nothing of it is composited.
// With the engine's accelerated compositing and hardware acceleration off,
// the web process paints the page with Skia on the processor straight into
// the shared memory the view is handed, and only where it changed on
// screen: no layer tree, no tiles painted around the viewport for a scroll
// that may come, no GL compositor and no read-back of every frame from it,
// no scrolling thread. An animation the compositor would run by itself (a
// CSS transform: hundreds of frames a second, as fast as the view takes
// them) becomes a change painted with the page's rendering updates, at their
// pace. The page sees no difference: it stays visible, and its animation
// frames, timers, scroll events, observers and layout go on
// (tests/webview/unseen_view_test.cpp). On the heavy page of the benchmark
// (bench/README.md) the feed took a quarter less processor time and about
// 100 MB less memory, and the idle page nearly no frames.
void paint_without_compositing(WebKitSettings *settings)
{
    static const char *const off[] = {"AcceleratedCompositing", "HardwareAcceleration"};
    g_autoptr(WebKitFeatureList) all = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(all); i++) {
        WebKitFeature *feature = webkit_feature_list_get(all, i);
        for (const char *id : off)
            if (strcmp(webkit_feature_get_identifier(feature), id) == 0)
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
}

// Nobody sees the headless view's scroll bars, but after every scroll an
// overlay scroll bar shows and fades out, and each step of that fade is a
// frame painted and composited for nobody. Without scroll bars a scroll
// step costs the frames its new content needs.
void hide_scroll_bars(WebKitWebView *view)
{
    g_autoptr(WebKitUserStyleSheet) sheet = webkit_user_style_sheet_new(
        "*{scrollbar-width:none !important}", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view),
                                                sheet);
}

// JavaScriptCore lets its heap grow between collections by a factor that
// shrinks as the heap nears a quarter, then a half, of the machine's
// memory. The page never has the machine: it has its budget. Told a machine
// of the budget and a little more, JavaScriptCore collects before the heap
// doubles: on a heavy page that grew the web process by 26 MB per 1000
// items instead of 84, for 3% more processor time. What the player set
// wins.
void size_javascript_heap(unsigned page_limit_mb)
{
    char bytes[24];
    snprintf(bytes, sizeof bytes, "%llu",
             (unsigned long long)javascript_ram_mb(page_limit_mb) << 20);
    setenv("JSC_forceRAMSize", bytes, 0);
}

}  // namespace

bool connect_headless_display(GError **error)
{
    run_set_display(WPE_DISPLAY(g_object_new(WPE_TYPE_DISPLAY_OFFSCREEN, nullptr)));
    if (!run_display() || !wpe_display_connect(run_display(), error))
        return false;
    wpe_display_set_primary(run_display());
    return true;
}

void prefer_lean_engine()
{
    // JavaScriptCore marks on one thread: a parallel collection starts a
    // helper thread per core each time, which on the page's small heap
    // costs more than it saves and competes with the video player. What the
    // player set wins.
    setenv("JSC_numberOfGCMarkers", "1", 0);
    // JavaScriptCore's optimising tiers (DFG, and FTL above it) compile a
    // page's hot functions again on threads of their own, and keep both
    // codes. On the 3 MB application page those threads took a sixth of
    // the processor time while feeding (bench/profile); without them the
    // page runs on the interpreter and the baseline compiler. Three paired
    // runs of bench/worker-feed, each against an unchanged worker at the
    // same time on a busy machine: per 1000 items 49.8 -> 45.0,
    // 51.3 -> 41.9 and 60.6 -> 47.2 s on that page, the light page
    // unchanged (11.7 -> 11.3, 10.9 -> 10.6, 12.8 -> 13.2 s); own PSS
    // steady 16-17 MB lower on the heavy page, 3-4 MB on the light one.
    // The cost: the heavy page's script answers later, the median from
    // item list to batch 262 -> 460, 264 -> 298 and 38 -> 63 ms. On the
    // faked 1 GB device over 15 minutes: 68.6 -> 53.9 s per 1000 items,
    // 9 -> 4 reloads for memory, own PSS peak 548 -> 516 MB, median batch
    // latency 129 -> 135 ms. Without FTL alone nothing changed.
    setenv("JSC_useDFGJIT", "0", 0);
    // WebKit paces rendering updates by a 60 Hz display link of its own;
    // each update the page asks for (its animations, a chart easing in
    // after every page of items) ends in a frame painted for nobody. At
    // 5 Hz the page's animations still end on time and its script gets
    // every update it asks for, 200 ms apart at most: on a page that
    // animates after each item list that took the processor time per item
    // from 110 to 34 s per 1000 (10 Hz: 42).
    setenv("WEBKIT_DISPLAY_REFRESH_THROTTLE_FPS", "5", 0);
}

void create_web_view(unsigned page_limit_mb)
{
    page_limit_mb = test_page_limit(page_limit_mb);
    run_set_page_limit_mb(page_limit_mb);
    size_javascript_heap(page_limit_mb);
    g_autoptr(WebKitMemoryPressureSettings) web =
        pressure_settings(web_process_limits(page_limit_mb), true);
    g_autoptr(WebKitWebContext) context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", web, nullptr));

    // Must precede the first use of the network session.
    g_autoptr(WebKitMemoryPressureSettings) net =
        pressure_settings(network_process_limits(), false);
    webkit_network_session_set_memory_pressure_settings(net);
    WebKitNetworkSession *session = webkit_network_session_get_default();

    // Cookies live beside WebKit's own data, not in the session directory,
    // so a sign-in survives restarts.
    WebKitWebsiteDataManager *data = webkit_network_session_get_website_data_manager(session);
    g_autofree char *cookies = g_build_filename(
        webkit_website_data_manager_get_base_data_directory(data), "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                                 cookies, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    if (WPE_IS_DISPLAY_OFFSCREEN(run_display()))
        paint_without_compositing(settings);

    run_set_web_view(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "display", run_display(),
                                                  "web-context", context, "network-session",
                                                  session, "settings", settings, nullptr)));
    if (WPE_IS_DISPLAY_OFFSCREEN(run_display()))
        hide_scroll_bars(run_web_view());
}

void prepare_view_for_collection()
{
    webkit_web_view_set_is_muted(run_web_view(), TRUE);
    WebKitSettings *settings = webkit_web_view_get_settings(run_web_view());
    webkit_settings_set_user_agent(settings, nullptr);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_media(settings, TRUE);
}

void size_and_map_view()
{
    WPEView *view = run_wpe_view();
    if (!view)
        return;
    if (WPEToplevel *toplevel = wpe_view_get_toplevel(view))
        wpe_toplevel_resize(toplevel, view_width, view_height);
    wpe_view_resized(view, view_width, view_height);
    wpe_view_map(view);
    wpe_view_focus_in(view);
}

void announce_page_limit()
{
    if (settings.capture_http)
        write_number_key_file("page-limit-mb", run_page_limit_mb());
    fprintf(stderr, "[basic] page limit_mb=%u\n", run_page_limit_mb());
    fprintf(stderr, "[basic] web process limit_mb=%u engine_mb=%u\n",
            web_process_limits(run_page_limit_mb()).limit_mb, web_engine_resident_mb);
}

void save_media_filter(GAsyncReadyCallback done) { save_content_filter(media_filter_rules, done); }

namespace {

char *filter_store_dir()
{
    const char *cache = settings.cache_home;
    return g_build_filename(cache ? cache : default_cache_home, "zelvaron-filters", nullptr);
}

}  // namespace

void save_content_filter(const char *rules_text, GAsyncReadyCallback done)
{
    g_autofree char *dir = filter_store_dir();
    g_autoptr(WebKitUserContentFilterStore) store = webkit_user_content_filter_store_new(dir);
    g_autoptr(GBytes) rules = g_bytes_new_static(rules_text, strlen(rules_text));
    webkit_user_content_filter_store_save(store, "media-only", rules, nullptr, done, nullptr);
}

char *choose_start_url()
{
    if (profile.friends_start_page && g_strcmp0(settings.collection_kind, "friends") == 0)
        return friends_url();
    if (settings.start_url)
        return g_strdup(settings.start_url);
    return sign_in_url();
}

void on_media_filter_saved(GObject *store, GAsyncResult *result, gpointer)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(WebKitUserContentFilter) filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (!filter) {
        g_autofree char *dir = filter_store_dir();
        filter_status = startup_failure(
            exit_filter_not_saved,
            "the content filter could not be saved in %s: %s; check that XDG_CACHE_HOME "
            "(default /tmp) names a writable directory",
            dir, error ? error->message : "no reason given");
        g_main_loop_quit(run_main_loop());
        return;
    }
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(run_web_view()),
                                           filter);
    page_about_to_load();
    g_autofree char *url = choose_start_url();
    page.load_uri(url);
}

int content_filter_status() { return filter_status; }

void reset_web_setup() { filter_status = 0; }
