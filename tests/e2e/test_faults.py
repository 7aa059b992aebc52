"""Faults, end to end through the built binary: a full disk and a file size
limit at each of the three output files, cabinet files that cannot be read,
output names that lead back to the cabinet file, folders and files without
write permission (as an unprivileged user), limited memory during the
extraction, and odd paths. Every case checks the message, the status, which
files exist with which bytes, and that the cabinet file is unchanged."""

import hashlib
import os
import resource
import signal
import stat
import subprocess
import tempfile
import unittest

import e2e_util as u
import model
from e2e_util import Case

NOT_FOUND = ("Please insure you are in the correct directory", "and that this file exists.")
DISK = ("Please check available disk space.",)


def addresses(count):
    return u.cabinet(*["u%05d@d%05d.com" % (i, i) for i in range(count)])


def links(count):
    return u.cabinet(*["http://d%05d.com/p%05d" % (i, i) for i in range(count)])


mixed = u.mixed


expected = model.files


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def posix(cls):
    return unittest.skipIf(u.wrapped(), "needs the host's own processes and file system")(cls)


class FaultCase(Case):
    def cabinet(self, data, name="MAIL.PFC"):
        path = u.write(self.dir, name, data)
        self.sums = {name: digest(path)}
        return path

    def assertInputUnchanged(self):
        for name, sha in self.sums.items():
            self.assertEqual(digest(os.path.join(self.dir, name)), sha, "%s changed" % name)

    def assertFiles(self, files):
        """Exactly these files beside the cabinet file, with these bytes."""
        self.assertEqual(sorted(u.listing(self.dir)), sorted(list(self.sums) + list(files)))
        for name, data in files.items():
            self.assertEqual(u.read(self.dir, name), data, name)


@posix
class WriteFaults(FaultCase):
    """A write that fails at any of the three files ends with the house-form
    error naming that file and status 1; the files before it are complete,
    the failing one is never left half written (an earlier file of its name
    stays as it was, or there is none), no file after it appears, and no
    temporary file is left."""

    ORDER = ["MAIL.ASC", "MAIL.eml", "MAIL.bkm"]
    EARLIER = b"an earlier file, kept\r\n"

    def check(self, r, data, failing, reason, earlier=False):
        self.assertHouseError(r, "Unable to write output File %s !" % failing, *DISK, reason=(failing, reason))
        want = expected(data)
        k = self.ORDER.index(failing)
        files = {name: want[name] for name in self.ORDER[:k]}
        if earlier:
            files[failing] = self.EARLIER
        self.assertFiles(files)
        self.assertInputUnchanged()

    def test_file_size_limit(self):
        # Each limit lies between the sizes of the files written before the
        # failing one and the size of the failing one.
        rows = [(addresses(300), 1000, "MAIL.ASC", "the cleaned text file"),
                (addresses(300), 6000, "MAIL.eml", "the address file, larger than the text"),
                (links(300), 8000, "MAIL.bkm", "the bookmark file, after an empty address file")]
        for data, limit, failing, why in rows:
            with self.subTest(why):
                want = expected(data)
                for name in self.ORDER[:self.ORDER.index(failing)]:
                    self.assertLessEqual(len(want[name]), limit, "row does not fit its limit")
                self.cabinet(data)
                u.write(self.dir, failing, self.EARLIER)

                # SIGXFSZ keeps its default action here: the program itself
                # must not be killed by it.
                def limited():
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

                r = u.run(self.dir, "MAIL.PFC", "-be", stdin=None, preexec_fn=limited)
                self.check(r, data, failing, "File too large", earlier=True)
                for name in self.ORDER:
                    if os.path.exists(os.path.join(self.dir, name)):
                        os.remove(os.path.join(self.dir, name))

    def test_full_disk(self):
        # A small file system of its own: the free space runs out inside the
        # cleaned text file, the address file or the bookmark file.
        data = mixed(2500)
        want = expected(data)
        page = 4096
        pages = {name: -(-len(want[name]) // page) for name in want}
        base = -(-len(data) // page)
        self.assertTrue(all(p >= 4 for p in pages.values()), pages)
        rows = [(base + pages["MAIL.ASC"] // 2, "MAIL.ASC"),
                (base + pages["MAIL.ASC"] + pages["MAIL.eml"] // 2, "MAIL.eml"),
                (base + pages["MAIL.ASC"] + pages["MAIL.eml"] + pages["MAIL.bkm"] // 2, "MAIL.bkm")]
        root = self.dir
        for size, failing in rows:
            with self.subTest(failing):
                mnt = tempfile.mkdtemp(dir=root)
                mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % (size * page), "tmpfs", mnt],
                                       capture_output=True)
                if mount.returncode != 0:
                    self.skipTest("no tmpfs can be mounted here: %s" % mount.stderr.decode().strip())
                try:
                    self.dir = mnt
                    self.cabinet(data)
                    r = u.run(mnt, "MAIL.PFC", "-be", stdin=None)
                    self.check(r, data, failing, "No space left on device")
                finally:
                    self.dir = root
                    subprocess.run(["umount", mnt], check=True)


    def test_read_only_file_system(self):
        # The cabinet file on a file system that was made read-only after it
        # was written: the cleaned text file cannot be created beside it.
        mnt = tempfile.mkdtemp(dir=self.dir)
        mount = subprocess.run(["mount", "-t", "tmpfs", "tmpfs", mnt], capture_output=True)
        if mount.returncode != 0:
            self.skipTest("no tmpfs can be mounted here: %s" % mount.stderr.decode().strip())
        try:
            u.write(mnt, "MAIL.PFC", mixed(5))
            subprocess.run(["mount", "-o", "remount,ro", mnt], check=True)
            r = u.run(mnt, "MAIL.PFC", "-be", stdin=None)
            self.assertHouseError(r, "Unable to open output File MAIL.ASC !", *DISK,
                                  reason=("MAIL.ASC", "Read-only file system"))
            self.assertEqual(u.listing(mnt), ["MAIL.PFC"])
        finally:
            subprocess.run(["umount", mnt], check=True)


@posix
class UnreadableInput(FaultCase):
    """A cabinet file that cannot be read is reported as not found, status 1,
    before any file is created."""

    def assertNotFound(self, typed, *word, reason, nobody=False):
        names = u.listing(self.dir)
        if nobody:
            r = run_nobody(self, self.dir, typed, *word)
        else:
            r = u.run(self.dir, typed, *word, stdin=None, timeout=20)
        self.assertHouseError(r, "File %s not found!" % typed, *NOT_FOUND, reason=(typed, reason))
        self.assertEqual(len(r.stderr.splitlines()), 1)
        self.assertNotIn("PRESS Q", r.console)
        self.assertEqual(u.listing(self.dir), names)

    def test_missing_and_directory(self):
        os.mkdir(os.path.join(self.dir, "DIR.PFC"))
        for typed, reason in [("MAIL.PFC", "No such file or directory"), ("DIR.PFC", "Is a directory"),
                              ("DIR.PFC/", "Is a directory"), (".", "Is a directory"),
                              ("MAIL.PFC/x", "No such file or directory")]:
            with self.subTest(typed):
                self.assertNotFound(typed, "-be", reason=reason)

    def test_fifo_is_refused_at_once(self):
        # A FIFO cannot go back for the look-ahead, and without a writer its
        # open would wait for ever: it is refused like a directory.
        os.mkfifo(os.path.join(self.dir, "PIPE.PFC"))
        self.sums = {}
        self.assertNotFound("PIPE.PFC", "-be", reason="is a FIFO")

    def test_control_characters_in_the_name_stay_on_one_line(self):
        # The error stream quotes a name that would split its line; the
        # message on standard output names the file as typed.
        typed = "NEW\nLINE\x1b.PFC"
        r = u.run(self.dir, typed, "-be", stdin=None)
        self.assertEqual(r.status, 1)
        self.assertTrue(r.console.endswith("ERROR: File %s not found!\n\n       %s\n       %s"
                                           % (typed, NOT_FOUND[0], NOT_FOUND[1])), r.console)
        self.assertEqual(r.stderr, b'drombix: "NEW\\nLINE\\x1b.PFC": No such file or directory\n')

    def test_too_few_file_descriptors_for_zlib(self):
        # The cabinet file takes the last descriptor: the library cannot be
        # loaded, and the message says why rather than that it is missing.
        if u.sanitized():
            self.skipTest("the sanitizers' own checks need descriptors of their own")
        path = os.path.join(self.dir, "MAIL.PFC")
        with open(path, "wb") as f:
            f.write(b"AOLVM100" + bytes(100))
        self.sums = {"MAIL.PFC": digest(path)}

        def four():
            resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4))

        r = u.run(self.dir, "MAIL.PFC", "--mbox", stdin=None, preexec_fn=four)
        self.assertHouseError(r, "Library libz.so.1 cannot be loaded: too many open files!",
                              "Please close some files, or raise the limit (ulimit -n).")
        self.assertIn(b"Too many open files", r.stderr)
        self.assertEqual(u.listing(self.dir), ["MAIL.PFC"])

    def test_no_read_permission(self):
        # As an unprivileged user, since root reads any file.
        path = self.cabinet(b"secret joe@example.com\n")
        os.chmod(path, 0)
        os.chmod(self.dir, 0o777)
        self.assertNotFound("MAIL.PFC", "-be", reason="Permission denied", nobody=True)
        os.chmod(path, 0o644)
        self.assertInputUnchanged()

    def test_devices_are_refused_at_once(self):
        # A character device never ends (/dev/zero would fill the disk) and
        # a block device is a disk: each is refused, with what it is, before
        # anything is created; a link to one too.
        os.symlink(os.devnull, os.path.join(self.dir, "NULL.PFC"))
        os.symlink("/dev/zero", os.path.join(self.dir, "ZERO.PFC"))
        self.sums = {}
        for typed in ["NULL.PFC", "ZERO.PFC", "/dev/urandom"]:
            with self.subTest(typed):
                self.assertNotFound(typed, "-be", reason="is a character device")
        blocks = [os.path.join("/dev", n) for n in sorted(os.listdir("/dev"))
                  if stat.S_ISBLK(os.stat(os.path.join("/dev", n)).st_mode)] if os.path.isdir("/dev") else []
        if blocks:
            self.assertNotFound(blocks[0], "-be", reason="is a block device")


def as_nobody():
    u.drop_privileges()


def run_nobody(case, folder, *args):
    """Runs a copy of the binary as the user nobody when run by root (else as
    the user itself, who is unprivileged already): the build folder may lie
    where that user cannot reach."""
    if not hasattr(case, "nobody_binary"):
        case.nobody_binary = u.reachable_binary(case)
    proc = subprocess.run(u.wrapper() + [case.nobody_binary] + list(args), cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60, preexec_fn=as_nobody)
    return u.Result(proc)


@posix
class OutputIsInput(FaultCase):
    """Every output name that leads to the cabinet file is refused before any
    file is opened for writing; the cabinet file keeps its bytes."""

    def assertRefused(self, typed, word, target):
        names = u.listing(self.dir)
        args = (typed,) if word is None else (typed, word)
        r = u.run(self.dir, *args, stdin=None)
        self.assertHouseError(r, "Output File %s would overwrite the input file!" % target,
                              "Please rename the input file.", reason=(target, "leads to the input file"))
        self.assertNotIn("PRESS Q", r.console)
        self.assertEqual(u.listing(self.dir), names)
        self.assertInputUnchanged()

    def test_every_form(self):
        data = mixed(5)
        rows = [("MAIL.ASC", None, None, "MAIL.ASC", "the cleaned text file's own name"),
                ("MAIL.ASC", "-be", None, "MAIL.ASC", "with extraction asked for"),
                ("MAIL.eml", "e", None, "MAIL.eml", "the address file's name with e"),
                ("MAIL.bkm", "b", None, "MAIL.bkm", "the bookmark file's name with b"),
                ("MAIL.bkm", "-EB", None, "MAIL.bkm", "with both letters in upper case"),
                ("MAIL.PFC", None, "symlink", "MAIL.ASC", "a symbolic link named like the .ASC"),
                ("MAIL.PFC", None, "hardlink", "MAIL.ASC", "a hard link named like the .ASC"),
                ("MAIL.PFC", "-e", "symlink", "MAIL.eml", "a symbolic link named like the .eml"),
                ("MAIL.PFC", "-e", "hardlink", "MAIL.eml", "a hard link named like the .eml"),
                ("MAIL.PFC", "-b", "symlink", "MAIL.bkm", "a symbolic link named like the .bkm"),
                ("MAIL.PFC", "-b", "hardlink", "MAIL.bkm", "a hard link named like the .bkm"),
                ]
        for typed, word, link, target, why in rows:
            with self.subTest(why):
                with tempfile.TemporaryDirectory() as folder:
                    self.dir = folder
                    self.cabinet(data, typed)
                    if link == "symlink":
                        os.symlink(typed, os.path.join(folder, target))
                    elif link == "hardlink":
                        os.link(os.path.join(folder, typed), os.path.join(folder, target))
                    self.assertRefused(typed, word, target)

    def test_letter_case_on_a_case_insensitive_folder(self):
        mnt = os.path.join(self.dir, "fold")
        os.mkdir(mnt)
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "casefold", "tmpfs", mnt], capture_output=True)
        if mount.returncode != 0:
            self.skipTest("no case-insensitive file system can be mounted here")
        try:
            sub = os.path.join(mnt, "cabinet")
            os.mkdir(sub)
            subprocess.run(["chattr", "+F", sub], check=True)
            self.dir = sub
            self.cabinet(mixed(3), "mail.asc")
            self.assertRefused("mail.asc", "-be", "mail.ASC")
        finally:
            subprocess.run(["umount", mnt], check=True)


@posix
class Permissions(FaultCase):
    """Files and folders the user may not write, run as an unprivileged user
    (root passes every permission check)."""

    def run_nobody(self, *args):
        return run_nobody(self, self.dir, *args)

    def test_unwritable_targets(self):
        data = mixed(20)
        want = expected(data)
        rows = [("folder", "-be", "MAIL.ASC", {}, "a folder without write permission"),
                ("MAIL.ASC", "-be", "MAIL.ASC", {}, "a read-only cleaned text file of root's"),
                # Every output is created before the prompt: a list file that
                # cannot be is reported before any file is written.
                ("MAIL.eml", "-be", "MAIL.eml", {}, "a read-only address file"),
                ("MAIL.bkm", "-be", "MAIL.bkm", {}, "a read-only bookmark file"),
                ]
        for blocked, word, failing, complete, why in rows:
            with self.subTest(why):
                with tempfile.TemporaryDirectory() as folder:
                    self.dir = folder
                    self.cabinet(data)
                    old = b"an earlier file, not to be touched\r\n"
                    if blocked == "folder":
                        os.chmod(folder, 0o555)
                    else:
                        os.chmod(folder, 0o777)
                        u.write(folder, blocked, old)
                        os.chmod(os.path.join(folder, blocked), 0o444)
                        self.sums[blocked] = digest(os.path.join(folder, blocked))
                    r = self.run_nobody("MAIL.PFC", word)
                    os.chmod(folder, 0o755)
                    self.assertHouseError(r, "Unable to open output File %s !" % failing, *DISK,
                                          reason=(failing, "Permission denied"))
                    self.assertFiles(complete)
                    self.assertInputUnchanged()

    def test_complete_run_as_nobody(self):
        # The same user in a folder of its own: everything is written.
        data = mixed(20)
        self.cabinet(data)
        os.chmod(self.dir, 0o777)
        r = self.run_nobody("MAIL.PFC", "-be")
        self.assertEqual(r.status, 0, r.console)
        self.assertFiles(expected(data))
        self.assertInputUnchanged()


@posix
class Memory(FaultCase):
    """Memory that runs out while the lists grow ends the run with the
    house-form error and status 1; the cleaned text file is complete."""

    LIMIT = 48 << 20
    COUNT = 250000

    def limited(self):
        resource.setrlimit(resource.RLIMIT_AS, (self.LIMIT, self.LIMIT))

    def test_many_distinct_names(self):
        if u.sanitized():
            self.skipTest("the address sanitizer needs more address space than any useful limit")
        data = mixed(self.COUNT)
        self.cabinet(data)
        # Short printable lines without 'A': the cleaned text is the lines.
        asc = data.replace(b"\n", b"\r\n")
        self.assertEqual(model.clean(mixed(100)), mixed(100).replace(b"\n", b"\r\n"))
        # Cleaning alone fits under the limit...
        r = u.run(self.dir, "MAIL.PFC", stdin=None, preexec_fn=self.limited)
        self.assertEqual(r.status, 0, r.console[-300:])
        self.assertFiles({"MAIL.ASC": asc})
        # ...the lists of either pass do not.
        for word in ["-e", "-b"]:
            with self.subTest(word):
                r = u.run(self.dir, "MAIL.PFC", word, stdin=None, preexec_fn=self.limited)
                self.assertHouseError(r, "Out of memory while extracting from MAIL.ASC !",
                                      "Please free some memory and try again.",
                                      reason=("MAIL.ASC", "Cannot allocate memory"))
                self.assertEqual(r.stderr, u.not_a_cabinet("MAIL.PFC") + u.reason("MAIL.ASC", "Cannot allocate memory"))
                # The list's file was never complete, so none is left.
                self.assertFiles({"MAIL.ASC": asc})
                self.assertInputUnchanged()


@posix
class OddPaths(FaultCase):
    """Long paths, blanks, bytes above 127 and a leading '-' are names like
    any other: the files appear beside the input under the merged name."""

    def test_names(self):
        data = mixed(4)
        want = expected(data)
        deep = "/".join(["d%02d" % i + "x" * 57 for i in range(5)])
        rows = [(deep + "/MAIL.PFC", deep + "/MAIL", "a path of more than 300 characters"),
                ("my mail.pfc", "my mail", "a name with a blank"),
                (os.fsdecode(b"caf\xe9 \xff.pfc"), os.fsdecode(b"caf\xe9 \xff"), "bytes above 127"),
                ("-be.pfc", "-be", "a name that begins with '-'"),
                # Any other word that begins with "--" is a long option.
                ("--bEv", "--bEv", "a name of two dashes and the letters b, e, v only"),
                (" lead.pfc", "lead", "leading blanks are dropped from the output name only"),
                ]
        self.assertGreater(len(rows[0][0]), 300)
        for typed, stem, why in rows:
            with self.subTest(why):
                with tempfile.TemporaryDirectory() as folder:
                    self.dir = folder
                    self.cabinet(data, typed)
                    r = u.run(folder, typed, "-be", stdin=None)
                    self.assertEqual(r.status, 0, r.console[-300:])
                    self.assertIn("\nCLEANING PFC FILE: %s\n" % os.fsencode(typed).decode("latin-1"),
                                  r.after_prompt())
                    self.assertIn("TO FILE: %s.eml\n" % os.fsencode(stem).decode("latin-1"), r.console)
                    self.assertFiles({stem + ".ASC": want["MAIL.ASC"], stem + ".eml": want["MAIL.eml"],
                                      stem + ".bkm": want["MAIL.bkm"]})
                    self.assertInputUnchanged()


if __name__ == "__main__":
    u.main()
