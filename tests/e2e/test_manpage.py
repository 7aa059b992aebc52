"""The manual page: it renders without a warning, documents what the program
does, and every example in it shows what the program really prints.

The examples are the `.EX` blocks of docs/drombix.1: each line that begins
with "$ " is a shell command, the lines after it up to the next command are
its output.  A block is run as one shell script in a temp folder holding the
bundled sample, with the binary under test as `drombix`, and the transcript
must equal the block line for line (trailing blanks aside: a page source
keeps none).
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
MANPAGE = os.path.join(SOURCE, "docs", "drombix.1")
SAMPLE = os.path.join(SOURCE, "examples", "sample.pfc")


def page():
    with open(MANPAGE, encoding="ascii") as f:
        return f.read()


def unescape(line):
    """The text a source line of a no-fill block prints."""
    out = line.replace("\\&", "").replace("\\-", "-").replace("\\(aq", "'").replace("\\(dq", '"')
    out = out.replace("\\t", "\t")
    return out.replace("\\e", "\\")


def examples():
    """The example blocks as lists of printed lines."""
    blocks = re.findall(r"^\.EX\n(.*?)^\.EE$", page(), re.S | re.M)
    return [[unescape(line) for line in block.splitlines()] for block in blocks]


def rendered(*options):
    return subprocess.run(["groff", "-man", "-Tutf8", *options, MANPAGE], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)


def trim(lines):
    lines = [line.rstrip() for line in lines]
    while lines and lines[-1] == "":
        lines.pop()
    return lines


@unittest.skipIf(shutil.which("groff") is None, "no groff on this machine")
class Rendering(unittest.TestCase):
    def test_groff_gives_no_warning(self):
        proc = rendered("-ww", "-z")
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))

    def test_sections_and_option_letters_are_there(self):
        text = rendered("-P-cbou").stdout.decode("utf-8")
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "THE TITLE PROMPT", "OUTPUT FILES",
                        "EXIT STATUS", "EXAMPLES", "FILES", "COPYRIGHT"):
            self.assertRegex(text, r"(?m)^%s$" % re.escape(section))
        options = text.split("\nOPTIONS\n", 1)[1].split("\nTHE TITLE PROMPT\n", 1)[0]
        for tag in ("b", "e", "v", "/?", "-h, --help", "--version", "--output-dir dir, --output-dir=dir"):
            self.assertRegex(options, r"(?m)^ {7}%s( {2,}\S|$)" % re.escape(tag))
        self.assertIn("drombix MAIL.PFC -be </dev/null", text)
        licence = " ".join(text.split("\nCOPYRIGHT\n", 1)[1].split())
        self.assertIn("Copyright (c) 2026 the DROMBIX authors.", licence)
        self.assertIn("MIT licence, given in the file LICENSE", licence)
        self.assertIn("/usr/share/doc/drombix/copyright", licence)


class SameOptionsAsTheHelp(e2e.Case):
    def test_the_page_and_the_help_list_the_same_long_options(self):
        # The tags of the OPTIONS section's source against the option lines of the
        # program's own help (whose options the parser is tested against).
        options = page().split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
        tags = re.findall(r"^\.TP\n(.*)$", options, re.M)
        paged = {o for tag in tags for o in re.findall(r"--[a-z][a-z-]*", tag.replace("\\-", "-"))}
        helped = set()
        for line in e2e.run(self.dir, "--help").console.splitlines():
            if re.match(r"^  (?:-h, )?--[a-z]", line):
                helped.update(re.findall(r"--[a-z][a-z-]*", line.split("  ")[1]))
        self.assertEqual(paged, helped)
        self.assertIn("--output-dir", paged)


class Examples(e2e.Case):
    def setUp(self):
        if e2e.wrapped():
            self.skipTest("the examples are shell sessions of the host build")
        super().setUp()

    def test_title_line_names_the_program_version(self):
        version = subprocess.run([e2e.BINARY, "--version"], stdout=subprocess.PIPE, timeout=60)
        self.assertEqual(version.returncode, 0)
        title = re.search(r'^\.TH DROMBIX 1 "[^"]*" "([^"]*)"', page(), re.M)
        self.assertEqual(title.group(1) + "\n", version.stdout.decode("ascii"))

    def test_every_example_shows_the_real_output(self):
        blocks = examples()
        self.assertGreaterEqual(len(blocks), 1)
        bindir = os.path.join(self.dir, "bin")
        os.mkdir(bindir)
        os.symlink(e2e.BINARY, os.path.join(bindir, "drombix"))
        for number, block in enumerate(blocks, 1):
            with self.subTest(example=number):
                self.assertTrue(block[0].startswith("$ "), block[0])
                folder = os.path.join(self.dir, "ex%d" % number)
                os.mkdir(folder)
                shutil.copy(SAMPLE, os.path.join(folder, "sample.pfc"))
                script = "".join("printf '%%s\\n' %s\n%s\n" % (shlex.quote(line), line[2:])
                                 for line in block if line.startswith("$ "))
                env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"], LC_ALL="C")
                proc = subprocess.run(["bash", "-c", script], cwd=folder, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, env=env, timeout=120)
                self.assertEqual(trim(proc.stdout.decode("latin-1").split("\n")), trim(block))


if __name__ == "__main__":
    e2e.main()
