// The feed page is loaded again as soon as its web process has ended by a
// crash or by WebKit's own limit, so that the player waits seconds, not
// the stalled-feed recovery's 45. It is bounded on its own terms, apart
// from that recovery's allowance, so that a page that crashes every time
// cannot loop: at most once a minute, and only with the memory a new page
// needs. A stop by the memory guard is left to the recovery, which waits
// for the player to ask and for memory to come back.
#pragma once

#include <cstdint>

// Called every tick in feed mode: whether the feed page is to be loaded
// again now (the caller reloads it). True at most once a minute.
bool reload_after_stop_due(int64_t now_ms, bool signed_in);

// Back to how a program starts: no reload yet.
void reset_stop_reload();
