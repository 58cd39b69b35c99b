"""A slow device's processor for bench/worker-feed: a cgroup of its own
whose processor quota holds every process in it to a share of one core
(cgroup v1's cpu controller, cpu.cfs_quota_us over cpu.cfs_period_us, where
the machine has it; cgroup v2's cpu.max elsewhere). A process joins it
before it starts its children (join(), in the child before it runs the
program), and the children inherit it.

The cgroup goes away with remove(), which first ends what is still in it:
only processes the benchmark started can be there.
"""
import os
import signal
import tempfile
import time

PERIOD_US = 100000       # the kernel's default period: the quota is a share of each 100 ms


def _read(path):
    with open(path) as f:
        return f.read()


def _write(path, text):
    with open(path, "w") as f:
        f.write(text)


def cpu_hierarchy():
    """(1 or 2, mount point) of the cgroup hierarchy that has the cpu
    controller, or None. v1 first: on a machine with both, the controller
    is bound to v1 and v2 cannot use it."""
    v2 = None
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            tail = fields[fields.index("-") + 1:]
            if tail[0] == "cgroup" and "cpu" in tail[2].split(","):
                return 1, fields[4]
            if tail[0] == "cgroup2" and v2 is None:
                v2 = fields[4]
    try:
        if v2 and "cpu" in _read(os.path.join(v2, "cgroup.controllers")).split():
            return 2, v2
    except OSError:
        pass
    return None


class CpuQuota:
    """A cgroup of its own holding its processes to `percent` % of one
    core. Raises OSError, saying what to do, when it cannot be made."""

    def __init__(self, percent, prefix="zv-bench-"):
        found = cpu_hierarchy()
        if not found:
            raise OSError("no cgroup hierarchy with the cpu controller is mounted (see /proc/self/mountinfo)")
        self.version, mount = found
        self.percent = percent
        try:
            if self.version == 2:
                # The hierarchy's root may have processes and still hand the
                # controller down; any other cgroup may not.
                if "cpu" not in _read(os.path.join(mount, "cgroup.subtree_control")).split():
                    _write(os.path.join(mount, "cgroup.subtree_control"), "+cpu")
            self.dir = tempfile.mkdtemp(prefix=prefix, dir=mount)
        except OSError as e:
            raise OSError("cannot make a cgroup under %s: %s (run it as root, through script/in-root)"
                          % (mount, e.strerror or e)) from e
        quota_us = max(1000, int(PERIOD_US * percent / 100))
        try:
            if self.version == 1:
                _write(os.path.join(self.dir, "cpu.cfs_period_us"), str(PERIOD_US))
                _write(os.path.join(self.dir, "cpu.cfs_quota_us"), str(quota_us))
            else:
                _write(os.path.join(self.dir, "cpu.max"), "%d %d" % (quota_us, PERIOD_US))
        except OSError as e:
            self.remove()
            raise OSError("cannot set the processor quota of %s: %s" % (self.dir, e.strerror or e)) from e
        self._procs = os.path.join(self.dir, "cgroup.procs")

    def join(self):
        """Moves the calling process into the cgroup: for a child between
        fork and exec (a preexec_fn), so only plain system calls."""
        fd = os.open(self._procs, os.O_WRONLY)
        try:
            os.write(fd, b"0")    # 0: the writer itself
        finally:
            os.close(fd)

    def pids(self):
        try:
            return [int(p) for p in _read(self._procs).split()]
        except (OSError, ValueError):
            return []

    def throttling(self):
        """{"periods": quota periods in which the group ran, "throttled":
        of those, the periods it was held back in, "throttled_s": seconds
        it spent held back}, from cpu.stat; None when unreadable."""
        try:
            stat = dict(line.split() for line in _read(os.path.join(self.dir, "cpu.stat")).splitlines())
            throttled_s = (int(stat["throttled_time"]) / 1e9 if self.version == 1
                           else int(stat["throttled_usec"]) / 1e6)
            return {"periods": int(stat["nr_periods"]), "throttled": int(stat["nr_throttled"]),
                    "throttled_s": round(throttled_s, 2)}
        except (OSError, KeyError, ValueError):
            return None

    def remove(self, grace=10.0):
        """Ends whatever is still in the cgroup (SIGKILL, by process id)
        and removes it. Returns None, or what went wrong with the
        directory to remove by hand."""
        if not getattr(self, "dir", None):
            return None
        deadline = time.monotonic() + grace
        while True:
            pids = self.pids()
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            try:
                os.rmdir(self.dir)
                self.dir = None
                return None
            except OSError as e:
                # EBUSY while an ended process has not left it yet.
                if time.monotonic() > deadline:
                    return "cannot remove the cgroup %s: %s; processes in it: %s" % (
                        self.dir, e.strerror, pids or "none")
            time.sleep(0.05)
