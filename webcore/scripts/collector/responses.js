  // ---- responses ----
  // The current worker's alone: the resource entry point, its summaries
  // and the page observers that it reinstalls.
  // provides: installFetch, installSend, observeFetchResponse, onRequestEnd, pageSummary
  // provides: readResult, resource, resourceSummary, serviceCode, summary
  // expects: allowed, collection, directReadPaths, fetchInstalls, MAX_CAPTURED, MAX_DEPTH
  // expects: MAX_INSTALLS, MAX_TEXT, MAX_UNSTREAMED, MAX_VISITS, observedFetch, observedSend
  // expects: observeRequest, post, readMeta, readStream, reply, SKIPPED_KEYS, usableItem
  // expects: xhrInstalls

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
