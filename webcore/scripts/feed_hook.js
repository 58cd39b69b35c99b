// Feed hook: listens in on the web application's own For You requests and
// posts each item-list response, filtered, to the worker. Evaluated at
// document start; never changes what the page sees.
(function () {
  var generation = __ZV_GENERATION__;
  if (window.__zelvaronFeedHook === generation) return;
  window.__zelvaronFeedHook = generation;

  var MAX = 1048576;                 // largest batch payload, in string units
  var MAX_BODY = __ZV_MAX_ANSWER__;  // largest response body read, in bytes
  var MAX_ITEMS = 32;
  var FEED_LISTS = __ZV_FEED_LIST_PATHS__;  // the item lists' paths

  function post(message) {
    try {
      message.generation = generation;
      window.webkit.messageHandlers.zelvaronFeed.postMessage(message);
    } catch (e) {}
  }

  function allowed(raw) {
    try {
      var url = new URL(String(raw), location.href);
      // Also without the closing slash; the worker keeps only the exact
      // paths' batches.
      return url.origin === location.origin
        && FEED_LISTS.indexOf(url.pathname.replace(/\/?$/, '/')) >= 0;
    } catch (e) {
      return false;
    }
  }

  // @include feed/usable_item.js

  function capture(value, status, sourceUrl) {
    var list = value && (value.itemList || value.item_list);
    if (!Array.isArray(list) || !allowed(sourceUrl)) return;
    var kept = list.filter(usableFeedItem).slice(0, MAX_ITEMS);
    var text = JSON.stringify({ itemList: kept });
    while (text.length > MAX && kept.length > 0) {
      kept.pop();
      text = JSON.stringify({ itemList: kept });
    }
    if (kept.length > 0) post({ kind: 'batch', payload: text, status: status, sourceUrl: sourceUrl });
  }

  function requestUrl(input) {
    if (typeof input === 'string') return input;
    if (input instanceof URL) return input.href;
    return input && input.url;
  }

  async function readResponse(response) {
    if (!allowed(response.url)) return;
    post({ kind: 'response', status: response.status });
    if (!response.ok) return;
    var reader = null;
    try {
      var body = response.clone().body;
      if (!body) return;
      reader = body.getReader();
      var chunks = [];
      var total = 0;
      for (;;) {
        var step = await reader.read();
        if (step.done) break;
        chunks.push(step.value);
        total += step.value.byteLength;
        if (total > MAX_BODY) {
          await reader.cancel();
          return;
        }
      }
      var joined = new Uint8Array(total);
      var at = 0;
      for (var i = 0; i < chunks.length; i++) {
        joined.set(chunks[i], at);
        at += chunks[i].byteLength;
      }
      capture(JSON.parse(new TextDecoder('utf-8').decode(joined)), response.status, response.url);
    } catch (e) {
    } finally {
      if (reader) {
        try { reader.releaseLock(); } catch (e) {}
      }
    }
  }

  if (typeof window.fetch === 'function') {
    var previousFetch = window.fetch;
    window.fetch = function () {
      try {
        if (allowed(requestUrl(arguments[0]))) post({ kind: 'request' });
      } catch (e) {}
      return previousFetch.apply(this, arguments).then(function (response) {
        try { readResponse(response); } catch (e) {}
        return response;
      });
    };
  }

  if (typeof XMLHttpRequest !== 'undefined') {
    var urls = new WeakMap();
    var proto = XMLHttpRequest.prototype;
    var previousOpen = proto.open;
    var previousSend = proto.send;
    proto.open = function (method, url) {
      try { urls.set(this, url); } catch (e) {}
      return previousOpen.apply(this, arguments);
    };
    proto.send = function () {
      var xhr = this;
      try {
        if (allowed(urls.get(xhr))) post({ kind: 'request' });
        xhr.addEventListener('loadend', function () {
          try {
            if (!allowed(xhr.responseURL)) return;
            post({ kind: 'response', status: xhr.status });
            if (xhr.status < 200 || xhr.status > 299) return;
            var type = xhr.responseType;
            if (type === 'json') {
              capture(xhr.response, xhr.status, xhr.responseURL);
            } else if ((type === '' || type === 'text') && xhr.responseText.length <= MAX_BODY) {
              capture(JSON.parse(xhr.responseText), xhr.status, xhr.responseURL);
            }
          } catch (e) {}
        }, { once: true });
      } catch (e) {}
      return previousSend.apply(this, arguments);
    };
  }
})();
