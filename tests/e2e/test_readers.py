"""The exports as the programs people use read them: Python's email with
its default policy (no defects), mutt and neomutt in a pseudo-terminal
(the decoded display name on the screen), python-vobject and khard (every
card, with its UID); the flags, the sender of written mail, the time zone
of stored times, clean text in every format, the display-name tally on a
big list, and the slips of a command line.  Each through the built
binary, on the samples, generated cabinets and cabinets built here."""

import datetime
import email
import email.policy
import email.utils
import json
import mailbox
import os
import pty
import random
import re
import select
import shutil
import subprocess
import sys
import time
import unittest
import uuid

import cabinet_util as cab
import e2e_util as u
from e2e_util import Case

SAMPLES = [os.path.join(cab.SOURCE, "examples", "aol50.pfc"), os.path.join(cab.SOURCE, "examples", "aol90.pfc")]
OLD_OUTPUTS = (".ASC", ".eml", ".bkm")

# Names, subjects and folders with Windows-1252 letters in every place the
# generator puts text (manifest strings hold the bytes as Latin-1).
ACCENTED_FIRST = ["Zo\xeb", "Ren\xe9e", "Jos\xe9", "Fran\xe7oise", "S\xf8ren", "\xc6lfric", "Fr\xe9d\xe9ric"]
ACCENTED_LAST = ["M\xfcller", "Nu\xf1ez", "\xd8stergaard", "Lef\xe8vre", "G\xf3mez", "Br\xe5ten"]
ACCENTED_TOPICS = ["R\xe9union du club", "Caf\xe9 \x93cr\xe8me\x94", "Pr\xe9sentation \x96 r\xe9sum\xe9",
                   "Na\xefve question", "\x80 for the tickets", "Fwd: Stra\xdfe"]
# The generator finds "Saved Mail" and "Mail You've Sent" by name.
ACCENTED_FOLDERS = [("Bo\xeete de r\xe9ception", True, []),
                    ("Saved Mail", True, [("Famille \xe9t\xe9", False, [("Cousins \xe0 Qu\xe9bec", False, [])])]),
                    ("Courrier gard\xe9 \x96 \x80", False, []), ("Mail You've Sent", True, [])]


def accented(style, state, messages=14):
    """A cabinet with accented names everywhere, and its manifest."""
    g = cab.generator()
    saved = (g.FIRST_NAMES, g.LAST_NAMES, g.TOPICS, g.MAIL_FOLDERS_50, g.MAIL_FOLDERS_90)
    g.FIRST_NAMES, g.LAST_NAMES, g.TOPICS = ACCENTED_FIRST, ACCENTED_LAST, ACCENTED_TOPICS
    g.MAIL_FOLDERS_50 = g.MAIL_FOLDERS_90 = ACCENTED_FOLDERS
    folder = cab._cache_dir.name
    path = os.path.join(folder, "accented-%s-%d.pfc" % (style, state))
    try:
        g.main(["--style", style, "--random-state", str(state), "--messages", str(messages), "--out", path])
    finally:
        g.FIRST_NAMES, g.LAST_NAMES, g.TOPICS, g.MAIL_FOLDERS_50, g.MAIL_FOLDERS_90 = saved
    with open(path, "rb") as f:
        data = f.read()
    with open(path + ".json", encoding="ascii") as f:
        manifest = json.load(f)
    return data, manifest


def defects(path):
    """Every defect Python's email (default policy) reports on the messages
    of an mbox: the message's own, each header's and each part's."""
    found = []
    box = mailbox.mbox(path, create=False)
    try:
        for key in box.keys():
            msg = email.message_from_bytes(box.get_bytes(key), policy=email.policy.default)
            for part in msg.walk():
                found += [(key, "message", d) for d in part.defects]
            for name, value in msg.items():
                found += [(key, name, d) for d in getattr(value, "defects", ())]
    finally:
        box.close()
    return found


def messages(path):
    box = mailbox.mbox(path, create=False)
    try:
        return [(box.get_message(k), email.message_from_bytes(box.get_bytes(k), policy=email.policy.default))
                for k in sorted(box.keys())]
    finally:
        box.close()


def build(path, mails, favourites=(), book=(), screen=b"Screen Name"):
    """A cabinet built record by record: `mails` are (item dict, flags,
    kind); `favourites` (title, url); `book` kind-17 entries (items)."""
    g = cab.generator()
    count = 4 + 2 * (len(mails) + len(favourites) + len(book))
    writer = g.Writer(path, random.Random(1), index_room=count)
    folder = writer.number()
    nodes = []
    for items, flags, kind in mails:
        nodes.append(("mail", writer.number(), writer.number(), items, flags, kind))
    for title, url in favourites:
        nodes.append(("fav", writer.number(), writer.number(), title, url, 2))
    for items in book:
        nodes.append(("book", writer.number(), writer.number(), items, 0, 17))
    writer.put(1, g.envelope(0, 0x101, 0, 0, screen, 0, 0, 0, 0, folder))
    writer.put(folder, g.envelope(0, 1, 0, 0, b"Inbox", 0, 0, 0, 1, nodes[0][1] if nodes else 0))
    for i, node in enumerate(nodes):
        what, env, data = node[0], node[1], node[2]
        nxt = nodes[i + 1][1] if i + 1 < len(nodes) else 0
        prev = nodes[i - 1][1] if i > 0 else 0
        if what == "mail":
            items, flags, kind = node[3], node[4], node[5]
            payload = g.sub_item(1, 2, 0) + b"".join(g.sub_item(k, 5, v) for k, v in sorted(items.items()))
            writer.put(data, g.block(payload) + g.data_block(0, b"Hello.\r\n"))
            writer.put(env, g.envelope(kind, 0, 0, flags, b"title", data, nxt, prev, folder, 0))
        elif what == "fav":
            writer.put(data, node[4] + b"\x00")
            writer.put(env, g.envelope(2, 0, 0, 0, node[3], data, nxt, prev, folder, 0))
        else:
            payload = b"".join(g.sub_item(k, 5, v) for k, v in sorted(node[3].items()))
            writer.put(data, g.block(payload))
            writer.put(env, g.envelope(17, 0, 0, 0, b"entry", data, nxt, prev, folder, 0))
    writer.close()


def python_with(module):
    """A Python that imports `module`: this one, or the system's, which
    Debian's packages install into; None when neither does."""
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and subprocess.run([python, "-c", "import " + module],
                                                     capture_output=True).returncode == 0:
            return python
    return None


def screen_of(program, mbox, home):
    """What `program` (mutt or neomutt) shows on a terminal for `mbox`, its
    escape sequences dropped; it is quit once the index is drawn."""
    rc = os.path.join(home, "muttrc")
    with open(rc, "w") as f:
        f.write('set folder="%s"\nset charset="utf-8"\nset sort=mailbox-order\n'
                'set index_format="%%-4C %%-32.32n %%s"\n' % home)
    master, slave = pty.openpty()
    env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8", HOME=home)
    proc = subprocess.Popen([program, "-n", "-F", rc, "-R", "-f", mbox], stdin=slave, stdout=slave, stderr=slave,
                            env=env, start_new_session=True)
    os.close(slave)
    out = b""
    deadline = time.monotonic() + 10
    try:
        while time.monotonic() < deadline and b"Msgs:" not in out:
            ready, _w, _x = select.select([master], [], [], 0.2)
            if ready:
                try:
                    out += os.read(master, 65536)
                except OSError:
                    break
        os.write(master, b"q")
        time.sleep(0.2)
    finally:
        proc.kill()
        proc.wait()
        os.close(master)
    return re.sub(rb"\x1b(\[[0-9;?]*[A-Za-z]|[()][0-9A-Z]|[=>])", b" ", out).decode("utf-8", "replace")


@unittest.skipIf(u.wrapped(), "reads the host build's files with the host's programs")
class MailReaders(Case):
    def export(self, data, *options, name="MAIL.PFC"):
        u.write(self.dir, name, data)
        r = u.run(self.dir, name, *(options or cab.EXPORT_OPTIONS), stdin=None, timeout=600)
        self.assertEqual(r.status, 0, r.console[-600:])
        # At most the hint that compressed bodies were cleaned as stored.
        self.assertRegex(r.stderr, rb"^(|drombix: .*: holds [1-9][0-9]* compressed mail bod(y|ies), cleaned as stored; "
                                   rb"--inflate cleans and lists their text too\n)$")
        return r

    def cabinets(self):
        for path in SAMPLES:
            with open(path, "rb") as f:
                yield os.path.basename(path), f.read(), None
        for style, state in (("5.0", 3), ("9.0", 4)):
            data, manifest = accented(style, state)
            yield "accented %s" % style, data, manifest

    def test_python_email_reports_no_defects(self):
        for why, data, manifest in self.cabinets():
            with self.subTest(why):
                self.export(data)
                path = os.path.join(self.dir, "MAIL.mbox")
                self.assertEqual(defects(path), [])
                # Every line of every header is ASCII.
                for _m, msg in messages(path):
                    for name, value in msg.raw_items():
                        self.assertTrue(all(ord(c) < 128 for c in name + value), (name, value))
                if manifest is not None:
                    mails = cab.read_mbox(path)
                    order = cab.export_order(manifest)
                    self.assertEqual(len(mails), len(order))
                    for mail, m in zip(mails, order):
                        self.assertEqual(cab.mail_problems(manifest, mail, m, m["folder"]), [], m["subject"])

    def test_display_names_folders_and_subjects_read_decoded(self):
        data, manifest = accented("9.0", 5)
        self.export(data, "--mbox")
        got = messages(os.path.join(self.dir, "MAIL.mbox"))
        order = cab.export_order(manifest)
        for (_m, msg), m in zip(got, order):
            self.assertEqual(str(msg["X-AOL-Folder"]), cab.text(m["folder"]))
            if m["header_source"] != "items":
                continue
            self.assertEqual(str(msg["Subject"]), cab.text(m["subject"]))
            want = email.utils.getaddresses([cab.text(cab.made_from(manifest, m))])
            self.assertEqual([(a.display_name, a.addr_spec) for a in msg["From"].addresses], want)

    def test_flags_as_mailbox_reads_them(self):
        data, manifest = accented("9.0", 6, messages=20)
        self.export(data, "--mbox")
        got = messages(os.path.join(self.dir, "MAIL.mbox"))
        order = cab.export_order(manifest)
        kinds = set()
        for (m_box, msg), m in zip(got, order):
            seen = m["reachable"] and m["flags"] & 1 != 0
            self.assertEqual(m_box.get_flags(), "RO" if seen else "O")
            self.assertEqual(msg["X-Mozilla-Status"], "0001" if seen else "0000")
            self.assertEqual(msg["X-AOL-Sent"], "yes" if cab.written(m) else None)
            kinds.add((seen, cab.written(m)))
        self.assertGreaterEqual(len(kinds), 3, "the cabinet should hold seen, unseen and written mail")

    def test_mutt_and_neomutt_show_the_decoded_name(self):
        programs = [p for p in ("mutt", "neomutt") if shutil.which(p)]
        if not programs:
            self.skipTest("neither mutt nor neomutt is installed")
        with open(SAMPLES[1], "rb") as f:
            self.export(f.read(), "--mbox")
        home = os.path.join(self.dir, "home")
        os.mkdir(home)
        for program in programs:
            with self.subTest(program):
                screen = screen_of(program, os.path.join(self.dir, "MAIL.mbox"), home)
                self.assertIn("Zo\u00eb Wong", screen)
                self.assertNotIn("Zo? Wong", screen)
                self.assertIn("Msgs:9", screen)

    def test_cards_load_in_vobject_and_khard_with_their_uids(self):
        python = python_with("vobject")
        khard = shutil.which("khard")
        if python is None and khard is None:
            self.skipTest("neither python3-vobject nor khard is installed")
        for why, data, manifest in self.cabinets():
            with self.subTest(why):
                self.export(data, "--contacts")
                path = os.path.join(self.dir, "MAIL.vcf")
                cards = cab.read_vcards(path)
                emails = [cab.card_value(c, "EMAIL") for c in cards]
                uids = [cab.card_value(c, "UID") for c in cards]
                # The UID: the name-based UUID of the lower-cased address,
                # repeats of one address numbered.
                seen = {}
                for address, uid in zip(emails, uids):
                    name = "mailto:" + "".join(c.lower() if c < "\x80" else c for c in address)
                    seen[name] = seen.get(name, 0) + 1
                    if seen[name] > 1:
                        name += "#%d" % seen[name]
                    self.assertEqual(uid, "urn:uuid:%s" % uuid.uuid5(uuid.NAMESPACE_URL, name))
                self.assertEqual(len(set(uids)), len(uids))
                if python is not None:
                    script = ("import sys, vobject\n"
                              "for c in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()):\n"
                              "    print(c.uid.value + '\\t' + c.fn.value)\n")
                    out = subprocess.run([python, "-c", script, path], capture_output=True, check=True)
                    rows = [line.split("\t") for line in out.stdout.decode("utf-8").splitlines()]
                    self.assertEqual([r[0] for r in rows], uids)
                    self.assertEqual([r[1] for r in rows], [cab.card_value(c, "FN") for c in cards])
                if khard is not None:
                    # khard reads one card a file, as an address book folder holds them.
                    book = os.path.join(self.dir, "book")
                    shutil.rmtree(book, ignore_errors=True)
                    os.mkdir(book)
                    with open(path, "rb") as f:
                        text = f.read().decode("utf-8")
                    for i, card in enumerate(re.findall(r"BEGIN:VCARD\r\n.*?END:VCARD\r\n", text, re.S)):
                        with open(os.path.join(book, "%04d.vcf" % i), "w", encoding="utf-8", newline="") as f:
                            f.write(card)
                    conf = os.path.join(self.dir, "khard.conf")
                    with open(conf, "w") as f:
                        f.write("[addressbooks]\n[[drombix]]\npath = %s\n[general]\neditor = /bin/true\n"
                                "merge_editor = /bin/true\n" % book)
                    out = subprocess.run([khard, "-c", conf, "list", "--parsable"], capture_output=True,
                                         env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
                    self.assertEqual(out.returncode, 0, out.stderr)
                    self.assertNotIn(b"UID", out.stderr)
                    listed = sorted(line.split("\t")[0] for line in out.stdout.decode("utf-8").splitlines())
                    self.assertEqual(listed, sorted(uids))

    def test_contacts_decoded_and_tallied(self):
        # One address named in four forms that all decode to one name, and a
        # name given once: the decoded one, seen most often, wins; the
        # owner's own address (the From of written mail) gets no card;
        # an address-book entry without a name takes the one the mail gives.
        zoe = "Zo\u00eb Miller"
        mails = [
            ({6: b"=?windows-1252?Q?Zo=EB_Miller?= <zoe@example.com>", 7: b"owner@example.net"}, 1, 7),
            ({6: b"\"Zo\xeb Miller\" <ZOE@example.com>", 7: b"owner@example.net"}, 1, 7),
            ({6: b"Zo\xeb Miller <zoe@example.com>", 7: b"owner@example.net"}, 1, 7),
            ({6: b"=?utf-8?B?Wm/Dq8KgTWlsbGVy?= <zoe@example.com>", 7: b"owner@example.net"}, 1, 7),
            ({6: b"=?iso-8859-1?q?Zo=EB_Miller?= <zoe@example.com>", 7: b"owner@example.net"}, 1, 7),
            ({6: b"Zoe M <zoe@example.com>", 7: b"owner@example.net"}, 1, 7),
            ({6: b"Owner Me <owner@example.net>", 7: b"Bo Roe <bo@example.com>, zoe@example.com"}, 1, 12),
        ]
        book = [{3: b"bo@example.com"}]
        build(os.path.join(self.dir, "MAIL.PFC"), mails, book=book)
        r = u.run(self.dir, "MAIL.PFC", "--contacts", stdin=None)
        self.assertEqual(r.status, 0, r.console)
        cards = cab.read_vcards(os.path.join(self.dir, "MAIL.vcf"))
        by = {cab.card_value(c, "EMAIL").lower(): c for c in cards}
        self.assertEqual(sorted(by), ["bo@example.com", "zoe@example.com"])
        # "Zoë\u00a0Miller" of the utf-8 word is another name; the four others agree.
        self.assertEqual(cab.card_value(by["zoe@example.com"], "FN"), zoe)
        self.assertEqual(cab.split_structured(by["zoe@example.com"]["N"][0])[:2], ["Miller", "Zo\u00eb"])
        self.assertEqual(cab.card_value(by["bo@example.com"], "FN"), "Bo Roe")

    def test_a_tally_of_many_names_is_linear(self):
        # 400,000 names for one address, in one mail's To; one of them twice.
        names = b", ".join(b"Name %d <one@example.com>" % i for i in range(400000))
        build(os.path.join(self.dir, "MAIL.PFC"), [({6: b"a@example.com", 7: names + b", Name 7 <one@example.com>"},
                                                    1, 7)])
        start = time.monotonic()
        r = u.run(self.dir, "MAIL.PFC", "--contacts", stdin=None, timeout=120)
        took = time.monotonic() - start
        self.assertEqual(r.status, 0, r.console[-300:])
        cards = cab.read_vcards(os.path.join(self.dir, "MAIL.vcf"))
        one = [c for c in cards if cab.card_value(c, "EMAIL") == "one@example.com"]
        self.assertEqual([cab.card_value(c, "FN") for c in one], ["Name 7"])
        self.assertLess(took, 30 if not u.sanitized() else 120)

    def test_sender_of_written_mail_from_the_screen_name(self):
        rows = [
            # The cabinet shows the screen name's address, most often in this spelling.
            ([({11: b"Screen Name", 7: b"ann@example.com"}, 1, 12),
              ({6: b"ann@example.com", 7: b"screenname@service.example.com"}, 1, 7),
              ({6: b"ann@example.com", 7: b"ScreenName@service.example.com, ScreenName@other.example"}, 1, 7),
              ({6: b"ann@example.com", 8: b"ScreenName@service.example.com"}, 1, 7)],
             "Screen Name <screenname@service.example.com>", "screenname@service.example.com"),
            # A screen name that first appears after mail that shows its address.
            ([({6: b"ann@example.com", 7: b"second@service.example.com", 11: b"Screen Name"}, 1, 7),
              ({11: b"Second", 7: b"ann@example.com"}, 1, 12)],
             "Second <second@service.example.com>", "second@service.example.com"),
            # None: the screen name at the service's domain.
            ([({6: b"Screen Name", 11: b"Screen Name", 7: b"ann@example.com"}, 1, 12)],
             "Screen Name <ScreenName@aol.com>", "ScreenName@aol.com"),
        ]
        for mails, header, line in rows:
            with self.subTest(header):
                build(os.path.join(self.dir, "MAIL.PFC"), mails)
                r = u.run(self.dir, "MAIL.PFC", "--mbox", "--contacts", stdin=None)
                self.assertEqual(r.status, 0, r.console)
                got = [m for m in messages(os.path.join(self.dir, "MAIL.mbox")) if m[1]["X-AOL-Sent"] == "yes"]
                self.assertEqual(len(got), 1)
                self.assertEqual(str(got[0][1]["From"]), header)
                self.assertEqual(got[0][0].get_from().split(" ")[0], line)
                cards = cab.read_vcards(os.path.join(self.dir, "MAIL.vcf"))
                self.assertNotIn(line.lower(), [cab.card_value(c, "EMAIL").lower() for c in cards])

    def test_control_characters_never_reach_a_line_raw(self):
        long_subject = b" ".join(b"word%d" % i for i in range(800)) + b" " + b"x" * 300
        mails = [({6: b"Bad\x1b[31m Name <bad@example.com>", 7: b"to@example.com\r\ncc@example.com",
                   10: b"Split\r\nBcc: forged@example.com\x07 here"}, 1, 7),
                  ({6: b"long@example.com", 10: long_subject}, 0, 7)]
        favourites = [(b"Title\r\n<DT>forged\x1b", b"http://example.com/a\r\nb\x01c")]
        book = [{1: b"Ann\x1b", 2: b"Lee\r\nX", 3: b"ann@example.com", 4: b"line one\r\nline\x07two"}]
        build(os.path.join(self.dir, "MAIL.PFC"), mails, favourites=favourites, book=book)
        r = u.run(self.dir, "MAIL.PFC", "--mbox", "--favorites", "--contacts", stdin=None)
        self.assertEqual(r.status, 0, r.console)
        path = os.path.join(self.dir, "MAIL.mbox")
        self.assertEqual(defects(path), [])
        got = messages(path)
        for _m, msg in got:
            for name, value in msg.raw_items():
                for line in (name + ": " + value).split("\n"):
                    self.assertLessEqual(len(line), 78, line[:100])
                    self.assertFalse(re.search(r"[\x00-\x08\x0a-\x1f\x7f]", line), line)
        first = got[0][1]
        self.assertEqual(str(first["Subject"]), "Split Bcc: forged@example.com  here")
        self.assertIsNone(first["Bcc"])
        self.assertEqual([a.addr_spec for a in first["To"].addresses], ["to@example.com", "cc@example.com"])
        self.assertEqual(first["From"].addresses[0].addr_spec, "bad@example.com")
        self.assertEqual(str(got[1][1]["Subject"]), long_subject.decode("ascii"))
        with open(os.path.join(self.dir, "MAIL.htm"), "rb") as f:
            htm = f.read()
        self.assertNotIn(b"\r", htm)
        self.assertNotIn(b"\x1b", htm)
        self.assertIn(b'<DT><A HREF="http://example.com/a%0D%0Ab%01c">Title  &lt;DT&gt;forged </A>\n', htm)
        with open(os.path.join(self.dir, "MAIL.vcf"), "rb") as f:
            vcf = f.read()
        self.assertIsNone(re.search(rb"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]", vcf))
        self.assertEqual(vcf.count(b"\r"), vcf.count(b"\n"))
        card = cab.read_vcards(os.path.join(self.dir, "MAIL.vcf"))[0]
        self.assertEqual(cab.card_value(card, "NOTE"), "line one\nline two")
        self.assertEqual(cab.card_value(card, "FN"), "Ann  Lee\nX")


@unittest.skipIf(u.wrapped(), "compares with the host's zone data")
class TimeZones(Case):
    def dates(self, data, *options):
        u.write(self.dir, "MAIL.PFC", data)
        r = u.run(self.dir, "MAIL.PFC", "--mbox", *options, stdin=None)
        self.assertEqual(r.status, 0, r.console[-400:])
        return messages(os.path.join(self.dir, "MAIL.mbox"))

    def test_stored_times_without_a_zone_in_the_zone_given(self):
        data, manifest = cab.generate("9.0", 8, messages=16)
        order = cab.export_order(manifest)
        plain = self.dates(data)
        zones = [("+0130", lambda wall: datetime.timedelta(minutes=90))]
        try:
            import zoneinfo
            york = zoneinfo.ZoneInfo("America/New_York")
            zones.append(("America/New_York", lambda wall: wall.replace(tzinfo=york).utcoffset()))
        except Exception:  # no zone data on this machine
            pass
        for zone, offset in zones:
            with self.subTest(zone):
                got = self.dates(data, "--timezone", zone)
                offsets = set()
                for (box, msg), (_pbox, pmsg), m in zip(got, plain, order):
                    if m["date"]["item24"] is None:
                        if m["header_source"] != "items":
                            # A stored Date line carries its zone: nothing changes.
                            self.assertEqual(box.get_from(), _pbox.get_from())
                        continue
                    # Item 24 dates the message, whatever the header holds.
                    wall = datetime.datetime(1980, 1, 1) + datetime.timedelta(seconds=m["date"]["item24"])
                    if m["header_source"] == "items":
                        moment = email.utils.parsedate_to_datetime(str(msg["Date"]))
                        self.assertEqual(moment.replace(tzinfo=None), wall)
                        self.assertEqual(moment.utcoffset(), offset(wall))
                        offsets.add(moment.utcoffset())
                    else:
                        self.assertEqual(str(msg["Date"]), str(pmsg["Date"]), "the stored Date stays as stored")
                    # The From line: the same moment in UTC.
                    self.assertEqual(box.get_from().split(" ", 1)[1], cab.asctime(wall - offset(wall)))
                if zone == "America/New_York":
                    self.assertEqual(offsets, {datetime.timedelta(hours=-5), datetime.timedelta(hours=-4)})

    def test_old_outputs_and_console_unchanged_by_every_new_option(self):
        for path in SAMPLES:
            with self.subTest(os.path.basename(path)):
                with open(path, "rb") as f:
                    data = f.read()
                results = []
                for options in ((), ("--mbox", "--favorites", "--contacts", "--timezone", "-0500"),
                                ("--favourites", "--timezone=America/New_York")):
                    shutil.rmtree(self.dir)
                    os.mkdir(self.dir)
                    u.write(self.dir, "MAIL.PFC", data)
                    r = u.run(self.dir, "MAIL.PFC", "-be", *options, stdin=None)
                    self.assertEqual(r.status, 0)
                    results.append([u.read(self.dir, "MAIL" + ext) for ext in OLD_OUTPUTS])
                self.assertEqual(results[1], results[0])
                self.assertEqual(results[2], results[0])


class Slips(Case):
    def test_slips_are_refused_with_advice(self):
        u.write(self.dir, "alpha.pfc", u.cabinet("write to ann@example.com"))
        u.write(self.dir, "beta.pfc", u.cabinet("write to bo@example.com"))
        bad = "Bad Input for -eb: %s !"
        rows = [
            (("alpha.pfc", "beta.pfc"), bad % "beta.pfc", ["It names a file: DROMBIX cleans one cabinet file per run."],
             ("beta.pfc", "is a file, not an option word"), None),
            (("alpha.pfc", "-be", "beta.pfc"), bad % "beta.pfc",
             ["It names a file: DROMBIX cleans one cabinet file per run."], ("beta.pfc", "is a file, not an option word"),
             None),
        ]
        for word, option in (("-mbox", "--mbox"), ("-favorites", "--favorites"), ("-contacts", "--contacts"),
                             ("-help", "--help"), ("-output-dir", "--output-dir"), ("-timezone", "--timezone"),
                             ("-output-dir=out", "--output-dir"), ("-favourites", "--favorites")):
            rows.append((("alpha.pfc", word), bad % word, ["Long options take two dashes: did you mean %s?" % option],
                         (word, "is a long option with one dash"), None))
        rows.append((("-be", "alpha.pfc"), "File -be not found!",
                     ["Please insure you are in the correct directory", "and that this file exists."],
                     ("-be", "No such file or directory"), "the cabinet file comes first: drombix alpha.pfc -be"))
        rows.append((("-eb", "alpha.pfc", "-v"), "File -eb not found!",
                     ["Please insure you are in the correct directory", "and that this file exists."],
                     ("-eb", "No such file or directory"), "the cabinet file comes first: drombix alpha.pfc -eb -v"))
        for args, complaint, advice, reason, more in rows:
            with self.subTest(args=args):
                r = u.run(self.dir, *args, stdin=None)
                self.assertHouseError(r, complaint, *advice)
                want = u.reason(*reason)
                if more is not None:
                    want += b"drombix: " + more.encode() + b"\n"
                self.assertEqual(r.stderr, want)
                self.assertEqual(u.listing(self.dir), ["alpha.pfc", "beta.pfc"])

    def test_the_letter_rule_stays_for_every_other_word(self):
        u.write(self.dir, "alpha.pfc", u.cabinet("write to ann@example.com"))
        for args, lists in ((("alpha.pfc", "b-e"), (".bkm", ".eml")), (("alpha.pfc", "xe"), (".eml",)),
                            (("alpha.pfc", "--be"), (".bkm", ".eml")), (("alpha.pfc", "-b", "-v"), (".bkm",)),
                            (("alpha.pfc", "nope.pfc"), (".eml",))):
            with self.subTest(args=args):
                for name in os.listdir(self.dir):
                    if name != "alpha.pfc":
                        os.remove(os.path.join(self.dir, name))
                r = u.run(self.dir, *args, stdin=None)
                self.assertEqual(r.status, 0, r.console[-300:])
                self.assertEqual(u.listing(self.dir), sorted(["alpha.pfc", "alpha.ASC"] + ["alpha" + e for e in lists]))

    def test_favourites_is_taken_as_favorites(self):
        with open(SAMPLES[0], "rb") as f:
            u.write(self.dir, "MAIL.PFC", f.read())
        one = u.run(self.dir, "MAIL.PFC", "--favourites", stdin=None)
        htm = u.read(self.dir, "MAIL.htm")
        two = u.run(self.dir, "MAIL.PFC", "--favorites", stdin=None)
        self.assertEqual((one.status, one.console), (two.status, two.console))
        self.assertEqual(htm, u.read(self.dir, "MAIL.htm"))

    def test_bad_zones_are_refused_before_anything_is_written(self):
        u.write(self.dir, "MAIL.PFC", u.cabinet("x"))
        for zone, reason in (("+2500", "is no offset: +HHMM or -HHMM, hours 00 to 23, minutes 00 to 59"),
                             ("-05", "is no offset: +HHMM or -HHMM, hours 00 to 23, minutes 00 to 59"),
                             ("Mars/Olympus", None), ("../etc/passwd", None)):
            with self.subTest(zone):
                r = u.run(self.dir, "MAIL.PFC", "--mbox", "--timezone=" + zone, stdin=None)
                self.assertHouseError(r, "Time zone %s not known!" % zone,
                                      "Please give an offset such as -0500 or a zone name such as America/New_York.")
                if reason is not None:
                    self.assertEqual(r.stderr, u.reason(zone, reason))
                self.assertEqual(u.listing(self.dir), ["MAIL.PFC"])
        r = u.run(self.dir, "MAIL.PFC", "--timezone", stdin=None)
        self.assertHouseError(r, "Option --timezone needs a zone!", "Type DROMBIX --help for the options.")


if __name__ == "__main__":
    u.main()
