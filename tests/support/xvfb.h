// A private X server for a test, on a display number of its own (from the
// test's process id, one range for every test) and taken as started only
// once it accepts connections: a socket file that an earlier server left
// behind is not a running server.
#pragma once

#include <string>

#include "process.h"

// Starts Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH") in `xvfb`
// and returns its display (":N"), or "" with the reason in *error.
std::string start_xvfb(child_process &xvfb, const std::string &screen, std::string *error);
