"""One run of the demo set-up: the stand-in service, collection-worker with a
fresh session directory, and the player simulator consuming what the worker
collects. Used by tools/demo/zv-demo and bench/worker-feed; runs inside the
build root in a private network (port 443 is the stand-in's).
"""
import json
import os
import signal
import subprocess
import threading
import time

import procmem

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
HOST, DOMAIN = "www.zelvaron.test", "zelvaron.test"


class RunError(Exception):
    pass


def wait_for(check, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.05)
    raise RunError("%s did not happen within %d s" % (what, timeout))


def stop_process(proc, grace):
    """SIGTERM, then SIGKILL after the grace period. Returns the exit status
    (negative: the signal that ended it)."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return proc.returncode


# Worker log lines worth showing, by prefix: what the demo prints for them.
EVENTS = (
    ("[zelvaron] session state=", lambda rest: "state " + rest),
    ("[zelvaron] batch source=ssr bytes=", lambda rest: "server-rendered first page saved as a batch (%s bytes)" % rest),
    ("[zelvaron] feed idle ", lambda rest: "pass over, feed idle (%s)" % rest),
    ("[zelvaron] feed resume ", lambda rest: "player asked for more: next pass (%s)" % rest),
    ("[zelvaron] feed recover ", lambda rest: "feed recovery (%s)" % rest),
    ("[basic] web stopped ", lambda rest: "web process stopped (%s)" % rest),
    ("[basic] memory guard ", lambda rest: "memory guard fired (%s)" % rest),
)


class RequestLog:
    """The stand-in's request log (one JSON object a line), read as it
    grows."""

    def __init__(self, path):
        self.path = path
        self.entries = []      # all read so far
        self._offset = 0
        self._lock = threading.Lock()    # the benchmark reads it from two threads

    def new(self):
        """The entries written since the last call (whole lines only)."""
        with self._lock:
            try:
                with open(self.path, "rb") as f:
                    f.seek(self._offset)
                    data = f.read()
            except OSError:
                return []
            end = data.rfind(b"\n") + 1
            self._offset += end
            out = []
            for line in data[:end].splitlines():
                try:
                    out.append(json.loads(line))
                except ValueError:
                    pass
            self.entries.extend(out)
            return out

    def all(self):
        self.new()
        with self._lock:
            return list(self.entries)


class Run:
    def __init__(self, run_dir, build, scenario="auto-signin", standin_args=(), player_args=(),
                 worker_env=None, player=True, worker_fds=(), worker_preexec=None):
        self.dir = run_dir
        self.build = build
        self.scenario = scenario
        self.standin_args = list(standin_args)
        self.player_args = list(player_args)
        self.worker_env = dict(worker_env or {})   # more settings for the worker (ZV_...)
        self.player = player                       # False: no player simulator
        self.worker_fds = tuple(worker_fds)        # descriptors the worker inherits
        # Runs in the worker's process before the program does (the
        # benchmark's processor quota joins it there).
        self.worker_preexec = worker_preexec
        self.session = os.path.join(run_dir, "session")
        self.status_file = os.path.join(run_dir, "player.json")
        self.request_log = os.path.join(run_dir, "requests.jsonl")
        self.log = RequestLog(self.request_log)
        self.procs = {}
        self.logs = {}
        self.worker_started = None        # monotonic
        self.worker_started_real = None   # Unix time
        self._stamped = []                # (seconds since worker start, line), as read
        self._stamped_lock = threading.Lock()
        self._taken = 0
        self.lines = []                   # (seconds since worker start, line)

    def log_path(self, name):
        return os.path.join(self.dir, name + ".log")

    def start(self):
        self.start_standin()
        self.start_worker_and_player()

    def start_standin(self):
        os.makedirs(self.dir, exist_ok=True)
        home = os.path.join(self.dir, "home")
        os.makedirs(home, exist_ok=True)
        self.logs["standin"] = open(self.log_path("standin"), "wb")
        ready = os.path.join(self.dir, "standin.ready")
        self.procs["standin"] = subprocess.Popen(
            [os.path.join(TOP, "tools/standin/zv-standin"), "--scenario", self.scenario,
             "--request-log", self.request_log, "--ready-file", ready] + self.standin_args,
            stdout=self.logs["standin"], stderr=subprocess.STDOUT)
        wait_for(lambda: os.path.exists(ready) or self.procs["standin"].poll() is not None,
                 20, "the stand-in service starting")
        if not os.path.exists(ready):
            raise RunError("the stand-in service did not start; see " + self.log_path("standin"))

    def start_worker_and_player(self):
        for name in ("worker", "player") if self.player else ("worker",):
            self.logs[name] = open(self.log_path(name), "wb")
        home = os.path.join(self.dir, "home")
        # The worker gets only the settings meant for it.
        env = {k: v for k, v in os.environ.items() if not k.startswith(("ZV_", "XDG_"))}
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), ZV_SERVICE_HOST=HOST,
                   ZV_SERVICE_DOMAIN=DOMAIN, ZV_WEB_SESSION_DIR=self.session, NO_AT_BRIDGE="1")
        env.update(self.worker_env)
        worker = os.path.join(self.build, "bin", "collection-worker")
        if not os.access(worker, os.X_OK):
            raise RunError(worker + " is not built")
        self.worker_started = time.monotonic()
        self.worker_started_real = time.time()
        self.procs["worker"] = subprocess.Popen([worker], env=env, stdout=subprocess.DEVNULL,
                                                stderr=subprocess.PIPE, pass_fds=self.worker_fds,
                                                preexec_fn=self.worker_preexec)
        self._reader = threading.Thread(target=self._read_worker_log, daemon=True)
        self._reader.start()
        if not self.player:
            return
        self.procs["player"] = subprocess.Popen(
            [os.path.join(TOP, "tools/player-sim/zv-player-sim"), self.session, "--quiet",
             "--status-file", self.status_file] + self.player_args,
            stdout=self.logs["player"], stderr=subprocess.STDOUT)

    @property
    def worker_pid(self):
        return self.procs["worker"].pid

    def elapsed(self):
        return time.monotonic() - self.worker_started

    def worker_running(self):
        return self.procs["worker"].poll() is None

    def _read_worker_log(self):
        """Copies the worker's standard error into its log, noting when each
        line was written (to the millisecond, whatever the caller polls)."""
        out = self.logs["worker"]
        for raw in self.procs["worker"].stderr:
            t = self.elapsed()
            out.write(raw)
            out.flush()
            with self._stamped_lock:
                self._stamped.append((t, raw.rstrip(b"\n").decode("utf-8", "replace")))

    def new_lines(self):
        """Worker log lines written since the last call, each with the time
        it was written."""
        with self._stamped_lock:
            out = self._stamped[self._taken:]
            self._taken = len(self._stamped)
        self.lines.extend(out)
        return out

    def new_requests(self):
        """Request-log entries of the stand-in written since the last call."""
        return self.log.new()

    def first_line(self, prefix):
        """Seconds from the worker's start until a line with this prefix was
        first seen, or None."""
        for t, line in self.lines:
            if line.startswith(prefix):
                return t
        return None

    def count_lines(self, prefix):
        return sum(1 for _, line in self.lines if line.startswith(prefix))

    def player_status(self):
        try:
            with open(self.status_file) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {"state": "", "batches": 0, "items": 0, "distinct_ids": 0, "nexts": 0,
                    "first_batch_s": None, "events": []}

    def sample(self, field="VmRSS"):
        return procmem.sample(self.worker_pid, field)

    def stop(self, keep_standin=False):
        """Ends the worker (SIGTERM, as the player does), then the player
        and, unless kept, the stand-in. Returns the worker's exit status."""
        status = stop_process(self.procs["worker"], 20) if "worker" in self.procs else None
        if "worker" in self.procs:
            self._reader.join(5)
        for name in ("player",) if keep_standin else ("player", "standin"):
            if name in self.procs:
                stop_process(self.procs[name], 10)
        for name, f in self.logs.items():
            if name != "standin" or not keep_standin:
                f.close()
        self.new_lines()
        return status

    def stop_standin(self):
        stop_process(self.procs["standin"], 10)
        self.logs["standin"].close()

    def player_summary(self):
        """The player's last word (its JSON summary on standard output)."""
        try:
            with open(self.log_path("player")) as f:
                lines = [l for l in f.read().splitlines() if l.startswith("{")]
            return json.loads(lines[-1]) if lines else {}
        except (OSError, ValueError):
            return {}


def describe(line):
    """The demo's wording for a worker log line, or None."""
    for prefix, text in EVENTS:
        if line.startswith(prefix):
            return text(line[len(prefix):])
    return None
