  // ---- the code field ----
  // What every one-time-code script starts from: the documents (the top
  // one and every accessible iframe's), the visibility test, the code field
  // and whether a captcha is showing.
  // provides: docs, visible, codeField, captcha

  var docs = [document];
  document.querySelectorAll('iframe').forEach(function (f) {
    try {
      if (f.contentDocument) docs.push(f.contentDocument);
    } catch (e) {}
  });

  function visible(el) {
    if (!el) return false;
    var b = el.getBoundingClientRect();
    return b.width > 0 && b.height > 0;
  }

  // A visible, enabled input that asks for the code: by its autocomplete
  // hint, or by a placeholder that speaks of six digits and a code.
  function codeField() {
    for (var d = 0; d < docs.length; d++) {
      var inputs = docs[d].querySelectorAll('input');
      for (var i = 0; i < inputs.length; i++) {
        var el = inputs[i];
        if (!visible(el) || el.disabled) continue;
        var ph = el.getAttribute('placeholder') || '';
        if (el.getAttribute('autocomplete') === 'one-time-code'
            || (ph.indexOf('6') >= 0 && /mã|code/i.test(ph)))
          return el;
      }
    }
    return null;
  }

  function captcha() {
    return visible(document.querySelector('#captcha_close_button'));
  }
