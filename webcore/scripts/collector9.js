// Earlier collector (in progress).
(function () {
  var generation = __ZV_GENERATION__;
  var SERVICE_ORIGIN = __ZV_SERVICE_ORIGIN__;
  window.__zelvaronSearchScan = function () {};
  window.__zelvaronSearchResource = function () {};
  void [generation, '__ZV_KIND__', '__ZV_SKIP__', __ZV_SELECT__, SERVICE_ORIGIN];
})();
