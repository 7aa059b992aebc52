"""What the README shows of a run is what a run gives.

The block under "## A session" is a shell session: each line that begins
with "$ " is a command, the lines after it its output.  It is run as one
bash script from a temp folder laid out like the source tree (the bundled
sample in examples/, the binary under test as build/drombix), and the
transcript must equal the block line for line, trailing blanks aside (a
README keeps none).  The excerpts under "## Output files" (blocks whose
first line names sample.ASC, sample.eml or sample.bkm) must be the first
lines of the files that session wrote.

The two set-up commands under "## Quick start" are checked against what
runs them elsewhere: both start with the dependency script, the first runs
the sample as the session does, and the second is the very line CI runs.
Every file the README links to exists.
"""

import os
import re
import shlex
import shutil
import subprocess
import unittest

import e2e_util as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
README = os.path.join(SOURCE, "README.md")
SAMPLE = os.path.join(SOURCE, "examples", "sample.pfc")
CI = os.path.join(SOURCE, ".ci", "run")
SETUP = "sh scripts/install-deps.sh && cmake -S . -B build && cmake --build build -j && "


def section(title):
    with open(README, encoding="utf-8") as f:
        text = f.read()
    return text.split("\n## %s\n" % title, 1)[1].split("\n## ", 1)[0]


def blocks(text):
    return [b.split("\n") for b in re.findall(r"^```[a-z]*\n(.*?)\n^```$", text, re.S | re.M)]


def trim(lines):
    lines = [line.rstrip() for line in lines]
    while lines and lines[-1] == "":
        lines.pop()
    return lines


class Readme(e2e.Case):
    def setUp(self):
        if e2e.wrapped():
            self.skipTest("the README's session runs the host build")
        super().setUp()

    def test_session_and_file_excerpts_are_real(self):
        session = blocks(section("A session"))
        self.assertEqual(len(session), 1)
        block = session[0]
        self.assertTrue(block[0].startswith("$ "), block[0])
        os.makedirs(os.path.join(self.dir, "examples"))
        os.makedirs(os.path.join(self.dir, "build"))
        shutil.copy(SAMPLE, os.path.join(self.dir, "examples", "sample.pfc"))
        os.symlink(e2e.BINARY, os.path.join(self.dir, "build", "drombix"))
        script = "".join("printf '%%s\\n' %s\n%s\n" % (shlex.quote(line), line[2:])
                         for line in block if line.startswith("$ "))
        proc = subprocess.run(["bash", "-c", script], cwd=self.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(proc.stderr, b"")
        self.assertEqual(trim(proc.stdout.decode("latin-1").split("\n")), trim(block))

        excerpts = [b for b in blocks(section("Output files")) if b[0].startswith("sample.")]
        self.assertEqual(sorted(b[0] for b in excerpts), ["sample.ASC", "sample.bkm", "sample.eml"])
        for excerpt in excerpts:
            with self.subTest(file=excerpt[0]):
                written = e2e.read(self.dir, "examples/" + excerpt[0]).decode("latin-1").split("\r\n")
                shown = [line.rstrip() for line in excerpt[1:]]
                self.assertGreater(len(shown), 2)
                self.assertEqual(shown, [line.rstrip() for line in written[:len(shown)]])


class QuickStart(unittest.TestCase):
    def test_setup_commands_are_the_ones_the_script_and_ci_run(self):
        commands = blocks(section("Quick start"))
        self.assertEqual([len(c) for c in commands], [1, 1])
        build, test = commands[0][0], commands[1][0]
        self.assertEqual(build, SETUP + "./build/drombix examples/sample.pfc -be </dev/null")
        self.assertEqual(build[len(SETUP):], blocks(section("A session"))[0][0][2:])
        self.assertEqual(test, SETUP + "ctest --test-dir build --output-on-failure")
        with open(CI, encoding="utf-8") as f:
            self.assertIn(test, f.read().splitlines())
        self.assertTrue(os.access(os.path.join(SOURCE, "scripts", "install-deps.sh"), os.R_OK))

    def test_linked_files_exist(self):
        with open(README, encoding="utf-8") as f:
            links = re.findall(r"\]\(([^)#:]+)\)", f.read())
        self.assertIn("LICENSE", links)
        self.assertIn("docs/DEVELOPING.md", links)
        for link in links:
            with self.subTest(link=link):
                self.assertTrue(os.path.isfile(os.path.join(SOURCE, link)), link)


if __name__ == "__main__":
    e2e.main()
