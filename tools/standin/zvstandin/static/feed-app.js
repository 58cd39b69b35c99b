// The stand-in's feed page application: fetches feed pages from the
// item-list API with a cursor, the way the service's web application does,
// and shows their items in the scrollable feed column. It loads the first
// pages by itself after the page has loaded, then one more page whenever the
// user scrolls the column near its end or presses "next".
(function () {
  "use strict";
  var config = JSON.parse(document.getElementById("zv-feed-config").textContent);
  var column = document.getElementById("column-list-container");
  var list = document.getElementById("feed-items");
  var next = document.querySelector('button[data-e2e="feed-navigation-next"]');
  var state = { cursor: "0", busy: false, pages: 0, requests: 0, lastStatus: 0, errors: 0 };
  window.__zvStandinFeed = state;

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

  function show(data) {
    var entries = data && (data.itemList || data.item_list);
    if (!Array.isArray(entries))
      return;
    entries.forEach(function (x) {
      if (!x || !x.id || !x.video || x.isAd || x.imagePost || x.privateItem || x.isLive)
        return;
      var div = document.createElement("div");
      div.className = "feed-item";
      div.dataset.id = x.id;
      div.textContent = "@" + (x.author && x.author.uniqueId) + " " + (x.desc || "");
      list.appendChild(div);
    });
    state.pages++;
    if (typeof data.cursor === "string" || typeof data.cursor === "number")
      state.cursor = String(data.cursor);
  }

  function parse(text) {
    try { return JSON.parse(text); } catch (e) { return null; }
  }

  function viaFetch(url, plain) {
    var arg = url;
    if (plain)
      arg = url;
    else if (config.transport === "fetch-request")
      arg = new Request(url, { credentials: "include" });
    else if (config.transport === "fetch-url")
      arg = new URL(url, location.href);
    return fetch(arg, { credentials: "include" }).then(function (r) {
      state.lastStatus = r.status;
      return r.text().then(function (text) { return r.ok ? parse(text) : null; });
    });
  }

  function viaXhr(url) {
    return new Promise(function (resolve, reject) {
      var xhr = new XMLHttpRequest();
      xhr.open("GET", url);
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
    var plain = plainNow();
    var url = pageUrl();
    state.requests++;
    var p = config.transport === "xhr" && !plain ? viaXhr(url) : viaFetch(url, plain);
    return p.then(show, function () { state.errors++; }).then(function () {
      state.busy = false;
    });
  }

  column.addEventListener("scroll", function () {
    if (column.scrollTop + 2 * column.clientHeight >= column.scrollHeight)
      loadNext();
  });
  next.addEventListener("click", function () {
    column.scrollTop += column.clientHeight;
    loadNext();
  });

  function autoload(n) {
    if (n <= 0)
      return;
    loadNext().then(function () { autoload(n - 1); });
  }
  if (document.readyState === "complete")
    autoload(config.autoload);
  else
    window.addEventListener("load", function () { autoload(config.autoload); });
})();
