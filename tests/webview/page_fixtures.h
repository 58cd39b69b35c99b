// What the page-script tests share: a clock the test drives, quoting and
// reading of script values, the service items the collectors are fed, and
// the test programs' main.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

// Makes Date.now() return window.__zvClock, which the test sets.
extern const char clock_prelude[];

// The page's own requests, answered at once: window.__zvRespond(url,
// status, body, type, moveTo) makes an XMLHttpRequest whose send reports
// the answer as its "loadend" (moveTo: the page address changes between
// open and send), and fetch answers with window.__zvAnswer ({status, body}
// from the requested address, or without an address of its own when `bare`
// is set; or {reject}), keeping the promise and response it made in
// window.__zvPromise and window.__zvResponse.
extern const char fake_requests[];

// text as a script string literal.
std::string quoted(const std::string &text);
// One value of a JSON text, picked by a script expression over `m`, as JSON
// ("undefined" when there is none).
std::string pick(const std::string &json, const std::string &expression);
// The message's payload item ids, comma-separated.
std::string ids_of_payload(const std::string &message);

// Item ids of 19 digits, numbered.
std::string id_of(int n);
// A playable service item, and a photo post (images, no video).
std::string item(int n, const std::string &extra = "");
std::string photo(int n);
// Playable items numbered from `from` on.
std::vector<std::string> numbered_items(int from, int count);
// An item-list answer holding the entries; tail is added inside the object.
std::string list(const std::vector<std::string> &entries, const std::string &tail = "");
// The ids as one comma-separated JSON string.
std::string ids(std::initializer_list<int> numbers);

class page_driver;

// One web view for all the tests of a suite, started once; a test fails
// at once when it could not be started.
class shared_page_test : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override { ASSERT_NE(page, nullptr) << start_error; }

    static page_driver *page;
    static std::string start_error;
};

// A collector in a fresh document, built by the shared builder under the
// `profile` of the program under test, with the clock and the faked page
// requests installed first; the page's own requests answer at once.
class collector_page_test : public shared_page_test {
protected:
    // The collector that `profile` builds for these settings (generation 7,
    // the service at www.zelvaron.test, no cursor and no resume file).
    static std::string build(const std::string &kind, bool select = false,
                             const std::string &skip = "");
    // A fresh document at the service path with the collector installed
    // (and its page observers, when install_observers is set: the current
    // worker installs them by calling the collector).
    void open(const std::string &path, const std::string &kind = "search",
              const std::string &body = "<main></main>", bool select = false,
              const std::string &skip = "");
    // One XMLHttpRequest of the page (a service path, or a whole URL)
    // answered with this status and body; moved_to: the page address is
    // changed in the page between open and send.
    void respond(const std::string &request, const std::string &body, int status = 200,
                 const std::string &type = "", const std::string &moved_to = "");
    void scan();
    // Moves the page's clock on.
    void advance(int ms);
    // Waits until the script expression is true in the page.
    bool page_flag(const std::string &expression);
    // The last message of the kind, "{}" when there is none.
    std::string last(const std::string &kind) const;

    bool install_observers = false;
};

// Runs the tests with WebKit's data in a private temporary home.
int run_page_tests(int argc, char **argv);
