// The feed page is reloaded when its web process has grown too large: the
// service's application keeps everything it fetched, and only a new
// document gives that memory back. It happens only where the player cannot
// notice, when a pass has ended, and it is bounded on its own terms,
// separately from the recovery of a stalled feed.
#pragma once

#include <cstdint>

// Called when a pass has just ended (the feed is idle): measures the web
// processes; true, with the reload logged and counted, when they have
// passed the mark and grown enough since the document was new, and the
// feed page is to be loaded again now (the caller reloads it).
bool reload_for_memory_due(int64_t now_ms);

// Called every tick: a load in progress means a new document, whose size
// the next pass boundary measures afresh.
void note_page_state_for_memory();

// The decision alone, for a web-process size in kilobytes (tests).
bool memory_reload_due(int64_t now_ms, int64_t web_kb);

// Back to how a program starts: no document measured, no reload yet.
void reset_memory_reload();
