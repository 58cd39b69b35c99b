// The scroll step: evaluated in the page to make the feed load more, and
// its result handler.
#pragma once

#include <cstdint>

#include <jsc/jsc.h>

// Evaluates one step; it is in flight until its result comes back.
void evaluate_scroll_step();
// `value` none when the evaluation failed.
void handle_scroll_result(JSCValue *value, uint32_t generation);

// A step of the present generation is on its way. One of an older
// generation no longer counts: its result is dropped.
bool scroll_step_in_flight();
// Back to how a program starts: no step on its way.
void reset_scroll_step();
