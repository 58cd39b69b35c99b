// Select mode: the video the user opens from search results, and reading
// numbers from page values.

#include <string>

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "clock.h"
#include "fake_page.h"
#include "script_values.h"
#include "selection.h"
#include "session_files.h"
#include "settings.h"
#include "state_probe.h"
#include "worker_fixture.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// Calls the select-mode handlers directly and reads the outcome from session files, the fake
// page's loads and stderr. A video the user opens in a new window is loaded and recorded, and
// starts a period in which address changes to other videos are recorded too. The fixture switches
// select mode on, and the test that needs it off unsets the setting. The script-value test needs
// no fixture, as it only reads properties of an object made in its own context.
const char *video = "https://www.zelvaron.test/@cat/video/7300000000000000001";

class Selection : public WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        set_setting("ZV_SEARCH_SELECT", "1");
    }
};

TEST_F(Selection, UserOpensAVideoInANewWindow)
{
    EXPECT_TRUE(handle_new_window(video, true));
    EXPECT_EQ(read("search-selected-url"), video);
    ASSERT_EQ(fake.loads.size(), 1u);
    EXPECT_EQ(fake.loads[0], video);
    EXPECT_TRUE(selection_is_recent());
}

TEST_F(Selection, OtherNewWindowsAreNotRecorded)
{
    EXPECT_FALSE(handle_new_window(video, false));  // opened by the page itself
    EXPECT_FALSE(handle_new_window("https://www.zelvaron.test/search?q=cats", true));
    EXPECT_FALSE(handle_new_window(nullptr, true));
    // The same call is accepted in the test above; only the unset setting makes the difference.
    set_setting("ZV_SEARCH_SELECT", nullptr);
    EXPECT_FALSE(handle_new_window(video, true));
    EXPECT_EQ(listing(), "");
    EXPECT_TRUE(fake.loads.empty());
}

TEST_F(Selection, AddressChangesCountWithinFifteenSeconds)
{
    CaptureStderr();
    handle_uri_changed(video);  // no selection yet
    EXPECT_EQ(GetCapturedStderr(), "");
    handle_new_window(video, true);
    g_remove(path("search-selected-url").c_str());

    std::string other = "https://www.zelvaron.test/@cat/video/7300000000000000002";
    // The clock counts microseconds, so this is 14.999 s, one millisecond before the period ends.
    clock_advance_for_test(14999 * 1000);
    CaptureStderr();
    handle_uri_changed(other.c_str());
    EXPECT_EQ(GetCapturedStderr(), "[zelvaron] video selected\n");
    EXPECT_EQ(read("search-selected-url"), other);

    handle_uri_changed("https://www.zelvaron.test/search?q=cats");
    EXPECT_EQ(read("search-selected-url"), other);
    set_login_required_for_test(true);
    handle_uri_changed(video);
    EXPECT_EQ(read("search-selected-url"), other);
    set_login_required_for_test(false);
    // Reaches exactly 15 s, which is already too late. The address change recorded at 14.999 s did
    // not start the period again.
    clock_advance_for_test(1000);
    handle_uri_changed(video);
    EXPECT_EQ(read("search-selected-url"), other) << "15 s after the selection";
}

// The read trigger's completion carries the generation it was started in:
// a failure that comes after a new session began says nothing of the new
// session's read.
TEST_F(Selection, FailedReadTriggerCountsOnlyInItsOwnGeneration)
{
    set_generation_for_test(3);
    // The log line below shows the code, 7, and not the message.
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, 7, "gone");

    CaptureStderr();
    handle_read_evaluated(nullptr, 3);
    handle_read_evaluated(error, 2);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(listing(), "");

    CaptureStderr();
    handle_read_evaluated(error, 3);
    EXPECT_EQ(GetCapturedStderr(), "[collect14] read_evaluate error=7\n");
    EXPECT_EQ(read("collection-read-outcome"), "unparsed");
}

TEST(ScriptValues, SmallAndBoundedIntegers)
{
    g_autoptr(JSCContext) context = jsc_context_new();
    // The parentheses make this an object literal; bare braces would be read as a block.
    g_autoptr(JSCValue) v = jsc_context_evaluate(
        context, "({a: 3, b: 3.7, c: -1, d: '2', e: 10000, f: true, g: NaN, h: 2.5})", -1);
    // The limit itself is allowed. Fractions are cut off, so 3.7 gives 3, while a string, a
    // negative number, a missing property or a value above the limit gives 0.
    EXPECT_EQ(read_small_int(v, "a", 3), 3);
    EXPECT_EQ(read_small_int(v, "b", 9), 3);
    EXPECT_EQ(read_small_int(v, "c", 9), 0);
    EXPECT_EQ(read_small_int(v, "d", 9), 0);
    EXPECT_EQ(read_small_int(v, "e", 9999), 0);
    EXPECT_EQ(read_small_int(v, "missing", 9), 0);

    // Here the value is converted first, so '2' gives 2 and true gives 1, but it must be whole:
    // 2.5 is refused, not cut. A refused value gives the lower bound, which is how a caller
    // passing -1 can tell it from a real 0.
    EXPECT_EQ(read_bounded_int(v, "a", 0, 48), 3);
    EXPECT_EQ(read_bounded_int(v, "d", 0, 48), 2);  // converted like the engine does
    EXPECT_EQ(read_bounded_int(v, "h", 0, 48), 0);
    EXPECT_EQ(read_bounded_int(v, "missing", -1, 99), -1);
    EXPECT_EQ(read_bounded_int(v, "missing", 0, 99), 0);
    EXPECT_EQ(read_bounded_int(v, "g", -1, 99), -1);
    EXPECT_EQ(read_bounded_int(v, "e", -1, 9999), -1);
    EXPECT_EQ(read_bounded_int(v, "f", 0, 9), 1);
}

}  // namespace
