// Collector of the earlier worker edition: in collection mode, finds the
// video items of one collection (following, friends, a search, a user's
// posts or a tag) in whatever the page receives, keeps at most 48 of them
// trimmed to what the player needs and posts them to the worker. Installed
// at document start; every evaluation installs a fresh instance. Never
// changes what the page sees.
(function () {
  var generation = __ZV_GENERATION__;

  var SERVICE_ORIGIN = __ZV_SERVICE_ORIGIN__;
  var collection = '__ZV_KIND__';
  var skipText = '__ZV_SKIP__';
  var selecting = __ZV_SELECT__ === true;

  // @include collector/limits.js
  // and this edition's own:
  var USER_PAGE = /^\/@[A-Za-z0-9_.]{1,32}\/?$/;
  var VIDEO_LINK = /^\/@([A-Za-z0-9_.]{1,32})\/video\/([0-9]{8,24})\/?$/;

  // @include collector/state.js

  // @include collector/page.js

  // @include collector/earlier_rules.js

  // @include collector/items.js

  function upgrades(x) {
    var old = captured.get(x.id);
    return !!old && !playable(old.video) && playable(x.video);
  }

  // @include collector/body.js

  // @include collector/earlier_responses.js

  function resource(text, url, page, status) {
    if (status === undefined) status = 200;
    if (typeof text !== 'string' || text.length > MAX_TEXT || !allowed(url, page)) return;
    var code = Number(status);
    post({ kind: 'search-http', status: code });
    if (code !== 200) return;
    var root;
    try {
      root = JSON.parse(text);
    } catch (e) {
      return;
    }
    reply(root, url);
  }

  // @include collector/friends_home.js

  function linksWanted() {
    return true;
  }

  // The no-results text ends the run whether or not items were captured.
  function noResultsDue() {
    return !cut && now() - start > 5000;
  }

  // @include collector/scan.js

  // ---- window functions and observers ----

  window.__zelvaronSearchResource = function (text, url, page, status) {
    try { resource(text, url, page, status); } catch (e) {}
  };
  window.__zelvaronSearchScan = function () {
    try { scan(); } catch (e) {}
  };
  try { installFetch(); } catch (e) {}
  try { installRequest(); } catch (e) {}
  if (selecting) {
    try { document.addEventListener('click', onClick, true); } catch (e) {}
  }
})();
