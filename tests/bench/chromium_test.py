#!/usr/bin/env python3
"""How bench/chromium.py starts Chromium and sorts its processes, without
Chromium: the DevTools pipe must reach the child as fds 3 and 4 whatever
numbers its ends had, and each process must be told by its kind."""
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import chromium  # noqa: E402


def in_child(body):
    """Runs body() in a forked child, whose descriptors it may rearrange
    freely; true when body returned true."""
    pid = os.fork()
    if pid == 0:
        ok = False
        try:
            ok = body()
        except BaseException as e:  # the child must never go back into unittest
            os.write(2, ("%r\n" % e).encode())
        os._exit(0 if ok else 1)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status) == 0


class PipeTest(unittest.TestCase):
    def test_the_pipe_reaches_the_child_wherever_its_ends_were(self):
        # The pipe ends first got fds 3 to 6 (a process with nothing else
        # open): fd 3 was already the read end the child needs as fd 3.
        def echo_through_child():
            os.closerange(3, 64)
            proc, to_child, from_child = chromium.spawn_with_pipe(["/bin/sh", "-c", "cat <&3 >&4"])
            to_child.write(b"{\"id\":1}\0")
            to_child.close()
            got = from_child.read()
            from_child.close()
            return proc.wait() == 0 and got == b"{\"id\":1}\0"
        self.assertTrue(in_child(echo_through_child))

    def test_fds_land_on_their_targets_inheritable(self):
        # (read end's fd, write end's fd) before placing them as 3 and 4:
        # already in place, swapped, and far away.
        for read_at, write_at in ((3, 4), (4, 3), (20, 21)):
            def place():
                os.closerange(3, 64)
                r, w = os.pipe()
                os.dup2(r, 40, inheritable=False)
                os.dup2(w, 41, inheritable=False)
                os.close(r)
                os.close(w)
                os.dup2(40, read_at, inheritable=False)
                os.dup2(41, write_at, inheritable=False)
                os.close(40)
                os.close(41)
                chromium.place_fds([(read_at, 3), (write_at, 4)])
                if not (os.get_inheritable(3) and os.get_inheritable(4)):
                    return False
                os.write(4, b"x")
                return os.read(3, 1) == b"x"
            with self.subTest(read_at=read_at, write_at=write_at):
                self.assertTrue(in_child(place))


class KindTest(unittest.TestCase):
    def test_kinds_from_command_lines(self):
        exe = b"/usr/lib/chromium/chromium"
        cases = [
            # the browser keeps its NUL-separated arguments
            (exe + b"\0--headless\0--remote-debugging-pipe\0about:blank\0", "browser"),
            # children rewrite theirs as one space-joined string
            (exe + b" --type=renderer --lang=en-US --renderer-client-id=5\0\0\0", "renderer"),
            (exe + b" --type=gpu-process --headless --use-angle=swiftshader\0", "gpu"),
            (exe + b" --type=utility --utility-sub-type=network.mojom.NetworkService --lang=en\0",
             "network"),
            (exe + b" --type=utility --utility-sub-type=storage.mojom.StorageService\0", "utility"),
            (exe + b" --type=zygote --no-zygote-sandbox\0", "zygote"),
            # the trace service runs only while the benchmark counts frames
            (exe + b" --type=utility --utility-sub-type=tracing.mojom.TracingService\0", "tracing"),
            # and an unrewritten child still counts by its --type
            (exe + b"\0--type=renderer\0--lang=en-US\0", "renderer"),
            (b"/usr/lib/chromium/chrome_crashpad_handler\0--database=/tmp\0", "crashpad"),
        ]
        for raw, kind in cases:
            with self.subTest(raw=raw):
                self.assertEqual(chromium.kind_from_cmdline(raw), kind)


if __name__ == "__main__":
    unittest.main()
