"""Random cabinet files through the real binary, compared with model.py.

Every case runs `drombix CASE.PFC -bev` in a temp folder and compares the
cleaned text file, the address file, the bookmark file and the console text
after the title screen with what the model computes.  The random inputs are
rich in the things that go wrong: markers and their fragments, runs of 'A',
long lines, line ends of every kind, nested and repeated names, case
variants, '/' before user names and "http://" inside paths.
"""

import os
import random
import shlex
import subprocess
import sys
import tempfile
import unittest

import model

BINARY = None
PROMPT = "    PRESS Q to QUIT or ANY KEY TO CONTINUE:  \n"

WORDS = ["mail", "the", "Ann.Lee", "joe", "xjoe", "j.smith", "smith", "bob2", "a-b", "12-34",
         "user", "pat", "$x", "_u", "x.y-1", "JOE", "Sue"]
DOMAINS = ["example.com", "EXAMPLE.COM", "mail.example.com", "myexample.com", "example.co",
           "example.commercial", "example.net", "b.com", "ab.com", "a.b.com", "example.org.",
           "localhost", "example.c", "x.info", "example.co.uk", "ex_ample.a$", "example.end",
           "www.example.com", "example.com.", "e.xyz"]
PATHS = ["", "/", "/a", "/a/b", "/ab", "/index", "/index.html", "/Index.html", ":80/a?b=1.",
         "/x?q=1&r=2", "/.", "/http://b.example.org", "/a/", "?x"]
BINARY_BYTES = bytes([0, 1, 2, 9, 13, 26, 27, 0x7F, 0x80, 0xC3, 0xFF, 0x0A])


def token(rng: random.Random) -> bytes:
    kind = rng.randrange(20)
    if kind == 0:
        return bytes(rng.choice(BINARY_BYTES) for _ in range(rng.randrange(1, 6)))
    if kind == 1:
        return rng.choice([b"AOLH", b"AOLFAOLH", b"AOLFRS", b"AOL", b"AO", b"AOLF", b"AOLV"])
    if kind == 2 and rng.randrange(8) == 0:
        return b"AOLVM100" + bytes(rng.randrange(256) for _ in range(rng.randrange(0, 40)))
    if kind == 3:
        return b"A" * rng.randrange(1, 140)
    if kind == 4:
        return rng.choice([b"\n", b"\r\n", b"\x7f", b"\n\n", b" \n"])
    if kind == 5:
        user = rng.choice(WORDS + ["", "/xx" + rng.choice(WORDS), "/a", "/ab"])
        at = rng.choice(["@", "@", "@", "@@"])
        return (user + at + rng.choice(DOMAINS)).encode()
    if kind == 6:
        scheme = rng.choice(["http://", "http://", "HTTP://", "https://", "http://user@"])
        return (scheme + rng.choice(DOMAINS) + rng.choice(PATHS)).encode()
    if kind == 7:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(1, 30)))
    if kind == 8:
        return rng.choice([b"x", b"y", b"ab"]) * rng.randrange(40, 130)
    if kind == 9:
        return rng.choice([b",", b".", b" ", b"  ", b"\t", b"\x08", b"/", b"<", b">", b":"])
    return rng.choice(WORDS).encode() + b" "


def cabinet(rng: random.Random) -> bytes:
    size = rng.choice([0, 1, 20, 200, 2000, 9000])
    parts = []
    total = 0
    while total < size:
        t = token(rng)
        parts.append(t)
        total += len(t)
    return b"".join(parts)


def dense(rng: random.Random) -> bytes:
    """Many short names over a tiny alphabet: nested, repeated, prefix and
    suffix names everywhere, so every merge rule of the lists is exercised."""
    def word(alphabet, most):
        return "".join(rng.choice(alphabet) for _ in range(rng.randrange(0, most)))
    out = []
    for _ in range(rng.randrange(1, 400)):
        dname = word("ab", 4) + "." + rng.choice(["com", "co", "ab", "net", "b"])
        if rng.random() < 0.3:
            dname = word("ab.", 4) + "." + dname
        if rng.random() < 0.5:
            out.append(word("ab.", 5) + "@" + dname)
        else:
            out.append("http://" + dname + word("/ab.?", 6))
        out.append(rng.choice([" ", "\n", " x ", ", "]))
    return "".join(out).encode()


def run(folder: str, name: str, word: str):
    wrapper = shlex.split(os.environ.get("DROMBIX_WRAPPER", ""))
    return subprocess.run(wrapper + [BINARY, name, word], cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


class Differential(unittest.TestCase):
    def check(self, data: bytes, word: str = "-bev"):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "CASE.PFC"), "wb") as f:
                f.write(data)
            result = run(folder, "CASE.PFC", word)
            self.assertEqual(result.returncode, 0, result.stdout[-400:])
            # Only a warning, for a file that does not begin as a cabinet.
            warning = (b"" if data.startswith(b"AOLVM100") else
                       b"drombix: CASE.PFC: does not begin with AOLVM100, so it does not look like a cabinet"
                       b" file; cleaning it all the same\n")
            self.assertEqual(result.stderr.replace(b"\r\n", b"\n"), warning)
            asc = model.clean(data)
            with open(os.path.join(folder, "CASE.ASC"), "rb") as f:
                self.assertEqual(f.read(), asc)
            low = word.lower()
            for letter, ext, kind in (("e", ".eml", "email"), ("b", ".bkm", "page")):
                path = os.path.join(folder, "CASE" + ext)
                if letter in low:
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), model.extract(asc, kind)[0], ext)
                else:
                    self.assertFalse(os.path.exists(path))
            console = result.stdout.decode("latin-1")
            if BINARY.lower().endswith(".exe"):
                console = console.replace("\r\n", "\n")  # a Windows console's line ends
            self.assertIn(PROMPT, console)
            rest = console.split(PROMPT, 1)[1]
            expected = model.console_after_prompt("CASE.PFC", "CASE.ASC", "CASE.eml", "CASE.bkm", asc,
                                                  "e" in low, "b" in low, "v" in low)
            self.assertEqual(rest, expected)

    def test_random_cabinets(self):
        rng = random.Random(20261222)
        for i in range(250):
            data = cabinet(rng)
            with self.subTest(case=i):
                self.check(data)

    def test_dense_names(self):
        rng = random.Random(77)
        for i in range(150):
            data = dense(rng)
            with self.subTest(case=i):
                self.check(data)

    def test_cabinets_from_64_kib_on(self):
        # A run with lists on such a file takes its heap's next blocks from a
        # huge page: the same bytes, the lists built from the held text and
        # (with the trace) read back from the file.
        rng = random.Random(64)
        for i, (size, word) in enumerate([(70 << 10, "-be"), (200 << 10, "-be"), (100 << 10, "-bev"),
                                          (300 << 10, "-e")]):
            parts, total = [], 0
            while total < size:
                part = dense(rng) if rng.random() < 0.5 else cabinet(rng)
                parts.append(part)
                total += len(part)
            data = b"AOLVM100" + b"".join(parts)[:size - 8]
            with self.subTest(case=i, size=size, word=word):
                self.check(data, word)

    def test_random_option_words(self):
        rng = random.Random(7)
        for i in range(20):
            data = cabinet(rng)
            word = rng.choice(["-e", "-b", "-be", "-eb", "EV", "xbx", "-Bv"])
            with self.subTest(case=i, word=word):
                self.check(data, word)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
