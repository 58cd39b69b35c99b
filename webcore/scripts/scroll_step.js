// Scroll step: makes the web application ask for the next page of the feed,
// by its "next" button or by scrolling the feed one screen.
(function () {
  var button = document.querySelector('button[data-e2e="feed-navigation-next"]');
  if (button && !button.disabled && button.getBoundingClientRect().width > 0) {
    button.click();
    return { method: 'button', from: 0, to: 0, max: 0 };
  }
  var list = document.getElementById('column-list-container');
  if (list && list.clientHeight > 0) {
    var from = list.scrollTop;
    var max = Math.max(0, list.scrollHeight - list.clientHeight);
    list.scrollBy({ top: list.clientHeight, behavior: 'instant' });
    if (list.scrollTop === from && from >= max) list.dispatchEvent(new Event('scroll'));
    return { method: 'container', from: from, to: list.scrollTop, max: max };
  }
  return { method: 'unknown', from: 0, to: 0, max: 0 };
})();
