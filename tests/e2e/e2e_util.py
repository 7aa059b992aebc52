"""Shared helpers for the end-to-end tests: find the binary, run it in a
temp folder, read back the files it wrote.

Each test script is started as `python3 test_X.py /path/to/drombix`; call
`main()` at its end.  Every command is built as
    shlex.split($DROMBIX_WRAPPER) + [binary, ...]
so the same tests can run a Windows build under an emulator
(DROMBIX_WRAPPER="wine").  Tests that need a POSIX feature of the machine
(pty, ulimit, links, permissions) skip themselves when a wrapper is set.
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

BINARY = None

PROMPT = "    PRESS Q to QUIT or ANY KEY TO CONTINUE:  \n"

USAGE = ("DROMBIX - AOL Personal File Cabinet Cleaner v2.0\n\n"
         "Type DROMBIX <pfcfilename> (-be) or\n"
         "     DROMBIX /?\tfor help\n\n"
         "-be is optional and is defined as:\n"
         "\t-b --> generate a bookmark file  <pfcfilename>.bkm\n"
         "\t-e --> generate an email file  <pfcfilename>.eml\n"
         "\t-be --> generate both files (NOTE: -be & -eb are equivalent)\n\n\n")



def not_a_cabinet(path):
    """The warning on standard error for a cabinet file, named `path`, that
    does not begin with AOLVM100 (the small text fixtures do not)."""
    return ("drombix: %s: does not begin with AOLVM100, so it does not look like a cabinet file; "
            "cleaning it all the same\n" % path).encode("latin-1")


def compressed_hint(path, count):
    """The hint on standard error, after the cleaning, for a cabinet file
    named `path` with `count` compressed mail bodies cleaned as they are
    stored; nothing for none."""
    if count == 0:
        return b""
    noun = "compressed mail body" if count == 1 else "compressed mail bodies"
    return ("drombix: %s: holds %d %s, cleaned as stored; --inflate cleans and lists their text too\n"
            % (path, count, noun)).encode("latin-1")


def reason(path, text):
    """The line on standard error that goes with an error message."""
    return ("drombix: %s: %s\n" % (path, text)).encode("latin-1")


def sanitized():
    """True for a build with the address sanitizer, whose shadow memory
    rules out limits on the address space."""
    with open(BINARY, "rb") as f:
        return b"__asan_init" in f.read()

NOBODY = 65534


def drop_privileges():
    """For a preexec_fn: a run by root goes on as the user nobody, since root
    passes every permission check; an ordinary user is unprivileged already
    and stays who it is."""
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)


def wrapper():
    return shlex.split(os.environ.get("DROMBIX_WRAPPER", ""))


def wrapped():
    """True when the binary runs under a wrapper (an emulator)."""
    return bool(wrapper())


def command(*args):
    return wrapper() + [BINARY] + [str(a) for a in args]


def newline():
    """The console's line end: CR LF for a Windows build, LF otherwise."""
    return os.environ.get("DROMBIX_CONSOLE_NEWLINE", "\r\n" if BINARY.lower().endswith(".exe") else "\n")


class Result:
    """What one run left behind: status, console text, stderr bytes (with
    LF line ends)."""

    def __init__(self, proc):
        self.status = proc.returncode
        # The error stream has the console's line ends too.
        self.stderr = proc.stderr.replace(newline().encode(), b"\n") if newline() != "\n" else proc.stderr
        self.raw = proc.stdout
        self.console = proc.stdout.decode("latin-1").replace(newline(), "\n") if newline() != "\n" \
            else proc.stdout.decode("latin-1")

    def after_prompt(self):
        """The console text after the title screen's prompt line."""
        if PROMPT not in self.console:
            raise AssertionError("no prompt in console output: %r" % self.console[-300:])
        return self.console.split(PROMPT, 1)[1]


def run(folder, *args, stdin=b"", preexec_fn=None, timeout=120):
    """Runs the binary in `folder`; `stdin` is bytes, or None for /dev/null."""
    kwargs = {}
    if preexec_fn is not None:
        kwargs["preexec_fn"] = preexec_fn
    proc = subprocess.run(command(*args), cwd=folder,
                          input=stdin if stdin is not None else None,
                          stdin=subprocess.DEVNULL if stdin is None else None,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, **kwargs)
    return Result(proc)


def run_shell(folder, script, stdin=b"", timeout=120):
    """Runs `script` in sh in `folder`, `stdin` bytes on its standard
    input; $0 (unquoted) is the command of the binary, its wrapper and the
    binary joined by blanks."""
    proc = subprocess.run(["sh", "-c", script, " ".join(command())], cwd=folder, input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return Result(proc)


def write(folder, name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def listing(folder):
    """Every file under `folder`, as sorted paths relative to it."""
    found = []
    for root, _dirs, files in os.walk(folder):
        for name in files:
            found.append(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    return sorted(found)


def dos(*lines):
    """The bytes of a DOS text file holding `lines`."""
    return b"".join(line.encode("latin-1") + b"\r\n" for line in lines)


def cabinet(*lines):
    """A cabinet file whose cleaned text is exactly `lines` (each under 90
    characters, printable, no marker): the lines with LF ends."""
    return b"".join(line.encode("latin-1") + b"\n" for line in lines)



def mixed(count):
    """A cabinet file of `count` lines, each with an address and a link."""
    return cabinet(*["u%05d@d%05d.com see http://h%05d.org/p" % (i, i, i) for i in range(count)])


def reachable_binary(test):
    """A copy of the binary in a folder of its own that every user can reach
    (the temp folders of the tests are private); removed with the test."""
    import shutil
    where = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, where)
    os.chmod(where, 0o755)
    binary = os.path.join(where, os.path.basename(BINARY))
    shutil.copy2(BINARY, binary)
    os.chmod(binary, 0o755)
    return binary

class Case(unittest.TestCase):
    """A test case with a fresh temp folder per test in self.dir."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="drombix-e2e-")
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def assertHouseError(self, result, complaint, *advice, reason=None):
        """The error form: ERROR, complaint, empty line, advice lines
        indented by seven blanks, no final line end; status 1. `reason`,
        a pair (path, text), is the line the error puts on standard error,
        after at most the warning for a file that is no cabinet."""
        text = "ERROR: " + complaint + "\n\n" + "\n".join("       " + a for a in advice)
        self.assertEqual(result.status, 1, result.console[-400:])
        self.assertTrue(result.console.endswith(text), "%r does not end with %r" % (result.console[-400:], text))
        self.assertNotIn("PFC CLEANED!", result.console)
        if reason is not None:
            lines = result.stderr.splitlines(keepends=True)
            self.assertTrue(lines, "nothing on standard error")
            self.assertEqual(lines[-1], globals()["reason"](*reason))
            # Before it, the warning and the hint on compressed bodies, each at most once.
            self.assertTrue(all(line.endswith(b": does not begin with AOLVM100, so it does not look like a cabinet file;"
                                              b" cleaning it all the same\n") or
                                re.search(b": holds [1-9][0-9]* compressed mail bod(y|ies), cleaned as stored; "
                                          b"--inflate cleans and lists their text too\n$", line)
                                for line in lines[:-1]), lines)
            self.assertLessEqual(len(lines), 3, lines)


# The status of a script in which every test skipped itself: CTest's
# SKIP_RETURN_CODE for the scripts, so that such a script shows as skipped
# there rather than as passed.
SKIPPED = 77


def status(result):
    """The script's exit status: 1 on a failure, an error or when no test
    ran at all, SKIPPED when every test (or every class, in its set-up)
    skipped itself, 0 otherwise."""
    if not result.wasSuccessful():
        return 1
    # A skip inside a subTest leaves the rest of its test running, and a
    # class that skips in setUpClass counts no test as run.
    whole = [test for test, _reason in result.skipped if not hasattr(test, "test_case")]
    cases = [test for test in whole if isinstance(test, unittest.TestCase)]
    if result.testsRun > len(cases):
        return 0
    return SKIPPED if whole else 1


def main():
    global BINARY
    if len(sys.argv) < 2:
        sys.exit("usage: %s path/to/drombix [unittest args]" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    program = unittest.main(exit=False)
    sys.exit(status(program.result))
