"""The status an end-to-end script ends with, which CTest reads: 77 (its
SKIP_RETURN_CODE for the scripts) only when every test in the script
skipped itself, 1 on any failure or when nothing ran, 0 otherwise.

Each case is a small script of unittest cases run through e2e_util.main,
as the real scripts are.
"""

import os
import subprocess
import sys

import e2e_util as e2e

HERE = os.path.dirname(os.path.abspath(__file__))

PASS = "    def test_pass(self):\n        self.assertTrue(True)\n"
FAIL = "    def test_fail(self):\n        self.assertTrue(False)\n"
SKIP = "    def test_skip(self):\n        self.skipTest('no tool')\n"
SUBSKIP = ("    def test_subskip(self):\n"
           "        with self.subTest(1):\n            self.skipTest('no tool')\n"
           "        self.assertTrue(True)\n")
CLASS_SKIP = ("    @classmethod\n    def setUpClass(cls):\n        raise unittest.SkipTest('no tool')\n"
              "    def test_never(self):\n        pass\n")


class SkipStatus(e2e.Case):
    def status(self, *classes, decorate=""):
        body = "import unittest\nimport e2e_util\n\n"
        for number, methods in enumerate(classes):
            body += "%sclass C%d(unittest.TestCase):\n%s\n" % (decorate, number, methods)
        body += "e2e_util.main()\n"
        path = e2e.write(self.dir, "test_case.py", body.encode())
        env = dict(os.environ, PYTHONPATH=HERE)
        proc = subprocess.run([sys.executable, path, e2e.BINARY], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        return proc.returncode

    def test_status_by_what_ran(self):
        whole = "@unittest.skipIf(True, 'no tool')\n"
        cases = [
            ("all pass", (PASS,), "", 0),
            ("a failure", (PASS + FAIL,), "", 1),
            ("a failure beside skips", (SKIP + FAIL,), "", 1),
            ("every test skips", (SKIP, SKIP), "", e2e.SKIPPED),
            ("a whole class skipped by its decorator", (PASS + SKIP,), whole, e2e.SKIPPED),
            ("a class skipped in setUpClass", (CLASS_SKIP,), "", e2e.SKIPPED),
            ("a class skipped in setUpClass, another passes", (CLASS_SKIP, PASS), "", 0),
            ("some tests skip", (PASS + SKIP,), "", 0),
            ("a skip inside a subTest, the test goes on", (SUBSKIP,), "", 0),
            ("no test at all", ("    pass\n",), "", 1),
        ]
        for why, classes, decorate, status in cases:
            with self.subTest(why):
                self.assertEqual(self.status(*classes, decorate=decorate), status)

    def test_ctest_takes_the_skip_status(self):
        with open(os.path.join(HERE, "..", "CMakeLists.txt")) as f:
            self.assertIn("SKIP_RETURN_CODE %d" % e2e.SKIPPED, f.read())


if __name__ == "__main__":
    e2e.main()
