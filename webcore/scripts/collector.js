// Collector: in collection mode, finds the video items of one collection
// (following, friends, a search, a user's posts or a tag) in whatever the
// page receives, keeps at most 48 of them trimmed to what the player needs,
// follows the paging cursor and posts everything to the worker. Installed at
// document start and again by the worker's bootstrap; the worker calls the
// window functions defined here. Never changes what the page sees.
(function () {
  var generation = __ZV_GENERATION__;
  if (window.__zelvaronCollectorGen === generation
      && typeof window.__zelvaronSearchScan === 'function')
    return;
  window.__zelvaronCollectorGen = generation;

  var SERVICE_ORIGIN = __ZV_SERVICE_ORIGIN__;
  var collection = '__ZV_KIND__';
  var skipText = '__ZV_SKIP__';
  var selecting = __ZV_SELECT__ === true;
  var resumeCursor = '__ZV_CURSOR__';
  var resumeValue = __ZV_RESUME_URL__;
  var resumeURL = typeof resumeValue === 'string' ? resumeValue : '';

  // @include collector/limits.js
  // and this edition's own:
  var MAX_UNSTREAMED = 1398101;  // characters of a body read without a stream
  var MAX_INSTALLS = 3;
  var READ_DEADLINE = 8000;
  var READ_PAUSE = 120;
  var USER_PAGE = /^\/@[A-Za-z0-9_.]{1,256}\/?$/;
  var DIGITS = /^[0-9]{1,256}$/;
  var VIDEO_LINK = /^\/@([A-Za-z0-9_.]{1,256})\/video\/([0-9]{8,24})\/?$/;
  var META_KEYS = ['cursor', 'offset', 'nextCursor', 'next_cursor', 'maxCursor', 'max_cursor',
                   'max_time', 'search_id', 'searchId'];
  var IDENTITY = ['device_id', 'odinId', 'WebIdLastTime', 'aid', 'app_name', 'device_platform',
                  'channel', 'browser_language', 'browser_name', 'browser_online',
                  'browser_platform', 'browser_version', 'cookie_enabled', 'screen_height',
                  'screen_width', 'language', 'tz_name', 'user_is_login'];

  // @include collector/state.js
  // and this edition's own:
  var chainStart = /^[0-9]{1,32}$/.test(resumeCursor) ? resumeCursor : '0';
  var chainNext = chainStart;
  // The pages of the cursor chain in order: the cursor each request sent,
  // the request, the next cursor and the usable ids of its answer. Where a
  // later run continues is worked out from them and from publishedIds, the
  // ids of the payload last put out, so that it never lies past an item
  // that was not delivered.
  var chainPages = [];
  var observedFetch = null;
  var observedSend = null;
  var fetchInstalls = 0;
  var xhrInstalls = 0;
  var observedParams = new Map();
  var directReadPaths = new Set();
  var observedCollectionURL = '';
  var requestStarted = false;
  var requestWarmAt = 0;

  // @include collector/page.js

  function hasOwn(object, key) {
    return Object.prototype.hasOwnProperty.call(object, key);
  }

  function assign(target, fields) {
    if (fields) {
      for (var key in fields) {
        if (hasOwn(fields, key)) target[key] = fields[key];
      }
    }
    return target;
  }

  // ---- page and request rules ----

  function searchQueryFits(request, page) {
    var q = page.searchParams.get('q');
    var carried = 0;
    var keys = ['keyword', 'q'];
    for (var i = 0; i < keys.length; i++) {
      if (!request.searchParams.has(keys[i])) continue;
      carried++;
      if (request.searchParams.get(keys[i]) !== q) return false;
    }
    return carried > 0 || q === null;
  }

  // Which of the service's requests serve the present page (page).
  function requestFits(url, page) {
    var path = url.pathname;
    if (collection === 'following')
      return /^\/api\/(?:follow|following)\/item_list\/$/.test(path)
        || (path === '/api/recommend/item_list/' && url.searchParams.get('from_page') === 'following');
    if (collection === 'friends') return /^\/api\/friends?\/item_list\/$/.test(path);
    if (page.pathname.indexOf('/search') === 0)
      return /^\/api\/search\/(?:general|item|video)\/full\/$/.test(path) && searchQueryFits(url, page);
    if (page.pathname.indexOf('/@') === 0) return path.indexOf('/api/post/') === 0;
    if (page.pathname.indexOf('/tag/') === 0) return path.indexOf('/api/challenge/') === 0;
    return false;
  }

  // ---- items ----

  function looksLikeItem(x) {
    if (typeof x.id !== 'string' || !ID.test(x.id)) return false;
    if (!x.author || !x.author.uniqueId) return false;
    if (x.video) return true;
    var images = x.imagePost && x.imagePost.images;
    return !!(images && images.length > 0);
  }

  function usableItem(x) {
    return looksLikeItem(x) && !x.privateItem && !x.isAd && !x.isLive;
  }

  function trim(x) {
    var t = { id: x.id, desc: x.desc || '', author: { uniqueId: x.author.uniqueId } };
    if (x.video !== undefined) t.video = x.video;
    if (x.imagePost !== undefined) t.imagePost = x.imagePost;
    if (x.music !== undefined) t.music = x.music;
    t.stats = x.stats || {};
    t.locationCreated = x.locationCreated || '';
    return t;
  }

  function upgrades(x) {
    var old = captured.get(x.id);
    return !!old && !playable(old.video) && !old.imagePost && (playable(x.video) || !!x.imagePost);
  }

  // @include collector/items.js

  // @include collector/body.js

  // Every batch carries where the collection stands, once the chain has
  // begun; that is also where what the payload left out shows, so nothing
  // else is noted.
  function batchMessage(payload) {
    return assign({ kind: 'search-batch', payload: payload }, continuation());
  }

  function noteLeftOut() {}

  // @include collector/cursor_chain.js

  // @include collector/responses.js

  // @include collector/direct_read.js

  // ---- the scan step of this edition ----

  function findContainer() {
    var selectors = ['main', '[role=main]', '#column-list-container', '[id^=main-content]', '#app main'];
    for (var i = 0; i < selectors.length; i++) {
      var element = document.querySelector(selectors[i]);
      if (element) return element;
    }
    return document.body;
  }

  // @include collector/friends_home.js

  function linksWanted() {
    return true;
  }

  // A no-results text ends only a run that captured nothing and does not
  // resume.
  function noResultsDue() {
    return !resumeURL && captured.size === 0 && now() - start > 5000;
  }

  // @include collector/scan.js

  // ---- window functions ----

  window.__zelvaronSearchResource = function (text, url, page, status, transport) {
    try {
      return resource(text, url, page, status, transport);
    } catch (e) {
      return summary('ignored', -1, 0, 0);
    }
  };
  window.__zelvaronEnsureObserver = function () {
    try { installFetch(); } catch (e) {}
    try { installSend(); } catch (e) {}
  };
  window.__zelvaronCollectionObserveRequest = function (url) {
    observeRequest(url);
  };
  window.__zelvaronCollectionLoad = function () {
    var run;
    try {
      run = loadCollection();
    } catch (e) {
      run = Promise.reject(e);
    }
    return run.catch(function () {
      requestStarted = true;
      readResult('unparsed', 0);
    });
  };
  window.__zelvaronSearchScan = function () {
    try { scan(); } catch (e) {}
  };
  if (selecting) {
    try { document.addEventListener('click', onClick, true); } catch (e) {}
  }
})();
