  // ---- response bodies ----
  // provides: readStream
  // expects: MAX_STREAM

  // The text of a body stream, decoded as UTF-8 as it arrives; null once
  // more than MAX_STREAM bytes have arrived, after cancelling the stream.
  // Each read goes through `wait` when given (a deadline). The caller
  // releases the reader's lock.
  async function readStream(reader, wait) {
    var decoder = new TextDecoder('utf-8');
    var parts = [];
    var total = 0;
    for (;;) {
      var step = await (wait ? wait(reader.read()) : reader.read());
      if (step.done) break;
      total += step.value.byteLength;
      if (total > MAX_STREAM) {
        try { await reader.cancel(); } catch (e) {}
        return null;
      }
      parts.push(decoder.decode(step.value, { stream: true }));
    }
    parts.push(decoder.decode());
    return parts.join('');
  }
