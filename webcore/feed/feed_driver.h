// The feed driver: the worker's 250 ms pulse. Heartbeat, the player's
// progress and commands, feed passes with their step pacing, recovery of a
// stalled feed, and the state probe's turn.
#pragma once

#include <glib.h>

gboolean feed_tick(gpointer);

// Reads the present "control" and "command" as already handled.
void take_pending_commands_as_seen();
