// What a program built on the web core has switched on. Each program's
// main picks one profile at start; the two worker editions differ only
// here and in their collector templates. A program with a collector of its
// own (basic-login) defines its profile where that script is built in.
#pragma once

struct web_profile {
    int collector_edition;       // 10 current worker, 9 earlier worker
    bool startup_line;           // "[collect10] world=..." first on standard error
    bool collector_script_test;  // "--collector-script-test" recognised
    bool friends_start_page;     // the friends kind starts on the friends page
    bool request_observer;       // identity and category of every API request
    bool health_probe;           // 5 s health probe, commit bootstrap, load-phase lines
    bool collection_records;     // cursor chain, resume, read results, summaries, search id
    bool native_intents;         // intents for the collection's requests
    bool direct_read;            // the state probe triggers the direct read
    bool collection_export_stamp;  // "cookies-exported-ms" in collection mode too
    bool unavailable_message;      // "search-unavailable" is acted on
    // The program's own collector template, filled with the generation,
    // kind, skip list and select switch only; none: the worker's template
    // of collector_edition.
    const char *own_collector_template;
};

extern web_profile profile;

constexpr web_profile current_worker_profile = {10, true, true, true, true, true,
                                                true, true, true, true, true, nullptr};
constexpr web_profile earlier_worker_profile = {9,     false, false, false, false, false,
                                                false, false, false, false, true,  nullptr};
