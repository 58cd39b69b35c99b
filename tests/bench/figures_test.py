#!/usr/bin/env python3
"""The arithmetic behind bench/worker-feed's figures that a run cannot
check by itself: the fake /proc/meminfo rewritten in place, the group's
own PSS (also of a real process), and frames counted from now-and-then
log lines."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.dont_write_bytecode = True
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(TOP, "bench"))
sys.path.insert(0, os.path.join(TOP, "tools", "demo"))
import figures  # noqa: E402
import meminfo  # noqa: E402
import procmem  # noqa: E402
import sampling  # noqa: E402

# A process that maps a file privately, reads every page of it, and on
# request writes to the first few: each of those becomes a copy of its own.
# It reads every page again after writing (a write may split a mapping of
# a large page of the file, leaving the rest unmapped), and warms up its
# code paths on anonymous memory first, so that between the two looks the
# parent takes only the written pages change.
PRIVATE_MAPPING = textwrap.dedent("""
    import mmap, sys
    path, pages, written = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    size = mmap.PAGESIZE

    def touch(m, n, write):
        for i in range(n):
            if write:
                m[i * size] = 1
            else:
                m[i * size]

    scratch = mmap.mmap(-1, pages * size)
    touch(scratch, pages, False)
    touch(scratch, pages, True)
    with open(path, "rb") as f:
        m = mmap.mmap(f.fileno(), pages * size, flags=mmap.MAP_PRIVATE,
                      prot=mmap.PROT_READ | mmap.PROT_WRITE)
    touch(m, pages, False)
    print("read", flush=True)
    sys.stdin.readline()
    touch(m, written, True)
    touch(m, pages, False)
    print("written", flush=True)
    sys.stdin.readline()
""")


def fields(text):
    return {line.split(":")[0]: int(line.split()[1]) for line in text.splitlines()}


class MeminfoTest(unittest.TestCase):
    def test_every_rewrite_has_the_same_length_and_agrees_with_itself(self):
        # The file is rewritten in place under a bind mount: a shorter text
        # would leave the end of the last one behind.
        lengths = set()
        for available_kb, shmem_kb in ((560 * 1024, 0), (300 * 1024, 20000), (95 * 1024, 900000),
                                       (5000, 0), (0, 0), (-200000, 0), (10 ** 9, 0)):
            with self.subTest(available_kb=available_kb, shmem_kb=shmem_kb):
                text = meminfo.render(available_kb, shmem_kb)
                lengths.add(len(text))
                f = fields(text)
                self.assertEqual(f["MemAvailable"],
                                 max(0, min(available_kb, meminfo.TOTAL_KB - meminfo.SLAB_KB)))
                self.assertEqual(f["MemAvailable"],
                                 f["MemFree"] + f["Active(file)"] + f["Inactive(file)"] + f["SReclaimable"])
                self.assertEqual(f["MemTotal"], f["MemFree"] + f["Cached"] + f["AnonPages"] + f["Slab"])
                self.assertTrue(all(v >= 0 for v in f.values()), f)
        self.assertEqual(len(lengths), 1)


class OwnPssTest(unittest.TestCase):
    def test_file_pages_are_shared_only_within_the_group(self):
        kb = sampling.PAGE_KB
        rollups = {1: {"Pss": 100, "Pss_File": 30}, 2: {"Pss": 50, "Pss_File": 10}}
        # page 7 both map, 8 and 9 only the first, 10 only the second
        own = sampling.own_pss(rollups, {1: {7, 8, 9}, 2: {7, 10}})
        self.assertEqual(own, {1: 70 + 2.5 * kb, 2: 40 + 1.5 * kb})
        self.assertEqual(sum(own.values()), 110 + 4 * kb)   # each page once
        self.assertIsNone(sampling.own_pss(rollups, {}))

    def test_a_written_page_of_a_private_file_mapping_counts_once(self):
        # The written pages leave the file's pages and become the process's
        # own: its own PSS stays the same, and the file pages seen through
        # its page map fall by as many. The file lies in the working
        # directory (the build tree, on disk): a file on tmpfs would be
        # shared memory.
        pages, written = 512, 256
        with tempfile.TemporaryDirectory(dir=os.getcwd()) as tmp:
            path = os.path.join(tmp, "mapped")
            with open(path, "wb") as f:
                f.write(b"\x5a" * pages * os.sysconf("SC_PAGE_SIZE"))
            with subprocess.Popen([sys.executable, "-c", PRIVATE_MAPPING, path, str(pages), str(written)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) as child:
                looks = []
                for state in ("read", "written"):
                    self.assertEqual(child.stdout.readline().strip(), state)
                    file_pages = sampling.file_pages(child.pid)
                    self.assertIsNotNone(file_pages, "the page map needs root")
                    rollup = procmem.rollup_fields(child.pid)
                    looks.append((len(file_pages), sampling.own_pss({child.pid: rollup},
                                                                    {child.pid: file_pages})[child.pid]))
                    child.stdin.write("go\n")
                    child.stdin.flush()
        (read_pages, read_own), (written_pages, written_own) = looks
        slack = 8    # pages the interpreter may still touch between the looks
        self.assertAlmostEqual(written_own, read_own, delta=slack * sampling.PAGE_KB)
        self.assertAlmostEqual(read_pages - written_pages, written, delta=slack)


class FramesTest(unittest.TestCase):
    def test_frames_by_window(self):
        # (t, frames so far), exact, window while feeding, idle window,
        # end: frames in all, and per minute while feeding and idle (at
        # most, at least)
        cases = [
            # one point per frame (Chromium): exact
            ([(1, 1), (2, 2), (50, 3), (70, 4)], True, (0, 60), (60, 120), 120, (4, 3.0, 3.0, 1.0, 1.0)),
            # logged now and then (the worker), nothing new while idle:
            # only the line at exit, with the same count
            ([(10, 300), (20, 600), (119, 600)], False, (0, 60), (60, 120), 120, (600, 600.0, 300.0, 0.0, 0.0)),
            # frames while idle, or logged late from before it: only the
            # line at exit tells, so anything from none to all of them
            ([(10, 300), (119, 360)], False, (0, 60), (60, 120), 120, (360, 300.0, 0.0, 60.0, 0.0)),
            # frames all through: lines every 10 s bound it closely
            ([(t, 6 * t) for t in range(5, 120, 10)] + [(120, 720)], False, (0, 60), (60, 120), 120,
             (720, 330.0, 300.0, 390.0, 330.0)),
            # no idle window
            ([(10, 30)], False, (0, 60), None, 60, (30, 30.0, 0.0, None, None)),
        ]
        for points, exact, feeding, idle, end, expected in cases:
            with self.subTest(points=points):
                f = figures.frames(points, feeding, idle, end, exact)
                self.assertEqual((f["total"], f["feeding_per_min"], f["feeding_per_min_low"],
                                  f["idle_per_min"], f["idle_per_min_low"]), expected)
        self.assertIsNone(figures.frames([], (0, 60), (60, 120), 120))

    def test_worker_lines(self):
        lines = [(1.0, "[basic] frames rendered=12"), (2.0, "[zelvaron] batch saved n=1"),
                 (3.0, "[basic] frames rendered=x"), (11.5, "[basic] frames rendered=40")]
        self.assertEqual(figures.logged_frames(lines), [(1.0, 12), (11.5, 40)])


if __name__ == "__main__":
    unittest.main()
