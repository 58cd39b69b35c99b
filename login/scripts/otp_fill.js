// One-time code, first step: writes the six digits into the page's code
// field the way typing does (the input's own value setter, then input and
// change events), so that the page's framework takes them. The program
// puts the digits in place of the placeholder in the setter call. Evaluated
// in the isolated world "ZelvaronOTP"; the result is whether it wrote them.
(function () {
  // @include otp/code_field.js

  var field = codeField();
  if (!field || captcha()) return false;
  var win = field.ownerDocument.defaultView;
  var setter = Object.getOwnPropertyDescriptor(win.HTMLInputElement.prototype, 'value').set;
  setter.call(field,'__ZV_CODE__');
  field.dispatchEvent(new win.Event('input', { bubbles: true }));
  field.dispatchEvent(new win.Event('change', { bubbles: true }));
  return true;
})()
