// Every read of the clocks goes through here, so tests can move time by hand.
#pragma once

#include <cstdint>

int64_t monotonic_us();
int64_t real_time_us();
inline int64_t monotonic_ms() { return monotonic_us() / 1000; }

// Tests: freeze both clocks at the given values (microseconds); a negative
// value returns that clock to the system's.
void clock_set_for_test(int64_t monotonic, int64_t real);
void clock_advance_for_test(int64_t us);
