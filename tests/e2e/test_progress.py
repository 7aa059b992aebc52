"""The console as the run goes: the progress line on standard error at a
real pseudo-terminal, redrawn in place and cleared before the console is
written again, never when standard error is a file; standard output's
bytes the same either way.

The runs export the mail of a file of 300000 small records, which takes
more than the second after which the line is first drawn; a run that
still took less (a much faster machine) skips its test.
"""

import os
import re
import subprocess
import time
import tty
import unittest

import cabinet_util as cab
import e2e_util as u
from e2e_util import Case

mc = cab.generator()

RECORDS = 300000
DRAW = re.compile(rb"\r(cleaning|extracting [a-z ]+|exporting [a-z]+)(: [^\r\n]*)?")
CLEAR = re.compile(rb"\r +\r")


def posix_only(test):
    return unittest.skipIf(u.wrapped() or os.name != "posix", "needs the host's pseudo-terminals")(test)


def read_all(fd):
    data = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return data
        if not chunk:
            return data
        data += chunk


class Progress(Case):
    def big(self, name="BIG.PFC"):
        """A file of many small mail records and no cabinet structure: its
        export takes a few seconds of formatting, whatever the disk."""
        first = mc.block(mc.sub_item(1, 2, 0) + mc.sub_item(2, 2, 1) + mc.sub_item(3, 4, 7) +
                         mc.sub_item(5, 5, b"12/2/2001 6:18:53 PM") + mc.sub_item(6, 5, b"Ann <ann@example.com>") +
                         mc.sub_item(10, 5, b"Hello"))
        rec = mc.record(first + mc.data_block(0, b"Some text, http://www.example.com/ and bob@example.org.\r\n" * 3))
        u.write(self.dir, name, b"\0" * 16 + rec * RECORDS)
        return name

    def run_pty(self, args, both=False, long=True):
        """Runs with standard error (and with `both` standard output too) on
        a raw pseudo-terminal; returns (status, stdout or None, what the
        terminal got)."""
        master, slave = os.openpty()
        tty.setraw(slave)
        p = subprocess.Popen(u.command(*args), cwd=self.dir, stdin=subprocess.DEVNULL,
                             stdout=slave if both else subprocess.PIPE, stderr=slave)
        os.close(slave)
        started = time.monotonic()
        out = None if both else p.stdout.read()
        terminal = read_all(master)
        p.wait(timeout=300)
        took = time.monotonic() - started
        os.close(master)
        if not both:
            p.stdout.close()
        if long and took < 1.5 and not DRAW.search(terminal):
            # The file's pages came too fast for a run of over a second.
            self.skipTest("the run took %.2f s, too short for the line" % took)
        return p.returncode, out, terminal

    def plain(self, args):
        r = u.run(self.dir, *args, stdin=None, timeout=300)
        self.assertEqual(r.status, 0)
        return r

    @posix_only
    def test_line_on_a_terminal_and_none_in_a_file(self):
        name = self.big()
        args = [name, "--mbox"]
        status, out, terminal = self.run_pty(args)
        plain = self.plain(args)
        warning = u.not_a_cabinet(name)
        self.assertEqual(plain.stderr, warning)  # a file: no line, no codes
        self.assertEqual(status, 0)
        self.assertEqual(out, plain.raw)
        draws = [m.group(0) for m in DRAW.finditer(terminal)]
        self.assertTrue(draws, terminal[:300])
        for d in draws:
            self.assertRegex(d, rb"^\r(cleaning: \d+% of \d+ MB|exporting mail: \d+ messages) *$")
            self.assertLessEqual(len(d.rstrip(b" ")), 80)
        # The counts only grow, and the line is cleared at the end.
        counts = [int(m.group(1)) for d in draws for m in [re.search(rb"exporting mail: (\d+)", d)] if m]
        self.assertTrue(counts, draws[-3:])
        self.assertEqual(counts, sorted(counts))
        self.assertLessEqual(counts[-1], RECORDS)
        self.assertRegex(terminal, rb"\r +\r$")
        self.assertEqual(CLEAR.sub(b"", DRAW.sub(b"", terminal)), warning)

    @posix_only
    def test_stage_lines_and_the_line_share_one_terminal(self):
        name = self.big()
        args = [name, "-e", "--mbox"]
        status, _, terminal = self.run_pty(args, both=True)
        plain = self.plain(args)
        self.assertEqual(status, 0)
        self.assertTrue(DRAW.search(terminal), terminal[-300:])
        # Taken out, the lines and their clearing leave the console's text
        # as it is in a file, the warning after the cleaning's stage line;
        # each line stood on a line of its own.
        stage = b"\nCLEANING PFC FILE: BIG.PFC\n"
        want = plain.raw.replace(stage, stage + u.not_a_cabinet(name))
        # The title screen clears the terminal first.
        bare = terminal.replace(b"\x1b[2J\x1b[H", b"", 1)
        self.assertEqual(CLEAR.sub(b"", DRAW.sub(b"", bare)), want)
        for m in DRAW.finditer(bare):
            before = CLEAR.sub(b"", DRAW.sub(b"", bare[:m.start()]))
            self.assertTrue(before.endswith(b"\n"), before[-80:])

    @posix_only
    def test_a_short_run_draws_nothing(self):
        u.write(self.dir, "MAIL.PFC", u.cabinet("mail joe@example.com and http://www.example.com/ here"))
        status, out, terminal = self.run_pty(["MAIL.PFC", "-be"], long=False)
        self.assertEqual(status, 0)
        self.assertEqual(terminal, u.not_a_cabinet("MAIL.PFC"))
        self.assertEqual(out, self.plain(["MAIL.PFC", "-be"]).raw)


if __name__ == "__main__":
    u.main()
