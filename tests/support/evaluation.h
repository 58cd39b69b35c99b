// A script evaluation in a web view whose answer may come after the test
// stopped waiting for it. The answer lands in a record that the completion
// shares with the caller, never in the caller's frame: a wait that gave up
// returns, and a late answer goes into its own record, where no later
// evaluation looks.
#pragma once

#include <memory>
#include <string>

#include <wpe/webkit.h>

struct evaluation_answer {
    bool done = false;
    bool failed = false;  // an exception, or no answer from the web process
    std::string json;     // the value as JSON text; empty when it has none (undefined)
    std::string error;    // what went wrong, when it failed
};

// Starts evaluating `script` in the page's main world, or in `world`; the
// answer is filled in when it comes. `source_uri` may be none.
std::shared_ptr<const evaluation_answer> start_evaluation(WebKitWebView *view,
                                                          const std::string &script,
                                                          const char *world,
                                                          const char *source_uri);
