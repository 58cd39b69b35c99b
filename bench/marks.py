"""WebKit's own marks of what its threads are doing (script entered, style,
layout, painting, rendering updates...), received as a profiler would.

WebKit built with Sysprof's capture library writes a mark at the end of
each such span when the environment names a control socket
(SYSPROF_CONTROL_FD): each writing thread asks over that socket for a
shared ring buffer ("CreatRing\\0", answered with one byte and a memfd) and
writes its frames there. This module is the other end: it hands out rings
and drains them. Mark frames (type 10) carry the start on CLOCK_MONOTONIC
in nanoseconds, the duration, a group (the process: "WebKit (Web)") and
the mark's name.
"""
import mmap
import os
import select
import socket
import struct
import threading

REQUEST = b"CreatRing\0"
FRAME = struct.Struct("<HhiqB")   # len, cpu, pid, time, type (then padding to 24)
FRAME_SIZE = 24
MARK_TYPE = 10
MARK = struct.Struct("<q24s40s")  # duration, group, name; the message follows
HEADER = struct.Struct("<IIII")   # head, tail, offset, size
PAGE = mmap.PAGESIZE
BODY_PAGES = 512                  # 2 MB a ring: a busy thread's marks for a second or more


class Ring:
    def __init__(self, index):
        self.index = index
        self.fd = os.memfd_create("zv-marks-ring", 0)
        self.size = BODY_PAGES * PAGE
        os.ftruncate(self.fd, PAGE + self.size)
        self.map = mmap.mmap(self.fd, PAGE + self.size)
        self.map[0:16] = HEADER.pack(0, 0, PAGE, self.size)

    def drain(self):
        """The frames written since the last call, as bytes objects."""
        head, tail = struct.unpack_from("<II", self.map, 0)
        if head == tail:
            return []
        if tail > head:
            data = self.map[PAGE + head:PAGE + tail]
        else:
            data = self.map[PAGE + head:PAGE + self.size] + self.map[PAGE:PAGE + tail]
        frames, pos = [], 0
        while pos + FRAME_SIZE <= len(data):
            length = struct.unpack_from("<H", data, pos)[0]
            if length < FRAME_SIZE or pos + length > len(data):
                break
            frames.append(data[pos:pos + length])
            pos += length
        struct.pack_into("<I", self.map, 0, (head + pos) % self.size)
        return frames


def parse_mark(frame, ring):
    """(ring, pid, group, name, start_ns, duration_ns, message) or None."""
    _, _, pid, time, kind = FRAME.unpack_from(frame, 0)
    if kind != MARK_TYPE or len(frame) < FRAME_SIZE + MARK.size:
        return None
    duration, group, name = MARK.unpack_from(frame, FRAME_SIZE)
    return (ring, pid, text(group), text(name), time, duration, text(frame[FRAME_SIZE + MARK.size:]))


def text(raw):
    return raw.split(b"\0")[0].decode("utf-8", "replace")


class MarkCollector:
    """Serves the control socket on a thread of its own and keeps every
    mark received. child_fd goes to the profiled program (inheritable), as
    SYSPROF_CONTROL_FD."""

    def __init__(self):
        self._ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        self.child_fd = theirs.detach()
        os.set_inheritable(self.child_fd, True)
        self.rings = []
        self.marks = []
        self._pending = b""
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def close_child_end(self):
        """Once the program has started with its copy."""
        if self.child_fd >= 0:
            os.close(self.child_fd)
            self.child_fd = -1

    def _serve(self):
        sock = self._ours
        while not self._stop.is_set():
            if sock is None:
                self._stop.wait(0.05)
            elif select.select([sock], [], [], 0.05)[0]:
                data = sock.recv(4096)
                if not data:
                    sock = None     # every copy of the other end has closed
                self._pending += data
                while sock and REQUEST in self._pending:
                    self._pending = self._pending.split(REQUEST, 1)[1]
                    ring = Ring(len(self.rings))
                    self.rings.append(ring)
                    socket.send_fds(sock, [b"\0"], [ring.fd])
            self._drain()
        self._drain()

    def _drain(self):
        for ring in list(self.rings):
            for frame in ring.drain():
                mark = parse_mark(frame, ring.index)
                if mark:
                    self.marks.append(mark)

    def stop(self):
        """Drains the rings a last time, closes everything and returns the
        marks: (ring, pid, group, name, start ns, duration ns, message)."""
        self._stop.set()
        self._thread.join(5)
        self.close_child_end()
        self._ours.close()
        for ring in self.rings:
            ring.map.close()
            os.close(ring.fd)
        return self.marks
