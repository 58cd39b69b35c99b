"""Chromium's drivers for bench/worker-feed, each on a thread and a timer of
its own, so that what the benchmark's sampling costs never sets their pace.

On the feed Chromium follows the worker, which runs beside it: it scrolls at
the worker's feed-driver pace (a step 1.0 s after the last once the feed has
produced an item list, 1.5 s before) while it has been served fewer item
lists than the worker so far, waits when it has caught up, and stops once
it has as many as the worker had when its feeding ended. On a collection
page it scrolls at the scan step's pace (first after 4 s, then every 2 s,
20 times at most).
"""
import threading
import time

FEED_STEP_S = 1.0            # the feed driver's interval once a pass has produced items
FEED_FIRST_STEP_S = 1.5      # and before
COLLECTION_FIRST_STEP_S = 4.0
COLLECTION_STEP_S = 2.0
COLLECTION_STEPS = 20


class Goal:
    """The item lists the worker has been served so far, read live through
    count() (its stand-in's request log) so that Chromium follows it at
    once, and, once its feeding has ended, the final count (those served
    while feeding), set by the worker's thread."""

    def __init__(self, count):
        self._count = count
        self._lock = threading.Lock()
        self._final = None

    def finish(self, count):
        """count: the worker's final count; None: it is feeding again."""
        with self._lock:
            self._final = count

    def get(self):
        """(count, whether it is final)."""
        with self._lock:
            final = self._final
        return (final, True) if final is not None else (self._count(), False)


class Driver(threading.Thread):
    """Steps a browser on a timer of its own until `until` (seconds on
    `clock`) or until decide() says it is done. step() runs the step (it
    returns once the page has run it); decide(now) says "step", "done" or
    how many seconds to wait at most. Step times are kept in `steps`."""

    def __init__(self, step, until, clock=time.monotonic, wait=None):
        super().__init__(daemon=True)
        self._step = step
        self.until = until
        self.clock = clock
        self._stop = threading.Event()
        self._wait = wait or self._stop.wait
        self.steps = []
        self.done_at = None
        self.error = None

    def stop(self):
        self._stop.set()
        if self.is_alive():
            self.join()

    def ready(self):
        """True once stepping may start; waits of 0.25 s until then."""
        return True

    def run(self):
        try:
            while not self._stop.is_set() and self.clock() < self.until:
                if not self.ready():
                    self._wait(0.25)
                    continue
                now = self.clock()
                action = self.decide(now)
                if action == "done":
                    self.done_at = now
                    return
                if action == "step":
                    self.steps.append(now)
                    self._step()
                else:
                    self._wait(min(action, self.until - now))
        except Exception as e:     # reported by the benchmark after the run
            self.error = e


class FeedDriver(Driver):
    """Chromium on the feed, following the worker's count (Goal). signed_in()
    tells when the sign-in has landed on the feed; served() is the item
    lists served to Chromium so far."""

    def __init__(self, step, signed_in, served, goal, until, **kw):
        super().__init__(step, until, **kw)
        self._signed_in = signed_in
        self._served = served
        self._goal = goal
        self.signed_in_at = None

    def ready(self):
        if self.signed_in_at is None and self._signed_in():
            self.signed_in_at = self.clock()
        return self.signed_in_at is not None

    def decide(self, now):
        lists = self._served()
        goal, final = self._goal.get()
        if lists >= goal:
            return "done" if final else 0.1
        if not self.steps:
            return "step"
        due = self.steps[-1] + (FEED_STEP_S if lists else FEED_FIRST_STEP_S)
        return "step" if now >= due else min(0.1, due - now)


class CollectionDriver(Driver):
    """Chromium on a collection page: the scan step's pace from `start`."""

    def __init__(self, step, start, until, **kw):
        super().__init__(step, until, **kw)
        self._start = start

    def decide(self, now):
        if len(self.steps) >= COLLECTION_STEPS:
            return "done"
        due = self.steps[-1] + COLLECTION_STEP_S if self.steps else self._start + COLLECTION_FIRST_STEP_S
        return "step" if now >= due else min(0.1, due - now)
