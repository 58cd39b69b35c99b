// A run that cannot start says so in one line on standard error: the
// program's name, what failed and why, and what to check. Each failure
// has its own exit status, listed in the program's --help.
#pragma once

#include <glib.h>

// Exit statuses of a failed start shared by the web programs (the window's
// own are in deviceui/ui_window.h, the settings check's in settings.h).
constexpr int exit_no_display = 6;
constexpr int exit_filter_not_saved = 21;

// The name that begins the lines; set once, first thing in main.
void set_program_name(const char *name);
const char *program_name();

// Prints "NAME: " and the formatted text as one line and returns `status`,
// so that a caller can `return startup_failure(...)`.
int startup_failure(int status, const char *format, ...) G_GNUC_PRINTF(2, 3);
