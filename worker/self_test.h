// The worker's own command-line self-tests. Each prints one line on
// standard output and returns the exit status.
#pragma once

int run_self_test();
int run_collector_script_test();
