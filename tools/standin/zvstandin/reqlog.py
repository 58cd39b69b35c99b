"""The request log: one JSON line per request served, flushed at once so
that a test can read it while the stand-in runs."""

import json
import threading
import time

# request headers worth keeping
HEADERS = ("user-agent", "referer", "origin", "cookie", "accept",
           "sec-fetch-mode", "sec-fetch-dest")


class RequestLog:
    def __init__(self, path):
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8") if path else None

    def write(self, method, host, path, query, status, nbytes, headers, body=None):
        """One line for a request; body (bytes) is kept as its JSON value
        when it is one (the page's telemetry), otherwise by its length."""
        if self._file is None:
            return
        entry = {
            "time": round(time.time(), 3),
            "method": method,
            "host": host,
            "path": path,
            "query": query,
            "status": status,
            "bytes": nbytes,
            "headers": {k: headers[k] for k in HEADERS if k in headers},
        }
        # the scenario's own request headers, long values by their length
        for k, v in headers.items():
            if k.startswith("x-zv-"):
                entry["headers"][k] = v if len(v) <= 256 else "<%d bytes>" % len(v)
        if body is not None:
            try:
                entry["body"] = json.loads(body.decode("utf-8")) if len(body) <= 65536 else None
            except ValueError:
                entry["body"] = None
            if entry["body"] is None:
                entry["body"] = "<%d bytes>" % len(body)
        line = json.dumps(entry, ensure_ascii=False, separators=(",", ":")) + "\n"
        with self._lock:
            self._file.write(line)
            self._file.flush()
