// One-time code, on request: presses the page's button that sends the code
// again, in any of its documents. Evaluated in the isolated world
// "ZelvaronOTP"; the result is whether it pressed one.
(function () {
  // @include otp/code_field.js

  for (var d = 0; d < docs.length; d++) {
    var buttons = docs[d].querySelectorAll('button');
    for (var i = 0; i < buttons.length; i++) {
      var b = buttons[i];
      if (!visible(b) || b.disabled) continue;
      if (/Gửi lại mã|Resend code/i.test(b.innerText || b.textContent || '')) {
        b.click();
        return true;
      }
    }
  }
  return false;
})()
