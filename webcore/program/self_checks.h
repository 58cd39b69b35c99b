// The command-line self-test checks both web programs share. Each program
// prints its own result line.
#pragma once

// The checks' exit statuses.
constexpr int exit_filter = 7;
constexpr int exit_temp_dir = 8;
constexpr int exit_page_cache = 9;
constexpr int exit_headless = 11;
constexpr int exit_quoting = 13;

// The shared checks (the headless platform type, then the program's own
// platform types through `register_platform_types`, the page cache switch,
// filter compilation, and the script quoting when asked): 0 or the exit
// status of the first failure. Prints nothing.
int run_self_test_checks(void (*register_platform_types)(), bool with_quoting);
// Connects a headless display and prints the result line: 0 or its exit
// status.
int run_headless_backend_test();
