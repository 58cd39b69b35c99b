#!/usr/bin/env python3
"""bench/worker-feed's processor quota (--cpu-quota): a process that joins
the cgroup before it runs is held to its share of a core from its first
instruction, and the cgroup goes away at the end with whatever still runs
in it. Needs root (cgroups), as the benchmark does."""
import os
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(TOP, "bench"))
sys.path.insert(0, os.path.join(TOP, "tools", "demo"))
import cpuquota  # noqa: E402
import procmem  # noqa: E402


class CpuQuotaTest(unittest.TestCase):
    def setUp(self):
        self.quota = cpuquota.CpuQuota(10, prefix="zv-bench-test-")
        self.addCleanup(self.remove)

    def remove(self):
        if self.quota.dir:
            self.assertIsNone(self.quota.remove())

    def test_a_busy_process_gets_its_share_and_no_more(self):
        # At 10 % of a core, 0.3 s of processor time take about 3 s (30
        # periods of 100 ms; the kernel notices an overrun within a tick,
        # so a period may give a few ms more); without the quota they take
        # 0.3 s. A busy machine only makes it slower.
        started = time.monotonic()
        busy = subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"], preexec_fn=self.quota.join)
        try:
            self.assertEqual(self.quota.pids(), [busy.pid])
            deadline = started + 20
            while procmem.cpu_seconds(busy.pid) < 0.3 and time.monotonic() < deadline:
                time.sleep(0.05)
            took = time.monotonic() - started
            self.assertGreaterEqual(procmem.cpu_seconds(busy.pid), 0.3, "never ran 0.3 s in 20 s")
        finally:
            busy.kill()
            busy.wait()
        self.assertGreater(took, 1.5)
        throttling = self.quota.throttling()
        self.assertGreaterEqual(throttling["throttled"], 10, throttling)
        self.assertGreater(throttling["throttled_s"], 0.5, throttling)

    def test_removed_with_what_still_runs_in_it(self):
        # The children a joined process starts are in it too, and end with
        # it: nothing is left behind, even when the benchmark failed.
        parent = subprocess.Popen(["/bin/sh", "-c", "sleep 600 & sleep 600 & wait"], preexec_fn=self.quota.join)
        deadline = time.monotonic() + 20
        while len(self.quota.pids()) < 3 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(len(self.quota.pids()), 3)
        directory = self.quota.dir
        self.assertIsNone(self.quota.remove())
        self.assertFalse(os.path.exists(directory))
        self.assertEqual(parent.wait(10), -9)


if __name__ == "__main__":
    unittest.main()
