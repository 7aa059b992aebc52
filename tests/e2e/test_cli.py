"""The command line, the run sequence and its ends, through the real binary:
help, option words, the input and output files, the key read from a
non-terminal standard input, self-overwrite refusals and write errors."""

import os
import re
import resource
import signal
import stat
import shutil
import tempfile
import unittest

import e2e_util as u
import model
from e2e_util import Case

TEXT = u.cabinet("Hello from the cabinet", "write to joe@example.com", "see http://www.example.org/x")
CLEANED = u.dos("Hello from the cabinet", "write to joe@example.com", "see http://www.example.org/x")
EML = u.dos("", "example.com", "\tjoe@example.com")
BKM = u.dos("", "www.example.org", "\thttp://www.example.org/x")

NOT_FOUND = ("Please insure you are in the correct directory", "and that this file exists.")


def posix_only(test):
    return unittest.skipIf(u.wrapped(), "needs the host's own file system semantics")(test)


def help_options(text):
    """The long options the help lists: the tags of its option lines."""
    found = []
    for line in text.splitlines():
        m = re.match(r"^  (?:-h, )?(--[a-z][a-z-]*)", line)
        if m:
            for option in re.findall(r"--[a-z][a-z-]*", line.split("  ")[1]):
                if option not in found:
                    found.append(option)
    return found


class Help(Case):
    def test_usage_text(self):
        u.write(self.dir, "MAIL.PFC", TEXT)
        for args, why in [((), "no argument"), (("/?",), "/? alone"), (("/?", "-be", "x"), "/? before more"),
                          (("--mbox",), "a long option alone")]:
            with self.subTest(why):
                r = u.run(self.dir, *args)
                self.assertEqual((r.status, r.console, r.stderr), (0, u.USAGE, b""))
                self.assertEqual(u.listing(self.dir), ["MAIL.PFC"])

    def test_full_help(self):
        u.write(self.dir, "MAIL.PFC", TEXT)
        shown = set()
        for args, why in [(("-h",), "short"), (("--help",), "long"), (("-h", "MAIL.PFC", "-be"), "-h first"),
                          (("MAIL.PFC", "-be", "--help"), "--help anywhere"), (("--help", "--version"), "first wins")]:
            with self.subTest(why):
                r = u.run(self.dir, *args)
                self.assertEqual((r.status, r.stderr), (0, b""))
                self.assertEqual(u.listing(self.dir), ["MAIL.PFC"])
                shown.add(r.console)
        self.assertEqual(len(shown), 1)
        text = shown.pop()
        self.assertTrue(text.startswith("Usage: drombix PFCFILE [OPTIONWORD...] [--output-dir DIR]"), text[:100])
        self.assertTrue(text.endswith("\n") and not text.endswith("\n\n"))
        self.assertLessEqual(max(len(line) for line in text.splitlines()), 80)
        for letter in "bev":
            self.assertRegex(text, r"(?m)^  %s    \S" % letter)
        for part in ("NAME.ASC", "NAME.eml", "NAME.bkm", "NAME.mbox", "NAME.htm", "NAME.vcf",
                     "Q quits", "not a terminal, nothing is read from it", "</dev/null",
                     "Exit status:\n  0  ", "\n  1  an error"):
            self.assertIn(part, text)

    def test_help_lists_exactly_the_long_options_the_program_takes(self):
        # Every option the help names is taken (a mistyped one is refused),
        # and the test of the parser itself checks the other way round.
        r = u.run(self.dir, "--help")
        listed = help_options(r.console)
        self.assertEqual(sorted(listed), sorted(["--output-dir", "--inflate", "--mbox", "--folders", "--eml",
                                                 "--deleted", "--favorites", "--contacts", "--html", "--timezone",
                                                 "--help", "--version"]))
        u.write(self.dir, "MAIL.PFC", TEXT)
        os.mkdir(os.path.join(self.dir, "out"))
        values = {"--output-dir": "out", "--timezone": "+0100"}
        for option in listed + ["--output-dir=out", "--timezone=-0500"]:
            with self.subTest(option):
                # --deleted goes with a mail export.
                args = (option, values[option]) if option in values else (option, "--mbox") \
                    if option == "--deleted" else (option,)
                r = u.run(self.dir, "MAIL.PFC", *args, stdin=None)
                self.assertEqual(r.status, 0, r.console[-300:])
                self.assertNotIn("Unknown option", r.console)
        # One edit away from a known option, or its British spelling, gets a suggestion.
        for option, close in (("--output-dirs", "--output-dir"), ("--output", None), ("--Help", "--help"),
                              ("--mbox=x", "--mbox"), ("--favourite", "--favorites"), ("--timzone", "--timezone")):
            with self.subTest(option):
                r = u.run(self.dir, "MAIL.PFC", option, stdin=None)
                advice = "Type DROMBIX --help for the options" + ("; did you mean %s?" % close if close else ".")
                self.assertHouseError(r, "Unknown option %s !" % option, advice, reason=(option, "unknown option"))

    def test_version(self):
        r = u.run(self.dir, "--version")
        self.assertEqual(r.status, 0)
        self.assertRegex(r.console, r"\ADROMBIX \d+\.\d+\.\d+\n\Z")
        self.assertEqual(u.listing(self.dir), [])

    def test_file_named_like_an_option_stays_reachable(self):
        u.write(self.dir, "--help", TEXT)
        r = u.run(self.dir, "./--help", stdin=None)
        self.assertEqual(r.status, 0, r.console)
        self.assertEqual(u.read(self.dir, "--help.ASC"), CLEANED)


class OptionWord(Case):
    def test_words_select_files(self):
        rows = [
            (None, [], "only argument 1: the cleaned text alone"),
            ("-be", [".eml", ".bkm"], "both"),
            ("-eb", [".eml", ".bkm"], "order does not matter"),
            ("BE", [".eml", ".bkm"], "upper case, no dash"),
            ("xbxex", [".eml", ".bkm"], "letters anywhere"),
            ("-e", [".eml"], "address file only"),
            ("hello", [".eml"], "a word that happens to hold an e"),
            ("-b", [".bkm"], "bookmark file only"),
            ("-Bv", [".bkm"], "v with b"),
            ("bbbb", [".bkm"], "repetition"),
            (("-b", "-e"), [".eml", ".bkm"], "two words: the letters of both count"),
            (("-v", "-b"), [".bkm"], "v in a word of its own, b in the next"),
            (("x", "E"), [".eml"], "a word without a letter beside one with e"),
            (("-e", "-b", "/?"), [".eml", ".bkm"], "/? among the words is a word like any other"),
        ]
        for word, exts, why in rows:
            with self.subTest(why, word=word):
                for name in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, name))
                u.write(self.dir, "MAIL.PFC", TEXT)
                words = () if word is None else word if isinstance(word, tuple) else (word,)
                args = ("MAIL.PFC",) + words
                r = u.run(self.dir, *args, stdin=None)
                self.assertEqual(r.status, 0, r.console)
                self.assertEqual(u.listing(self.dir), sorted(["MAIL.PFC", "MAIL.ASC"] + ["MAIL" + e for e in exts]))
                self.assertEqual(u.read(self.dir, "MAIL.ASC"), CLEANED)
                if ".eml" in exts:
                    self.assertEqual(u.read(self.dir, "MAIL.eml"), EML)
                if ".bkm" in exts:
                    self.assertEqual(u.read(self.dir, "MAIL.bkm"), BKM)
                self.assertTrue(r.console.endswith("PFC CLEANED!\n\n"))
                self.assertEqual(u.read(self.dir, "MAIL.PFC"), TEXT)

    def test_bad_words_are_refused_before_the_input_is_looked_at(self):
        # Several words are named as typed, joined by one blank.
        for words, why in [(("/?",), "/? as argument 2"), (("-v",), "v alone"), (("",), "empty word"),
                           (("-x",), "no option letter"), (("VVV",), "only v, upper case"),
                           (("-x", "-y"), "two words, neither with b or e"), (("-v", "/?", ""), "three words")]:
            word = " ".join(words)
            with self.subTest(why, word=word):
                r = u.run(self.dir, "MISSING.PFC", *words)
                self.assertHouseError(r, "Bad Input for -eb: %s !" % word, "Must be one of -e, -b, -eb, -be.",
                                      reason=(word, "holds neither b nor e"))
                self.assertEqual(r.console, "ERROR: Bad Input for -eb: %s !\n\n"
                                            "       Must be one of -e, -b, -eb, -be." % word)
                self.assertEqual(u.listing(self.dir), [])

    def test_verbose_changes_only_the_traces(self):
        u.write(self.dir, "MAIL.PFC", TEXT)
        plain = u.run(self.dir, "MAIL.PFC", "-be", stdin=None)
        files = [u.read(self.dir, n) for n in ("MAIL.ASC", "MAIL.eml", "MAIL.bkm")]
        traced = u.run(self.dir, "MAIL.PFC", "-bev", stdin=None)
        self.assertEqual([u.read(self.dir, n) for n in ("MAIL.ASC", "MAIL.eml", "MAIL.bkm")], files)
        trace = re.compile(r"^(First Domain: |New User: |New Domain: |The file MAIL\.ASC contains )")
        kept = "".join(line for line in traced.console.splitlines(True) if not trace.match(line))
        self.assertEqual(kept, plain.console)
        self.assertNotEqual(traced.console, plain.console)



class Lifecycle(Case):
    """How each kind of end leaves the folder."""

    def test_input_cannot_be_opened(self):
        os.mkdir(os.path.join(self.dir, "FOLDER.PFC"))
        for name, why in [("MISSING.PFC", "no such file"), ("FOLDER.PFC", "a directory")]:
            with self.subTest(why):
                r = u.run(self.dir, name, "-be")
                self.assertHouseError(r, "File %s not found!" % name, *NOT_FOUND,
                                      reason=(name, {"MISSING.PFC": "No such file or directory",
                                                     "FOLDER.PFC": "Is a directory"}[name]))
                self.assertEqual(u.listing(self.dir), [])

    @posix_only
    def test_read_error_on_the_cabinet_file(self):
        # Reading a process's own memory file from offset 0 fails with an I/O
        # error: a cabinet file that opens but cannot be read.
        if not os.path.exists("/proc/self/mem"):
            self.skipTest("no /proc/self/mem here")
        os.symlink("/proc/self/mem", os.path.join(self.dir, "MEM.PFC"))
        r = u.run(self.dir, "MEM.PFC", "-be", stdin=None)
        self.assertHouseError(r, "Unable to read File MEM.PFC !", "Please check the disk.",
                              reason=("MEM.PFC", "Input/output error"))
        # The cleaned text file was never complete, so none is left.
        self.assertEqual(u.listing(self.dir), ["MEM.PFC"])

    def test_cleaned_text_file_cannot_be_opened(self):
        u.write(self.dir, "MAIL.PFC", TEXT)
        os.mkdir(os.path.join(self.dir, "MAIL.ASC"))
        r = u.run(self.dir, "MAIL.PFC", "-be", stdin=b"x")
        self.assertHouseError(r, "Unable to open output File MAIL.ASC !", "Please check available disk space.",
                              reason=("MAIL.ASC", "Is a directory"))
        self.assertNotIn("PRESS Q", r.console)
        self.assertEqual(u.listing(self.dir), ["MAIL.PFC"])
        self.assertEqual(u.read(self.dir, "MAIL.PFC"), TEXT)

    def test_standard_input_that_is_no_terminal_is_never_read(self):
        # Whatever waits there, q included, belongs to the caller: the run
        # goes on at once and leaves every byte of it unread.
        rows = [(b"q", "q does not quit"), (b"Q", "Q does not quit"), (b"qx\nmore", "a whole script's input"),
                (b"\x03", "the interrupt key's code"), (b"", "end of input"), (None, "no input at all")]
        for key, why in rows:
            with self.subTest(why):
                u.write(self.dir, "MAIL.PFC", TEXT)
                u.write(self.dir, "MAIL.ASC", b"an earlier file of that name\r\n")
                if key is None:
                    r = u.run(self.dir, "MAIL.PFC", "-e", stdin=None)
                    left = b""
                else:
                    # The shell hands the same pipe to the program and then to cat.
                    r = u.run_shell(self.dir, '$0 MAIL.PFC -e; status=$?; cat; exit $status', stdin=key)
                    left = key
                self.assertEqual(r.status, 0)
                self.assertTrue(r.console.startswith("\n  DROMBIX"), r.console[:80])
                self.assertTrue(r.console.endswith("PFC CLEANED!\n\n" + left.decode("latin-1")), r.console[-200:])
                self.assertEqual(u.read(self.dir, "MAIL.ASC"), CLEANED)
                self.assertEqual(u.read(self.dir, "MAIL.eml"), EML)
                os.remove(os.path.join(self.dir, "MAIL.eml"))

    @posix_only
    def test_a_loop_reading_names_keeps_every_name_whole(self):
        names = ["a.pfc", "bcd.pfc", "efgh.pfc"]
        for name in names:
            u.write(self.dir, name, TEXT)
        r = u.run_shell(self.dir, 'while read -r f; do "$0" "$f" -e >/dev/null || echo "FAILED $f"; done',
                        stdin="".join(n + "\n" for n in names).encode())
        self.assertEqual((r.status, r.console, r.stderr), (0, "", b"".join(u.not_a_cabinet(n) for n in names)))
        for name in names:
            self.assertEqual(u.read(self.dir, name[:-4] + ".eml"), EML)

    def test_title_screen_then_stages(self):
        u.write(self.dir, "MAIL.PFC", TEXT)
        r = u.run(self.dir, "MAIL.PFC", stdin=None)
        self.assertEqual(r.status, 0)
        title, rest = r.console.split(u.PROMPT, 1)
        lines = title.split("\n")
        # Not a terminal: no screen-clearing codes in front of the title.
        self.assertEqual(lines[0], "")
        self.assertTrue(lines[1].startswith("  DROMBIX - AOL Personal File Cabinet Cleaner (C) "), lines[1])
        self.assertEqual([lines[2], lines[5], lines[7], lines[8]], ["", "", "", ""])
        for line in (lines[3], lines[4], lines[6]):
            self.assertRegex(line, r"^    \S")
        self.assertEqual(len(lines), 9)
        self.assertEqual(rest, "\nCLEANING PFC FILE: MAIL.PFC\nPFC CLEANED!\n\n")

    def test_extraction_file_cannot_be_created(self):
        # Every output is created before the prompt, so a list file that
        # cannot be is reported before it, and no file is left.
        rows = [("-e", "MAIL.eml", []), ("-be", "MAIL.eml", []),
                ("-b", "MAIL.bkm", []), ("-be", "MAIL.bkm", [])]
        for word, blocked, complete in rows:
            with self.subTest(word=word, blocked=blocked):
                with tempfile.TemporaryDirectory() as folder:
                    u.write(folder, "MAIL.PFC", TEXT)
                    os.mkdir(os.path.join(folder, blocked))
                    r = u.run(folder, "MAIL.PFC", word, stdin=None)
                    self.assertHouseError(r, "Unable to open output File %s !" % blocked,
                                          "Please check available disk space.")
                    self.assertNotIn("PRESS Q", r.console)
                    expected = {"MAIL.ASC": CLEANED, "MAIL.eml": EML}
                    for name in complete:
                        self.assertEqual(u.read(folder, name), expected[name], name)
                    self.assertEqual(sorted(u.listing(folder)), sorted(["MAIL.PFC"] + complete))


class Paths(Case):
    def check(self, typed, made):
        u.write(self.dir, typed, TEXT)
        r = u.run(self.dir, typed, stdin=None)
        self.assertEqual(r.status, 0, r.console)
        self.assertIn("\nCLEANING PFC FILE: %s\n" % typed, r.after_prompt())
        self.assertEqual(u.read(self.dir, made), CLEANED)
        self.assertEqual(sorted(u.listing(self.dir)), sorted({typed.replace("\\", "/") if u.wrapped() else typed,
                                                              made}))

    def test_output_names(self):
        rows = [("MAIL.PFC", "MAIL.ASC", "plain"),
                ("OLD.MAIL.PFC", "OLD.MAIL.ASC", "the last dot begins the extension"),
                ("data/mail.pfc", "data/mail.ASC", "another directory; letter case kept"),
                ("CABINETFILE.PFC", "CABINETF.ASC", "name cut to 8"),
                ("sub/dir/MAIL", "sub/dir/MAIL.ASC", "no extension"),
                ("my.dir/MAIL", "my.dir/MAIL.ASC", "a dot in the directory begins no extension"),
                ("x/" + "d" * 70 + "/" + "e" * 40 + "/CABINETFILE.DATA", "x/" + "d" * 70 + "/" + "e" * 40 + "/CABINETF.ASC",
                 "long directory held whole"),
                ]
        for typed, made, why in rows:
            with self.subTest(why):
                self.check(typed, made)
                for name in os.listdir(self.dir):
                    path = os.path.join(self.dir, name)
                    if os.path.isdir(path):
                        shutil.rmtree(path)
                    else:
                        os.remove(path)

    @posix_only
    def test_dos_spellings_are_names_here(self):
        # On this file system '\' and ':' are ordinary characters of a name,
        # so the DOS forms stay in the current folder under the merged name.
        for typed, made in [("D:\\DATA\\MAIL.PFC", "D:\\DATA\\MAIL.ASC"), ("D:MAIL.PFC", "D:MAIL.ASC"),
                            ("..\\MAIL", "..\\MAIL.ASC")]:
            with self.subTest(typed=typed):
                self.check(typed, made)
                os.remove(os.path.join(self.dir, typed))
                os.remove(os.path.join(self.dir, made))


    def test_names_cut_to_eight_characters(self):
        # A valid UTF-8 name is cut between characters; other names, and
        # names of ASCII letters, to 8 bytes. Windows counts a character
        # beyond U+FFFF as two, as its UTF-16 does.
        windows = u.BINARY.lower().endswith(".exe")
        face = "\U0001F600"
        rows = [("abcdefg\u00e9.pfc", "abcdefg\u00e9.ASC", "the 8th character has two bytes"),
                ("abcdefg\u00e9h.pfc", "abcdefg\u00e9.ASC", "the 9th character is cut off"),
                ("\u00e9" * 10 + ".pfc", "\u00e9" * 8 + ".ASC", "eight characters of sixteen bytes"),
                ("\u20ac" * 9, "\u20ac" * 8 + ".ASC", "three-byte characters, no extension"),
                ("a" + face * 5 + ".pfc", "a" + face * (3 if windows else 5) + ".ASC",
                 "characters beyond U+FFFF"),
                ("ABCDEFGHIJ.PFC", "ABCDEFGH.ASC", "ASCII letters as before")]
        if not u.wrapped():
            # Only a POSIX file system takes a name that is no UTF-8.
            rows.append((os.fsdecode(b"abcdefg\xe9xyz.pfc"), os.fsdecode(b"abcdefg\xe9.ASC"), "Latin-1: 8 bytes"))
        for typed, made, why in rows:
            with self.subTest(why):
                u.write(self.dir, typed, TEXT)
                r = u.run(self.dir, typed, "-e", stdin=None)
                self.assertEqual(r.status, 0, r.console)
                stem = os.fsencode(made)[:-4]
                self.assertIn("TO FILE: %s.eml\n" % stem.decode("latin-1"), r.console)
                self.assertEqual(sorted(u.listing(self.dir)), sorted([typed, made, os.fsdecode(stem + b".eml")]))
                self.assertEqual(u.read(self.dir, made), CLEANED)
                for name in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, name))


class NotACabinet(Case):
    """A file that does not begin with AOLVM100 is cleaned all the same, with
    one warning on standard error; a cabinet file gets none."""

    def test_warning(self):
        rows = [(b"", True, "an empty file"), (bytes(range(256)) * 3, True, "random bytes"),
                (TEXT, True, "plain text"), (b"AOLVM10", True, "the signature cut short"),
                (b"aolvm100" + TEXT, True, "the signature in lower case"),
                (b" AOLVM100" + TEXT, True, "the signature not at the start"),
                (b"AOLVM100" + TEXT, False, "the signature, then anything"),
                (None, False, "the bundled sample cabinet")]
        sample = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "sample.pfc")
        for data, warned, why in rows:
            with self.subTest(why):
                if data is None:
                    with open(sample, "rb") as f:
                        data = f.read()
                u.write(self.dir, "MAIL.PFC", data)
                r = u.run(self.dir, "MAIL.PFC", "-be", stdin=None)
                self.assertEqual(r.status, 0, r.console)
                self.assertTrue(r.console.endswith("PFC CLEANED!\n\n"), r.console[-200:])
                self.assertEqual(r.stderr, u.not_a_cabinet("MAIL.PFC") if warned else b"")
                self.assertEqual(u.read(self.dir, "MAIL.ASC"), model.clean(data))

    def test_the_warning_follows_the_cleaning_line(self):
        # The warning comes with the cleaning, after the cleaning's own line.
        u.write(self.dir, "MAIL.PFC", TEXT)
        r = u.run_shell(self.dir, "$0 MAIL.PFC 2>&1", stdin=None)
        self.assertTrue(r.console.endswith("\nCLEANING PFC FILE: MAIL.PFC\n" + u.not_a_cabinet("MAIL.PFC").decode()
                                           + "PFC CLEANED!\n\n"), r.console[-300:])


class SelfOverwrite(Case):
    def assertRefused(self, typed, word, target):
        before = u.read(self.dir, typed)
        names = u.listing(self.dir)
        args = (typed,) if word is None else (typed, word)
        r = u.run(self.dir, *args, stdin=None)
        self.assertHouseError(r, "Output File %s would overwrite the input file!" % target,
                              "Please rename the input file.")
        self.assertNotIn("PRESS Q", r.console)
        self.assertEqual(u.read(self.dir, typed), before)
        self.assertEqual(u.listing(self.dir), names)

    def test_same_name(self):
        for typed, word, why in [("MAIL.ASC", None, "cleaned text file"), ("MAIL.ASC", "-be", "with extraction"),
                                 ("MAIL.eml", "-e", "address file"), ("MAIL.bkm", "-eb", "bookmark file"),
                                 ("sub/MAIL.ASC", None, "another folder")]:
            with self.subTest(why):
                u.write(self.dir, typed, TEXT)
                self.assertRefused(typed, word, typed)
                os.remove(os.path.join(self.dir, typed))

    def test_extension_not_written_is_fine(self):
        u.write(self.dir, "MAIL.eml", TEXT)
        r = u.run(self.dir, "MAIL.eml", "-b", stdin=None)
        self.assertEqual(r.status, 0)
        self.assertEqual(u.read(self.dir, "MAIL.eml"), TEXT)
        self.assertEqual(u.read(self.dir, "MAIL.bkm"), BKM)

    @posix_only
    def test_links_to_the_input(self):
        for kind, word, link in [("symlink", None, "MAIL.ASC"), ("hardlink", None, "MAIL.ASC"),
                                 ("symlink", "-e", "MAIL.eml"), ("hardlink", "-b", "MAIL.bkm")]:
            with self.subTest(kind=kind, link=link):
                with tempfile.TemporaryDirectory() as folder:
                    self.dir = folder
                    u.write(folder, "MAIL.PFC", TEXT)
                    if kind == "symlink":
                        os.symlink("MAIL.PFC", os.path.join(folder, link))
                    else:
                        os.link(os.path.join(folder, "MAIL.PFC"), os.path.join(folder, link))
                    self.assertRefused("MAIL.PFC", word, link)

    def test_letter_case(self):
        u.write(self.dir, "MAIL.asc", TEXT)
        insensitive = os.path.exists(os.path.join(self.dir, "MAIL.ASC"))
        if u.wrapped() and not insensitive:
            self.skipTest("the wrapped program may see this folder case-insensitively")
        if insensitive:
            self.assertRefused("MAIL.asc", None, "MAIL.ASC")
        else:
            r = u.run(self.dir, "MAIL.asc", stdin=None)
            self.assertEqual(r.status, 0)
            self.assertEqual(u.read(self.dir, "MAIL.asc"), TEXT)
            self.assertEqual(u.read(self.dir, "MAIL.ASC"), CLEANED)


def many_addresses(count):
    return u.cabinet(*["u%04d@d%04d.com" % (i, i) for i in range(count)])


def many_links(count):
    return u.cabinet(*["http://d%04d.com/p%04d" % (i, i) for i in range(count)])


@unittest.skipIf(u.wrapped(), "file size limits apply to the host process")
class WriteErrors(Case):
    """A failed write (here: the file size limit) is an error naming the file;
    the file is not left half written."""

    def run_limited(self, data, word, limit):
        u.write(self.dir, "MAIL.PFC", data)

        def limit_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        return u.run(self.dir, "MAIL.PFC", word, stdin=None, preexec_fn=limit_size)

    def test_each_output_file(self):
        addresses = many_addresses(300)
        links = many_links(300)
        rows = [
            (addresses, "-be", 1000, "MAIL.ASC", "the cleaned text file"),
            (addresses, "-be", 9000, "MAIL.eml", "the address file, bigger than the text"),
            (links, "-be", 11000, "MAIL.bkm", "the bookmark file after an empty address file"),
        ]
        for data, word, limit, failing, why in rows:
            with self.subTest(why):
                r = self.run_limited(data, word, limit)
                self.assertHouseError(r, "Unable to write output File %s !" % failing,
                                      "Please check available disk space.")
                self.assertFalse(os.path.exists(os.path.join(self.dir, failing)))
                self.assertEqual(u.read(self.dir, "MAIL.PFC"), data)
                for name in ["MAIL.ASC", "MAIL.eml", "MAIL.bkm"]:
                    if os.path.exists(os.path.join(self.dir, name)):
                        os.remove(os.path.join(self.dir, name))
        # The limits above sit between the sizes of the files of each row.
        self.assertLess(len(addresses), 9000)
        self.assertLess(len(links), 11000)


if __name__ == "__main__":
    u.main()
