"""Helpers for the tests of the mail, favourites and contacts exports:
generate structured cabinets with examples/make_cabinet.py, read the three
export files back with independent parsers (Python's mailbox and email
modules, html.parser, a plain reading of vCards) and compare what they hold
with the generator's manifest.

Manifest strings hold the file's bytes read as Latin-1; so do the values
these readers return.
"""

import datetime
import email.header
import email.parser
import email.policy
import email.utils
import html.parser
import json
import mailbox
import os
import re
import subprocess
import sys
import tempfile

import e2e_util as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
GENERATOR = os.path.join(SOURCE, "examples", "make_cabinet.py")
UNFILED = "(unfiled)"
EXPORT_OPTIONS = ("--mbox", "--favorites", "--contacts")
EXTENSIONS = {"--mbox": ".mbox", "--favorites": ".htm", "--contacts": ".vcf"}
STAGES = {"--mbox": "\nEXPORTING MAIL TO FILE: %s\n", "--favorites": "\nEXPORTING FAVORITES TO FILE: %s\n",
          "--contacts": "\nEXPORTING CONTACTS TO FILE: %s\n"}
SUMMARY = re.compile(r"Exported ((?:\d+ messages \(\d+ compressed\)|\d+ favorites|\d+ contacts)"
                     r"(?:(?:, | and )(?:\d+ messages \(\d+ compressed\)|\d+ favorites|\d+ contacts))*); "
                     r"(\d+) damaged records skipped(?:, (\d+) bodies could not be decoded)?"
                     r"(?:; (\d+) of the messages recovered from deleted areas \((\d+) in part\), "
                     r"(\d+) entries of the deleted-areas list refused)?"
                     r"(; the cabinet's structure was not found, so the exports "
                     r"hold what a scan for records found)?\.\n")

_cache_dir = tempfile.TemporaryDirectory(prefix="drombix-cabinets-")
_cache = {}


def generator():
    """The generator as a module, for tests that build records of their own."""
    folder = os.path.dirname(GENERATOR)
    if folder not in sys.path:
        sys.path.insert(0, folder)
    import make_cabinet
    return make_cabinet


def generate(style, state, messages=12, size=None, deleted_mail=False):
    """The bytes of a generated cabinet and its manifest (kept for the run);
    `deleted_mail`: its deleted areas hold old mail."""
    key = (style, state, messages, size, deleted_mail)
    if key not in _cache:
        path = os.path.join(_cache_dir.name, "c%d.pfc" % len(_cache))
        command = [sys.executable, GENERATOR, "--style", style, "--random-state", str(state),
                   "--messages", str(messages), "--out", path]
        if size is not None:
            command += ["--size", str(size)]
        if deleted_mail:
            command.append("--deleted-mail")
        subprocess.run(command, check=True, timeout=900)
        with open(path, "rb") as f:
            data = f.read()
        with open(path + ".json", encoding="ascii") as f:
            manifest = json.load(f)
        os.remove(path)
        os.remove(path + ".json")
        _cache[key] = (data, manifest)
    return _cache[key]


def generate_file(path, style, state, size):
    """Writes a grown cabinet to `path`, without a manifest."""
    subprocess.run([sys.executable, GENERATOR, "--style", style, "--random-state", str(state), "--size", str(size),
                    "--no-manifest", "--out", path], check=True, timeout=1800)


def body_of(manifest, m):
    text = m["body"] if "body" in m else manifest["bodies"][m["body_ref"]]
    return text.encode("latin-1")


def expected_body(manifest, m):
    """The body as the mbox gives it back: a last line always has its end."""
    body = body_of(manifest, m)
    return body if body.endswith(b"\n") else body + b"\n"


def export_order(manifest):
    """Messages in the order of the mbox: the tree depth first, then those no
    envelope of the tree reaches (in index order, which is file order here)."""
    tree = sorted((m for m in manifest["messages"] if m["reachable"]), key=lambda m: m["tree_key"])
    return tree + [m for m in manifest["messages"] if not m["reachable"]]


def base_name(typed):
    """The output name's stem: the typed path without extension, the file
    name cut to 8 characters."""
    folder, name = os.path.split(typed)
    stem = name.rsplit(".", 1)[0] if "." in name else name
    return os.path.join(folder, stem[:8])


def summary_line(counts, asked=EXPORT_OPTIONS):
    """The summary line, without its line end, that names the exports
    `asked` with `counts` (as summary_counts gives them)."""
    parts = []
    if "--mbox" in asked:
        parts.append("%d messages (%d compressed)" % (counts["messages"], counts["compressed"]))
    if "--favorites" in asked:
        parts.append("%d favorites" % counts["favorites"])
    if "--contacts" in asked:
        parts.append("%d contacts" % counts["contacts"])
    named = parts[0] if len(parts) == 1 else ", ".join(parts[:-1]) + " and " + parts[-1]
    line = "Exported %s; %d damaged records skipped" % (named, counts["skipped"])
    if counts.get("undecoded", 0):
        line += ", %d bodies could not be decoded" % counts["undecoded"]
    if counts.get("recovered") is not None:
        line += "; %d of the messages recovered from deleted areas (%d in part), %d entries of the " \
                "deleted-areas list refused" % (counts["recovered"], counts["partial"], counts["refused"])
    if not counts.get("structured", True):
        line += "; the cabinet's structure was not found, so the exports hold what a scan for records found"
    return line + "."


def summary_counts(console):
    """What the summary line, which stands right before "PFC CLEANED!",
    says: a dict of messages, compressed, favorites, contacts (None for an
    export not named), skipped, undecoded and structured."""
    found = list(SUMMARY.finditer(console))
    if len(found) != 1:
        raise AssertionError("no single summary line in %r" % console[-600:])
    match = found[0]
    if not console.endswith(match.group(0) + "PFC CLEANED!\n\n"):
        raise AssertionError("the summary line does not end the run: %r" % console[-600:])
    counts = {"messages": None, "compressed": None, "favorites": None, "contacts": None}
    for part in re.split(r", | and ", match.group(1)):
        m = re.fullmatch(r"(\d+) messages \((\d+) compressed\)", part)
        if m:
            counts["messages"], counts["compressed"] = int(m.group(1)), int(m.group(2))
        else:
            number, what = part.split(" ")
            counts[what] = int(number)
    counts["skipped"] = int(match.group(2))
    counts["undecoded"] = int(match.group(3) or 0)
    if match.group(3) is not None and counts["undecoded"] == 0:
        raise AssertionError("a count of 0 undecoded bodies is not written: %r" % match.group(0))
    for i, key in ((4, "recovered"), (5, "partial"), (6, "refused")):
        counts[key] = int(match.group(i)) if match.group(i) is not None else None
    counts["structured"] = match.group(7) is None
    asked = [o for o, key in (("--mbox", "messages"), ("--favorites", "favorites"), ("--contacts", "contacts"))
             if counts[key] is not None]
    if summary_line(counts, asked) + "\n" != match.group(0):
        raise AssertionError("the summary line is not in its form: %r" % match.group(0))
    return counts


def summary(console):
    """(messages, compressed, favorites, contacts, damage, structure found)
    from the summary line: an export not named counts 0, and the damage is
    the records skipped and the bodies that could not be decoded together."""
    c = summary_counts(console)
    return (c["messages"] or 0, c["compressed"] or 0, c["favorites"] or 0, c["contacts"] or 0,
            c["skipped"] + c["undecoded"], c["structured"])


# ---------------------------------------------------------------- mbox

class Mail:
    """One message read back from the mbox."""

    def __init__(self, from_line, raw, strict=True):
        self.from_line = from_line
        self.raw = raw
        cut = raw.find(b"\n\n")
        if cut < 0:
            raise AssertionError("a message without the empty line after its header: %r" % raw[:300])
        self.header_bytes = raw[:cut + 1]
        self.quoted_body = raw[cut + 2:]
        # mboxrd: a line that matches ^>+From  lost one '>' on the way in.
        self.body = re.sub(rb"(?m)^>(>*From )", rb"\1", self.quoted_body)
        self.message = email.parser.BytesHeaderParser(policy=email.policy.compat32).parsebytes(self.header_bytes)
        if strict and self.message.defects:
            raise AssertionError("header defects %r in %r" % (self.message.defects, self.header_bytes[:400]))

    def all(self, name):
        """Every value of header `name`, unfolded, as Latin-1 text."""
        out = []
        for key, value in self.message.raw_items():
            if key.lower() == name.lower():
                value = value.encode("ascii", "surrogateescape").decode("latin-1")
                out.append(re.sub(r"\r?\n(?=[ \t])", "", value))
        return out

    def decoded(self, name):
        """Every value of header `name`, unfolded, its encoded words decoded:
        text in windows-1252 as Latin-1 text, like the manifest's strings."""
        return [decode_words(v) for v in self.all(name)]

    def addresses(self, name):
        """(display name decoded, address) of every entry of header `name`."""
        return [(decode_words(n), a) for n, a in email.utils.getaddresses(self.all(name))]

    def one(self, name):
        values = self.all(name)
        if len(values) > 1:
            raise AssertionError("header %s given %d times: %r" % (name, len(values), values))
        return values[0] if values else None

    @property
    def subject(self):
        values = self.decoded("Subject")
        if len(values) > 1:
            raise AssertionError("header Subject given %d times: %r" % (len(values), values))
        return values[0] if values else None

    @property
    def damaged(self):
        return self.all("X-DROMBIX-Damaged") == ["body"]


def decode_words(value):
    """A header value with its encoded words decoded; windows-1252 bytes and
    plain text both as Latin-1 text (the manifest's form)."""
    out = []
    for part, charset in email.header.decode_header(value):
        if isinstance(part, str):
            out.append(part)
        elif charset in (None, "windows-1252", "us-ascii"):
            out.append(part.decode("latin-1"))
        else:
            out.append(part.decode(charset).encode("cp1252").decode("latin-1"))
    return "".join(out)


SERVICE_DOMAIN = "aol.com"


def screen_address(manifest):
    """The address the cabinet shows for its screen name: the most frequent
    (case ignored, the first seen of equally frequent ones) of the addresses
    whose local part is the screen name, in the items' To and Cc and the
    stored headers' From, To and Cc of the mail in export order; else the
    screen name at the service's domain."""
    screen = manifest["screen_name"].replace(" ", "").lower()
    counts, spelled, order = {}, {}, []
    for m in export_order(manifest):
        lists = [m["to"], m["cc"]]
        if m["header_source"] != "items":
            lists += [m["from"], m["to"], m["cc"]]
        for value in lists:
            if value is None:
                continue
            for _name, address in email.utils.getaddresses([value]):
                if "@" not in address or address.rsplit("@", 1)[0].replace(" ", "").lower() != screen:
                    continue
                key = address.lower()
                if key not in counts:
                    counts[key], spelled[key] = 0, address
                    order.append(key)
                counts[key] += 1
    if not order:
        return manifest["screen_name"].replace(" ", "") + "@" + SERVICE_DOMAIN
    top = max(counts.values())
    return spelled[next(k for k in order if counts[k] == top)]


def made_from(manifest, m):
    """The From a message made from its items carries: a screen name alone
    becomes `screen name <its address>`."""
    value = m["from"]
    if value is None or "@" in value or value.strip().lower() != manifest["screen_name"].lower():
        return value
    return "%s <%s>" % (value.strip(), screen_address(manifest))


def written(m, enveloped=None):
    """Mail the user wrote, as its envelope says (mail exported without its
    envelope, as unfiled, has none)."""
    if enveloped is None:
        enveloped = m["reachable"]
    return enveloped and (m["kind"] in (12, 20) or m["flags"] & 4 != 0)


def read_mbox(path, strict=True):
    """The messages of an mboxrd file, in file order, read with Python's
    mailbox module; also checks that the file is exactly those messages,
    each ended by an empty line.  `strict`: every header parses without
    defects (not so for stored header text that is itself damaged)."""
    box = mailbox.mbox(path, create=False)
    mails = []
    try:
        for key in sorted(box.keys()):
            # The From line as bytes: a damaged sender may hold any byte.
            from_line = box.get_bytes(key, from_=True).split(b"\n", 1)[0][5:].decode("latin-1")
            mails.append(Mail(from_line, box.get_bytes(key), strict))
    finally:
        box.close()
    with open(path, "rb") as f:
        data = f.read()
    rebuilt = b"".join(b"From " + m.from_line.encode("latin-1") + b"\n" + m.raw + b"\n"
                       for m in mails)
    if rebuilt != data:
        at = next((i for i, (a, b) in enumerate(zip(rebuilt, data)) if a != b), min(len(rebuilt), len(data)))
        raise AssertionError("the mbox is not a run of messages each ended by an empty line; first "
                             "difference at %d: %r" % (at, data[max(0, at - 80):at + 80]))
    return mails


ASCTIME = re.compile(r"^(\S+) (Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                     r"([ \d]\d) (\d\d):(\d\d):(\d\d) (\d{4})$")
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]


def asctime(moment):
    return "%s %s %2d %02d:%02d:%02d %d" % (DAYS[moment.weekday()], MONTHS[moment.month - 1], moment.day,
                                           moment.hour, moment.minute, moment.second, moment.year)


def parse_stamp(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")


def instant(date):
    """The message's moment in UTC when the manifest's date fixes it: item
    24, the stored Date line, or an item-5 string that names its zone."""
    if date["item24"] is not None:
        return datetime.datetime(1980, 1, 1) + datetime.timedelta(seconds=date["item24"])
    if date["header"] is not None:
        parsed = email.utils.parsedate_to_datetime(date["header"])
        return (parsed - parsed.utcoffset()).replace(tzinfo=None)
    if date["wall"] is not None and date.get("zone") is not None:
        return parse_stamp(date["wall"]) - datetime.timedelta(minutes=date["zone"])
    return None


def mail_problems(manifest, mail, m, folder):
    """What differs between `mail` and manifest message `m` exported under
    `folder`; an empty list when they agree."""
    problems = []

    def expect(what, got, want):
        if got != want:
            problems.append("%s: got %r, want %r" % (what, got, want))

    expect("X-AOL-Folder", mail.decoded("X-AOL-Folder"), [folder])
    # Once per attachment name: a name that two attachments share is given once.
    expect("X-AOL-Attachment", mail.decoded("X-AOL-Attachment"), list(dict.fromkeys(m["attachments"])))
    expect("X-DROMBIX-Damaged", mail.all("X-DROMBIX-Damaged"), [])
    # Mail no envelope reaches, unfiled or of a deleted area, has no flags.
    enveloped = folder not in (UNFILED, DELETED)
    seen = enveloped and m["flags"] & 1 != 0
    expect("Status", mail.all("Status"), ["RO" if seen else "O"])
    expect("X-Mozilla-Status", mail.all("X-Mozilla-Status"), ["0001" if seen else "0000"])
    expect("X-AOL-Sent", mail.all("X-AOL-Sent"), ["yes"] if written(m, enveloped) else [])
    made = m["header_source"] == "items"
    if made:
        # Every line of a header made from the items is ASCII and folded at 78.
        for line in mail.header_bytes.split(b"\n")[:-1]:
            if len(line) > 78 or any(b >= 0x80 or (b < 0x20 and b != 0x09) for b in line):
                problems.append("made header line not ASCII or longer than 78: %r" % line[:120])
    for name, key in (("From", "from"), ("To", "to"), ("Cc", "cc"), ("Bcc", "bcc"), ("Reply-To", "reply_to")):
        value = made_from(manifest, m) if made and key == "from" else m[key]
        if not made:
            expect(name, mail.all(name), [value] if value is not None else [])
        elif value is None:
            expect(name, mail.all(name), [])
        else:
            expect(name, mail.addresses(name), email.utils.getaddresses([value]))
    expect("Subject", mail.decoded("Subject"), [m["subject"]] if m["subject"] is not None else [])

    date = m["date"]
    dates = mail.all("Date")
    if date["header"] is not None:
        expect("Date", dates, [date["header"]])
    elif date["utc"] is not None or date["wall"] is not None:
        if len(dates) != 1:
            problems.append("Date: got %r, want one" % dates)
        else:
            try:
                parsed = email.utils.parsedate_to_datetime(dates[0])
            except (TypeError, ValueError):
                parsed = None
            if parsed is None:
                problems.append("Date %r is not in RFC 5322 form" % dates[0])
            elif date["utc"] is not None:
                if parsed.tzinfo is not None:
                    expect("Date's offset", parsed.utcoffset(), datetime.timedelta(0))
                expect("Date", parsed.replace(tzinfo=None), parse_stamp(date["utc"]))
            else:
                expect("Date's wall clock", parsed.replace(tzinfo=None), parse_stamp(date["wall"]))
                if date.get("zone") is not None:
                    # The string names its zone: the offset says it.
                    expect("Date's offset", parsed.utcoffset() if parsed.tzinfo else None,
                           datetime.timedelta(minutes=date["zone"]))
    else:
        expect("Date", dates, [])
    expect("X-AOL-Date", mail.all("X-AOL-Date"), [date["x_aol_date"]] if date["x_aol_date"] is not None else [])

    body = expected_body(manifest, m)
    types = mail.all("Content-Type")
    if m["content_type"] is not None:
        expect("Content-Type", types, [m["content_type"]])
    elif len(types) != 1:
        problems.append("Content-Type: got %r, want one" % types)
    else:
        want = "text/html" if b"<html" in body.lower() else "text/plain"
        expect("content type", mail.message.get_content_type(), want)
        expect("charset", (mail.message.get_param("charset") or "").lower(), "windows-1252")
    if mail.body != body:
        at = next((i for i, (a, b) in enumerate(zip(mail.body, body)) if a != b), min(len(mail.body), len(body)))
        problems.append("body differs at byte %d of %d/%d: got %r, want %r" % (
            at, len(mail.body), len(body), mail.body[max(0, at - 40):at + 40], body[max(0, at - 40):at + 40]))

    stamp = ASCTIME.match(mail.from_line)
    if not stamp:
        problems.append("From line %r is not 'From sender asctime'" % mail.from_line)
    else:
        sender = email.utils.parseaddr((made_from(manifest, m) if made else m["from"]) or "")[1]
        allowed = [sender] if "@" in sender else [sender, "-"]
        if stamp.group(1) not in allowed:
            problems.append("From line sender %r, want one of %r" % (stamp.group(1), allowed))
        moment = instant(date)
        if moment is not None:
            expect("From line date", mail.from_line[len(stamp.group(1)) + 1:], asctime(moment))
    return problems


# ---------------------------------------------------------------- bookmark file

class Bookmarks(html.parser.HTMLParser):
    """Reads a bookmark file: folders are <H3> titles, each followed by a
    <DL> list; links are <A HREF>."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.path = []
        self.pending = None
        self.stack = []
        self.links = []
        self.folders = []
        self.text = None
        self.href = None
        self.in_h3 = False
        self.doctype = None

    def handle_decl(self, decl):
        self.doctype = decl

    def handle_starttag(self, tag, attrs):
        if tag == "h3":
            self.in_h3, self.text = True, ""
        elif tag == "dl":
            self.stack.append(self.pending)
            if self.pending is not None:
                self.path.append(self.pending)
                self.folders.append(tuple(self.path))
            self.pending = None
        elif tag == "a":
            self.href, self.text = dict(attrs).get("href"), ""

    def handle_endtag(self, tag):
        if tag == "h3":
            self.in_h3, self.pending = False, self.text
        elif tag == "dl":
            if not self.stack:
                raise AssertionError("</DL> without <DL>")
            if self.stack.pop() is not None:
                self.path.pop()
        elif tag == "a" and self.href is not None:
            self.links.append(("/".join(self.path), self.text, self.href))
            self.href = None

    def handle_data(self, data):
        if self.in_h3 or self.href is not None:
            self.text += data


def text(value):
    """A manifest string (bytes as Latin-1) as the Windows-1252 text it holds."""
    return value.encode("latin-1").decode("cp1252") if value is not None else None


def declared_charset(data):
    found = re.search(rb"charset=[\"']?([A-Za-z0-9_-]+)", data[:2000])
    return found.group(1).decode("ascii") if found else None


def read_bookmarks(path):
    """The bookmark file read as the character set its META line declares
    (UTF-8 when it declares none)."""
    with open(path, "rb") as f:
        data = f.read()
    charset = declared_charset(data) or "utf-8"
    try:
        decoded = data.decode(charset)
    except UnicodeDecodeError as e:
        raise AssertionError("the bookmark file is not %s as it declares: %s" % (charset, e))
    reader = Bookmarks()
    reader.feed(decoded)
    reader.close()
    if reader.stack:
        raise AssertionError("a <DL> left open")
    return reader


def expected_favorites(manifest):
    return [(text(f["folder"]), text(f["title"]), text(f["url"]))
            for f in sorted(manifest["favorites"], key=lambda f: f["tree_key"])]


# ---------------------------------------------------------------- vCards

def unescape(value):
    return re.sub(r"\\([\\,;nN])", lambda m: "\n" if m.group(1) in "nN" else m.group(1), value)


def split_structured(value):
    return [unescape(part) for part in re.split(r"(?<!\\);", value)]


def read_vcards(path):
    """The cards of a vCard 3.0 file: a list of {NAME: [raw values]}.  Checks
    the CR LF line ends and the BEGIN, VERSION and END lines."""
    with open(path, "rb") as f:
        data = f.read()
    if data and (not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n")
                 or data.count(b"\r") != data.count(b"\r\n")):
        raise AssertionError("vCard lines do not all end with CR LF")
    # Text is UTF-8 or, when the bytes are not, Windows-1252 as stored.
    try:
        decoded = data.decode("utf-8")
    except UnicodeDecodeError:
        decoded = data.decode("cp1252")
    unfolded = re.sub(r"\r\n[ \t]", "", decoded)
    cards, card = [], None
    for line in unfolded.split("\r\n")[:-1] if unfolded else []:
        name, sep, value = line.partition(":")
        if not sep:
            raise AssertionError("vCard line without a colon: %r" % line)
        prop = name.split(";")[0].upper()
        if prop == "BEGIN":
            if card is not None or value.upper() != "VCARD":
                raise AssertionError("BEGIN inside a card or not VCARD: %r" % line)
            card = {}
        elif prop == "END":
            if card is None or value.upper() != "VCARD":
                raise AssertionError("END outside a card: %r" % line)
            if card.get("VERSION") != ["3.0"]:
                raise AssertionError("card without VERSION:3.0: %r" % card)
            cards.append(card)
            card = None
        elif card is None:
            raise AssertionError("line outside a card: %r" % line)
        else:
            if prop in ("FN", "NOTE") and unescaped_separator(value):
                raise AssertionError("%s value with a bare ',' or ';': %r" % (prop, line))
            card.setdefault(prop, []).append(value)
    if card is not None:
        raise AssertionError("a card without END")
    return cards


def unescaped_separator(value):
    """True when a text value holds a ',' or ';' without its backslash."""
    i = 0
    while i < len(value):
        if value[i] == "\\":
            i += 2
            continue
        if value[i] in ",;":
            return True
        i += 1
    return False


def card_value(card, name):
    values = card.get(name, [])
    if len(values) > 1:
        raise AssertionError("%s given %d times in %r" % (name, len(values), card))
    return unescape(values[0]) if values else None


def address_book_cards(manifest):
    """(EMAIL, FN or None when not checked, N parts or None, NOTE, CATEGORIES)
    for the address book, in tree order."""
    out = []
    for entry in sorted(manifest["address_book"], key=lambda e: e["tree_key"]):
        if entry["kind"] == 17:
            first, last = text(entry["first"]), text(entry["last"])
            fn = " ".join(p for p in (first, last) if p)
            out.append((text(entry["email"]), fn, [last or "", first or ""], text(entry["note"]), None))
        else:
            for address in entry["addresses"]:
                out.append((text(address), None, None, None, text(entry["name"])))
    return out


def correspondents(mails_in_order, manifest=None):
    """{lower-case address: {display name: count}} over From, To, Cc and
    Reply-To of the given manifest messages, for addresses with an '@'."""
    seen = {}
    for m in mails_in_order:
        for key in ("from", "to", "cc", "reply_to"):
            value = m[key]
            if key == "from" and manifest is not None and m["header_source"] == "items":
                value = made_from(manifest, m)
            if value is None:
                continue
            for name, address in email.utils.getaddresses([value]):
                # Display names as the contacts read them: encoded words decoded.
                name, address = text(decode_words(name)).strip(), text(address)
                if "@" not in address:
                    continue
                names = seen.setdefault(address.lower(), {})
                if name:
                    names[name] = names.get(name, 0) + 1
    return seen


def contact_problems(manifest, cards, exported):
    """Differences between the vCards and what the address book and the
    exported messages (manifest entries) call for."""
    problems = []
    book = address_book_cards(manifest)
    head, tail = cards[:len(book)], cards[len(book):]
    for i, (want, card) in enumerate(zip(book, head)):
        email_, fn, n, note, category = want
        got_email = card_value(card, "EMAIL")
        if got_email is None or got_email.lower() != email_.lower():
            problems.append("address card %d: EMAIL %r, want %r" % (i, got_email, email_))
        if fn is not None and card_value(card, "FN") != fn:
            problems.append("address card %d: FN %r, want %r" % (i, card_value(card, "FN"), fn))
        if card_value(card, "FN") in (None, ""):
            problems.append("address card %d: no FN" % i)
        if n is not None:
            parts = split_structured(card.get("N", [""])[0])
            if parts[:2] != n:
                problems.append("address card %d: N %r, want %r first" % (i, parts, n))
        if card_value(card, "NOTE") != note:
            problems.append("address card %d: NOTE %r, want %r" % (i, card_value(card, "NOTE"), note))
        cats = card_value(card, "CATEGORIES")
        if cats != category:
            problems.append("address card %d: CATEGORIES %r, want %r" % (i, cats, category))
    if len(head) != len(book):
        problems.append("%d address-book cards, want %d" % (len(head), len(book)))
    carded = {b[0].lower() for b in book}
    # The owner's own addresses, the From of the mail the user wrote, get no card.
    owner = set()
    for m in exported:
        if written(m):
            value = made_from(manifest, m) if m["header_source"] == "items" else m["from"]
            owner |= {a.lower() for _n, a in email.utils.getaddresses([text(value or "")]) if "@" in a}
    wanted = {a: names for a, names in correspondents(exported, manifest).items()
              if a not in carded and a not in owner}
    got = {}
    for card in tail:
        address = (card_value(card, "EMAIL") or "")
        if "@" not in address:
            continue
        if address.lower() in got:
            problems.append("two cards for %r" % address)
        got[address.lower()] = card
        if card_value(card, "CATEGORIES") is not None:
            problems.append("correspondent card %r with CATEGORIES" % address)
    if set(got) != set(wanted):
        problems.append("correspondents: missing %r, extra %r" % (sorted(set(wanted) - set(got)),
                                                                 sorted(set(got) - set(wanted))))
    for address in set(got) & set(wanted):
        names = wanted[address]
        fn = card_value(got[address], "FN")
        if names:
            top = max(names.values())
            best = sorted(n for n, c in names.items() if c == top)
            if fn not in best:
                problems.append("FN of %s: %r, want one of %r" % (address, fn, best))
        elif fn is None or fn.lower() != address:
            problems.append("FN of %s (never named): %r, want the address" % (address, fn))
    return problems


def outputs(folder, typed):
    """Paths of the three export files for input `typed` in `folder`."""
    stem = os.path.join(folder, base_name(typed))
    return {opt: stem + ext for opt, ext in EXTENSIONS.items()}


def run_exports(folder, typed, *args):
    return e2e.run(folder, typed, *args, stdin=None, timeout=600)


# ---------------------------------------------------------------- folder outputs and deleted areas

DELETED = "(deleted)"
FOLDER_OPTIONS = ("--mbox", "--folders", "--eml", "--deleted")


def recovered(manifest):
    """(manifest message, X-DROMBIX-Recovered value) for each message the
    deleted areas give back, in the order they are exported."""
    out = []
    for f in manifest.get("deleted_found", []):
        if f["expect"] == "none":
            continue
        mark = "deleted area at offset %d" % f["offset"]
        if f["expect"] == "part":
            mark += ", in part"
        out.append((f["message"], mark))
    return out


def unreadable(manifest):
    """Mail found in the deleted areas with nothing left to export."""
    return sum(1 for f in manifest.get("deleted_found", []) if f["expect"] == "none")


def mailbox_path(folder):
    """The mailbox file of manifest folder `folder` ("A/B/C") inside
    NAME.folders, for folder titles that are safe names already: each
    folder above it contributes its "<name>.sbd"."""
    parts = [text(p) for p in folder.split("/")]
    return os.path.join(*[p + ".sbd" for p in parts[:-1]] + [parts[-1]])


def message_folder(folder):
    """The folder of manifest folder `folder` inside NAME.messages."""
    return os.path.join(*[text(p) for p in folder.split("/")])


def read_tree(root):
    """Every file under `root` as a path relative to it, and every folder."""
    files, folders = [], []
    for top, dirs, names in os.walk(root):
        for d in dirs:
            folders.append(os.path.relpath(os.path.join(top, d), root))
        for n in names:
            files.append(os.path.relpath(os.path.join(top, n), root))
    return sorted(files), sorted(folders)


EML_NAME = re.compile(r"^(\d{5,})(?: (.*))?\.eml$")


def read_eml(path, from_line, strict=True):
    """An .eml file read as a Mail (with the From line of its mbox twin,
    for the checks of the date): checks that every line ends in CR LF and
    that no From line stands in front of it."""
    with open(path, "rb") as f:
        data = f.read()
    if data.count(b"\n") != data.count(b"\r\n"):
        raise AssertionError("%s: a line that does not end in CR LF" % path)
    if data.startswith(b"From "):
        raise AssertionError("%s: an mbox From line" % path)
    parsed = email.parser.BytesParser(policy=email.policy.compat32).parsebytes(data)
    if strict and parsed.defects:
        raise AssertionError("%s: defects %r" % (path, parsed.defects))
    mail = Mail(from_line, data.replace(b"\r\n", b"\n"), strict)
    # No quoting to undo: the body is as it stands.
    mail.body = mail.quoted_body
    return mail


def from_line_moment(from_line):
    """The UTC moment of a From line's asctime, as seconds since 1970."""
    stamp = datetime.datetime.strptime(" ".join(from_line.split()[-5:]), "%a %b %d %H:%M:%S %Y")
    return int((stamp - datetime.datetime(1970, 1, 1)).total_seconds())
