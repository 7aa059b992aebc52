"""Big cabinet files through the built binary: one larger than 4 GiB (sparse,
with text, markers, an address and a link past 4 GiB and a marker stretch
across the 4 GiB boundary), 100 MiB without a single line-feed or delete
byte, and 100 MiB of 'A'. The output is compared with bytes computed
independently here, and the peak memory of the run must stay flat."""

import hashlib
import os
import subprocess
import sys
import unittest

import e2e_util as u
import model
from e2e_util import Case

MIB = 1 << 20
# Peak resident memory of a cleaning run, whatever the size of the file.
RSS_BOUND = 16 * MIB
# The address sanitizer keeps shadow memory and a quarantine of freed blocks;
# its bound only shows that the memory does not grow with the file.
RSS_BOUND_SANITIZED = 32 * MIB
# A run that builds lists keeps up to 64 MiB of the cleaned text for the
# threads that build them, whatever the size of the file.
LIST_RING = 64 * MIB

# Runs the command given and reports the peak resident memory of that child
# alone (in KiB, as Linux counts ru_maxrss) on the error stream.
PEAK = ("import resource, subprocess, sys\n"
        "status = subprocess.call(sys.argv[1:], stdin=subprocess.DEVNULL)\n"
        "sys.stderr.write('%d\\n' % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
        "sys.exit(status)\n")



def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(MIB), b""):
            h.update(block)
    return h.hexdigest()


class Mini:
    """The cleaning rules for input without line-end bytes, 'A' or markers,
    fed block by block; a block from a state seen before is not worked
    through again."""

    def __init__(self):
        self.line = b""
        self.flag = 1
        self.memo = {}

    def _feed(self, line, flag, data):
        out = bytearray()
        line = bytearray(line)
        for c in data:
            if c == -1 or c < 0x20 or c > 0x7E:
                if c == 0x08:
                    line.append(c)
                else:
                    if flag:
                        line.append(0x20)
                    flag = 0
            else:
                line.append(c)
                flag = 1
            if len(line) > 90:
                k = line.rfind(b" ")
                if k >= 0:
                    out += line[:k] + b"\r\n"
                    del line[:k + 1]
                else:
                    out += line + b"\r\n"
                    line = bytearray()
        return bytes(out), bytes(line), flag

    def feed(self, block):
        key = (self.line, self.flag, block)
        if key not in self.memo:
            self.memo[key] = self._feed(self.line, self.flag, block)
        out, self.line, self.flag = self.memo[key]
        return out

    def end(self):
        """The end-of-file iteration."""
        out, self.line, self.flag = self._feed(self.line, self.flag, [-1])
        return out


def all_a(n):
    """The cleaned text of n bytes 'A': lines of 126, and a rest of more than
    90 characters written by the end-of-file iteration's wrap."""
    if n == 0:
        return b""
    full = (n - 1) // 126
    rest = n - 126 * full
    out = (b"A" * 126 + b"\r\n") * full
    if rest + 1 > 90:
        out += b"A" * rest + b"\r\n"
    return out


# Text, spaces, backspaces, run bytes and a stretch without a space; no line
# feed, no delete byte, no 'A'.
FLAT_BLOCK = (b"Dear Joe, about the cabinet \x00\x01 of mail\tand\r notes " * 6 + b"\x80\xff\x1a" + b"x" * 200 +
              b" tail\x08end ") * 3
FLAT_BLOCK = FLAT_BLOCK[:1024]


@unittest.skipIf(u.wrapped(), "sparse files and memory figures of the host")
class Big(Case):
    def run_measured(self, *args, timeout=600):
        proc = subprocess.run([sys.executable, "-c", PEAK] + u.command(*args), cwd=self.dir,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        lines = proc.stderr.decode().split()
        peak = int(lines[-1]) * 1024
        return u.Result(proc), peak

    def assertFlat(self, peak, lists=False):
        bound = RSS_BOUND_SANITIZED if u.sanitized() else RSS_BOUND
        if lists:
            bound += LIST_RING
        self.assertLess(peak, bound, "peak resident memory %.1f MiB" % (peak / MIB))

    def test_mini_rules_agree_with_the_model(self):
        # The block-wise rules used below, against the model, on small sizes.
        for byte in [b"A", b"\n", b"\x7f"]:
            self.assertNotIn(byte, FLAT_BLOCK)
        for k in [0, 1, 2, 3, 5, 8, 13]:
            with self.subTest(blocks=k):
                mini = Mini()
                out = b"".join(mini.feed(FLAT_BLOCK) for _ in range(k)) + mini.end()
                self.assertEqual(out, model.clean(FLAT_BLOCK * k))
        for n in list(range(0, 400)) + [1000, 4097]:
            self.assertEqual(all_a(n), model.clean(b"A" * n), n)

    def test_100_mib_without_line_ends(self):
        count = 100 * MIB // len(FLAT_BLOCK)
        path = os.path.join(self.dir, "FLAT.PFC")
        h = hashlib.sha256()
        size = 0
        mini = Mini()
        with open(path, "wb") as f:
            for _ in range(count):
                f.write(FLAT_BLOCK)
                out = mini.feed(FLAT_BLOCK)
                h.update(out)
                size += len(out)
        tail = mini.end()
        h.update(tail)
        size += len(tail)
        before = digest(path)
        for word in [None, "-be"]:
            with self.subTest(word=word):
                r, peak = self.run_measured("FLAT.PFC", *([word] if word else []))
                self.assertEqual(r.status, 0, r.console[-300:])
                self.assertEqual(os.path.getsize(os.path.join(self.dir, "FLAT.ASC")), size)
                self.assertEqual(digest(os.path.join(self.dir, "FLAT.ASC")), h.hexdigest())
                self.assertEqual(digest(path), before)
                self.assertFlat(peak, lists=word is not None)
        # Neither '@' nor "http://" in it.
        self.assertEqual(u.read(self.dir, "FLAT.eml"), b"")
        self.assertEqual(u.read(self.dir, "FLAT.bkm"), b"")

    def test_100_mib_of_a(self):
        n = 100 * MIB
        path = os.path.join(self.dir, "AAAA.PFC")
        with open(path, "wb") as f:
            for _ in range(100):
                f.write(b"A" * MIB)
        r, peak = self.run_measured("AAAA.PFC")
        self.assertEqual(r.status, 0, r.console[-300:])
        want = all_a(n)
        self.assertEqual(os.path.getsize(os.path.join(self.dir, "AAAA.ASC")), len(want))
        self.assertEqual(digest(os.path.join(self.dir, "AAAA.ASC")), hashlib.sha256(want).hexdigest())
        self.assertFlat(peak)

    def test_past_4_gib(self):
        # A marker stretch of 8192 bytes begins 100 bytes before 4 GiB; the
        # text, markers, address and link after it lie past 4 GiB. An offset
        # kept in 32 bits would send the skip back to the start of the file.
        head = b"first mail to ann@example.net AOLH here\nAAA AOLFRS x\n"
        stretch = b"AOLVM100" + b"skipped text bob@skipped.com\n" * 400
        stretch = stretch[:8192]
        tail = (b" after the stretch\nx AOLH y joe@Example.COM http://www.example.org/Page\n"
                b"AOLFAOLH z AAAA\nlast line without end")
        start = (1 << 32) - 100
        path = os.path.join(self.dir, "HUGE.PFC")
        with open(path, "wb") as f:
            f.write(head)
            f.seek(start)
            f.write(stretch + tail)
        self.assertGreater(os.path.getsize(path), 1 << 32)
        # Every zero byte after the first of a run only repeats the state of
        # the filter, so a short run stands for the hole in the model.
        asc = model.clean(head + b"\0" * 10000 + stretch + tail)
        self.assertIn(b"joe@Example.COM", asc)
        self.assertNotIn(b"skipped", asc)
        r, peak = self.run_measured("HUGE.PFC", "-be", timeout=900)
        self.assertEqual(r.status, 0, r.console[-300:])
        self.assertEqual(u.read(self.dir, "HUGE.ASC"), asc)
        self.assertEqual(u.read(self.dir, "HUGE.eml"), model.extract(asc, "email")[0])
        self.assertEqual(u.read(self.dir, "HUGE.bkm"), model.extract(asc, "page")[0])
        self.assertIn(b"joe@example.com", u.read(self.dir, "HUGE.eml"))
        self.assertFlat(peak, lists=True)


if __name__ == "__main__":
    u.main()
