// Collector of the login browser: in collection mode, finds the video items
// of one collection (following, friends, a search, a user's posts or a tag)
// in what the page's own requests return and in the page's hydration data,
// keeps at most 48 of them trimmed to what the player needs and posts them
// to the program; in select mode it only serves the choice of one video.
// Installed at document start; every evaluation installs a fresh instance.
// Never changes what the page sees.
(function () {
  var generation = __ZV_GENERATION__;

  var collection = '__ZV_KIND__';
  var skipText = '__ZV_SKIP__';
  var selecting = __ZV_SELECT__ === true;

  // @include ../../webcore/scripts/collector/limits.js
  // and this edition's own:
  var NO_RESULTS_AFTER = 20000;  // ms: the user may still be typing a search
  var USER_PAGE = /^\/@[A-Za-z0-9_.]{1,32}\/?$/;
  var VIDEO_LINK = /^\/@([A-Za-z0-9_.]{1,32})\/video\/([0-9]{8,24})\/?$/;
  var FRIENDS_TEXT = /^(Friends|Bạn bè)$/i;

  // The program registers this script only on the service's pages, so the
  // document's own origin is the service origin it compares with.
  var SERVICE_ORIGIN = '';
  try { SERVICE_ORIGIN = String(location.origin); } catch (e) {}

  // @include ../../webcore/scripts/collector/state.js

  // @include ../../webcore/scripts/collector/page.js

  // @include ../../webcore/scripts/collector/earlier_rules.js

  // @include ../../webcore/scripts/collector/items.js

  // An id is taken once per document.
  function upgrades() {
    return false;
  }

  // @include ../../webcore/scripts/collector/body.js

  // @include ../../webcore/scripts/collector/earlier_responses.js

  // ---- the friends kind on the home page ----

  // Only the navigation entry named Friends, not every link that happens
  // to point at the friends page.
  function findFriendsLink(page) {
    var links = document.querySelectorAll('a[href]');
    for (var i = 0; i < links.length; i++) {
      try {
        var link = links[i];
        var target = new URL(link.getAttribute('href'), location.href);
        if (target.origin !== page.origin || !/^\/friends?\/?$/.test(target.pathname)) continue;
        var shown = typeof link.innerText === 'string' ? link.innerText.trim() : '';
        var text = shown !== '' ? shown : String(link.textContent || '').trim();
        if (FRIENDS_TEXT.test(text)) return target.href;
      } catch (e) {}
    }
    return '';
  }

  // Follows only the link named Friends; the page is never reported
  // unavailable.
  function leaveHome(page) {
    var friends = findFriendsLink(page);
    if (friends) location.assign(friends);
  }

  // Links are the last resort: once the page's data arrived they would
  // only add cover-only entries.
  function linksWanted() {
    return collection === 'search' && lastRaw === 0;
  }

  function noResultsDue() {
    return !cut && now() - start > NO_RESULTS_AFTER;
  }

  // @include ../../webcore/scripts/collector/scan.js

  // ---- window function and observers ----

  window.__zelvaronSearchScan = function () {
    try { scan(); } catch (e) {}
  };
  try { installFetch(); } catch (e) {}
  try { installRequest(); } catch (e) {}
  if (selecting) {
    try { document.addEventListener('click', onClick, true); } catch (e) {}
  }
})();
