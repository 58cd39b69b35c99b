#include "stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <glib-unix.h>
#include <glib.h>

#include "run.h"

namespace {

volatile sig_atomic_t stop_noted = 0;

void note_stop(int) { stop_noted = 1; }

gboolean on_quit_signal(gpointer)
{
    stop_noted = 1;
    // Dispatched before the loop runs, the quit would be lost; the flag
    // keeps the loop from starting.
    if (run_main_loop())
        g_main_loop_quit(run_main_loop());
    // The sources stay: a second signal (the player's and the one sent when
    // the parent dies) must not take the default action during the end.
    return G_SOURCE_CONTINUE;
}

}  // namespace

void catch_stop_signals()
{
    struct sigaction action = {};
    action.sa_handler = note_stop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    const int signals[] = {SIGTERM, SIGINT};
    for (int signal : signals) {
        if (sigaction(signal, &action, nullptr) != 0)
            fprintf(stderr, "[basic] signal %d not caught: %s\n", signal, g_strerror(errno));
    }
}

void quit_on_signals()
{
    g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
    g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
}

bool stop_requested() { return stop_noted != 0; }
