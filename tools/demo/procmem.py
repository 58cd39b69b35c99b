"""Memory and CPU time of the worker and of the web and network processes it
started (found among its descendants by their command names), and of any
other process tree."""
import os

KINDS = (("web", "WPEWebProcess"), ("network", "WPENetworkProce"))


def _children_map():
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        # The command may hold spaces and parentheses; the fields after the
        # last ")" are fixed.
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(name))
    return children


def descendants(pid):
    children = _children_map()
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def rss_kb(pid, field="VmRSS"):
    """Resident size in kB; field "RssAnon" gives the anonymous (private)
    part only, without the pages of mapped files such as the shared
    libraries."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    """User plus system time of one process, in seconds."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


def sample(worker_pid, field="VmRSS"):
    """{"worker": kB, "web": kB, "network": kB} (0 when not running)."""
    result = {"worker": rss_kb(worker_pid, field), "web": 0, "network": 0}
    for pid in descendants(worker_pid):
        name = comm(pid)
        for kind, prefix in KINDS:
            if name.startswith(prefix):
                result[kind] += rss_kb(pid, field)
    return result


def web_process_pid(worker_pid):
    for pid in descendants(worker_pid):
        if comm(pid).startswith("WPEWebProcess"):
            return pid
    return None


def rollup_fields(pid):
    """The fields of /proc/PID/smaps_rollup in kB ({"Pss": ..., "Pss_Anon":
    ..., ...}); empty when the process is gone."""
    out = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                field, _, rest = line.partition(":")
                parts = rest.split()
                if len(parts) == 2 and parts[1] == "kB":
                    out[field] = int(parts[0])
    except (OSError, ValueError):
        return {}
    return out


def worker_kind(pid):
    name = comm(pid)
    for kind, prefix in KINDS:
        if name.startswith(prefix):
            return kind
    return "other"


def mapped_files(pid, needles):
    """Which of these names appear in the process's mapped file paths."""
    found = set()
    try:
        with open("/proc/%d/maps" % pid) as f:
            for line in f:
                for n in needles:
                    if n in line:
                        found.add(n)
    except OSError:
        pass
    return sorted(found)
