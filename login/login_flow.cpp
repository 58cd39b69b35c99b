/*
 * Decides what the sign-in browser does as probe answers arrive and buttons are pressed.
 * login_before_probe_state looks for a hand-over request and may start, delay or give up a move to
 * the feed; login_after_feed_ready turns a state string into overlay and window changes. The
 * hand-over count and time live in the global login and are valid for one session generation.
 */
#include "login_flow.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <glib.h>

#include "clock.h"
#include "otp_overlay.h"
#include "page_ops.h"
#include "run.h"
#include "script_values.h"
#include "session_files.h"
#include "settings.h"
#include "state_changes.h"
#include "state_probe.h"

login_state login;

namespace {

// If answers keep asking, tries go out at 0 s and 3 s at the earliest, so failure comes no sooner
// than 18 s.
constexpr uint32_t max_handoffs = 2;
constexpr int64_t handoff_spacing_us = 3 * G_USEC_PER_SEC;   // hand-overs at least 3 s apart
constexpr int64_t handoff_give_up_us = 15 * G_USEC_PER_SEC;  // fail 15 s after the last one

// True once the hand-over has failed for good: the answer's own "loading"
// must not overwrite the "error" just written.
bool hand_over_to_feed()
{
    // Without this reset, tries spent in an earlier session would count against the new one.
    if (login.handoff_generation != current_generation()) {
        login.handoff_generation = current_generation();
        login.handoff_attempts = 0;
        login.last_handoff_us = 0;
    }
    int64_t now = monotonic_us();
    if (login.handoff_attempts < max_handoffs) {
        // The count is tested first so that the first try goes out at once, whatever the clock
        // reads.
        if (login.handoff_attempts > 0 && now - login.last_handoff_us < handoff_spacing_us)
            return false;
        login.handoff_attempts++;
        login.last_handoff_us = now;
        set_state("loading");
        fprintf(stderr, "[zelvaron] login handoff target=feed attempt=%u\n",
                login.handoff_attempts);
        open_feed_page();
        return false;
    }
    // Waiting does not move last_handoff_us, so once the time is up, later calls in the same
    // generation also take the failure path.
    if (now - login.last_handoff_us < handoff_give_up_us)
        return false;
    write_key_file("login-handoff-failed", "1", -1);
    set_state("error");
    return true;
}

}  // namespace

char *choose_login_font()
{
    // A configured path is used without a readability test. Each branch returns a fresh copy, so
    // the caller can free the result whichever was chosen.
    if (settings.login_font)
        return g_strdup(settings.login_font);
    if (access(default_login_font, R_OK) == 0)
        return g_strdup(default_login_font);
    return g_strdup(fallback_login_font);
}

const char *login_hint(bool collection_mode)
{
    if (collection_mode)
        return "TIKTOK SEARCH | A: choose video  L/R: scroll  SELECT: return";
    return "ZELVARON LOGIN | A: click  D-pad: pointer  L/R: scroll  X: QR  SELECT: return";
}

unsigned login_page_limit(bool capture, bool memory_probe, bool headless, int64_t available_mb)
{
    // The larger limits need all four conditions: then 640 to 703 MB available gives 320, and 704
    // or more gives 384.
    if (!capture || !memory_probe || headless || available_mb < 640)
        return 256;
    return available_mb < 704 ? 320 : 384;
}

bool login_before_probe_state(JSCValue *result)
{
    g_autoptr(JSCValue) handoff = object_property(result, "loginHandoff");
    // hand_over_to_feed stands last because calling it can use up a try. When it returns false, an
    // answer that carries a state is still handled.
    if (handoff && jsc_value_to_boolean(handoff) && !settings.collection_mode && !web_stopped()
        && hand_over_to_feed())
        return true;
    return !jsc_value_object_has_property(result, "state");
}

void login_after_feed_ready(const char *state)
{
    if (!settings.headless) {
        if (strcmp(state, "otp") == 0)
            otp_open();
        else
            otp_close();
    }
    bool gate =
        strcmp(state, "login") == 0 || strcmp(state, "verify") == 0 || strcmp(state, "otp") == 0;
    // Requiring a hidden window keeps repeated gate states from showing and mapping it again.
    if (gate && settings.capture_http && is_ui_hidden() && !settings.headless) {
        show_ui();
        page.map_view(true);
    }
}

void load_sign_in_page()
{
    page_about_to_load();
    if (!page.view_exists())
        return;
    open_sign_in_page();
}

// SELECT leaves the sign-in; once signed in it only hides the window, so
// that the player can take over.
void leave_or_hide()
{
    if (settings.collection_mode || !has_session()) {
        if (run_main_loop())
            g_main_loop_quit(run_main_loop());
        return;
    }
    arm_autohide();
    hide_ui();
}
