"""The mail, favourites and contacts exports end to end: generated cabinets
of both styles (and the two samples in examples/) through the real binary,
the three files read back with independent parsers and compared with the
generator's manifest; the options alone and together; the long options
anywhere on the line; the three old outputs unchanged by them; the console;
unknown long options; output names, same-file refusal and write errors."""

import itertools
import json
import os
import resource
import signal
import shutil
import subprocess
import sys
import unittest

import cabinet_util as cab
import e2e_util as u
from e2e_util import Case

SAMPLES = [("5.0", os.path.join(cab.SOURCE, "examples", "aol50.pfc")),
           ("9.0", os.path.join(cab.SOURCE, "examples", "aol90.pfc"))]
OLD_OUTPUTS = (".ASC", ".eml", ".bkm")


def posix_only(test):
    return unittest.skipIf(u.wrapped(), "needs the host's own process limits")(test)


class Checks(Case):
    """Runs a cabinet with all three exports and compares every file."""

    def export(self, data, typed="MAIL.PFC", *args):
        u.write(self.dir, typed, data)
        args = args or cab.EXPORT_OPTIONS
        r = cab.run_exports(self.dir, typed, *args)
        self.assertEqual(r.status, 0, r.console[-800:])
        if "--mbox" in args:
            # The hint counts what the mail export calls compressed.
            self.assertEqual(r.stderr, u.compressed_hint(typed, cab.summary(r.console)[1]))
        else:
            self.assertRegex(r.stderr, b"^(|drombix: .*: holds [1-9][0-9]* compressed mail bod(y|ies), cleaned as stored; "
                                       b"--inflate cleans and lists their text too\n)$")
        return r

    def assertMbox(self, manifest, path):
        mails = cab.read_mbox(path)
        order = cab.export_order(manifest)
        self.assertEqual([m.subject for m in mails], [m["subject"] for m in order])
        for mail, m in zip(mails, order):
            problems = cab.mail_problems(manifest, mail, m, m["folder"])
            self.assertEqual(problems, [], "message %r" % m["subject"])
        return mails

    def assertFavorites(self, manifest, path):
        with open(path, "rb") as f:
            head = f.read(64)
        self.assertTrue(head.startswith(b"<!DOCTYPE NETSCAPE-Bookmark-file-1>"), head)
        marks = cab.read_bookmarks(path)
        want = cab.expected_favorites(manifest)
        self.assertEqual(marks.links, want)
        # One <H3> per folder that holds favourites, at any depth.
        folders = {tuple(f.split("/")[:i]) for f, _t, _u in want if f for i in range(1, len(f.split("/")) + 1)}
        self.assertEqual(sorted(marks.folders), sorted(folders))

    def assertContacts(self, manifest, path, exported):
        cards = cab.read_vcards(path)
        self.assertEqual(cab.contact_problems(manifest, cards, exported), [])
        return cards

    def check_all(self, data, manifest, typed="MAIL.PFC"):
        r = self.export(data, typed)
        paths = cab.outputs(self.dir, typed)
        self.assertMbox(manifest, paths["--mbox"])
        self.assertFavorites(manifest, paths["--favorites"])
        cards = self.assertContacts(manifest, paths["--contacts"], cab.export_order(manifest))
        messages = manifest["messages"]
        self.assertEqual(cab.summary(r.console),
                         (len(messages), sum(1 for m in messages if m["compressed"]), len(manifest["favorites"]),
                          len(cards), 0, True))
        return r


class Generated(Checks):
    def test_samples(self):
        for style, path in SAMPLES:
            with self.subTest(style=style):
                with open(path, "rb") as f:
                    data = f.read()
                with open(path + ".json", encoding="ascii") as f:
                    manifest = json.load(f)
                self.check_all(data, manifest)

    def test_random_cabinets(self):
        for style, state in itertools.product(("5.0", "9.0"), range(1, 7)):
            with self.subTest(style=style, state=state):
                data, manifest = cab.generate(style, state, messages=30)
                self.check_all(data, manifest)

    def test_grown_cabinet_with_the_index_last(self):
        # --size writes the index after the messages and links each new
        # envelope by patching its older sibling on disk.
        data, manifest = cab.generate("9.0", 3, messages=5, size=3000000)
        self.assertEqual(manifest["index"]["at"], "end")
        self.check_all(data, manifest)

    def test_empty_tree(self):
        # No message at all: empty mbox, the favourites, the address book.
        data, manifest = cab.generate("5.0", 2, messages=0)
        self.assertEqual(manifest["messages"], [])
        self.check_all(data, manifest)
        self.assertEqual(u.read(self.dir, "MAIL.mbox"), b"")


class Options(Checks):
    def test_each_combination_writes_what_it_names(self):
        data, manifest = cab.generate("5.0", 4, messages=20)
        full = {}
        for count in range(1, 4):
            for chosen in itertools.combinations(cab.EXPORT_OPTIONS, count):
                with self.subTest(options=chosen):
                    shutil.rmtree(self.dir)
                    os.mkdir(self.dir)
                    r = self.export(data, "MAIL.PFC", *chosen)
                    stem = "MAIL"
                    self.assertEqual(u.listing(self.dir),
                                     sorted(["MAIL.PFC", "MAIL.ASC"] + [stem + cab.EXTENSIONS[o] for o in chosen]))
                    stages = "".join(cab.STAGES[o] % (stem + cab.EXTENSIONS[o]) for o in cab.EXPORT_OPTIONS
                                     if o in chosen)
                    self.assertEqual(r.after_prompt()[:len("\nCLEANING PFC FILE: MAIL.PFC\n" + stages)],
                                     "\nCLEANING PFC FILE: MAIL.PFC\n" + stages)
                    messages, compressed, favorites, contacts, damaged, found = cab.summary(r.console)
                    # The line names only what was asked for.
                    counts = cab.summary_counts(r.console)
                    self.assertEqual([o for o, k in (("--mbox", "messages"), ("--favorites", "favorites"),
                                                     ("--contacts", "contacts")) if counts[k] is not None],
                                     [o for o in cab.EXPORT_OPTIONS if o in chosen])
                    self.assertEqual((messages, compressed), (len(manifest["messages"]), 0)
                                     if "--mbox" in chosen else (0, 0))
                    self.assertEqual(favorites, len(manifest["favorites"]) if "--favorites" in chosen else 0)
                    self.assertEqual((damaged, found), (0, True))
                    for o in chosen:
                        full.setdefault(o, u.read(self.dir, stem + cab.EXTENSIONS[o]))
                        self.assertEqual(u.read(self.dir, stem + cab.EXTENSIONS[o]), full[o], o)
                    if "--contacts" in chosen:
                        self.assertEqual(contacts, len(cab.read_vcards(os.path.join(self.dir, "MAIL.vcf"))))
                    else:
                        self.assertEqual(contacts, 0)
        # The contacts of a run without --mbox come from the same mail.
        self.assertEqual(cab.contact_problems(manifest, cab.read_vcards(os.path.join(self.dir, "MAIL.vcf")),
                                              cab.export_order(manifest)), [])

    def test_old_outputs_unchanged(self):
        # The text, addresses and links of a run with the exports are those of
        # the same run without them, byte for byte, console lines included.
        data, _manifest = cab.generate("9.0", 5, messages=25)
        for word in ("-be", "-bev", None):
            plain_args = [word] if word else []
            with self.subTest(word=word):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                u.write(self.dir, "MAIL.PFC", data)
                plain = u.run(self.dir, "MAIL.PFC", *plain_args, stdin=None)
                self.assertEqual(plain.status, 0)
                before = {ext: u.read(self.dir, "MAIL" + ext) for ext in OLD_OUTPUTS
                          if os.path.exists(os.path.join(self.dir, "MAIL" + ext))}
                self.assertEqual(sorted(before), sorted(OLD_OUTPUTS if word else (".ASC",)))
                for name in before:
                    os.remove(os.path.join(self.dir, "MAIL" + name))
                r = u.run(self.dir, "--contacts", "MAIL.PFC", "--mbox", *plain_args, "--favorites", stdin=None)
                self.assertEqual(r.status, 0)
                for ext, content in before.items():
                    self.assertTrue(u.read(self.dir, "MAIL" + ext) == content, ext)
                prefix = plain.console[:-len("PFC CLEANED!\n\n")]
                self.assertTrue(r.console.startswith(prefix))
                self.assertEqual(r.console[len(prefix):].count("\nEXPORTING "), 3)

    def test_long_options_anywhere(self):
        data, _manifest = cab.generate("9.0", 6, messages=10)
        results = []
        for args in [("MAIL.PFC", "-be", "--mbox", "--favorites", "--contacts"),
                     ("--mbox", "--favorites", "--contacts", "MAIL.PFC", "-be"),
                     ("--favorites", "MAIL.PFC", "--contacts", "-be", "--mbox"),
                     ("--contacts", "--mbox", "MAIL.PFC", "--favorites", "-be", "extra"),
                     ("MAIL.PFC", "--mbox", "--mbox", "-be", "--favorites", "--contacts")]:
            with self.subTest(args=args):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                u.write(self.dir, "MAIL.PFC", data)
                r = u.run(self.dir, *args, stdin=None)
                self.assertEqual(r.status, 0, r.console[-400:])
                results.append((r.console, [u.read(self.dir, "MAIL" + e)
                                            for e in OLD_OUTPUTS + (".mbox", ".htm", ".vcf")]))
                self.assertEqual(results[-1], results[0])

    def test_be_spelled_long_stays_an_option_word(self):
        data, _manifest = cab.generate("5.0", 3, messages=6)
        for word, exts in [("--be", (".eml", ".bkm")), ("--BE", (".eml", ".bkm")), ("--eV", (".eml",)),
                           ("--b", (".bkm",))]:
            with self.subTest(word=word):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                u.write(self.dir, "MAIL.PFC", data)
                r = u.run(self.dir, "MAIL.PFC", word, "--mbox", stdin=None)
                self.assertEqual(r.status, 0, r.console[-400:])
                self.assertEqual(u.listing(self.dir), sorted(["MAIL.PFC", "MAIL.ASC", "MAIL.mbox"]
                                                             + ["MAIL" + e for e in exts]))

    def test_help_and_nothing_left(self):
        # The long options are taken out first: what remains decides, as before.
        # --help anywhere asks for the full help, whatever else stands there.
        u.write(self.dir, "MAIL.PFC", b"text")
        full = u.run(self.dir, "--help")
        self.assertEqual(full.status, 0)
        self.assertNotEqual(full.console, u.USAGE)
        for args, expected, why in [(("--mbox",), u.USAGE, "no file left"),
                                    (("--contacts", "--favorites"), u.USAGE, "two, no file"),
                                    (("--mbox", "--help"), full.console, "help after an export"),
                                    (("--help", "MAIL.PFC", "--mbox"), full.console, "help first"),
                                    (("--favorites", "/?"), u.USAGE, "/? left")]:
            with self.subTest(why):
                r = u.run(self.dir, *args)
                self.assertEqual((r.status, r.console, r.stderr), (0, expected, b""))
                self.assertEqual(u.listing(self.dir), ["MAIL.PFC"])

    def test_unknown_long_options(self):
        data, _manifest = cab.generate("5.0", 3, messages=6)
        for args, bad in [(("MAIL.PFC", "--xyz"), "--xyz"), (("--mboxx", "MAIL.PFC"), "--mboxx"),
                          (("MAIL.PFC", "-be", "--bex"), "--bex"),
                          (("MAIL.PFC", "--favorits"), "--favorits"), (("--contacts=yes", "MAIL.PFC"),
                                                                           "--contacts=yes")]:
            with self.subTest(args=args):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                u.write(self.dir, "MAIL.PFC", data)
                r = u.run(self.dir, *args, stdin=None)
                self.assertEqual(r.status, 1)
                self.assertNotIn("PRESS Q", r.console)
                head = "ERROR: Unknown option %s !\n\n" % bad
                self.assertEqual(r.console[:len(head)], head, r.console)
                advice = r.console[len(head):]
                self.assertRegex(advice, r"\A       \S")
                self.assertIn("--help", advice)
                self.assertFalse(advice.endswith("\n"))
                for line in advice.split("\n"):
                    self.assertTrue(line.startswith("       "), line)
                self.assertEqual(u.listing(self.dir), ["MAIL.PFC"])


class Files(Checks):
    def test_names_beside_the_input(self):
        data, manifest = cab.generate("9.0", 2, messages=8)
        # The cleaned text keeps the name cut to 8 characters; the exports
        # take the whole base name, so that cabinets that differ after the
        # eighth character keep their mail apart.
        for typed, stem, whole in [("CABINETFILE.PFC", "CABINETF", "CABINETFILE"),
                                   ("sub/dir/mail.pfc", "sub/dir/mail", "sub/dir/mail"),
                                   ("sub/NoExtension", "sub/NoExtens", "sub/NoExtension"),
                                   ("OLD.MAIL.PFC", "OLD.MAIL", "OLD.MAIL"),
                                   ("Mail 2004.pfc", "Mail 200", "Mail 2004")]:
            with self.subTest(typed=typed):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                r = self.export(data, typed)
                made = [stem + ".ASC"] + [whole + e for e in (".mbox", ".htm", ".vcf")]
                self.assertEqual(u.listing(self.dir), sorted(made + [typed]))
                stages = "".join(cab.STAGES[o] % (whole + cab.EXTENSIONS[o]) for o in cab.EXPORT_OPTIONS)
                self.assertIn(stages, r.console)
                self.assertMbox(manifest, os.path.join(self.dir, whole + ".mbox"))

    def test_cabinets_that_differ_after_eight_characters_keep_their_exports(self):
        data4, manifest4 = cab.generate("9.0", 2, messages=8)
        data5, manifest5 = cab.generate("5.0", 3, messages=5)
        u.write(self.dir, "Mail 2004.pfc", data4)
        u.write(self.dir, "Mail 2005.pfc", data5)
        for typed in ("Mail 2004.pfc", "Mail 2005.pfc"):
            r = u.run(self.dir, typed, "--mbox", "--favorites", "--contacts", stdin=None)
            self.assertEqual(r.status, 0, r.console[-300:])
        self.assertMbox(manifest4, os.path.join(self.dir, "Mail 2004.mbox"))
        self.assertMbox(manifest5, os.path.join(self.dir, "Mail 2005.mbox"))
        self.assertEqual(u.listing(self.dir), sorted(["Mail 200.ASC"] + ["Mail %d%s" % (y, e) for y in (2004, 2005)
                                                      for e in (".pfc", ".mbox", ".htm", ".vcf")]))

    def test_earlier_exports_are_replaced_whole(self):
        data, manifest = cab.generate("5.0", 2, messages=8)
        u.write(self.dir, "MAIL.PFC", data)
        for ext in (".mbox", ".htm", ".vcf"):
            u.write(self.dir, "MAIL" + ext, b"From an earlier run\n" * 50000)
        self.check_all(data, manifest)

    def test_export_path_that_is_the_input_is_refused(self):
        data, _manifest = cab.generate("9.0", 2, messages=8)
        for typed, option in [("MAIL.mbox", "--mbox"), ("MAIL.htm", "--favorites"), ("MAIL.vcf", "--contacts"),
                              ("sub/LONGNAME1.vcf", "--contacts")]:
            with self.subTest(typed=typed):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                u.write(self.dir, typed, data)
                r = u.run(self.dir, typed, option, stdin=None)
                # An export takes the whole base name: sub/LONGNAME1.vcf is the input.
                self.assertHouseError(r, "Output File %s would overwrite the input file!" % typed,
                                      "Please rename the input file.")
                self.assertEqual(u.read(self.dir, typed), data)
                self.assertEqual(u.listing(self.dir), [typed])

    @posix_only
    def test_link_to_the_input_is_refused(self):
        data, _manifest = cab.generate("9.0", 2, messages=8)
        u.write(self.dir, "MAIL.PFC", data)
        os.symlink("MAIL.PFC", os.path.join(self.dir, "MAIL.htm"))
        r = u.run(self.dir, "MAIL.PFC", "--favorites", stdin=None)
        self.assertHouseError(r, "Output File MAIL.htm would overwrite the input file!", "Please rename the input file.")
        self.assertEqual(u.read(self.dir, "MAIL.PFC"), data)

    def test_export_file_cannot_be_created(self):
        data, _manifest = cab.generate("9.0", 2, messages=8)
        for blocked in ("MAIL.mbox", "MAIL.htm", "MAIL.vcf"):
            with self.subTest(blocked=blocked):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                u.write(self.dir, "MAIL.PFC", data)
                os.mkdir(os.path.join(self.dir, blocked))
                r = u.run(self.dir, "MAIL.PFC", *cab.EXPORT_OPTIONS, stdin=None)
                # An export's own message names the cause.
                self.assertHouseError(r, "Unable to open output File %s !" % blocked,
                                      "A directory has the output file's name: please rename or remove it.")
                self.assertNotIn("Exported ", r.console)

    @posix_only
    def test_write_error_on_an_export(self):
        data, _manifest = cab.generate("9.0", 4, messages=30)
        u.write(self.dir, "MAIL.PFC", data)
        r = u.run(self.dir, "MAIL.PFC", "--mbox", stdin=None)
        self.assertEqual(r.status, 0)
        text, mbox = (os.path.getsize(os.path.join(self.dir, n)) for n in ("MAIL.ASC", "MAIL.mbox"))
        self.assertLess(text, mbox)
        limit = (text + mbox) // 2
        os.remove(os.path.join(self.dir, "MAIL.mbox"))

        def limit_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        r = u.run(self.dir, "MAIL.PFC", "--mbox", stdin=None, preexec_fn=limit_size)
        self.assertHouseError(r, "Unable to write output File MAIL.mbox !",
                              "The file grew past the largest size allowed (file system or ulimit -f).",
                              reason=("MAIL.mbox", "File too large"))
        # Never complete, so not left; the cleaned text file before it is.
        self.assertFalse(os.path.exists(os.path.join(self.dir, "MAIL.mbox")))
        self.assertEqual(os.path.getsize(os.path.join(self.dir, "MAIL.ASC")), text)


MIB = 1 << 20
# Runs the command given and reports the peak resident memory of that child
# alone (in KiB, as Linux counts ru_maxrss) on the error stream.
PEAK = ("import resource, subprocess, sys\n"
        "status = subprocess.call(sys.argv[1:], stdin=subprocess.DEVNULL)\n"
        "sys.stderr.write('%d\\n' % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
        "sys.exit(status)\n")


@unittest.skipIf(u.wrapped(), "memory figures of the host")
class Memory(Case):
    def test_memory_does_not_follow_the_file(self):
        # 100 MiB of compressed mail: a reader that held the file, or the
        # mail, would pass the bound many times over.
        path = os.path.join(self.dir, "BIG.PFC")
        cab.generate_file(path, "9.0", 7, 100 * MIB)
        # The address sanitizer keeps up to 256 MiB of freed blocks in
        # quarantine: a small one lets its figure speak of the program.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=4",
                                                     "thread_local_quarantine_size_kb=64"]))
        proc = subprocess.run([sys.executable, "-c", PEAK] + u.command("BIG.PFC", *cab.EXPORT_OPTIONS),
                              cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=1800, env=env)
        self.assertEqual(proc.returncode, 0, proc.stdout[-400:])
        peak = int(proc.stderr.decode().split()[-1]) * 1024
        self.assertLess(peak, (96 if u.sanitized() else 64) * MIB)
        messages, compressed, _favorites, contacts, damaged, found = cab.summary(proc.stdout.decode("latin-1"))
        self.assertEqual((compressed, damaged, found), (messages, 0, True))
        self.assertGreater(messages, 20000)
        self.assertGreater(os.path.getsize(os.path.join(self.dir, "BIG.mbox")), 200 * MIB)


class Console(Checks):
    def test_stages_and_summary(self):
        data, manifest = cab.generate("9.0", 1, messages=12)
        u.write(self.dir, "MAIL.PFC", data)
        r = u.run(self.dir, "MAIL.PFC", "-be", *cab.EXPORT_OPTIONS, stdin=None)
        self.assertEqual(r.status, 0)
        messages = manifest["messages"]
        cards = cab.read_vcards(os.path.join(self.dir, "MAIL.vcf"))
        line = ("Exported %d messages (%d compressed), %d favorites and %d contacts; 0 damaged records skipped.\n"
                % (len(messages), sum(1 for m in messages if m["compressed"]), len(manifest["favorites"]),
                   len(cards)))
        self.assertGreater(sum(1 for m in messages if m["compressed"]), 0)
        self.assertEqual(r.after_prompt(),
                         "\nCLEANING PFC FILE: MAIL.PFC\n"
                         "\nEXTRACTING EMAIL ADDRESSES TO FILE: MAIL.eml\n"
                         "\nEXTRACTING WWW BOOKMARKS TO FILE: MAIL.bkm\n"
                         "\nEXPORTING MAIL TO FILE: MAIL.mbox\n"
                         "\nEXPORTING FAVORITES TO FILE: MAIL.htm\n"
                         "\nEXPORTING CONTACTS TO FILE: MAIL.vcf\n" + line + "PFC CLEANED!\n\n")

    def test_not_a_cabinet(self):
        # A file that is not a cabinet at all: the old outputs as always, empty
        # exports, and the summary says the structure was not found.
        u.write(self.dir, "MAIL.PFC", u.cabinet("Mail to ann@example.com", "See http://www.example.com/"))
        r = u.run(self.dir, "MAIL.PFC", *cab.EXPORT_OPTIONS, stdin=None)
        self.assertEqual(r.status, 0)
        self.assertEqual(cab.summary(r.console), (0, 0, 0, 0, 0, False))
        self.assertEqual(u.read(self.dir, "MAIL.mbox"), b"")
        self.assertEqual(cab.read_vcards(os.path.join(self.dir, "MAIL.vcf")), [])
        self.assertEqual(cab.read_bookmarks(os.path.join(self.dir, "MAIL.htm")).links, [])


if __name__ == "__main__":
    u.main()
