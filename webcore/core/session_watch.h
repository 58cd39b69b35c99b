// Which of the player's files ("progress", "control", "command") changed
// since the tick last looked: the tick reads a file only then. One kernel
// watch on the session directory replaces opening three files four times a
// second, the largest share of an idle worker's own processor time.
// Without a watch (none could be set up, the kernel dropped events, the
// directory went away) every file counts as changed at every look, which
// is the same as reading them all.
#pragma once

// Starts watching the session directory; false when it cannot.
bool watch_session_directory(const char *dir);
void stop_watching_session_directory();
// No watch, nothing marked.
void reset_session_watch();

// True when `name` may have changed since the last call for that name.
bool session_file_changed(const char *name);
// Makes the next session_file_changed(name) true.
void mark_session_file_changed(const char *name);
