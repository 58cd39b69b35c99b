// The scroll step: evaluated in the page to make the feed load more, and
// its result handler.
#pragma once

#include <cstdint>

#include <jsc/jsc.h>

void evaluate_scroll_step();
// `value` none when the evaluation failed.
void handle_scroll_result(JSCValue *value, uint32_t generation);
