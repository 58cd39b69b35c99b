// The worker's own command-line self-tests. Each prints one line on
// standard output and returns the exit status.
#pragma once

// The collector script check's exit status.
constexpr int exit_collector = 14;

int run_self_test();
int run_collector_script_test();
