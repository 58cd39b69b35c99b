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

    def write(self, method, host, path, query, status, nbytes, headers):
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
        line = json.dumps(entry, ensure_ascii=False, separators=(",", ":")) + "\n"
        with self._lock:
            self._file.write(line)
            self._file.flush()
