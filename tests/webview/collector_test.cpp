// The collector script in a real page: the built script (placeholders
// filled by the worker's builder) runs in a headless web view on documents
// loaded under service addresses, with a clock and timers that the test
// drives. Responses are handed to the window entry points directly, so no
// network is involved. What it shares with the other templates is tested
// over all of them in collector_shared_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <jsc/jsc.h>

#include "page_driver.h"
#include "page_fixtures.h"
#include "page_script.h"
#include "session_files.h"
#include "settings.h"

namespace {

// Host part must equal the ZV_SERVICE_HOST that build sets, since a request to any other host is
// refused (see SearchOtherHost). Keep this above the global item one below: globals in one file
// are initialised in order, and item reads origin.
const std::string origin = "https://www.zelvaron.test";

// A clock and timers under the test's control, installed before the
// collector: Date.now() and setTimeout only move when the test says so.
const char clock_and_timers[] = R"JS(
window.__zvClock = 1700000000000;
Date.now = function () { return window.__zvClock; };
window.__zvTimers = [];
window.__zvTimerId = 0;
window.setTimeout = function (fn, ms) {
  var id = ++window.__zvTimerId;
  window.__zvTimers.push({ id: id, at: window.__zvClock + (ms || 0), fn: fn });
  return id;
};
window.clearTimeout = function (id) {
  window.__zvTimers = window.__zvTimers.filter(function (t) { return t.id !== id; });
};
window.__zvAdvance = function (ms) {
  window.__zvClock += ms;
  var due = window.__zvTimers.filter(function (t) { return t.at <= window.__zvClock; });
  window.__zvTimers = window.__zvTimers.filter(function (t) { return t.at > window.__zvClock; });
  due.forEach(function (t) { try { t.fn(); } catch (e) {} });
  return due.length;
};
0;
)JS";

// A usable service item as the service writes it.
std::string item(const std::string &id, const std::string &handle = "bep_nha",
                 const std::string &extra = "")
{
    // The description uses the last three characters of the id, so a shorter id makes substr
    // throw. extra goes last inside the object and has to begin with a comma. JSON.parse keeps the
    // last of two equal keys, so an extra "desc" replaces the one written here; two tests below
    // use that.
    return "{\"id\":\"" + id + "\",\"desc\":\"món " + id.substr(id.size() - 3)
        + "\",\"createTime\":1700000000,\"author\":{\"id\":\"1\",\"uniqueId\":\"" + handle
        + "\",\"nickname\":\"N\"},\"video\":{\"playAddr\":\"" + origin + "/media/" + id
        + ".mp4\",\"cover\":\"" + origin + "/media/" + id + ".jpeg\"},\"music\":{\"title\":\"m\"},"
        + "\"stats\":{\"diggCount\":5}" + extra + "}";
}

// Joins count items with consecutive numbers by commas, without the surrounding brackets, so the
// caller can put other items next to them. items(3, 2) gives items 3 and 4; a count of 0 gives an
// empty string.
std::string items(int from, int count)
{
    std::string out;
    for (int i = from; i < from + count; i++)
        out += (out.empty() ? "" : ",") + item(id_of(i));
    return out;
}

// The same numbering as items, but as the JSON string that ids_of_payload returns: the ids joined
// by commas inside one pair of quotes. Comparing with it checks order as well as membership.
std::string id_list(int from, int count)
{
    std::string out;
    for (int i = from; i < from + count; i++)
        out += (out.empty() ? "" : ",") + id_of(i);
    return "\"" + out + "\"";
}

// What a test may vary about one run; build turns each field into a setting or into the resume
// file. The defaults describe a fresh search: nothing to skip, no cursor to continue from and no
// resume URL.
struct settings {
    std::string kind = "search";
    std::string skip;
    std::string cursor;
    bool select = false;
    std::string resume;  // contents of the resume file; none when empty
};

// Defaults with another collection kind. The result is a copy, so a test can go on to set cursor,
// skip or resume on it.
settings kind(const std::string &name)
{
    settings s;
    s.kind = name;
    return s;
}

// Base of the tests here. A test opens a document with the collector in it, feeds it responses
// with resource or steps it with scan and advance, and then reads the messages the page posted
// through of_kind and last. The page itself comes from shared_page_test.
class collector_test : public shared_page_test {
protected:
    void SetUp() override
    {
        shared_page_test::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be looked up here before going on.
        if (HasFatalFailure())
            return;
        g_autofree char *tmp = g_dir_make_tmp("zv-collector-XXXXXX", nullptr);
        ASSERT_NE(tmp, nullptr);
        session = tmp;
    }
    // g_rmdir removes only an empty directory, so the resume file has to go first. Most tests
    // never write that file; g_remove then merely returns an error, which is ignored.
    void TearDown() override
    {
        g_autofree char *resume =
            g_build_filename(session.c_str(), "collection-resume-url", nullptr);
        g_remove(resume);
        g_rmdir(session.c_str());
    }

    // The collector as the worker builds it for these settings.
    std::string build(const std::string &url, const settings &s)
    {
        // Every setting is written on each build, the empty ones too, so that a second build in
        // the same test takes over nothing from the first. All of this, the resume file included,
        // must be in place before build_page_script runs.
        set_setting("ZV_TIKTOK_SEARCH", "1");
        set_setting("ZV_SERVICE_HOST", "www.zelvaron.test");
        set_setting("ZV_SERVICE_DOMAIN", "zelvaron.test");
        set_setting("ZV_COLLECTION_KIND", s.kind.c_str());
        set_setting("ZV_SEARCH_SKIP_IDS", s.skip.c_str());
        set_setting("ZV_COLLECTION_CURSOR", s.cursor.c_str());
        set_setting("ZV_SEARCH_SELECT", s.select ? "1" : "0");
        set_setting("ZV_WEB_START_URL", url.c_str());
        set_setting("ZV_WEB_SESSION_DIR", session.c_str());
        g_autofree char *resume =
            g_build_filename(session.c_str(), "collection-resume-url", nullptr);
        // The file is removed when there is no resume URL, because an earlier build in the same
        // session directory may have left one. The length -1 tells GLib to write up to the
        // terminating null.
        if (s.resume.empty())
            g_remove(resume);
        else
            g_file_set_contents(resume, s.resume.c_str(), -1, nullptr);
        set_generation_for_test(generation);
        // The return statement copies the text into a std::string before g_autofree releases the
        // buffer.
        g_autofree char *script = build_page_script();
        return script;
    }

    // A fresh document at url with the collector installed.
    void open(const std::string &url, const std::string &body = "<main></main>",
              const settings &s = {})
    {
        // The charset declaration matters: bodies contain Vietnamese text, such as the no-results
        // line, that the page must decode as UTF-8 for the collector to recognise it.
        std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body
            + "</body></html>";
        ASSERT_TRUE(page->load(html, url)) << page->error();
        // The clock script ends in the expression 0, so a result of "0" shows that it ran through.
        // Each open installs it anew, which puts the clock back to its start value and drops
        // timers of the previous document.
        ASSERT_EQ(page->eval(clock_and_timers), "0") << page->error();
        ASSERT_NE(page->eval(build(url, s)), "") << page->error();
        ASSERT_EQ(page->eval("typeof window.__zelvaronSearchScan"), "\"function\"");
    }

    // Hands one response to the collector the way the worker forwards it;
    // returns the resource summary as JSON.
    std::string resource(const std::string &body, const std::string &request, int status = 200,
                         const std::string &transport = "resource")
    {
        // Passing location.href says that the response belongs to the document now shown; a
        // response naming another page is ignored, as a later test checks by calling the entry
        // point itself. settle comes before the return so that the messages caused by this
        // response are in page->messages when the caller looks.
        std::string r = page->eval("window.__zelvaronSearchResource(" + quoted(body) + ","
                                   + quoted(request) + ",location.href," + std::to_string(status)
                                   + "," + quoted(transport) + ")");
        page->settle();
        return r;
    }

    // For tests that only care how a response was classified. The result is JSON, so expected
    // values carry their own quotes, as in "\"ignored\"".
    std::string shape(const std::string &body, const std::string &request, int status = 200,
                      const std::string &transport = "resource")
    {
        return pick(resource(body, request, status, transport), "m.shape");
    }

    // Runs one scan step by hand. Time does not pass during it; a test that needs a certain page
    // age calls advance first.
    void scan()
    {
        page->eval("window.__zelvaronSearchScan()");
        page->settle();
    }

    // Moves the clock and runs the timers that are due, including one due at exactly the new time.
    // The due list is fixed before the first callback runs, so a timer set by a callback waits for
    // the next advance, however large this step was. Callbacks see the final time, not the time
    // they were due.
    void advance(int ms)
    {
        page->eval("window.__zvAdvance(" + std::to_string(ms) + ")");
        page->settle();
    }

    // Copies of the messages of one kind in the order they arrived. Tests clear page->messages
    // when they want to count only what follows.
    std::vector<std::string> of_kind(const std::string &kind) const
    {
        std::vector<std::string> out;
        for (const auto &m : page->messages)
            if (pick(m, "m.kind") == "\"" + kind + "\"")
                out.push_back(m);
        return out;
    }

    // Gives an empty object when no such message came, so that pick still has something to read
    // and yields undefined for a missing field. A test that expects undefined must therefore first
    // check that the message exists.
    std::string last(const std::string &kind) const
    {
        auto all = of_kind(kind);
        return all.empty() ? std::string("{}") : all.back();
    }

    // Written into the script by build and sent back in the messages, where tests expect it as
    // "7". The install guard test uses the next number, 8, for a newer collector.
    static const unsigned generation = 7;
    std::string session;
};

// ---- cursor and search id ----

struct meta_case {
    // Becomes part of the test's name, so it has to be unique within the table and made of
    // letters, digits or underscores.
    const char *name;
    const char *kind;
    const char *page;     // path and query on the service
    const char *request;  // path and query on the service
    std::string body;
    // Cursors are reported as strings, so expected values have quotes inside the text. A number
    // such as 7312345678901234567 is beyond 2^53 and would lose digits as a JavaScript number.
    const char *cursor;  // the reported cursor, JSON ("undefined" when none)
    const char *search_id;
    // True when the response held a has-more value the collector could interpret. When it is
    // false, more is expected to be true: a missing or odd value does not count as the end of the
    // list.
    const char *known;  // hasMoreKnown
    const char *more;   // hasMore
};

// googletest finds this overload by argument type and prints the case name in failures; without it
// the struct would be dumped as raw bytes.
void PrintTo(const meta_case &c, std::ostream *os) { *os << c.name; }

class meta_test : public collector_test, public testing::WithParamInterface<meta_case> {};

// Feeds one response to a fresh collector and compares the fields of the progress message with the
// table. No starting cursor is set, so a request with no cursor, or with cursor 0, is the first
// page of the chain and is allowed to report progress.
TEST_P(meta_test, ReportsTheCursorSearchIdAndHasMore)
{
    const meta_case &c = GetParam();
    settings s;
    s.kind = c.kind;
    open(origin + c.page, "<main></main>", s);
    resource(c.body, origin + c.request);
    std::string progress = last("collection-progress");
    // Needed before the comparisons: last gives "{}" when nothing was sent, and cases that expect
    // an undefined cursor would then match by accident.
    ASSERT_NE(progress, "{}") << testing::PrintToString(page->messages);
    EXPECT_EQ(pick(progress, "m.cursor"), c.cursor);
    EXPECT_EQ(pick(progress, "m.searchID"), c.search_id);
    EXPECT_EQ(pick(progress, "m.hasMoreKnown"), c.known);
    EXPECT_EQ(pick(progress, "m.hasMore"), c.more);
    // The cursor this run started from, which is "0" when none is configured. It is separate from
    // m.cursor, which names the page to read next.
    EXPECT_EQ(pick(progress, "m.resumeCursor"), "\"0\"");
    EXPECT_EQ(pick(progress, "m.requestUrl"), "\"" + origin + c.request + "\"");
    EXPECT_EQ(pick(progress, "m.generation"), "7");
    EXPECT_EQ(pick(progress, "m.sourceUrl"), "\"" + origin + c.page + "\"");
    // The batch of the same response carries the same cursor.
    EXPECT_EQ(pick(last("search-batch"), "m.cursor"), c.cursor);
}

const std::string one = item(id_of(1));

// The cases fix the order in which cursor keys are tried. With cursor 10 and offset 20, a search
// reports 20 and a following list 10; a nextCursor of 30 beats both. A key the request itself used
// comes first as well: max_cursor 7 wins over cursor 5 when the URL has max_cursor. Values that
// are not plain digits are passed over, so "12a", -4 and 1.5 lead on to max_time 44.
INSTANTIATE_TEST_SUITE_P(
    Cursors, meta_test,
    testing::Values(
        meta_case{"BareNineteenDigitsStayExact", "following", "/following",
                  "/api/following/item_list/?count=12",
                  "{\"statusCode\":0,\"itemList\":[" + one
                      + "],\"nextCursor\":7312345678901234567,\"hasMore\":true}",
                  "\"7312345678901234567\"", "\"\"", "true", "true"},
        meta_case{"BareTwentyFiveDigits", "following", "/following", "/api/following/item_list/",
                  "{ \"itemList\" : [" + one + "] , \"cursor\" :\n 1234567890123456789012345 }",
                  "\"1234567890123456789012345\"", "\"\"", "false", "true"},
        meta_case{"SearchPrefersOffset", "search", "/search?q=cats",
                  "/api/search/item/full/?keyword=cats",
                  "{\"itemList\":[" + one + "],\"cursor\":10,\"offset\":20}", "\"20\"", "\"\"",
                  "false", "true"},
        meta_case{"FollowingPrefersCursor", "following", "/following", "/api/following/item_list/",
                  "{\"itemList\":[" + one + "],\"cursor\":10,\"offset\":20}", "\"10\"", "\"\"",
                  "false", "true"},
        meta_case{"NextCursorWins", "search", "/search?q=cats", "/api/search/item/full/?q=cats",
                  "{\"itemList\":[" + one + "],\"cursor\":10,\"offset\":20,\"nextCursor\":\"30\"}",
                  "\"30\"", "\"\"", "false", "true"},
        meta_case{"NextCursorSnakeCase", "following", "/following", "/api/follow/item_list/",
                  "{\"itemList\":[" + one + "],\"cursor\":10,\"next_cursor\":31}", "\"31\"", "\"\"",
                  "false", "true"},
        meta_case{"RequestKeyPreferred", "following", "/following",
                  "/api/following/item_list/?max_cursor=0",
                  "{\"itemList\":[" + one + "],\"cursor\":5,\"max_cursor\":\"7\"}", "\"7\"", "\"\"",
                  "false", "true"},
        meta_case{"UnusableValuesSkipped", "following", "/following", "/api/following/item_list/",
                  "{\"itemList\":[" + one
                      + "],\"nextCursor\":\"12a\",\"cursor\":-4,\"maxCursor\":1.5,\"max_time\":44}",
                  "\"44\"", "\"\"", "false", "true"},
        // Keys in nested objects and in string values are not top-level keys.
        meta_case{
            "OnlyTopLevelKeys", "following", "/following", "/api/following/item_list/",
            "{\"data\":{\"nextCursor\":999},\"note\":\"\\\"nextCursor\\\":888\",\"itemList\":["
                + one + "],\"cursor\":5}",
            "\"5\"", "\"\"", "false", "true"},
        meta_case{"NoCursor", "following", "/following", "/api/following/item_list/",
                  "{\"itemList\":[" + one + "]}", "undefined", "\"\"", "false", "true"},
        meta_case{"SearchIdFromTopLevel", "search", "/search?q=a",
                  "/api/search/general/full/?keyword=a",
                  "{\"itemList\":[" + one
                      + "],\"search_id\":\"20240101abc\",\"log_pb\":{\"impr_id\":\"other\"}}",
                  "undefined", "\"20240101abc\"", "false", "true"},
        meta_case{"SearchIdFromLogPb", "search", "/search?q=a",
                  "/api/search/general/full/?keyword=a",
                  "{\"itemList\":[" + one + "],\"log_pb\":{\"impr_id\":\"2024XYZ\"}}", "undefined",
                  "\"2024XYZ\"", "false", "true"},
        meta_case{"SearchIdWithLineFeedDropped", "search", "/search?q=a",
                  "/api/search/general/full/?keyword=a",
                  "{\"itemList\":[" + one + "],\"search_id\":\"a\\nb\"}", "undefined", "\"\"",
                  "false", "true"},
        meta_case{"HasMoreFalse", "following", "/following", "/api/following/item_list/",
                  "{\"itemList\":[" + one + "],\"hasMore\":false}", "undefined", "\"\"", "true",
                  "false"},
        meta_case{"HasMoreStringZeroSnake", "following", "/following", "/api/following/item_list/",
                  "{\"itemList\":[" + one + "],\"hasMore\":null,\"has_more\":\"0\"}", "undefined",
                  "\"\"", "true", "false"},
        meta_case{"HasMoreOne", "following", "/following", "/api/following/item_list/",
                  "{\"itemList\":[" + one + "],\"has_more\":1}", "undefined", "\"\"", "true",
                  "true"},
        meta_case{"HasMoreOtherWord", "following", "/following", "/api/following/item_list/",
                  "{\"itemList\":[" + one + "],\"hasMore\":\"no\"}", "undefined", "\"\"", "false",
                  "true"}),
    [](const testing::TestParamInfo<meta_case> &i) { return std::string(i.param.name); });

// "search-end" follows the progress of a response that says there is no more.
TEST_F(collector_test, NoMoreEndsTheCollection)
{
    // A has_more of "0", a string, counts as no more. The whole sequence of kinds is compared, so
    // both an extra message and a changed order fail here; the end has to come after the progress
    // it concludes.
    open(origin + "/following", "<main></main>", kind("following"));
    resource("{\"itemList\":[" + items(1, 2) + "],\"has_more\":\"0\",\"cursor\":\"9\"}",
             origin + "/api/following/item_list/");
    EXPECT_EQ(kinds_of(page->messages),
              (std::vector<std::string>{"search-http", "search-batch", "collection-progress",
                                        "search-end"}));
    std::string end = last("search-end");
    // The end message repeats the collected items and the cursor, so it can be read without the
    // earlier messages.
    EXPECT_EQ(ids_of_payload(end), id_list(1, 2));
    EXPECT_EQ(pick(end, "m.cursor"), "\"9\"");
}

// ---- the cursor chain ----

TEST_F(collector_test, OnlyResponsesInTheChainReportProgress)
{
    // Walks a chain that starts at cursor 0. A request is in the chain when its cursor is the
    // start or the one the chain expects next; other responses may deliver items but must not move
    // the position.
    open(origin + "/following", "<main></main>", kind("following"));
    const std::string api = origin + "/api/following/item_list/";
    // A page the chain does not expect only adds items.
    resource("{\"itemList\":[" + items(1, 1) + "],\"cursor\":\"200\"}", api + "?cursor=100");
    EXPECT_TRUE(of_kind("collection-progress").empty());
    // The batch goes out for the new item but names no cursor. Reporting 200 here would let a
    // later run skip the pages before it, which were never read.
    EXPECT_EQ(pick(last("search-batch"), "m.cursor"), "undefined");

    // No cursor sent: the first page of the chain.
    resource("{\"itemList\":[" + items(2, 1) + "],\"cursor\":\"100\"}", api);
    EXPECT_EQ(pick(last("collection-progress"), "m.cursor"), "\"100\"");
    // Item 1 came from the response outside the chain, yet it is part of the payload: items are
    // collected together whatever request brought them.
    EXPECT_EQ(ids_of_payload(last("collection-progress")), id_list(1, 2));

    // The same first page seen a second time is still in the chain.
    page->messages.clear();
    // A cursor of 0 in the URL means the same as no cursor. The item is already known, so the
    // progress message must come from the position in the chain and not from new items.
    resource("{\"itemList\":[" + items(2, 1) + "],\"cursor\":\"100\"}", api + "?cursor=0");
    EXPECT_EQ(of_kind("collection-progress").size(), 1u);

    // The page the chain expects next moves it on.
    resource("{\"itemList\":[" + items(3, 1) + "],\"cursor\":\"300\"}", api + "?cursor=100");
    EXPECT_EQ(pick(last("collection-progress"), "m.cursor"), "\"300\"");
    // The start of the run stays "0" while the chain moves from 100 to 300.
    EXPECT_EQ(pick(last("collection-progress"), "m.resumeCursor"), "\"0\"");
}

TEST_F(collector_test, AContinuationChainStartsAtTheGivenCursor)
{
    // With a cursor of 24 configured, the chain begins there and not at 0. A request without an
    // offset counts as offset 0 and is refused as progress; the one with offset=24 is accepted and
    // leads to 36, while resumeCursor stays at 24.
    settings s = kind("search");
    s.cursor = "24";
    open(origin + "/search?q=pho", "<main></main>", s);
    const std::string api = origin + "/api/search/item/full/?keyword=pho";
    resource("{\"itemList\":[" + items(1, 1) + "],\"offset\":12}", api);  // offset 0: not expected
    EXPECT_TRUE(of_kind("collection-progress").empty());
    resource("{\"itemList\":[" + items(2, 1) + "],\"offset\":36}", api + "&offset=24");
    std::string progress = last("collection-progress");
    EXPECT_EQ(pick(progress, "m.cursor"), "\"36\"");
    EXPECT_EQ(pick(progress, "m.resumeCursor"), "\"24\"");
}

// ---- items ----

TEST_F(collector_test, TrimsItemsAndLeavesOutTheUnusable)
{
    settings s = kind("following");
    // The empty entries around the commas are deliberate: the skip list must tolerate them and
    // still leave out item 5.
    s.skip = "," + id_of(5) + ",,";
    open(origin + "/following", "<main></main>", s);
    // One response with a reason for each omission: an ad, a private item, a live item, a skipped
    // id, an id of only seven digits, an empty handle, an image post without images, and a null.
    // Items 9 and 10 sit in recommendation lists and are left out for that; item 11 sits in an
    // ordinary nested list and is found.
    std::string body = "{\"itemList\":["
        + item(id_of(1), "bep", ",\"locationCreated\":\"VN\",\"extra\":{\"big\":1}") + ","
        + item(id_of(2), "ad", ",\"isAd\":true") + ","
        + item(id_of(3), "p", ",\"privateItem\":true") + ","
        + item(id_of(4), "l", ",\"isLive\":true") + "," + item(id_of(5)) + ","
        + "{\"id\":\"1234567\",\"author\":{\"uniqueId\":\"short\"},\"video\":{}}," + "{\"id\":\""
        + id_of(6) + "\",\"author\":{\"uniqueId\":\"\"},\"video\":{}}," + "{\"id\":\"" + id_of(7)
        + "\",\"author\":{\"uniqueId\":\"img\"},\"imagePost\":{\"images\":[{\"u\":1}]}},"
        + "{\"id\":\"" + id_of(8)
        + "\",\"author\":{\"uniqueId\":\"noimg\"},\"imagePost\":{\"images\":[]}},"
        + "null],\"recommendList\":[" + item(id_of(9)) + "],\"relatedItems\":[" + item(id_of(10))
        + "]," + "\"nested\":{\"deeper\":[" + item(id_of(11)) + "]}}";
    resource(body, origin + "/api/following/item_list/");
    std::string batch = last("search-batch");
    EXPECT_EQ(ids_of_payload(batch), "\"" + id_of(1) + "," + id_of(7) + "," + id_of(11) + "\"");
    // Compared as text, so the order of the keys is fixed too. createTime, the author's id and
    // nickname, and the unknown "extra" object are gone; what remains is all the payload carries
    // for a video.
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[0]"),
              "{\"id\":\"" + id_of(1)
                  + "\",\"desc\":\"món 001\",\"author\":{\"uniqueId\":\"bep\"},"
                    "\"video\":{\"playAddr\":\""
                  + origin + "/media/" + id_of(1) + ".mp4\",\"cover\":\"" + origin + "/media/"
                  + id_of(1)
                  + ".jpeg\"},\"music\":{\"title\":\"m\"},\"stats\":{\"diggCount\":5},"
                    "\"locationCreated\":\"VN\"}");
    // An image post has no video key. Fields the service did not send come out as an empty string
    // or an empty object, not as missing keys.
    EXPECT_EQ(
        pick(batch, "JSON.parse(m.payload).itemList[1]"),
        "{\"id\":\"" + id_of(7)
            + "\",\"desc\":\"\",\"author\":{\"uniqueId\":\"img\"},"
              "\"imagePost\":{\"images\":[{\"u\":1}]},\"stats\":{},\"locationCreated\":\"\"}");
}

// An item taken from a link has no playAddr and counts as a placeholder that a full item from the
// service may replace. The test goes through that below the limit of 48, at the limit, and for an
// item that is already playable.
TEST_F(collector_test, KeepsFortyEightItemsAndUpgradesLinkItems)
{
    // Two link items shown in the page, then the service's full items.
    std::string links = "<main><a href=\"/@bep_nha/video/" + id_of(1)
        + "\" title=\"first\"><img src=\"/c1.jpeg\"></a>"
          "<a href=\"/@bep_nha/video/"
        + id_of(2) + "\">  second  </a></main>";
    open(origin + "/search?q=pho", links);
    advance(4001);
    scan();
    std::string batch = last("search-batch");
    EXPECT_EQ(ids_of_payload(batch), id_list(1, 2));
    // The description comes from the title attribute, and the relative image address is made
    // absolute. The second link has no title, so its text is used with the outer spaces trimmed.
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[0]"),
              "{\"id\":\"" + id_of(1)
                  + "\",\"desc\":\"first\",\"author\":{\"uniqueId\":\"bep_nha\"},"
                    "\"video\":{\"cover\":\""
                  + origin + "/c1.jpeg\"}}");
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[1].desc"), "\"second\"");

    const std::string api = origin + "/api/search/item/full/?keyword=pho";
    // Item 2 comes back full, and of 47 new items 46 fit beside the two.
    resource("{\"itemList\":[" + item(id_of(2)) + "," + items(3, 47) + "]}", api);
    batch = last("search-batch");
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList.length"), "48");
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[1].video.playAddr !== undefined"), "true")
        << "the link item was upgraded in place";
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[47].id"), "\"" + id_of(48) + "\"");

    // Full: new ids are dropped, link item 1 is still upgraded in place.
    resource("{\"itemList\":[" + items(60, 3) + "," + item(id_of(1), "bep_nha", ",\"desc\":\"x\"")
                 + "]}",
             api);
    batch = last("search-batch");
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList.length"), "48");
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList[0].video.playAddr !== undefined"),
              "true");
    EXPECT_EQ(pick(batch,
                   "JSON.parse(m.payload).itemList.some(function(x){return x.id === '" + id_of(60)
                       + "'})"),
              "false");

    // A second full copy of a playable item changes nothing.
    page->messages.clear();
    // Item 5 already has its video, so a copy with another handle neither replaces it nor causes a
    // new batch.
    resource("{\"itemList\":[" + item(id_of(5), "other") + "]}", api);
    EXPECT_TRUE(of_kind("search-batch").empty());
}

TEST_F(collector_test, CutsThePayloadAtNineHundredThousandBytes)
{
    open(origin + "/following", "<main></main>", kind("following"));
    // Ten items of about 93000 UTF-8 bytes (31000 UTF-16 units) each.
    std::string desc;
    // The letter takes three bytes in UTF-8 but a single UTF-16 unit. Nine items come to about
    // 837000 bytes and fit; ten come to about 930000 and do not. Counting string length in
    // JavaScript would see only some 310000 and let all ten through.
    for (int i = 0; i < 31000; i++)
        desc += "ẩ";
    std::string list;
    for (int i = 1; i <= 10; i++)
        list += (i > 1 ? "," : "") + item(id_of(i), "bep", ",\"desc\":\"" + desc + "\"");
    resource("{\"itemList\":[" + list + "],\"hasMore\":false}",
             origin + "/api/following/item_list/");
    std::string batch = last("search-batch");
    EXPECT_EQ(pick(batch, "JSON.parse(m.payload).itemList.length"), "9");
    // The tenth item did not go out: a later run reads this page again.
    EXPECT_EQ(pick(last("collection-progress"), "[m.cursor,m.hasMore,m.requestUrl]"),
              "[\"0\",true,\"" + origin + "/api/following/item_list/\"]");
    EXPECT_TRUE(of_kind("search-end").empty());
}

// ---- where a later run continues ----

struct cap_case {
    const char *name;
    // Ids run on from page to page, starting at 1. The total must exceed 48, or no page is cut and
    // the test stops at its ASSERT_GE.
    std::vector<int> pages;  // usable items on each page of the chain; the last has no more
};

void PrintTo(const cap_case &c, std::ostream *os) { *os << c.name; }

class cap_test : public collector_test, public testing::WithParamInterface<cap_case> {};

// More items than the collector keeps: the recorded continuation is the
// page the cap cut, read again from its own cursor; the pages after it
// move nothing, and the collection is not over. A later run that starts
// there with the delivered ids left out gets the rest of that page first.
TEST_P(cap_test, TheContinuationNeverPassesAnUndeliveredItem)
{
    const cap_case &c = GetParam();
    open(origin + "/following", "<main></main>", kind("following"));
    const std::string api = origin + "/api/following/item_list/?count=12";
    // Page 0 has no cursor in its URL and page n asks for 100 * n. answer gives page n the cursor
    // 100 * (n + 1), so each response points at the URL of the next page and the responses form
    // one chain.
    auto page_url = [&](size_t n) {
        return n == 0 ? api : api + "&cursor=" + std::to_string(100 * n);
    };
    // first is the id number of the page's first item. The second run calls this with the same
    // numbers as the first, so it sees the same pages with the same ids.
    auto answer = [&](size_t n, int first) {
        bool last_page = n + 1 == c.pages.size();
        return "{\"itemList\":[" + items(first, c.pages[n]) + "],\"cursor\":\""
            + std::to_string(100 * (n + 1)) + "\",\"hasMore\":" + (last_page ? "false" : "true")
            + "}";
    };
    int first = 1, cut = -1, cut_first = 0;
    for (size_t n = 0; n < c.pages.size(); n++) {
        resource(answer(n, first), page_url(n));
        // Finds the first page whose last item is beyond 48. With pages of 20, page 2 holds items
        // 41 to 60, so cut is 2 and cut_first is 41. With 24 and 24 the list is full but nothing
        // has been lost; the cut is then page 2, which holds only item 49.
        if (cut < 0 && first + c.pages[n] - 1 > 48) {
            cut = (int)n;
            cut_first = first;
        }
        first += c.pages[n];
    }
    ASSERT_GE(cut, 0);
    std::string progress = last("collection-progress");
    // For pages of 20 this expects cursor "200" and the URL that asked for it. The page after the
    // cut was also delivered and said there is no more, yet neither the position nor hasMore may
    // follow it.
    EXPECT_EQ(pick(progress, "[m.cursor,m.requestUrl,m.hasMoreKnown,m.hasMore]"),
              "[" + (cut == 0 ? std::string("\"0\"") : "\"" + std::to_string(100 * cut) + "\"")
                  + ",\"" + page_url(cut) + "\",true,true]");
    EXPECT_EQ(pick(last("search-batch"), "m.cursor"), pick(progress, "m.cursor"));
    EXPECT_TRUE(of_kind("search-end").empty()) << "a cap is not an end";

    // The next run: from the cut page's own request, without the 48 delivered.
    settings next = kind("following");
    // A later run as the first one's messages allow it: it starts at the cut page's own cursor and
    // skips the 48 ids already delivered. Starting one page later would lose the part of the cut
    // page that did not fit.
    next.cursor = cut == 0 ? "0" : std::to_string(100 * cut);
    for (int i = 1; i <= 48; i++)
        next.skip += (i > 1 ? "," : "") + id_of(i);
    open(origin + "/following", "<main></main>", next);
    // Goes back to the ids of the cut page. In the case with pages of 20, items 41 to 65 are
    // answered again, 41 to 48 are skipped, and 49 to 65 are delivered.
    first = cut_first;
    for (size_t n = cut; n < c.pages.size(); n++) {
        resource(answer(n, first), page_url(n));
        first += c.pages[n];
    }
    std::string rest = ids_of_payload(last("search-batch"));
    // first is now one past the last id, so first - 49 is the number of items left: 17, 22 and 1
    // for the three cases. The second run has the same limit of 48, hence the min.
    EXPECT_EQ(rest, id_list(49, std::min(first - 49, 48)));
    // All three cases get here, since their rest fits into one run. Only then may the no-more of
    // the last page be reported as the end; a longer rest would be cut again.
    if (first - 49 <= 48) {
        EXPECT_EQ(pick(last("search-end"), "m.hasMore"), "false")
            << "the rest fits: the collection is over";
    }
}

INSTANTIATE_TEST_SUITE_P(Caps, cap_test,
                         testing::Values(cap_case{"AcrossPages", {20, 20, 20, 5}},
                                         cap_case{"OneLongPage", {60, 10}},
                                         cap_case{"ExactlyFull", {24, 24, 1}}),
                         [](const testing::TestParamInfo<cap_case> &i) {
                             // googletest appends this name to the suite name, which lets a single
                             // case be chosen with a filter.
                             return std::string(i.param.name);
                         });

// ---- the request rules ----

struct rule_case {
    const char *name;
    const char *kind;
    const char *page;
    // A full URL, unlike in meta_case, because one case needs a different host.
    std::string request;  // absolute URL
    bool allowed;
};

void PrintTo(const rule_case &c, std::ostream *os) { *os << c.name; }

class rule_test : public collector_test, public testing::WithParamInterface<rule_case> {};

// An empty list is enough to tell the two results apart: an accepted response is classified as
// empty_list, a refused one as ignored. A refused response must also leave no trace, so not even
// its HTTP status is reported.
TEST_P(rule_test, DecidesWhichResponsesCount)
{
    const rule_case &c = GetParam();
    open(origin + c.page, "<main></main>", kind(c.kind));
    EXPECT_EQ(shape("{\"itemList\":[]}", c.request), c.allowed ? "\"empty_list\"" : "\"ignored\"");
    EXPECT_EQ(of_kind("search-http").size(), c.allowed ? 1u : 0u);
}

// A response counts only if page, kind and request agree. On a search page the words must match:
// with keyword=a and q=b on a page for b, keyword decides and the response is refused. A page and
// a request that both name no word do match. The recommendation feed counts for the following list
// only with from_page=following, and user and tag pages each accept just their own list.
INSTANTIATE_TEST_SUITE_P(
    Rules, rule_test,
    testing::Values(
        rule_case{"SearchKeyword", "search", "/search?q=b",
                  origin + "/api/search/item/full/?keyword=b", true},
        rule_case{"SearchQ", "search", "/search/video?q=b", origin + "/api/search/video/full/?q=b",
                  true},
        rule_case{"SearchGeneral", "search", "/search?q=b",
                  origin + "/api/search/general/full/?keyword=b&q=b", true},
        rule_case{"SearchOtherKeyword", "search", "/search?q=b",
                  origin + "/api/search/item/full/?keyword=a", false},
        rule_case{"SearchOtherKeywordRightQ", "search", "/search?q=b",
                  origin + "/api/search/item/full/?keyword=a&q=b", false},
        rule_case{"SearchNoKey", "search", "/search?q=b", origin + "/api/search/item/full/", false},
        rule_case{"SearchNoQNoKey", "search", "/search", origin + "/api/search/item/full/", true},
        rule_case{"SearchUsers", "search", "/search?q=b",
                  origin + "/api/search/user/full/?keyword=b", false},
        rule_case{"SearchOtherHost", "search", "/search?q=b",
                  "https://zelvaron.test/api/search/item/full/?keyword=b", false},
        rule_case{"Following", "following", "/following", origin + "/api/following/item_list/",
                  true},
        rule_case{"Follow", "following", "/following/", origin + "/api/follow/item_list/", true},
        rule_case{"FollowingRecommend", "following", "/following",
                  origin + "/api/recommend/item_list/?from_page=following", true},
        rule_case{"FollowingRecommendFeed", "following", "/following",
                  origin + "/api/recommend/item_list/?from_page=fyp", false},
        rule_case{"FollowingNoSlash", "following", "/following",
                  origin + "/api/following/item_list", false},
        rule_case{"FollowingFriends", "following", "/following", origin + "/api/friend/item_list/",
                  false},
        rule_case{"Friend", "friends", "/friends", origin + "/api/friend/item_list/", true},
        rule_case{"Friends", "friends", "/friend", origin + "/api/friends/item_list/", true},
        rule_case{"UserPosts", "search", "/@bep_nha", origin + "/api/post/item_list/?secUid=x",
                  true},
        rule_case{"UserChallenge", "search", "/@bep_nha", origin + "/api/challenge/item_list/",
                  false},
        rule_case{"Tag", "search", "/tag/pho", origin + "/api/challenge/item_list/?challengeID=1",
                  true},
        rule_case{"TagPosts", "search", "/tag/pho", origin + "/api/post/item_list/", false},
        rule_case{"NotACollectionPage", "search", "/foryou", origin + "/api/search/item/full/",
                  false},
        rule_case{"KindPageMismatch", "following", "/friends", origin + "/api/following/item_list/",
                  false}),
    [](const testing::TestParamInfo<rule_case> &i) { return std::string(i.param.name); });

TEST_F(collector_test, RefusesResponsesOfAnotherPageAndBlockedPages)
{
    // The verification element is in the document from the start but empty, so it has no size.
    // Being present is not enough to block; being visible is.
    open(origin + "/search?q=b",
         "<main></main><div class=\"captcha-verify-container-main-page\"></div>");
    const std::string api = origin + "/api/search/item/full/?keyword=b";
    EXPECT_EQ(shape("{}", api), "\"other_object\"")
        << "a verification container of zero size does not block";
    // Calls the entry point directly to pass the address of another search page. eval returns JSON
    // already, so JSON.stringify adds a second layer that the JSON.parse in the next check takes
    // off.
    std::string other = page->eval("JSON.stringify(window.__zelvaronSearchResource('{}',"
                                   + quoted(api) + ",'" + origin + "/search?q=a'))");
    EXPECT_EQ(pick(other, "JSON.parse(m).shape"), "\"ignored\"");
    page->eval("document.querySelector('.captcha-verify-container-main-page').style.cssText='width:"
               "10px;height:10px'");
    // While the element has a size, even a matching response is ignored. Once it is removed the
    // same response is accepted again, so the state is looked up for each response and not
    // remembered.
    EXPECT_EQ(shape("{}", api), "\"ignored\"");
    scan();
    page->eval("document.querySelector('.captcha-verify-container-main-page').remove()");
    EXPECT_EQ(shape("{}", api), "\"other_object\"");
}

// ---- resource summaries ----

struct summary_case {
    const char *name;
    std::string body;
    // The HTTP status handed in with the body. Only 200 is used for bodies that should be read;
    // the 404 case is expected to be ignored before its body matters.
    int status;
    const char *transport;
    // videos counts usable items and records counts list entries. An apiCode of -1 means that no
    // valid code was obtained, while a JSON body without a code gives 0.
    const char *summary;  // [shape,apiCode,videos,records]
    const char *outcome;  // the read outcome reported for a page feed, or ""
};

void PrintTo(const summary_case &c, std::ostream *os) { *os << c.name; }

class summary_test : public collector_test, public testing::WithParamInterface<summary_case> {};

// Checks the return value of the entry point and, for responses from the page's own feed, the read
// outcome sent as a message.
TEST_P(summary_test, SummarisesTheResponse)
{
    const summary_case &c = GetParam();
    open(origin + "/following", "<main></main>", kind("following"));
    std::string r = resource(c.body, origin + "/api/following/item_list/", c.status, c.transport);
    EXPECT_EQ(pick(r, "[m.shape,m.apiCode,m.videos,m.records]"), c.summary);
    std::string result = last("collection-read-result");
    // An empty outcome is an expectation too: no read result may be sent at all. That holds for
    // every "resource" response in the table, even a service error, and for a good response from
    // the page.
    if (*c.outcome) {
        EXPECT_EQ(pick(result, "m.outcome"), std::string("\"") + c.outcome + "\"");
        EXPECT_EQ(pick(result, "m.status"), std::to_string(c.status));
    } else {
        EXPECT_EQ(result, "{}");
    }
}

// List entries that are not objects, to raise the number of records without adding any usable
// item.
std::string nulls(int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += i ? ",null" : "null";
    return out;
}

// The limits differ: 60 usable items give 48 videos but 60 records, and 1500 nulls give 1000
// records. The ad in the first case is a record but not a video, hence 3 and 4. A service error
// still has its items counted. A code of 10000000 is out of range and becomes -1.
INSTANTIATE_TEST_SUITE_P(
    Summaries, summary_test,
    testing::Values(
        summary_case{"Videos",
                     "{\"statusCode\":0,\"itemList\":[" + items(1, 3) + ","
                         + item(id_of(9), "a", ",\"isAd\":true") + "]}",
                     200, "resource", "[\"video_list\",0,3,4]", ""},
        summary_case{"VideosCapped", "{\"itemList\":[" + items(1, 60) + "]}", 200, "resource",
                     "[\"video_list\",0,48,60]", ""},
        summary_case{"RecordsCapped", "{\"data\":[" + nulls(1500) + "]}", 200, "resource",
                     "[\"other_list\",0,0,1000]", ""},
        summary_case{"Users", "{\"status_code\":0,\"userList\":[{\"user\":{}}]}", 200, "resource",
                     "[\"user_list\",0,0,1]", ""},
        summary_case{"EmptyList", "{\"itemList\":[]}", 200, "page", "[\"empty_list\",0,0,0]", ""},
        summary_case{"Object", "{\"a\":1}", 200, "resource", "[\"other_object\",0,0,0]", ""},
        summary_case{"CodeOutOfRange", "{\"statusCode\":10000000}", 200, "resource",
                     "[\"other_object\",-1,0,0]", ""},
        summary_case{"ServiceError", "{\"statusCode\":10201,\"itemList\":[" + one + "]}", 200,
                     "resource", "[\"source_error\",10201,1,1]", ""},
        summary_case{"ServiceErrorInPage", "{\"statusCode\":10201}", 200, "page",
                     "[\"source_error\",10201,0,0]", "source_error"},
        summary_case{"EmptyBody", " \n\t", 200, "resource", "[\"empty_body\",-1,0,0]", ""},
        summary_case{"EmptyBodyInPage", "", 200, "page", "[\"empty_body\",-1,0,0]", "empty_body"},
        summary_case{"NotJsonInPage", "<html>", 200, "page", "[\"invalid_json\",-1,0,0]",
                     "invalid_json"},
        summary_case{"JsonNull", "null", 200, "resource", "[\"other_object\",0,0,0]", ""},
        summary_case{"HttpError", "", 404, "resource", "[\"ignored\",-1,0,0]", ""}),
    [](const testing::TestParamInfo<summary_case> &i) { return std::string(i.param.name); });

TEST_F(collector_test, ReportsTheHttpStatusOfEveryAllowedResponse)
{
    open(origin + "/following", "<main></main>", kind("following"));
    resource("", origin + "/api/following/item_list/", 404);
    // One byte more than 4 MiB (4194304). The single search-http message belongs to the 404 before
    // it; a body of this size is dropped without any message.
    resource(std::string(4194305, ' '), origin + "/api/following/item_list/");
    EXPECT_EQ(kinds_of(page->messages), std::vector<std::string>{"search-http"});
    EXPECT_EQ(pick(last("search-http"), "m.status"), "404");
}

// ---- install guard ----

TEST_F(collector_test, ASecondInstallKeepsOrReplacesTheCollector)
{
    open(origin + "/following", "<main></main>", kind("following"));
    // The chain starts at 0, so cursor=5 is outside it. These responses only add items, which is
    // all this test needs to see which instance holds them.
    const std::string api = origin + "/api/following/item_list/?cursor=5";
    resource("{\"itemList\":[" + items(1, 1) + "]}", api);
    // Keeps a reference to the first instance's function; comparing it later shows whether an
    // install replaced the entry points.
    page->eval("window.__zvFirst = window.__zelvaronSearchScan");
    ASSERT_NE(page->eval(build(origin + "/following", kind("following"))), "") << page->error();
    EXPECT_EQ(page->eval("window.__zvFirst === window.__zelvaronSearchScan"), "true");
    resource("{\"itemList\":[" + items(2, 1) + "]}", api);
    EXPECT_EQ(ids_of_payload(last("search-batch")), id_list(1, 2))
        << "the first instance kept its items";

    // Calls build_page_script directly because build would set the generation back to 7. The other
    // settings are still those of the build above. The generation is shared state, so it is
    // restored as soon as the script exists.
    set_generation_for_test(generation + 1);
    g_autofree char *next = build_page_script();
    set_generation_for_test(generation);
    ASSERT_NE(page->eval(next), "") << page->error();
    EXPECT_EQ(page->eval("window.__zvFirst === window.__zelvaronSearchScan"), "false");
    EXPECT_EQ(page->eval("window.__zelvaronCollectorGen"), "8");
    page->messages.clear();
    resource("{\"itemList\":[" + items(3, 1) + "]}", api);
    // Only item 3 is there: the newer collector starts with an empty list and does not take over
    // items 1 and 2.
    EXPECT_EQ(ids_of_payload(last("search-batch")), id_list(3, 1)) << "a fresh instance";
    EXPECT_EQ(pick(last("search-batch"), "m.generation"), "8");
}

// ---- the scan step ----

TEST_F(collector_test, ANoResultsPageEndsTheSearch)
{
    std::string body = "<main><p>Không có kết quả</p></main>";
    open(origin + "/search?q=zzz", body);
    // The message has to have been up for more than five seconds. A scan at exactly 5000 ms must
    // not end the search; one at 5001 ms does, with an empty item list as payload.
    advance(5000);
    scan();
    EXPECT_TRUE(of_kind("search-end").empty());
    advance(1);
    scan();
    EXPECT_EQ(pick(last("search-end"), "m.payload"), "\"{\\\"itemList\\\":[]}\"");

    settings s = kind("search");
    s.resume = origin + "/api/search/item/full/?keyword=zzz&offset=12";
    // The first document did send search-end, so the check below also relies on the load starting
    // with an empty message list. With a resume URL, the no-results text says nothing about pages
    // an earlier run already read, and 6000 ms, enough before, must not end the search.
    open(origin + "/search?q=zzz", body, s);
    advance(6000);
    scan();
    EXPECT_TRUE(of_kind("search-end").empty())
        << "a continuation never concludes there are no results";
}

// ---- the direct read ----

// A fetch that answers from a table the test fills: window.__zvAnswers maps
// a path to a list of [status, body] (the last one repeats); every request
// URL is kept in window.__zvRequests.
const char fake_fetch[] = R"JS(
window.__zvRequests = [];
window.__zvAnswers = {};
window.fetch = function (input, init) {
  var url = new URL(String(input), location.href);
  window.__zvRequests.push(url.href);
  var list = window.__zvAnswers[url.pathname] || [[404, '']];
  var answer = list.length > 1 ? list.shift() : list[0];
  if (answer[0] === 'hang') {
    return new Promise(function (resolve, reject) {
      if (init && init.signal) init.signal.addEventListener('abort', function () { reject(new Error('abort')); });
    });
  }
  if (answer[0] === 'fail') return Promise.reject(new TypeError('network'));
  return Promise.resolve(new Response(answer[1], { status: answer[0] }));
};
0;
)JS";

// Adds what the collector's own reading needs: a scripted fetch, answers for it, and access to the
// URLs that were asked for.
class read_test : public collector_test {
protected:
    void open_read(const std::string &url, const std::string &body, const settings &s)
    {
        open(url, body, s);
        // Installed after the collector and once per document, since loading a page discards it.
        // It only takes effect because the collector looks up window.fetch when it reads. It also
        // empties the request list, so counts begin at zero for each document.
        ASSERT_EQ(page->eval(fake_fetch), "0") << page->error();
    }
    // path is the URL path without the query, as the fake looks it up. The status is inserted as
    // raw JavaScript while the body is quoted: 200 becomes a number, and the special words have to
    // bring their own quotes, as in 'hang'.
    void answer(const std::string &path,
                const std::vector<std::pair<std::string, std::string>> &answers)
    {
        std::string list;
        for (auto &[status, body] : answers)
            list += (list.empty() ? "[" : ",[") + status + "," + quoted(body) + "]";
        page->eval("window.__zvAnswers[" + quoted(path) + "]=[" + list + "];0");
    }
    // Starts the direct read or gives a waiting one another chance to start. void drops the return
    // value, so eval does not have to convert it.
    void trigger()
    {
        page->eval("void window.__zelvaronCollectionLoad()");
        page->settle();
    }
    // A URL's href has its spaces percent-encoded, so a space is a usable separator for the joined
    // list.
    std::vector<std::string> requests()
    {
        return split(page->eval("window.__zvRequests.join(' ')"));
    }
    static std::vector<std::string> split(std::string json)
    {
        std::vector<std::string> out;
        // Strips the quotes of the JSON string. With no requests the input is just two quotes,
        // which leaves nothing and gives an empty vector.
        json = json.size() >= 2 ? json.substr(1, json.size() - 2) : "";
        size_t at = 0;
        while (at < json.size()) {
            size_t sp = json.find(' ', at);
            out.push_back(json.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
            if (sp == std::string::npos)
                break;
            at = sp + 1;
        }
        return out;
    }
    // Responses of the fake fetch arrive through promises, which need the page to run on. This
    // waits in real time and does not move the test clock, so timers in the page stay where they
    // are.
    bool wait_kind(const std::string &kind, size_t n = 1)
    {
        return page->wait_for([&] { return of_kind(kind).size() >= n; });
    }
    // The result is JSON: a quoted string when the parameter is there and null when it is not.
    // Tests for a missing parameter therefore compare with "null".
    std::string query_of(const std::string &url, const std::string &name)
    {
        return page->eval("new URL(" + quoted(url) + ").searchParams.get(" + quoted(name) + ")");
    }
};

// The page data from which a first read takes its identity. wid, odinId and webIdCreatedTime
// appear again as device_id, odinId and WebIdLastTime in the request. Tests that use a plain main
// element leave this identity out on purpose.
const std::string app_context =
    "<script id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" type=\"application/json\">"
    "{\"__DEFAULT_SCOPE__\":{\"webapp.app-context\":{\"wid\":\"7254000000000000001\","
    "\"odinId\":\"7254000000000000002\",\"webIdCreatedTime\":1700000000,\"uid\":\"42\"}}}</"
    "script><main></main>";

TEST_F(read_test, ReadsTwoPagesOfTheFollowingList)
{
    open_read(origin + "/following", app_context, kind("following"));
    // The first cursor is a bare number beyond 2^53, so it must be taken from the text of the body
    // to reach the second request unchanged. The second answer still says there is more, which
    // shows that a read stops after two pages by itself.
    answer("/api/following/item_list/",
           {{"200",
             "{\"statusCode\":0,\"itemList\":[" + items(1, 12)
                 + "],\"cursor\":7312345678901234567,\"hasMore\":true}"},
            {"200",
             "{\"statusCode\":0,\"itemList\":[" + items(13, 3)
                 + "],\"cursor\":\"9\",\"hasMore\":true}"}});
    trigger();
    ASSERT_TRUE(wait_kind("collection-read-result"))
        << testing::PrintToString(kinds_of(page->messages));
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    std::map<std::string, std::string> want = {{"count", "\"12\""},
                                               {"cursor", "\"0\""},
                                               {"from_page", "\"following\""},
                                               {"pullType", "\"1\""},
                                               {"level", "\"1\""},
                                               {"isResetCounterUsed", "\"true\""},
                                               {"aid", "\"1988\""},
                                               {"app_name", "\"tiktok_web\""},
                                               {"device_platform", "\"web_pc\""},
                                               {"channel", "\"tiktok_web\""},
                                               {"device_id", "\"7254000000000000001\""},
                                               {"odinId", "\"7254000000000000002\""},
                                               {"WebIdLastTime", "\"1700000000\""},
                                               {"user_is_login", "\"true\""},
                                               {"cookie_enabled", "\"true\""}};
    for (auto &[name, value] : want)
        EXPECT_EQ(query_of(sent[0], name), value) << name;
    // rfind with position 0 can match only at the start, so this checks the prefix of the URL.
    EXPECT_EQ(sent[0].rfind(origin + "/api/following/item_list/?", 0), 0u) << sent[0];
    std::string result = last("collection-read-result");
    EXPECT_EQ(pick(result, "[m.outcome,m.status,m.apiCode,m.items,m.cursor]"),
              "[\"ok\",200,0,12,\"7312345678901234567\"]");
    EXPECT_EQ(pick(last("collection-native-intent"), "m.targetUrl"), "\"" + sent[0] + "\"");
    EXPECT_EQ(pick(last("collection-progress"), "m.cursor"), "\"7312345678901234567\"");

    // The second page only after the pause, with the cursor of the first.
    EXPECT_EQ(requests().size(), 1u);
    // 120 ms on the test clock is enough for the pause between two pages. Until then the second
    // request must not have been sent, although the first result is already in.
    advance(120);
    ASSERT_TRUE(wait_kind("collection-read-done"));
    sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(query_of(sent[1], "cursor"), "\"7312345678901234567\"");
    EXPECT_EQ(of_kind("collection-read-result").size(), 2u);
    EXPECT_EQ(ids_of_payload(last("collection-progress")), id_list(1, 15));
    EXPECT_EQ(kinds_of(page->messages).front(), "collection-read-start");

    // One read per document.
    trigger();
    // The new trigger and ten more seconds bring no third request: a document is read once.
    advance(10000);
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(read_test, UsesTheObservedSearchRequestWithoutItsSignatures)
{
    open_read(origin + "/search?q=cats", "<main></main>", kind("search"));
    // Stands for a request the page made itself. The read takes it as its model: keyword,
    // search_id and msToken are carried over, the two signature parameters are left out, and
    // from_page and count are added where it lacks them.
    page->eval("window.__zelvaronCollectionObserveRequest("
               + quoted(origin
                        + "/api/search/item/full/?keyword=cats&offset=0&device_id=7254&search_id=S1"
                          "&X-Bogus=abc&_signature=def&msToken=t&aid=1988")
               + ")");
    answer("/api/search/item/full/",
           {{"200", "{\"statusCode\":0,\"itemList\":[],\"offset\":12,\"has_more\":0}"}});
    trigger();
    ASSERT_TRUE(wait_kind("collection-read-done"));
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(query_of(sent[0], "X-Bogus"), "null");
    EXPECT_EQ(query_of(sent[0], "_signature"), "null");
    EXPECT_EQ(query_of(sent[0], "msToken"), "\"t\"");
    EXPECT_EQ(query_of(sent[0], "offset"), "\"0\"");
    // A search is paged by offset, so no cursor parameter may be added beside it.
    EXPECT_EQ(query_of(sent[0], "cursor"), "null");
    EXPECT_EQ(query_of(sent[0], "keyword"), "\"cats\"");
    EXPECT_EQ(query_of(sent[0], "from_page"), "\"search\"");
    EXPECT_EQ(query_of(sent[0], "search_id"), "\"S1\"");
    EXPECT_EQ(query_of(sent[0], "count"), "\"12\"");
    // No items but a cursor: the snapshot still goes out with it.
    std::string batch = last("search-batch");
    EXPECT_EQ(pick(batch, "[m.payload,m.cursor]"), "[\"{\\\"itemList\\\":[]}\",\"12\"]");
}

struct outcome_case {
    const char *name;
    std::string status;  // or 'hang' / 'fail'
    std::string body;
    // On a failure the cursor is an empty string and the item count is 0. The status is 0 when no
    // response arrived, and apiCode is -1 when the body gave no valid code.
    const char *result;  // [outcome,status,apiCode,items,cursor]
};

void PrintTo(const outcome_case &c, std::ostream *os) { *os << c.name; }

class outcome_test : public read_test, public testing::WithParamInterface<outcome_case> {};

// A failed read reports one result, sends no collection-read-done and is not tried again.
TEST_P(outcome_test, ReportsHowTheReadEnded)
{
    const outcome_case &c = GetParam();
    open_read(origin + "/following", app_context, kind("following"));
    answer("/api/following/item_list/", {{c.status, c.body}});
    trigger();
    // The fake leaves this request open until it is aborted. Nothing may be reported after 7999
    // ms; the next millisecond reaches the limit of 8000 and gives the timeout. The compared text
    // includes the JavaScript quotes of the table entry.
    if (c.status == "'hang'") {
        advance(7999);
        EXPECT_TRUE(of_kind("collection-read-result").empty());
        advance(1);
    }
    ASSERT_TRUE(wait_kind("collection-read-result"))
        << testing::PrintToString(kinds_of(page->messages));
    EXPECT_EQ(
        pick(last("collection-read-result"), "[m.outcome,m.status,m.apiCode,m.items,m.cursor]"),
        c.result);
    EXPECT_TRUE(of_kind("collection-read-done").empty());
    // Longer than the 120 ms pause between pages, so a second request or a retry on that timer
    // would show up here.
    advance(200);
    EXPECT_EQ(requests().size(), 1u);
}

// The large body is 4194308 characters long: 4194300 letters and eight for the JSON around them.
// That is four more than 4 MiB, so it is reported as unparsed although it is valid JSON. A list at
// the top level and a code of 1.5 end the same way.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, outcome_test,
    testing::Values(outcome_case{"HttpError", "403", "{}", "[\"http_error\",403,-1,0,\"\"]"},
                    outcome_case{"ServiceError", "200", "{\"statusCode\":10201}",
                                 "[\"source_error\",200,10201,0,\"\"]"},
                    outcome_case{"EmptyBody", "200", " ", "[\"empty_body\",200,-1,0,\"\"]"},
                    outcome_case{"NotJson", "200", "<html>", "[\"invalid_json\",200,-1,0,\"\"]"},
                    outcome_case{"NotAnObject", "200", "[1]", "[\"unparsed\",200,-1,0,\"\"]"},
                    outcome_case{"CodeNotAnInteger", "200", "{\"statusCode\":1.5}",
                                 "[\"unparsed\",200,-1,0,\"\"]"},
                    outcome_case{"TooLarge", "200", "{\"x\":\"" + std::string(4194300, 'a') + "\"}",
                                 "[\"unparsed\",200,-1,0,\"\"]"},
                    outcome_case{"Timeout", "'hang'", "", "[\"timeout\",0,-1,0,\"\"]"},
                    outcome_case{"NetworkError", "'fail'", "", "[\"network_error\",0,-1,0,\"\"]"}),
    [](const testing::TestParamInfo<outcome_case> &i) { return std::string(i.param.name); });

TEST_F(read_test, EndsAfterOnePageWhenTheServiceSaysSo)
{
    // Three ways to have no next page: the service says so, the cursor repeats the one just read,
    // or there is no cursor at all. Each needs its own document because a document is read only
    // once.
    for (const char *end : {"\"hasMore\":false,\"cursor\":\"5\"",
                            "\"hasMore\":true,\"cursor\":\"0\"", "\"hasMore\":true"}) {
        open_read(origin + "/following", app_context, kind("following"));
        answer("/api/following/item_list/",
               {{"200", "{\"statusCode\":0,\"itemList\":[" + items(1, 1) + "]," + end + "}"}});
        trigger();
        ASSERT_TRUE(wait_kind("collection-read-done")) << end;
        EXPECT_EQ(pick(last("collection-read-result"), "m.outcome"), "\"ok\"");
        advance(200);
        EXPECT_EQ(requests().size(), 1u) << end;
    }
}

// The document has no page data and no request has been observed, so there is nothing to build a
// request from. The first trigger starts a wait of 8000 ms: the one at 7999 reports nothing, the
// one at 8000 reports no_context, and the last one does not repeat it.
TEST_F(read_test, GivesUpWithoutRequestIdentity)
{
    open_read(origin + "/following", "<main></main>", kind("following"));
    trigger();
    advance(7999);
    trigger();
    EXPECT_TRUE(of_kind("collection-read-result").empty());
    advance(1);
    trigger();
    trigger();
    EXPECT_EQ(of_kind("collection-read-result").size(), 1u);
    EXPECT_EQ(pick(last("collection-read-result"), "m.outcome"), "\"no_context\"");
    EXPECT_TRUE(requests().empty());
}

TEST_F(read_test, WaitsForAnObservedRequestBeforeResuming)
{
    settings s = kind("following");
    s.cursor = "7312345678901234567";
    s.resume =
        origin + "/api/following/item_list/?device_id=99&cursor=1&count=12&from_page=following";
    open_read(origin + "/following", "<main></main>", s);
    answer("/api/following/item_list/",
           {{"200", "{\"statusCode\":0,\"itemList\":[" + items(1, 1) + "],\"hasMore\":false}"}});
    trigger();
    // Beyond the 8000 ms after which a fresh read without identity gives up. A resumed read still
    // sends nothing until the page has made a request of its own.
    advance(11000);
    trigger();
    EXPECT_TRUE(requests().empty());
    // This request only gives the signal to start. Its device_id of 100 and cursor of 0 must not
    // reach the request that is sent.
    page->eval("window.__zelvaronCollectionObserveRequest("
               + quoted(origin + "/api/following/item_list/?device_id=100&cursor=0") + ")");
    trigger();
    ASSERT_TRUE(wait_kind("collection-read-done"));
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(query_of(sent[0], "device_id"), "\"99\"") << "the resume URL is the base";
    // The configured cursor replaces the cursor=1 in the resume URL. The next check shows that
    // pullType, which a fresh following read adds, is not added to a resumed request.
    EXPECT_EQ(query_of(sent[0], "cursor"), "\"7312345678901234567\"");
    EXPECT_EQ(query_of(sent[0], "pullType"), "null");
    EXPECT_EQ(pick(last("collection-progress"), "m.resumeCursor"), "\"7312345678901234567\"");
}

// The page data is present, but for a tag page it is not enough to build a request. Nothing is
// sent or reported, not even no_context after nine seconds.
TEST_F(read_test, UserAndTagPagesReadOnlyFromAnObservedRequest)
{
    open_read(origin + "/tag/pho", app_context, kind("search"));
    trigger();
    advance(9000);
    trigger();
    EXPECT_TRUE(page->messages.empty());
    EXPECT_TRUE(requests().empty());
}

// ---- the page's own fetches ----

TEST_F(read_test, ObservesThePagesOwnFetch)
{
    open_read(origin + "/following", "<main></main>", kind("following"));
    // Called after the fake fetch is in place, so the observer wraps the fake. The second call
    // must find the observer already there and not add another one, or the response would be
    // reported twice.
    page->eval("window.__zelvaronEnsureObserver(); window.__zelvaronEnsureObserver(); 0");
    answer("/api/following/item_list/",
           {{"200", "{\"statusCode\":0,\"itemList\":[" + items(1, 2) + "],\"cursor\":\"2\"}"}});
    page->eval("fetch('/api/following/item_list/?count=2').then(function (r) { return r.text(); })"
               ".then(function (t) { window.__zvPageGot = t.length; }); 0");
    ASSERT_TRUE(wait_kind("collection-page-summary"));
    EXPECT_EQ(pick(last("collection-page-summary"), "[m.shape,m.apiCode,m.videos,m.records]"),
              "[\"video_list\",0,2,2]");
    EXPECT_EQ(pick(last("collection-progress"), "m.cursor"), "\"2\"");
    // A response body can be read only once, so the collector must not use up the one the page
    // gets.
    EXPECT_NE(page->eval("window.__zvPageGot"), "undefined") << "the page still reads its body";

    // A page that keeps replacing fetch gets the observer back twice more.
    for (int i = 0; i < 4; i++)
        page->eval("window.fetch = (function (f) { return function () { return f.apply(this, "
                   "arguments); }; })(window.fetch);"
                   "window.__zelvaronEnsureObserver(); 0");
    page->messages.clear();
    page->eval("fetch('/api/following/item_list/?cursor=9'); 0");
    ASSERT_TRUE(wait_kind("collection-page-summary"));
    // The condition is never true, so this just lets 300 ms pass. Without it the count could be
    // taken before all observers in the chain had reported.
    page->wait_for([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(of_kind("collection-page-summary").size(), 3u)
        << "three observers in the chain of wrappers";
}

}  // namespace

int main(int argc, char **argv) { return run_page_tests(argc, argv); }
