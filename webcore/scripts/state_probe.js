// State probe: is the page signed in, asking for a login, a verification or
// a one-time code, or still loading? Also hands over the server-rendered
// first page of the feed, once per document, and keeps media quiet. Every
// answer names the document it comes from (href): while a new page loads,
// the view already reports the new address but the old document answers.
(function () {
  try { window.__zelvaronSearchScan?.(); } catch (e) {}

  function shown(el) {
    if (!el) return false;
    var box = el.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  }

  // @include feed/usable_item.js

  // Only what is not quiet yet is touched: every attribute set, even to
  // its own value, wakes the page's observers, every two seconds.
  function quietMedia() {
    document.querySelectorAll('video, audio').forEach(function (m) {
      try {
        if (!m.paused) m.pause();
        if (m.autoplay) m.autoplay = false;
        if (m.preload !== 'none') m.preload = 'none';
      } catch (e) {}
    });
  }

  if (shown(document.querySelector('#captcha_close_button'))
      || shown(document.querySelector('.captcha-verify-container-main-page')))
    return { state: 'verify', items: '', href: location.href };

  var documents = [document];
  document.querySelectorAll('iframe').forEach(function (frame) {
    try {
      if (frame.contentDocument) documents.push(frame.contentDocument);
    } catch (e) {}
  });
  var codeHint = /mã|code/i;
  for (var d = 0; d < documents.length; d++) {
    var inputs = documents[d].querySelectorAll('input');
    for (var i = 0; i < inputs.length; i++) {
      var input = inputs[i];
      if (!shown(input) || input.disabled) continue;
      var placeholder = input.getAttribute('placeholder') || '';
      if (input.getAttribute('autocomplete') === 'one-time-code'
          || (placeholder.indexOf('6') >= 0 && codeHint.test(placeholder)))
        return { state: 'otp', items: '', href: location.href };
    }
  }

  quietMedia();

  var loggedIn = false;
  var links = document.querySelectorAll('a');
  for (var l = 0; l < links.length; l++) {
    var text = (links[l].textContent || '').trim();
    if (text !== 'Hồ sơ' && text !== 'Profile') continue;
    try {
      var target = new URL(links[l].getAttribute('href') || '', location.href);
      loggedIn = target.origin === location.origin
        && /^\/@[A-Za-z0-9_.]{1,32}$/.test(target.pathname);
    } catch (e) {}
    break;
  }
  // The login browser hands a sign-in page that says the user is signed in
  // already (in Vietnamese or English) over to the feed and counts it as
  // still loading; the worker takes the Vietnamese notice as ready.
  var handOver = __ZV_HAND_OVER__;
  function bodyText() {
    return (document.body ? document.body.innerText : '').replace(/\s+/g, ' ');
  }
  var alreadySignedIn = location.pathname.indexOf('/login') === 0
    && (handOver
      ? /Bạn đã đăng nhập[^.]*không cần thực hiện lại|You (?:are|have|'ve) already logged in|You(?:'re|’re) already logged in/i
        .test(bodyText())
      : bodyText().indexOf('Bạn đã đăng nhập, không cần thực hiện lại') >= 0);

  if (!loggedIn && !alreadySignedIn) {
    var words = ['đăng nhập', 'log in', 'sign in'];
    var buttons = document.querySelectorAll('button, [role="button"]');
    for (var b = 0; b < buttons.length; b++) {
      var label = (buttons[b].textContent || '').trim().toLowerCase();
      if (shown(buttons[b]) && words.indexOf(label) >= 0)
        return { state: 'login', items: '', href: location.href };
    }
  }

  quietMedia();
  var root = document.documentElement;
  if (!root.dataset.zelvaronNative) {
    root.dataset.zelvaronNative = '1';
    document.addEventListener('play', function () {
      document.querySelectorAll('video, audio').forEach(function (m) {
        try { m.pause(); } catch (e) {}
      });
    }, true);
  }

  // The server-rendered data never changes within a document: once it has
  // been read whole, with or without a feed list, it is not parsed again.
  var items = '';
  var videoCount = 0;
  if (!root.dataset.zelvaronSSR && (location.pathname === '/' || location.pathname === '/foryou')) {
    try {
      var element = document.getElementById('__UNIVERSAL_DATA_FOR_REHYDRATION__');
      var data = element && JSON.parse(element.textContent);
      if (data) root.dataset.zelvaronSSR = 'read';
      var scope = data && data['__DEFAULT_SCOPE__'];
      if (scope) {
        for (var key in scope) {
          if (!/^webapp\.foryou(?:[.-]|$)/.test(key)) continue;
          var list = scope[key] && (scope[key].itemList || scope[key].item_list);
          if (!Array.isArray(list) || list.length === 0) continue;
          items = JSON.stringify({ itemList: list });
          videoCount = list.filter(usableFeedItem).length;
          break;
        }
      }
    } catch (e) {}
  }

  var feedReady = shown(document.getElementById('column-list-container'))
    || shown(document.querySelector('button[data-e2e=feed-navigation-next]'));
  var answer = {
    state: (handOver ? loggedIn && !alreadySignedIn : loggedIn || alreadySignedIn) ? 'ready' : 'loading',
    items: items,
    videoCount: videoCount,
    feedReady: feedReady,
    href: location.href
  };
  if (handOver)
    answer.loginHandoff = alreadySignedIn;
  return answer;
})();
