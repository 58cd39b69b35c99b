// basic-login's answers to the device UI's actions, through the callbacks
// record it fills: SELECT ends the run until the user is signed in and
// then only hides the window.
#include <glib/gstdio.h>

#include "cookies.h"
#include "event_loop.h"
#include "login_ui.h"
#include "run.h"
#include "settings.h"
#include "state_changes.h"
#include "state_probe.h"
#include "ui_callbacks.h"
#include "unit_fixture.h"

namespace {

class login_ui_test : public ui_unit_test {
protected:
    void SetUp() override
    {
        ui_unit_test::SetUp();
        ui_set_callbacks(login_ui_callbacks());
    }
};

TEST_F(login_ui_test, select_ends_the_run_unless_signed_in_then_hides)
{
    g_autofree char *dir = g_dir_make_tmp("zv-ui-select-XXXXXX", nullptr);
    run_set_session_dir(dir);
    run_set_main_loop(g_main_loop_new(nullptr, FALSE));
    // SELECT is pressed inside the running loop, and whether it ended the
    // loop is read right there; the loop then ends either way, leaving
    // nothing behind for the next run.
    auto select_quits = [] {
        static bool quit;
        g_idle_add(
            +[](gpointer) -> gboolean {
                SDL_Event select = joy_button(6, true);
                handle_ui_event(&select);
                quit = !g_main_loop_is_running(run_main_loop());
                g_main_loop_quit(run_main_loop());
                return G_SOURCE_REMOVE;
            },
            nullptr);
        g_main_loop_run(run_main_loop());
        return quit;
    };
    set_session_cookies_for_test(true, session_cookie());  // no session cookie yet
    set_page_ready_for_test(true);
    EXPECT_TRUE(select_quits());
    EXPECT_FALSE(is_ui_hidden());

    set_session_cookies_for_test(cookies_exported(), true);
    EXPECT_FALSE(select_quits());
    EXPECT_TRUE(is_ui_hidden());
    EXPECT_TRUE(autohide_armed());
    g_autofree char *path = g_build_filename(dir, "ui-hidden", nullptr);
    g_autofree char *text = nullptr;
    EXPECT_TRUE(g_file_get_contents(path, &text, nullptr, nullptr));
    EXPECT_STREQ(text, "1");

    start_ui(true);
    set_setting("ZV_TIKTOK_SEARCH", "1");
    EXPECT_TRUE(select_quits()) << "collection mode always leaves";
    set_setting("ZV_TIKTOK_SEARCH", nullptr);

    g_remove(path);
    g_rmdir(dir);
    run_set_session_dir(nullptr);
    run_set_main_loop(nullptr);
}

}  // namespace
