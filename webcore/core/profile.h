// What a program built on the web core has switched on: the features of its
// description (web_program.h), installed at start. The two worker editions
// differ only here, in their self-tests and in their collector templates.
#pragma once

struct web_profile {
    int collector_edition = 10;       // 10 current worker, 9 earlier worker
    bool startup_line = false;        // "[collect10] world=..." first on standard error
    bool friends_start_page = false;  // the friends kind starts on the friends page
    bool request_observer = false;    // identity and category of every API request
    bool health_probe = false;        // 5 s health probe, commit bootstrap, load-phase lines
    bool collection_records = false;  // cursor chain, resume, read results, summaries, search id
    bool native_request_observer = false;  // the collection's requests: intents or forwarding
    bool native_intents = false;           // intents for the collection's requests
    bool direct_read = false;              // the state probe triggers the direct read
    bool collection_export_stamp = false;  // "cookies-exported-ms" in collection mode too
    bool unavailable_message = false;      // "search-unavailable" is acted on
    // The program's own collector template, filled with the generation,
    // kind, skip list and select switch only; none: the worker's template
    // of collector_edition.
    const char *own_collector_template = nullptr;
};

extern web_profile profile;
// The current worker's features, as a program starts.
void reset_profile();

constexpr web_profile current_worker_profile = {
    .collector_edition = 10,
    .startup_line = true,
    .friends_start_page = true,
    .request_observer = true,
    .health_probe = true,
    .collection_records = true,
    .native_request_observer = true,
    .native_intents = true,
    .direct_read = true,
    .collection_export_stamp = true,
    .unavailable_message = true,
    .own_collector_template = nullptr,
};
constexpr web_profile earlier_worker_profile = {
    .collector_edition = 9,
    .native_request_observer = true,
    .unavailable_message = true,
};
