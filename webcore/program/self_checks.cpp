/*
 * Runs the self-test's checks one after another, stopping at the first failure, and apart from
 * them the headless display test. The filter check turns WebKit's asynchronous save into a
 * blocking call: it runs its own main loop until the save answers or 15 seconds pass. The record
 * they share is reference counted, since either callback may come first.
 */
#include "self_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib.h>
#include <glib/gstdio.h>
#include <jsc/jsc.h>
#include <wpe/headless/wpe-headless.h>
#include <wpe/webkit.h>

#include "page_script.h"

namespace {

// Shared by the check and the two callbacks, each holding a reference: a
// save that answers after the check gave up finds the record alive.
struct filter_wait {
    // Owned by the record and released with its last reference.
    GMainLoop *loop;
    bool saved;
    guint timeout;  // 0 once it fired
};

void clear_filter_wait(gpointer data) { g_main_loop_unref(((filter_wait *)data)->loop); }

void release_filter_wait(gpointer data) { g_rc_box_release_full(data, clear_filter_wait); }

// Owns one reference. After a timeout it may still run later; it then sets a flag nobody reads and
// quits a loop that has already ended.
void on_test_filter_saved(GObject *store, GAsyncResult *result, gpointer data)
{
    auto *wait = (filter_wait *)data;
    g_autoptr(WebKitUserContentFilter) filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr);
    wait->saved = filter != nullptr;
    g_main_loop_quit(wait->loop);
    release_filter_wait(wait);
}

gboolean on_test_filter_timeout(gpointer data)
{
    auto *wait = (filter_wait *)data;
    // The source goes away by itself after this return, so the zero keeps filter_compiles from
    // removing it a second time.
    wait->timeout = 0;
    g_main_loop_quit(wait->loop);
    return G_SOURCE_REMOVE;
}

// Deletes files and empty directories directly inside dir; a filled subdirectory would stay and
// keep dir in place too.
void remove_tree_one_level(const char *dir)
{
    if (g_autoptr(GDir) d = g_dir_open(dir, 0, nullptr)) {
        while (const char *name = g_dir_read_name(d)) {
            g_autofree char *path = g_build_filename(dir, name, nullptr);
            g_remove(path);
        }
    }
    g_rmdir(dir);
}

bool filter_compiles(const char *dir)
{
    static const char rules[] =
        "[{\"trigger\":{\"url-filter\":\".*\",\"resource-type\":[\"media\"]},"
        "\"action\":{\"type\":\"block\"}}]";
    // WebKit completes on the default main context.
    auto *wait = g_rc_box_new0(filter_wait);
    wait->loop = g_main_loop_new(nullptr, FALSE);
    {
        g_autoptr(WebKitUserContentFilterStore) store = webkit_user_content_filter_store_new(dir);
        // Without the terminating zero byte, which is not part of the JSON.
        g_autoptr(GBytes) bytes = g_bytes_new_static(rules, sizeof rules - 1);
        webkit_user_content_filter_store_save(store, "media-only", bytes, nullptr,
                                              on_test_filter_saved, g_rc_box_acquire(wait));
    }
    // The reference is dropped by the source's destroy function, whether the timer fires or is
    // removed below.
    wait->timeout = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, 15, on_test_filter_timeout,
                                               g_rc_box_acquire(wait), release_filter_wait);
    g_main_loop_run(wait->loop);
    if (wait->timeout)
        g_source_remove(wait->timeout);
    // Copied out first, as the release may free the record.
    bool saved = wait->saved;
    release_filter_wait(wait);
    return saved;
}

bool quoting_round_trips()
{
    const char text[] = "ẩm thực \"\\\n";
    g_autofree char *quoted = quote_script_string(text);
    g_autoptr(JSCContext) context = jsc_context_new();
    g_autoptr(JSCValue) value = jsc_context_evaluate(context, quoted, -1);
    if (!value || !jsc_value_is_string(value))
        return false;
    g_autofree char *back = jsc_value_to_string(value);
    return back && strcmp(back, text) == 0;
}

}  // namespace

int run_self_test_checks(void (*register_platform_types)(), bool with_quoting)
{
    // Taking and dropping a class reference is enough to register the headless type, with no
    // display opened.
    g_type_class_unref(g_type_class_ref(WPE_TYPE_DISPLAY_HEADLESS));
    register_platform_types();

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_page_cache(settings, FALSE);
    if (webkit_settings_get_enable_page_cache(settings))
        return exit_page_cache;

    g_autofree char *dir = g_dir_make_tmp("zvr-filter-test-XXXXXX", nullptr);
    if (!dir)
        return exit_temp_dir;
    bool saved = filter_compiles(dir);
    // Done before the result is looked at, so that a failed compilation leaves no directory behind
    // either.
    remove_tree_one_level(dir);
    if (!saved)
        return exit_filter;
    if (with_quoting && !quoting_round_trips())
        return exit_quoting;
    return 0;
}

int run_headless_backend_test()
{
    g_autoptr(WPEDisplay) display = wpe_display_headless_new();
    if (!display) {
        printf("{\"headless_display_connected\":false,\"sdl_initialized\":false,"
               "\"web_page_tested\":false,\"hardware_tested\":false}\n");
        return exit_headless;
    }
    g_autoptr(GError) error = nullptr;
    bool connected = wpe_display_connect(display, &error);
    // Printed for a failed connection too, so the output has its result line whatever the exit
    // status.
    printf("{\"headless_display_connected\":%s,\"sdl_initialized\":false,"
           "\"web_page_tested\":false,\"hardware_tested\":false}\n",
           connected ? "true" : "false");
    return connected ? 0 : exit_headless;
}
