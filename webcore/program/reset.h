// Every module of the web core back to how a program starts, in one list:
// the program's window, then the feed and collection modules, then the
// core's (the run's view, loop and display are released there, the
// settings and profile read anew). The program's release ends with it and
// tests call it around each case, so that no case sees what an earlier
// one left. The test clock is not reset: tests set it around this call.
#pragma once

void reset_web_core();
