  // ---- messages and the page ----
  // provides: allowed, blocked, current, kindPath, now, pageKey, post
  // expects: collection, generation, requestFits, SERVICE_ORIGIN, USER_PAGE

  function now() {
    return Date.now();
  }

  function post(message) {
    try {
      message.generation = generation;
      message.sourceUrl = String(location.href);
      window.webkit.messageHandlers.zelvaronFeed.postMessage(message);
    } catch (e) {}
  }

  function blocked() {
    try {
      var found = document.querySelectorAll('#captcha_close_button,.captcha-verify-container-main-page');
      for (var i = 0; i < found.length; i++) {
        var box = found[i].getBoundingClientRect();
        if (box.width !== 0 && box.height !== 0) return true;
      }
    } catch (e) {}
    return false;
  }

  function kindPath(path) {
    if (collection === 'following') return /^\/following\/?$/.test(path);
    if (collection === 'friends') return /^\/friends?\/?$/.test(path);
    return path === '/search' || path === '/search/video'
      || USER_PAGE.test(path) || path.indexOf('/tag/') === 0;
  }

  function current() {
    try {
      if (blocked()) return false;
      var page = new URL(location.href);
      return page.origin === SERVICE_ORIGIN && kindPath(page.pathname);
    } catch (e) {
      return false;
    }
  }

  function pageKey(raw) {
    try {
      var url = new URL(String(raw), location.href);
      var key = url.origin + url.pathname.replace(/\/$/, '');
      if (url.pathname.indexOf('/search') === 0) {
        var q = url.searchParams.get('q');
        key += '?q=' + (q === null ? '' : q);
      }
      return key;
    } catch (e) {
      return '';
    }
  }

  // May a response to this URL, requested while the page was at
  // pageAddress, be used on the present page? The edition says which
  // requests serve which page (requestFits).
  function allowed(raw, pageAddress) {
    try {
      var url = new URL(String(raw), location.href);
      if (url.origin !== SERVICE_ORIGIN || !current()) return false;
      var here = pageKey(location.href);
      if (here === '' || pageKey(pageAddress) !== here) return false;
      return requestFits(url, new URL(location.href));
    } catch (e) {
      return false;
    }
  }
