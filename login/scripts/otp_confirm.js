// One-time code, second step: once the field holds six digits, presses
// the confirm button of the field's form or dialog. Evaluated in the
// isolated world "ZelvaronOTP"; the result is whether it pressed one.
(function () {
  // @include otp/code_field.js

  var field = codeField();
  if (!field || field.value.length !== 6 || captcha()) return false;
  var scope = field.form || field.closest('[role="dialog"]') || field.ownerDocument.body;
  var names = ['Tiếp', 'Next', 'Xác minh', 'Verify', 'Confirm'];
  var buttons = scope.querySelectorAll('button');
  for (var i = 0; i < buttons.length; i++) {
    var b = buttons[i];
    if (!visible(b) || b.disabled) continue;
    var t = (b.innerText || b.textContent || '').trim();
    if (names.indexOf(t) >= 0) {
      b.click();
      return true;
    }
  }
  return false;
})()
