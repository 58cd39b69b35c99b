// The session directory shared with the player: key files, the batch ring,
// the epoch and the session start.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "service.h"

// Replaces the key file `name` atomically with `value` (length -1: up to the
// terminating zero). False without a session directory or value, or when the
// write fails.
bool write_key_file(const char *name, const char *value, ssize_t length);
// The same with a number in decimal.
bool write_number_key_file(const char *name, int64_t value);
// Writes `dir`/`name` whole through a temporary file and a rename, mode 0600.
bool write_private_file(const char *dir, const char *name, const char *value, size_t length);
// Deletes a key file; a missing file is no error.
void delete_key_file(const char *name);
// Reads a whole key file of at most `max` bytes (NUL-terminated, may hold
// zeros); none when it is missing, unreadable or longer. Free with g_free.
char *read_key_file(const char *name, size_t max, size_t *length);
// The same for any path: only a regular file, opened without waiting (a
// FIFO never blocks) and read no further than `max` + 1 bytes.
char *read_small_file(const char *path, size_t max, size_t *length);

// Stores a batch into the ring when it is batch_min_bytes to batch_max_bytes
// and an item list (batch_check.h); otherwise says on standard error why it
// was refused, naming its `source` ("page-json", "ssr", "web-resource"), and
// leaves the ring alone.
bool save_batch(const char *data, size_t length, const char *source);
void start_session();
bool resume_epoch(const char *dir);

// The session's generation: 0 before the first session, one more at each
// new session and at each reload of the feed page, so that results still
// under way from before are told apart.
uint32_t current_generation();
// The session's epoch as written in "epoch"; "" before the first session.
const char *session_epoch();
// Batches stored since the program started (the next slot in the ring).
uint32_t batch_count();
// A new generation of the same session (a reload of the feed page).
void next_generation();
// For tests: a generation without going through the sessions before it.
void set_generation_for_test(uint32_t generation);
// No session, no generation, no batches, no failed writes remembered.
void reset_session_files();

constexpr size_t batch_min_bytes = 16;
constexpr size_t batch_max_bytes = max_answer_bytes;
constexpr unsigned batch_ring_size = 8;
