  // ---- bounds and patterns of every edition ----
  // provides: ID, MAX_CAPTURED, MAX_DEPTH, MAX_LINKS, MAX_PAGE_TEXT, MAX_PAYLOAD, MAX_RAW
  // provides: MAX_SCROLL_CANDIDATES, MAX_STEPS, MAX_STREAM, MAX_TEXT, MAX_VISITS, NO_RESULTS
  // provides: SKIPPED_KEYS

  var MAX_CAPTURED = 48;
  var MAX_RAW = 96;
  var MAX_DEPTH = 16;
  var MAX_VISITS = 20000;
  var MAX_PAYLOAD = 900000;
  var MAX_TEXT = __ZV_MAX_ANSWER__;    // characters of a response or hydration text
  var MAX_STREAM = __ZV_MAX_ANSWER__;  // bytes of a streamed body
  var MAX_LINKS = 32;
  var MAX_SCROLL_CANDIDATES = 300;
  var MAX_PAGE_TEXT = 2000;
  var MAX_STEPS = 20;

  var ID = /^[0-9]{8,24}$/;
  var SKIPPED_KEYS = /recommend|related/i;
  var NO_RESULTS = /No results|No more results|Không tìm thấy kết quả|Không có kết quả|Không còn kết quả|Hết kết quả/i;
