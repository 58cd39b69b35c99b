  // ---- items ----
  // The edition says what looks like an item (looksLikeItem), which items
  // are usable (usableItem), how an item is trimmed (trim) and when a copy
  // of a captured id replaces it (upgrades).
  // provides: collect, keep, playable, publish, rememberRaw, snapshot, usableIds, utf8Size
  // expects: batchMessage, captured, current, lastRaw, looksLikeItem, MAX_CAPTURED, MAX_DEPTH
  // expects: MAX_PAYLOAD, MAX_RAW, MAX_VISITS, noteLeftOut, now, post, publishedIds, rawItems, seen
  // expects: selecting, skip, SKIPPED_KEYS, trim, upgrades, usableItem

  function playable(video) {
    return !!(video && (video.playAddr || video.downloadAddr
                        || (video.bitrateInfo && video.bitrateInfo.length > 0)));
  }

  function rememberRaw(x) {
    rawItems.set(x.id, x);
    if (rawItems.size > MAX_RAW) rawItems.delete(rawItems.keys().next().value);
  }

  // The trimmed items found anywhere in root, depth first.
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
      if (usableItem(x) && !skip.has(x.id) && (!seen.has(x.id) || upgrades(x))) {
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
  // skip list), in the order collect() meets them but without its cap: all
  // that a page holds for the player.
  function usableIds(root) {
    var ids = [];
    var found = new Set();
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
      if (usableItem(x) && !skip.has(x.id) && !found.has(x.id)) {
        found.add(x.id);
        ids.push(x.id);
      }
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

  // Puts the list into the captured items: a captured id is replaced in
  // place, a new one is taken while fewer than 48 are held.
  function keep(list) {
    for (var i = 0; i < list.length; i++) {
      var item = list[i];
      if (captured.has(item.id) || captured.size < MAX_CAPTURED) captured.set(item.id, item);
    }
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

  // Takes the list into the captured items and puts out every captured
  // item as a batch (raw: the list came from the page's data, not from its
  // links). The edition says what a batch carries (batchMessage) and what
  // it notes about the items the payload left out (noteLeftOut).
  function publish(list, raw) {
    if (selecting || !current() || !list || list.length === 0) return;
    keep(list);
    var snap = snapshot();
    noteLeftOut(list);
    if (snap.count === 0) return;
    if (raw) lastRaw = now();
    post(batchMessage(snap.payload));
  }
