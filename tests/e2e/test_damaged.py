"""Damaged cabinets through the real binary with every export asked for:
truncated at many points; the index pointer, the index and its entries,
record lengths and envelope pointers corrupted (cycles among them); broken
blocks; compressed streams that are corrupted, cut short, followed by junk,
or that would inflate past any sane size; no header; random byte damage.

Every run must end with status 0, nothing on stderr but the warning for a
file that no longer begins as a cabinet (a sanitizer's report
goes there), the summary line, and the damage counted where something was
damaged; and every message the damage did not touch is still exported
exactly as in an intact file, under its folder when the tree still reaches
it, under "(unfiled)" otherwise.
"""

import datetime
import os
import random
import struct
import zlib

import cabinet_util as cab
import e2e_util as u
from e2e_util import Case

ENVELOPE = 134
DATA, NEXT, PREV, PARENT, CHILD = 0x72, 0x76, 0x7A, 0x7E, 0x82


def u32(n):
    return struct.pack("<I", n)


def poke(data, offset, value):
    """`data` with the u32 at `offset` set to `value`."""
    return data[:offset] + u32(value) + data[offset + 4:]


def table(data):
    """The index's table of the intact file: number -> offset."""
    at = struct.unpack_from("<I", data, 0x10)[0]
    count = struct.unpack_from("<I", data, at + 8)[0]
    return list(struct.unpack_from("<%dI" % count, data, at + 12))


def index_end(data):
    at = struct.unpack_from("<I", data, 0x10)[0]
    return at + 8 + struct.unpack_from("<I", data, at + 4)[0]


def nodes(manifest, data):
    """Envelope offset per tree key (root: ()), for every node of the tree."""
    out = {(): table(data)[1]}
    for f in manifest["folders"] + manifest["favorites"] + manifest["address_book"]:
        out[tuple(f["tree_key"])] = f["offset"]
    for m in manifest["messages"]:
        if m["reachable"]:
            out[tuple(m["tree_key"])] = m["envelope"][1]
    return out


def places(manifest, broken=(), childless=(), next_cut=(), lost=(), gone=()):
    """Where each message is exported after damage: its folder, "(unfiled)"
    or None (not exported intact).  `broken`: tree keys of envelopes that
    cannot be read; `childless`: folders whose children cannot be reached;
    `next_cut`: nodes whose next pointer leads nowhere; `lost`: messages whose
    envelope no longer points at their data; `gone`: messages whose data
    record is damaged (by subject)."""
    out = {}
    broken, childless, next_cut = set(broken), set(childless), set(next_cut)
    for m in manifest["messages"]:
        if m["subject"] in gone:
            out[m["subject"]] = None
            continue
        key = tuple(m["tree_key"]) if m["reachable"] else None
        reached = key is not None and m["subject"] not in lost and () not in broken
        if reached:
            for i in range(1, len(key) + 1):
                prefix = key[:i]
                if prefix[:-1] in childless:
                    reached = False
                for j in range(prefix[-1] + 1):
                    sibling = prefix[:-1] + (j,)
                    if sibling in broken or j < prefix[-1] and sibling in next_cut:
                        reached = False
        out[m["subject"]] = m["folder"] if reached else cab.UNFILED
    return out


class Damage(Case):
    def run_damaged(self, data, strict=True):
        u.write(self.dir, "MAIL.PFC", data)
        r = cab.run_exports(self.dir, "MAIL.PFC", "-be", *cab.EXPORT_OPTIONS)
        self.assertEqual(r.status, 0, "status %r, console %r" % (r.status, r.console[-500:]))
        counts = cab.summary(r.console)
        warning = b"" if data.startswith(b"AOLVM100") else u.not_a_cabinet("MAIL.PFC")
        self.assertEqual(r.stderr, warning + u.compressed_hint("MAIL.PFC", counts[1]))
        mails = cab.read_mbox(os.path.join(self.dir, "MAIL.mbox"), strict)
        cab.read_bookmarks(os.path.join(self.dir, "MAIL.htm"))
        cab.read_vcards(os.path.join(self.dir, "MAIL.vcf"))
        for ext in (".ASC", ".eml", ".bkm"):
            self.assertTrue(os.path.exists(os.path.join(self.dir, "MAIL" + ext)), ext)
        return counts, mails

    def assertPlaces(self, manifest, mails, where, tree_order=True, file_order=False):
        """Every message of `where` (subject -> folder, "(unfiled)", or None
        for one that may be missing or marked damaged) is exported as `where`
        says, once; nothing else is exported unmarked."""
        by_subject = {m["subject"]: m for m in manifest["messages"]}
        seen = {}
        for mail in mails:
            subject = mail.subject
            self.assertNotIn(subject, seen, "exported twice: %r" % subject)
            seen[subject] = mail
            if mail.damaged:
                self.assertEqual(mail.body.count(b"\n"), 1, mail.body[:200])
                self.assertIn(subject, by_subject)
                self.assertIsNone(where.get(subject, None), "intact message marked damaged: %r" % subject)
                continue
            self.assertIn(subject, where, "exported but not expected: %r" % subject)
            self.assertIsNotNone(where[subject], "damaged message exported unmarked: %r" % subject)
            self.assertEqual(cab.mail_problems(manifest, mail, by_subject[subject], where[subject]), [], subject)
        for subject, folder in where.items():
            if folder is not None:
                self.assertIn(subject, seen, "intact message missing: %r (%s)" % (subject, folder))
        kept = [mail.subject for mail in mails if not mail.damaged]
        tree = [mail.subject for mail in mails if mail.one("X-AOL-Folder") != cab.UNFILED]
        unfiled = [mail.subject for mail in mails if mail.one("X-AOL-Folder") == cab.UNFILED]
        self.assertEqual([mail.subject for mail in mails], tree + unfiled, "the tree's messages come first")
        if tree_order:
            order = [m["subject"] for m in cab.export_order(manifest)]
            tree_kept = [s for s in tree if s in kept]
            self.assertEqual(tree_kept, sorted(tree_kept, key=order.index))
        if file_order:
            offsets = [by_subject[s]["record"][0] for s in unfiled if s in kept]
            self.assertEqual(offsets, sorted(offsets), "a scan gives file order")


class Truncated(Damage):
    def points(self, data, manifest, rng):
        """Cut points: in the header and the index, at and inside records."""
        offsets = sorted(o for o in table(data) if o)
        ends = {o: o + 8 + struct.unpack_from("<I", data, o + 4)[0] for o in offsets}
        picks = [0, 1, 7, 8, 0x12, 0x22, 0x30, index_end(data) - 1, index_end(data)]
        for o in rng.sample(offsets, min(14, len(offsets))):
            picks += [o, o + 3, o + 8, ends[o] - 1]
            if ends[o] > o + 9:
                picks.append(rng.randrange(o + 9, ends[o]))
        return sorted(set(p for p in picks if p < len(data))), ends

    def check_cabinet(self, data, manifest):
        rng = random.Random(len(data))
        picks, ends = self.points(data, manifest, rng)
        found_from = index_end(data) if manifest["index"]["at"] == "start" else len(data) + 1
        keys = nodes(manifest, data)
        last_end = max(ends.values())
        for cut in picks:
            with self.subTest(cut=cut, size=len(data)):
                counts, mails = self.run_damaged(data[:cut])
                found = counts[5]
                self.assertEqual(found, cut >= found_from)
                gone = {m["subject"] for m in manifest["messages"] if m["record"][0] + m["record"][1] > cut}
                if found:
                    if cut < last_end:
                        self.assertGreater(counts[4], 0)
                    broken = {k for k, o in keys.items() if o + ENVELOPE > cut}
                    self.assertPlaces(manifest, mails, places(manifest, broken=broken, gone=gone))
                else:
                    where = {s: (None if s in gone else cab.UNFILED) for s in places(manifest)}
                    self.assertPlaces(manifest, mails, where, file_order=True)
                    inside_mail = any(m["record"][0] + 20 <= cut < m["record"][0] + m["record"][1]
                                      for m in manifest["messages"])
                    if inside_mail:
                        self.assertGreater(counts[4], 0)

    def test_truncated_9_0(self):
        data, manifest = cab.generate("9.0", 11, messages=20)
        self.check_cabinet(data, manifest)

    def test_truncated_5_0(self):
        data, manifest = cab.generate("5.0", 12, messages=20)
        self.check_cabinet(data, manifest)

    def test_truncated_with_the_index_last(self):
        data, manifest = cab.generate("9.0", 13, messages=3, size=60000)
        self.assertEqual(manifest["index"]["at"], "end")
        self.check_cabinet(data, manifest)


class Structure(Damage):
    """Damage to the header, the index and the records' own numbers."""

    def setUp(self):
        super().setUp()
        self.data, self.manifest = cab.generate("9.0", 21, messages=25)
        self.offsets = table(self.data)
        self.keys = nodes(self.manifest, self.data)
        tree = [m for m in cab.export_order(self.manifest) if m["reachable"]]
        self.mail = tree[len(tree) // 2]
        self.folder = next(f for f in self.manifest["folders"] if f["path"] == "Saved Mail")

    def test_no_structure_found(self):
        # The scan then finds every mail record, all "(unfiled)", in file order.
        index_at = struct.unpack_from("<I", self.data, 0x10)[0]
        rows = [(b"XOLVM100" + self.data[8:], "no AOLVM100"),
                (bytes(8) + self.data[8:], "zeros for the header"),
                (poke(self.data, 0x10, len(self.data) + 100), "index pointer past the end"),
                (poke(self.data, 0x10, 0), "index pointer 0"),
                (poke(self.data, 0x10, 0xFFFFFFFF), "index pointer at the top"),
                (poke(self.data, 0x10, self.mail["record"][0]), "index pointer at a mail record"),
                (poke(self.data, 0x10, index_at + 1), "index pointer off by one"),
                (self.data[:index_at] + b"RS\x02\x00" + self.data[index_at + 4:], "index record's mark"),
                (poke(self.data, index_at + 4, 0xFFFFFFF0), "index length past the end"),
                (poke(self.data, index_at + 4, 2), "index length too short for its count")]
        where = {m["subject"]: cab.UNFILED for m in self.manifest["messages"]}
        for data, why in rows:
            with self.subTest(why):
                counts, mails = self.run_damaged(data)
                self.assertFalse(counts[5])
                self.assertEqual(counts[0], len(self.manifest["messages"]))
                self.assertPlaces(self.manifest, mails, where, file_order=True)

    def test_index_count_that_disagrees(self):
        # Count against length: the reader may trust neither, but loses no mail.
        index_at = struct.unpack_from("<I", self.data, 0x10)[0]
        for count in (0, 1, 0xFFFFFFFF, len(self.offsets) + 1):
            with self.subTest(count=count):
                counts, mails = self.run_damaged(poke(self.data, index_at + 8, count))
                if counts[5]:
                    where = places(self.manifest)
                else:
                    where = {m["subject"]: cab.UNFILED for m in self.manifest["messages"]}
                self.assertPlaces(self.manifest, mails, where)

    def test_bad_index_entries(self):
        number = self.mail["number"]
        at = index_end(self.data) - 4 * (len(self.offsets) - number)
        self.assertEqual(struct.unpack_from("<I", self.data, at)[0], self.mail["record"][0])
        for value, why in [(len(self.data) + 10, "past the end"), (0xFFFFFFFF, "at the top"),
                           (self.mail["record"][0] + 1, "into a record"), (len(self.data) - 4, "4 bytes before the end")]:
            with self.subTest(why):
                counts, mails = self.run_damaged(poke(self.data, at, value))
                self.assertTrue(counts[5])
                self.assertGreater(counts[4], 0)
                self.assertPlaces(self.manifest, mails, places(self.manifest, gone={self.mail["subject"]}))

    def test_bad_folder_entry(self):
        # A folder's envelope out of reach: its mail goes to "(unfiled)".
        at = index_end(self.data) - 4 * (len(self.offsets) - self.folder["number"])
        counts, mails = self.run_damaged(poke(self.data, at, len(self.data) + 1))
        self.assertGreater(counts[4], 0)
        where = places(self.manifest, broken={tuple(self.folder["tree_key"])})
        self.assertIn(cab.UNFILED, [where[m["subject"]] for m in self.manifest["messages"]
                                    if m["folder"].startswith("Saved Mail")])
        self.assertPlaces(self.manifest, mails, where)

    def test_record_lengths(self):
        mail_at, env_at = self.mail["record"][0], self.mail["envelope"][1]
        key = tuple(self.mail["tree_key"])
        gone = places(self.manifest, gone={self.mail["subject"]})
        rows = [(mail_at, 0xFFFFFFFF, gone, True, "mail: top"),
                (mail_at, len(self.data), gone, True, "mail: file size"),
                # Too short to be mail: not exported; whether that counts as
                # damage is the reader's call.
                (mail_at, 3, gone, False, "mail: 3 bytes"),
                (env_at, 0xFFFFFF, places(self.manifest, broken={key}), True, "envelope: past the end"),
                (env_at, 125, places(self.manifest, broken={key}), True, "envelope: one byte short"),
                (self.folder["offset"], 0x7FFFFFFF, places(self.manifest, broken={tuple(self.folder["tree_key"])}),
                 True, "folder envelope: oversized")]
        for at, value, where, counted, why in rows:
            with self.subTest(why):
                counts, mails = self.run_damaged(poke(self.data, at + 4, value))
                self.assertTrue(counts[5])
                if counted:
                    self.assertGreater(counts[4], 0)
                self.assertPlaces(self.manifest, mails, where)


class Tree(Damage):
    """Envelope pointers that lead nowhere or in circles."""

    def setUp(self):
        super().setUp()
        self.data, self.manifest = cab.generate("5.0", 31, messages=25)
        self.by_key = {tuple(m["tree_key"]): m for m in self.manifest["messages"] if m["reachable"]}
        self.folders = {tuple(f["tree_key"]): f for f in self.manifest["folders"]}
        # A folder with at least three messages in it.
        self.folder = next(f for k, f in self.folders.items()
                           if sum(1 for mk in self.by_key if mk[:-1] == k) >= 3)
        fkey = tuple(self.folder["tree_key"])
        kids = sorted(k for k in list(self.by_key) + list(self.folders) if k[:-1] == fkey)
        self.fkey, self.kids = fkey, kids
        self.env = lambda k: self.by_key[k]["envelope"][1] if k in self.by_key else self.folders[k]["offset"]
        self.number = lambda k: self.by_key[k]["envelope"][0] if k in self.by_key else self.folders[k]["number"]

    def test_cycles(self):
        first, middle, last = self.kids[0], self.kids[len(self.kids) // 2], self.kids[-1]
        root_at = table(self.data)[1]
        rows = [(self.env(last) + NEXT, self.number(first), {}, "last child's next: the first child"),
                (self.env(middle) + NEXT, self.number(middle), {"next_cut": {middle}}, "next: itself"),
                (self.folder["offset"] + CHILD, self.folder["number"], {"childless": {self.fkey}},
                 "folder's child: itself"),
                (root_at + CHILD, 1, {"childless": {()}}, "root's child: the root"),
                (self.env(first) + NEXT, 1, {"next_cut": {first}}, "next: the root")]
        for at, value, damage, why in rows:
            with self.subTest(why):
                counts, mails = self.run_damaged(poke(self.data, at, value))
                self.assertTrue(counts[5])
                self.assertGreater(counts[4], 0)
                self.assertPlaces(self.manifest, mails, places(self.manifest, **damage))

    def test_child_of_a_message_points_up(self):
        # A mail envelope whose child is its own folder: a cycle, or a field
        # a mail's envelope does not use; either way nothing is lost.
        middle = self.kids[len(self.kids) // 2]
        if middle not in self.by_key:
            middle = next(k for k in self.kids if k in self.by_key)
        counts, mails = self.run_damaged(poke(self.data, self.env(middle) + CHILD, self.folder["number"]))
        self.assertTrue(counts[5])
        self.assertPlaces(self.manifest, mails, places(self.manifest))

    def test_pointers_out_of_range(self):
        middle = self.kids[len(self.kids) // 2]
        size = len(table(self.data))
        rows = [(self.env(middle) + NEXT, size, {"next_cut": {middle}}, "next: one past the table"),
                (self.env(middle) + NEXT, 0xFFFFFFFF, {"next_cut": {middle}}, "next: the top"),
                (self.folder["offset"] + CHILD, size + 1000, {"childless": {self.fkey}}, "child past the table")]
        for at, value, damage, why in rows:
            with self.subTest(why):
                counts, mails = self.run_damaged(poke(self.data, at, value))
                self.assertGreater(counts[4], 0)
                self.assertPlaces(self.manifest, mails, places(self.manifest, **damage))

    def test_parents_that_lie(self):
        # The walk goes by child and next; a wrong parent loses nothing.
        m = self.by_key[next(k for k in self.kids if k in self.by_key)]
        for value, why in [(m["envelope"][0], "itself"), (0xFFFFFFF, "past the table"), (1, "the root")]:
            with self.subTest(why):
                counts, mails = self.run_damaged(poke(self.data, m["envelope"][1] + PARENT, value))
                self.assertTrue(counts[5])
                self.assertPlaces(self.manifest, mails, places(self.manifest))

    def test_data_pointer_elsewhere(self):
        # The envelope's data is its own envelope, a folder or nothing: no
        # mail there, and the mail record it pointed at is "(unfiled)".
        m = self.by_key[next(k for k in self.kids if k in self.by_key)]
        for value, why in [(m["envelope"][0], "its own envelope"), (self.folder["number"], "a folder"),
                           (0, "none")]:
            with self.subTest(why):
                counts, mails = self.run_damaged(poke(self.data, m["envelope"][1] + DATA, value))
                self.assertTrue(counts[5])
                self.assertPlaces(self.manifest, mails, places(self.manifest, lost={m["subject"]}),
                                  tree_order=True)
        for value, why in [(len(table(self.data)), "past the table"), (0xFFFFFFFF, "the top")]:
            with self.subTest(why):
                counts, mails = self.run_damaged(poke(self.data, m["envelope"][1] + DATA, value))
                self.assertGreater(counts[4], 0)
                self.assertPlaces(self.manifest, mails, places(self.manifest, lost={m["subject"]}))


class Blocks(Damage):
    """Mail records whose blocks or sub-items break."""

    def test_broken_blocks(self):
        data, manifest = cab.generate("9.0", 41, messages=20)
        m = next(m for m in cab.export_order(manifest) if m["reachable"] and len(m["blocks"]) > 3)
        first, second = m["blocks"][0], m["blocks"][1]
        rows = [(poke(data, first[0] + 4, 0xFFFFFF00), "first block's length oversized"),
                (poke(data, first[0] + 4, 11), "first block's length below its frame"),
                (data[:second[0]] + b"XOLH" + data[second[0] + 4:], "a later block's mark"),
                (poke(data, second[0] + 4, second[1] + 1), "a later block's length one too many"),
                (poke(data, second[0] + 8 + 5 + 3, 0xFFFFFFF0), "a data length oversized"),
                (poke(data, first[0] + 8 + 5 + 5 + 7 + 3, 0x7FFFFFFF), "a string sub-item's length oversized")]
        for damaged, why in rows:
            with self.subTest(why):
                counts, mails = self.run_damaged(damaged)
                self.assertTrue(counts[5])
                self.assertGreater(counts[4], 0)
                self.assertPlaces(manifest, mails, places(manifest, gone={m["subject"]}))

    def test_compressed_streams_that_fail(self):
        data, manifest = cab.generate("9.0", 42, messages=30)
        zlib_mail = next(m for m in manifest["messages"] if m["form"] == "zlib" and m["reachable"])
        raw_mail = next(m for m in manifest["messages"] if m["form"] == "raw" and m["reachable"])

        def set_byte(at, value):
            return data[:at] + bytes([value]) + data[at + 1:]

        last = zlib_mail["pieces"][-1]
        rows = [(set_byte(last[0] + last[1] - 1, data[last[0] + last[1] - 1] ^ 0x55), zlib_mail, "Adler-32 mismatch"),
                (set_byte(zlib_mail["pieces"][1][0], 0x07), zlib_mail, "zlib form: a reserved block type"),
                (set_byte(raw_mail["pieces"][1][0], 0x07), raw_mail, "raw form: a reserved block type")]
        for damaged, m, why in rows:
            with self.subTest(why):
                counts, mails = self.run_damaged(damaged)
                self.assertTrue(counts[5])
                self.assertGreater(counts[4], 0)
                marked = [mail for mail in mails if mail.subject == m["subject"]]
                self.assertEqual(len(marked), 1)
                self.assertTrue(marked[0].damaged)
                self.assertEqual(marked[0].one("X-AOL-Folder"), m["folder"])
                self.assertPlaces(manifest, mails, places(manifest, gone={m["subject"]}))


class Built(Damage):
    """Cabinets built here, one folder of mail whose compressed bodies are
    made to fail in ways a byte change cannot give (and one message that
    names no sender at all)."""

    GOOD = b"First line\r\nFrom the start\r\n>From quoted\r\nlast line\r\n"

    def build(self, bodies, senders=None):
        """`bodies`: (subject, list of type-256 pieces, or None for a good
        compressed body); `senders`: subject -> the From item, or None for
        none (default ann@example.com).  Returns the file's bytes."""
        senders = senders or {}
        g = cab.generator()
        path = os.path.join(self.dir, "built.pfc")
        writer = g.Writer(path, random.Random(1), index_room=4 + 2 * len(bodies))
        folder = writer.number()
        numbers = [(writer.number(), writer.number()) for _ in bodies]
        writer.put(1, g.envelope(0, 0x101, 0, 0, b"BuiltUser", 0, 0, 0, 0, folder))
        writer.put(folder, g.envelope(0, 1, 0, 0, b"Inbox", 0, 0, 0, 1, numbers[0][0]))
        for i, (subject, pieces) in enumerate(bodies):
            if pieces is None:
                c = zlib.compressobj(6, zlib.DEFLATED, 15)
                stream = c.compress(self.GOOD) + c.flush()
                pieces = [stream[:2], stream[2:9], stream[9:]]
            sender = senders.get(subject, b"ann@example.com")
            items = (g.sub_item(1, 2, 0) + g.sub_item(2, 2, len(pieces)) + g.sub_item(3, 4, 7)
                     + (g.sub_item(6, 5, sender) if sender is not None else b"") + g.sub_item(7, 5, b"bob@example.net")
                     + g.sub_item(10, 5, subject.encode()) + g.sub_item(24, 4, 700000000))
            record = g.block(items) + b"".join(g.data_block(256, p) for p in pieces)
            env, dat = numbers[i]
            nxt = numbers[i + 1][0] if i + 1 < len(numbers) else 0
            prev = numbers[i - 1][0] if i else 0
            writer.put(dat, record)
            writer.put(env, g.envelope(7, 0, 7, 0, b"title", dat, nxt, prev, folder, 0))
        writer.close()
        with open(path, "rb") as f:
            data = f.read()
        os.remove(path)
        return data

    def check(self, bodies, bad, senders=None):
        counts, mails = self.run_damaged(self.build(bodies, senders))
        moment = cab.asctime(datetime.datetime(1980, 1, 1) + datetime.timedelta(seconds=700000000))
        self.assertTrue(counts[5])
        self.assertEqual([m.subject for m in mails], [s for s, _p in bodies])
        for mail in mails:
            self.assertEqual(mail.one("X-AOL-Folder"), "Inbox")
            sender = (senders or {}).get(mail.subject, b"ann@example.com")
            self.assertEqual(mail.from_line, "%s %s" % (sender.decode() if sender else "-", moment))
            self.assertEqual(mail.all("From"), [sender.decode()] if sender else [])
            if mail.subject in bad:
                self.assertTrue(mail.damaged, mail.subject)
                self.assertEqual(mail.body.count(b"\n"), 1)
            else:
                self.assertFalse(mail.damaged, mail.subject)
                self.assertEqual(mail.body, self.GOOD.replace(b"\r\n", b"\n"))
        self.assertEqual(counts[4], len(bad))
        self.assertEqual(counts[0], len(bodies))
        # Whether a body that failed still counts as compressed is left open.
        self.assertIn(counts[1], (len(bodies), len(bodies) - len(bad)))
        return mails

    def test_streams_that_do_not_end_well(self):
        text = b"".join(b"line %d of a body that will be cut\r\n" % i for i in range(400))
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        raw = c.compress(text) + c.flush()
        c = zlib.compressobj(9, zlib.DEFLATED, 15)
        wrapped = c.compress(text) + c.flush()
        bodies = [("good before", None),
                  ("raw, cut short", [b"\x00\x00\x00\x00", raw[:len(raw) // 2]]),
                  ("zlib, cut short", [wrapped[:2], wrapped[2:len(wrapped) // 2]]),
                  ("zlib, trailer missing", [wrapped[:2], wrapped[2:-4]]),
                  ("raw, junk after the end", [b"\x01\x02\x03\x04", raw, b"x" * 20]),
                  ("zlib, junk after the end", [wrapped[:2], wrapped[2:] + b"\x00" * 9]),
                  ("only the first piece", [wrapped[:2]]),
                  ("empty pieces", [b"", b""]),
                  ("good after", None)]
        self.check(bodies, {s for s, p in bodies if p is not None})

    def test_sender_unknown(self):
        # No From item and no screen name: "-" in the From line, no From header.
        bodies = [("with a sender", None), ("without a sender", None)]
        self.check(bodies, set(), senders={"without a sender": None})

    def test_decompression_bombs(self):
        # 320 MiB of zeros in about 320 KB: past a cap of 256 MiB and past
        # 1000 times the stored bytes.
        zeros = bytes(16 << 20)
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        head = c.compress(zeros) + c.flush(zlib.Z_FULL_FLUSH)
        middle = c.compress(zeros) + c.flush(zlib.Z_FULL_FLUSH)
        raw = head + middle * 19 + c.flush()
        adler = 1
        for _ in range(20):
            adler = zlib.adler32(zeros, adler)
        pieces = [raw[i:i + 60000] for i in range(0, len(raw), 60000)]
        bodies = [("good before", None),
                  ("raw bomb", [b"\x00\x00\x00\x00"] + pieces),
                  ("zlib bomb", [b"\x78\xda"] + pieces[:-1] + [pieces[-1] + struct.pack(">I", adler)]),
                  ("good after", None)]
        self.check(bodies, {"raw bomb", "zlib bomb"})
        self.assertLess(os.path.getsize(os.path.join(self.dir, "MAIL.mbox")), 1 << 20)


class Random(Damage):
    def test_random_byte_damage(self):
        # Bytes changed at random: no crash, and what is exported unmarked
        # from an untouched record is exactly the intact message.
        rng = random.Random(77)
        for style, state in (("9.0", 51), ("5.0", 52)):
            data, manifest = cab.generate(style, state, messages=15)
            by_subject = {m["subject"]: m for m in manifest["messages"]}
            for case in range(12):
                damaged = bytearray(data)
                hits = [rng.randrange(len(data)) for _ in range(rng.choice([1, 4, 30]))]
                for at in hits:
                    damaged[at] = rng.randrange(256)
                with self.subTest(style=style, case=case):
                    # Stored header text hit by the damage is exported as it
                    # stands, so its header may not parse cleanly.
                    counts, mails = self.run_damaged(bytes(damaged), strict=False)
                    for mail in mails:
                        m = by_subject.get(mail.subject)
                        if m is None or mail.damaged:
                            continue
                        start, size = m["record"]
                        if any(start <= at < start + size for at in hits):
                            continue
                        self.assertEqual(mail.body, cab.expected_body(manifest, m), mail.subject)


if __name__ == "__main__":
    u.main()
