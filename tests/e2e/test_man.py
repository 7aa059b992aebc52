"""The manual page as `man` shows it: man-db renders docs/drombix.1 without
a warning.  A script of its own, so that a machine without man-db shows it
as skipped (test_manpage.py checks the page with groff alone).
"""

import os
import shutil
import subprocess
import unittest

import e2e_util as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
MANPAGE = os.path.normpath(os.path.join(HERE, "..", "..", "docs", "drombix.1"))


@unittest.skipIf(shutil.which("man") is None, "no man (man-db) on this machine")
class Man(unittest.TestCase):
    def test_man_gives_no_warning(self):
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        proc = subprocess.run(["man", "--warnings", "-l", MANPAGE], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, timeout=60)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertIn(b"PRESS Q to QUIT", proc.stdout)


if __name__ == "__main__":
    e2e.main()
