// SIGTERM and SIGINT end a run in order (the view released, exit status 0)
// however early they come. From the first thing the run does, a handler
// of its own notes them in a flag that the start-up looks at between its
// steps; once the main loop exists, GLib's signal sources take over and
// quit it. A signal that comes before the program's main runs at all
// takes the default action: nothing can catch it.
#pragma once

// First thing in a run: note SIGTERM and SIGINT from now on.
void catch_stop_signals();

// Hands both signals over to GLib: from now on they quit run_main_loop()
// (a signal noted before stays noted).
void quit_on_signals();

// Whether a stop has been asked for: the start-up then goes no further,
// and the main loop is not run.
bool stop_requested();
