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

  // Every publication carries where the collection stands, once the chain
  // has begun.
  function publish(list, raw) {
    if (selecting || !current() || !list || list.length === 0) return;
    for (var i = 0; i < list.length; i++) {
      var item = list[i];
      if (captured.has(item.id) || captured.size < MAX_CAPTURED) captured.set(item.id, item);
    }
    var snap = snapshot();
    if (snap.count === 0) return;
    if (raw) lastRaw = now();
    post(assign({ kind: 'search-batch', payload: snap.payload }, continuation()));
  }

  // ---- cursor and search id ----

  function stringEnd(text, at) {
    var from = at + 1;
    for (;;) {
      var quote = text.indexOf('"', from);
      if (quote < 0) return -1;
      var back = 0;
      for (var b = quote - 1; b > at && text.charCodeAt(b) === 92; b--) back++;
      if (back % 2 === 0) return quote + 1;
      from = quote + 1;
    }
  }

  function skipSpace(text, at) {
    while (at < text.length) {
      var c = text.charCodeAt(at);
      if (c !== 32 && c !== 9 && c !== 10 && c !== 13) break;
      at++;
    }
    return at;
  }

  // The paging keys of the top-level object read from the raw text, so that
  // cursors beyond the exact range of script numbers keep every digit.
  function topScalars(text) {
    var found = {};
    var depth = 0;
    var i = 0;
    var n = text.length;
    while (i < n) {
      var c = text.charCodeAt(i);
      if (c === 34) {
        var end = stringEnd(text, i);
        if (end < 0) break;
        if (depth === 1) {
          var colon = skipSpace(text, end);
          if (text.charCodeAt(colon) === 58) {
            var key = null;
            try { key = JSON.parse(text.slice(i, end)); } catch (e) {}
            if (META_KEYS.indexOf(key) >= 0) {
              var v = skipSpace(text, colon + 1);
              if (text.charCodeAt(v) === 34) {
                var valueEnd = stringEnd(text, v);
                if (valueEnd < 0) break;
                try { found[key] = JSON.parse(text.slice(v, valueEnd)); } catch (e) {}
                i = valueEnd;
                continue;
              }
              var stop = v;
              while (stop < n && !/[,}\s]/.test(text.charAt(stop))) stop++;
              var bare = text.slice(v, stop);
              if (DIGITS.test(bare)) found[key] = bare;
              i = stop;
              continue;
            }
          }
        }
        i = end;
        continue;
      }
      if (c === 123 || c === 91) depth++;
      else if (c === 125 || c === 93) depth--;
      i++;
    }
    return found;
  }

  function digits(v) {
    if (typeof v === 'string') return DIGITS.test(v) ? v : '';
    if (typeof v === 'number' && Number.isSafeInteger(v) && v >= 0) return String(v);
    return '';
  }

  function queryOf(raw) {
    try {
      return new URL(String(raw), location.href).searchParams;
    } catch (e) {
      return null;
    }
  }

  function readMeta(root, text, requestUrl) {
    var scanned = typeof text === 'string' ? topScalars(text) : {};
    var object = root && typeof root === 'object' ? root : {};
    var requestKey = '';
    var query = queryOf(requestUrl);
    if (query) {
      var requestKeys = ['max_time', 'max_cursor', 'maxCursor'];
      for (var r = 0; r < requestKeys.length; r++) {
        if (query.has(requestKeys[r])) {
          requestKey = requestKeys[r];
          break;
        }
      }
    }
    var order;
    if (requestKey)
      order = ['nextCursor', 'next_cursor', requestKey, 'maxCursor', 'max_cursor', 'max_time', 'cursor', 'offset'];
    else if (collection === 'search')
      order = ['nextCursor', 'next_cursor', 'offset', 'cursor', 'maxCursor', 'max_cursor', 'max_time'];
    else
      order = ['nextCursor', 'next_cursor', 'cursor', 'maxCursor', 'max_cursor', 'max_time', 'offset'];
    var cursor = '';
    for (var i = 0; i < order.length && !cursor; i++) {
      var key = order[i];
      cursor = digits(hasOwn(scanned, key) ? scanned[key] : object[key]);
    }

    var id;
    if (hasOwn(scanned, 'search_id')) id = scanned.search_id;
    else if (hasOwn(scanned, 'searchId')) id = scanned.searchId;
    else if (object.search_id != null) id = object.search_id;
    else if (object.searchId != null) id = object.searchId;
    else if (object.log_pb && object.log_pb.impr_id != null) id = object.log_pb.impr_id;
    var searchID = typeof id === 'string' && id.length < 256 && !/[\r\n\0]/.test(id) ? id : '';
    return { cursor: cursor, searchID: searchID };
  }

  function moreOf(root) {
    var more = root.hasMore;
    if (more === undefined || more === null) more = root.has_more;
    return {
      known: more === true || more === false || more === 0 || more === 1 || more === '0' || more === '1',
      value: !(more === false || more === 0 || more === '0')
    };
  }

  // The cursor that the request sent: "0" when none.
  function sentCursor(requestUrl) {
    var query = queryOf(requestUrl);
    if (!query) return '0';
    var keys = collection === 'search' ? ['offset', 'cursor'] : ['cursor', 'max_time', 'max_cursor', 'maxCursor'];
    for (var i = 0; i < keys.length; i++) {
      var value = query.get(keys[i]);
      if (value !== null && value !== '') return value;
    }
    return '0';
  }

  // Notes a page of the chain; a page observed again adds to the one noted.
  function notePage(sent, requestUrl, meta, more, ids) {
    var last = chainPages[chainPages.length - 1];
    var page = null;
    if (last && (sent === last.sent || (sent !== chainNext && meta.cursor === last.next))) page = last;
    if (!page) {
      page = { sent: sent, requestUrl: String(requestUrl), next: meta.cursor, more: more,
               searchID: meta.searchID, ids: [] };
      chainPages.push(page);
    }
    ids.forEach(function (id) { if (page.ids.indexOf(id) < 0) page.ids.push(id); });
    if (meta.cursor) page.next = meta.cursor;
    if (meta.searchID) page.searchID = meta.searchID;
    page.more = more;
  }

  // Where a later run continues, as progress fields: after the last page of
  // the chain when every page's usable items went out in the last payload;
  // otherwise the first page still short of items, read again from its own
  // cursor (the player leaves out what it already has with the skip list).
  // A cap or a payload cut short is therefore never taken for the end.
  // None before the chain has begun.
  function continuation() {
    if (chainPages.length === 0) return null;
    var page = chainPages[chainPages.length - 1];
    var cut = false;
    for (var i = 0; i < chainPages.length && !cut; i++) {
      cut = chainPages[i].ids.some(function (id) { return !publishedIds.has(id); });
      if (cut) page = chainPages[i];
    }
    var fields = {
      requestUrl: page.requestUrl,
      resumeCursor: chainStart,
      searchID: page.searchID,
      hasMoreKnown: cut || page.more.known,
      hasMore: cut || page.more.value
    };
    var cursor = cut ? page.sent : page.next;
    if (cursor) fields.cursor = cursor;
    return fields;
  }

  function reply(root, requestUrl, list, meta) {
    var object = root && typeof root === 'object' ? root : {};
    list = list || collect(root);
    meta = meta || readMeta(root, null, requestUrl);
    var more = moreOf(object);
    var sent = sentCursor(requestUrl);
    var inChain = sent === chainNext || (chainNext !== chainStart && meta.cursor === chainNext);
    if (!inChain) {
      publish(list, true);
      return;
    }
    notePage(sent, requestUrl, meta, more, usableIds(root));
    if (meta.cursor) chainNext = meta.cursor;
    publish(list, true);
    var snap = snapshot();
    var progress = continuation();
    if (current() && !selecting)
      post(assign({ kind: 'collection-progress', payload: snap.payload }, progress));
    if (meta.searchID) post({ kind: 'collection-search-id', searchID: meta.searchID });
    if (progress.hasMoreKnown && !progress.hasMore && snap.complete && current() && !selecting)
      post(assign({ kind: 'search-end', payload: snap.payload }, progress));
  }

  // ---- responses ----

  function summary(shape, apiCode, videos, records) {
    return { shape: shape, apiCode: apiCode, videos: videos, records: records };
  }

  function serviceCode(object) {
    var raw = object.statusCode;
    if (raw === undefined || raw === null) raw = object.status_code;
    if (raw === undefined || raw === null) raw = 0;
    var code = typeof raw === 'number' ? raw : typeof raw === 'string' && /^[0-9]{1,8}$/.test(raw) ? Number(raw) : NaN;
    return Number.isSafeInteger(code) && code >= 0 && code <= 9999999 ? code : -1;
  }

  function resourceSummary(root) {
    var videos = 0;
    var visits = 0;
    function walk(x, d) {
      if (!x || typeof x !== 'object' || d > MAX_DEPTH || videos >= MAX_CAPTURED) return;
      if (++visits > MAX_VISITS) return;
      if (Array.isArray(x)) {
        for (var i = 0; i < x.length && visits <= MAX_VISITS && videos < MAX_CAPTURED; i++)
          walk(x[i], d + 1);
        return;
      }
      if (usableItem(x)) videos++;
      var keys = Object.keys(x);
      for (var k = 0; k < keys.length && visits <= MAX_VISITS && videos < MAX_CAPTURED; k++) {
        if (!SKIPPED_KEYS.test(keys[k])) walk(x[keys[k]], d + 1);
      }
    }
    try {
      walk(root, 0);
    } catch (e) {}
    var object = root && typeof root === 'object' && !Array.isArray(root) ? root : {};
    var apiCode = serviceCode(object);
    var recordKeys = ['itemList', 'item_list', 'data', 'userList', 'user_list', 'users', 'friendList', 'friend_list'];
    var list;
    for (var r = 0; r < recordKeys.length; r++) {
      if (object[recordKeys[r]] !== undefined && object[recordKeys[r]] !== null) {
        list = object[recordKeys[r]];
        break;
      }
    }
    var records = Array.isArray(list) ? Math.min(list.length, 1000) : 0;
    var userList = ['userList', 'user_list', 'users', 'friendList', 'friend_list'].some(function (k) {
      return Array.isArray(object[k]);
    });
    var shape;
    if (apiCode > 0) shape = 'source_error';
    else if (videos > 0) shape = 'video_list';
    else if (userList) shape = 'user_list';
    else if (Array.isArray(list)) shape = list.length > 0 ? 'other_list' : 'empty_list';
    else shape = 'other_object';
    return summary(shape, apiCode, videos, records);
  }

  function readResult(outcome, status, apiCode, items, cursor) {
    post({
      kind: 'collection-read-result',
      outcome: outcome,
      status: status || 0,
      apiCode: apiCode === undefined ? -1 : apiCode,
      items: items || 0,
      cursor: cursor || ''
    });
  }

  function resource(text, url, page, status, transport) {
    var ignored = summary('ignored', -1, 0, 0);
    if (status === undefined) status = 200;
    if (transport === undefined) transport = 'resource';
    if (typeof text !== 'string' || text.length > MAX_TEXT || !allowed(url, page)) return ignored;
    try { observeRequest(url); } catch (e) {}
    var path = new URL(String(url), location.href).pathname;
    if (transport !== 'page' && directReadPaths.has(path)) return summary('direct_owned', -1, 0, 0);
    var code = Number(status);
    post({ kind: 'search-http', status: code });
    // The worker may hand in a status without its body.
    if (code !== 200 || transport === 'status') return ignored;
    var pageFeed = transport === 'page' && (collection === 'friends' || collection === 'following')
      && /\/item_list\/$/.test(path);
    if (text.replace(/\0/g, '').trim() === '') {
      if (pageFeed) readResult('empty_body', code);
      return summary('empty_body', -1, 0, 0);
    }
    var root;
    try {
      root = JSON.parse(text);
    } catch (e) {
      if (pageFeed) readResult('invalid_json', code);
      return summary('invalid_json', -1, 0, 0);
    }
    var result = resourceSummary(root);
    if (result.shape !== 'source_error') reply(root, url, null, readMeta(root, text, url));
    else if (pageFeed) readResult('source_error', code, result.apiCode);
    return result;
  }

  // ---- the page's own requests ----

  function pageSummary(result) {
    post({
      kind: 'collection-page-summary',
      shape: result.shape,
      apiCode: result.apiCode,
      videos: result.videos,
      records: result.records
    });
  }

  async function observeFetchResponse(response, requestUrl, pageAddress) {
    var reader = null;
    try {
      var url = response.url || requestUrl;
      if (!allowed(url, pageAddress)) return;
      var copy = response.clone();
      var text;
      if (copy.body && typeof copy.body.getReader === 'function') {
        reader = copy.body.getReader();
        text = await readStream(reader);
        if (text === null) return;
      } else {
        text = await copy.text();
        if (text.length > MAX_UNSTREAMED) return;
      }
      pageSummary(resource(text, url, pageAddress, response.status, 'page'));
    } catch (e) {
    } finally {
      if (reader) {
        try { reader.releaseLock(); } catch (e) {}
      }
    }
  }

  function installFetch() {
    if (typeof window.fetch !== 'function' || window.fetch === observedFetch || fetchInstalls >= MAX_INSTALLS)
      return;
    var previous = window.fetch;
    fetchInstalls++;
    observedFetch = function () {
      var pageAddress = String(location.href);
      var result = previous.apply(this, arguments);
      try {
        var input = arguments[0];
        var requestUrl = typeof input === 'string' ? input : input && (input.url || input.href);
        if (result && typeof result.then === 'function') {
          result.then(function (response) {
            observeFetchResponse(response, requestUrl, pageAddress);
          }, function () {});
        }
      } catch (e) {}
      return result;
    };
    window.fetch = observedFetch;
  }

  function onRequestEnd(xhr, pageAddress) {
    try {
      var url = xhr.responseURL;
      if (!allowed(url, pageAddress)) return;
      var type = xhr.responseType;
      var text = null;
      if (type === 'json') text = JSON.stringify(xhr.response);
      else if (type === '' || type === 'text') text = xhr.responseText;
      if (typeof text !== 'string' || text.length > MAX_TEXT) return;
      pageSummary(resource(text, url, pageAddress, xhr.status, 'page'));
    } catch (e) {}
  }

  function installSend() {
    if (typeof XMLHttpRequest === 'undefined') return;
    var proto = XMLHttpRequest.prototype;
    if (typeof proto.send !== 'function' || proto.send === observedSend || xhrInstalls >= MAX_INSTALLS)
      return;
    var previous = proto.send;
    xhrInstalls++;
    observedSend = function () {
      var xhr = this;
      try {
        var pageAddress = String(location.href);
        xhr.addEventListener('loadend', function () { onRequestEnd(xhr, pageAddress); }, { once: true });
      } catch (e) {}
      return previous.apply(this, arguments);
    };
    proto.send = observedSend;
  }

  // ---- the direct read ----

  function observeRequest(raw) {
    try {
      var url = new URL(String(raw), location.href);
      if (url.origin !== SERVICE_ORIGIN || url.pathname.indexOf('/api/') !== 0) return;
      url.searchParams.forEach(function (value, name) {
        if (IDENTITY.indexOf(name) >= 0 && value.length <= 512) observedParams.set(name, value);
      });
      if (allowed(url.href, location.href)) observedCollectionURL = url.href;
    } catch (e) {}
  }

  function appContext() {
    try {
      var element = document.getElementById('__UNIVERSAL_DATA_FOR_REHYDRATION__');
      var text = element && element.textContent;
      if (text && text.length <= MAX_TEXT) {
        var scope = JSON.parse(text).__DEFAULT_SCOPE__;
        var context = scope && scope['webapp.app-context'];
        if (context && typeof context === 'object') return context;
      }
    } catch (e) {}
    return {};
  }

  function addDefaults(params, context) {
    var nav = typeof navigator === 'object' && navigator ? navigator : {};
    var scr = typeof screen === 'object' && screen ? screen : {};
    var zone = '';
    try { zone = Intl.DateTimeFormat().resolvedOptions().timeZone || ''; } catch (e) {}
    var defaults = [
      ['aid', '1988'],
      ['app_name', 'tiktok_web'],
      ['device_platform', 'web_pc'],
      ['channel', 'tiktok_web'],
      ['browser_language', nav.language],
      ['browser_name', nav.appCodeName],
      ['browser_online', nav.onLine === false ? 'false' : 'true'],
      ['browser_platform', nav.platform],
      ['browser_version', nav.userAgent],
      ['cookie_enabled', nav.cookieEnabled === false ? 'false' : 'true'],
      ['screen_height', scr.height || window.innerHeight],
      ['screen_width', scr.width || window.innerWidth],
      ['language', nav.language],
      ['tz_name', zone],
      ['user_is_login', context.uid || context.secUid ? 'true' : '']
    ];
    for (var i = 0; i < defaults.length; i++) {
      var value = defaults[i][1] === undefined || defaults[i][1] === null ? '' : String(defaults[i][1]);
      if (!params.has(defaults[i][0]) && value !== '') params.set(defaults[i][0], value);
    }
  }

  // The page's request identity with the defaults; null without a device id.
  function commonReadParams() {
    var params = new Map(observedParams);
    var context = appContext();
    var fill = [['device_id', 'wid'], ['odinId', 'odinId'], ['WebIdLastTime', 'webIdCreatedTime']];
    for (var i = 0; i < fill.length; i++) {
      var value = digits(context[fill[i][1]]);
      if (!params.has(fill[i][0]) && value) params.set(fill[i][0], value);
    }
    if (!DIGITS.test(params.get('device_id') || '')) return null;
    addDefaults(params, context);
    return params;
  }

  function capturedPlayable() {
    var found = false;
    captured.forEach(function (item) {
      if (playable(item.video) || (item.imagePost && item.imagePost.images && item.imagePost.images.length > 0))
        found = true;
    });
    return found;
  }

  function waitForContext(limit) {
    if (!requestWarmAt) {
      requestWarmAt = now();
      return;
    }
    if (now() - requestWarmAt >= limit) {
      requestStarted = true;
      readResult('no_context', 0);
    }
  }

  function sleep(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  function samePage(noted) {
    return pageKey(noted) === pageKey(location.href);
  }

  // One page of the read; true when the read goes on with the cursor that
  // it leaves in state.cursor.
  async function readPage(state, pageNumber) {
    if (!samePage(state.noted) || !current()) return false;
    var query = new URLSearchParams();
    state.params.forEach(function (value, name) { query.set(name, value); });
    query.set('count', '12');
    query.set(state.cursorKey, state.cursor);
    if (state.searchRead) {
      var q = new URL(location.href).searchParams.get('q');
      query.set('keyword', q === null ? '' : q);
      query.set('from_page', 'search');
      if (state.searchId) query.set('search_id', state.searchId);
    }
    if (collection === 'following') {
      query.set('from_page', 'following');
      if (!state.base) {
        query.set('pullType', '1');
        query.set('level', '1');
        query.set('isResetCounterUsed', 'true');
      }
    }
    var target = new URL(location.href).origin + state.path + '?' + query.toString();
    post({ kind: 'collection-native-intent', targetUrl: target });

    var controller = typeof AbortController === 'function' ? new AbortController() : null;
    var timedOut = false;
    var timer = 0;
    var reader = null;
    var deadline = new Promise(function (resolve, reject) {
      timer = setTimeout(function () {
        timedOut = true;
        try { if (controller) controller.abort(); } catch (e) {}
        reject(new Error('timeout'));
      }, READ_DEADLINE);
    });
    deadline.catch(function () {});
    try {
      var init = { method: 'GET', credentials: 'include' };
      if (controller) init.signal = controller.signal;
      var response = await Promise.race([window.fetch(target, init), deadline]);
      var status = response.status;
      if (status < 200 || status > 299) {
        readResult('http_error', status);
        return false;
      }
      var text;
      if (response.body && typeof response.body.getReader === 'function') {
        reader = response.body.getReader();
        text = await readStream(reader, function (read) { return Promise.race([read, deadline]); });
        if (text === null) {
          readResult('unparsed', status);
          return false;
        }
      } else {
        text = await Promise.race([response.text(), deadline]);
        if (text.length > MAX_UNSTREAMED) {
          readResult('unparsed', status);
          return false;
        }
      }
      if (!samePage(state.noted) || !current()) return false;
      if (text.replace(/\0/g, '').trim() === '') {
        readResult('empty_body', status);
        return false;
      }
      var root;
      try {
        root = JSON.parse(text);
      } catch (e) {
        readResult('invalid_json', status);
        return false;
      }
      if (!root || typeof root !== 'object' || Array.isArray(root)) {
        readResult('unparsed', status);
        return false;
      }
      var code = serviceCode(root);
      if (code < 0) {
        readResult('unparsed', status);
        return false;
      }
      if (code !== 0) {
        readResult('source_error', status, code);
        return false;
      }
      var items = collect(root);
      var list = root.itemList;
      if (list === undefined || list === null) list = root.item_list;
      if (list === undefined || list === null) list = root.data;
      var records = Array.isArray(list) ? Math.min(list.length, 1000) : items.length;
      var meta = readMeta(root, text, target);
      if (meta.searchID) state.searchId = meta.searchID;
      reply(root, response.url || target, items, meta);
      // What the worker records as the cursor is where the collection stands.
      var stands = continuation();
      readResult('ok', status, 0, records, stands && stands.cursor);
      if (items.length === 0)
        post(assign({ kind: 'search-batch', payload: snapshot().payload }, stands));
      if (!moreOf(root).value || !meta.cursor || meta.cursor === state.cursor || pageNumber === 2) {
        post({ kind: 'collection-read-done' });
        return false;
      }
      state.cursor = meta.cursor;
      return true;
    } catch (e) {
      if (samePage(state.noted)) readResult(timedOut ? 'timeout' : 'network_error', 0);
      return false;
    } finally {
      clearTimeout(timer);
      if (reader) {
        try { reader.releaseLock(); } catch (e) {}
      }
    }
  }

  async function loadCollection() {
    if (requestStarted || selecting || !current() || blocked() || typeof window.fetch !== 'function')
      return;
    var page = new URL(location.href);
    var searchRead = collection === 'search' && (page.pathname === '/search' || page.pathname === '/search/video');
    if (resumeURL && !observedCollectionURL) {
      waitForContext(12000);
      return;
    }
    var provided = resumeURL || observedCollectionURL;
    if (collection !== 'following' && !searchRead && !provided) return;
    if (!resumeURL && !provided && capturedPlayable()) return;
    var base = provided && allowed(provided, location.href) ? new URL(provided, location.href) : null;
    var params;
    if (base) {
      params = new Map();
      base.searchParams.forEach(function (value, name) { params.set(name, value); });
    } else {
      params = commonReadParams();
    }
    if (!params || params.size === 0) {
      waitForContext(8000);
      return;
    }
    Array.from(params.keys()).forEach(function (name) {
      if (/signature/i.test(name) || /^(x-bogus|x-gnarly|x-dynosaur)$/i.test(name)) params.delete(name);
    });
    var path = base ? base.pathname
      : searchRead ? '/api/search/item/full/'
      : collection === 'following' ? '/api/following/item_list/' : '';
    if (!path) return;
    var cursorKey;
    if (searchRead) {
      cursorKey = params.has('cursor') && !params.has('offset') ? 'cursor' : 'offset';
    } else {
      cursorKey = ['cursor', 'max_time', 'max_cursor', 'maxCursor'].filter(function (k) {
        return params.has(k);
      })[0] || 'cursor';
    }
    var first = '__ZV_CURSOR__';
    var state = {
      base: base,
      params: params,
      path: path,
      searchRead: searchRead,
      cursorKey: cursorKey,
      cursor: /^[0-9]{1,32}$/.test(first) ? first : '0',
      searchId: params.get('search_id') || '',
      noted: String(location.href)
    };
    requestStarted = true;
    post({ kind: 'collection-read-start' });
    directReadPaths.add(path);
    for (var pageNumber = 1; pageNumber <= 2; pageNumber++) {
      if (!(await readPage(state, pageNumber))) return;
      await sleep(READ_PAUSE);
    }
  }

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
