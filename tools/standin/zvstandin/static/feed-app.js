// The stand-in's feed page application: fetches feed pages from the
// item-list API with a cursor, the way the service's web application does,
// and shows their items in the scrollable feed column. It loads the first
// pages by itself after the page has loaded, then one more page whenever the
// user scrolls the column by about a screen (or near its end) or presses
// "next" (when the page has that button).
//
// The fetching part (startFeed) is also a module of the heavy page's
// application (tools/standin/heavy/), which shows the items its own way.
(function () {
  "use strict";

  // An entry the feed shows: a video that is none of the skipped kinds.
  function shownEntry(x) {
    return !!(x && x.id && x.video) && !x.isAd && !x.imagePost && !x.privateItem && !x.isLive;
  }

  // Fetches feed pages as config says and hands each answer's entries to
  // show(entries, answer). Returns the feed's state.
  function startFeed(config, column, show) {
    var next = document.querySelector('button[data-e2e="feed-navigation-next"]');
    var state = { cursor: config.startCursor || "0", busy: false, pages: 0, requests: 0,
                  lastStatus: 0, errors: 0, loadTop: 0 };

    // Requests from the plainAfter-th on are made the default way (fetch,
    // recommend path); the stand-in answers them the default way too.
    function plainNow() {
      return config.plainAfter >= 0 && state.requests >= config.plainAfter;
    }

    function pageUrl() {
      return (plainNow() ? config.plainPath : config.apiPath) + "?aid=1988&app_name=tiktok_web&device_platform=web_pc" +
        "&count=" + config.count + "&cursor=" + encodeURIComponent(state.cursor) +
        "&pullType=1&region=VN&language=vi-VN";
    }

    function accept(data) {
      var entries = data && (data.itemList || data.item_list);
      if (!Array.isArray(entries))
        return;
      show(entries, data);
      state.pages++;
      // New items must not count as the user scrolling on (were the browser
      // to keep the view on what it showed).
      state.loadTop = Math.max(state.loadTop, column.scrollTop);
      if (typeof data.cursor === "string" || typeof data.cursor === "number")
        state.cursor = String(data.cursor);
    }

    function parse(text) {
      try { return JSON.parse(text); } catch (e) { return null; }
    }

    // The scenario's extra request headers (none for plain requests).
    function extraHeaders(plain) {
      return plain ? [] : config.headers || [];
    }

    function viaFetch(url, plain) {
      var arg = url;
      var init = { credentials: "include" };
      if (extraHeaders(plain).length > 0)
        init.headers = extraHeaders(plain);
      if (plain)
        arg = url;
      else if (config.transport === "fetch-request")
        arg = new Request(url, init);
      else if (config.transport === "fetch-url")
        arg = new URL(url, location.href);
      return fetch(arg, init).then(function (r) {
        state.lastStatus = r.status;
        return r.text().then(function (text) { return r.ok ? parse(text) : null; });
      });
    }

    function viaXhr(url) {
      return new Promise(function (resolve, reject) {
        var xhr = new XMLHttpRequest();
        xhr.open("GET", url);
        extraHeaders(false).forEach(function (h) { xhr.setRequestHeader(h[0], h[1]); });
        xhr.responseType = config.responseType;
        xhr.withCredentials = true;
        xhr.onerror = function () { reject(new Error("network")); };
        xhr.onload = function () {
          state.lastStatus = xhr.status;
          if (xhr.status < 200 || xhr.status > 299)
            return resolve(null);
          switch (xhr.responseType) {
          case "json":
            return resolve(xhr.response);
          case "arraybuffer":
            return resolve(parse(new TextDecoder().decode(xhr.response)));
          case "blob":
            return xhr.response.text().then(function (t) { resolve(parse(t)); }, reject);
          default:
            return resolve(parse(xhr.responseText));
          }
        };
        xhr.send();
      });
    }

    function loadNext() {
      if (state.busy || (config.maxRequests > 0 && state.requests >= config.maxRequests))
        return Promise.resolve();
      state.busy = true;
      state.loadTop = column.scrollTop;
      var plain = plainNow();
      var url = pageUrl();
      state.requests++;
      var p = config.transport === "xhr" && !plain ? viaXhr(url) : viaFetch(url, plain);
      return p.then(accept, function () { state.errors++; }).then(function () {
        state.busy = false;
      });
    }

    column.addEventListener("scroll", function () {
      var screen = column.clientHeight;
      if (column.scrollTop >= state.loadTop + 0.9 * screen
          || column.scrollTop + 2 * screen >= column.scrollHeight)
        loadNext();
    });
    if (next) {
      next.addEventListener("click", function () {
        column.scrollTop += column.clientHeight;
        loadNext();
      });
    }

    // The preview player: whoever pauses it and turns its preloading off is
    // reported to the service with a request to /log/media-quiet, one per
    // batch of changes (the request log shows the worker's probe at work).
    // The page comes with it armed, so finding it quiet when this script
    // starts is such a change too: the worker looks at the page while it
    // still loads, before a slow script has run. With rearmPreview it arms
    // itself again a moment after each report.
    var preview = document.getElementById("zv-preview");
    var quieted = 0;
    function reportQuiet() {
      if (preview.preload !== "none" || preview.autoplay)
        return;
      fetch("/log/media-quiet?n=" + (++quieted), { credentials: "include" }).catch(function () {});
      if (config.rearmPreview) {
        setTimeout(function () {
          preview.autoplay = true;
          preview.preload = "auto";
        }, 100);
      }
    }
    if (preview) {
      new MutationObserver(reportQuiet)
        .observe(preview, { attributes: true, attributeFilter: ["preload", "autoplay"] });
      reportQuiet();
    }

    function autoload(n) {
      if (n <= 0)
        return;
      loadNext().then(function () { autoload(n - 1); });
    }
    if (document.readyState === "complete")
      autoload(config.autoload);
    else
      window.addEventListener("load", function () { autoload(config.autoload); });
    return state;
  }

  if (typeof module === "object" && module && module.exports) {
    module.exports = { startFeed: startFeed, shownEntry: shownEntry };
    return;
  }

  // This page shows each item as one line of text.
  var list = document.getElementById("feed-items");
  var config = JSON.parse(document.getElementById("zv-feed-config").textContent);
  window.__zvStandinFeed = startFeed(config, document.getElementById("column-list-container"),
    function (entries) {
      entries.forEach(function (x) {
        if (!shownEntry(x))
          return;
        var div = document.createElement("div");
        div.className = "feed-item";
        div.dataset.id = x.id;
        div.textContent = "@" + (x.author && x.author.uniqueId) + " " + (x.desc || "");
        list.appendChild(div);
      });
    });
})();
