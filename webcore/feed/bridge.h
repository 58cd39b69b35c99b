// The message bridge: installs the page script with the "zelvaronFeed"
// handler and acts on every message the page scripts post.
#pragma once

#include <cstdint>

#include <jsc/jsc.h>

// Installs the page script (anew at every generation) through the page
// table; the page's messages come to on_page_message.
void register_page_script();
void on_page_message(JSCValue *message);

// The checks and effects of one message, given the view's current URI.
void handle_page_message(JSCValue *message, const char *current_uri);

// The feed's requests and responses the page reported this session, and
// the last response's HTTP status.
uint32_t bridge_requests();
uint32_t bridge_responses();
int bridge_last_response_code();

// Everything from zero: at a new session (the counters and the
// collection's end are the session's) and when a program ends.
void reset_bridge();
