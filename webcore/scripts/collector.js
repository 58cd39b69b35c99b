// Collector (placeholder until the full collector lands).
(function () {
  var generation = __ZV_GENERATION__;
  var SERVICE_ORIGIN = __ZV_SERVICE_ORIGIN__;
  var resume = __ZV_RESUME_URL__;
  if (window.__zelvaronCollectorGen === generation && typeof window.__zelvaronSearchScan === 'function') return;
  window.__zelvaronCollectorGen = generation;
  window.__zelvaronSearchScan = function () {};
  void ['__ZV_KIND__', '__ZV_SKIP__', __ZV_SELECT__, '__ZV_CURSOR__', SERVICE_ORIGIN, resume];
})();
