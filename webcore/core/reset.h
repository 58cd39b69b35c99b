// Every global of the web core back to how a program starts: the state
// record (its strings and capture ring freed), the settings, the profile,
// the feed and collection modules' records (the state probe's extension
// and cached script among them), and the page operations.
// Tests call it around each case, so that no case sees what an earlier one
// left. The web view, display and main loop are not released here: whoever
// made them clears them first.
#pragma once

void reset_web_core();
