// The feed driver: the worker's 250 ms pulse. Heartbeat, the player's
// progress and commands, feed passes with their step pacing, recovery of a
// stalled feed, and the state probe's turn.
#pragma once

#include <cstdint>

#include <glib.h>

gboolean feed_tick(gpointer);

// Reads the present "control" and "command" as already handled.
void take_pending_commands_as_seen();

// A new generation and a new feed document, as a recovery and a reload for
// memory make them: what is in flight is orphaned, the epoch and the
// batches go on, and "state" is "loading" until the page signs in again.
void reload_feed_page();

// The pass as it stands: the player's count for the epoch, the count at
// which the pass ends, its steps, whether it is over (waiting for "next"),
// when it started (0: not yet) and the recoveries in the present window.
uint32_t feed_imported();
uint32_t feed_target();
uint32_t feed_steps();
bool feed_idle();
int64_t feed_pass_start_ms();
uint32_t feed_recover_attempt();

// A new session: the count, the pass and the recovery's bookkeeping from
// zero; the heartbeat and the commands already taken stay.
void feed_pass_session_started();
// Back to how a program starts, the commands taken freed.
void reset_feed_pass();

// For tests only: the player's count without a "progress" file.
void set_feed_imported_for_test(uint32_t imported);
