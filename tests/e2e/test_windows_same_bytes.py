"""The Windows build writes exactly what the Linux build writes.

Runs for a Windows build under an emulator (DROMBIX_WRAPPER set, the binary
a .exe) when DROMBIX_NATIVE names the host build of the same tree.  Both run
`NAME -bev` on the same inputs in separate temp folders: the bundled sample,
a 2 MiB generated corpus (bench/make_corpus.py of the shared tools, when it
is there), a sparse file past 4 GiB and random cabinet files rich in the
bytes a text mode would change (CR, LF, 0x1A, 0x7F), markers, runs of 'A',
addresses and links.  The .ASC, .eml and .bkm files must be byte-identical,
and so must the console text once the Windows console's CR LF line ends are
read as line feeds.  Generated structured cabinets of both styles, intact
and damaged, also run with the three exports, whose .mbox, .htm and .vcf
files must be byte-identical too.
"""

import os
import random
import re
import subprocess
import sys
import tempfile

import cabinet_util as cab
import e2e_util as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
SAMPLE = os.path.join(SOURCE, "examples", "sample.pfc")
CORPUS_SCRIPTS = [os.path.join(SOURCE, "..", "shared", "bench", "make_corpus.py"),
                  "/work/shared/bench/make_corpus.py"]

PIECES = [b"\r\n", b"\n", b"\r", b"\x1a", b"\x7f", b"\x00", b"\x08", b"\t", b"\xff\xfe", b"AOLH",
          b"AOLFAOLH", b"AOLFRS", b"AOLVM100", b"AOL", b" ", b".", b",", b"/xx",
          b"Ann.Lee@Example.COM", b"joe@mail.example.net.", b"@", b"http://www.Example.com/Index.html",
          b"http://example.org", b"HTTP://example.net/x", b"the quick brown fox "]


def random_cabinet(rng, size):
    parts = []
    total = 0
    while total < size:
        kind = rng.randrange(10)
        if kind == 0:
            piece = b"A" * rng.randrange(1, 300)
        elif kind == 1:
            piece = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 64)))
        elif kind == 2:
            piece = b"w" * rng.randrange(80, 200)
        else:
            piece = rng.choice(PIECES)
        parts.append(piece)
        total += len(piece)
    return b"".join(parts)


def sparse(path, pieces):
    """Writes `pieces`, (offset, bytes) pairs, as a sparse file."""
    with open(path, "wb") as f:
        for offset, data in pieces:
            f.seek(offset)
            f.write(data)


OUTPUTS = (".ASC", ".eml", ".bkm")
EXPORTS = (".mbox", ".htm", ".vcf")


def run_both(name, data, native, extra=()):
    """Runs each build on `data` saved as `name` (bytes, or (offset, bytes)
    pairs of a sparse file), with `-bev` and the arguments `extra`; returns
    status, files, console and stderr per build."""
    results = []
    for command in (e2e.command(name, "-bev", *extra), [native, name, "-bev", *extra]):
        with tempfile.TemporaryDirectory(prefix="drombix-same-") as folder:
            if isinstance(data, bytes):
                e2e.write(folder, name, data)
            else:
                sparse(os.path.join(folder, name), data)
            proc = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=600)
            base = os.path.splitext(name)[0][:8]
            files = {ext: e2e.read(folder, base + ext) for ext in OUTPUTS + EXPORTS
                     if os.path.exists(os.path.join(folder, base + ext))}
            results.append((proc.returncode, files, proc.stdout, proc.stderr))
    return results


class SameBytes(e2e.Case):
    def setUp(self):
        self.native = os.environ.get("DROMBIX_NATIVE", "")
        if not (e2e.wrapped() and e2e.BINARY.lower().endswith(".exe") and self.native):
            self.skipTest("needs the Windows build under an emulator and DROMBIX_NATIVE")
        super().setUp()

    def check(self, name, data, extra=()):
        (wstatus, wfiles, wout, werr), (lstatus, lfiles, lout, lerr) = run_both(name, data, self.native, extra)
        self.assertEqual((wstatus, lstatus), (0, 0), wout[-300:])
        # The warning for a file that does not begin as a cabinet, then the
        # hint for compressed bodies cleaned as stored, whose count the mail
        # export's summary gives.
        self.assertEqual(werr.replace(b"\r\n", b"\n"), lerr)
        head = data if isinstance(data, bytes) else dict(data).get(0, b"")
        warning = b"" if head.startswith(b"AOLVM100") else e2e.not_a_cabinet(name)
        if "--mbox" in extra:
            self.assertEqual(lerr, warning + e2e.compressed_hint(name, cab.summary(lout.decode("latin-1"))[1]))
        else:
            self.assertRegex(lerr, b"^" + re.escape(warning) + b"(" + re.escape(b"drombix: %s: holds " % name.encode()) +
                             rb"[1-9][0-9]* compressed mail bod(y|ies), cleaned as stored; "
                             rb"--inflate cleans and lists their text too\n)?$")
        made = OUTPUTS + (EXPORTS if extra else ())
        self.assertEqual(sorted(wfiles), sorted(made))
        self.assertEqual(sorted(lfiles), sorted(made))
        for ext in made:
            self.assertTrue(wfiles[ext] == lfiles[ext], "%s differs (%d and %d bytes)"
                            % (ext, len(wfiles[ext]), len(lfiles[ext])))
        self.assertEqual(wout.replace(b"\r\n", b"\n"), lout)
        return lfiles

    def test_sample(self):
        with open(SAMPLE, "rb") as f:
            files = self.check("sample.pfc", f.read())
        self.assertNotEqual(files[".eml"], b"")

    def test_generated_corpus(self):
        script = next((p for p in CORPUS_SCRIPTS if os.path.isfile(p)), None)
        if script is None:
            self.skipTest("the corpus generator is not on this machine")
        corpus = os.path.join(self.dir, "corpus.pfc")
        subprocess.run([sys.executable, script, "--size", "2M", "-o", corpus], check=True, timeout=600)
        with open(corpus, "rb") as f:
            files = self.check("CORPUS.PFC", f.read())
        self.assertGreater(len(files[".ASC"]), 100000)
        self.assertNotEqual(files[".bkm"], b"")

    def test_past_4_gib(self):
        # Offsets past 4 GiB on the Windows file functions: a marker stretch
        # that straddles 4 GiB, then text, markers, an address and a link.
        head = b"first mail to ann@example.net AOLH here\n"
        stretch = (b"AOLVM100" + b"skipped text bob@skipped.com\n" * 400)[:8192]
        tail = b" after the stretch\nx AOLH y joe@Example.COM http://www.example.org/Page\nAAAA end\n"
        files = self.check("HUGE.PFC", [(0, head), ((1 << 32) - 100, stretch + tail)])
        self.assertIn(b"\tjoe@example.com\r\n", files[".eml"])
        self.assertIn(b"\thttp://www.example.org/page\r\n", files[".bkm"])
        self.assertNotIn(b"skipped", files[".ASC"])

    def test_structured_cabinets_with_the_exports(self):
        # Both styles, a grown one with its index last, and damaged copies:
        # a truncated file, one without its header and one with a stream that
        # fails, so that the scan and the damaged-body path run on both.
        rows = []
        for style, state in (("5.0", 61), ("9.0", 62)):
            rows.append(("%s intact" % style,) + cab.generate(style, state, messages=25))
        rows.append(("grown",) + cab.generate("9.0", 63, messages=5, size=300000))
        data, manifest = cab.generate("9.0", 64, messages=25)
        rows.append(("truncated", data[:len(data) * 2 // 3], manifest))
        rows.append(("no header", b"XXXXXXXX" + data[8:], manifest))
        zlib_mail = next(m for m in manifest["messages"] if m["form"] == "zlib")
        at = zlib_mail["pieces"][-1][0] + zlib_mail["pieces"][-1][1] - 1
        rows.append(("Adler-32 mismatch", data[:at] + bytes([data[at] ^ 1]) + data[at + 1:], manifest))
        for why, data, manifest in rows:
            with self.subTest(why):
                files = self.check("CABINET.PFC", data, cab.EXPORT_OPTIONS)
                self.assertNotEqual(files[".mbox"], b"")
                self.assertNotEqual(files[".vcf"], b"")

    def test_sample_cabinets_with_the_exports(self):
        for name in ("aol50.pfc", "aol90.pfc"):
            with self.subTest(name=name):
                with open(os.path.join(SOURCE, "examples", name), "rb") as f:
                    files = self.check(name, f.read(), cab.EXPORT_OPTIONS)
                self.assertTrue(files[".htm"].startswith(b"<!DOCTYPE NETSCAPE-Bookmark-file-1>"))

    def test_random_cabinets(self):
        rng = random.Random(6)
        for case in range(25):
            data = random_cabinet(rng, rng.choice([0, 1, 100, 5000, 70000, 300000]))
            with self.subTest(case=case, size=len(data)):
                self.check("CASE%d.PFC" % case, data)


if __name__ == "__main__":
    e2e.main()
