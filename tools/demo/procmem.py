"""Resident memory of the worker and of the web and network processes it
started (found among its descendants by their command names)."""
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
