"""Nothing lost, whatever happens around a run: outputs replaced whole and
only when complete, the same-file refusal at the moment each output is
moved into place, closed standard descriptors, file-size limits, a console
that goes away, signals, threads that cannot be started, the folder of the
input as typed, and an input that changes while it is read.

The races are run by a controlled prompt: the program waits in a
pseudo-terminal at its prompt while the test changes the files, then a key
is pressed; or the program is held on a console nobody reads until the test
has acted. Nothing here waits for a time to pass."""

import os
import re
import resource
import select
import signal
import stat
import subprocess
import tempfile
import time
import unittest

import cabinet_util as cab
import e2e_util as u
import model
from e2e_util import Case

PROMPT = b"PRESS Q to QUIT or ANY KEY TO CONTINUE:  "
TEMP = re.compile(r"^(?P<name>.+)\.drombix-tmp-(?P<pid>\d+)-[0-9a-f]+$")
DISK = ("Please check available disk space.",)


mixed = u.mixed


expected = model.files


def temps(folder):
    return [n for n in u.listing(folder) if TEMP.match(os.path.basename(n))]


def posix(cls):
    return unittest.skipIf(u.wrapped(), "needs the host's own processes, terminals and file system")(cls)


class Prompted:
    """The program in a pseudo-terminal, held at its prompt."""

    def __init__(self, folder, *args, preexec_fn=None):
        self.master, self.slave = os.openpty()
        # Standard error apart, so that the console holds what standard
        # output showed; its few lines fit the pipe.
        self.proc = subprocess.Popen(u.command(*args), cwd=folder, stdin=self.slave, stdout=self.slave,
                                     stderr=subprocess.PIPE, start_new_session=True, preexec_fn=preexec_fn)
        self.stderr = b""
        self.shown = b""
        self.wait_for(PROMPT)
        # The prompt is written before the key is read: wait for raw mode,
        # which getch sets just before it reads.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.proc.poll() is None:
            import termios
            if not termios.tcgetattr(self.slave)[3] & termios.ICANON:
                break
            select.select([], [], [], 0.01)

    def read_some(self, timeout=0.05):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            return False
        self.shown += chunk
        return bool(chunk)

    def wait_for(self, marker, timeout=60):
        deadline = time.monotonic() + timeout
        while marker not in self.shown and time.monotonic() < deadline:
            if not self.read_some() and self.proc.poll() is not None:
                break
        if marker not in self.shown:
            raise AssertionError("%r never shown: %r" % (marker, self.shown[-300:]))

    def press(self, key=b"x"):
        os.write(self.master, key)

    def finish(self, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.read_some() and self.proc.poll() is not None:
                break
        status = self.proc.wait(timeout=10)
        self.stderr = self.proc.stderr.read()
        self.proc.stderr.close()
        os.close(self.master)
        os.close(self.slave)
        return status, self.shown.replace(b"\r\n", b"\n").decode("latin-1")


class LostCase(Case):
    def put(self, name, data):
        return u.write(self.dir, name, data)

    def assertNoTemps(self, folder=None):
        self.assertEqual(temps(folder or self.dir), [])

    def assertComplete(self, data, names=("MAIL.ASC", "MAIL.eml", "MAIL.bkm")):
        want = expected(data)
        for name in names:
            path = os.path.join(self.dir, name)
            self.assertTrue(stat.S_ISREG(os.lstat(path).st_mode), "%s is no regular file" % name)
            self.assertEqual(u.read(self.dir, name), want[name], name)


@posix
class Replaced(LostCase):
    """An existing output is replaced by a new file: a link is replaced, not
    written through; a FIFO in an output's place is refused, not replaced,
    and does not hold up the run."""

    def test_links_and_fifos_named_like_outputs(self):
        data = mixed(30)
        old = b"not to be touched\r\n"
        rows = [("symlink", "MAIL.ASC", "victim.txt", "a symbolic link to another file"),
                ("hardlink", "MAIL.ASC", "victim.txt", "a hard link of another file"),
                ("symlink", "MAIL.eml", "MAIL.ASC", "the address file linked to the cleaned text file"),
                ("hardlink", "MAIL.eml", "MAIL.ASC", "the address file a hard link of the cleaned text file"),
                ("symlink", "MAIL.bkm", "MAIL.eml", "the bookmark file linked to the address file")]
        for word in ["-be", "-bev"]:
            for kind, name, target, why in rows:
                with self.subTest(why, word=word):
                    with tempfile.TemporaryDirectory() as folder:
                        self.dir = folder
                        self.put("MAIL.PFC", data)
                        if target is not None:
                            self.put(target, old)
                        if kind == "symlink":
                            os.symlink(target, os.path.join(folder, name))
                        elif kind == "hardlink":
                            os.link(os.path.join(folder, target), os.path.join(folder, name))
                        r = u.run(folder, "MAIL.PFC", word, stdin=None, timeout=30)
                        self.assertEqual(r.status, 0, r.console[-300:])
                        self.assertComplete(data)
                        if target == "victim.txt":
                            self.assertEqual(u.read(folder, "victim.txt"), old)
                        self.assertNoTemps()

    def test_fifos_named_like_outputs_are_refused(self):
        data = mixed(30)
        for name in ["MAIL.ASC", "MAIL.bkm"]:
            with self.subTest(name):
                with tempfile.TemporaryDirectory() as folder:
                    self.dir = folder
                    self.put("MAIL.PFC", data)
                    os.mkfifo(os.path.join(folder, name))
                    r = u.run(folder, "MAIL.PFC", "-be", stdin=None, timeout=30)
                    self.assertEqual(r.status, 1, r.console[-300:])
                    self.assertIn("ERROR: Unable to write output File %s !" % name, r.console)
                    self.assertIn(b"drombix: %s: is neither a file nor a link, so it is not replaced" % name.encode(),
                                  r.stderr)
                    self.assertTrue(stat.S_ISFIFO(os.lstat(os.path.join(folder, name)).st_mode))
                    self.assertNoTemps()

    def test_permission_bits(self):
        data = mixed(3)
        self.put("MAIL.PFC", data)
        self.put("MAIL.ASC", b"earlier\r\n")
        os.chmod(os.path.join(self.dir, "MAIL.ASC"), 0o604)
        r = u.run(self.dir, "MAIL.PFC", "-e", stdin=None, preexec_fn=lambda: os.umask(0o027))
        self.assertEqual(r.status, 0, r.console[-300:])
        self.assertComplete(data, ("MAIL.ASC", "MAIL.eml"))
        # The file replaced keeps its bits; a new one gets 0666 under the mask.
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.dir, "MAIL.ASC")).st_mode), 0o604)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.dir, "MAIL.eml")).st_mode), 0o640)


@posix
class AtThePrompt(LostCase):
    """The temporary files exist from before the prompt, under names that say
    what they are; what the test does while the prompt waits is what another
    program could do."""

    def test_temporary_files_before_the_key(self):
        data = mixed(5)
        self.put("MAIL.PFC", data)
        p = Prompted(self.dir, "MAIL.PFC", "-be", "--mbox")
        names = sorted(temps(self.dir))
        self.assertEqual(len(names), 4, u.listing(self.dir))
        for n in names:
            m = TEMP.match(n)
            self.assertEqual(int(m.group("pid")), p.proc.pid)
        self.assertEqual(sorted(TEMP.match(n).group("name") for n in names),
                         ["MAIL.ASC", "MAIL.bkm", "MAIL.eml", "MAIL.mbox"])
        p.press()
        status, console = p.finish()
        self.assertEqual(status, 0, console[-300:])
        self.assertComplete(data)
        self.assertNoTemps()

    def test_q_leaves_earlier_files_as_they_were(self):
        data = mixed(5)
        for earlier in [None, b"an earlier cleaned text\r\n"]:
            with self.subTest(earlier=earlier):
                for n in u.listing(self.dir):
                    os.remove(os.path.join(self.dir, n))
                self.put("MAIL.PFC", data)
                self.put("MAIL.eml", b"earlier addresses\r\n")
                if earlier is not None:
                    self.put("MAIL.ASC", earlier)
                p = Prompted(self.dir, "MAIL.PFC", "-be")
                p.press(b"q")
                status, _console = p.finish()
                self.assertEqual(status, 0)
                # Where none existed, Q leaves the empty cleaned text file.
                self.assertEqual(u.read(self.dir, "MAIL.ASC"), earlier if earlier is not None else b"")
                self.assertEqual(u.read(self.dir, "MAIL.eml"), b"earlier addresses\r\n")
                self.assertEqual(u.listing(self.dir), ["MAIL.ASC", "MAIL.PFC", "MAIL.eml"])

    def test_signals_at_the_prompt(self):
        data = mixed(5)
        for sig in [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT]:
            with self.subTest(sig=sig):
                self.put("MAIL.PFC", data)
                self.put("MAIL.ASC", b"an earlier cleaned text\r\n")
                p = Prompted(self.dir, "MAIL.PFC", "-be")
                self.assertEqual(len(temps(self.dir)), 3)
                p.proc.send_signal(sig)
                status, _console = p.finish()
                self.assertEqual(status, -sig)
                self.assertEqual(u.read(self.dir, "MAIL.ASC"), b"an earlier cleaned text\r\n")
                self.assertEqual(u.listing(self.dir), ["MAIL.ASC", "MAIL.PFC"])

    def test_sigkill_leaves_a_named_temporary_file(self):
        self.put("MAIL.PFC", mixed(2))
        p = Prompted(self.dir, "MAIL.PFC")
        p.proc.kill()
        status, _console = p.finish()
        self.assertEqual(status, -signal.SIGKILL)
        names = temps(self.dir)
        self.assertEqual(len(names), 1)
        self.assertEqual(TEMP.match(names[0]).group("name"), "MAIL.ASC")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "MAIL.ASC")))

    def test_output_linked_to_the_input_while_the_prompt_waits(self):
        data = mixed(20)
        for kind in ["symlink", "hardlink"]:
            for name, word in [("MAIL.eml", "-be"), ("MAIL.bkm", "-be"), ("MAIL.ASC", "-e")]:
                with self.subTest(kind=kind, name=name):
                    with tempfile.TemporaryDirectory() as folder:
                        self.dir = folder
                        self.put("MAIL.PFC", data)
                        p = Prompted(folder, "MAIL.PFC", word)
                        if kind == "symlink":
                            os.symlink("MAIL.PFC", os.path.join(folder, name))
                        else:
                            os.link(os.path.join(folder, "MAIL.PFC"), os.path.join(folder, name))
                        p.press()
                        status, console = p.finish()
                        self.assertEqual(status, 1, console[-300:])
                        # At a terminal the message ends its line.
                        self.assertTrue(console.endswith(
                            "ERROR: Output File %s would overwrite the input file!\n\n"
                            "       Please rename the input file.\n" % name), console[-300:])
                        self.assertTrue(p.stderr.endswith(u.reason(name, "leads to the input file")), p.stderr)
                        self.assertNotIn("PFC CLEANED!", console)
                        self.assertEqual(u.read(folder, "MAIL.PFC"), data)
                        self.assertEqual(u.read(folder, name), data)
                        # The outputs moved before the refused one are complete.
                        order = ["MAIL.ASC", "MAIL.eml", "MAIL.bkm"]
                        before = order[:order.index(name)]
                        self.assertComplete(data, before)
                        self.assertEqual(u.listing(folder), sorted(["MAIL.PFC", name] + before))

    def test_exports_read_the_file_that_was_opened(self):
        # Another cabinet file moved over the name while the prompt waits:
        # the run goes on with the file it opened, for the text and the
        # exports alike, as a run that reads by name would not.
        first, _ = cab.generate("9.0", 3, messages=5)
        second, _ = cab.generate("5.0", 4, messages=7)
        self.put("ALONE.PFC", first)
        alone = u.run(self.dir, "ALONE.PFC", *cab.EXPORT_OPTIONS, stdin=None)
        self.assertEqual(alone.status, 0, alone.console[-300:])
        self.put("MAIL.PFC", first)
        self.put("OTHER.PFC", second)
        p = Prompted(self.dir, "MAIL.PFC", *cab.EXPORT_OPTIONS)
        os.replace(os.path.join(self.dir, "OTHER.PFC"), os.path.join(self.dir, "MAIL.PFC"))
        p.press()
        status, console = p.finish()
        self.assertEqual(status, 0, console[-300:])
        self.assertIn("PFC CLEANED!", console)
        for ext in (".ASC", ".mbox", ".htm", ".vcf"):
            self.assertEqual(u.read(self.dir, "MAIL" + ext), u.read(self.dir, "ALONE" + ext), ext)
        self.assertEqual(u.read(self.dir, "MAIL.PFC"), second)
        self.assertNoTemps()

    def test_input_changed_while_read(self):
        data = mixed(50)
        rows = [(lambda f: f.truncate(0), "cut to nothing"),
                (lambda f: (f.seek(0, 2), f.write(b"more@example.com\n")), "grown"),
                (lambda f: (f.seek(0), f.write(data[:10]), os.utime(f.fileno(), ns=(0, 0))),
                 "written over, its size the same")]
        for change, why in rows:
            with self.subTest(why):
                self.put("MAIL.PFC", data)
                self.put("MAIL.eml", b"earlier addresses\r\n")
                p = Prompted(self.dir, "MAIL.PFC", "-be")
                with open(os.path.join(self.dir, "MAIL.PFC"), "r+b") as f:
                    change(f)
                p.press()
                status, console = p.finish()
                self.assertEqual(status, 1, console[-300:])
                self.assertTrue(console.endswith(
                    "ERROR: File MAIL.PFC changed while it was read!\n\n"
                    "       Please run DROMBIX again once nothing writes to it.\n"), console[-300:])
                self.assertTrue(p.stderr.endswith(u.reason("MAIL.PFC", "changed while it was read")), p.stderr)
                self.assertNotIn("PFC CLEANED!", console)
                self.assertEqual(u.listing(self.dir), ["MAIL.PFC", "MAIL.eml"])
                self.assertEqual(u.read(self.dir, "MAIL.eml"), b"earlier addresses\r\n")


@posix
class TwoRuns(LostCase):
    """A second run that makes a cleaned text file of the same name while the
    first reads its own back changes nothing of the first run's lists."""

    def test_second_run_while_the_first_reads_back(self):
        count = 60000
        first = u.cabinet(*["u%05d@d%03d.com %s" % (i, i % 1000, "w" * 60) for i in range(count)])
        # Another cabinet file with the same base name: its cleaned text,
        # MAIL.ASC too, holds no address at all.
        second = u.cabinet(*["nothing to find here %s" % ("z" * 60) for _ in range(count)])
        self.put("MAIL.PFC", first)
        self.put("MAIL.DAT", second)
        p = Prompted(self.dir, "MAIL.PFC", "-ev")
        p.press()
        # The trace of the first run fills the terminal, which is no longer
        # read: the run is held inside its read-back.
        p.wait_for(b"EXTRACTING EMAIL ADDRESSES TO FILE: MAIL.eml")
        other = u.run(self.dir, "MAIL.DAT", stdin=None)
        self.assertEqual(other.status, 0, other.console[-300:])
        status, console = p.finish()
        self.assertEqual(status, 0, console[-300:])
        self.assertIn("The file MAIL.ASC contains 1000 unique domains and %d unique email addresses.\n" % count,
                      console)
        eml = u.read(self.dir, "MAIL.eml")
        self.assertEqual(eml.count(b"\r\n\t"), count)
        self.assertEqual(u.read(self.dir, "MAIL.ASC"), model.clean(second))
        self.assertNoTemps()


@posix
class Descriptors(LostCase):
    """Closed standard descriptors are opened on the null device first, so no
    file of the run takes their place."""

    def run_closed(self, data, closed, word="-be"):
        self.put("MAIL.PFC", data)

        def close():
            for fd in closed:
                os.close(fd)
        proc = subprocess.run(u.command("MAIL.PFC", word), cwd=self.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE if 1 not in closed else None,
                              stderr=subprocess.PIPE if 2 not in closed else None,
                              preexec_fn=close, timeout=60, close_fds=True)
        return proc

    def test_closed_descriptors(self):
        # A cabinet file that begins with q: read as the key, it would quit.
        data = b"q" + mixed(20)
        for closed in [(0,), (0, 1), (0, 1, 2), (1,), (2,)]:
            with self.subTest(closed=closed):
                proc = self.run_closed(data, closed)
                self.assertEqual(proc.returncode, 0)
                self.assertComplete(data)
                self.assertNoTemps()
                if 1 not in closed:
                    self.assertTrue(proc.stdout.endswith(b"PFC CLEANED!\n\n"), proc.stdout[-200:])


@posix
class Console(LostCase):
    """A console that goes away (a pipe nobody reads any more) leaves every
    file complete; a line on standard error says so, and the status is 1."""

    def test_closed_pipe(self):
        data = mixed(400)
        for word in ["-be", "-bev"]:
            with self.subTest(word=word):
                self.put("MAIL.PFC", data)
                read, write = os.pipe()
                os.close(read)
                proc = subprocess.run(u.command("MAIL.PFC", word), cwd=self.dir, stdin=subprocess.DEVNULL,
                                      stdout=write, stderr=subprocess.PIPE, timeout=60)
                os.close(write)
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(proc.stderr, u.not_a_cabinet("MAIL.PFC") + b"drombix: standard output: Broken pipe\n")
                self.assertComplete(data)
                self.assertNoTemps()

    def test_signal_after_the_prompt(self):
        # The run is held on its console, a pipe read no further than the
        # first list's line, with its address file still to be written:
        # a signal then removes that file's temporary file.
        data = u.cabinet(*["u%05d@d%03d.com" % (i, i % 500) for i in range(30000)])
        self.put("MAIL.PFC", data)
        self.put("MAIL.eml", b"earlier addresses\r\n")
        proc = subprocess.Popen(u.command("MAIL.PFC", "-ev"), cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        seen = b""
        while b"EXTRACTING EMAIL ADDRESSES" not in seen:
            chunk = os.read(proc.stdout.fileno(), 4096)
            self.assertTrue(chunk, seen[-200:])
            seen += chunk
        self.assertIsNone(proc.poll())
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=60), -signal.SIGTERM)
        proc.stdout.close()
        self.assertComplete(data, ("MAIL.ASC",))
        self.assertEqual(u.read(self.dir, "MAIL.eml"), b"earlier addresses\r\n")
        self.assertNoTemps()


@posix
class Limits(LostCase):
    """A thread that cannot be started is done without: the same bytes, and
    never the message that asks for a report."""

    def test_no_threads(self):
        data = mixed(3000)
        binary = u.reachable_binary(self)

        def alone():
            u.drop_privileges()
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))

        os.chmod(self.dir, 0o777)
        env = dict(os.environ)
        if u.sanitized():
            # The leak checker needs a thread of its own at the end.
            env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        for word in ["-be", "-bev", "-be --mbox"]:
            with self.subTest(word=word):
                self.put("MAIL.PFC", data)
                proc = subprocess.run(u.wrapper() + [binary, "MAIL.PFC"] + word.split(), cwd=self.dir,
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=120, preexec_fn=alone,
                                      env=env)
                text = proc.stdout.decode("latin-1")
                self.assertNotIn("Please report", text)
                self.assertEqual(proc.returncode, 0, text[-300:])
                self.assertComplete(data)
                self.assertNoTemps()


    def test_address_space_limits(self):
        # Near the least memory a run needs, a thread or a buffer may be
        # refused anywhere: each run either completes or says memory ran
        # out, and never leaves a temporary file.
        if u.sanitized():
            self.skipTest("the address sanitizer needs more address space than any useful limit")
        data = mixed(2000)
        self.put("MAIL.PFC", data)
        outcomes = set()
        for step in range(40):
            limit = (8 << 20) + step * (1 << 18)
            with self.subTest(limit=limit):
                r = u.run(self.dir, "MAIL.PFC", "-be", stdin=None,
                          preexec_fn=lambda limit=limit: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                self.assertNotIn("Please report", r.console)
                if r.status == 0:
                    self.assertComplete(data)
                    outcomes.add("complete")
                else:
                    self.assertEqual(r.status, 1, r.console[-300:])
                    self.assertIn("ERROR: Out of memory while ", r.console)
                    outcomes.add("out of memory")
                self.assertNoTemps()
                for name in ["MAIL.ASC", "MAIL.eml", "MAIL.bkm"]:
                    if os.path.exists(os.path.join(self.dir, name)):
                        os.remove(os.path.join(self.dir, name))
        self.assertIn("complete", outcomes, "no limit let the run complete: the range is too low")


@posix
class Folder(LostCase):
    """The outputs go to the folder of the input as it was opened, to the
    byte: a leading blank is part of the folder's name."""

    def test_leading_blank(self):
        data = mixed(4)
        os.mkdir(os.path.join(self.dir, " sub"))
        os.mkdir(os.path.join(self.dir, "sub"))
        self.put(" sub/MAIL.PFC", data)
        self.put("sub/MAIL.ASC", b"an unrelated file\r\n")
        r = u.run(self.dir, " sub/MAIL.PFC", "-e", stdin=None)
        self.assertEqual(r.status, 0, r.console[-300:])
        self.assertIn("TO FILE:  sub/MAIL.eml\n", r.console)
        self.assertEqual(u.read(self.dir, "sub/MAIL.ASC"), b"an unrelated file\r\n")
        self.assertEqual(u.read(self.dir, " sub/MAIL.ASC"), expected(data)["MAIL.ASC"])
        self.assertEqual(u.read(self.dir, " sub/MAIL.eml"), expected(data)["MAIL.eml"])
        self.assertEqual(u.listing(self.dir), [" sub/MAIL.ASC", " sub/MAIL.PFC", " sub/MAIL.eml", "sub/MAIL.ASC"])


if __name__ == "__main__":
    u.main()
