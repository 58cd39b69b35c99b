// Opening the session directory at start: a new (or resumed) session, the
// hidden start of a background run, the first "state" and the 250 ms tick.
#pragma once

void open_session_directory(const char *dir);
