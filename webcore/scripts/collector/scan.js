  // ---- the scan step ----
  // The edition says where the page's items are shown (findContainer), how
  // the friends kind leaves the home page (leaveHome), whether link items
  // are taken now (linksWanted) and when a no-results text may end the run
  // (noResultsDue).
  // provides: hydrationFits, linkItems, onClick, quietMedia, readHydration, scan, scrollStep
  // provides: scrollTarget, selectedItem, text255
  // expects: blocked, collect, collection, current, findContainer, lastHydration, lastRaw
  // expects: lastScroll, leaveHome, linksWanted, MAX_LINKS, MAX_PAGE_TEXT, MAX_SCROLL_CANDIDATES
  // expects: MAX_STEPS, MAX_TEXT, NO_RESULTS, noResultsDue, now, post, publish, rawItems, seen
  // expects: selecting, SERVICE_ORIGIN, skip, snapshot, start, steps, VIDEO_LINK

  function quietMedia() {
    document.querySelectorAll('video,audio').forEach(function (m) {
      try {
        if (!m.paused) m.pause();
        if (m.preload !== 'none') m.preload = 'none';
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
      leaveHome(page);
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
    if (linksWanted()) {
      var links = linkItems(container, page);
      if (links.length > 0) {
        publish(links, false);
        return;
      }
    }
    scrollStep(container);
    if (noResultsDue()) {
      var shown = String(container.innerText || '').slice(0, MAX_PAGE_TEXT);
      if (NO_RESULTS.test(shown)) {
        var snap = snapshot();
        if (snap.complete) post({ kind: 'search-end', payload: snap.payload });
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
