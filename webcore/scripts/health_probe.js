// Health probe: is the collector installed, and what does the page look like?
(function () {
  try { window.__zelvaronEnsureObserver?.(); } catch (e) {}
  var main = document.querySelector('main,[role=main],#column-list-container,[id^=main-content]');
  var states = { loading: 1, interactive: 2, complete: 3 };
  var videos = (main || document.body)
    ? (main || document.body).querySelectorAll('a[href*="/video/"]').length : 0;
  return {
    ready: states[document.readyState] || 0,
    visible: document.hidden ? 0 : 1,
    hook: typeof window.__zelvaronSearchScan === 'function' ? 1 : 0,
    reader: typeof window.__zelvaronCollectionLoad === 'function' ? 1 : 0,
    main: main ? 1 : 0,
    videos: Math.min(videos, 9999)
  };
})();
