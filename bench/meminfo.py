"""A small device's /proc/meminfo for bench/worker-feed: a file bind-mounted
over /proc/meminfo in the benchmark's own mount namespace (script/in-root
makes one), either fixed or, with `falling`, rewritten every second so
that the memory available falls as the measured processes grow, as it does
on a device where the video player lives beside them.

The file is rewritten in place with lines of fixed width (a bind mount
follows the inode, so it cannot be replaced by a rename); a reader may in
principle see a line half old and half new, one second's change apart.
"""
import os

PATH = "/tmp/zv-bench-meminfo"
TOTAL_KB = 1015808          # a 1 GB device after the kernel's own reservations
SLAB_KB = 40 * 1024          # of which 1/4 reclaimable
FREE_SHARE = 0.7             # of what is available, the rest is page cache
COUNTS = ("anon", "pss")


def render(available_kb, shmem_kb=0):
    """The whole meminfo text for this much available memory. The fields
    WebKit's memory-pressure monitor and the worker read (MemTotal,
    MemFree, MemAvailable, Active(file), Inactive(file), SReclaimable) agree
    with each other: MemAvailable = MemFree + file pages + SReclaimable."""
    available_kb = max(0, min(int(available_kb), TOTAL_KB - SLAB_KB))
    reclaimable_slab = min(SLAB_KB // 4, available_kb)
    file_pages = int((available_kb - reclaimable_slab) * (1 - FREE_SHARE))
    free = available_kb - reclaimable_slab - file_pages
    shmem = min(int(shmem_kb), TOTAL_KB - SLAB_KB - available_kb)
    anon = TOTAL_KB - SLAB_KB - free - file_pages - shmem
    active_file = file_pages // 2
    fields = [
        ("MemTotal", TOTAL_KB), ("MemFree", free), ("MemAvailable", available_kb),
        ("Buffers", 0), ("Cached", file_pages + shmem), ("SwapCached", 0),
        ("Active", anon // 2 + active_file),
        ("Inactive", anon - anon // 2 + shmem + file_pages - active_file),
        ("Active(anon)", anon // 2), ("Inactive(anon)", anon - anon // 2 + shmem),
        ("Active(file)", active_file), ("Inactive(file)", file_pages - active_file),
        ("Unevictable", 0), ("Mlocked", 0), ("SwapTotal", 0), ("SwapFree", 0),
        ("AnonPages", anon), ("Shmem", shmem), ("Slab", SLAB_KB),
        ("SReclaimable", reclaimable_slab), ("SUnreclaim", SLAB_KB - reclaimable_slab),
    ]
    return "".join("%-16s%10d kB\n" % (name + ":", kb) for name, kb in fields)


def available_kb(text):
    for line in text.splitlines():
        if line.startswith("MemAvailable:"):
            return int(line.split()[1])
    return None


class FakeMeminfo:
    """`available_mb` available before the measured processes start; with
    `falling`, less what they use (counted by `count`: "anon" their
    anonymous and shared-memory pages, file pages being reclaimable page
    cache; "pss" their whole proportional set size, as the group's own PSS
    of bench/sampling.py: what it would be on a device where nothing else
    maps the same libraries), rewritten by update() with each of the
    benchmark's one-second samples."""

    def __init__(self, available_mb, falling=False, count="anon"):
        self.base_kb = available_mb * 1024
        self.falling = falling
        self.count = count
        self._fd = None
        self.lowest_kb = self.base_kb

    def mount(self):
        with open(PATH, "w") as f:
            f.write(render(self.base_kb))
        if os.system("mount --bind %s /proc/meminfo" % PATH) != 0:
            raise OSError("--available-mb needs root in a private mount namespace: run the benchmark "
                          "through script/in-root")
        self._fd = os.open(PATH, os.O_WRONLY)

    def update(self, used):
        """used: {"anon": kB, "shmem": kB, "own": kB} of the measured
        processes now (None: nothing runs). Returns the kB now available."""
        if not self.falling or self._fd is None:
            return self.base_kb
        if used is None:
            available, shmem = self.base_kb, 0
        else:
            available, shmem = self.base_kb - used["anon" if self.count == "anon" else "own"], used["shmem"]
        text = render(available, shmem).encode()
        os.pwrite(self._fd, text, 0)   # the same length every time: nothing to truncate
        kb = available_kb(text.decode())
        self.lowest_kb = min(self.lowest_kb, kb)
        return kb

    def reset(self):
        self.update(None)
        self.lowest_kb = self.base_kb


def seen_by(pid):
    """What /proc/meminfo says to this process (through its own root, so a
    sandbox's own /proc shows): "fake" when it is this benchmark's file,
    "real" otherwise, None when the process is gone."""
    try:
        with open("/proc/%d/root/proc/meminfo" % pid) as f:
            text = f.read()
    except OSError:
        return None
    first = text.split("\n", 1)[0].split()
    return "fake" if len(first) >= 2 and first[1] == str(TOTAL_KB) else "real"
