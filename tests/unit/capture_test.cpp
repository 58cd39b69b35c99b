// Capture slots, the early request and native request intents, as the
// player finds them in the session directory.

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "capture.h"
#include "cookies.h"
#include "fake_page.h"
#include "native_requests.h"
#include "session_files.h"
#include "settings.h"
#include "state_probe.h"
#include "worker_fixture.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// Both the captured records and the page batches in these tests use this one address, so requests
// can only be told apart by method, headers and time.
const char *feed_url = "https://www.zelvaron.test/api/recommend/item_list/?cursor=0";

// Keeps one capture record at a time and starts each test at generation 1, with capture on, both
// cookie flags set and the page ready. Tests that need another state change it after SetUp.
class Capture : public WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        set_setting("ZV_CAPTURE_HTTP", "1");
        set_generation_for_test(1);
        set_session_cookies_for_test(true, true);
        set_page_ready_for_test(true);
    }
    void TearDown() override
    {
        // Both settings are cleared even though only one test turns the warm-up on, so a test that
        // fails halfway can't pass its settings on to the next one.
        set_setting("ZV_CAPTURE_HTTP", nullptr);
        set_setting("ZV_NATIVE_WARMUP", nullptr);
        capture_record_free(record);
        WorkerFixture::TearDown();
    }
    // Frees the previous record before making the next, so a pointer from an earlier call is dead
    // after this one. The first call frees a null record, which capture_record_free therefore has
    // to accept, as it does in TearDown for tests that make none.
    capture_record *make(const char *headers = "Accept\t*/*\n", const char *method = "GET",
                         int64_t ms = 1700000000000)
    {
        capture_record_free(record);
        record = capture_record_new(feed_url, headers, method, ms);
        return record;
    }
    std::string slot(unsigned n, const char *file)
    {
        return read("capture-slot-" + std::to_string(n) + "/" + file);
    }
    // Removes only the marker, as a consumer would. The other files stay behind, so a test for an
    // unfilled slot has to look for capture-ready and not for the body.
    void free_slot(unsigned n)
    {
        g_remove(path("capture-slot-" + std::to_string(n) + "/capture-ready").c_str());
    }
    capture_record *record = nullptr;
};

// A header that is left out still returns true; false is kept for text that grows too long. Names
// are matched without regard to case, as "host" and "HOST" show. A tab or line break inside a name
// or value would split the tab-separated lines, so those headers are dropped too.
TEST_F(Capture, HeaderTextLeavesOutWhatMustNotBeReplayed)
{
    g_autoptr(GString) text = g_string_new(nullptr);
    struct {
        const char *name, *value;
    } headers[] = {{"Accept", "application/json"},
                   {"host", "www.zelvaron.test"},
                   {"HOST", "x"},
                   {"Connection", "keep-alive"},
                   {"content-length", "0"},
                   {"Accept-Encoding", "gzip"},
                   {"X-Tab", "a\tb"},
                   {"X-Line", "a\nb"},
                   {"Bad\tName", "v"},
                   {"Referer", "https://www.zelvaron.test/foryou"}};
    for (const auto &h : headers)
        EXPECT_TRUE(append_header_line(h.name, h.value, text));
    EXPECT_STREQ(text->str,
                 "Accept\tapplication/json\nReferer\thttps://www.zelvaron.test/foryou\n");

    // Past 65536 bytes the whole text is refused.
    std::string big(65530, 'v');
    // The new line alone would be 5 + 1 + 65530 + 1 = 65537 bytes, one more than the limit, before
    // the 65 bytes already in the text are counted.
    EXPECT_FALSE(append_header_line("X-Big", big.c_str(), text));
}

TEST_F(Capture, SlotsFillInOrderMarkerLast)
{
    // The same record serves every write in this test, so the slots differ only in the body and
    // source given with each call.
    make();
    for (unsigned i = 0; i < 4; i++)
        EXPECT_TRUE(write_capture_slot(record, "{\"itemList\":[]}", 15, "web-resource"));
    EXPECT_EQ(slot(0, "capture-method"), "GET");
    EXPECT_EQ(slot(0, "capture-url"), feed_url);
    EXPECT_EQ(slot(0, "capture-headers"), "Accept\t*/*\n");
    EXPECT_EQ(slot(0, "capture-body"), "{\"itemList\":[]}");
    EXPECT_EQ(slot(0, "capture-body-source"), "web-resource");
    // This is the time the request was made, taken from the record. The marker below holds the
    // fixture's clock at the time of writing instead, hence the ending 123.
    EXPECT_EQ(slot(0, "capture-request-ms"), "1700000000000");
    EXPECT_EQ(slot(0, "capture-ready"), "1700000000123");
    EXPECT_EQ(read("capture-observed"), "4");

    // All four full: counted and dropped, nothing rewritten.
    EXPECT_FALSE(write_capture_slot(record, "other", 5, "web-resource"));
    EXPECT_FALSE(write_capture_slot(record, "other", 5, "web-resource"));
    // The observed count takes in dropped bodies as well: four stored and two refused give 6 here
    // and 2 in capture-dropped.
    EXPECT_EQ(read("capture-observed"), "6");
    EXPECT_EQ(read("capture-dropped"), "2");
    for (unsigned i = 0; i < 4; i++)
        EXPECT_EQ(slot(i, "capture-body"), "{\"itemList\":[]}");

    // A slot freed by its consumer is used again.
    free_slot(2);
    // Slots 0, 1 and 3 still have their markers, so slot 2 is the only place this body can go.
    EXPECT_TRUE(write_capture_slot(record, "new", 3, "page-json-exact-url"));
    EXPECT_EQ(slot(2, "capture-body"), "new");
    EXPECT_EQ(slot(2, "capture-body-source"), "page-json-exact-url");
}

TEST_F(Capture, MethodlessAndStaleRequests)
{
    // A null method is written as UNKNOWN rather than left empty, and a body of zero bytes still
    // counts as a capture and fills a slot.
    make("", nullptr);
    EXPECT_TRUE(write_capture_slot(record, "", 0, "web-resource"));
    EXPECT_EQ(slot(0, "capture-method"), "UNKNOWN");
    EXPECT_EQ(slot(0, "capture-body"), "");
    // The record was made under generation 1. Once the generation moves on, its body is refused
    // before it is counted, so capture-observed stays at 1 and no drop is recorded.
    set_generation_for_test(2);
    EXPECT_FALSE(write_capture_slot(record, "x", 1, "web-resource"));
    EXPECT_EQ(read("capture-observed"), "1");
}

TEST_F(Capture, FeedResponseStatuses)
{
    make();
    std::string body = "{\"itemList\":[{\"id\":\"1\"}]}";
    // The 200 row has to come last. It fills slot 0, and the marker isn't removed inside the loop,
    // so a later row expecting no slot would find it still there.
    struct {
        unsigned status;
        const char *refused;  // none: no file
        bool slot;
    } cases[] = {
        {429, "429", false}, {404, nullptr, false}, {401, "401", false}, {200, nullptr, true}};
    for (const auto &c : cases) {
        // Cleared for each row, or the file left by 429 would make the 404 row look refused.
        g_remove(path("capture-http-refused").c_str());
        CaptureStderr();
        handle_feed_response_data(body.data(), body.size(), false, false, 1, c.status, record);
        std::string log = GetCapturedStderr();
        // The body reaches the batch store whatever the status.
        EXPECT_NE(log.find("[zelvaron] batch source=web-resource bytes="), std::string::npos);
        EXPECT_EQ(exists("capture-http-refused"), c.refused != nullptr) << c.status;
        if (c.refused) {
            EXPECT_EQ(read("capture-http-refused"), c.refused);
        }
        EXPECT_EQ(exists("capture-slot-0/capture-ready"), c.slot) << c.status;
    }
    // One byte more than 4 MiB (4194304). Every slot is free after the next line, so a stored body
    // would have to appear in slot 0. The content isn't the reason for the refusal, since a body
    // that is no item list can fill a slot too.
    std::string big(4194305, ' ');
    free_slot(0);
    handle_feed_response_data(big.data(), big.size(), false, false, 1, 200, record);
    EXPECT_FALSE(exists("capture-slot-0/capture-ready"));
    // Without a capture record (capture off, or headers too long) only the
    // batch store sees the body.
    CaptureStderr();
    handle_feed_response_data(body.data(), body.size(), false, false, 1, 200, nullptr);
    EXPECT_NE(GetCapturedStderr().find("source=web-resource"), std::string::npos);
    EXPECT_FALSE(exists("capture-slot-0/capture-ready"));
}

// A body the engine kept goes to the batch store only when it is an item
// list; a gateway's error page sent with status 200 is refused with a line,
// and still fills the capture slot byte for byte for the replay.
TEST_F(Capture, ABodyThatIsNoItemListIsNoBatch)
{
    make();
    // The CRLF and the two bytes after it would show up any conversion of line ends or text
    // encoding on the way to the slot.
    std::string page = "<html><body>502 Bad Gateway</body></html>\r\n\x1f\x8b";
    CaptureStderr();
    handle_feed_response_data(page.data(), page.size(), false, false, 1, 200, record);
    // The whole log is compared, so a second line, such as the one for an accepted batch, would
    // fail the test.
    EXPECT_EQ(GetCapturedStderr(),
              "[zelvaron] batch refused source=web-resource reason=not-json "
              "bytes="
                  + std::to_string(page.size()) + "\n");
    EXPECT_EQ(batch_count(), 0u);
    EXPECT_EQ(slot(0, "capture-body"), page);
}

// The web view keeps no body for most script requests: the status still
// counts, but no slot claims a body it never saw.
TEST_F(Capture, ResponsesWithoutAKeptBody)
{
    make();
    // The call still passes one byte of data, with the fourth argument true. That byte must not be
    // taken for a body of length 1.
    const char zero = 0;
    handle_feed_response_data(&zero, 1, false, true, 1, 429, record);
    EXPECT_EQ(read("capture-http-refused"), "429");
    CaptureStderr();
    handle_feed_response_data(&zero, 1, false, true, 1, 200, record);
    EXPECT_EQ(GetCapturedStderr(), "");
    // The slot directory itself must be missing, not just its marker, and the response isn't
    // counted as observed either.
    EXPECT_FALSE(exists("capture-slot-0"));
    EXPECT_FALSE(exists("capture-observed"));
}

TEST_F(Capture, PageBatchMatching)
{
    std::string payload = "{\"itemList\":[{\"id\":\"7\"}]}";
    // No request has been remembered yet, so the batch is counted as unmatched and there is no
    // record to fill a slot from.
    match_page_batch(payload.data(), payload.size(), feed_url, 200);
    EXPECT_EQ(read("capture-page-unmatched"), "1");

    // Each make frees the record before it, yet the request from 2000 is matched after the one
    // from 3000 was made. What is remembered must therefore not depend on the caller's record
    // staying alive.
    remember_capture(make("A\t1\n", "GET", 1000));
    remember_capture(make("A\t1\n", "GET", 2000));
    remember_capture(make("A\t1\n", "POST", 3000));
    // The two GET requests have the same headers, so either would replay alike and the newer,
    // 2000, is used. The POST is newer still but is passed over.
    match_page_batch(payload.data(), payload.size(), feed_url, 200);
    EXPECT_EQ(read("capture-page-matched"), "1");
    EXPECT_EQ(slot(0, "capture-request-ms"), "2000") << "the newer request";
    EXPECT_EQ(slot(0, "capture-body"), payload);
    EXPECT_EQ(read("capture-page-batches"), "2");

    // Now GET requests with different headers fit the same address, and nothing tells which one
    // brought the batch. It is counted as ambiguous and stored nowhere. Slot 0 is still full from
    // the match above, so a write would have shown up in slot 1.
    remember_capture(make("A\t2\n", "GET", 4000));
    match_page_batch(payload.data(), payload.size(), feed_url, 200);
    EXPECT_EQ(read("capture-page-ambiguous"), "1");
    EXPECT_FALSE(exists("capture-slot-1"));

    // Not while signed out, nor for other statuses.
    match_page_batch(payload.data(), payload.size(), feed_url, 204);
    // Only the exported flag is cleared; the session flag keeps its value. The batch count stays
    // at 3, one for each of the first three calls, so neither this state nor status 204 is
    // counted.
    set_session_cookies_for_test(false, session_cookie());
    match_page_batch(payload.data(), payload.size(), feed_url, 200);
    EXPECT_EQ(read("capture-page-batches"), "3");
}

// The marker acts as a lock on the single early request: while it exists, later requests are
// ignored, so the one from 222 leaves the headers of 111 in place. Once it is removed, the next
// GET is written, but a POST is not.
TEST_F(Capture, EarlyRequestOncePerMarker)
{
    set_setting("ZV_NATIVE_WARMUP", "1");
    write_early_request(make("A\t1\n", "GET", 111));
    write_early_request(make("A\t2\n", "GET", 222));
    EXPECT_EQ(read("early-request/capture-headers"), "A\t1\n");
    EXPECT_EQ(read("early-request/capture-body"), "");
    EXPECT_EQ(read("early-request/capture-body-source"), "request-only");
    EXPECT_EQ(read("early-request/capture-request-ms"), "111");
    // Here the marker holds the request's own time and not the clock, unlike the marker of a
    // capture slot.
    EXPECT_EQ(read("early-request/capture-ready"), "111");
    g_remove(path("early-request/capture-ready").c_str());
    write_early_request(make("A\t3\n", "POST", 333));
    EXPECT_FALSE(exists("early-request/capture-ready"));
    write_early_request(make("A\t4\n", "GET", 444));
    EXPECT_EQ(read("early-request/capture-ready"), "444");
}

// A player that looks at a slot only once its marker exists never sees a
// slot half written.
TEST_F(Capture, ReaderNeverSeesAPartialSlot)
{
    make();
    // The counters and the flag are shared by both threads, so they are atomic. The directory is
    // copied into base before the reader starts.
    std::atomic<bool> done{false};
    std::atomic<int> complete_reads{0}, partial_reads{0};
    std::string base = dir + "/capture-slot-";
    std::thread reader([&] {
        while (!done) {
            for (int n = 0; n < 4; n++) {
                std::string d = base + std::to_string(n) + "/";
                if (!g_file_test((d + "capture-ready").c_str(), G_FILE_TEST_EXISTS))
                    continue;
                g_autofree char *body = nullptr;
                g_autofree char *url = nullptr;
                // The marker is tested before these reads and removed after them. Removing it
                // earlier would let the writer refill the slot while it is being read.
                bool ok = g_file_get_contents((d + "capture-body").c_str(), &body, nullptr, nullptr)
                    && g_file_get_contents((d + "capture-url").c_str(), &url, nullptr, nullptr);
                // The prefix takes 5 bytes and the filler 4995, so a whole body is 5000 long. A
                // file cut short or still empty fails one of these checks.
                if (ok && g_str_has_prefix(body, "body-") && strlen(body) == 5000
                    && strcmp(url, feed_url) == 0)
                    complete_reads++;
                else
                    partial_reads++;
                // Consume the slot, as the player does.
                g_remove((d + "capture-ready").c_str());
            }
        }
    });
    std::string body = "body-" + std::string(4995, 'x');
    // The results are ignored because many of the 400 writes may find all four slots full and be
    // dropped. That is harmless here: only slots with a marker matter.
    for (int i = 0; i < 400; i++)
        write_capture_slot(record, body.data(), body.size(), "web-resource");
    // Has to come before join, or the reader would loop forever and the test would hang.
    done = true;
    reader.join();
    // Without at least one complete read, a partial count of zero would prove nothing.
    EXPECT_GT(complete_reads.load(), 0);
    EXPECT_EQ(partial_reads.load(), 0);
}

// Sets up collection of the "following" list, with the fake page showing the matching address. An
// intent needs both to fit, and the page address is also written into its slot.
class NativeIntents : public WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        set_setting("ZV_TIKTOK_SEARCH", "1");
        set_setting("ZV_COLLECTION_KIND", "following");
        fake.uri = "https://www.zelvaron.test/following";
    }
    std::string slot(unsigned n, const char *file)
    {
        return read("native-request-" + std::to_string(n) + "/" + file);
    }
    const std::string list = "https://www.zelvaron.test/api/following/item_list/?cursor=0&count=12";
};

TEST_F(NativeIntents, ObservedAndAnnouncedRequests)
{
    CaptureStderr();
    write_native_intent_text("GET", "Accept\t*/*\n", list.c_str(), "observed");
    // An announced request has no headers yet. Null is accepted and gives an empty headers file,
    // so the slot has the same files either way.
    write_native_intent(nullptr, list.c_str(), "page-intent");
    std::string log = GetCapturedStderr();
    EXPECT_EQ(log,
              "[collect15] native_request source=observed\n"
              "[collect15] native_request source=page-intent\n");
    EXPECT_EQ(slot(0, "method"), "GET");
    EXPECT_EQ(slot(0, "url"), list);
    EXPECT_EQ(slot(0, "headers"), "Accept\t*/*\n");
    EXPECT_EQ(slot(0, "page"), "https://www.zelvaron.test/following");
    EXPECT_EQ(slot(0, "source"), "observed");
    EXPECT_EQ(slot(0, "request-ms"), "1700000000123");
    EXPECT_EQ(slot(0, "ready"), "1700000000123");
    EXPECT_EQ(slot(1, "headers"), "");
    EXPECT_EQ(slot(1, "source"), "page-intent");
    // The first intent started a cookie export; the second found it pending.
    EXPECT_EQ(fake.cookie_requests, 1);
}

// Each call breaks one condition: the method, an endpoint of another collection kind, a line break
// in the address, and a page that isn't the "following" page. A refused intent leaves no file and
// starts no cookie export.
TEST_F(NativeIntents, OnlyGetRequestsOfThisCollection)
{
    write_native_intent_text("POST", "", list.c_str(), "observed");
    write_native_intent(nullptr, "https://www.zelvaron.test/api/search/item/full/?q=a",
                        "page-intent");
    write_native_intent(nullptr, (list + "\n").c_str(), "page-intent");
    // The address is the same one that is accepted in the test above; only the page differs now.
    fake.uri = "https://www.zelvaron.test/foryou";
    write_native_intent(nullptr, list.c_str(), "page-intent");
    EXPECT_EQ(listing(), "");
    EXPECT_EQ(fake.cookie_requests, 0);
}

// Six intents meet four slots, so those numbered 4 and 5 are lost. The listing holds nothing but
// the slots: unlike capture slots, these keep no count of what was dropped.
TEST_F(NativeIntents, FullSlotsLoseIntentsWithoutTrace)
{
    for (int i = 0; i < 6; i++)
        write_native_intent(nullptr, (list + "&n=" + std::to_string(i)).c_str(), "page-intent");
    EXPECT_EQ(listing(), "native-request-0 native-request-1 native-request-2 native-request-3");
    EXPECT_EQ(slot(3, "url"), list + "&n=3");
}

}  // namespace
