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

// Runs the tests with WebKit's data in a private temporary home.
int run_page_tests(int argc, char **argv);
