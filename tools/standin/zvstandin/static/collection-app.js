// The stand-in's collection page application: fetches item-list pages with
// the page's request identity the way the service's web application does,
// shows each item as a video link in the scrollable list, loads the first
// pages by itself after the page has loaded and one more whenever the list
// is scrolled near its end. With the "script" fetcher each item list is
// asked for by a script element, which nothing installed on the page's
// window sees.
//
// The fetching part (startCollection) is also a module of the heavy page's
// application (tools/standin/heavy/), which shows the items its own way.
(function () {
  "use strict";

  // An entry the list shows: a video or photo post, no advert or private item.
  function shownEntry(x) {
    return !!(x && x.id && (x.video || x.imagePost)) && !x.isAd && !x.privateItem;
  }

  // Fetches item-list pages as config says and hands each answer's entries
  // to showEntries(entries). Returns the collection's state.
  function startCollection(config, list, showEntries) {
    var cursorKey = config.kind === "search" ? "offset" : config.kind === "post" ? "cursor" : "cursor";
    var state = { cursor: "0", more: true, busy: false, pages: 0, errors: 0 };

    function pageUrl() {
      var parts = config.params.map(function (p) {
        return encodeURIComponent(p[0]) + "=" + encodeURIComponent(p[1]);
      });
      parts.push("count=12", cursorKey + "=" + encodeURIComponent(state.cursor));
      return config.api + "?" + parts.join("&");
    }

    // The cursor as the raw text writes it: JSON.parse would round a
    // 19-digit number.
    function cursorOf(text) {
      var m = /"(?:cursor|offset)"\s*:\s*"?([0-9]+)/.exec(text);
      return m ? m[1] : null;
    }

    function show(text) {
      var data;
      try { data = JSON.parse(text); } catch (e) { state.errors++; return; }
      var entries = data.itemList || data.item_list ||
        (Array.isArray(data.data) ? data.data.map(function (d) { return d && d.item; }) : []);
      showEntries(entries || []);
      state.pages++;
      var next = cursorOf(text);
      if (next !== null) state.cursor = next;
      var more = data.hasMore !== undefined ? data.hasMore : data.has_more;
      state.more = !(more === false || more === 0 || more === "0");
    }

    function viaFetch(url) {
      return fetch(url, { credentials: "include" }).then(function (r) {
        return r.text().then(function (t) { return r.ok ? t : null; });
      });
    }

    // Asks for the item list with a script element, as older pages asked for
    // JSONP: no fetch or XMLHttpRequest of the page takes part, and the page
    // never reads the answer. The next cursor comes from the configuration.
    function viaScript(url) {
      return new Promise(function (resolve) {
        var script = document.createElement("script");
        script.onload = function () {
          state.pages++;
          state.more = state.pages < config.cursors.length;
          if (state.more) state.cursor = config.cursors[state.pages];
          resolve(undefined);
        };
        script.onerror = function () { resolve(null); };
        script.src = url;
        document.body.appendChild(script);
      });
    }

    function viaXhr(url) {
      return new Promise(function (resolve) {
        var xhr = new XMLHttpRequest();
        xhr.open("GET", url);
        xhr.withCredentials = true;
        xhr.onloadend = function () { resolve(xhr.status === 200 ? xhr.responseText : null); };
        xhr.send();
      });
    }

    // A failed answer is asked for again, three times at most, as the
    // service's application does.
    function loadNext() {
      if (state.busy || !state.more) return Promise.resolve();
      state.busy = true;
      var url = pageUrl();
      var via = config.fetcher === "script" ? viaScript : config.transport === "xhr" ? viaXhr : viaFetch;
      function attempt(left) {
        return via(url).then(function (text) {
          if (text === undefined) return;
          if (text !== null) return show(text);
          state.errors++;
          if (left > 0) return attempt(left - 1);
          state.more = false;
        }, function () { state.errors++; });
      }
      return attempt(3).then(function () { state.busy = false; });
    }

    list.addEventListener("scroll", function () {
      if (list.scrollTop + 2 * list.clientHeight >= list.scrollHeight) loadNext();
    });

    // Takes the collector away once, as a page that replaces window
    // properties might.
    function dropCollector() {
      if (config.dropCollector) setTimeout(function () { delete window.__zelvaronSearchScan; }, 0);
    }

    // The first n pages asked for at the same moment, and nothing after.
    function loadTogether(n) {
      state.more = false;
      for (var i = 0; i < n && i < config.cursors.length; i++) {
        state.cursor = config.cursors[i];
        var script = document.createElement("script");
        script.src = pageUrl();
        document.body.appendChild(script);
      }
      // Busy while the held answers come in, so that the loads all finish in
      // one go once the page is free again (as on a slow device).
      var until = Date.now() + 800;
      while (Date.now() < until) {}
    }

    // What a hostile page can post to the worker's message handler: texts
    // that do not survive conversion whole, and a huge one. A page summary
    // with api_code 4242 comes last, so its log line tells they were handled.
    function postHostile() {
      var handler = window.webkit && window.webkit.messageHandlers &&
        window.webkit.messageHandlers.zelvaronFeed;
      var generation = window.__zelvaronCollectorGen;
      if (!handler || generation === undefined) {
        setTimeout(postHostile, 100);
        return;
      }
      var here = location.href;
      var item = '{"itemList":[{"id":"7300000000000000001","author":{"uniqueId":"x"},"desc":"';
      [
        { kind: "search-batch", payload: item + "a\ud800b\"}]}" },
        { kind: "search-batch", payload: item + "a\u0000b\"}]}" },
        { kind: "search-end", payload: '{"itemList":[]}', sourceUrl: here + "\u0000#elsewhere" },
        { kind: "collection-progress", payload: "x".repeat(24000000), cursor: "5" },
        { kind: "collection-page-summary", shape: "other_object", apiCode: 4242, videos: 0, records: 0 }
      ].forEach(function (m) {
        m.generation = generation;
        if (!("sourceUrl" in m)) m.sourceUrl = here;
        handler.postMessage(m);
      });
    }

    function autoload(n) {
      if (n > 0) loadNext().then(function () { autoload(n - 1); });
    }
    // A page that keeps a fetch of its own, taken from a fresh frame, in
    // place: whatever was installed on window.fetch is dropped, and later
    // assignments are ignored.
    function keepNativeFetch() {
      var frame = document.createElement("iframe");
      frame.style.display = "none";
      document.body.appendChild(frame);
      var own = frame.contentWindow.fetch.bind(window);
      Object.defineProperty(window, "fetch", {
        configurable: false,
        get: function () { return own; },
        set: function () {}
      });
    }

    function loaded() {
      if (config.nativeFetch) keepNativeFetch();
      if (config.hostile) {
        postHostile();
        return;
      }
      dropCollector();
      if (config.moves) {
        setTimeout(function () { history.pushState(null, "", location.pathname + "?moved=1"); }, 1000);
      }
      if (config.fetcher === "script" && config.together) loadTogether(config.autoload);
      else autoload(config.autoload);
    }
    if (document.readyState === "complete") loaded();
    else window.addEventListener("load", loaded);
    return state;
  }

  // The cover a list shows for an entry.
  function coverOf(x) {
    return x.video ? x.video.cover || "" : x.imagePost.cover.imageURL.urlList[0];
  }

  if (typeof module === "object" && module && module.exports) {
    module.exports = { startCollection: startCollection, shownEntry: shownEntry, coverOf: coverOf };
    return;
  }

  // This page shows each item as a video link with its cover.
  var config = JSON.parse(document.getElementById("zv-collection-config").textContent);
  var shown = document.getElementById("collection-items");
  window.__zvStandinCollection = startCollection(config, document.getElementById("collection-list"),
    function (entries) {
      entries.forEach(function (x) {
        if (!shownEntry(x)) return;
        var a = document.createElement("a");
        a.className = "video-link";
        a.href = "/@" + x.author.uniqueId + "/video/" + x.id;
        a.title = x.desc || "";
        if (config.targetBlank) a.target = "_blank";
        var img = document.createElement("img");
        img.src = coverOf(x);
        img.alt = "";
        a.appendChild(img);
        shown.appendChild(a);
      });
    });
})();
