  // ---- the friends kind on the home page ----
  // provides: completeAt, findFriendsLink, leaveHome
  // expects: now, post

  var completeAt = 0;

  function findFriendsLink(page) {
    var links = document.querySelectorAll('a[href]');
    for (var i = 0; i < links.length; i++) {
      try {
        var target = new URL(links[i].getAttribute('href'), location.href);
        if (target.origin === page.origin && /^\/friends?\/?$/.test(target.pathname)) return target.href;
      } catch (e) {}
    }
    return '';
  }

  // Follows the friends link; without one, the friends page is unavailable
  // once the home page has been complete for 6 s.
  function leaveHome(page) {
    var friends = findFriendsLink(page);
    if (friends) {
      location.assign(friends);
      return;
    }
    if (document.readyState === 'complete') {
      if (!completeAt) completeAt = now();
      if (now() - completeAt > 6000) post({ kind: 'search-unavailable', status: 0 });
    }
  }
