  // ---- cursor and search id ----
  // The current worker's alone: where the collection stands and where a
  // later run continues.
  // provides: continuation, digits, moreOf, notePage, queryOf, readMeta, reply, sentCursor
  // provides: skipSpace, stringEnd, topScalars
  // expects: assign, chainNext, chainPages, chainStart, collect, collection, current, DIGITS
  // expects: hasOwn, META_KEYS, post, publish, publishedIds, selecting, snapshot, usableIds

  function stringEnd(text, at) {
    var from = at + 1;
    for (;;) {
      var quote = text.indexOf('"', from);
      if (quote < 0) return -1;
      var back = 0;
      for (var b = quote - 1; b > at && text.charCodeAt(b) === 92; b--) back++;
      if (back % 2 === 0) return quote + 1;
      from = quote + 1;
    }
  }

  function skipSpace(text, at) {
    while (at < text.length) {
      var c = text.charCodeAt(at);
      if (c !== 32 && c !== 9 && c !== 10 && c !== 13) break;
      at++;
    }
    return at;
  }

  // The paging keys of the top-level object read from the raw text, so that
  // cursors beyond the exact range of script numbers keep every digit.
  function topScalars(text) {
    var found = {};
    var depth = 0;
    var i = 0;
    var n = text.length;
    while (i < n) {
      var c = text.charCodeAt(i);
      if (c === 34) {
        var end = stringEnd(text, i);
        if (end < 0) break;
        if (depth === 1) {
          var colon = skipSpace(text, end);
          if (text.charCodeAt(colon) === 58) {
            var key = null;
            try { key = JSON.parse(text.slice(i, end)); } catch (e) {}
            if (META_KEYS.indexOf(key) >= 0) {
              var v = skipSpace(text, colon + 1);
              if (text.charCodeAt(v) === 34) {
                var valueEnd = stringEnd(text, v);
                if (valueEnd < 0) break;
                try { found[key] = JSON.parse(text.slice(v, valueEnd)); } catch (e) {}
                i = valueEnd;
                continue;
              }
              var stop = v;
              while (stop < n && !/[,}\s]/.test(text.charAt(stop))) stop++;
              var bare = text.slice(v, stop);
              if (DIGITS.test(bare)) found[key] = bare;
              i = stop;
              continue;
            }
          }
        }
        i = end;
        continue;
      }
      if (c === 123 || c === 91) depth++;
      else if (c === 125 || c === 93) depth--;
      i++;
    }
    return found;
  }

  function digits(v) {
    if (typeof v === 'string') return DIGITS.test(v) ? v : '';
    if (typeof v === 'number' && Number.isSafeInteger(v) && v >= 0) return String(v);
    return '';
  }

  function queryOf(raw) {
    try {
      return new URL(String(raw), location.href).searchParams;
    } catch (e) {
      return null;
    }
  }

  function readMeta(root, text, requestUrl) {
    var scanned = typeof text === 'string' ? topScalars(text) : {};
    var object = root && typeof root === 'object' ? root : {};
    var requestKey = '';
    var query = queryOf(requestUrl);
    if (query) {
      var requestKeys = ['max_time', 'max_cursor', 'maxCursor'];
      for (var r = 0; r < requestKeys.length; r++) {
        if (query.has(requestKeys[r])) {
          requestKey = requestKeys[r];
          break;
        }
      }
    }
    var order;
    if (requestKey)
      order = ['nextCursor', 'next_cursor', requestKey, 'maxCursor', 'max_cursor', 'max_time', 'cursor', 'offset'];
    else if (collection === 'search')
      order = ['nextCursor', 'next_cursor', 'offset', 'cursor', 'maxCursor', 'max_cursor', 'max_time'];
    else
      order = ['nextCursor', 'next_cursor', 'cursor', 'maxCursor', 'max_cursor', 'max_time', 'offset'];
    var cursor = '';
    for (var i = 0; i < order.length && !cursor; i++) {
      var key = order[i];
      cursor = digits(hasOwn(scanned, key) ? scanned[key] : object[key]);
    }

    var id;
    if (hasOwn(scanned, 'search_id')) id = scanned.search_id;
    else if (hasOwn(scanned, 'searchId')) id = scanned.searchId;
    else if (object.search_id != null) id = object.search_id;
    else if (object.searchId != null) id = object.searchId;
    else if (object.log_pb && object.log_pb.impr_id != null) id = object.log_pb.impr_id;
    var searchID = typeof id === 'string' && id.length < 256 && !/[\r\n\0]/.test(id) ? id : '';
    return { cursor: cursor, searchID: searchID };
  }

  function moreOf(root) {
    var more = root.hasMore;
    if (more === undefined || more === null) more = root.has_more;
    return {
      known: more === true || more === false || more === 0 || more === 1 || more === '0' || more === '1',
      value: !(more === false || more === 0 || more === '0')
    };
  }

  // The cursor that the request sent: "0" when none.
  function sentCursor(requestUrl) {
    var query = queryOf(requestUrl);
    if (!query) return '0';
    var keys = collection === 'search' ? ['offset', 'cursor'] : ['cursor', 'max_time', 'max_cursor', 'maxCursor'];
    for (var i = 0; i < keys.length; i++) {
      var value = query.get(keys[i]);
      if (value !== null && value !== '') return value;
    }
    return '0';
  }

  // Notes a page of the chain; a page observed again adds to the one noted.
  function notePage(sent, requestUrl, meta, more, ids) {
    var last = chainPages[chainPages.length - 1];
    var page = null;
    if (last && (sent === last.sent || (sent !== chainNext && meta.cursor === last.next))) page = last;
    if (!page) {
      page = { sent: sent, requestUrl: String(requestUrl), next: meta.cursor, more: more,
               searchID: meta.searchID, ids: [] };
      chainPages.push(page);
    }
    ids.forEach(function (id) { if (page.ids.indexOf(id) < 0) page.ids.push(id); });
    if (meta.cursor) page.next = meta.cursor;
    if (meta.searchID) page.searchID = meta.searchID;
    page.more = more;
  }

  // Where a later run continues, as progress fields: after the last page of
  // the chain when every page's usable items went out in the last payload;
  // otherwise the first page still short of items, read again from its own
  // cursor (the player leaves out what it already has with the skip list).
  // A cap or a payload cut short is therefore never taken for the end.
  // None before the chain has begun.
  function continuation() {
    if (chainPages.length === 0) return null;
    var page = chainPages[chainPages.length - 1];
    var cut = false;
    for (var i = 0; i < chainPages.length && !cut; i++) {
      cut = chainPages[i].ids.some(function (id) { return !publishedIds.has(id); });
      if (cut) page = chainPages[i];
    }
    var fields = {
      requestUrl: page.requestUrl,
      resumeCursor: chainStart,
      searchID: page.searchID,
      hasMoreKnown: cut || page.more.known,
      hasMore: cut || page.more.value
    };
    var cursor = cut ? page.sent : page.next;
    if (cursor) fields.cursor = cursor;
    return fields;
  }

  function reply(root, requestUrl, list, meta) {
    var object = root && typeof root === 'object' ? root : {};
    list = list || collect(root);
    meta = meta || readMeta(root, null, requestUrl);
    var more = moreOf(object);
    var sent = sentCursor(requestUrl);
    var inChain = sent === chainNext || (chainNext !== chainStart && meta.cursor === chainNext);
    if (!inChain) {
      publish(list, true);
      return;
    }
    notePage(sent, requestUrl, meta, more, usableIds(root));
    if (meta.cursor) chainNext = meta.cursor;
    publish(list, true);
    var snap = snapshot();
    var progress = continuation();
    if (current() && !selecting)
      post(assign({ kind: 'collection-progress', payload: snap.payload }, progress));
    if (meta.searchID) post({ kind: 'collection-search-id', searchID: meta.searchID });
    if (progress.hasMoreKnown && !progress.hasMore && snap.complete && current() && !selecting)
      post(assign({ kind: 'search-end', payload: snap.payload }, progress));
  }
