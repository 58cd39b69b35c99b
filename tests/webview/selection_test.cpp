// Select mode with real input: pointer events sent to a headless view make
// the page open new windows, and the worker's navigation-policy handler
// decides which of them is the user's selection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include "page_driver.h"
#include "page_fixtures.h"
#include "run.h"
#include "selection.h"
#include "settings.h"

namespace {

const std::string origin = "https://www.zelvaron.test";

struct new_window {
    std::string url;
    bool gesture;
};

// Runs before the worker's handler and only notes what was asked.
gboolean note_new_window(WebKitWebView *, WebKitPolicyDecision *decision,
                         WebKitPolicyDecisionType type, gpointer data)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest *request = webkit_navigation_action_get_request(action);
    static_cast<std::vector<new_window> *>(data)->push_back(
        {webkit_uri_request_get_uri(request),
         webkit_navigation_action_is_user_gesture(action) != FALSE});
    return FALSE;
}

std::string read_file(const std::string &path)
{
    g_autofree char *text = nullptr;
    return g_file_get_contents(path.c_str(), &text, nullptr, nullptr) ? std::string(text)
                                                                      : std::string();
}

// A results page: a video link and a search link, both opening a new
// window, at known places; `extra` goes at the end of the body.
std::string results_page(const std::string &extra = "")
{
    return "<!DOCTYPE html><html><head><style>body{margin:0} "
           "a{position:absolute;left:0;width:400px;"
           "height:200px;display:block}</style></head><body>"
           "<a id=\"video\" style=\"top:0\" target=\"_blank\" "
           "href=\"/@meo_con/video/7300000000000000001\">v</a>"
           "<a id=\"search\" style=\"top:300px\" target=\"_blank\" href=\"/search?q=other\">s</a>"
        + extra + "</body></html>";
}

class selection_test : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver.start()) << driver.error();
        g_autofree char *dir = g_dir_make_tmp("zv-select-XXXXXX", nullptr);
        ASSERT_NE(dir, nullptr);
        session = dir;
        run_set_session_dir(dir);
        run_set_web_view(WEBKIT_WEB_VIEW(g_object_ref(driver.view())));
        reset_selection();
        set_setting("ZV_SEARCH_SELECT", "1");
        set_setting("ZV_SERVICE_HOST", "www.zelvaron.test");
        set_setting("ZV_SERVICE_DOMAIN", "zelvaron.test");
        // Let script open windows without a gesture, so that the handler
        // sees those too.
        webkit_settings_set_javascript_can_open_windows_automatically(
            webkit_web_view_get_settings(driver.view()), TRUE);
        g_signal_connect(driver.view(), "decide-policy", G_CALLBACK(note_new_window), &asked);
        g_signal_connect(driver.view(), "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    }

    void TearDown() override
    {
        run_set_web_view(nullptr);
        run_set_session_dir(nullptr);
        set_setting("ZV_SEARCH_SELECT", nullptr);
        g_unlink((session + "/search-selected-url").c_str());
        g_rmdir(session.c_str());
    }

    // A left click (press and release) at (x, y) of the view.
    void click(double x, double y)
    {
        WPEView *view = webkit_web_view_get_wpe_view(driver.view());
        guint32 time = (guint32)(g_get_monotonic_time() / 1000);
        auto send = [&](WPEEvent *event) {
            wpe_view_event(view, event);
            wpe_event_unref(event);
        };
        send(wpe_event_pointer_move_new(WPE_EVENT_POINTER_MOVE, view, WPE_INPUT_SOURCE_MOUSE, time,
                                        (WPEModifiers)0, x, y, 0, 0));
        guint count = wpe_view_compute_press_count(view, x, y, 1, time);
        send(wpe_event_pointer_button_new(WPE_EVENT_POINTER_DOWN, view, WPE_INPUT_SOURCE_MOUSE,
                                          time, (WPEModifiers)0, 1, x, y, count));
        send(wpe_event_pointer_button_new(WPE_EVENT_POINTER_UP, view, WPE_INPUT_SOURCE_MOUSE,
                                          time + 1, WPE_MODIFIER_POINTER_BUTTON1, 1, x, y, 0));
    }

    std::string selected() const { return read_file(session + "/search-selected-url"); }

    page_driver driver;
    std::string session;
    std::vector<new_window> asked;
};

TEST_F(selection_test, AClickOnAVideoLinkIsTheSelection)
{
    ASSERT_TRUE(driver.load(results_page(), origin + "/search?q=pho")) << driver.error();
    click(100, 100);
    ASSERT_TRUE(driver.wait_for([&] { return !asked.empty(); })) << "no new window was asked for";
    const std::string video = origin + "/@meo_con/video/7300000000000000001";
    EXPECT_EQ(asked[0].url, video);
    EXPECT_TRUE(asked[0].gesture);
    EXPECT_EQ(selected(), video);
    EXPECT_TRUE(selection_is_recent());
    // The worker's own view goes to the video; no second view exists.
    EXPECT_TRUE(driver.wait_for(
        [&] { return g_strcmp0(webkit_web_view_get_uri(driver.view()), video.c_str()) == 0; }));
}

// New windows the handler refuses without a record: a click onto a page
// that is no video, and a video window the page opens by itself (a link
// clicked by script; WebKit asks no policy for window.open).
TEST_F(selection_test, OtherNewWindowsAreNotRecorded)
{
    ASSERT_TRUE(driver.load(results_page(), origin + "/search?q=pho")) << driver.error();
    click(100, 400);
    ASSERT_TRUE(driver.wait_for([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked[0].url, origin + "/search?q=other");
    EXPECT_TRUE(asked[0].gesture);

    const std::string video = origin + "/@meo_con/video/7300000000000000003";
    driver.load(results_page("<a id=\"later\" target=\"_blank\" href=\"" + video
                             + "\">later</a>"
                               "<script>setTimeout(function () { "
                               "document.getElementById('later').click(); }, 0)</script>"),
                origin + "/search?q=pho");
    ASSERT_TRUE(driver.wait_for([&] { return asked.size() == 2; })) << "the page opened no window";
    EXPECT_EQ(asked[1].url, video);
    EXPECT_FALSE(asked[1].gesture);

    EXPECT_EQ(selected(), "");
    EXPECT_FALSE(selection_is_recent());
    EXPECT_EQ(webkit_web_view_get_uri(driver.view()), origin + "/search?q=pho");
}

}  // namespace

int main(int argc, char **argv) { return run_page_tests(argc, argv); }
