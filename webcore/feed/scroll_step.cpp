/*
 * Has the page run its scroll script and logs whether anything moved. The evaluation carries its
 * generation as callback data, and the answer returns through on_scroll_result to
 * handle_scroll_result. The file's one record pairs the in-flight flag with the generation that
 * set it, so a step left over from an earlier generation never holds back a new one.
 */
#include "scroll_step.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <glib.h>
#include <wpe/webkit.h>

#include "page_ops.h"
#include "page_scripts.h"
#include "script_values.h"
#include "session_files.h"

namespace {

struct scroll_step_record {
    bool in_flight = false;
    uint32_t in_flight_generation = 0;  // the generation the step on its way was sent in
};

scroll_step_record step;

void on_scroll_result(GObject *view, GAsyncResult *result, gpointer data)
{
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    handle_scroll_result(value, GPOINTER_TO_UINT(data));
}

double number_or_zero(JSCValue *object, const char *name)
{
    g_autoptr(JSCValue) v = object_property(object, name);
    return !v || jsc_value_is_undefined(v) ? 0 : jsc_value_to_double(v);
}

}  // namespace

void evaluate_scroll_step()
{
    step.in_flight = true;
    step.in_flight_generation = current_generation();
    page.evaluate(zv_script_scroll_step, "ZelvaronScroll", on_scroll_result,
                  GUINT_TO_POINTER(current_generation()));
}

void handle_scroll_result(JSCValue *value, uint32_t generation)
{
    // After a reload a late answer from the old document must not make the newer step look
    // finished.
    if (generation == current_generation())
        step.in_flight = false;
    if (!value || !jsc_value_is_object(value))
        return;
    g_autoptr(JSCValue) method_value = jsc_value_object_get_property(value, "method");
    g_autofree char *method = jsc_value_to_string(method_value);
    // Only these three words can reach the log line, never other text from the page.
    if (!method
        || (strcmp(method, "container") != 0 && strcmp(method, "button") != 0
            && strcmp(method, "unknown") != 0))
        return;
    double from = number_or_zero(value, "from");
    double to = number_or_zero(value, "to");
    // A move must exceed 1: from 100 to 101 gives moved=0, to 102 gives 1.
    int moved = std::isfinite(from) && std::isfinite(to) && std::fabs(to - from) > 1 ? 1 : 0;
    fprintf(stderr, "[zelvaron] feed scroll method=%s moved=%d\n", method, moved);
}

bool scroll_step_in_flight()
{
    return step.in_flight && step.in_flight_generation == current_generation();
}

void reset_scroll_step() { step = scroll_step_record{}; }
