"""What bench/worker-feed records once a second while a browser runs: the
memory and processor time of its process group by kind of process, and
the item lists the stand-in has served it."""
import array
import os

import procmem

FEED_PATHS = ("/api/recommend/item_list/", "/api/prefetch/recommend/item_list/")
FIELDS = ("pss", "own", "uss", "rss", "anon", "shmem")
PAGE_KB = os.sysconf("SC_PAGE_SIZE") // 1024
PRESENT = 1 << 63
# Set for a page of the file itself (or shared anonymous memory). A private
# page that a process wrote in a file mapping is a copy of its own: its
# pagemap entry lacks this bit, and the kernel counts it as anonymous
# (Pss_Anon), so counting it here again would count it twice.
FILE_PAGE = 1 << 61
PFN_MASK = (1 << 55) - 1
RESIDENT_FILE_PAGE = PRESENT | FILE_PAGE


def file_pages(pid):
    """The physical page numbers of the file pages (libraries, data files;
    not shared memory) resident in the process's mappings, from
    /proc/PID/pagemap (which shows them to root only); None when they
    cannot be read. A private copy of a page in a file mapping is not a
    file page."""
    pfns = set()
    try:
        with open("/proc/%d/maps" % pid) as f:
            maps = f.read().splitlines()
        fd = os.open("/proc/%d/pagemap" % pid, os.O_RDONLY)
    except OSError:
        return None
    page = PAGE_KB * 1024
    try:
        for line in maps:
            parts = line.split(None, 5)
            if (len(parts) < 6 or not parts[5].startswith("/") or parts[1].startswith("---")
                    or parts[5].startswith(("/memfd:", "/dev/", "/SYSV"))):
                continue
            start, end = (int(x, 16) for x in parts[0].split("-"))
            entries = array.array("Q", os.pread(fd, (end - start) // page * 8, start // page * 8))
            pfns.update(e & PFN_MASK for e in entries if e & RESIDENT_FILE_PAGE == RESIDENT_FILE_PAGE)
    except OSError:
        return None
    finally:
        os.close(fd)
    return pfns if pfns != {0} else None


def own_pss(rollups, pages):
    """kB by pid of each process's PSS as if no process outside this group
    mapped the same files: its PSS less its file part, plus each of its
    resident file pages shared among the processes of the group that map
    it. The kernel's PSS shares a library page among every process of the
    machine that maps it, so other programs using the same libraries (on
    a shared build machine: other WebKit processes) lower it; on the device
    nothing else maps WebKit. pages: {pid: its file pages}, without the
    processes whose pages could not be read; None when there are none."""
    if not pages:
        return None
    mappers = {}
    for pfns in pages.values():
        for pfn in pfns:
            mappers[pfn] = mappers.get(pfn, 0) + 1
    return {pid: rollups[pid].get("Pss", 0) - rollups[pid].get("Pss_File", 0)
            + sum(PAGE_KB / mappers[pfn] for pfn in pages[pid])
            for pid in pages}


def figures_of(rollup):
    """kB figures of one process from its smaps_rollup fields: PSS, USS
    (its private pages), RSS, and its anonymous and shared-memory pages
    ("anon", proportional: Pss_Anon + Pss_Shmem; what a device cannot
    reclaim) of which "shmem"."""
    return {"pss": rollup.get("Pss", 0),
            "uss": rollup.get("Private_Clean", 0) + rollup.get("Private_Dirty", 0),
            "own": rollup.get("Pss", 0),    # until own_pss says otherwise
            "rss": rollup.get("Rss", 0),
            "anon": rollup.get("Pss_Anon", 0) + rollup.get("Pss_Shmem", 0),
            "shmem": rollup.get("Pss_Shmem", 0)}


class Sampler:
    """Samples of one process group: a root process and its descendants,
    each of a kind named by kind_of(pid) (the root's by root_kind when
    given). Kinds in left_out are sampled but kept out of the totals (the
    benchmark's own helpers, such as Chromium's trace service)."""

    def __init__(self, root_pid, kind_of, root_kind=None, left_out=()):
        self.root = root_pid
        self.kind_of = kind_of
        self.root_kind = root_kind
        self.left_out = set(left_out)
        self.samples = []
        self._cpu = {}       # pid: (kind, seconds); kept after the process ends

    def processes(self):
        out = [(self.root, self.root_kind or self.kind_of(self.root))]
        out += [(pid, self.kind_of(pid)) for pid in procmem.descendants(self.root)]
        return [(pid, kind) for pid, kind in out if kind != "gone"]

    def pids_of(self, kind):
        """Every process of this kind seen so far."""
        return {pid for pid, (k, _) in self._cpu.items() if k == kind}

    def take(self, t, **extra):
        """One sample at t seconds: {"t", "mem": {kind or "total": {field:
        kB}}, "cpu": {kind or "total": seconds so far}, **extra}. CPU time
        counts every process seen so far, also those that have ended."""
        mem = {"total": dict.fromkeys(FIELDS, 0)}
        procs = [(pid, kind, procmem.rollup_fields(pid)) for pid, kind in self.processes()]
        procs = [p for p in procs if p[2]]
        counted = {pid: rollup for pid, kind, rollup in procs if kind not in self.left_out}
        pages = {pid: file_pages(pid) for pid in counted}
        own = own_pss(counted, {pid: p for pid, p in pages.items() if p is not None})
        for pid, kind, rollup in procs:
            figures = figures_of(rollup)
            if own is not None and pid in own:
                figures["own"] = round(own[pid])
            slot = mem.setdefault(kind, dict.fromkeys(FIELDS, 0))
            for k, v in figures.items():
                slot[k] += v
                if kind not in self.left_out:
                    mem["total"][k] += v
            self._cpu[pid] = (kind, procmem.cpu_seconds(pid) or self._cpu.get(pid, (kind, 0.0))[1])
        cpu = {"total": 0.0}
        for kind, seconds in self._cpu.values():
            cpu[kind] = cpu.get(kind, 0.0) + seconds
            if kind not in self.left_out:
                cpu["total"] += seconds
        sample = dict(extra, t=t, mem=mem, cpu=cpu, own_measured=own is not None)
        self.samples.append(sample)
        return sample


def item_lists(log, since, paths=FEED_PATHS):
    """Times (Unix) of the item lists the stand-in served with status 200
    from since (Unix time) on; log: demorun.RequestLog."""
    return [r["time"] for r in log.all()
            if r["time"] >= since and r.get("status") == 200 and r.get("path") in paths]
