  // ---- what the earlier editions do with responses ----
  // provides: batchMessage, cut, installFetch, installRequest, noMore, noteLeftOut
  // provides: observeFetchResponse, onRequestEnd, reply, requestAddress, videoLane
  // expects: allowed, collect, collection, current, MAX_TEXT, post, publish, publishedIds
  // expects: readStream, selecting, snapshot, usableIds

  // Items had to be left out (the cap, or a payload cut short): whatever
  // the service says later, this run is not the end of the collection.
  var cut = false;

  function batchMessage(payload) {
    return { kind: 'search-batch', payload: payload };
  }

  function noteLeftOut(list) {
    if (list.some(function (x) { return !publishedIds.has(x.id); })) cut = true;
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

  // ---- the page's own requests ----

  function requestAddress(input) {
    try {
      if (typeof input === 'string') return input;
      if (input && typeof input.url === 'string') return input.url;
      if (input && typeof input.href === 'string') return input.href;
    } catch (e) {}
    return '';
  }

  async function observeFetchResponse(response, requestUrl, pageAddress) {
    var reader = null;
    try {
      var url = response.url || requestUrl;
      if (!allowed(url, pageAddress)) return;
      post({ kind: 'search-http', status: response.status });
      if (!response.ok) return;
      var copy = response.clone();
      if (!copy.body || typeof copy.body.getReader !== 'function') return;
      reader = copy.body.getReader();
      var text = await readStream(reader);
      if (text === null) return;
      var root = JSON.parse(text);
      if (!allowed(url, pageAddress)) return;
      reply(root, url);
    } catch (e) {
    } finally {
      if (reader) {
        try { reader.releaseLock(); } catch (e) {}
      }
    }
  }

  // The page gets the wrapped function's own promise back, so it settles
  // exactly as it would without the collector; the observer hangs off it.
  function installFetch() {
    if (typeof window.fetch !== 'function') return;
    var previous = window.fetch;
    window.fetch = function () {
      var pageAddress = String(location.href);
      var requestUrl = requestAddress(arguments[0]);
      var result = previous.apply(this, arguments);
      try {
        if (result && typeof result.then === 'function') {
          result.then(function (response) {
            try { observeFetchResponse(response, requestUrl, pageAddress); } catch (e) {}
          }, function () {});
        }
      } catch (e) {}
      return result;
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
