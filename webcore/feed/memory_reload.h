// The feed page is reloaded when its web process has grown too large: the
// service's application keeps everything it fetched, and only a new
// document gives that memory back. It happens only where the player cannot
// notice, when a pass has ended, and it is bounded on its own terms,
// separately from the recovery of a stalled feed.
#pragma once

#include <cstdint>

// Called when a pass has just ended (the feed is idle): measures the web
// processes and reloads the feed page when they have passed the mark and
// grown enough since the document was new. True when it reloaded.
bool maybe_reload_for_memory(int64_t now_ms);

// Called every tick: a load in progress means a new document, whose size
// the next pass boundary measures afresh.
void note_page_state_for_memory();

// The decision alone, for a web-process size in kilobytes (tests).
bool memory_reload_due(int64_t now_ms, int64_t web_kb);
