"""Headless Chromium doing the worker's work, for bench/worker-feed: the same
stand-in, the same QR sign-in and feed page, images, media and fonts blocked
as the worker's content filter blocks them, and the worker's own scroll step
evaluated at the feed driver's pace. Chromium is Debian's, from the overlay
that `script/in-root --chromium` shows at /opt/zv-chromium; it is driven
over the DevTools protocol on a pipe (--remote-debugging-pipe), with nothing
but Python's standard library.
"""
import base64
import json
import os
import subprocess
import threading
import time

ROOT = "/opt/zv-chromium"
BINARY = "/usr/lib/chromium/chromium"
# The stand-in's certificate, trusted by the root's system store, which
# Chromium does not read: it is trusted by its key instead.
SERVER_CERT = "/etc/zelvaron-test/server.crt"


def available():
    return os.access(ROOT + BINARY, os.X_OK)


def spki_hash(cert_path):
    key = subprocess.run(["openssl", "x509", "-in", cert_path, "-noout", "-pubkey"],
                         check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=key,
                         check=True, capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der,
                            check=True, capture_output=True).stdout
    return base64.b64encode(digest).decode()


def kind_of(pid):
    """A Chromium process's kind: "browser" or its --type."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = f.read().split(b"\0")
    except OSError:
        return "gone"
    for a in args:
        if a.startswith(b"--type="):
            return a[7:].decode()
    return "browser"


class Chromium:
    """One headless Chromium in the overlay, with a DevTools session on its
    only page."""

    def __init__(self, run_dir, blocked_types=("Image", "Media", "Font")):
        self.profile = "/tmp/zv-bench-chromium-profile"
        subprocess.run(["rm", "-rf", ROOT + self.profile], check=True)
        to_chrome_r, to_chrome_w = os.pipe()
        from_chrome_r, from_chrome_w = os.pipe()

        def child_fds():
            os.chroot(ROOT)
            os.chdir("/")
            os.dup2(to_chrome_r, 3)
            os.dup2(from_chrome_w, 4)

        args = [BINARY, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
                "--ignore-certificate-errors-spki-list=" + spki_hash(SERVER_CERT),
                "--window-size=800,600", "about:blank"]
        self.log = open(os.path.join(run_dir, "chromium.log"), "wb")
        env = {"PATH": "/usr/bin:/bin", "HOME": "/tmp", "LANG": "C.UTF-8"}
        # The pipe ends become fds 3 and 4 (dup2 makes them inheritable; every
        # other descriptor of ours is close-on-exec).
        self.proc = subprocess.Popen(args, preexec_fn=child_fds, close_fds=False,
                                     stdout=self.log, stderr=subprocess.STDOUT, env=env)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self._out = os.fdopen(to_chrome_w, "wb", buffering=0)
        self._in = os.fdopen(from_chrome_r, "rb", buffering=0)
        self._next_id = 0
        self._replies = {}
        self._cond = threading.Condition()
        self.blocked = 0
        self.session = None
        threading.Thread(target=self._read, daemon=True).start()
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"],
                                 flatten=True)["sessionId"]
        self.call("Fetch.enable", session=True,
                  patterns=[{"urlPattern": "*", "resourceType": t, "requestStage": "Request"}
                            for t in blocked_types])
        self.call("Page.enable", session=True)

    @property
    def pid(self):
        return self.proc.pid

    def _read(self):
        buf = b""
        while True:
            chunk = self._in.read(65536)
            if not chunk:
                break
            buf += chunk
            while b"\0" in buf:
                raw, buf = buf.split(b"\0", 1)
                msg = json.loads(raw)
                if "id" in msg:
                    with self._cond:
                        self._replies[msg["id"]] = msg
                        self._cond.notify_all()
                elif msg.get("method") == "Fetch.requestPaused":
                    # The worker's content filter: refused before any byte
                    # goes out.
                    self.blocked += 1
                    self._send("Fetch.failRequest", msg.get("sessionId"),
                               requestId=msg["params"]["requestId"], errorReason="BlockedByClient")

    def _send(self, method, session_id, **params):
        with self._cond:
            self._next_id += 1
            mid = self._next_id
        msg = {"id": mid, "method": method, "params": params}
        if session_id:
            msg["sessionId"] = session_id
        self._out.write(json.dumps(msg).encode() + b"\0")
        return mid

    def call(self, method, session=False, timeout=30, **params):
        mid = self._send(method, self.session if session else None, **params)
        deadline = time.monotonic() + timeout
        with self._cond:
            while mid not in self._replies:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("Chromium did not answer %s" % method)
                self._cond.wait(left)
            reply = self._replies.pop(mid)
        if "error" in reply:
            raise RuntimeError("Chromium: %s: %s" % (method, reply["error"]))
        return reply.get("result", {})

    def navigate(self, url):
        self.call("Page.navigate", session=True, url=url)

    def evaluate(self, script):
        result = self.call("Runtime.evaluate", session=True, expression=script, returnByValue=True)
        return result.get("result", {}).get("value")

    def location(self):
        return self.evaluate("location.pathname") or ""

    def stop(self):
        try:
            self.call("Browser.close", timeout=5)
        except (RuntimeError, OSError):
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
