  // ---- the direct read ----
  // The current worker's alone: reading the collection's own requests
  // directly, two pages at the most.
  // provides: addDefaults, appContext, capturedPlayable, commonReadParams, loadCollection
  // provides: observeRequest, readPage, samePage, sleep, waitForContext
  // expects: allowed, assign, blocked, captured, collect, collection, continuation, current, DIGITS
  // expects: digits, directReadPaths, IDENTITY, MAX_TEXT, MAX_UNSTREAMED, moreOf, now
  // expects: observedCollectionURL, observedParams, pageKey, playable, post, READ_DEADLINE
  // expects: READ_PAUSE, readMeta, readResult, readStream, reply, requestStarted, requestWarmAt
  // expects: resumeURL, selecting, SERVICE_ORIGIN, serviceCode, snapshot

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
