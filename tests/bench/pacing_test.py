#!/usr/bin/env python3
"""Chromium's feed driver in bench/worker-feed, on a clock the test moves:
it scrolls at the worker's feed-driver pace, follows the worker's count of
item lists as it grows and stops when it has as many, whatever the
benchmark's sampling costs."""
import os
import statistics
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import pacing  # noqa: E402


class Clock:
    def __init__(self):
        self.t = 0.0

    def __call__(self):
        return self.t

    def wait(self, seconds):
        self.t += max(seconds, 0.001)
        return False


class Page:
    """A feed page: each step from the `first_producing`-th on brings an
    item list `lag` seconds after it; a step takes 50 ms to evaluate."""

    def __init__(self, clock, lag=0.3, first_producing=0):
        self.clock = clock
        self.lag = lag
        self.first_producing = first_producing
        self.steps = 0
        self.arrivals = []

    def step(self):
        self.clock.t += 0.05
        if self.steps >= self.first_producing:
            self.arrivals.append(self.clock.t + self.lag)
        self.steps += 1

    def served(self):
        return sum(1 for t in self.arrivals if t <= self.clock.t)


class WorkerFeed(pacing.Goal):
    """The worker beside it: an item list a second from 2 s to 12 lists,
    its feeding over at 20 s."""

    def __init__(self, clock):
        super().__init__(None)
        self.clock = clock

    def get(self):
        t = self.clock()
        return max(0, min(12, int(t - 1))), t >= 20


class FeedDriverTest(unittest.TestCase):
    def drive(self, page, until=60):
        clock = page.clock
        driver = pacing.FeedDriver(page.step, lambda: clock() >= 3, page.served, WorkerFeed(clock), until,
                                   clock=clock, wait=clock.wait)
        driver.run()
        self.assertIsNone(driver.error)
        return driver

    def test_follows_the_worker_at_its_pace_and_stops_at_its_count(self):
        clock = Clock()
        page = Page(clock)
        driver = self.drive(page)
        self.assertEqual(driver.signed_in_at, 3)
        self.assertEqual(page.served(), 12)
        self.assertEqual(len(driver.steps), 12)          # no step once it had caught up
        gaps = [b - a for a, b in zip(driver.steps, driver.steps[1:])]
        self.assertGreaterEqual(min(gaps), pacing.FEED_STEP_S)
        self.assertAlmostEqual(statistics.median(gaps), pacing.FEED_STEP_S, delta=0.15)
        self.assertGreaterEqual(driver.done_at, 20)     # the worker's count became final then

    def test_slower_until_the_feed_produces(self):
        # The first two steps bring nothing: 1.5 s between steps until an
        # item list came, 1.0 s after.
        clock = Clock()
        driver = self.drive(Page(clock, first_producing=2))
        gaps = [round(b - a, 1) for a, b in zip(driver.steps, driver.steps[1:])]
        self.assertEqual(gaps[:2], [1.5, 1.5])
        self.assertEqual(gaps[2], 1.0)

    def test_a_feed_that_gives_nothing_is_stepped_until_the_end_of_feeding(self):
        clock = Clock()
        driver = self.drive(Page(clock, first_producing=10 ** 6), until=30)
        self.assertIsNone(driver.done_at)
        self.assertLessEqual(clock(), 30.2)
        self.assertEqual({round(b - a, 1) for a, b in zip(driver.steps, driver.steps[1:])},
                         {pacing.FEED_FIRST_STEP_S})
        self.assertGreater(driver.steps[-1], 30 - pacing.FEED_FIRST_STEP_S - 0.1)


if __name__ == "__main__":
    unittest.main()
