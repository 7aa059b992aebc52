"""Hostile cabinets through the built binary, every export asked for: each
case ends with status 0, exports every intact message with its body, marks
the bodies that cannot be had, counts what it skipped, and stays under its
memory bound, read from the child's resource usage.  The small cases are
files under tests/hostile/; the big ones (bombs, bodies of hundreds of MiB,
300,000 favourites, an index of a quarter of a billion entries) are written
at test time and run only on a build that is neither sanitized nor run
under an emulator, whose memory and time say nothing of the program.  The
big cases run again under a limit of 100 MiB on the address space
(ulimit -v), and so does a generated cabinet of ordinary mail, whose
exports must be the same bytes as without the limit.
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import cabinet_util as cab
import e2e_util as u
import hostile
from e2e_util import Case

MIB = 1 << 20
BOUND = 64 * MIB
LIMIT = 100 * MIB


def heavy_skip():
    """Why the big cases cannot run here, or None."""
    if u.wrapped():
        return "memory and time of the host under an emulator"
    if u.sanitized():
        return "a sanitized build: its shadow memory rules out the bounds and the address-space limit"
    return None


PEAK = ("import os, resource, subprocess, sys\n"
        "limit = int(sys.argv[1])\n"
        "def pre():\n"
        "    if limit:\n"
        "        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))\n"
        "p = subprocess.Popen(sys.argv[2:], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,\n"
        "                     stderr=subprocess.PIPE, preexec_fn=pre)\n"
        "out = p.stdout.read()\n"
        "err = p.stderr.read()\n"
        "_, status, usage = os.wait4(p.pid, 0)\n"
        "sys.stdout.buffer.write(out)\n"
        "sys.stderr.buffer.write(err)\n"
        "sys.stderr.write('\\npeak %d\\n' % (usage.ru_maxrss * 1024))\n"
        "sys.exit(os.waitstatus_to_exitcode(status))\n")


class Run:
    def __init__(self, folder, typed, limit=None, options=cab.EXPORT_OPTIONS):
        command = [sys.executable, "-S", "-c", PEAK, str(limit or 0)] + u.command(typed, *options)
        start = time.monotonic()
        proc = subprocess.run(command, cwd=folder, capture_output=True, timeout=900)
        self.seconds = time.monotonic() - start
        self.status = proc.returncode
        err = proc.stderr.rsplit(b"\npeak ", 1)
        self.peak = int(err[1]) if len(err) == 2 else None
        # With the console's line ends of the system built for (CR LF on Windows).
        nl = u.newline()
        self.console = proc.stdout.decode("latin-1").replace(nl, "\n")
        self.stderr = err[0].replace(nl.encode(), b"\n")


def mbox_messages(path):
    """(subject, damaged, sha256 of the body as stored) of each message,
    read a line at a time so that bodies of hundreds of MiB cost nothing."""
    out = []
    with open(path, "rb") as f:
        state = None
        subject, damaged, digest = None, False, None
        previous_blank = True
        for line in f:
            if previous_blank and line.startswith(b"From ") and state != "header":
                if state == "body":
                    out.append((subject, damaged, digest))
                state, subject, damaged, digest = "header", None, False, hashlib.sha256()
                previous_blank = False
                continue
            if state == "header":
                if line == b"\n":
                    state = "body"
                    previous_blank = False
                    continue
                elif line.startswith(b"Subject: "):
                    subject = line[9:].rstrip(b"\n").decode("latin-1")
                elif line == b"X-DROMBIX-Damaged: body\n":
                    damaged = True
            elif state == "body":
                # The blank line that ends the message is not the body's.
                if previous_blank:
                    digest.update(b"\n")
                if line != b"\n":
                    digest.update(line)
            previous_blank = line == b"\n"
        if state == "body":
            out.append((subject, damaged, digest))
    return [(s, d, h.hexdigest()) for s, d, h in out]


def eml_message(path):
    """(subject, damaged, sha256 of the body) of an .eml file, the body
    quoted again as the mbox holds it, so that it compares with what
    mbox_messages gives for the same message."""
    subject, damaged, digest = None, False, hashlib.sha256()
    with open(path, "rb") as f:
        header = True
        for line in f:
            if header:
                if line == b"\r\n":
                    header = False
                elif line.startswith(b"Subject: "):
                    subject = line[9:-2].decode("latin-1")
                elif line == b"X-DROMBIX-Damaged: body\r\n":
                    damaged = True
                continue
            if line.endswith(b"\r\n"):
                line = line[:-2] + b"\n"
            if re.match(rb">*From ", line):
                line = b">" + line
            digest.update(line)
    return subject, damaged, digest.hexdigest()


def files_under(folder):
    return sorted(os.path.join(top, name) for top, _, names in os.walk(folder) for name in names)


class Checks(Case):
    def check(self, run, expected, folder, stem, bound=BOUND):
        self.assertEqual(run.status, 0, run.console[-500:] + repr(run.stderr[-300:]))
        # Nothing on standard error but the hint that --inflate lists the
        # compressed bodies' text too.
        for line in run.stderr.splitlines():
            self.assertRegex(line, rb"^drombix: .*: holds \d+ compressed mail bod(y|ies), cleaned as stored; --inflate ")
        counts = cab.summary_counts(run.console)
        self.assertEqual((counts["messages"], counts["undecoded"], counts["skipped"]),
                         (expected["messages"], expected["undecoded"], expected["skipped"]))
        if "favorites" in expected:
            self.assertEqual(counts["favorites"], expected["favorites"])
        if "contacts" in expected:
            self.assertEqual(counts["contacts"], expected["contacts"])
        mails = mbox_messages(os.path.join(folder, stem + ".mbox"))
        if "subjects" in expected:
            self.assertEqual([m[0] for m in mails], expected["subjects"])
        damaged = set(expected.get("damaged", []))
        for subject, marked, digest in mails:
            self.assertEqual(marked, subject in damaged, subject)
            if subject in expected.get("bodies", {}):
                self.assertEqual(digest, expected["bodies"][subject], subject)
        if "not_contact" in expected:
            with open(os.path.join(folder, stem + ".vcf"), "rb") as f:
                self.assertNotIn(expected["not_contact"].encode(), f.read())
        if bound is not None and run.peak is not None:
            self.assertLess(run.peak, bound, "peak %.1f MiB" % (run.peak / MIB))
        return mails


class Small(Checks):
    """The committed cases, which every build runs."""

    def test_committed_cases(self):
        with open(os.path.join(hostile.SMALL, "expected.json"), encoding="ascii") as f:
            facts = json.load(f)
        self.assertEqual(sorted(facts), sorted(hostile.SMALL_CASES))
        measured = heavy_skip() is None
        for name, expected in sorted(facts.items()):
            with self.subTest(name):
                with open(os.path.join(hostile.SMALL, name), "rb") as f:
                    u.write(self.dir, name, f.read())
                r = Run(self.dir, name)
                self.check(r, expected, self.dir, os.path.splitext(name)[0], bound=BOUND if measured else None)

    def test_committed_cases_are_what_the_generator_writes(self):
        # The files can be made again: their bytes and facts are the
        # generator's, so a change to one shows in the other.
        hostile.write_small(self.dir)
        for name in sorted(hostile.SMALL_CASES) + ["expected.json"]:
            with self.subTest(name):
                with open(os.path.join(hostile.SMALL, name), "rb") as f:
                    self.assertEqual(u.read(self.dir, name), f.read())


class Big(Checks):
    """The big cases, each written once and run with and without the limit
    on the address space."""

    @classmethod
    def setUpClass(cls):
        if heavy_skip() is not None:
            raise unittest.SkipTest(heavy_skip())
        import tempfile
        cls.store = tempfile.TemporaryDirectory(prefix="drombix-hostile-")
        cls.cases = {}

    @classmethod
    def tearDownClass(cls):
        cls.store.cleanup()

    def case(self, name, make, *args):
        if name not in self.cases:
            path = os.path.join(self.store.name, name + ".pfc")
            self.cases[name] = (path, make(path, *args))
        return self.cases[name]

    def run_case(self, name, make, *args, limits=(None, LIMIT)):
        path, expected = self.case(name, make, *args)
        typed = os.path.basename(path)
        for limit in limits:
            with self.subTest(name, limit=limit):
                folder = os.path.join(self.dir, "limited" if limit else "free")
                os.makedirs(folder, exist_ok=True)
                os.symlink(path, os.path.join(folder, typed))
                r = Run(folder, typed, limit)
                # Under the limit, the same messages, counts and marks.
                self.check(r, expected, folder, os.path.splitext(typed)[0])
                for name_ in os.listdir(folder):
                    if not name_.endswith(".pfc"):
                        os.remove(os.path.join(folder, name_))

    def test_a_bomb(self):
        # 1 GiB of zeros in about 1 MB: stopped at the cap, marked.
        self.run_case("bomb", hostile.case_bomb)

    def test_six_bombs(self):
        self.run_case("bombs", hostile.case_bomb, 6)

    def test_one_bomb_under_200_envelopes(self):
        self.run_case("bomb200", hostile.case_one_bomb_many_envelopes)

    def test_a_body_of_250_mib(self):
        self.run_case("big", hostile.case_big_compressed_body)

    def test_a_plain_body_of_60_mib(self):
        # Read where it lies in the file, and handed on a part at a time.
        self.run_case("plain", hostile.case_big_plain_body)

    def run_files(self, name, make, *args):
        # The mailbox tree and the message files hold the mbox's messages,
        # a big body included, within the same bound.
        path, expected = self.case(name, make, *args)
        typed = os.path.basename(path)
        stem = os.path.splitext(typed)[0]
        for limit in (None, LIMIT):
            with self.subTest(name, limit=limit):
                folder = os.path.join(self.dir, "files-limited" if limit else "files-free")
                os.makedirs(folder)
                os.symlink(path, os.path.join(folder, typed))
                r = Run(folder, typed, limit, options=("--mbox", "--folders", "--eml"))
                mails = self.check(r, expected, folder, stem)
                tree = []
                for box in files_under(os.path.join(folder, stem + ".folders")):
                    tree += mbox_messages(box)
                self.assertEqual(sorted(tree), sorted(mails))
                files = [eml_message(f) for f in files_under(os.path.join(folder, stem + ".messages"))]
                self.assertEqual(sorted(files), sorted(mails))
                shutil.rmtree(folder)

    def test_a_body_of_250_mib_in_the_folder_exports(self):
        self.run_files("big", hostile.case_big_compressed_body)

    def test_a_plain_body_of_60_mib_in_the_folder_exports(self):
        self.run_files("plain", hostile.case_big_plain_body)

    def test_a_bomb_in_the_folder_exports(self):
        self.run_files("bomb", hostile.case_bomb)

    def run_archive(self, name, make, *args):
        # The archive shows the first 2 MiB of a body too big to keep and
        # says how many bytes more the mail exports hold; within the bound.
        path, expected = self.case(name, make, *args)
        typed = os.path.basename(path)
        stem = os.path.splitext(typed)[0]
        for limit in (None, LIMIT):
            with self.subTest(name, limit=limit):
                folder = os.path.join(self.dir, "archive-limited" if limit else "archive-free")
                os.makedirs(folder)
                os.symlink(path, os.path.join(folder, typed))
                r = Run(folder, typed, limit, options=("--html",))
                self.assertEqual(r.status, 0, r.console[-500:] + repr(r.stderr[-300:]))
                self.assertIn("an archive of %d messages; " % expected["messages"], r.console)
                if r.peak is not None:
                    self.assertLess(r.peak, BOUND, "peak %.1f MiB" % (r.peak / MIB))
                notes = []
                for page in files_under(os.path.join(folder, stem + ".html", "m")):
                    with open(page, "rb") as f:
                        text = f.read()
                    notes += re.findall(rb"the other (\d+) bytes are in the mail exports", text)
                    self.assertLess(len(text), 16 * MIB, page)
                self.assertEqual(len(notes), 1, "one body cut, and said so")
                self.assertGreater(int(notes[0]), 50 * MIB)
                shutil.rmtree(folder)

    def test_a_body_of_250_mib_in_the_archive(self):
        self.run_archive("big", hostile.case_big_compressed_body)

    def test_a_plain_body_of_60_mib_in_the_archive(self):
        self.run_archive("plain", hostile.case_big_plain_body)

    def test_300000_favourites(self):
        self.run_case("favorites", hostile.case_many_favorites)

    def test_400000_correspondents(self):
        # The contacts' table of distinct addresses is the one thing that
        # grows with the file: at most 120 bytes an address, measured with
        # --contacts alone against the same mail naming 4,000.
        peaks = {}
        for name, count in (("few", 4000), ("people", 400000)):
            path, expected = self.case(name, hostile.case_many_correspondents, count)
            folder = os.path.join(self.dir, name)
            os.makedirs(folder)
            os.symlink(path, os.path.join(folder, name + ".pfc"))
            r = Run(folder, name + ".pfc")
            self.check(r, expected, folder, name, bound=BOUND + 120 * expected["contacts"])
            limited = Run(folder, name + ".pfc", LIMIT)
            self.check(limited, expected, folder, name, bound=None)
            alone = Run(folder, name + ".pfc", options=("--contacts",))
            self.assertEqual(alone.status, 0, alone.console[-300:])
            peaks[count] = alone.peak
        if None not in peaks.values():
            each = (peaks[400000] - peaks[4000]) / (400000 - 4000)
            self.assertLess(each, 120, "%.1f bytes an address" % each)

    def test_an_index_of_a_quarter_billion_entries(self):
        # A sparse file of 1 GiB whose index claims all of it.
        self.run_case("index", hostile.case_sparse_index, (1 << 28) - 2)


class OrdinaryMailUnderALimit(Case):
    def setUp(self):
        if heavy_skip() is not None:
            self.skipTest(heavy_skip())
        super().setUp()

    def test_same_bytes_and_time_under_100_mib(self):
        # 20 MB of generated mail, mostly compressed: with and without the
        # limit the same files, and the limit costs at most twice the time
        # (with half a second for a busy machine).
        path = os.path.join(self.dir, "MAIL.PFC")
        cab.generate_file(path, "9.0", 31, 20 * MIB)
        runs = {}
        for limit in (None, LIMIT, None, LIMIT):
            folder = os.path.join(self.dir, "limited" if limit else "free")
            os.makedirs(folder, exist_ok=True)
            if not os.path.exists(os.path.join(folder, "MAIL.PFC")):
                os.symlink(path, os.path.join(folder, "MAIL.PFC"))
            r = Run(folder, "MAIL.PFC", limit)
            self.assertEqual(r.status, 0, r.console[-300:])
            self.assertNotIn(b"memory", r.stderr)
            runs.setdefault(limit, []).append(r.seconds)
        for ext in (".mbox", ".htm", ".vcf"):
            self.assertEqual(u.read(os.path.join(self.dir, "free"), "MAIL" + ext),
                             u.read(os.path.join(self.dir, "limited"), "MAIL" + ext), ext)
        self.assertLess(min(runs[LIMIT]), 2 * min(runs[None]) + 0.5, runs)


if __name__ == "__main__":
    u.main()
