#!/usr/bin/env python3
"""What bench/profile relies on and a profile cannot show to be wrong: the
ring buffers WebKit writes its marks into (handed out over the control
socket, read across the end of the ring), which mark a sample falls in,
and perf's lines."""
import mmap
import os
import socket
import struct
import sys
import time
import unittest

sys.dont_write_bytecode = True
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(TOP, "bench"))
import marks  # noqa: E402
import profile_split as split  # noqa: E402


def mark_frame(name, start_ns, duration_ns, group="WebKit (Web)", message=""):
    body = struct.pack("<q24s40s", duration_ns, group.encode(), name.encode()) + message.encode() + b"\0"
    length = (24 + len(body) + 7) & ~7
    frame = struct.pack("<HhiqB3xI", length, 0, 2, start_ns, marks.MARK_TYPE, 0) + body
    return frame + b"\0" * (length - len(frame))


def write(ring_map, size, frame):
    """What the writer does: the frame at the tail (across the end of the
    ring, which its double mapping makes contiguous), then the tail moved."""
    tail = struct.unpack_from("<I", ring_map, 4)[0]
    first = min(len(frame), size - tail)
    ring_map[marks.PAGE + tail:marks.PAGE + tail + first] = frame[:first]
    ring_map[marks.PAGE:marks.PAGE + len(frame) - first] = frame[first:]
    struct.pack_into("<I", ring_map, 4, (tail + len(frame)) % size)


class RingTest(unittest.TestCase):
    def test_frames_are_read_across_the_end_of_the_ring(self):
        ring = marks.Ring(0)
        frame = mark_frame("StyleRecalc", 5, 7)
        # Park head and tail just before the end, so the next frame wraps.
        edge = ring.size - len(frame) // 2 - 8
        ring.map[0:8] = struct.pack("<II", edge, edge)
        write(ring.map, ring.size, frame)
        write(ring.map, ring.size, mark_frame("PerformLayout", 20, 3, message="x"))
        got = [marks.parse_mark(f, 0) for f in ring.drain()]
        self.assertEqual([(m[3], m[4], m[5]) for m in got], [("StyleRecalc", 5, 7), ("PerformLayout", 20, 3)])
        self.assertEqual(got[1][6], "x")
        head, tail = struct.unpack_from("<II", ring.map, 0)
        self.assertEqual(head, tail)      # the writer may use the space again
        self.assertEqual(ring.drain(), [])

    def test_a_thread_gets_a_ring_over_the_control_socket_and_its_marks_arrive(self):
        collector = marks.MarkCollector()
        client = socket.socket(fileno=os.dup(collector.child_fd))
        collector.close_child_end()
        try:
            client.sendall(marks.REQUEST)
            msg, fds, _, _ = socket.recv_fds(client, 1, 1)
            self.assertEqual((msg, len(fds)), (b"\0", 1))
            size = os.lseek(fds[0], 0, os.SEEK_END)
            ring_map = mmap.mmap(fds[0], size)
            offset, body = struct.unpack_from("<II", ring_map, 8)
            self.assertEqual((offset, body), (marks.PAGE, size - marks.PAGE))
            write(ring_map, body, mark_frame("RenderingUpdate", 1000, 250))
            deadline = time.monotonic() + 10
            while not collector.marks and time.monotonic() < deadline:
                time.sleep(0.01)
        finally:
            client.close()
            got = collector.stop()
        self.assertEqual([(m[2], m[3], m[4], m[5]) for m in got], [("WebKit (Web)", "RenderingUpdate", 1000, 250)])


def mark(name, start, duration, message=""):
    return {"name": name, "start": start, "duration": duration, "message": message}


class SpansTest(unittest.TestCase):
    def test_a_sample_belongs_to_the_innermost_mark_with_a_part(self):
        spans = split.Spans([
            mark("GSource.dispatch", 0, 20, "MainThreadSharedTimer ⇒ keep"),   # no part of its own
            mark("WebCoreTimerExecution", 1, 10),
            mark("RenderingUpdate", 2, 6),
            mark("StyleRecalc", 3, 1),
            mark("SubresourceLoad", 2.5, 100),      # a load's span: not nested, never counts
            mark("GSource.dispatch", 21, 2, "[WebKit] RunLoop work ⇒ keep"),
        ])
        cases = ((0.5, None), (1.5, "script"), (2.7, "rendering update, rest"), (3.5, "style and layout"),
                 (4.5, "rendering update, rest"), (9, "script"), (15, None), (22, "messages between processes"),
                 (30, None))
        self.assertEqual([(t, spans.at(t)) for t, _ in cases], list(cases))


class SampleTest(unittest.TestCase):
    def test_perf_lines(self):
        cases = (
            ("   WPEWebProcess      30/30       3357.794598:      7f27583 [unknown] "
             "(/usr/lib/x86_64-linux-gnu/libWPEWebKit-2.0.so.1.11.5)",
             (3357.794598, 30, 30, "WPEWebProcess", "libWPEWebKit-2.0")),
            (" JSC Heap Collec      30/41          12.5:  ffffffff8232 pvm_irq_enable ([kernel.kallsyms])",
             (12.5, 30, 41, "JSC Heap Collec", "[kernel]")),
            ("   WPEWebProcess      30/30          13.0:      7f0000 ([JIT] tid 30)",
             (13.0, 30, 30, "WPEWebProcess", "[JIT]")),
        )
        for line, want in cases:
            with self.subTest(line=line):
                got = split.parse_sample(line)
                self.assertEqual(got[:4] + (split.library(got[4]),), want)


if __name__ == "__main__":
    unittest.main()
