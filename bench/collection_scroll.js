// Chromium's stand-in for the collector's scan step on a collection page
// (bench/worker-feed --mode collection): scrolls the page's list one screen
// so that its application asks for more, as the worker's scan step does.
(function () {
  var container = ['main', '[role=main]', '#column-list-container', '[id^=main-content]', '#app main']
      .map(function (s) { return document.querySelector(s); })
      .find(function (el) { return el; }) || document.body;
  if (!container) return 'none';
  var candidates = [container].concat(Array.prototype.slice.call(container.querySelectorAll('div'), 0, 300));
  var target = candidates.find(function (el) {
    var overflow = getComputedStyle(el).overflowY;
    return el.clientHeight > 100 && el.scrollHeight > el.clientHeight + 100
        && (overflow === 'auto' || overflow === 'scroll');
  }) || document.scrollingElement;
  target.scrollBy({ top: Math.max(400, 0.9 * (target.clientHeight || innerHeight)), behavior: 'instant' });
  return target.id || target.tagName;
})();
