// A program's --help, built from its tables: the settings table's rows for
// the program (settings.h: meaning and default) and its exit statuses, so
// that the usage says what the program reads and how it ends, and tests
// compare the guide with the same tables.
#pragma once

#include <cstddef>

// One exit status and what it means.
struct exit_status_row {
    int status = 0;
    const char *meaning = nullptr;
};

struct program_help {
    // After "Usage: ": the command lines, as printed.
    const char *synopsis = nullptr;
    // What the program is, one paragraph (wrapped here).
    const char *description = nullptr;
    // Its bit in the settings table's `help` column (setting_help).
    unsigned settings = 0;
    // Its own exit statuses; ends at the first without a meaning.
    exit_status_row statuses[8] = {};
};

// The exit statuses of both web programs besides their own (the settings
// and content filter checks, the self-tests), and the note that follows
// them in their --help.
extern const exit_status_row web_exit_statuses[];
extern const size_t web_exit_status_count;
extern const char web_help_note[];

// The whole usage text: "Usage: ", the description, "Settings
// (environment):", "Exit status:" (the program's own statuses and
// `shared`, by status), then `note`. To be freed.
char *format_help(const program_help &help, const exit_status_row *shared = nullptr,
                  size_t shared_count = 0, const char *note = nullptr);
