// What one program built on the web core is, in one record: its name and
// usage, the features it switches on, its command-line switches, what it
// adds to the state probe, and its window when it has one. Each program's
// main hands its record to run_web_program, which starts the web view,
// runs the main loop and releases everything at the end.
#pragma once

#include "profile.h"
#include "program_help.h"
#include "state_probe.h"

// A first argument that runs a check instead of the program; returns the
// exit status.
struct program_switch {
    const char *argument = nullptr;
    int (*run)() = nullptr;
};

// A program's window; all none in the headless worker.
struct program_window {
    // Whether this run has a window at all; none: always.
    bool (*wanted)() = nullptr;
    // Opens the window and connects its display as run_display(): 0 or
    // the exit status.
    int (*open)() = nullptr;
    // Shown and hidden by the web core (sign-in, autohide, commands)
    // through show_program_window and hide_program_window.
    void (*show)() = nullptr;
    void (*hide)() = nullptr;
    // The window's own sources, once the main loop exists.
    void (*start)() = nullptr;
    // After the web process ended, besides the core's own handling.
    void (*web_process_ended)() = nullptr;
    // After the web view is released, before the display is.
    void (*close)() = nullptr;
    // The content filter's rule list (a static string); none: the one
    // that blocks media, images and fonts.
    const char *filter_rules = nullptr;
};

struct web_program {
    const char *name = nullptr;  // prefix of start-up error lines
    program_help help = {};      // "--help", with the web core's statuses
    web_profile features = {};
    program_switch switches[4] = {};  // ends at the first without an argument
    probe_extension probe = {};
    program_window window = {};
    // Sizes, maps and focuses the view; none: the fixed headless geometry.
    void (*map_view)() = nullptr;
    // The web process's page limit in megabytes; none: chosen from the
    // available memory.
    unsigned (*page_limit)() = nullptr;
};

// The whole run: the switches, the settings check, the display and the web
// view, the main loop and the teardown. Returns the exit status.
int run_web_program(const web_program &program, int argc, char **argv);

// The running program's window shown or hidden; nothing without one.
void show_program_window();
void hide_program_window();

// Everything the run made, in reverse: the web view and the main loop, the
// window, then every module's state (reset_web_core, which releases the
// display). The view, its web context and the display are finalized here.
void release_web_program();
// No window: for reset_web_core.
void reset_web_program();
// Connects what the core and the feed call upwards (hooks.h) to the feed
// and the collection. run_web_program and reset_web_core do it.
void wire_web_program();
