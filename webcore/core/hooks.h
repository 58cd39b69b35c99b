// What the core and the feed call in the layers above them, which they do
// not link: the program layer fills this in (wire_web_program, which
// reset_web_core calls again) before anything runs. None: nothing is
// called, and a question is answered no.
#pragma once

#include <wpe/webkit.h>

struct web_hooks {
    // start_session began a session, new or resumed: the page script is
    // registered anew for its generation.
    void (*session_started)() = nullptr;
    // hide_ui and show_ui: the program's window, when it has one.
    void (*hide_window)() = nullptr;
    void (*show_window)() = nullptr;
    // The native request observer hands a collection request over to the
    // collection's forwarding.
    void (*forward_collection_request)(WebKitWebResource *resource, const char *url) = nullptr;
    // The feed's questions to the collection: whether the user chose a
    // video less than 15 s ago, and the direct collection read's trigger.
    bool (*selection_is_recent)() = nullptr;
    void (*trigger_collection_read)() = nullptr;
    // A new session (not a resumed one) begins: the feed's pass, the
    // bridge's counters and the probe's reading start from zero.
    void (*session_reset)() = nullptr;
    // Whether the page reads as signed in with a session (the state
    // probe's reading and the cookies), for request capture.
    bool (*signed_in)() = nullptr;
    // A cookie export of the present generation ended: whether it found
    // the session cookie and wrote "cookies.txt". The state probe's
    // reading decides the state that follows.
    void (*cookies_exported)(bool found, bool written) = nullptr;
};

extern web_hooks hooks;
