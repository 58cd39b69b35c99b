// A headless web view for tests of page scripts: loads a document under a
// chosen address without any network, evaluates scripts in it and records
// the messages that page scripts post to "zelvaronFeed".
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <wpe/webkit.h>

class page_driver {
public:
    page_driver() = default;
    page_driver(const page_driver &) = delete;
    page_driver &operator=(const page_driver &) = delete;
    ~page_driver();

    // Creates the headless display and the view; false with error() set.
    bool start();
    // The programs' own unseen view instead: their headless display, engine
    // settings and web view, mapped at the fixed size (web_setup.h). The
    // driver takes them over from the worker state record.
    bool start_worker_view();
    // Loads html as the document at url (no request is made for it) and
    // waits until the load has finished. Clears the recorded messages.
    bool load(const std::string &html, const std::string &url);
    // Evaluates a script and returns its value as JSON text ("undefined"
    // for no value); on an exception, returns "" and sets error().
    std::string eval(const std::string &script);
    // Runs the main loop until cond holds or the timeout passes.
    bool wait_for(const std::function<bool()> &cond,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs the main loop for pending work without waiting for anything.
    void settle();

    std::vector<std::string> messages;  // JSON text of each posted message
    const std::string &error() const { return error_; }
    WebKitWebView *view() const { return view_; }

private:
    void listen_for_messages();

    WPEDisplay *display_ = nullptr;
    WebKitWebView *view_ = nullptr;
    std::string error_;
};

// The message kinds, in order of arrival.
std::vector<std::string> kinds_of(const std::vector<std::string> &messages);
