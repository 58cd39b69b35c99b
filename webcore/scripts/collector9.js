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

  var MAX_CAPTURED = 48;
  var MAX_RAW = 96;
  var MAX_DEPTH = 16;
  var MAX_VISITS = 20000;
  var MAX_PAYLOAD = 900000;
  var MAX_TEXT = 4194304;        // characters of a response or hydration text
  var MAX_STREAM = 4194304;      // bytes of a streamed body
  var MAX_LINKS = 32;
  var MAX_SCROLL_CANDIDATES = 300;
  var MAX_PAGE_TEXT = 2000;
  var MAX_STEPS = 20;

  var ID = /^[0-9]{8,24}$/;
  var VIDEO_LINK = /^\/@([A-Za-z0-9_.]{1,32})\/video\/([0-9]{8,24})\/?$/;
  var SKIPPED_KEYS = /recommend|related/i;
  var NO_RESULTS = /No results|No more results|Không tìm thấy kết quả|Không có kết quả|Không còn kết quả|Hết kết quả/i;

  var skip = new Set(skipText.split(',').filter(function (s) { return s !== ''; }));
  var captured = new Map();
  var rawItems = new Map();
  var seen = new Set();
  var start = now();
  var lastRaw = 0;
  var lastScroll = 0;
  var steps = 0;
  var completeAt = 0;
  var lastHydration = '';
  // Items had to be left out (the cap, or a payload cut short): whatever
  // the service says later, this run is not the end of the collection.
  var cut = false;
  var publishedIds = new Set();

  function now() {
    return Date.now();
  }

  function post(message) {
    try {
      message.generation = generation;
      message.sourceUrl = String(location.href);
      window.webkit.messageHandlers.zelvaronFeed.postMessage(message);
    } catch (e) {}
  }

  // ---- page and request rules ----

  function blocked() {
    try {
      var found = document.querySelectorAll('#captcha_close_button,.captcha-verify-container-main-page');
      for (var i = 0; i < found.length; i++) {
        var box = found[i].getBoundingClientRect();
        if (box.width !== 0 && box.height !== 0) return true;
      }
    } catch (e) {}
    return false;
  }

  function kindPath(path) {
    if (collection === 'following') return /^\/following\/?$/.test(path);
    if (collection === 'friends') return /^\/friends?\/?$/.test(path);
    return path === '/search' || path === '/search/video'
      || /^\/@[A-Za-z0-9_.]{1,32}\/?$/.test(path) || path.indexOf('/tag/') === 0;
  }

  function current() {
    try {
      if (blocked()) return false;
      var page = new URL(location.href);
      return page.origin === SERVICE_ORIGIN && kindPath(page.pathname);
    } catch (e) {
      return false;
    }
  }

  function pageKey(raw) {
    try {
      var url = new URL(String(raw), location.href);
      var key = url.origin + url.pathname.replace(/\/$/, '');
      if (url.pathname.indexOf('/search') === 0) {
        var q = url.searchParams.get('q');
        key += '?q=' + (q === null ? '' : q);
      }
      return key;
    } catch (e) {
      return '';
    }
  }

  // Each of keyword and q that the request carries names the page's query.
  function searchQueryFits(request, page) {
    var q = page.searchParams.get('q');
    var keys = ['keyword', 'q'];
    for (var i = 0; i < keys.length; i++) {
      if (request.searchParams.has(keys[i]) && request.searchParams.get(keys[i]) !== q) return false;
    }
    return true;
  }

  // May a response to this URL, requested while the page was at
  // pageAddress, be used on the present page?
  function allowed(raw, pageAddress) {
    try {
      var url = new URL(String(raw), location.href);
      if (url.origin !== SERVICE_ORIGIN || !current()) return false;
      var here = pageKey(location.href);
      if (here === '' || pageKey(pageAddress) !== here) return false;
      var page = new URL(location.href);
      var path = url.pathname;
      if (collection === 'following') return /^\/api\/(?:follow|following)\//.test(path);
      if (collection === 'friends') return /^\/api\/friends?\//.test(path);
      if (page.pathname.indexOf('/search') === 0)
        return path.indexOf('/api/search/') === 0 && searchQueryFits(url, page);
      if (page.pathname.indexOf('/@') === 0) return path.indexOf('/api/post/') === 0;
      if (page.pathname.indexOf('/tag/') === 0) return path.indexOf('/api/challenge/') === 0;
      return false;
    } catch (e) {
      return false;
    }
  }

  // ---- items ----

  function looksLikeItem(x) {
    if (typeof x.id !== 'string' || !ID.test(x.id)) return false;
    if (!x.author || !x.author.uniqueId) return false;
    return !!x.video;
  }

  function playable(video) {
    return !!(video && (video.playAddr || video.downloadAddr
                        || (video.bitrateInfo && video.bitrateInfo.length > 0)));
  }

  function trim(x) {
    var t = { id: x.id, desc: x.desc || '', author: { uniqueId: x.author.uniqueId } };
    if (x.video !== undefined) t.video = x.video;
    t.stats = x.stats || {};
    t.locationCreated = x.locationCreated || '';
    return t;
  }

  function upgrades(x) {
    var old = captured.get(x.id);
    return !!old && !playable(old.video) && playable(x.video);
  }

  function rememberRaw(x) {
    rawItems.set(x.id, x);
    if (rawItems.size > MAX_RAW) rawItems.delete(rawItems.keys().next().value);
  }

  // The trimmed items found anywhere in root, depth first. Photo posts are
  // never taken.
  function collect(root) {
    var out = [];
    var visits = 0;
    function walk(x, d) {
      if (!x) return;
      visits++;
      if (d > MAX_DEPTH || visits > MAX_VISITS || out.length >= MAX_CAPTURED) return;
      if (Array.isArray(x)) {
        for (var i = 0; i < x.length && visits <= MAX_VISITS && out.length < MAX_CAPTURED; i++)
          walk(x[i], d + 1);
        return;
      }
      if (typeof x !== 'object') return;
      var like = looksLikeItem(x);
      if (selecting && like) rememberRaw(x);
      if (like && !x.imagePost && !x.privateItem && !x.isAd && !x.isLive && !skip.has(x.id)
          && (!seen.has(x.id) || upgrades(x))) {
        seen.add(x.id);
        out.push(trim(x));
      }
      var keys = Object.keys(x);
      for (var k = 0; k < keys.length && visits <= MAX_VISITS && out.length < MAX_CAPTURED; k++) {
        if (!SKIPPED_KEYS.test(keys[k])) walk(x[keys[k]], d + 1);
      }
    }
    try {
      walk(root, 0);
    } catch (e) {}
    return out;
  }

  // The ids of the usable items in root that were not delivered before (the
  // skip list), without the cap that collect() stops at.
  function usableIds(root) {
    var ids = [];
    var visits = 0;
    function walk(x, d) {
      if (!x) return;
      visits++;
      if (d > MAX_DEPTH || visits > MAX_VISITS) return;
      if (Array.isArray(x)) {
        for (var i = 0; i < x.length && visits <= MAX_VISITS; i++) walk(x[i], d + 1);
        return;
      }
      if (typeof x !== 'object') return;
      if (looksLikeItem(x) && !x.imagePost && !x.privateItem && !x.isAd && !x.isLive && !skip.has(x.id))
        ids.push(x.id);
      var keys = Object.keys(x);
      for (var k = 0; k < keys.length && visits <= MAX_VISITS; k++) {
        if (!SKIPPED_KEYS.test(keys[k])) walk(x[keys[k]], d + 1);
      }
    }
    try {
      walk(root, 0);
    } catch (e) {}
    return ids;
  }

  function utf8Size(text) {
    if (typeof TextEncoder === 'function') return new TextEncoder().encode(text).length;
    return text.length * 3;
  }

  // Every captured item, in order, cut from the end to fit the payload size.
  function snapshot() {
    var items = Array.from(captured.values());
    var payload = JSON.stringify({ itemList: items });
    var complete = true;
    while (utf8Size(payload) > MAX_PAYLOAD && items.length > 0) {
      items.pop();
      payload = JSON.stringify({ itemList: items });
      complete = false;
    }
    publishedIds = new Set(items.map(function (x) { return x.id; }));
    return { payload: payload, count: items.length, complete: complete };
  }

  function publish(list, raw) {
    if (selecting || !current() || !list || list.length === 0) return;
    for (var i = 0; i < list.length; i++) {
      var item = list[i];
      if (captured.has(item.id) || captured.size < MAX_CAPTURED) captured.set(item.id, item);
    }
    var snap = snapshot();
    if (list.some(function (x) { return !publishedIds.has(x.id); })) cut = true;
    if (snap.count === 0) return;
    if (raw) lastRaw = now();
    post({ kind: 'search-batch', payload: snap.payload });
  }

  // ---- responses ----

  // Whether a response to this request may end the run: every kind but a
  // search on a search page, where only the video search APIs may.
  function videoLane(requestUrl) {
    if (collection !== 'search') return true;
    try {
      if (new URL(location.href).pathname.indexOf('/search') !== 0) return true;
      var path = new URL(String(requestUrl), location.href).pathname;
      return path.indexOf('/api/search/general/') >= 0 || path.indexOf('/api/search/item/') >= 0
        || path.indexOf('/api/search/video/') >= 0;
    } catch (e) {
      return false;
    }
  }

  function noMore(root) {
    var values = [root.hasMore, root.has_more];
    for (var i = 0; i < values.length; i++) {
      if (values[i] === false || values[i] === 0) return true;
    }
    return false;
  }

  function reply(root, requestUrl) {
    publish(collect(root), true);
    var snap = snapshot();
    if (usableIds(root).some(function (id) { return !publishedIds.has(id); })) cut = true;
    if (!root || typeof root !== 'object' || !videoLane(requestUrl) || !noMore(root)) return;
    if (!cut && snap.complete && current() && !selecting) post({ kind: 'search-end', payload: snap.payload });
  }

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

  // ---- the page's own requests ----

  async function observeFetchResponse(response, pageAddress) {
    var reader = null;
    try {
      var url = response.url;
      if (!allowed(url, pageAddress)) return;
      post({ kind: 'search-http', status: response.status });
      if (response.status < 200 || response.status > 299) return;
      var copy = response.clone();
      if (!copy.body || typeof copy.body.getReader !== 'function') return;
      reader = copy.body.getReader();
      var decoder = new TextDecoder('utf-8');
      var parts = [];
      var total = 0;
      for (;;) {
        var step = await reader.read();
        if (step.done) break;
        total += step.value.byteLength;
        if (total > MAX_STREAM) {
          try { await reader.cancel(); } catch (e) {}
          return;
        }
        parts.push(decoder.decode(step.value, { stream: true }));
      }
      parts.push(decoder.decode());
      if (!allowed(url, pageAddress)) return;
      reply(JSON.parse(parts.join('')), url);
    } catch (e) {
    } finally {
      if (reader) {
        try { reader.releaseLock(); } catch (e) {}
      }
    }
  }

  function installFetch() {
    if (typeof window.fetch !== 'function') return;
    var previous = window.fetch;
    window.fetch = function () {
      var pageAddress = String(location.href);
      var result = previous.apply(this, arguments);
      if (!result || typeof result.then !== 'function') return result;
      return result.then(function (response) {
        try { observeFetchResponse(response, pageAddress); } catch (e) {}
        return response;
      });
    };
  }

  function onRequestEnd(xhr, pageAddress) {
    try {
      var url = xhr.responseURL;
      if (!allowed(url, pageAddress)) return;
      post({ kind: 'search-http', status: xhr.status });
      if (xhr.status !== 200) return;
      var type = xhr.responseType;
      var root;
      if (type === 'json') {
        root = xhr.response;
      } else if (type === '' || type === 'text') {
        var text = xhr.responseText;
        if (typeof text !== 'string' || text.length > MAX_TEXT) return;
        root = JSON.parse(text);
      } else {
        return;
      }
      reply(root, url);
    } catch (e) {}
  }

  function installRequest() {
    if (typeof XMLHttpRequest === 'undefined') return;
    var proto = XMLHttpRequest.prototype;
    if (typeof proto.open !== 'function' || typeof proto.send !== 'function') return;
    var noted = new WeakMap();
    var previousOpen = proto.open;
    var previousSend = proto.send;
    proto.open = function () {
      try { noted.set(this, String(location.href)); } catch (e) {}
      return previousOpen.apply(this, arguments);
    };
    proto.send = function () {
      var xhr = this;
      try {
        var pageAddress = noted.get(xhr);
        xhr.addEventListener('loadend', function () { onRequestEnd(xhr, pageAddress); }, { once: true });
      } catch (e) {}
      return previousSend.apply(this, arguments);
    };
  }

  // ---- the scan step ----

  function findFriendsLink(page) {
    var links = document.querySelectorAll('a[href]');
    for (var i = 0; i < links.length; i++) {
      try {
        var target = new URL(links[i].getAttribute('href'), location.href);
        if (target.origin === page.origin && /^\/friends?\/?$/.test(target.pathname)) return target.href;
      } catch (e) {}
    }
    return '';
  }

  function quietMedia() {
    document.querySelectorAll('video,audio').forEach(function (m) {
      try {
        m.pause();
        m.preload = 'none';
      } catch (e) {}
    });
  }

  function hydrationFits(key, path) {
    if (path.indexOf('/search') === 0 && /^webapp\.search/.test(key)) return true;
    if (path.indexOf('/@') === 0 && (key.indexOf('user-post') >= 0 || key.indexOf('user-detail') >= 0)) return true;
    if (path.indexOf('/tag/') === 0 && key.indexOf('challenge') >= 0) return true;
    if (collection === 'following' && /^webapp\.following/.test(key)) return true;
    return collection === 'friends' && /^webapp\.friends?(?:[.-]|$)/.test(key);
  }

  function readHydration(path) {
    var element = document.getElementById('__UNIVERSAL_DATA_FOR_REHYDRATION__');
    var text = element ? element.textContent : null;
    if (typeof text !== 'string' || text === lastHydration || text.length > MAX_TEXT) return;
    lastHydration = text;
    try {
      var scope = JSON.parse(text).__DEFAULT_SCOPE__;
      if (!scope || typeof scope !== 'object') return;
      Object.keys(scope).forEach(function (key) {
        if (hydrationFits(key, path)) publish(collect(scope[key]), true);
      });
    } catch (e) {}
  }

  function selectedItem(match) {
    var ids = ['__UNIVERSAL_DATA_FOR_REHYDRATION__', 'SIGI_STATE', '__NEXT_DATA__'];
    try {
      for (var i = 0; i < ids.length; i++) {
        var element = document.getElementById(ids[i]);
        if (!element) continue;
        var text = element.textContent;
        if (text.length <= MAX_TEXT) collect(JSON.parse(text));
      }
    } catch (e) {}
    var item = rawItems.get(match[2]);
    if (item && item.author && String(item.author.uniqueId).toLowerCase() === match[1].toLowerCase())
      post({ kind: 'search-selected', payload: JSON.stringify({ itemList: [item] }) });
  }

  function findContainer() {
    var selectors = ['main', '[role=main]', '#column-list-container'];
    for (var i = 0; i < selectors.length; i++) {
      var element = document.querySelector(selectors[i]);
      if (element) return element;
    }
    return null;
  }

  function text255(value) {
    return typeof value === 'string' ? value.trim().slice(0, 255) : '';
  }

  function linkItems(container, page) {
    var handle = page.pathname.indexOf('/@') === 0 ? page.pathname.slice(2).replace(/\/$/, '').toLowerCase() : null;
    var links = container.querySelectorAll('a[href*="/video/"]');
    var found = [];
    for (var i = 0; i < links.length && found.length < MAX_LINKS; i++) {
      var link = links[i];
      if (link.closest('aside,nav,[data-e2e=related-video],[data-e2e=recommend-list]')) continue;
      var url;
      try { url = new URL(link.getAttribute('href'), location.href); } catch (e) { continue; }
      var match = url.origin === SERVICE_ORIGIN ? VIDEO_LINK.exec(url.pathname) : null;
      if (!match) continue;
      var who = match[1];
      var id = match[2];
      if (skip.has(id) || seen.has(id)) continue;
      if (handle !== null && who.toLowerCase() !== handle) continue;
      seen.add(id);
      var image = link.querySelector('img');
      var desc = text255(link.getAttribute('title')) || text255(link.textContent)
        || text255(image && image.getAttribute('alt')) || text255('@' + who);
      var cover = image ? image.currentSrc || image.src || '' : '';
      found.push({ id: id, desc: desc, author: { uniqueId: who }, video: { cover: cover } });
    }
    return found;
  }

  function scrollTarget(container) {
    var candidates = [container];
    var divs = container.querySelectorAll('div');
    for (var d = 0; d < divs.length && candidates.length < MAX_SCROLL_CANDIDATES; d++) candidates.push(divs[d]);
    for (var i = 0; i < candidates.length; i++) {
      var element = candidates[i];
      if (element.clientHeight > 100 && element.scrollHeight - element.clientHeight > 100) {
        var overflow = getComputedStyle(element).overflowY;
        if (overflow === 'auto' || overflow === 'scroll') return element;
      }
    }
    return document.scrollingElement;
  }

  function scrollStep(container) {
    var t = now();
    if (!((lastRaw === 0 || t - lastRaw >= 1200) && t - lastScroll > 1000 && steps < MAX_STEPS)) return;
    lastScroll = t;
    steps++;
    if (collection !== 'search') {
      var next = document.querySelector('button[data-e2e=feed-navigation-next]');
      if (next && !next.disabled) {
        next.click();
        return;
      }
    }
    var target = scrollTarget(container);
    if (!target) return;
    var height = target.clientHeight || window.innerHeight;
    target.scrollTop = target.scrollTop + Math.max(400, 0.9 * height);
  }

  function scan() {
    if (blocked()) return;
    var page = new URL(location.href);
    if (collection === 'friends' && (page.pathname === '/foryou' || page.pathname === '/')) {
      var friends = findFriendsLink(page);
      if (friends) {
        location.assign(friends);
        return;
      }
      if (document.readyState === 'complete') {
        if (!completeAt) completeAt = now();
        if (now() - completeAt > 6000) post({ kind: 'search-unavailable', status: 0 });
      }
      return;
    }
    var video = VIDEO_LINK.exec(page.pathname);
    if (selecting && video) {
      selectedItem(video);
      return;
    }
    if (!current()) return;
    quietMedia();
    readHydration(page.pathname);
    if (selecting) return;
    if (now() - start < (skip.size > 0 ? 750 : 4000)) return;
    var container = findContainer();
    if (!container) return;
    var links = linkItems(container, page);
    if (links.length > 0) {
      publish(links, false);
      return;
    }
    scrollStep(container);
    if (now() - start > 5000) {
      var shown = String(container.innerText || '').slice(0, MAX_PAGE_TEXT);
      if (NO_RESULTS.test(shown)) {
        var snap = snapshot();
        if (!cut && snap.complete) post({ kind: 'search-end', payload: snap.payload });
      }
    }
  }

  function onClick(event) {
    try {
      if (!event.isTrusted || blocked()) return;
      var target = event.target;
      var link = target && typeof target.closest === 'function' ? target.closest('a') : null;
      if (!link || !link.hasAttribute('href')) return;
      var url = new URL(link.getAttribute('href'), location.href);
      if (url.origin === new URL(location.href).origin && VIDEO_LINK.test(url.pathname))
        post({ kind: 'search-choice', targetUrl: url.href });
    } catch (e) {}
  }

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
