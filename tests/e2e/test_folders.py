"""The folder outputs and the deleted areas end to end: --folders (a tree of
mailbox files), --eml (a folder of .eml files per folder) and --deleted
(the mail the deleted areas still hold) through the real binary, on
generated cabinets whose deleted areas hold old mail, mail cut short and
junk; every tree read back with Python's mailbox and email modules and
compared with the generator's manifest; hostile folder names and subjects;
Q, a write error and an earlier tree."""

import datetime
import os
import resource
import signal
import subprocess
import sys
import time
import unittest
import zlib

import cabinet_util as cab
import e2e_util as u
from e2e_util import Case

mk = cab.generator()

FORBIDDEN = set('<>:"/\\|?*')
DEVICES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} | {"%s%s" % (p, d) for p in ("COM", "LPT")
                                                              for d in "0123456789\u00b9\u00b2\u00b3"}


def name_problems(name):
    """Why `name` is not a name every system takes; empty when it is."""
    problems = []
    if any(c in FORBIDDEN or ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F for c in name):
        problems.append("a reserved or control character")
    if name.endswith((".", " ")) or name.startswith((" ", ".")) or name in ("", ".", ".."):
        problems.append("a dot or blank at an end")
    if name.split(".")[0].rstrip(" ").upper() in DEVICES:
        problems.append("a device name")
    if len(name.encode("utf-8")) > 240 or len(name.encode("utf-16-le")) // 2 > 100:
        problems.append("too long")
    return problems


def safe_subject(subject):
    """The subject part of an .eml name for the generator's subjects (ASCII
    and Latin-1 letters): reserved characters made '_', cut to 60, no
    trailing dot or blank."""
    s = "".join("_" if c in FORBIDDEN or ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F else c
                for c in cab.text(subject))[:60]
    return s.rstrip(". ")


class Trees(Case):
    """Runs all the mail outputs with --deleted and compares every tree."""

    def run_all(self, data, *options):
        u.write(self.dir, "MAIL.PFC", data)
        r = cab.run_exports(self.dir, "MAIL.PFC", *(options or cab.FOLDER_OPTIONS))
        self.assertEqual(r.status, 0, r.console[-800:])
        # The one line on the error stream of a run with compressed mail and without --inflate.
        self.assertRegex(r.stderr, b"^(|drombix: MAIL.PFC: holds [1-9][0-9]* compressed mail bod(y|ies), cleaned as "
                                   b"stored; --inflate cleans and lists their text too\n)$")
        return r

    def expected(self, manifest, deleted=True):
        """(manifest message, folder, recovered mark) in the order of the mbox."""
        out = [(m, m["folder"], None) for m in cab.export_order(manifest)]
        if deleted:
            out += [(m, cab.DELETED, mark) for m, mark in cab.recovered(manifest)]
        return out

    def check_mbox(self, manifest, path, expected):
        mails = cab.read_mbox(path)
        self.assertEqual([m.subject for m in mails], [m["subject"] for m, _f, _r in expected])
        for mail, (m, folder, mark) in zip(mails, expected):
            self.assertEqual(cab.mail_problems(manifest, mail, m, folder), [], m["subject"])
            self.assertEqual(mail.all("X-DROMBIX-Recovered"), [mark] if mark else [], m["subject"])
        return mails

    def check_folders(self, manifest, root, expected, mails):
        files, dirs = cab.read_tree(root)
        byfolder = {}
        for mail, (m, folder, _mark) in zip(mails, expected):
            byfolder.setdefault(folder, []).append(mail)
        # Every mail folder has its mailbox, those that got no mail too.
        wanted = set(byfolder)
        wanted |= {f["path"] for f in manifest["folders"] if f["kind"] == 0}
        for folder in list(wanted):
            parts = folder.split("/")
            wanted |= {"/".join(parts[:i]) for i in range(1, len(parts))}
        self.assertEqual(files, sorted(cab.mailbox_path(f) for f in wanted))
        sbd = {cab.mailbox_path(f) + ".sbd" for f in wanted for g in wanted if g.startswith(f + "/")}
        self.assertEqual(dirs, sorted(sbd))
        for folder in wanted:
            got = cab.read_mbox(os.path.join(root, cab.mailbox_path(folder)))
            want = byfolder.get(folder, [])
            self.assertEqual([g.raw for g in got], [w.raw for w in want], folder)
            self.assertEqual([g.from_line for g in got], [w.from_line for w in want], folder)

    def check_messages(self, manifest, root, expected, mails):
        files, dirs = cab.read_tree(root)
        byfolder = {}
        for mail, (m, folder, mark) in zip(mails, expected):
            byfolder.setdefault(folder, []).append((mail, m, mark))
        wanted = set(byfolder) | {f["path"] for f in manifest["folders"] if f["kind"] == 0}
        for folder in list(wanted):
            parts = folder.split("/")
            wanted |= {"/".join(parts[:i]) for i in range(1, len(parts))}
        self.assertEqual(dirs, sorted(cab.message_folder(f) for f in wanted))
        seen = []
        for folder in sorted(wanted):
            where = os.path.join(root, cab.message_folder(folder))
            names = sorted(n for n in os.listdir(where) if os.path.isfile(os.path.join(where, n)))
            items = byfolder.get(folder, [])
            self.assertEqual(len(names), len(items), folder)
            for number, (name, (twin, m, mark)) in enumerate(zip(names, items), 1):
                match = cab.EML_NAME.match(name)
                self.assertIsNotNone(match, name)
                self.assertEqual(int(match.group(1)), number, name)
                self.assertEqual(match.group(2) or "", safe_subject(m["subject"]), name)
                path = os.path.join(where, name)
                mail = cab.read_eml(path, twin.from_line)
                self.assertEqual((mail.header_bytes, mail.body), (twin.header_bytes, twin.body), name)
                self.assertEqual(cab.mail_problems(manifest, mail, m, folder), [], name)
                self.assertEqual(mail.all("X-DROMBIX-Recovered"), [mark] if mark else [], name)
                self.assertEqual(int(os.stat(path).st_mtime), cab.from_line_moment(twin.from_line), name)
                seen.append(os.path.join(cab.message_folder(folder), name))
        self.assertEqual(sorted(seen), files)


class Generated(Trees):
    def test_trees_and_the_deleted_areas_match_the_manifest(self):
        for style in ("5.0", "9.0"):
            for state in range(1, 5):
                with self.subTest(style=style, state=state):
                    data, manifest = cab.generate(style, state, messages=25, deleted_mail=True)
                    r = self.run_all(data)
                    expected = self.expected(manifest)
                    mails = self.check_mbox(manifest, os.path.join(self.dir, "MAIL.mbox"), expected)
                    self.check_folders(manifest, os.path.join(self.dir, "MAIL.folders"), expected, mails)
                    self.check_messages(manifest, os.path.join(self.dir, "MAIL.messages"), expected, mails)
                    counts = cab.summary_counts(r.console)
                    found = cab.recovered(manifest)
                    self.assertEqual((counts["messages"], counts["skipped"], counts["recovered"], counts["partial"],
                                      counts["refused"]),
                                     (len(expected), cab.unreadable(manifest), len(found),
                                      sum(1 for _m, mark in found if mark.endswith("in part")),
                                      sum(1 for e in manifest["deleted_list"] if not e["accepted"])))
                    self.assertIn("\nEXPORTING MAIL FOLDERS TO FOLDER: MAIL.folders\n", r.console)
                    self.assertIn("\nEXPORTING MESSAGES TO FOLDER: MAIL.messages\n", r.console)
                    self.assertNotIn("drombix-tmp", " ".join(os.listdir(self.dir)))

    def test_without_deleted_the_areas_give_nothing(self):
        data, manifest = cab.generate("9.0", 2, messages=20, deleted_mail=True)
        self.assertTrue(cab.recovered(manifest))
        r = self.run_all(data, "--mbox")
        alone = u.read(self.dir, "MAIL.mbox")
        r = self.run_all(data, "--mbox", "--folders", "--eml")
        self.assertEqual(u.read(self.dir, "MAIL.mbox"), alone)
        expected = self.expected(manifest, deleted=False)
        mails = self.check_mbox(manifest, os.path.join(self.dir, "MAIL.mbox"), expected)
        self.check_folders(manifest, os.path.join(self.dir, "MAIL.folders"), expected, mails)
        self.check_messages(manifest, os.path.join(self.dir, "MAIL.messages"), expected, mails)
        self.assertIsNone(cab.summary_counts(r.console)["recovered"])

    def test_each_mail_output_alone_takes_the_deleted_mail(self):
        data, manifest = cab.generate("5.0", 3, messages=10, deleted_mail=True)
        found = len(cab.recovered(manifest))
        for option in ("--mbox", "--folders", "--eml"):
            with self.subTest(option=option):
                r = self.run_all(data, option, "--deleted")
                counts = cab.summary_counts(r.console)
                self.assertEqual(counts["recovered"], found)
                self.assertEqual(counts["messages"], len(manifest["messages"]) + found)
                made = sorted(n for n in os.listdir(self.dir) if n.startswith("MAIL.") and n[5:] in
                              ("mbox", "folders", "messages"))
                self.assertEqual(made, ["MAIL." + {"--mbox": "mbox", "--folders": "folders",
                                                   "--eml": "messages"}[option]])
                for n in made:
                    path = os.path.join(self.dir, n)
                    if os.path.isdir(path):
                        subprocess.run(["rm", "-rf", path], check=True)
                    else:
                        os.remove(path)

    def test_deleted_alone_is_refused(self):
        data, _manifest = cab.generate("9.0", 1, messages=3)
        u.write(self.dir, "MAIL.PFC", data)
        r = u.run(self.dir, "MAIL.PFC", "--deleted", "--favorites", stdin=None)
        self.assertHouseError(r, "Option --deleted needs a mail export!", "Add --mbox, --folders, --eml or --html.")
        self.assertEqual(sorted(os.listdir(self.dir)), ["MAIL.PFC"])


# ---------------------------------------------------------------- hostile names

class Folder:
    def __init__(self, title, children=(), subject=None):
        self.title = title
        self.children = list(children)
        self.subject = subject


def build(root_title, folders, body=b"hello\r\n", compressed=None):
    """A cabinet of the given folder tree, each folder holding one message
    "msg N" (N its place in the tree, depth first) unless it says its own
    subject; returns the bytes and the folders with their numbers, parents
    and depths."""
    table = [0, 0]
    out = bytearray(mk.HEADER_SIZE)
    plan = []

    def number():
        table.append(0)
        return len(table) - 1

    def walk(f, parent, depth):
        f.number, f.parent, f.depth = number(), parent, depth
        f.msg = number()
        f.data = number()
        f.serial = len(plan)
        plan.append(f)
        for c in f.children:
            walk(c, f, depth + 1)

    for f in folders:
        walk(f, None, 1)

    def put(num, body_):
        table[num] = len(out)
        out.extend(mk.record(body_))

    def mail(f):
        subject = f.subject if f.subject is not None else b"msg %d" % f.serial
        later = [(0, body)]
        if compressed is not None:
            stream = zlib.compress(compressed)
            later = [(256, stream[:2]), (256, stream[2:])]
        first = mk.block(mk.sub_item(1, 2, 0) + mk.sub_item(2, 2, len(later)) + mk.sub_item(6, 5, b"a@example.com")
                         + mk.sub_item(10, 5, subject) + mk.sub_item(24, 4, 700000000 + f.serial))
        return first + b"".join(mk.data_block(t, d) for t, d in later)

    def siblings(parent):
        return folders if parent is None else parent.children

    put(1, mk.envelope(0, 0x101, 0, 0, root_title, 0, 0, 0, 0, folders[0].number if folders else 0))
    for f in plan:
        sibs = siblings(f.parent)
        i = sibs.index(f)
        nxt = sibs[i + 1].number if i + 1 < len(sibs) else 0
        prev = sibs[i - 1].number if i > 0 else 0
        # The folder's message comes first, then its subfolders.
        put(f.number, mk.envelope(0, 1, 0, 0, f.title, 0, nxt, prev, f.parent.number if f.parent else 1, f.msg))
        put(f.msg, mk.envelope(7, 0, 0, 0, b"m", f.data, f.children[0].number if f.children else 0, 0,
                               f.number, 0))
        put(f.data, mail(f))
    index_at = len(out)
    out.extend(b"RS\x01\x00" + mk.u32(4 + 4 * len(table)) + mk.u32(len(table)) + b"".join(mk.u32(o) for o in table))
    out[0:8] = b"AOLVM100"
    out[0x10:0x14] = mk.u32(index_at)
    return bytes(out), plan


HOSTILE = [b"CON", b"con", b"NUL.txt", b"COM1", b"LPT\xb9", b"AUX .x", b"..", b".", b"", b"   ", b"../../outside",
           b"/etc", b"C:\\Windows", b"a<b>c:d\"e|f?g*h", b"tab\there", b"ctl\x01\x7f\x81", b"trailing. ",
           b".hidden", b"Inbox", b"INBOX", b"inbox", b"caf\xe9", b"CAF\xc9", b"A", b"A.sbd", b"a.msf", b"(unfiled)",
           b"(DELETED)", b"x" * 79, b"\x80" * 79, b"\x80" * 80]
SUBJECTS = [b"S" * 300, b"CON", b"../../x", b"a/b\\c", b"", b"    ", b"ctl\x01\x02", b"\x80" * 200, b"nul.eml", b"."]


def hostile_tree():
    folders = [Folder(t) for t in HOSTILE]
    # Hostile names with subfolders of hostile names.
    folders.append(Folder(b"..", [Folder(b"..", [Folder(b"x")]), Folder(b"CON"), Folder(b"con")]))
    folders.append(Folder(b"A", [Folder(b"B"), Folder(b"b")]))
    folders.append(Folder(b"subjects", [Folder(b"s%d" % i, subject=s) for i, s in enumerate(SUBJECTS)]))
    # Deeper than the outputs nest.
    chain = Folder(b"d16")
    for depth in range(15, 0, -1):
        chain = Folder(b"d%d" % depth, [chain])
    folders.append(chain)
    return folders


class Hostile(Trees):
    def test_names_stay_inside_and_apart(self):
        data, plan = build(b"Screen", hostile_tree())
        r = self.run_all(data, "--folders", "--eml")
        for output in ("MAIL.folders", "MAIL.messages"):
            root = os.path.realpath(os.path.join(self.dir, output))
            files, dirs = cab.read_tree(root)
            for rel in files + dirs:
                full = os.path.realpath(os.path.join(root, rel))
                self.assertTrue(full.startswith(root + os.sep), rel)
                self.assertFalse(os.path.islink(os.path.join(root, rel)), rel)
                for part in rel.split(os.sep):
                    self.assertEqual(name_problems(part), [], repr(rel))
            # Names apart in every folder, letter case ignored.
            for top, subdirs, names in os.walk(root):
                everything = [n.casefold() for n in subdirs + names]
                self.assertEqual(len(everything), len(set(everything)), top)
        self.assertEqual(sorted(os.listdir(self.dir)), ["MAIL.ASC", "MAIL.PFC", "MAIL.folders", "MAIL.messages"])
        self.check_hostile_places(plan)
        self.assertEqual(cab.summary_counts(r.console)["messages"], len(plan))

    def check_hostile_places(self, plan):
        """Each folder's message lies in its own mailbox (folder of .eml
        files), right inside its parent's, and no two folders share one;
        folders deeper than the outputs nest share their ancestor's."""
        def home(f):
            while f.depth > 12:
                f = f.parent
            return f

        where = {}
        root = os.path.join(self.dir, "MAIL.folders")
        for rel in cab.read_tree(root)[0]:
            for mail in cab.read_mbox(os.path.join(root, rel), strict=False):
                where.setdefault(mail.subject, []).append(rel)
        emls = {}
        eroot = os.path.join(self.dir, "MAIL.messages")
        for rel in cab.read_tree(eroot)[0]:
            with open(os.path.join(eroot, rel), "rb") as f:
                head = f.read().split(b"\r\n\r\n")[0]
            subject = [l for l in head.split(b"\r\n") if l.startswith(b"Subject:")]
            emls.setdefault(subject[0][9:].decode("latin-1") if subject else None, []).append(rel)
        boxes, folders = {}, {}
        for f in plan:
            # The folders of the subject test hold messages of other subjects.
            if f.subject is not None:
                continue
            key = "msg %d" % f.serial
            self.assertEqual(len(where.get(key, [])), 1, key)
            self.assertEqual(len(emls.get(key, [])), 1, key)
            boxes[f.serial] = where[key][0]
            folders[f.serial] = os.path.dirname(emls[key][0])
        for f in plan:
            if f.serial not in boxes:
                continue
            h = home(f)
            if h is not f:
                self.assertEqual(boxes[f.serial], boxes[h.serial])
                self.assertEqual(folders[f.serial], folders[h.serial])
                continue
            if f.parent is None:
                self.assertEqual(os.path.dirname(boxes[f.serial]), "")
                self.assertEqual(os.path.dirname(folders[f.serial]), "")
            elif f.parent.serial in boxes:
                self.assertEqual(os.path.dirname(boxes[f.serial]), boxes[f.parent.serial] + ".sbd")
                self.assertEqual(os.path.dirname(folders[f.serial]), folders[f.parent.serial])
        distinct = [boxes[f.serial] for f in plan if f.serial in boxes and home(f) is f]
        self.assertEqual(len(distinct), len(set(distinct)))

    def test_subjects_make_safe_file_names(self):
        data, _plan = build(b"Screen", [Folder(b"subjects", [Folder(b"s%d" % i, subject=s)
                                                              for i, s in enumerate(SUBJECTS)])])
        self.run_all(data, "--eml")
        names = {}
        root = os.path.join(self.dir, "MAIL.messages")
        for rel in cab.read_tree(root)[0]:
            folder, name = os.path.split(rel)
            self.assertEqual(name_problems(name), [], name)
            self.assertTrue(cab.EML_NAME.match(name), name)
            if folder != "subjects":
                names[os.path.basename(folder)] = name
        want = {"s0": "00001 " + "S" * 60 + ".eml", "s1": "00001 CON.eml", "s2": "00001 .._.._x.eml",
                "s3": "00001 a_b_c.eml", "s4": "00001.eml", "s5": "00001.eml", "s6": "00001 ctl__.eml",
                "s7": "00001 " + "\u20ac" * 60 + ".eml", "s8": "00001 nul.eml.eml", "s9": "00001.eml"}
        self.assertEqual(names, want)

    def test_a_folder_named_as_a_message_file_keeps_apart(self):
        # The folder's message "00001 msg 0.eml" is written before its
        # subfolder of that very name is made.
        data, _plan = build(b"Screen", [Folder(b"P", [Folder(b"00001 MSG 0.eml"), Folder(b"00002 q.EML")])])
        self.run_all(data, "--eml")
        names = sorted(os.listdir(os.path.join(self.dir, "MAIL.messages", "P")))
        self.assertEqual(names, ["00001 MSG 0.eml (2)", "00001 msg 0.eml", "00002 q.EML"])
        self.assertTrue(os.path.isfile(os.path.join(self.dir, "MAIL.messages", "P", "00001 msg 0.eml")))

    @unittest.skipIf(u.wrapped(), "under the emulator a POSIX link is renamed and removed only as what it leads to, "
                                  "so it cannot be replaced; the case below checks it is left alone")
    def test_an_earlier_link_is_replaced_not_followed(self):
        data, _plan = build(b"Screen", [Folder(b"Inbox")])
        elsewhere = os.path.join(self.dir, "elsewhere")
        os.mkdir(elsewhere)
        u.write(elsewhere, "keep", b"kept")
        os.symlink("elsewhere", os.path.join(self.dir, "MAIL.folders"))
        os.symlink("elsewhere", os.path.join(self.dir, "MAIL.messages"))
        self.run_all(data, "--folders", "--eml")
        self.assertEqual(os.listdir(elsewhere), ["keep"])
        for name in ("MAIL.folders", "MAIL.messages"):
            path = os.path.join(self.dir, name)
            self.assertFalse(os.path.islink(path))
            self.assertTrue(os.path.isdir(path))
        self.assertEqual(cab.read_tree(os.path.join(self.dir, "MAIL.folders"))[0], ["Inbox"])

    @unittest.skipUnless(u.wrapped(), "a link the system opens only as what it leads to is made by the emulator")
    def test_a_link_reached_only_through_what_it_leads_to_is_left_alone(self):
        # The Windows build under the emulator sees a POSIX link as a link,
        # but renaming or removing it by its name would move or remove what
        # it leads to: the run refuses before cleaning, and inside an
        # earlier folder such a link stays where it is.
        data, _plan = build(b"Screen", [Folder(b"Inbox")])
        elsewhere = os.path.join(self.dir, "elsewhere")
        os.mkdir(elsewhere)
        u.write(elsewhere, "keep", b"kept")
        os.mkdir(os.path.join(self.dir, "empty"))
        os.symlink("elsewhere", os.path.join(self.dir, "MAIL.folders"))
        u.write(self.dir, "MAIL.PFC", data)
        r = cab.run_exports(self.dir, "MAIL.PFC", "--folders")
        self.assertHouseError(r, "Unable to open output File MAIL.folders !",
                              "Please check the permissions of the output folder and file.",
                              reason=("MAIL.folders", "Operation not permitted"))
        self.assertEqual(os.readlink(os.path.join(self.dir, "MAIL.folders")), "elsewhere")
        self.assertEqual(sorted(os.listdir(self.dir)), ["MAIL.PFC", "MAIL.folders", "elsewhere", "empty"])
        os.remove(os.path.join(self.dir, "MAIL.folders"))
        os.mkdir(os.path.join(self.dir, "MAIL.folders"))
        for name, to in (("full", "../elsewhere"), ("bare", "../empty")):
            os.symlink(to, os.path.join(self.dir, "MAIL.folders", name))
        self.run_all(data, "--folders")
        self.assertEqual(os.listdir(elsewhere), ["keep"])
        self.assertEqual(os.listdir(os.path.join(self.dir, "empty")), [])
        self.assertEqual(cab.read_tree(os.path.join(self.dir, "MAIL.folders"))[0], ["Inbox"])


# ---------------------------------------------------------------- Q, errors, an earlier tree

def snapshot(root):
    """Every path under `root` with its bytes (None for a folder)."""
    out = {}
    for top, dirs, names in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(top, d), root)] = None
        for n in names:
            with open(os.path.join(top, n), "rb") as f:
                out[os.path.relpath(os.path.join(top, n), root)] = f.read()
    return out


class Replace(Trees):
    def earlier(self):
        """An earlier run's trees and what they hold."""
        data, _plan = build(b"Screen", [Folder(b"Old"), Folder(b"Older", [Folder(b"Oldest")])])
        self.run_all(data, "--folders", "--eml")
        return {n: snapshot(os.path.join(self.dir, n)) for n in ("MAIL.folders", "MAIL.messages")}

    def assertUnchanged(self, before):
        for n, snap in before.items():
            self.assertEqual(snapshot(os.path.join(self.dir, n)), snap, n)
        self.assertNotIn("drombix-tmp", " ".join(os.listdir(self.dir)))

    def test_a_new_tree_replaces_the_earlier_one_whole(self):
        self.earlier()
        data, _plan = build(b"Screen", [Folder(b"New")])
        self.run_all(data, "--folders", "--eml")
        self.assertEqual(cab.read_tree(os.path.join(self.dir, "MAIL.folders")), (["New"], []))
        self.assertEqual(cab.read_tree(os.path.join(self.dir, "MAIL.messages"))[1], ["New"])
        self.assertNotIn("drombix-tmp", " ".join(os.listdir(self.dir)))

    @unittest.skipIf(u.wrapped(), "needs the host's own process limits")
    def test_a_full_disk_leaves_the_earlier_tree(self):
        before = self.earlier()
        # One message whose body inflates to 2 MB: the cleaned text stays small.
        big = b"All work and no play makes a long letter.\r\n" * 48000
        data, _plan = build(b"Screen", [Folder(b"Big")], compressed=big)
        u.write(self.dir, "MAIL.PFC", data)
        limit = 1 << 20

        def limit_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        for option, name in (("--folders", "MAIL.folders"), ("--eml", "MAIL.messages")):
            with self.subTest(option=option):
                r = u.run(self.dir, "MAIL.PFC", option, stdin=None, preexec_fn=limit_size)
                self.assertEqual(r.status, 1)
                self.assertIn("\nERROR: Unable to write output File %s !\n" % name, r.console)
                self.assertUnchanged(before)

    @unittest.skipIf(u.wrapped(), "a pseudo-terminal of this machine cannot reach a wrapped console")
    def test_q_leaves_the_earlier_tree(self):
        before = self.earlier()
        data, _plan = build(b"Screen", [Folder(b"New")])
        u.write(self.dir, "MAIL.PFC", data)
        master, slave = os.openpty()
        try:
            proc = subprocess.Popen(u.command("MAIL.PFC", "--folders", "--eml"), cwd=self.dir, stdin=slave,
                                    stdout=slave, stderr=subprocess.PIPE, start_new_session=True)
            shown = b""
            deadline = time.monotonic() + 20
            while u.PROMPT.encode() not in shown.replace(b"\r\n", b"\n") and time.monotonic() < deadline:
                try:
                    shown += os.read(master, 4096)
                except OSError:
                    break
            os.write(master, b"q")
            self.assertEqual(proc.wait(timeout=20), 0)
            proc.stderr.close()
        finally:
            os.close(master)
            os.close(slave)
        self.assertUnchanged(before)


if __name__ == "__main__":
    u.main()
