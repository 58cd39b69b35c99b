/*
 * Runs two of the worker's checks, each ending in one JSON line. The self-test passes its headless
 * type registration to the shared checks and reports the edition; the collector test evaluates the
 * built page script twice in a bare JavaScriptCore context and looks at what it left on the global
 * object.
 */
#include "self_test.h"

#include <cstdio>
#include <cstdlib>

#include <glib.h>
#include <jsc/jsc.h>
#include <wpe/headless/wpe-headless.h>

#include "page_script.h"
#include "profile.h"
#include "self_checks.h"
#include "settings.h"

namespace {

// The worker runs on the headless platform: its view and toplevel types
// register (the shared checks do its display's).
void register_headless_types()
{
    // Taking a class reference makes GObject register and initialise the type; the reference is
    // not needed afterwards, so it is dropped at once.
    g_type_class_unref(g_type_class_ref(WPE_TYPE_VIEW_HEADLESS));
    g_type_class_unref(g_type_class_ref(WPE_TYPE_TOPLEVEL_HEADLESS));
}

}  // namespace

int run_self_test()
{
    // A nonzero status is handed on before the JSON line is printed, so that line appears only
    // after the shared checks passed.
    if (int status = run_self_test_checks(register_headless_types, true))
        return status;

    // The fields are literals picked by edition, not results, so they must be edited by hand when
    // the checks change.
    if (profile.collector_edition >= 10)
        printf("{\"app\":\"Zelvaron Collection Worker\",\"version\":\"1.0-collector10\","
               "\"build\":\"NativeCollection16\",\"script_world\":\"default\","
               "\"tiktok_search_compiled\":true,\"media_filter_compiled\":true,"
               "\"capture_memory_policy_checked\":true,\"qmb_browser_ui_linked\":false,"
               "\"hardware_tested\":false,\"network_process_tested\":false}\n");
    else
        printf("{\"app\":\"Zelvaron Collection Worker\",\"version\":\"1.0-collector9\","
               "\"tiktok_search_compiled\":true,\"media_filter_compiled\":true,"
               "\"capture_memory_policy_checked\":true,\"qmb_browser_ui_linked\":false,"
               "\"hardware_tested\":false,\"network_process_tested\":false}\n");
    return 0;
}

int run_collector_script_test()
{
    set_setting("ZV_TIKTOK_SEARCH", "1");
    set_setting("ZV_COLLECTION_KIND", "following");
    set_setting("ZV_SEARCH_SELECT", "0");
    g_autoptr(JSCContext) context = jsc_context_new();
    // A bare context has no window object, so the global object stands in for it.
    g_autoptr(JSCValue) window = jsc_context_evaluate(context, "globalThis.window=globalThis", -1);
    g_autofree char *script = build_page_script();
    g_autoptr(JSCValue) first = jsc_context_evaluate(context, script, -1);
    // Read right after the first evaluation, so it reflects this script alone; a syntax error and
    // an exception thrown while running both count.
    bool parsed = jsc_context_get_exception(context) == nullptr;
    g_autoptr(JSCValue) installed =
        jsc_context_evaluate(context, "typeof window.__zelvaronSearchScan==='function'", -1);
    bool hook = jsc_value_to_boolean(installed);
    // Keeps the first function object, so that strict equality after the second run shows whether
    // it was replaced. If neither run installs a hook, both sides are undefined and compare equal,
    // which is why success also requires hook.
    g_autoptr(JSCValue) keep =
        jsc_context_evaluate(context, "window.__first=window.__zelvaronSearchScan", -1);
    g_autoptr(JSCValue) again = jsc_context_evaluate(context, script, -1);
    g_autoptr(JSCValue) same =
        jsc_context_evaluate(context, "window.__first===window.__zelvaronSearchScan", -1);
    bool idempotent = jsc_value_to_boolean(same);
    printf("{\"C_expanded_hook_parsed\":%s,\"hook_installed\":%s,"
           "\"repeat_bootstrap_idempotent\":%s,\"web_page_tested\":false}\n",
           parsed ? "true" : "false", hook ? "true" : "false", idempotent ? "true" : "false");
    return parsed && hook && idempotent ? 0 : exit_collector;
}
