// The state probe: the worker's look into the page every two seconds.
#pragma once

#include <cstdint>

#include <jsc/jsc.h>

void start_state_probe();
// `value` none when the evaluation failed.
void handle_probe_result(JSCValue *value, uint32_t generation);
