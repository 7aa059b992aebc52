"""What the prompt's wait lets others do: every output is made and moved
into place in the output folder opened before the prompt, so that a folder
renamed or replaced meanwhile still gets its files, a folder removed ends
the run with its reason, and no temporary file is left anywhere; a name
that is by then a directory or a device is refused, never moved over or
aside. Each case acts while the program waits at its prompt in a
pseudo-terminal, then presses a key."""

import os
import shutil
import signal
import stat
import unittest

import cabinet_util as cab
import e2e_util as u
import model
from e2e_util import Case
from test_nothinglost import Prompted, temps

posix = unittest.skipIf(u.wrapped(), "needs the host's own processes, terminals and file system")


def everywhere(top):
    """Every temporary file or folder of the program under `top`."""
    found = []
    for root, dirs, files in os.walk(top):
        found += [os.path.join(root, n) for n in dirs + files if ".drombix-tmp-" in n]
    return found


@posix
class RefusedNames(Case):
    def test_a_directory_made_in_an_outputs_place(self):
        data, _manifest = cab.generate("9.0", 2, messages=6)
        text = model.files(data)
        for name, args, before in [
                ("MAIL.ASC", ("-be",), []),
                ("MAIL.bkm", ("-be",), ["MAIL.ASC", "MAIL.eml"]),
                ("MAIL.mbox", ("-e", "--mbox", "--contacts"), ["MAIL.ASC", "MAIL.eml"]),
                ("MAIL.vcf", ("--mbox", "--contacts"), ["MAIL.ASC", "MAIL.mbox"])]:
            with self.subTest(name=name):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                u.write(self.dir, "MAIL.PFC", data)
                p = Prompted(self.dir, "MAIL.PFC", *args)
                os.mkdir(os.path.join(self.dir, name))
                u.write(self.dir, name + "/kept.txt", b"the user's own\n")
                p.press()
                status, console = p.finish()
                self.assertEqual(status, 1, console[-300:])
                self.assertIn("ERROR: Unable to write output File %s !" % name, console)
                self.assertNotIn("PFC CLEANED!", console)
                self.assertIn(b"Is a directory", p.stderr)
                # The directory is as it was, under its own name; the
                # outputs before it are complete, none after it is made.
                self.assertTrue(stat.S_ISDIR(os.lstat(os.path.join(self.dir, name)).st_mode))
                self.assertEqual(u.read(self.dir, name + "/kept.txt"), b"the user's own\n")
                self.assertEqual(u.listing(self.dir), sorted(["MAIL.PFC", name + "/kept.txt"] + before))
                for made in before:
                    if made in text:
                        self.assertEqual(u.read(self.dir, made), text[made], made)
                self.assertEqual(everywhere(self.dir), [])

    def test_a_device_made_in_an_outputs_place(self):
        data = u.mixed(20)
        u.write(self.dir, "MAIL.PFC", data)
        p = Prompted(self.dir, "MAIL.PFC", "-e")
        try:
            os.mknod(os.path.join(self.dir, "MAIL.eml"), 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        except PermissionError:
            p.press(b"q")
            p.finish()
            self.skipTest("no permission to make a device")
        p.press()
        status, console = p.finish()
        self.assertEqual(status, 1, console[-300:])
        self.assertIn("ERROR: Unable to write output File MAIL.eml !", console)
        self.assertTrue(stat.S_ISCHR(os.lstat(os.path.join(self.dir, "MAIL.eml")).st_mode))
        self.assertEqual(u.read(self.dir, "MAIL.ASC"), model.files(data)["MAIL.ASC"])
        self.assertEqual(everywhere(self.dir), [])


@posix
class TheFolderHeld(Case):
    def setUp(self):
        super().setUp()
        self.data = u.mixed(40)
        u.write(self.dir, "MAIL.PFC", self.data)
        os.mkdir(os.path.join(self.dir, "out"))

    def assertOutputs(self, folder, names):
        text = model.files(self.data)
        self.assertEqual(u.listing(folder), sorted(names))
        for n in names:
            if n in text:
                self.assertEqual(u.read(folder, n), text[n], n)

    def test_a_folder_moved_away_still_gets_the_files(self):
        for replaced in (False, True):
            with self.subTest(replaced=replaced):
                shutil.rmtree(os.path.join(self.dir, "out"), ignore_errors=True)
                shutil.rmtree(os.path.join(self.dir, "moved"), ignore_errors=True)
                os.mkdir(os.path.join(self.dir, "out"))
                p = Prompted(self.dir, "MAIL.PFC", "-be", "--mbox", "--output-dir", "out")
                self.assertEqual(len(temps(os.path.join(self.dir, "out"))), 4)
                os.rename(os.path.join(self.dir, "out"), os.path.join(self.dir, "moved"))
                if replaced:
                    os.mkdir(os.path.join(self.dir, "out"))
                p.press()
                status, console = p.finish()
                self.assertEqual(status, 0, console[-300:])
                self.assertIn("PFC CLEANED!", console)
                self.assertOutputs(os.path.join(self.dir, "moved"), ["MAIL.ASC", "MAIL.eml", "MAIL.bkm", "MAIL.mbox"])
                if replaced:
                    self.assertEqual(os.listdir(os.path.join(self.dir, "out")), [])
                self.assertEqual(everywhere(self.dir), [])

    def test_a_folder_removed_ends_the_run_with_its_reason(self):
        p = Prompted(self.dir, "MAIL.PFC", "-be", "--output-dir", "out")
        shutil.rmtree(os.path.join(self.dir, "out"))
        p.press()
        status, console = p.finish()
        self.assertEqual(status, 1, console[-300:])
        self.assertIn("ERROR: Unable to write output File out/MAIL.ASC !", console)
        self.assertIn(b"the output folder was removed", p.stderr)
        self.assertEqual(u.listing(self.dir), ["MAIL.PFC"])
        self.assertEqual(everywhere(self.dir), [])

    def test_a_signal_removes_the_temporary_files_of_a_moved_folder(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig=sig):
                shutil.rmtree(os.path.join(self.dir, "moved"), ignore_errors=True)
                os.makedirs(os.path.join(self.dir, "out"), exist_ok=True)
                p = Prompted(self.dir, "MAIL.PFC", "-be", "--mbox", "--output-dir", "out")
                os.rename(os.path.join(self.dir, "out"), os.path.join(self.dir, "moved"))
                p.proc.send_signal(sig)
                status, _console = p.finish()
                self.assertEqual(status, -sig)
                self.assertEqual(u.listing(os.path.join(self.dir, "moved")), [])
                self.assertEqual(everywhere(self.dir), [])


if __name__ == "__main__":
    u.main()
