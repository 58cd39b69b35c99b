// The feed driver: the worker's 250 ms pulse. Heartbeat, the player's
// progress and commands, feed passes with their step pacing, recovery of a
// stalled feed, and the state probe's turn.
#pragma once

#include <glib.h>

gboolean feed_tick(gpointer);

// Reads the present "control" and "command" as already handled.
void take_pending_commands_as_seen();

// A new generation and a new feed document, as a recovery and a reload for
// memory make them: what is in flight is orphaned, the epoch and the
// batches go on, and "state" is "loading" until the page signs in again.
void reload_feed_page();
