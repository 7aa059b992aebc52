#!/usr/bin/env python3
"""Writes a synthetic cabinet file with the structure the structural reader
walks (header, index, envelope tree, mail blocks and sub-items, favourites,
address book) and a manifest of what it holds, PATH + ".json".

usage: make_cabinet.py [--style 5.0|9.0] [--random-state N] [--messages N]
                       [--size BYTES] [--no-manifest] --out PATH

--style         5.0: plain type-0 bodies, old "----- Headers -----" text,
                address book (kinds 17 and 18) inside, date strings only.
                9.0 (clients 7.0 to 9.0): type-5 header text with 0x7F line
                ends, compressed type-256 bodies in both forms, 257..260
                stub text, attachment names, item 24 dates, HTML bodies.
--random-state  the number the random generator starts from (default 1):
                the same number, style and options give the same bytes.
--messages      messages in the tree (default 12), besides a few that no
                envelope reaches.
--size          grow the file with messages to about BYTES (suffix K, M or
                G allowed).  The file is written as it grows, the index last;
                bodies then come from a pool and the manifest refers to them.
--no-manifest   write no manifest.

The samples beside this script were made with
    make_cabinet.py --style 5.0 --random-state 25 --messages 6 --out aol50.pfc
    make_cabinet.py --style 9.0 --random-state 51 --messages 6 --out aol90.pfc

Layout (all integers little-endian):
- header: "AOLVM100", u32 index offset at 0x10, u16 count of deleted areas at
  0x22, the areas (u32 start, u32 length) from 0x24; the header takes 256
  bytes.  Deleted areas hold filler bytes, never a record.
- every record: "RS\\0\\0", u32 length of what follows the length field.
  The index record ("RS\\1\\0", u32 length, u32 count, count u32 offsets)
  comes right after the header, or last with --size.  Entry 0 is 0, entry 1
  the root folder (title: the screen name); a few entries are 0 (removed
  records) and keep their numbers.  Record numbers do not follow file order,
  except among the mail records no envelope reaches, so that index order and
  file order of those agree.
- envelopes: 126-byte bodies; kind at 0x08, folder bit at 0x0A (plus bit 8
  for system folders), magic 0x12, flags 0x16 (bit 0 seen, 1 attachment,
  2 sent), title 0x1A (80 bytes, NUL padded, at most 79 used; mail: date,
  from or to, subject, TAB separated; address: name, e-mail), data, next,
  prev, parent, child (index numbers) from 0x72.  Mail: kinds 7, 8, 9, 14,
  15 received, 12 and 20 written (flag bit 2 set).  Folders: root kind 0 with
  bits 0 and 8; mail folders kind 0 (system ones with bit 8); favourite
  folders kind 2; the address book folder kind 17.  Folders have data 0.
  Folder names hold no "/"; some hold Windows-1252 letters.
- mail data: blocks "AOLH", u32 block length (AOLH to AOLF inclusive),
  sub-items, "AOLF".  First block: 1 (type 2) = 0, 2 (type 2) blocks after
  this one, 3 (type 4) the magic, 5 date string, 6 From, 7 To, 8 Cc, 9 Bcc,
  10 Subject, 11 screen name, 16 Reply-To (strings: type 5, u32 length,
  bytes), 15 (type 1) 1 for mail from outside, 19, 20 (type 2) counts of To
  and Cc addresses, 24 (type 4) seconds since 1980-01-01 UTC (9.0 only).
  Absent fields are left out.  Later blocks: 12 (type 2) the data type, 13
  (type 7) u32 length and the data: block length = data length + 24.
- data types written: 0 body text in pieces (a CR LF may be split between
  two pieces; 5.0 old headers are a last type-0 piece that starts with the
  line "----- Headers -----" followed by CR LF header lines); 1 attachment:
  14 bytes (u32 size, u32 a date, 6 zero bytes), the name, NUL, 4 filler
  bytes; 5 header text, every line (folded ones too) ended by 0x7F; 257,
  then type 0 stub text, then 258, 259, 260 (each 257..260 block holds 2
  bytes); 256 compressed body pieces, in one of two forms:
    zlib: piece 1 is exactly the 2-byte zlib header, pieces 2..n the deflate
          stream and the Adler-32 trailer (the trailer may be split);
    raw:  piece 1 is 4 bytes (the body length, u32) that are never a zlib
          header, pieces 2..n a raw deflate stream, followed by 4 bytes of
          Adler-32 in some messages and by nothing in others.
- favourite data: the URL and a NUL.  Address data: one AOLH block of
  type-5 sub-items: kind 17: 1 first name, 2 surname, 3 e-mail, 4 remarks
  (absent ones left out); kind 18: 1 group name, 2 addresses joined by
  CR LF.
- 9.0: two records of 0 and 3 bytes that the index lists and nothing
  points to.  Envelope bytes 0x0C..0x11 and 0x6A..0x71 are zero.
- mail that no envelope reaches: data records listed in the index only, and
  (9.0) one envelope whose parent is a folder that does not list it.

Manifest (JSON; every string holds the file's bytes read as Latin-1):
  style, random_state, screen_name, size, header_size, index {offset,
  count, at}, deleted_areas [[start, length]...], folders [{path, kind,
  number, offset, tree_key}], messages [...], favorites [{folder, title, url,
  number, offset, data, tree_key}], address_book [{kind 17: first, last,
  email, note | kind 18: name, addresses}, number, offset, folder, tree_key],
  bodies [text...] (--size only).
  A message: folder ("(unfiled)" when no envelope of the tree reaches it),
  reachable, tree_key (root's child indexes down to the message: sorting by
  it gives the export order; null when unreachable), kind, sent, flags (the
  envelope's: bit 0 seen, bit 2 written by the user), number and
  record [offset, size] of its data record, envelope [number, offset] or
  null, blocks [[offset, length, data type or null for the first]...],
  pieces [[offset, length]...] of the compressed data, header_source
  ("type5", "old" or "items"), from, to, cc, bcc, reply_to, subject (the
  values as stored, names with Windows-1252 letters as encoded words in a
  stored header, null when absent; a From of the screen name alone is the
  screen name; the subject as text, encoded words only in the stored header
  line), date: {header:
  the stored Date line's value, or null; utc: "YYYY-MM-DD HH:MM:SS" when the
  instant is known (item 24); wall: the same form for an item-5 string that
  parses (zone not applied); zone: the offset in minutes east of UTC that
  the item-5 string names, or null; x_aol_date: an item-5 string that does
  not parse; item5, item24: the raw values}, content_type (the stored header's
  value or null), html, body (as exported: CR LF and 0x7F turned into LF;
  with --size: body_ref, an index into bodies), compressed, form ("zlib",
  "raw" or null), trailer (raw form: 4 Adler bytes follow), attachments
  [names].
"""

import argparse
import array
import datetime
import email.header
import email.utils
import json
import os
import random
import re
import struct
import sys
import zlib

EPOCH_1980 = datetime.datetime(1980, 1, 1)
HEADER_SIZE = 256
ENVELOPE_BODY = 126
DELETED_FILLER = b"deleted area: old text, nothing to read here. "

FIRST_NAMES = ["Ann", "Bob", "Kim", "Pat", "Sue", "Joe", "Mary", "Lee", "Ray", "Eva", "Tom", "Nina", "Zo\xeb"]
LAST_NAMES = ["Lee", "Smith", "Wong", "Garcia", "Miller", "Okafor", "Novak", "Brown", "Silva", "Ito"]
DOMAINS = ["example.com", "example.net", "example.org", "mail.example.com", "club.example.org",
           "example.co.uk"]
WORDS = ("the of and to in is that for it as was with on at by this we you be are from or have an "
         "they which one had not but what all were when there can more if out so up said about into "
         "than them only new some could time these two may first then do any like other my now over "
         "such our man me even most made after also did many off before must well back through years "
         "much where your way down should because long each just those people how too little state "
         "good very make world still own see men work here take why get between both life being "
         "under never day same another know while last might us great old year come since against "
         "go came right used few house use during without again place around however home small "
         "found thought went say part once general high upon school every don't does got united left "
         "number course war until always away something fact though water less public put think "
         "almost hand enough far took head yet government system better set told nothing night end "
         "lunch friday picnic garden letters photos meeting club minutes weather train ticket").split()
TOPICS = ["Lunch on Friday?", "Club newsletter", "Photos from the picnic", "Re: Minutes", "Fwd: Train times",
          "Your order", "Garden plans", "Meeting notes", "Hello!", "Re: Re: weekend", "Tickets",
          "Question about the club"]
MAIL_FOLDERS_50 = [("Incoming", True, []), ("Saved Mail", True, [("Family", False, []),
                   ("Work", False, [("Projects", False, [])])]), ("Mail You've Sent", True, []),
                   ("Empty Folder", False, [])]
MAIL_FOLDERS_90 = [("Incoming", True, []), ("Saved Mail", True, [("Family", False, [("Cousins", False, [])]),
                   ("Club", False, []), ("Caf\xe9 R\xe9union", False, [])]), ("Mail You've Sent", True, []),
                   ("Old Stuff", False, [])]
FAVOURITES = [
    ("Favorite Places", [
        ("Example News & Weather", "http://www.example.com/news?city=springfield&day=1"),
        ("Club <home> page", "http://www.club.example.org/"),
        ("Recettes d'\xe9t\xe9", [("Cr\xeape", "http://recipes.example.net/crepe")]),
        ("Recipes", [
            ("\"Grandma's\" pies", "http://recipes.example.net/pies/grandma.html"),
            ("Soup 'n' bread", "http://recipes.example.net/soup?x=1&y=2"),
            ("Cakes", [("Lemon cake", "http://cakes.example.org/lemon")]),
        ]),
        ("Travel", [("Train times", "https://trains.example.com/times"),
                    ("Maps", "http://maps.example.org/?q=main+street")]),
        ("Search", "http://search.example.com/"),
        ("Caf\xe9 Paris \x96 menu", "http://www.example.com/caf%E9/menu.html"),
    ]),
]
STUB_TEXT = (b"This message was written with a newer version of the software. To read it, "
             b"please upgrade to the latest version.\r\n")


def u16(n):
    return struct.pack("<H", n)


def u32(n):
    return struct.pack("<I", n)


def sub_item(ident, kind, value):
    """One sub-item: u16 id, u8 type, the value (a number for types 1 to 4,
    bytes otherwise)."""
    if kind == 1:
        return struct.pack("<HBB", ident, kind, value)
    if kind in (2, 3):
        return struct.pack("<HBH", ident, kind, value)
    if kind == 4:
        return struct.pack("<HBI", ident, kind, value)
    return struct.pack("<HBI", ident, kind, len(value)) + value


def block(payload):
    return b"AOLH" + u32(len(payload) + 12) + payload + b"AOLF"


def data_block(data_type, data):
    return block(sub_item(12, 2, data_type) + sub_item(13, 7, data))


def record(body):
    return b"RS\x00\x00" + u32(len(body)) + body


def envelope(kind, bits, magic, flags, title, data, nxt, prev, parent, child):
    title = title[:79]
    body = (u16(kind) + u16(bits) + bytes(6) + u32(magic) + u32(flags) + title.ljust(80, b"\x00")
            + bytes(8) + u32(data) + u32(nxt) + u32(prev) + u32(parent) + u32(child))
    assert len(body) == ENVELOPE_BODY
    return body


def lat(b):
    return b.decode("latin-1") if b is not None else None


def is_zlib_header(two):
    return len(two) >= 2 and two[0] & 0x0F == 8 and (two[0] * 256 + two[1]) % 31 == 0


def lf(text):
    return text.replace(b"\r\n", b"\n").replace(b"\x7f", b"\n")


# ---------------------------------------------------------------- people, dates, bodies

class People:
    """A fixed cast of correspondents: address, display names used."""

    def __init__(self, rng, count=14):
        self.rng = rng
        self.cast = []
        seen = set()
        while len(self.cast) < count:
            first, last = rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)
            ascii_first = first.encode("ascii", "ignore").decode() or "x"
            # Addresses are ASCII whatever the names hold.
            ascii_last = last.encode("ascii", "ignore").decode() or "y"
            local = rng.choice(["%s.%s" % (ascii_first, ascii_last),
                                "%s%s%d" % (ascii_first[0], ascii_last, rng.randrange(10, 99)),
                                ascii_first.lower(), "%s_%s" % (ascii_first.lower(), ascii_last[0].lower())])
            address = "%s@%s" % (local, rng.choice(DOMAINS))
            if address.lower() in seen:
                continue
            seen.add(address.lower())
            # Display names seen for this address, most used first.
            names = ["%s %s" % (first, last), "\"%s, %s\"" % (last, first), first]
            self.cast.append((address, names))

    def mailbox(self):
        address, names = self.rng.choice(self.cast)
        pick = self.rng.random()
        if pick < 0.55:
            shown = address if self.rng.random() < 0.5 else address.lower() if self.rng.random() < 0.5 \
                else address.upper()
            return "%s <%s>" % (names[0], shown)
        if pick < 0.75:
            return "%s <%s>" % (names[1], address)
        if pick < 0.85:
            return "%s <%s>" % (names[2], address)
        return address

    def mailboxes(self, low, high):
        return ", ".join(self.mailbox() for _ in range(self.rng.randrange(low, high + 1)))


MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
ZONES = [(-300, "EST", "Eastern Standard Time"), (-480, "PST", "Pacific Standard Time"),
         (-360, "CST", "Central Standard Time"), (60, "MET", "Central European Time")]


def wire_mailboxes(value):
    """An address list as mail carries it in a stored header: entries whose
    display name holds Windows-1252 letters get it as an encoded word; the
    others stay as they are."""
    if value is None:
        return None
    out = []
    for entry in re.findall(rb'(?:"[^"]*"|[^,])+', value):
        entry = entry.strip()
        if any(b >= 0x80 for b in entry):
            name, address = email.utils.parseaddr(entry.decode("latin-1"))
            entry = email.utils.formataddr((name.encode("latin-1").decode("cp1252"), address),
                                           charset="windows-1252").encode("ascii")
        out.append(entry)
    return b", ".join(out)


def wire_text(value):
    """Unstructured text as mail carries it: encoded words where it holds
    Windows-1252 letters."""
    if not any(b >= 0x80 for b in value):
        return value
    return email.header.Header(value.decode("cp1252"), "windows-1252").encode().encode("ascii")


def rfc5322(moment, minutes):
    local = moment + datetime.timedelta(minutes=minutes)
    sign = "-" if minutes < 0 else "+"
    return "%s, %d %s %d %02d:%02d:%02d %s%02d%02d" % (
        DAYS[local.weekday()], local.day, MONTHS[local.month - 1], local.year, local.hour, local.minute,
        local.second, sign, abs(minutes) // 60, abs(minutes) % 60)


def item5_string(rng, wall, zone):
    """A date string of the forms seen in sub-item 5; returns the string and
    the wall-clock time it stands for (None when it does not parse)."""
    form = rng.randrange(7)
    hour12 = wall.hour % 12 or 12
    ampm = "AM" if wall.hour < 12 else "PM"
    if form == 0:
        return "%d/%d/%d %d:%02d:%02d %s %s" % (wall.month, wall.day, wall.year, hour12, wall.minute,
                                               wall.second, ampm, zone[2]), wall
    if form == 1:
        return "%d/%d/%02d" % (wall.month, wall.day, wall.year % 100), wall.replace(hour=0, minute=0, second=0)
    if form == 2:
        return "%02d-%02d-%02d %02d:%02d:%02d %s" % (wall.year % 100, wall.month, wall.day, wall.hour,
                                                    wall.minute, wall.second, zone[1]), wall
    if form == 3:
        return "%d-%02d-%02d %02d:%02d:%02d %s" % (wall.year, wall.month, wall.day, wall.hour, wall.minute,
                                                  wall.second, zone[1]), wall
    if form == 4:
        return "%d/%d/%d" % (wall.month, wall.day, wall.year), wall.replace(hour=0, minute=0, second=0)
    if form == 5:
        return "%d/%d/%d %d:%02d:%02d %s" % (wall.month, wall.day, wall.year, hour12, wall.minute,
                                            wall.second, ampm), wall
    return rng.choice(["sometime last week", "Tuesday", "??"]), None


def moment(rng):
    """A moment between 1997 and 2008, UTC; the hours near midnight and noon
    come up often so that 12-hour clocks meet 12 AM and 12 PM."""
    day = datetime.datetime(1997, 1, 1) + datetime.timedelta(days=rng.randrange(12 * 365))
    hour = rng.choice([0, 11, 12, 23, rng.randrange(24), rng.randrange(24)])
    return day.replace(hour=hour, minute=rng.randrange(60), second=rng.randrange(60))


def sentence(rng, words):
    text = " ".join(rng.choice(WORDS) for _ in range(words))
    return text[0].upper() + text[1:] + rng.choice([".", "!", "?", "."])


def body_lines(rng, people, size_hint):
    """Body lines (bytes, without line ends) with the things the exports
    must carry through: From lines to quote, Windows-1252 letters, links."""
    lines = [b"Hi " + rng.choice(FIRST_NAMES).encode("latin-1") + b","]
    lines.append(b"")
    total = 0
    while total < size_hint:
        pick = rng.randrange(14)
        if pick == 0:
            line = b"From " + rng.choice(["here", "now on", "Ann: hello", "the club"]).encode("latin-1") + b" we go."
        elif pick == 1:
            line = b">" * rng.randrange(1, 4) + b"From the last letter: " + sentence(rng, 5).encode("latin-1")
        elif pick == 2:
            line = b"Caf\xe9 cr\xe8me for the na\xefve \x93reader\x94 \x96 \x80" + str(rng.randrange(100)).encode("latin-1")
        elif pick == 3:
            line = ("See http://www.%s/page%d.html or write to %s" % (
                rng.choice(DOMAINS), rng.randrange(100), people.rng.choice(people.cast)[0])).encode("latin-1")
        elif pick == 4:
            line = b""
        elif pick == 5:
            line = b"> " + sentence(rng, rng.randrange(3, 12)).encode("latin-1")
        elif pick == 6:
            line = b"From:not a separator, From, >From: nor this"
        else:
            line = sentence(rng, rng.randrange(4, 30)).encode("latin-1")
        lines.append(line)
        total += len(line) + 2
    lines += [b"", rng.choice(FIRST_NAMES).encode("latin-1")]
    return lines


def html_body(rng, people, size_hint):
    parts = [b"<HTML><BODY BGCOLOR=\"#ffffff\"><FONT FACE=\"Arial\">Hi " + rng.choice(FIRST_NAMES).encode("latin-1")
             + b",<BR>"]
    total = 0
    while total < size_hint:
        piece = sentence(rng, rng.randrange(4, 20)).encode("latin-1")
        if rng.random() < 0.2:
            piece += b" <A HREF=\"http://www.example.com/x?a=1&amp;b=2\">link &amp; more</A>"
        parts.append(piece + b"<BR>")
        total += len(piece)
    parts.append(b"</FONT></BODY></HTML>")
    return parts


def join_lines(rng, lines, ends):
    """Joins lines with `ends` ("crlf", "del" or "mixed"); the text ends with a
    line end unless `ends` says "open"."""
    out = []
    for line in lines:
        end = b"\r\n" if ends == "crlf" else b"\x7f" if ends == "del" else rng.choice([b"\r\n", b"\x7f", b"\n"])
        out.append(line + end)
    return b"".join(out)


def split(rng, data, count):
    """Cuts `data` into `count` pieces (some may be a single byte)."""
    if count <= 1 or len(data) < count:
        return [data]
    cuts = sorted(rng.sample(range(1, len(data)), count - 1))
    return [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]


def compress(rng, body, form, trailer):
    """The type-256 pieces of `body` in `form` ("zlib" or "raw")."""
    level = rng.choice([1, 6, 9, -1])
    pieces = rng.randrange(1, 5)
    if form == "zlib":
        c = zlib.compressobj(level, zlib.DEFLATED, 15)
        stream = c.compress(body) + c.flush()
        assert is_zlib_header(stream[:2])
        return [stream[:2]] + split(rng, stream[2:], pieces)
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    stream = c.compress(body) + c.flush()
    if trailer:
        stream += struct.pack(">I", zlib.adler32(body))
    first = u32(len(body))
    if is_zlib_header(first[:2]):
        first = bytes(4)
    return [first] + split(rng, stream, pieces)


# ---------------------------------------------------------------- messages

class Message:
    """One mail: the data record's blocks and what the manifest says of it."""

    def __init__(self):
        self.info = {}
        self.blocks = []          # (data type or None, bytes)
        self.kind = 7
        self.flags = 0
        self.magic = 0
        self.title = b""


def make_message(rng, style, people, screen, serial, sent, pool=None):
    m = Message()
    m.magic = rng.getrandbits(32) | 1
    # Mail written: 12, posting sent 20; received: mail 7, 8, posting 14,
    # 15, flash mail 9.  Only the data record says whether it is mail.
    m.kind = rng.choice([12, 12, 12, 20]) if sent else rng.choice([7, 7, 8, 8, 14, 15, 9])
    info = m.info
    subject = ("%s #%d" % (rng.choice(TOPICS), serial)).encode("latin-1")
    if rng.random() < 0.08:
        subject += b" \xe9t\xe9"
    when = moment(rng)
    zone = rng.choice(ZONES)
    wall = when + datetime.timedelta(minutes=zone[0])
    own = "%s@service.example.com" % screen
    outside = not sent and rng.random() < 0.8
    if sent:
        frm = own if rng.random() < 0.6 else None
        to = people.mailboxes(1, 3)
        cc = people.mailboxes(1, 2) if rng.random() < 0.4 else None
        bcc = people.mailboxes(1, 1) if rng.random() < 0.3 else None
        reply = None
    else:
        frm = people.mailbox()
        to = own if rng.random() < 0.7 else own + ", " + people.mailboxes(1, 2)
        cc = people.mailboxes(1, 2) if rng.random() < 0.3 else None
        bcc = None
        reply = people.mailbox() if rng.random() < 0.2 else None
    enc = lambda s: s.encode("latin-1") if s is not None else None
    frm, to, cc, bcc, reply = map(enc, (frm, to, cc, bcc, reply))

    # The stored header text, if any.
    header_source = "items"
    if style == "9.0":
        if not sent and rng.random() < 0.85 or sent and rng.random() < 0.3:
            header_source = "type5"
    elif outside and rng.random() < 0.6:
        header_source = "old"
    html = style == "9.0" and rng.random() < 0.3
    content_type = None
    if header_source != "items" and rng.random() < 0.5:
        content_type = b"text/html; charset=\"us-ascii\"" if html else b"text/plain; charset=iso-8859-1"

    # Items 5 and 24.
    item5, parsed = item5_string(rng, wall, zone)
    item24 = int((when - EPOCH_1980).total_seconds()) if style == "9.0" else None
    if style == "9.0" and rng.random() < 0.1:
        item5 = None

    # The body.
    size_hint = rng.choice([40, 150, 400, 1200, rng.randrange(50, 6000)])
    if pool is not None:
        ref = rng.randrange(len(pool))
        raw_body, html = pool[ref]
        info["body_ref"] = ref
    else:
        ends = "crlf" if style == "5.0" else rng.choice(["crlf", "del", "crlf", "mixed"])
        if html:
            raw_body = join_lines(rng, html_body(rng, people, size_hint), ends)
        else:
            lines = body_lines(rng, people, size_hint)
            raw_body = join_lines(rng, lines, ends)
            if style == "5.0" and rng.random() < 0.1:
                raw_body += b"P.S. no line end here"
            if style == "5.0" and rng.random() < 0.1:
                raw_body += b"a lone\rcarriage return\r\n"
        if header_source == "old" and not raw_body.endswith(b"\r\n"):
            raw_body += b"\r\n"
        info["body"] = lat(lf(raw_body))

    compressed = style == "9.0" and (pool is not None or rng.random() < 0.8)
    form = rng.choice(["zlib", "raw"]) if compressed else None
    trailer = form == "raw" and rng.random() < 0.5

    # Header text.
    stored = None
    if header_source != "items":
        lines = [b"Return-Path: <%s>" % (frm or own.encode("latin-1")).split(b"<")[-1].rstrip(b">"),
                 b"Received: from mx.example.net (mx.example.net [10.1.2.3])",
                 b"\tby mail.service.example.com with ESMTP id %d;" % rng.randrange(10 ** 6),
                 b"\t" + rfc5322(when, zone[0]).encode("latin-1")]
        # What came over the wire: names and subjects with encoded words.
        frm, to, cc, reply = (wire_mailboxes(v) for v in (frm, to, cc, reply))
        lines.append(b"From: " + (frm or own.encode("latin-1")))
        lines.append(b"To: " + to)
        if cc:
            lines.append(b"Cc: " + cc)
        if reply:
            lines.append(b"Reply-To: " + reply)
        lines.append(b"Subject: " + wire_text(subject))
        date_line = rfc5322(when, zone[0]).encode("latin-1")
        lines.append(b"Date: " + date_line)
        lines.append(b"Message-ID: <%d.%d@mail.example.net>" % (serial, rng.randrange(10 ** 6)))
        lines.append(b"MIME-Version: 1.0")
        if content_type:
            # Header names are case-insensitive; some mailers wrote this one so.
            lines.append(rng.choice([b"Content-Type: ", b"Content-type: "]) + content_type)
        stored = lines
        frm_out = frm or own.encode("latin-1")
        bcc_out = None
        info["date"] = {"header": lat(date_line), "utc": None, "wall": None, "x_aol_date": None}
    else:
        frm_out = frm or screen.encode("latin-1")
        bcc_out = bcc
        date = {"header": None, "utc": None, "wall": None, "x_aol_date": None}
        if item24 is not None:
            date["utc"] = when.strftime("%Y-%m-%d %H:%M:%S")
        elif item5 is not None and parsed is not None:
            date["wall"] = parsed.strftime("%Y-%m-%d %H:%M:%S")
        elif item5 is not None:
            date["x_aol_date"] = item5
        info["date"] = date
    info["date"]["item5"] = item5
    # The offset (minutes east of UTC) that the item-5 string names, if any.
    named = item5 is not None and parsed is not None and (zone[1] in item5 or zone[2] in item5)
    info["date"]["zone"] = zone[0] if named else None
    info["date"]["item24"] = item24

    # Later blocks.
    later = []
    attachments = []
    if rng.random() < (0.35 if style == "9.0" else 0.1):
        for _ in range(rng.randrange(1, 3)):
            name = rng.choice(["photo%d.jpg", "minutes-%d.doc", "Letter %d.txt", "budget_%d.xls"]) \
                % rng.randrange(100)
            attachments.append(name)
            data = u32(rng.randrange(1000, 900000)) + u32(rng.getrandbits(32)) + bytes(6) \
                + name.encode("latin-1") + b"\x00" + bytes(rng.getrandbits(8) for _ in range(4))
            later.append((1, data))
    if header_source == "type5":
        later.insert(0, (5, b"".join(line + b"\x7f" for line in stored)))
    if compressed:
        later.append((257, b"\x01\x00"))
        later += [(0, p) for p in split(rng, STUB_TEXT, rng.randrange(1, 3))]
        later += [(t, b"\x00\x00") for t in (258, 259, 260)]
        pieces = compress(rng, raw_body, form, trailer)
        later += [(256, p) for p in pieces]
    else:
        count = rng.randrange(1, 5)
        later += [(0, p) for p in split(rng, raw_body, count)]
    if header_source == "old":
        later.append((0, b"----- Headers -----\r\n" + b"".join(line + b"\r\n" for line in stored)))

    items = [sub_item(1, 2, 0), sub_item(2, 2, len(later)), sub_item(3, 4, m.magic)]
    if item5 is not None:
        items.append(sub_item(5, 5, item5.encode("latin-1")))
    for ident, value in ((6, frm), (7, to), (8, cc), (9, bcc), (10, subject), (11, screen.encode("latin-1")),
                         (16, reply)):
        if value is not None:
            items.append(sub_item(ident, 5, value))
    items.append(sub_item(15, 1, 1 if outside else 0))
    items.append(sub_item(19, 2, to.count(b"@")))
    items.append(sub_item(20, 2, cc.count(b"@") if cc else 0))
    if item24 is not None:
        items.append(sub_item(24, 4, item24))
    m.blocks = [(None, block(b"".join(items)))] + [(t, data_block(t, d)) for t, d in later]
    m.later = later

    m.flags = (1 if rng.random() < 0.7 else 0) | (2 if attachments else 0) | (4 if sent else 0)
    title_date = wall.strftime("%m/%d/%y").encode("latin-1")
    m.title = title_date + b"\t" + (to if sent else frm_out).split(b",")[0][:30] + b"\t" + subject
    info.update({
        "kind": m.kind, "sent": sent, "flags": m.flags, "header_source": header_source,
        "from": lat(frm_out), "to": lat(to), "cc": lat(cc), "bcc": lat(bcc_out), "reply_to": lat(reply),
        "subject": lat(subject), "content_type": lat(content_type), "html": html,
        "compressed": compressed, "form": form, "trailer": trailer, "attachments": attachments,
    })
    return m


# ---------------------------------------------------------------- deleted areas with old mail

JUNK_TEXT = b"overwritten by the client: AOLF fragments, RS and AOLH words in plain text. "


class OldMail:
    """Makes the deleted areas of --deleted-mail: space the client freed
    that still holds old mail.  Each area holds one to three of: a whole
    mail record, a run of mail blocks without its record head, a run cut
    short (blocks missing), junk (text, random bytes, record and block
    heads that lead nowhere), and, last in an area, a record cut off where
    the area ends.  Its own random generator and cast, so that the rest of
    the file is the same with or without it.  `found` lists, in file order,
    what a search of the areas finds: {offset, what, expect ("whole",
    "part" or "none": a cut message with no body left to show), message
    (as the manifest's messages, folder "(deleted)"; null for "none")}."""

    def __init__(self, random_state, style, screen, areas):
        self.rng = random.Random(random_state * 1000003 + 24)
        self.style = style
        self.screen = screen
        self.people = People(self.rng)
        self.serials = iter(range(100001, 10 ** 9))
        self.left = areas
        self.found = []

    def message(self, cut):
        """A message; one to be cut is stored plain, its header not in old
        form, and has a block after the first."""
        while True:
            m = make_message(self.rng, self.style, self.people, self.screen, next(self.serials),
                             self.rng.random() < 0.2)
            if not cut or (not m.info["compressed"] and m.info["header_source"] != "old" and m.later):
                return m

    def cut_entry(self, m, keep, offset, what):
        """The manifest entry of `m` found with only `keep` of its later
        blocks: the body and attachments of those blocks."""
        body = b"".join(d for t, d in m.later[:keep] if t == 0)
        if not body:
            return {"offset": offset, "what": what, "expect": "none", "message": None}
        names = []
        for t, d in m.later[:keep]:
            if t == 1:
                name = d[14:].split(b"\x00")[0].decode("latin-1")
                if name and name not in names:
                    names.append(name)
        info = dict(m.info, body=lat(lf(body)), attachments=names)
        return {"offset": offset, "what": what, "expect": "part", "message": self.entry(info)}

    def entry(self, info):
        e = {"folder": "(deleted)", "reachable": False, "tree_key": None, "number": None, "record": None,
             "envelope": None, "blocks": [], "pieces": []}
        e.update(info)
        return e

    def junk(self):
        pick = self.rng.randrange(4)
        if pick == 0:
            return (JUNK_TEXT * 4)[:self.rng.randrange(10, 200)]
        if pick == 1:
            return bytes(self.rng.getrandbits(8) for _ in range(self.rng.randrange(8, 120))).replace(
                b"RS", b"rs").replace(b"AOLH", b"aolh")
        if pick == 2:
            # A record head whose length runs far past the area.
            return b"RS\x00\x00" + u32(0x7FFFFFF0) + b"no record here"
        # A block head of no mail, and the tail of one.
        return block(sub_item(1, 2, 5) + sub_item(2, 5, b"an old address")) + b"AOLF"

    def __call__(self, at):
        if self.left <= 0 or self.rng.random() > 0.3:
            return None
        self.left -= 1
        out = b""
        count = self.rng.randrange(1, 4)
        for i in range(count):
            last = i == count - 1
            picks = ["record", "run", "junk", "cut_run"] + (["cut_record", "cut_record"] if last else [])
            what = self.rng.choice(picks)
            offset = at + len(out)
            if what == "junk":
                out += self.junk()
                continue
            cut = what.startswith("cut")
            m = self.message(cut)
            data = b"".join(b for _t, b in m.blocks)
            if what == "record":
                out += record(data)
                self.found.append({"offset": offset, "what": what, "expect": "whole",
                                   "message": self.entry(m.info)})
            elif what == "run":
                out += data
                self.found.append({"offset": offset, "what": what, "expect": "whole",
                                   "message": self.entry(m.info)})
            elif what == "cut_run":
                keep = self.rng.randrange(len(m.later))
                out += b"".join(b for _t, b in m.blocks[:1 + keep])
                self.found.append(self.cut_entry(m, keep, offset, what))
                # Whatever follows is not taken for a further block of it.
                out += (JUNK_TEXT * 2)[:self.rng.randrange(1, 60)]
            else:
                keep = self.rng.randrange(len(m.later))
                head = b"".join(b for _t, b in m.blocks[:1 + keep])
                nxt = m.blocks[1 + keep][1]
                out += record(data)[:8 + len(head) + self.rng.randrange(1, len(nxt))]
                self.found.append(self.cut_entry(m, keep, offset, what))
        return out

    def listed(self, writer, live):
        """The header's list: the filler areas and the areas of old mail in
        file order, with refused entries among them; and for each entry
        whether a reader takes it and why not."""
        entries = [(a, "filler") for a in writer.deleted] + [(a, "old mail") for a in writer.old_areas]
        entries.sort(key=lambda e: e[0][0])
        out = [{"start": a[0], "length": a[1], "accepted": True, "why": why} for a, why in entries]
        bogus = [([writer.end - 10, 100], "runs past the end"), ([0x30, 16], "inside the header"),
                 ([0xFFFFFF00, 0x1000], "absurd offset"), ([writer.end, 0], "empty")]
        records = sorted(live)
        if records:
            r = self.rng.choice(records)
            bogus.append(([r + 4, 20], "overlaps a live record"))
        for entry, why in bogus:
            out.insert(self.rng.randrange(len(out) + 1), {"start": entry[0], "length": entry[1], "accepted": False,
                                                       "why": why})
        if entries:
            # An entry that overlaps one before it.
            first = next(i for i, e in enumerate(out) if e["accepted"])
            a = out[first]
            out.insert(self.rng.randrange(first + 1, len(out) + 1),
                       {"start": a["start"] + 1, "length": max(1, a["length"] - 1), "accepted": False,
                        "why": "overlaps an earlier area"})
        return out


# ---------------------------------------------------------------- the file

class Writer:
    """Writes records to `path` as they come; keeps only the offset table.
    With `index_room` entries reserved the index goes right after the
    header, otherwise it is written last."""

    def __init__(self, path, rng, index_room=None, deleted=0, old_mail=None):
        self.f = open(path, "w+b")
        self.rng = rng
        # With old mail: a callable that gives the bytes of the next area
        # that holds it (or None), called before each record.
        self.old_mail = old_mail
        self.old_areas = []
        self.table = array.array("I", [0, 0])
        self.index_room = index_room
        self.f.write(bytes(HEADER_SIZE))
        self.end = HEADER_SIZE
        self.deleted = []
        self.deleted_wanted = deleted
        if index_room is not None:
            self.index_offset = self.end
            self.f.write(bytes(12 + 4 * index_room))
            self.end += 12 + 4 * index_room

    def number(self):
        self.table.append(0)
        return len(self.table) - 1

    def hole(self):
        """Leaves a removed record's number: its entry stays 0."""
        self.number()

    def put(self, number, body):
        if len(self.deleted) < self.deleted_wanted and self.rng.random() < 0.15:
            filler = (DELETED_FILLER * 8)[:self.rng.randrange(20, 300)]
            self.deleted.append([self.end, len(filler)])
            self.f.write(filler)
            self.end += len(filler)
        if self.old_mail is not None:
            self.old_area()
        offset = self.end
        rec = record(body)
        self.f.write(rec)
        self.end += len(rec)
        self.table[number] = offset
        return offset

    def old_area(self):
        data = self.old_mail(self.end)
        if data:
            self.old_areas.append([self.end, len(data)])
            self.f.write(data)
            self.end += len(data)

    def patch(self, offset, value):
        self.f.seek(offset)
        self.f.write(u32(value))
        self.f.seek(self.end)

    def close(self):
        count = len(self.table)
        index = b"RS\x01\x00" + u32(4 + 4 * count) + u32(count) + self.table.tobytes()
        if sys.byteorder != "little":
            swapped = array.array("I", self.table)
            swapped.byteswap()
            index = index[:12] + swapped.tobytes()
        if self.index_room is None:
            self.index_offset = self.end
            self.f.write(index)
            self.end += len(index)
        else:
            assert count <= self.index_room
            self.f.seek(self.index_offset)
            self.f.write(index)
            # Reserved room that the table did not fill: filler after it.
            self.f.write(b"\x00" * (4 * (self.index_room - count)))
        listed = self.deleted if self.old_mail is None else self.listed
        header = bytearray(HEADER_SIZE)
        header[0:8] = b"AOLVM100"
        header[0x10:0x14] = u32(self.index_offset)
        header[0x22:0x24] = u16(len(listed))
        for i, (start, length) in enumerate(listed):
            header[0x24 + 8 * i:0x2C + 8 * i] = u32(start) + u32(length)
        self.f.seek(0)
        self.f.write(bytes(header))
        self.f.close()
        return count


class Node:
    """A folder, mail, favourite or address: one envelope."""

    def __init__(self, kind, bits, title, parent=None):
        self.kind, self.bits, self.title = kind, bits, title
        self.parent = parent
        self.children = []
        self.number = 0
        self.data_number = 0
        self.data = None          # data record body
        self.magic = 0
        self.flags = 0
        self.message = None
        self.entry = None
        self.path = []
        self.key = []

    def add(self, node):
        node.parent = self
        node.key = self.key + [len(self.children)]
        node.path = self.path + [node.title.decode("latin-1")] if node.bits & 1 else self.path
        self.children.append(node)
        return node


def folder(title, system=False, kind=0):
    return Node(kind, 0x101 if system else 1, title.encode("latin-1"))


def message_node(m):
    n = Node(m.kind, 0, m.title)
    n.magic, n.flags, n.message = m.magic, m.flags, m
    n.data = b"".join(b for _t, b in m.blocks)
    return n


def block_table(m, data_offset):
    out, at = [], data_offset + 8
    pieces = []
    for t, b in m.blocks:
        out.append([at, len(b), t])
        if t == 256:
            pieces.append([at + 20, len(b) - 24])
        at += len(b)
    return out, pieces


def build_tree(rng, style, people, screen, count, serials):
    root = folder(screen, system=True)
    folders = []

    def grow(parent, layout):
        for name, system, children in layout:
            f = parent.add(folder(name, system))
            folders.append(f)
            grow(f, children)

    grow(root, MAIL_FOLDERS_50 if style == "5.0" else MAIL_FOLDERS_90)
    sent_folder = next(f for f in folders if f.title == b"Mail You've Sent")
    boxes = [f for f in folders if f is not sent_folder and f.title != b"Empty Folder"]
    for _ in range(count):
        sent = rng.random() < 0.2
        target = sent_folder if sent else rng.choice(boxes)
        m = make_message(rng, style, people, screen, next(serials), sent)
        target.add(message_node(m))
    # Subfolders placed between the messages of their parent, not only first.
    for f in folders:
        if len(f.children) > 2 and rng.random() < 0.7:
            f.children.append(f.children.pop(0))
            for i, c in enumerate(f.children):
                rekey(c, f.key + [i])

    # Favourites in nested folders.
    def favs(parent, layout):
        for title, what in layout:
            if isinstance(what, list):
                f = parent.add(Node(2, 1, title.encode("latin-1")))
                favs(f, what)
            else:
                n = parent.add(Node(2, 0, title.encode("latin-1")))
                n.data = what.encode("latin-1") + b"\x00"
                n.entry = {"title": title, "url": what}

    favs(root, FAVOURITES)

    if style == "5.0":
        book = root.add(Node(17, 1, b"Address Book"))
        cast = people.cast
        entries = [("Ann", "Lee", cast[0][0].upper(), "Met at the club; likes jazz, blues\r\nand long walks"),
                   ("Bob", "Smith", cast[1][0], None),
                   ("Kim", None, "kim.nolast@example.net", "friend\\of Bob"),
                   ("Pat", "O'Neil", "pat.oneil@example.org", None),
                   ("Jos\xe9", "Nu\xf1ez", "jose.nunez@example.com", "caf\xe9 owner")]
        for first, last, email, note in entries:
            items = sub_item(1, 5, first.encode("latin-1"))
            if last:
                items += sub_item(2, 5, last.encode("latin-1"))
            items += sub_item(3, 5, email.encode("latin-1"))
            if note:
                items += sub_item(4, 5, note.encode("latin-1"))
            n = book.add(Node(17, 0, ("%s %s\t%s" % (first, last or "", email)).encode("latin-1")))
            n.data = block(items)
            n.entry = {"kind": 17, "first": first, "last": last, "email": email,
                       "note": note.replace("\r\n", "\n") if note else None}
        groups = [("Club", [cast[2][0], "treasurer@club.example.org", cast[3][0].lower()], True),
                  ("Family", [cast[4][0], "uncle.ray@example.co.uk"], False)]
        for name, addresses, final_end in groups:
            joined = "\r\n".join(addresses) + ("\r\n" if final_end else "")
            n = book.add(Node(18, 0, name.encode("latin-1")))
            n.data = block(sub_item(1, 5, name.encode("latin-1")) + sub_item(2, 5, joined.encode("latin-1")))
            n.entry = {"kind": 18, "name": name, "addresses": addresses}
    return root


def rekey(node, key):
    node.key = key
    for i, c in enumerate(node.children):
        rekey(c, key + [i])


def walk(node):
    yield node
    for c in node.children:
        yield from walk(c)


def write_small(args, rng):
    """The whole tree planned first, then written with the index first."""
    screen = rng.choice(["AnnLee22", "BobSmith", "KimW1999", "PatRay"])
    people = People(rng)
    serials = iter(range(1, 10 ** 9))
    root = build_tree(rng, args.style, people, screen, args.messages, serials)
    nodes = list(walk(root))
    loose = [make_message(rng, args.style, people, screen, next(serials), False)
             for _ in range(2 if args.messages else 0)]
    orphan = None
    if args.style == "9.0" and args.messages:
        orphan = message_node(make_message(rng, args.style, people, screen, next(serials), False))

    # Numbers: root 1, then the rest in a shuffled order with a few holes.
    numbered = nodes[1:] + ([orphan] if orphan else [])
    slots = []
    for n in numbered:
        slots.append(("env", n))
        if n.data is not None:
            slots.append(("data", n))
    slots += [("loose", m) for m in loose]
    if args.style == "9.0":
        # The last clients leave records shorter than 4 bytes that nothing
        # points to.
        for length in (0, 3):
            short = Node(0, 0, b"")
            short.data = b"\x01\x02\x03"[:length]
            slots.append(("data", short))
    rng.shuffle(slots)
    w_count = 2 + len(slots) + 4
    old = OldMail(args.random_state, args.style, screen, 6) if args.deleted_mail else None
    writer = Writer(args.out, rng, index_room=w_count, deleted=2, old_mail=old)
    root.number = 1
    holes = set(rng.sample(range(len(slots)), min(3, len(slots))))
    loose_numbers = []
    for i, (what, n) in enumerate(slots):
        if i in holes:
            writer.hole()
        num = writer.number()
        if what == "env":
            n.number = num
        elif what == "data":
            n.data_number = num
        else:
            loose_numbers.append((num, n))

    def env_body(n):
        kids = n.children
        parent = n.parent
        sibs = parent.children if parent else []
        i = sibs.index(n) if n in sibs else -1
        nxt = sibs[i + 1].number if 0 <= i < len(sibs) - 1 else 0
        prev = sibs[i - 1].number if i > 0 else 0
        return envelope(n.kind, n.bits, n.magic, n.flags, n.title, n.data_number, nxt, prev,
                        parent.number if parent else 0, kids[0].number if kids else 0)

    if orphan:
        # Its parent is a mail folder that does not list it among its children.
        orphan.parent = next(n for n in nodes if n.title == b"Saved Mail")

    order = [("env", root)] + slots
    rng.shuffle(order)
    # Mail no envelope of the tree reaches gets its numbers in file order.
    unfiled = [(what, n) for what, n in order if what == "loose" or what == "data" and n is orphan]
    pool = sorted([num for num, _m in loose_numbers] + ([orphan.data_number] if orphan else []))
    loose_at = {}
    for (what, n), num in zip(unfiled, pool):
        if what == "loose":
            loose_at[id(n)] = num
        else:
            n.data_number = num
    offsets = {}
    for what, n in order:
        if what == "loose":
            num = loose_at[id(n)]
            offsets[id(n)] = (num, writer.put(num, b"".join(b for _t, b in n.blocks)))
        elif what == "env":
            offsets[(id(n), "env")] = writer.put(n.number, env_body(n))
        else:
            offsets[(id(n), "data")] = writer.put(n.data_number, n.data)
    if old is not None:
        # One more area at the very end, and the list with its refused entries.
        old.left = max(old.left, 1)
        data = None
        while not data:
            data = old(writer.end)
        writer.old_areas.append([writer.end, len(data)])
        writer.f.write(data)
        writer.end += len(data)
        live = [o for o in writer.table if o] + [writer.index_offset]
        writer.listed_entries = old.listed(writer, live)
        writer.listed = [[e["start"], e["length"]] for e in writer.listed_entries]
    count = writer.close()

    manifest = base_manifest(args, screen, writer, count)
    describe_tree(manifest, nodes, lambda n: offsets[(id(n), "env")], lambda n: offsets[(id(n), "data")])
    unreachable = []
    if orphan:
        unreachable.append((orphan.data_number, message_entry(
            orphan.message, orphan, offsets[(id(orphan), "env")], offsets[(id(orphan), "data")], False)))
    for m in loose:
        num, off = offsets[id(m)]
        unreachable.append((num, message_entry(m, None, None, off, False, num)))
    manifest["messages"] += [e for _n, e in sorted(unreachable, key=lambda p: p[0])]
    if old is not None:
        manifest["deleted_list"] = writer.listed_entries
        manifest["deleted_found"] = old.found
    return manifest


def describe_tree(manifest, nodes, env_offset, data_offset):
    """Adds the tree's folders, mail, favourites and address entries to the
    manifest; `nodes` begins with the root."""
    for n in nodes[1:]:
        where = {"folder": "/".join(n.path), "number": n.number, "offset": env_offset(n), "tree_key": n.key}
        if n.bits & 1:
            manifest["folders"].append({"path": "/".join(n.path), "kind": n.kind, "number": n.number,
                                        "offset": env_offset(n), "tree_key": n.key})
        elif n.message is not None:
            manifest["messages"].append(message_entry(n.message, n, env_offset(n), data_offset(n), True))
        elif n.entry is not None and n.kind == 2:
            manifest["favorites"].append(dict(n.entry, data=data_offset(n), **where))
        elif n.entry is not None:
            manifest["address_book"].append(dict(n.entry, **where))


def message_entry(m, node, env_offset, data_offset, reachable, number=None):
    blocks, pieces = block_table(m, data_offset)
    size = 8 + sum(len(b) for _t, b in m.blocks)
    e = {"folder": "/".join(node.path) if reachable else "(unfiled)", "reachable": reachable,
         "tree_key": node.key if reachable else None,
         "number": node.data_number if node else number, "record": [data_offset, size],
         "envelope": [node.number, env_offset] if node else None, "blocks": blocks, "pieces": pieces}
    e.update(m.info)
    return e


def base_manifest(args, screen, writer, count):
    return {"style": args.style, "random_state": args.random_state, "screen_name": screen,
            "size": writer.end, "header_size": HEADER_SIZE,
            "index": {"offset": writer.index_offset, "count": count,
                      "at": "end" if writer.index_room is None else "start"},
            "deleted_areas": writer.deleted, "folders": [], "messages": [], "favorites": [],
            "address_book": []}


def write_sized(args, rng):
    """Streams messages until the file reaches about --size bytes.  The
    folders, favourites and address book are written first; each message's
    envelope is linked in by patching the previous sibling's `next` (or the
    folder's `child`) on disk."""
    screen = "BenchUser"
    people = People(rng)
    serials = iter(range(1, 10 ** 9))
    pool = []
    for _ in range(64):
        size_hint = int(300 * 1.09 ** rng.randrange(60))
        if rng.random() < 0.3:
            raw = join_lines(rng, html_body(rng, people, size_hint), "crlf")
            pool.append((raw, True))
        else:
            ends = rng.choice(["crlf", "del"]) if args.style == "9.0" else "crlf"
            raw = join_lines(rng, body_lines(rng, people, size_hint), ends)
            pool.append((raw, False))
    root = build_tree(rng, args.style, people, screen, 0, serials)
    writer = Writer(args.out, rng, index_room=None, deleted=1)
    nodes = list(walk(root))
    for n in nodes:
        n.number = 1 if n is root else writer.number()
        if n.data is not None:
            n.data_number = writer.number()
    env_at = {}
    for n in nodes:
        sibs = n.parent.children if n.parent else []
        i = sibs.index(n) if n.parent else -1
        nxt = sibs[i + 1].number if 0 <= i < len(sibs) - 1 else 0
        prev = sibs[i - 1].number if i > 0 else 0
        body = envelope(n.kind, n.bits, n.magic, n.flags, n.title, n.data_number, nxt, prev,
                        n.parent.number if n.parent else 0, n.children[0].number if n.children else 0)
        env_at[id(n)] = writer.put(n.number, body)
        if n.data is not None:
            writer.put(n.data_number, n.data)

    manifest_file = None
    if not args.no_manifest:
        manifest_file = open(args.out + ".json.part", "w", encoding="ascii")
        manifest_file.write('{"messages": [\n')
    folders = [n for n in nodes if n.bits & 1 and n.kind == 0 and n is not root
               and n.title != b"Empty Folder"]
    sent_folder = next(f for f in folders if f.title == b"Mail You've Sent")
    # Per folder: its next child index, the last envelope's number and offset.
    last = {id(f): (len(f.children), f.children[-1].number if f.children else 0,
                    env_at[id(f.children[-1])] if f.children else None) for f in folders}
    first_entry = True
    written = 0
    while writer.end < args.size or written < args.messages:
        sent = rng.random() < 0.15
        f = sent_folder if sent else rng.choice(folders)
        m = make_message(rng, args.style, people, screen, next(serials), sent, pool)
        data = b"".join(b for _t, b in m.blocks)
        reachable = rng.random() > 0.001
        data_number = writer.number()
        data_offset = writer.put(data_number, data)
        entry_node = None
        env_offset = None
        if reachable:
            pos, prev_number, prev_offset = last[id(f)]
            number = writer.number()
            body = envelope(m.kind, 0, m.magic, m.flags, m.title, data_number, 0, prev_number, f.number, 0)
            env_offset = writer.put(number, body)
            if prev_offset is None:
                writer.patch(env_at[id(f)] + 0x82, number)
            else:
                writer.patch(prev_offset + 0x76, number)
            last[id(f)] = (pos + 1, number, env_offset)
            entry_node = Node(m.kind, 0, m.title)
            entry_node.number, entry_node.data_number = number, data_number
            entry_node.path, entry_node.key = f.path, f.key + [pos]
        if manifest_file:
            e = message_entry(m, entry_node, env_offset, data_offset, reachable, data_number)
            manifest_file.write(("" if first_entry else ",\n") + json.dumps(e))
            first_entry = False
        written += 1
    count = writer.close()
    if manifest_file:
        manifest = base_manifest(args, screen, writer, count)
        describe_tree(manifest, nodes, lambda n: env_at[id(n)], lambda n: writer.table[n.data_number])
        manifest["bodies"] = [lat(lf(raw)) for raw, _html in pool]
        del manifest["messages"]
        rest = json.dumps(manifest)
        manifest_file.write("\n], " + rest[1:])
        manifest_file.close()
        os.replace(args.out + ".json.part", args.out + ".json")
    return None


def size_value(text):
    factor = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(text[-1:].upper(), 1)
    number = text[:-1] if factor != 1 else text
    return int(float(number) * factor)


def main(argv=None):
    p = argparse.ArgumentParser(description="Writes a synthetic structured cabinet file and its manifest.")
    p.add_argument("--style", choices=["5.0", "9.0"], default="9.0")
    p.add_argument("--random-state", type=int, default=1)
    p.add_argument("--messages", type=int, default=12)
    p.add_argument("--size", type=size_value, default=None)
    p.add_argument("--no-manifest", action="store_true")
    p.add_argument("--deleted-mail", action="store_true")
    p.add_argument("--out", required=True)
    args = p.parse_args(argv)
    if args.size is not None and args.size > (1 << 32) - (64 << 20):
        p.error("--size must stay below 4 GiB: offsets are 32 bits")
    rng = random.Random(args.random_state)
    if args.size is not None:
        write_sized(args, rng)
        return
    manifest = write_small(args, rng)
    if not args.no_manifest:
        with open(args.out + ".json", "w", encoding="ascii") as f:
            json.dump(manifest, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
