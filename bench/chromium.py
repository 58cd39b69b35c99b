"""Headless Chromium doing the worker's work, for bench/worker-feed: the same
stand-in, the same QR sign-in and feed page, images, media and fonts blocked
as the worker's content filter blocks them, and the worker's own scroll step
evaluated at the feed driver's pace. Chromium is Debian's, from the overlay
that `script/in-root --chromium` shows at /opt/zv-chromium; it is driven
over the DevTools protocol on a pipe (--remote-debugging-pipe), with nothing
but Python's standard library.
"""
import base64
import fcntl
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
# Chromium's trace category of the DevTools frame timeline: one
# PipelineReporter event per frame its compositor began, with the frame's
# fate.
FRAME_CATEGORY = "disabled-by-default-devtools.timeline.frame"
PRESENTED = ("STATE_PRESENTED_ALL", "STATE_PRESENTED_PARTIAL")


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


def kind_from_cmdline(raw):
    """A Chromium process's kind from its /proc/PID/cmdline: "browser",
    "renderer", "gpu", "network", "utility", "zygote" (or another --type).
    The browser's arguments are NUL-separated; a child process rewrites its
    command line as one space-joined string, so both separators count."""
    args = raw.replace(b"\0", b" ").split()
    kind = sub = None
    for a in args:
        if a.startswith(b"--type="):
            kind = a[7:].decode(errors="replace")
        elif a.startswith(b"--utility-sub-type="):
            sub = a[19:].decode(errors="replace")
    if kind is None:
        return "crashpad" if args and b"crashpad" in os.path.basename(args[0]) else "browser"
    if kind == "gpu-process":
        return "gpu"
    if kind == "utility":
        if sub and sub.startswith("network."):
            return "network"
        # Runs only while the benchmark traces frames: its own helper.
        return "tracing" if sub and sub.startswith("tracing.") else "utility"
    return kind


def kind_of(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return kind_from_cmdline(f.read())
    except OSError:
        return "gone"


def place_fds(pairs):
    """In a child about to exec: makes each (fd, target) descriptor appear
    as target, inheritable. Each is first copied above every target, so
    that an fd that already has its target number (dup2 of an fd onto
    itself changes nothing and leaves it close-on-exec) or another pair's
    target is handled too."""
    floor = max(t for _, t in pairs) + 1
    copies = [(fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, floor), target) for fd, target in pairs]
    for copy, target in copies:
        os.dup2(copy, target)   # a new number: dup2 clears close-on-exec
    for copy, _ in copies:
        os.close(copy)


def spawn_with_pipe(args, root=None, before=None, **popen_args):
    """Starts args with the read end of one pipe as its fd 3 and the write
    end of another as its fd 4, as --remote-debugging-pipe expects; in
    root (chroot) when given, after before() in the child (joining a
    processor quota) when given. Returns (process, file to write to it,
    file to read from it)."""
    to_child_r, to_child_w = os.pipe()
    from_child_r, from_child_w = os.pipe()

    def in_child():
        if before:
            before()
        if root:
            os.chroot(root)
            os.chdir("/")
        place_fds([(to_child_r, 3), (from_child_w, 4)])

    try:
        proc = subprocess.Popen(args, preexec_fn=in_child, close_fds=False, **popen_args)
    finally:
        os.close(to_child_r)
        os.close(from_child_w)
    return proc, os.fdopen(to_child_w, "wb", buffering=0), os.fdopen(from_child_r, "rb", buffering=0)


class Chromium:
    """One headless Chromium in the overlay, with a DevTools session on its
    only page. hosts: {host name: address} it resolves so, whatever the
    system says (its own stand-in beside the worker's). quota: a
    cpuquota.CpuQuota it runs in, or None."""

    def __init__(self, run_dir, blocked_types=("Image", "Media", "Font"), hosts=None, quota=None):
        self.profile = "/tmp/zv-bench-chromium-profile"
        subprocess.run(["rm", "-rf", ROOT + self.profile], check=True)
        args = [BINARY, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
                "--ignore-certificate-errors-spki-list=" + spki_hash(SERVER_CERT),
                "--window-size=800,600", "about:blank"]
        if hosts:
            args.insert(1, "--host-resolver-rules=" + ", ".join("MAP %s %s" % kv for kv in sorted(hosts.items())))
        self.log = open(os.path.join(run_dir, "chromium.log"), "wb")
        env = {"PATH": "/usr/bin:/bin", "HOME": "/tmp", "LANG": "C.UTF-8"}
        # Every other descriptor of ours is close-on-exec.
        self.proc, self._out, self._in = spawn_with_pipe(args, ROOT, quota.join if quota else None,
                                                         stdout=self.log, stderr=subprocess.STDOUT, env=env)
        self._write_lock = threading.Lock()    # steps come from a thread of their own
        self._next_id = 0
        self._replies = {}
        self._cond = threading.Condition()
        self.blocked = 0
        self.session = None
        self._listeners = {}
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
                elif msg.get("method") in self._listeners:
                    self._listeners[msg["method"]](msg.get("params", {}))

    def listen(self, method, handler):
        """Calls handler(params) on the reader thread for each such event."""
        self._listeners[method] = handler

    def _send(self, method, session_id, **params):
        with self._cond:
            self._next_id += 1
            mid = self._next_id
        msg = {"id": mid, "method": method, "params": params}
        if session_id:
            msg["sessionId"] = session_id
        with self._write_lock:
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

    def start_frame_trace(self):
        """Records, from now on, each frame the page's compositor produces
        (see frame_times). Only the frame category is traced: Chromium's
        trace service then runs in a utility process of kind "tracing"."""
        self._trace = []
        self._trace_done = threading.Event()
        self.listen("Tracing.dataCollected", lambda p: self._trace.extend(p.get("value", [])))
        self.listen("Tracing.tracingComplete", lambda p: self._trace_done.set())
        self.call("Tracing.start", transferMode="ReportEvents",
                  traceConfig={"recordMode": "recordContinuously",
                               "includedCategories": [FRAME_CATEGORY], "excludedCategories": ["*"]})

    def frame_times(self, renderer_pids):
        """Ends the trace. Monotonic times (seconds, as time.monotonic())
        of the frames that renderer processes produced and the display
        presented: cc's PipelineReporter events in the presented states.
        Frames with nothing new (STATE_NO_UPDATE_DESIRED) and dropped ones
        are not counted, nor the headless browser window's own."""
        self.call("Tracing.end", timeout=60)
        if not self._trace_done.wait(120):
            raise RuntimeError("Chromium did not hand over its frame trace")
        return sorted(e["ts"] / 1e6 for e in self._trace
                      if e.get("name") == "PipelineReporter" and e.get("ph") == "b"
                      and e.get("pid") in renderer_pids
                      and e.get("args", {}).get("frame_reporter", {}).get("state") in PRESENTED)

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
