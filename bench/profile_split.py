"""bench/profile's arithmetic: processor samples (perf) split into what
each process was doing, by its threads' names, the libraries the samples
fell in, and for the web process's main thread WebKit's own marks
(bench/marks.py) of the span the sample fell in.

The Debian packages carry no symbols of WebKit's internals, so a sample in
libWPEWebKit says only "the engine"; the marks say which part of it: the
innermost span open on the main thread when the sample was taken.
"""
import re

# The web process's main thread: the category of the innermost mark open
# at the sample. Marks of WebKit ("WebKit (Web)") and of GLib's main loop
# ("GLib", named by the source it dispatches), which nest on one thread.
MAIN_MARKS = (
    ("script", ("WebCoreTimerExecution", "EventLoopRun", "RAFCallback", "VMEntryScope", "FromJS")),
    ("style and layout", ("StyleRecalc", "RenderTreeBuild", "PerformLayout", "RenderTreeLayout",
                          "ComputeEventRegions", "UpdateTouchRegions")),
    ("painting", ("PaintLayer", "UpdateTiles", "RecordTile", "UpdateTile", "PaintTile", "DisplayListRecord",
                  "PaintSnapshot")),
    ("compositing", ("CompositingUpdate", "FlushPendingLayerChanges", "LayerFlush", "FinalizeRenderingUpdate",
                     "BuildTransaction", "FlushCompositingState")),
    ("rendering update, rest", ("RenderingUpdate", "LayerTreeHostRenderingUpdate",
                                "RenderingUpdateRunLoopObserver", "PerformOpportunisticallyScheduledTasks")),
    ("parsing", ("ParseHTML",)),
    ("garbage collection", ("IncrementalSweep",)),
)
# GLib's dispatch marks carry the source's name as their message.
MAIN_SOURCES = (
    ("garbage collection", ("JSRunLoopTimer",)),
    ("messages between processes", ("[WebKit] RunLoop work", "[WebKit] Socket monitor")),
    ("memory measurement", ("MemoryPressureHandler",)),
)
# Spans that do not nest: they last across main-loop iterations (a load,
# a whole iteration with its wait).
NOT_NESTED = {"SubresourceLoad", "MainResourceLoad", "FetchCookies", "g_main_context_iterate",
              "GSource.prepare", "GSource.check", "g_source_attach"}

# Threads of a process by name (the kernel keeps 15 bytes; WebKit keeps the
# end of longer names): (category, substrings).
WEB_THREADS = (
    ("script compilation (JIT threads)", ("JITWorker", "DFG", "FTL", "Baseline", "JIT Worklist")),
    ("garbage collection", ("ollector Thread", "Heap Collector", "HeapHelper", "Heap Helper")),
    ("rasterising (Skia threads)", ("SkiaCPU", "Skia")),
    ("compositing (compositor thread)", ("Compositor",)),
    ("display refresh (vblank thread)", ("VBlank",)),
    ("messages between processes", ("ReceiveQueue", "IPC")),
)
GL_LIBRARIES = ("libLLVM", "libgallium", "libEGL", "libGLESv2", "libGLX", "libGL.", "libgbm", "libdrm")
TLS_LIBRARIES = ("libgnutls", "libnettle", "libhogweed", "libtasn1", "libp11-kit", "libgmp", "libidn2")

LINE = re.compile(r"^\s*(?P<comm>.*?)\s+(?P<pid>-?\d+)/(?P<tid>\d+)\s+(?P<time>\d+\.\d+):\s+"
                  r"(?P<ip>[0-9a-f]+)\s+(?P<rest>.*)$")


def parse_sample(line):
    """One line of `perf script -F comm,pid,tid,time,ip,dso` (a symbol
    may come between): (time s, pid, tid, thread name, library path) or
    None. The library is the last parenthesis; no path holds one."""
    m = LINE.match(line)
    if not m:
        return None
    rest = m.group("rest")
    dso = rest[rest.rfind("(") + 1:-1] if rest.endswith(")") else ""
    return (float(m.group("time")), int(m.group("pid")), int(m.group("tid")), m.group("comm"), dso)


def library(dso):
    """A short name of a sample's library: "libc", "[kernel]", "[JIT]"..."""
    if dso.startswith("[kernel"):
        return "[kernel]"
    if dso.startswith("[JIT]") or dso.startswith("//anon") or dso.startswith("/memfd:"):
        return "[JIT]"
    if dso.startswith("["):
        return dso
    base = dso.rsplit("/", 1)[-1]
    return base.split(".so")[0] if ".so" in base else base


def main_mark_category(name, message):
    for category, names in MAIN_MARKS:
        if name in names:
            return category
    if name == "GSource.dispatch":
        for category, prefixes in MAIN_SOURCES:
            if any(message.startswith(p) for p in prefixes):
                return category
    return None


class Spans:
    """The marks of one thread, asked in time order which innermost one
    (with a category) was open at a time. Marks nest: a mark opened later
    than another and still open is inside it."""

    def __init__(self, marks):
        # (start s, end s, category) of the marks that have a category
        self.marks = sorted(((m["start"], m["start"] + m["duration"], main_mark_category(m["name"], m["message"]))
                             for m in marks if m["name"] not in NOT_NESTED), key=lambda m: (m[0], -m[1]))
        self.next = 0
        self.stack = []

    def at(self, t):
        """The innermost category open at t (times must not go back)."""
        while self.next < len(self.marks) and self.marks[self.next][0] <= t:
            mark = self.marks[self.next]
            self.next += 1
            while self.stack and self.stack[-1][1] <= mark[0]:
                self.stack.pop()
            self.stack.append(mark)
        while self.stack and self.stack[-1][1] <= t:
            self.stack.pop()
        for mark in reversed(self.stack):
            if mark[2] is not None and mark[1] > t:
                return mark[2]
        return None


def web_category(sample, spans):
    """What a web-process sample was spent on."""
    _, pid, tid, comm, dso = sample
    lib = library(dso)
    if tid == pid:
        if lib == "[JIT]":
            return "script"
        if lib.startswith(GL_LIBRARIES):
            return "GL driver on the main thread"
        category = spans.at(sample[0]) if spans else None
        return category or "main thread, outside any mark"
    for category, names in WEB_THREADS:
        if any(n in comm for n in names):
            return category
    return other_thread(comm)


def other_thread(comm):
    """A thread of no known part, by its name without numbers. A thread
    nobody named carries its process's name."""
    if comm.startswith(("WPEWebProcess", "collection-work", "WPENetworkProce")):
        return "threads without a name"
    return "thread %s" % (comm.rstrip("0123456789$:") or "unnamed")


def worker_category(sample, own_program):
    _, pid, tid, comm, dso = sample
    lib = library(dso)
    if tid != pid:
        return other_thread(comm)
    if lib == own_program:
        return "main thread: the worker's own code"
    if lib.startswith("libWPEWebKit"):
        return "main thread: WebKit (messages, the view)"
    if lib == "[kernel]":
        return "main thread: kernel"
    return "main thread: C library, GLib and the rest"


def network_category(sample):
    _, pid, tid, comm, dso = sample
    lib = library(dso)
    where = "main thread" if tid == pid else "other threads"
    if lib.startswith(TLS_LIBRARIES):
        return where + ": TLS"
    if lib.startswith("libsoup"):
        return where + ": HTTP (libsoup)"
    if lib.startswith("libWPEWebKit"):
        return where + ": WebKit"
    if lib == "[kernel]":
        return where + ": kernel"
    return where + ": C library, GLib and the rest"
