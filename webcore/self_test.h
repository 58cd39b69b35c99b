// The worker's command-line self-tests. Each prints one line on standard
// output and returns the exit status.
#pragma once

int run_self_test();
// The checks both web programs share (platform types, page cache switch,
// filter compilation, and the script quoting when asked): 0 or the exit
// status of the first failure. Prints nothing.
int run_self_test_checks(bool with_quoting);
int run_headless_backend_test();
int run_collector_script_test();
