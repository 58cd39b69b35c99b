  // ---- the state of every edition ----
  // provides: captured, lastHydration, lastRaw, lastScroll, publishedIds, rawItems, seen, skip
  // provides: start, steps
  // expects: now, skipText

  var skip = new Set(skipText.split(',').filter(function (s) { return s !== ''; }));
  var captured = new Map();
  var rawItems = new Map();
  var seen = new Set();
  // The ids of the payload last put out.
  var publishedIds = new Set();
  var start = now();
  var lastRaw = 0;
  var lastScroll = 0;
  var steps = 0;
  var lastHydration = '';
