"""The README's batch loop and its parallel run, each run exactly as
printed, on a folder tree.

The loop is the first sh block under "## Batch use" in README.md, the
parallel run the second.  Each runs
in bash in a temp folder whose cabinets/ tree holds the bundled sample, a
name with a blank, an upper-case and a mixed-case extension at several
depths, a file that is no cabinet file by its name, and one cabinet file
whose cleaned text file cannot be created (a folder stands in its place).
The transcript, the loop's status and every file in the tree afterwards are
checked, byte for byte.
"""

import os
import re
import shutil
import subprocess
import tempfile

import e2e_util as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
README = os.path.join(SOURCE, "README.md")
SAMPLE = os.path.join(SOURCE, "examples", "sample.pfc")

SMALL = b"\x00\x00Write to Sue@Example.ORG or see http://example.org/x\n"
SMALL_ASC = b" Write to Sue@Example.ORG or see http://example.org/x\r\n"
SMALL_EML = b"\r\nexample.org\r\n\tsue@example.org\r\n"
SMALL_BKM = b"\r\nexample.org\r\n\thttp://example.org/x\r\n"


def script(number):
    """The `number`th sh block (from 0) under "## Batch use"."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Batch use\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"^```sh\n(.*?)^```$", section, re.S | re.M)[number]


class BatchLoop(e2e.Case):
    def setUp(self):
        if e2e.wrapped():
            self.skipTest("the README's loop calls the host build")
        super().setUp()

    def run_tree(self, number):
        """Runs README block `number` on the tree, checks every file in it
        afterwards; returns the status and the transcript."""
        with open(SAMPLE, "rb") as f:
            sample = f.read()
        with tempfile.TemporaryDirectory(prefix="drombix-direct-") as folder:
            e2e.write(folder, "MAIL.PFC", sample)
            direct = e2e.run(folder, "MAIL.PFC", "-be", stdin=None)
            self.assertEqual(direct.status, 0)
            expected = {ext: e2e.read(folder, "MAIL" + ext) for ext in (".ASC", ".eml", ".bkm")}

        inputs = {"cabinets/MAIL.PFC": sample,
                  "cabinets/2026/old mail.pfc": SMALL,
                  "cabinets/2026/deep/Work.Pfc": SMALL,
                  "cabinets/notes.txt": SMALL,
                  "cabinets/broken/LOCKED.pfc": SMALL}
        for name, data in inputs.items():
            e2e.write(self.dir, name, data)
        os.mkdir(os.path.join(self.dir, "cabinets/broken/LOCKED.ASC"))

        bindir = os.path.join(self.dir, "bin")
        os.mkdir(bindir)
        os.symlink(e2e.BINARY, os.path.join(bindir, "drombix"))
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"], LC_ALL="C")
        proc = subprocess.run(["bash", "-c", script(number)], cwd=self.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=300)
        shutil.rmtree(bindir)
        # One line per file that does not begin as a cabinet, and one for
        # the failure; the parallel runs write theirs in any order.
        warned = sorted(e2e.not_a_cabinet(name) for name in ("cabinets/2026/old mail.pfc", "cabinets/2026/deep/Work.Pfc"))
        failed = [e2e.reason("cabinets/broken/LOCKED.ASC", "Is a directory")]
        self.assertEqual(sorted(proc.stderr.splitlines(keepends=True)), sorted(warned + failed))

        made = {"cabinets/MAIL" + ext: data for ext, data in expected.items()}
        for base in ("cabinets/2026/old mail", "cabinets/2026/deep/Work"):
            made.update({base + ".ASC": SMALL_ASC, base + ".eml": SMALL_EML, base + ".bkm": SMALL_BKM})
        want = dict(inputs, **made)
        self.assertEqual(e2e.listing(self.dir), sorted(want))
        for name, data in want.items():
            with self.subTest(file=name):
                self.assertEqual(e2e.read(self.dir, name), data)
        self.assertEqual(os.listdir(os.path.join(self.dir, "cabinets/broken/LOCKED.ASC")), [])
        return proc.returncode, proc.stdout.decode()

    def test_readme_loop_cleans_a_tree_without_a_prompt(self):
        self.assertEqual(self.run_tree(0), (1, "".join(line + "\n" for line in [
            "ok      cabinets/2026/deep/Work.Pfc",
            "ok      cabinets/2026/old mail.pfc",
            "ok      cabinets/MAIL.PFC",
            "FAILED  cabinets/broken/LOCKED.pfc: ERROR: Unable to open output File cabinets/broken/LOCKED.ASC !",
            "        drombix: cabinets/broken/LOCKED.ASC: Is a directory",
            "1 failed",
        ])))

    def test_readme_parallel_run_cleans_the_tree_and_names_the_failure(self):
        self.assertEqual(self.run_tree(1), (123, "FAILED  cabinets/broken/LOCKED.pfc\n"))


if __name__ == "__main__":
    e2e.main()
