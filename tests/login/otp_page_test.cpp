// The one-time-code scripts in a real page, evaluated as the overlay does
// in the isolated world "ZelvaronOTP": the fill script sets the code field
// with input and change events, the confirm script presses the field's own
// confirm button, the resend script its resend button; a visible captcha
// close button stops them.
#include "otp_overlay.h"
#include "window_fixture.h"

namespace {

// Decoys come before the right elements: a hidden Next button ahead of the visible one, whose
// label is padded with spaces, and a disabled resend button that would set resent to -1. The
// page's own script records the presses and events for the tests to read.
const char otp_page[] = R"html(<!doctype html>
<html><head><meta charset="utf-8"></head><body>
<div role="dialog"><p>Nhập mã</p>
  <input id="code" autocomplete="one-time-code" style="width:200px;height:30px">
  <button type="button" style="display:none" onclick="window.hidden_clicked=1">Next</button>
  <button type="button" onclick="window.confirmed=(window.confirmed||0)+1"> Tiếp </button>
</div>
<button type="button" disabled onclick="window.resent=-1">Gửi lại mã</button>
<button type="button" onclick="window.resent=1">Resend code (60)</button>
<button id="captcha_close_button" style="display:none">x</button>
<script>
window.events = [];
var field = document.getElementById('code');
field.addEventListener('input', function () { events.push('input:' + field.value); });
field.addEventListener('change', function () { events.push('change'); });
// The page's own globals are out of the code world's reach.
window.codeField = function () { return null; };
</script></body></html>)html";

class otp_page_test : public window_test {
protected:
    // Plain eval runs among the page's own globals, while this one runs in the isolated world.
    // Results come back as JSON text, which is why expected strings carry quotes.
    std::string in_code_world(const std::string &script) { return eval(script, "ZelvaronOTP"); }
};

TEST_F(otp_page_test, fill_confirm_and_resend_in_the_code_world)
{
    ASSERT_TRUE(load_page("otp", otp_page));
    g_autofree char *fill = otp_fill_script("048213");
    EXPECT_EQ(in_code_world(otp_confirm_script()), "false") << "no code yet";
    EXPECT_EQ(in_code_world(fill), "true");
    EXPECT_EQ(eval("document.getElementById('code').value"), "\"048213\"");
    // One input event that already sees all six digits, then one change event: the code is set in
    // one go and not key by key.
    EXPECT_EQ(eval("events.join()"), "\"input:048213,change\"");
    EXPECT_EQ(in_code_world(otp_confirm_script()), "true");
    EXPECT_EQ(eval("window.confirmed"), "1");
    // The hidden button comes first in the dialog, so this fails if visibility is ignored.
    EXPECT_EQ(eval("window.hidden_clicked === undefined"), "true");
    EXPECT_EQ(in_code_world(otp_resend_script()), "true");
    EXPECT_EQ(eval("window.resent"), "1");

    // From here the captcha button is visible. The code is still in the field, yet confirm refuses
    // and the count stays at 1.
    eval("document.getElementById('captcha_close_button').style.display = 'block'");
    EXPECT_EQ(in_code_world(fill), "false");
    EXPECT_EQ(in_code_world(otp_confirm_script()), "false");
    EXPECT_EQ(eval("window.confirmed"), "1");
}

TEST_F(otp_page_test, finds_the_field_by_placeholder_inside_an_iframe)
{
    // Without an autocomplete attribute the placeholder is the only hint. The attributes use
    // single quotes because the whole text goes into a double-quoted srcdoc.
    const std::string inner =
        "<form><input placeholder='Enter the 6-digit code'>"
        "<button type='button' onclick='parent.confirmed=1'>Verify</button></form>";
    ASSERT_TRUE(load_page("frame",
                          "<!doctype html><iframe id=f style='width:400px;height:200px' srcdoc=\""
                              + inner + "\"></iframe>"));
    // The frame's document loads on its own schedule; without this wait the fill script could run
    // before the input exists.
    ASSERT_TRUE(wait_for_eval(
        "!!document.getElementById('f').contentDocument.querySelector('input')", "true"));
    g_autofree char *fill = otp_fill_script("777000");
    EXPECT_EQ(in_code_world(fill), "true");
    EXPECT_EQ(eval("document.getElementById('f').contentDocument.querySelector('input').value"),
              "\"777000\"");
    EXPECT_EQ(in_code_world(otp_confirm_script()), "true");
    EXPECT_EQ(eval("window.confirmed"), "1");
}

}  // namespace
