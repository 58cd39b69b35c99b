  // ---- what the earlier editions take ----
  // provides: findContainer, looksLikeItem, requestFits, searchQueryFits, trim, usableItem
  // expects: collection, ID

  // Each of keyword and q that the request carries names the page's query.
  function searchQueryFits(request, page) {
    var q = page.searchParams.get('q');
    var keys = ['keyword', 'q'];
    for (var i = 0; i < keys.length; i++) {
      if (request.searchParams.has(keys[i]) && request.searchParams.get(keys[i]) !== q) return false;
    }
    return true;
  }

  // Which of the service's requests serve the present page (page).
  function requestFits(url, page) {
    var path = url.pathname;
    if (collection === 'following') return /^\/api\/(?:follow|following)\//.test(path);
    if (collection === 'friends') return /^\/api\/friends?\//.test(path);
    if (page.pathname.indexOf('/search') === 0)
      return path.indexOf('/api/search/') === 0 && searchQueryFits(url, page);
    if (page.pathname.indexOf('/@') === 0) return path.indexOf('/api/post/') === 0;
    if (page.pathname.indexOf('/tag/') === 0) return path.indexOf('/api/challenge/') === 0;
    return false;
  }

  function looksLikeItem(x) {
    if (typeof x.id !== 'string' || !ID.test(x.id)) return false;
    if (!x.author || !x.author.uniqueId) return false;
    return !!x.video;
  }

  // Photo posts are never taken.
  function usableItem(x) {
    return looksLikeItem(x) && !x.imagePost && !x.privateItem && !x.isAd && !x.isLive;
  }

  function trim(x) {
    var t = { id: x.id, desc: x.desc || '', author: { uniqueId: x.author.uniqueId } };
    if (x.video !== undefined) t.video = x.video;
    t.stats = x.stats || {};
    t.locationCreated = x.locationCreated || '';
    return t;
  }

  function findContainer() {
    var selectors = ['main', '[role=main]', '#column-list-container'];
    for (var i = 0; i < selectors.length; i++) {
      var element = document.querySelector(selectors[i]);
      if (element) return element;
    }
    return null;
  }
