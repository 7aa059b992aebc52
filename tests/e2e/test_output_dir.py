"""--output-dir DIR and --output-dir=DIR: every output file goes into DIR,
under the names it would have beside the cabinet file, with the same bytes;
a DIR that is missing or no directory, and the option without its DIR, are
refused before anything is written; the refusal of outputs that lead to the
cabinet file looks at the new paths."""

import os
import shutil
import subprocess
import tempfile
import unittest

import e2e_util as u
from e2e_util import Case

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.normpath(os.path.join(HERE, "..", "..", "examples", "sample.pfc"))
ALL = ("-be", "--mbox", "--favorites", "--contacts")
EXTS = (".ASC", ".eml", ".bkm", ".mbox", ".htm", ".vcf")
NOT_FOUND_ADVICE = "Please create it, or name an existing one with --output-dir."


def sep():
    """The separator put after a directory that lacks one: the system's."""
    return "\\" if u.BINARY.lower().endswith(".exe") else "/"


def posix_only(test):
    return unittest.skipIf(u.wrapped(), "needs the host's own file system semantics")(test)


def sample():
    with open(SAMPLE, "rb") as f:
        return f.read()


class OutputDir(Case):
    def setUp(self):
        super().setUp()
        # What the same run writes beside the cabinet file.
        with tempfile.TemporaryDirectory(prefix="drombix-beside-") as folder:
            u.write(folder, "MAIL.PFC", sample())
            r = u.run(folder, "MAIL.PFC", *ALL, stdin=None)
            self.assertEqual(r.status, 0, r.console[-300:])
            self.beside = {ext: u.read(folder, "MAIL" + ext) for ext in EXTS}
            self.beside_console = r.console

    def test_every_output_goes_into_the_directory(self):
        rows = [(("--output-dir", "out"), "out", "out" + sep(), "value as the next argument"),
                (("--output-dir=out",), "out", "out" + sep(), "value after '='"),
                (("--output-dir", "out/"), "out", "out/", "a separator of its own"),
                (("--output-dir=deep/er",), "deep/er", "deep/er" + sep(), "a path of folders"),
                (("--output-dir", "x", "--output-dir=out"), "out", "out" + sep(), "the last one counts"),
                (("--output-dir", "."), ".", "." + sep(), "the current folder"),
                ]
        for option, folder, shown, why in rows:
            with self.subTest(why):
                with tempfile.TemporaryDirectory() as top:
                    u.write(top, "cab/MAIL.PFC", sample())
                    os.makedirs(os.path.join(top, folder), exist_ok=True)
                    os.makedirs(os.path.join(top, "x"), exist_ok=True)
                    # Long options stand anywhere: in front of the file here.
                    r = u.run(top, *option, "cab/MAIL.PFC", *ALL, stdin=None)
                    self.assertEqual((r.status, r.stderr), (0, b""), r.console[-300:])
                    for ext in EXTS:
                        self.assertEqual(u.read(top, os.path.join(folder, "MAIL" + ext)), self.beside[ext], ext)
                    self.assertEqual(u.listing(os.path.join(top, "cab")), ["MAIL.PFC"])
                    want = self.beside_console.replace("CLEANING PFC FILE: MAIL.PFC", "CLEANING PFC FILE: cab/MAIL.PFC")
                    want = want.replace("FILE: MAIL.", "FILE: %sMAIL." % shown)
                    self.assertEqual(r.console, want)

    def test_an_absolute_directory(self):
        with tempfile.TemporaryDirectory() as out:
            u.write(self.dir, "MAIL.PFC", sample())
            r = u.run(self.dir, "MAIL.PFC", "-e", "--output-dir", out, stdin=None)
            self.assertEqual(r.status, 0, r.console[-300:])
            self.assertEqual(sorted(os.listdir(out)), ["MAIL.ASC", "MAIL.eml"])
            self.assertEqual(u.read(out, "MAIL.eml"), self.beside[".eml"])
            self.assertIn("TO FILE: %s%sMAIL.eml\n" % (out, sep()), r.console)
            self.assertEqual(u.listing(self.dir), ["MAIL.PFC"])

    @posix_only
    def test_a_cabinet_on_a_read_only_file_system(self):
        mnt = os.path.join(self.dir, "ro")
        os.mkdir(mnt)
        if subprocess.run(["mount", "-t", "tmpfs", "tmpfs", mnt], capture_output=True).returncode != 0:
            self.skipTest("no tmpfs can be mounted here")
        try:
            u.write(mnt, "MAIL.PFC", sample())
            subprocess.run(["mount", "-o", "remount,ro", mnt], check=True)
            os.mkdir(os.path.join(self.dir, "out"))
            r = u.run(self.dir, "ro/MAIL.PFC", *ALL, "--output-dir=out", stdin=None)
            self.assertEqual((r.status, r.stderr), (0, b""), r.console[-300:])
            for ext in EXTS:
                self.assertEqual(u.read(self.dir, "out/MAIL" + ext), self.beside[ext], ext)
        finally:
            subprocess.run(["umount", mnt], check=True)

    @posix_only
    def test_a_backslash_at_the_end_is_part_of_the_name_here(self):
        u.write(self.dir, "MAIL.PFC", sample())
        os.mkdir(os.path.join(self.dir, "out\\"))
        r = u.run(self.dir, "MAIL.PFC", "--output-dir=out\\", stdin=None)
        self.assertEqual(r.status, 0, r.console[-300:])
        self.assertEqual(u.listing(self.dir), ["MAIL.PFC", "out\\/MAIL.ASC"])


class Refused(Case):
    def test_missing_directory_or_no_directory(self):
        u.write(self.dir, "MAIL.PFC", sample())
        u.write(self.dir, "FILE", b"x")
        rows = [("nothere", "No such file or directory", "missing", "not found!", NOT_FOUND_ADVICE),
                ("nothere/deeper", "No such file or directory", "missing, deeper", "not found!", NOT_FOUND_ADVICE),
                ("FILE", "Not a directory", "a file", "is not a directory!",
                 "Please name an existing directory with --output-dir.")]
        for folder, reason, why, complaint, advice in rows:
            for option in (("--output-dir", folder), ("--output-dir=" + folder,)):
                with self.subTest(why, option=option):
                    r = u.run(self.dir, "MAIL.PFC", "-be", *option, "--mbox")
                    self.assertHouseError(r, "Output directory %s %s" % (folder, complaint), advice,
                                          reason=(folder, reason))
                    self.assertEqual(r.console, "ERROR: Output directory %s %s\n\n       %s"
                                     % (folder, complaint, advice))
                    self.assertEqual(u.listing(self.dir), ["FILE", "MAIL.PFC"])

    def test_without_a_directory(self):
        u.write(self.dir, "MAIL.PFC", sample())
        for args, why in [(("MAIL.PFC", "--output-dir"), "last argument"), (("MAIL.PFC", "--output-dir="), "empty after '='"),
                          (("MAIL.PFC", "--output-dir", ""), "an empty argument"),
                          (("--output-dir",), "alone")]:
            with self.subTest(why):
                r = u.run(self.dir, *args)
                self.assertHouseError(r, "Option --output-dir needs a directory!",
                                      "Type DROMBIX --help for the options.",
                                      reason=("--output-dir", "needs a directory"))
                self.assertEqual(u.listing(self.dir), ["MAIL.PFC"])

    def test_checks_come_in_order(self):
        # The option word first, then the cabinet file, then the directory.
        u.write(self.dir, "MAIL.PFC", sample())
        r = u.run(self.dir, "MISSING.PFC", "-x", "--output-dir=nothere")
        self.assertHouseError(r, "Bad Input for -eb: -x !", "Must be one of -e, -b, -eb, -be.",
                              reason=("-x", "holds neither b nor e"))
        r = u.run(self.dir, "MISSING.PFC", "--output-dir=nothere")
        self.assertHouseError(r, "File MISSING.PFC not found!", "Please insure you are in the correct directory",
                              "and that this file exists.", reason=("MISSING.PFC", "No such file or directory"))
        self.assertEqual(u.listing(self.dir), ["MAIL.PFC"])

    def test_outputs_that_lead_to_the_cabinet_file(self):
        u.write(self.dir, "out/MAIL.ASC", sample())
        u.write(self.dir, "out/MAIL.vcf", sample())
        rows = [(("out/MAIL.ASC", "--output-dir=out"), "out%sMAIL.ASC" % sep(), "the cabinet file is in the directory"),
                (("out/MAIL.vcf", "--contacts", "--output-dir", "out/"), "out/MAIL.vcf", "an export's name")]
        for args, target, why in rows:
            with self.subTest(why):
                r = u.run(self.dir, *args, stdin=None)
                self.assertHouseError(r, "Output File %s would overwrite the input file!" % target,
                                      "Please rename the input file.", reason=(target, "leads to the input file"))
                self.assertEqual(u.listing(self.dir), ["out/MAIL.ASC", "out/MAIL.vcf"])
                self.assertEqual(u.read(self.dir, args[0]), sample())
        # Beside the cabinet file the name would be its own; in the
        # directory it is another file.
        os.mkdir(os.path.join(self.dir, "other"))
        r = u.run(self.dir, "out/MAIL.ASC", "--output-dir=other", stdin=None)
        self.assertEqual(r.status, 0, r.console[-300:])
        self.assertEqual(u.read(self.dir, "out/MAIL.ASC"), sample())
        self.assertTrue(os.path.exists(os.path.join(self.dir, "other", "MAIL.ASC")))

    @posix_only
    def test_a_link_in_the_directory_to_the_cabinet_file(self):
        u.write(self.dir, "MAIL.PFC", sample())
        os.mkdir(os.path.join(self.dir, "out"))
        os.symlink("../MAIL.PFC", os.path.join(self.dir, "out", "MAIL.eml"))
        r = u.run(self.dir, "MAIL.PFC", "-e", "--output-dir", "out", stdin=None)
        self.assertHouseError(r, "Output File out/MAIL.eml would overwrite the input file!",
                              "Please rename the input file.", reason=("out/MAIL.eml", "leads to the input file"))
        self.assertEqual(u.listing(self.dir), ["MAIL.PFC", "out/MAIL.eml"])
        self.assertEqual(u.read(self.dir, "MAIL.PFC"), sample())


if __name__ == "__main__":
    u.main()
