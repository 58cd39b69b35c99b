/*
 * Gives page tests a clock they move by hand, request stubs that need no network, builders for
 * response JSON, and fixtures around one shared page_driver. open() loads a document and then
 * evaluates the clock, the stubs and the built collector script in that order. respond() pushes an
 * answer through the stubbed XMLHttpRequest, while advance() and scan() move time and run the scan
 * step. What the script posts lands in page->messages, which last() and pick() read.
 */
#include "page_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <glib.h>
#include <jsc/jsc.h>

#include "page_driver.h"
#include "page_script.h"
#include "session_files.h"
#include "settings.h"

// The same host as ZV_SERVICE_HOST in build(), so documents and requests sit on the address the
// script is built for.
static const char fixture_origin[] = "https://www.zelvaron.test";

// Only Date.now follows this clock; timers and new Date() keep real time. The closing 0 gives
// eval() a plain value that open() can check.
const char clock_prelude[] = R"JS(
window.__zvClock = 1700000000000;
Date.now = function () { return window.__zvClock; };
0;
)JS";

// send() takes its answer from the request object, where __zvRespond puts it, and fires loadend
// before it returns. The answer becomes own properties because the prototype's are read-only
// getters. moveTo changes the page address between open() and send(), as when a user moves on
// while a request is pending. fetch answers from window.__zvAnswer instead: `reject` makes it
// fail, and `bare` leaves the url empty, as a constructed Response has none. The last response and
// promise stay on window for tests to look at.
const char fake_requests[] = R"JS(
XMLHttpRequest.prototype.send = function () {
  var a = this.__zvAnswer;
  var self = this;
  function set(name, value) { Object.defineProperty(self, name, { value: value }); }
  set('responseURL', new URL(a.url, location.href).href);
  set('status', a.status);
  set('responseText', a.body);
  set('response', this.responseType === 'json' ? JSON.parse(a.body) : a.body);
  this.dispatchEvent(new Event('loadend'));
};
window.__zvRespond = function (url, status, body, type, moveTo) {
  var x = new XMLHttpRequest();
  x.open('GET', url);
  if (type) x.responseType = type;
  if (moveTo) history.pushState(null, '', moveTo);
  x.__zvAnswer = { url: url, status: status, body: body };
  x.send();
};
window.__zvAnswer = { status: 200, body: '' };
window.fetch = function (input) {
  if (window.__zvAnswer.reject) {
    window.__zvPromise = Promise.reject(window.__zvAnswer.reject);
    return window.__zvPromise;
  }
  var response = new Response(window.__zvAnswer.body, { status: window.__zvAnswer.status });
  if (!window.__zvAnswer.bare)
    Object.defineProperty(response, 'url', { value: new URL(String(input), location.href).href });
  window.__zvResponse = response;
  window.__zvPromise = Promise.resolve(response);
  return window.__zvPromise;
};
0;
)JS";

std::string quoted(const std::string &text)
{
    g_autofree char *q = quote_script_string(text.c_str());
    return q;
}

// The JSON is pasted in as the argument m of a function run in a fresh context with no page. The
// result is JSON text, so strings keep their quotes: "m.kind" on {"kind":"a"} gives "a" with the
// quotes. An exception or a missing value gives undefined as text.
std::string pick(const std::string &json, const std::string &expression)
{
    g_autoptr(JSCContext) context = jsc_context_new();
    std::string script = "(function(m){return JSON.stringify(" + expression + ");})(" + json + ")";
    g_autoptr(JSCValue) value = jsc_context_evaluate(context, script.data(), (gssize)script.size());
    if (!value || !jsc_value_is_string(value))
        return "undefined";
    g_autofree char *text = jsc_value_to_string(value);
    return text;
}

std::string ids_of_payload(const std::string &message)
{
    return pick(message, "JSON.parse(m.payload).itemList.map(function(x){return x.id}).join(',')");
}

// Pads n to six digits after a 13-digit prefix, so 1 gives 7300000000000000001. n must lie in 0 to
// 999999, since a longer number makes the padding length wrap. Ids this large exceed what a script
// number holds exactly, so they travel as strings.
std::string id_of(int n)
{
    std::string digits = std::to_string(n);
    return "7300000000000" + std::string(6 - digits.size(), '0') + digits;
}

// extra goes inside the object after stats and so must start with a comma. The nickname and music
// are there to be trimmed: the login test expects a published item without them.
std::string item(int n, const std::string &extra)
{
    std::string id = id_of(n);
    return "{\"id\":\"" + id + "\",\"desc\":\"d" + std::to_string(n)
        + "\",\"author\":{\"uniqueId\":\"bep_nha\",\"nickname\":\"N\"},\"video\":{\"playAddr\":"
          "\"https://www.zelvaron.test/media/"
        + id
        + ".mp4\"},\"music\":{\"title\":\"m\"},"
          "\"stats\":{\"diggCount\":5}"
        + extra + "}";
}

std::vector<std::string> numbered_items(int from, int count)
{
    std::vector<std::string> out;
    for (int i = from; i < from + count; i++)
        out.push_back(item(i));
    return out;
}

std::string photo(int n)
{
    return "{\"id\":\"" + id_of(n)
        + "\",\"author\":{\"uniqueId\":\"bep_nha\"},\"imagePost\":{\"images\":[{\"u\":1}]}}";
}

// tail adds fields after itemList and must start with a comma, such as ,"hasMore":false.
std::string list(const std::vector<std::string> &entries, const std::string &tail)
{
    std::string out;
    for (auto &e : entries)
        out += (out.empty() ? "" : ",") + e;
    return "{\"statusCode\":0,\"itemList\":[" + out + "]" + tail + "}";
}

// Wrapped in quotes to equal what ids_of_payload() returns, which is JSON text.
std::string ids(std::initializer_list<int> numbers)
{
    std::string out;
    for (int n : numbers)
        out += (out.empty() ? "" : ",") + id_of(n);
    return "\"" + out + "\"";
}

page_driver *shared_page_test::page = nullptr;
std::string shared_page_test::start_error;

// One view serves the whole suite, so `messages` and the document last until the next load().
// After a failed start page is null and start_error holds the reason.
void shared_page_test::SetUpTestSuite()
{
    page = new page_driver;
    if (!page->start()) {
        start_error = page->error();
        delete page;
        page = nullptr;
    }
}

void shared_page_test::TearDownTestSuite()
{
    delete page;
    page = nullptr;
}

// Sets each of these settings on every call, so none carries over from an earlier test. They must
// be in place before build_page_script(), and the generation 7 is what tests look for in the
// script.
std::string collector_page_test::build(const std::string &kind, bool select,
                                       const std::string &skip)
{
    set_setting("ZV_TIKTOK_SEARCH", "1");
    set_setting("ZV_SERVICE_HOST", "www.zelvaron.test");
    set_setting("ZV_SERVICE_DOMAIN", "zelvaron.test");
    set_setting("ZV_COLLECTION_KIND", kind.c_str());
    set_setting("ZV_SEARCH_SKIP_IDS", skip.c_str());
    set_setting("ZV_SEARCH_SELECT", select ? "1" : "0");
    set_setting("ZV_COLLECTION_CURSOR", "");
    set_setting("ZV_WEB_SESSION_DIR", nullptr);
    set_generation_for_test(7);
    g_autofree char *script = build_page_script();
    return script;
}

void collector_page_test::open(const std::string &path, const std::string &kind,
                               const std::string &body, bool select, const std::string &skip)
{
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body
        + "</body></html>";
    ASSERT_TRUE(page->load(html, fixture_origin + path)) << page->error();
    // The clock and stubs must precede the collector: evaluated later, the stubs would overwrite
    // any hooks it had put on send or fetch, and its first time readings would be real ones.
    ASSERT_EQ(page->eval(clock_prelude), "0") << page->error();
    ASSERT_EQ(page->eval(fake_requests), "0") << page->error();
    ASSERT_NE(page->eval(build(kind, select, skip)), "") << page->error();
    ASSERT_EQ(page->eval("typeof window.__zelvaronSearchScan"), "\"function\"");
    if (install_observers) {
        ASSERT_NE(page->eval("window.__zelvaronEnsureObserver()"), "") << page->error();
    }
}

void collector_page_test::respond(const std::string &request, const std::string &body, int status,
                                  const std::string &type, const std::string &moved_to)
{
    std::string url = request.rfind("https://", 0) == 0 ? request : fixture_origin + request;
    ASSERT_EQ(page->eval("window.__zvRespond(" + quoted(url) + "," + std::to_string(status) + ","
                         + quoted(body) + "," + quoted(type) + "," + quoted(moved_to) + "); 0"),
              "0")
        << page->error();
    page->settle();
}

void collector_page_test::scan()
{
    page->eval("window.__zelvaronSearchScan()");
    page->settle();
}

// Fires no timers, so the new time shows only when the script next reads Date.now, as in a
// following scan(). open() sets the clock back to its start.
void collector_page_test::advance(int ms)
{
    page->eval("window.__zvClock += " + std::to_string(ms) + "; 0");
}

bool collector_page_test::page_flag(const std::string &expression)
{
    // Only the boolean true passes; a merely truthy value such as 1 comes back as "1" and keeps
    // the wait going.
    return page->wait_for([&] { return page->eval(expression) == "true"; });
}

std::string collector_page_test::last(const std::string &kind) const
{
    // Searches from the newest message back. With no match the "{}" still parses, so pick() can be
    // used on it and tests can compare against it.
    for (auto m = page->messages.rbegin(); m != page->messages.rend(); ++m)
        if (pick(*m, "m.kind") == "\"" + kind + "\"")
            return *m;
    return "{}";
}

int run_page_tests(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The variables are set before any test starts a view, so its data and cache go to a temporary
    // home. If that directory can't be made, the tests run with the user's own.
    g_autofree char *home = g_dir_make_tmp("zv-webview-XXXXXX", nullptr);
    if (home) {
        g_setenv("HOME", home, TRUE);
        g_autofree char *data = g_build_filename(home, "data", nullptr);
        g_autofree char *cache = g_build_filename(home, "cache", nullptr);
        g_setenv("XDG_DATA_HOME", data, TRUE);
        g_setenv("XDG_CACHE_HOME", cache, TRUE);
    }
    return RUN_ALL_TESTS();
}
