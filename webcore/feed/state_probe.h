// The state probe: the worker's look into the page every two seconds.
#pragma once

#include <cstdint>

#include <jsc/jsc.h>

void start_state_probe();
// The probe as the program evaluates it (built on first use, under the
// program's profile and probe_ext).
const char *state_probe_script();
// Drops the built probe, for tests that change the profile or probe_ext.
void forget_state_probe_script();
// `value` none when the evaluation failed.
void handle_probe_result(JSCValue *value, uint32_t generation);

// What a program with a window adds to the probe; all none in the worker.
struct probe_extension {
    // A sign-in page saying the user is signed in already asks for a
    // hand-over (the answer's loginHandoff) instead of counting as ready.
    bool hand_over = false;
    // Called after the drop checks, before the state is looked at; true
    // ends the handling of this answer.
    bool (*before_state)(JSCValue *result) = nullptr;
    // Called with the state once feed_ready is set.
    void (*after_feed_ready)(const char *state) = nullptr;
};

extern probe_extension probe_ext;
