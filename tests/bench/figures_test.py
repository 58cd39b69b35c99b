#!/usr/bin/env python3
"""The arithmetic behind bench/worker-feed's figures that a run cannot
check by itself: the fake /proc/meminfo rewritten in place, the group's
own PSS, and frames counted from now-and-then log lines."""
import os
import sys
import unittest

sys.dont_write_bytecode = True
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(TOP, "bench"))
sys.path.insert(0, os.path.join(TOP, "tools", "demo"))
import figures  # noqa: E402
import meminfo  # noqa: E402
import sampling  # noqa: E402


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
