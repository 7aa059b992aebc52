"""zlib is loaded only by a run that inflates mail: the program runs in a
scratch root that holds it and the libraries it is linked with and nothing
else. Without zlib there, cleaning and the lists still work, and --mbox
fails with the house form before any file is made; with zlib put in, the
mail export is the one made outside the scratch root."""

import json
import os
import shutil
import subprocess
import sys
import unittest

import cabinet_util as cab
import e2e_util as u
from e2e_util import Case

SAMPLE = os.path.join(cab.SOURCE, "examples", "aol90.pfc")


def linked_libraries(binary):
    """The files the system's loader maps for `binary`, its own loader among them."""
    out = subprocess.run(["ldd", binary], check=True, stdout=subprocess.PIPE, text=True).stdout
    paths = []
    for line in out.splitlines():
        words = line.split()
        if "=>" in words:
            target = words[words.index("=>") + 1]
            if target.startswith("/"):
                paths.append(target)
        elif words and words[0].startswith("/"):
            paths.append(words[0])
    return paths


def system_zlib():
    """Where the system's loader finds libz.so.1."""
    out = subprocess.run(["ldconfig", "-p"], check=True, stdout=subprocess.PIPE, text=True).stdout
    for line in out.splitlines():
        words = line.split()
        if words and words[0] == "libz.so.1" and os.path.exists(words[-1]):
            return words[-1]
    return None


@unittest.skipIf(u.wrapped() or not sys.platform.startswith("linux"), "needs the host's own loader")
@unittest.skipIf(not hasattr(os, "geteuid") or os.geteuid() != 0, "a scratch root needs root")
@unittest.skipIf(shutil.which("ldd") is None or shutil.which("ldconfig") is None, "needs ldd and ldconfig")
class WithoutZlib(Case):
    def setUp(self):
        super().setUp()
        if u.sanitized():
            self.skipTest("the sanitizers' run time looks for more than the libraries")
        self.root = os.path.join(self.dir, "root")
        os.makedirs(os.path.join(self.root, "bin"))
        os.makedirs(os.path.join(self.root, "work"))
        shutil.copy2(u.BINARY, os.path.join(self.root, "bin", "drombix"))
        self.libraries = linked_libraries(u.BINARY)
        for path in self.libraries:
            self.put(path)

    def put(self, path):
        where = os.path.join(self.root, path.lstrip("/"))
        os.makedirs(os.path.dirname(where), exist_ok=True)
        shutil.copy(path, where)

    def inside(self, *args):
        """Runs the program in the scratch root's /work folder."""
        root = self.root

        def enter():
            os.chroot(root)
            os.chdir("/work")

        proc = subprocess.run(["/bin/drombix"] + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, preexec_fn=enter, timeout=120)
        return u.Result(proc)

    def outside(self, *args):
        folder = os.path.join(self.dir, "outside")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(SAMPLE, os.path.join(folder, "MAIL.PFC"))
        return u.run(folder, "MAIL.PFC", *args, stdin=None), folder

    def files(self, folder):
        return {name: u.read(folder, name) for name in u.listing(folder)}

    def test_zlib_is_not_among_the_linked_libraries(self):
        self.assertEqual([p for p in self.libraries if os.path.basename(p).startswith("libz.")], [])

    def test_cleaning_and_lists_run_without_zlib(self):
        shutil.copy(SAMPLE, os.path.join(self.root, "work", "MAIL.PFC"))
        r = self.inside("MAIL.PFC", "-be", "--favorites", "--contacts")
        with open(SAMPLE + ".json", encoding="ascii") as f:
            compressed = sum(1 for m in json.load(f)["messages"] if m["compressed"])
        self.assertEqual((r.status, r.stderr), (0, u.compressed_hint("MAIL.PFC", compressed)), r.console[-400:])
        want, folder = self.outside("-be", "--favorites", "--contacts")
        self.assertEqual(want.status, 0)
        self.assertEqual(r.console, want.console)
        self.assertEqual(self.files(os.path.join(self.root, "work")), self.files(folder))

    def test_mbox_without_zlib_fails_before_any_file_is_made(self):
        for args in (["--mbox"], ["-be", "--mbox", "--contacts"]):
            with self.subTest(args=args):
                work = os.path.join(self.root, "work")
                shutil.rmtree(work)
                os.makedirs(work)
                shutil.copy(SAMPLE, os.path.join(work, "MAIL.PFC"))
                r = self.inside("MAIL.PFC", *args)
                self.assertHouseError(r, "Library libz.so.1 not found!",
                                      "Please install zlib: --mbox needs it for the compressed mail.",
                                      reason=("libz.so.1", "cannot open shared object file: No such file or directory"))
                self.assertEqual(r.console, "ERROR: Library libz.so.1 not found!\n\n"
                                            "       Please install zlib: --mbox needs it for the compressed mail.")
                self.assertEqual(u.listing(work), ["MAIL.PFC"])

    def test_inflate_without_zlib_fails_before_any_file_is_made(self):
        work = os.path.join(self.root, "work")
        shutil.rmtree(work)
        os.makedirs(work)
        shutil.copy(SAMPLE, os.path.join(work, "MAIL.PFC"))
        r = self.inside("MAIL.PFC", "-be", "--inflate")
        self.assertHouseError(r, "Library libz.so.1 not found!",
                              "Please install zlib: --inflate needs it for the compressed mail.",
                              reason=("libz.so.1", "cannot open shared object file: No such file or directory"))
        self.assertEqual(u.listing(work), ["MAIL.PFC"])

    def test_mbox_with_zlib_put_in(self):
        zlib = system_zlib()
        if zlib is None:
            self.skipTest("the system's loader knows no libz.so.1")
        self.put(zlib)
        shutil.copy(SAMPLE, os.path.join(self.root, "work", "MAIL.PFC"))
        r = self.inside("MAIL.PFC", "--mbox")
        compressed = cab.summary(r.console)[1]
        self.assertEqual((r.status, r.stderr), (0, u.compressed_hint("MAIL.PFC", compressed)), r.console[-400:])
        self.assertRegex(r.console, r"Exported \d+ messages \([1-9]\d* compressed\)")
        want, folder = self.outside("--mbox")
        self.assertEqual(r.console, want.console)
        self.assertEqual(self.files(os.path.join(self.root, "work")), self.files(folder))


if __name__ == "__main__":
    u.main()
