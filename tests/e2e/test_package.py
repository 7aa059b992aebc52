"""What a user installs: `cmake --install` and the .deb that CPack builds.

Both are made from the build folder of the binary under test, unpacked into
a scratch root, and the installed program is run on a cabinet file in a temp
folder; its files must be byte for byte what they must be, and the same as
the built binary's on the bundled sample.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import e2e_util as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
MANPAGE = os.path.join(SOURCE, "docs", "drombix.1")
SAMPLE = os.path.join(SOURCE, "examples", "sample.pfc")
LICENSE = os.path.join(SOURCE, "LICENSE")
COPYRIGHT = os.path.join(SOURCE, "docs", "copyright")
INSTALLED = ["bin/drombix", "share/doc/drombix/copyright", "share/man/man1/drombix.1"]

# A small cabinet file and every byte of the three files it gives: binary
# runs, a marker, a CR LF line end, an address and a link.
CABINET = (b"\x00\x01AOLH\x00\x00\x07Mail from Ann.Lee@EXAMPLE.COM\r\n"
           b"see http://www.Example.com/Index.html\x7f\x80\x81x")
ASC = b"  Mail from Ann.Lee@EXAMPLE.COM \r\nsee http://www.Example.com/Index.html\r\n"
EML = b"\r\nexample.com\r\n\tann.lee@example.com\r\n"
BKM = b"\r\nwww.example.com\r\n\thttp://www.example.com/index.html\r\n"


def builddir():
    """The CMake build folder the binary was built in, or None."""
    folder = os.path.dirname(e2e.BINARY)
    return folder if os.path.isfile(os.path.join(folder, "CMakeCache.txt")) else None


def cacheflag(build, name):
    """The boolean CMake setting `name` of a build folder, or None."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key.split(":")[0] == name:
                return value.upper() in ("ON", "TRUE", "1", "YES")
    return None


def needed(binary):
    """The shared libraries an ELF program names (readelf -d)."""
    out = subprocess.run(["readelf", "-d", binary], check=True, stdout=subprocess.PIPE, text=True).stdout
    return sorted(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out))


def outputs(binary, data, name="CASE.PFC"):
    """Runs `binary NAME -be` on `data` in a fresh folder without a prompt;
    returns the status and the bytes of the three files it wrote."""
    with tempfile.TemporaryDirectory(prefix="drombix-pkg-") as folder:
        e2e.write(folder, name, data)
        proc = subprocess.run([binary, name, "-be"], cwd=folder, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        base = os.path.splitext(name)[0][:8]
        files = tuple(e2e.read(folder, base + ext) for ext in (".ASC", ".eml", ".bkm"))
        return proc.returncode, proc.stdout, files


def paragraphs(text):
    """The paragraphs of a Debian copyright file, each a dict of its fields
    (a field's continuation lines joined to it by line ends)."""
    found = []
    for block in text.strip("\n").split("\n\n"):
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith(" "):
                fields[name] += "\n" + line
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        found.append(fields)
    return found


class Copyright(unittest.TestCase):
    def test_copyright_file_is_machine_readable_and_carries_every_licence(self):
        with open(COPYRIGHT, encoding="ascii") as f:
            text = f.read()
        header, *rest = paragraphs(text)
        self.assertRegex(header["Format"], r"/copyright-format/1\.0/?$")
        self.assertEqual(header["Upstream-Name"], "DROMBIX")
        files = [p for p in rest if "Files" in p]
        self.assertEqual([(p["Files"], p["Copyright"], p["License"]) for p in files],
                         [("*", "2026 the DROMBIX authors", "Expat")])
        licences = {p["License"].split("\n", 1)[0]: p for p in rest if "Files" not in p}
        self.assertEqual(sorted(licences), ["Expat", "GPL-3+ with GCC-exception-3.1", "ZPL-2.1", "Zlib"])
        for name, p in licences.items():
            with self.subTest(licence=name):
                self.assertGreater(p["License"].count("\n"), 5)
                self.assertIn("linked into", p["Comment"])
        self.assertIn("GCC RUNTIME LIBRARY EXCEPTION", licences["GPL-3+ with GCC-exception-3.1"]["License"])
        self.assertIn("Jean-loup Gailly and Mark", licences["Zlib"]["Comment"])
        # The Expat paragraph is the LICENSE file's text, as Debian writes it.
        with open(LICENSE, encoding="ascii") as f:
            licence = f.read()
        self.assertTrue(licence.startswith("MIT License\n\nCopyright (c) 2026 the DROMBIX authors\n\n"))
        body = licence.split("\n\n", 2)[2].strip("\n").split("\n")
        shown = licences["Expat"]["License"].split("\n")[1:]
        self.assertEqual(shown, [" " + line if line else " ." for line in body])


@unittest.skipIf(e2e.wrapped(), "installs the host build only")
class Package(e2e.Case):
    def setUp(self):
        super().setUp()
        self.build = builddir()
        if self.build is None:
            self.skipTest("the binary is not in a CMake build folder")

    def check_installed(self, binary):
        """The installed program cleans and extracts exactly, and gives the
        built program's files on the bundled sample."""
        self.assertTrue(os.access(binary, os.X_OK), binary)
        status, console, files = outputs(binary, CABINET)
        self.assertEqual(status, 0, console[-400:])
        self.assertEqual(files, (ASC, EML, BKM))
        self.assertTrue(console.endswith(b"PFC CLEANED!\n\n"), console[-200:])
        version = subprocess.run([binary, "--version"], stdout=subprocess.PIPE, timeout=60)
        self.assertEqual(version.returncode, 0)
        self.assertTrue(version.stdout.startswith(b"DROMBIX "), version.stdout)
        with open(SAMPLE, "rb") as f:
            sample = f.read()
        self.assertEqual(outputs(binary, sample, "sample.pfc")[::2],
                         outputs(e2e.BINARY, sample, "sample.pfc")[::2])

    def test_cmake_install_puts_program_and_man_page_in_place(self):
        prefix = os.path.join(self.dir, "prefix")
        subprocess.run(["cmake", "--install", self.build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        self.assertEqual(e2e.read(prefix, "share/man/man1/drombix.1"), e2e.read(SOURCE, MANPAGE))
        self.assertEqual(sorted(e2e.listing(prefix)), INSTALLED)
        self.assertEqual(e2e.read(prefix, "share/doc/drombix/copyright"), e2e.read(SOURCE, COPYRIGHT))
        self.check_installed(os.path.join(prefix, "bin", "drombix"))

    @unittest.skipIf(shutil.which("readelf") is None or not sys.platform.startswith("linux"),
                     "reads the program's ELF dynamic section")
    def test_program_needs_the_c_library_and_the_cxx_runtime_only_when_shared(self):
        libs = needed(e2e.BINARY)
        self.assertIn("libc.so.6", libs)
        shared = [lib for lib in libs if lib.startswith(("libstdc++", "libgcc_s"))]
        if cacheflag(self.build, "DROMBIX_STATIC_CXX_RUNTIME"):
            self.assertEqual(shared, [])
        else:
            self.assertIn("libstdc++.so.6", shared)

    @unittest.skipIf(shutil.which("dpkg-deb") is None or shutil.which("dpkg-shlibdeps") is None,
                     "needs dpkg-deb and dpkg-shlibdeps (dpkg-dev)")
    def test_deb_installs_into_a_scratch_root_and_runs(self):
        out = os.path.join(self.dir, "deb")
        subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(self.build, "CPackConfig.cmake"),
                        "-B", out], check=True, stdout=subprocess.DEVNULL, timeout=300)
        debs = [n for n in os.listdir(out) if n.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        deb = os.path.join(out, debs[0])

        def field(name):
            return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, stdout=subprocess.PIPE,
                                  text=True).stdout.strip()

        arch = subprocess.run(["dpkg", "--print-architecture"], check=True, stdout=subprocess.PIPE,
                              text=True).stdout.strip()
        self.assertEqual(field("Package"), "drombix")
        self.assertEqual(field("Maintainer"), "DROMBIX developers")
        self.assertEqual(field("Architecture"), arch)
        self.assertRegex(field("Version"), r"^\d+\.\d+\.\d+$")
        depends = field("Depends")
        # zlib among them, though the program loads it only when it inflates mail.
        for lib in ("libc6", "zlib1g"):
            self.assertIn(lib, depends)
        # The C++ runtime is the system's only when it is not linked in.
        if cacheflag(self.build, "DROMBIX_STATIC_CXX_RUNTIME"):
            self.assertNotIn("libstdc++", depends)
        else:
            self.assertIn("libstdc++6", depends)
        self.assertEqual(debs[0], "drombix_%s_%s.deb" % (field("Version"), arch))

        root = os.path.join(self.dir, "root")
        subprocess.run(["dpkg", "-x", deb, root], check=True, timeout=60)
        self.assertEqual(sorted(e2e.listing(root)), ["usr/" + name for name in INSTALLED])
        self.assertEqual(e2e.read(root, "usr/share/doc/drombix/copyright"), e2e.read(SOURCE, COPYRIGHT))
        self.assertEqual(e2e.read(root, "usr/share/man/man1/drombix.1"), e2e.read(SOURCE, MANPAGE))
        self.check_installed(os.path.join(root, "usr", "bin", "drombix"))


@unittest.skipUnless(e2e.wrapped(), "packs the Windows build, which runs under an emulator")
class WindowsZip(e2e.Case):
    def test_zip_holds_the_program_and_the_licence(self):
        build = builddir()
        if build is None or not e2e.BINARY.lower().endswith(".exe"):
            self.skipTest("the binary is not a Windows build in a CMake build folder")
        out = os.path.join(self.dir, "zip")
        subprocess.run(["cpack", "-G", "ZIP", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out],
                       check=True, stdout=subprocess.DEVNULL, timeout=300)
        zips = [n for n in os.listdir(out) if n.endswith(".zip")]
        self.assertEqual(len(zips), 1, zips)
        with zipfile.ZipFile(os.path.join(out, zips[0])) as z:
            top = zips[0][:-len(".zip")] + "/"
            names = sorted(n[len(top):] for n in z.namelist() if not n.endswith("/"))
            self.assertEqual(names, ["LICENSE", "bin/drombix.exe", "copyright"])
            self.assertEqual(z.read(top + "LICENSE"), e2e.read(SOURCE, LICENSE))
            self.assertEqual(z.read(top + "copyright"), e2e.read(SOURCE, COPYRIGHT))


if __name__ == "__main__":
    e2e.main()
