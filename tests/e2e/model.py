"""A slow, straightforward model of what DROMBIX writes, in plain Python.

It is written independently of the C++ program, from the rules of the tool
alone, one byte and one name at a time, so that the end-to-end tests can
compare the program's files and console lines with it on random inputs.
"""

import functools

MARKERS = [(b"AOLFAOLH", 8), (b"AOLFRS", 6), (b"AOLH", 4), (b"AOLVM100", 8192)]
LOOKAHEAD = 49
WRAP_AT = 90
LINE_MAX = 126
VALID3 = [".net", ".com", ".edu", ".gov", ".org"]


def clean(data: bytes) -> bytes:
    """The cleaned text file (CR LF line ends) for the cabinet bytes `data`."""
    out = bytearray()
    line = bytearray()
    flag = 1
    pos = 0
    size = len(data)

    def wrap():
        nonlocal line
        k = line.rfind(b" ")
        if k >= 0:
            out.extend(line[:k])
            out.extend(b"\r\n")
            line = line[k + 1:]
        else:
            # Never more than LINE_MAX characters: one past them begins the next line.
            out.extend(line[:LINE_MAX])
            out.extend(b"\r\n")
            line = line[LINE_MAX:]

    at_end = False
    while not at_end:
        if pos < size:
            c = data[pos]
            pos += 1
        else:
            c = -1
            at_end = True
        if c == 0x41:
            start = pos - 1
            window = data[start:start + LOOKAHEAD]
            lf = window.find(b"\n")
            if lf >= 0:
                window = window[:lf + 1]
            nul = window.find(b"\0")
            if nul >= 0:
                window = window[:nul]
            skip = 0
            for marker, length in MARKERS:
                if marker in window:
                    skip = length
                    break
            # Keep room for a line end and the terminator.
            if len(line) >= LINE_MAX:
                wrap()
            if skip:
                line.append(0x20)
                pos = start + skip
            else:
                line.append(0x41)
                pos = start + 1
            continue
        if 0x20 <= c <= 0x7E:
            line.append(c)
            flag = 1
        elif c == 0x08:
            line.append(c)
        elif c in (0x0A, 0x7F):
            if line:
                out.extend(line)
                out.extend(b"\r\n")
                line = bytearray()
        else:
            if flag:
                line.append(0x20)
            flag = 0
        if len(line) > WRAP_AT:
            wrap()
    return bytes(out)


def isdomain(c: str) -> bool:
    return ("a" <= c <= "z") or ("A" <= c <= "Z") or ("0" <= c <= "9") or c in ".-_$"


def ispage(c: str) -> bool:
    return isdomain(c) or c in "?:/&="


def lower(text: str) -> str:
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def validdomain(name: str):
    """(accepted, name as it stands afterwards)."""
    dot = name.rfind(".")
    if dot < 0:
        return False, name
    tld = len(name) - dot - 1
    if tld < 2:
        return False, name
    if tld == 2:
        return True, name
    name = name[:dot + 4]
    if name[dot:] in VALID3:
        return True, name
    return True, name[:dot + 3]


def validemail(name: str) -> bool:
    letters = any(("a" <= c <= "z") or ("A" <= c <= "Z") for c in name)
    digits = any("0" <= c <= "9" for c in name)
    if "$" in name:
        return False
    if "." in name and letters:
        return not digits
    if "-" in name:
        return any(not ("0" <= c <= "9") and c != "-" for c in name)
    return True


class Lists:
    """A two-level list with the first-match walks and their trace lines."""

    def __init__(self, kind: str, trace: list):
        self.kind = kind
        self.domains = []  # [name, [names]]
        self.trace = trace

    def domcmp(self, rec, new):
        stored = rec[0]
        i = stored.find(new)
        if i == 0:
            return 0
        if i > 0:
            return 1 if stored[i - 1] == "." else 0
        if stored in new:
            rec[0] = new
            return 0
        return 1

    def localcmp(self, names, k, new, boline):
        stored = names[k]
        if self.kind == "email":
            if stored in new:
                return 0
            if new in stored and boline == 0:
                names[k] = new
                return 0
            return 1
        if stored == new:
            return 0
        if stored in new:
            return 1
        if new in stored and stored[len(new)] != "/":
            return 0
        return 1

    def add(self, dname, uname, boline):
        if not self.domains:
            self.domains.append([dname, [uname]])
            self.trace.append("First Domain: %s \tFirst User: %s\n" % (dname, uname))
            return
        for rec in self.domains:
            if self.domcmp(rec, dname) == 0:
                names = rec[1]
                for k in range(len(names)):
                    if self.localcmp(names, k, uname, boline) == 0:
                        return
                self.trace.append("New User: %s \tAfter: %s\n" % (uname, names[-1]))
                names.append(uname)
                return
        self.domains.append([dname, [uname]])
        self.trace.append("New Domain: %s \tFirst User : %s\n" % (dname, uname))


def text_lines(asc: bytes):
    """The lines of a cleaned text file as the passes read them, '\\n' kept."""
    text = asc.decode("latin-1")
    return [line + "\n" for line in text.split("\r\n")[:-1]]


def scan_email_line(s: str, lists: Lists):
    pos = 0
    while True:
        at = s.find("@", pos)
        if at < 0:
            return
        i = at + 1
        while i < len(s) and isdomain(s[i]):
            i += 1
        dname = lower(s[at + 1:i])
        pos = i
        ok, dname = validdomain(dname)
        if not ok:
            continue
        j = at - 1
        while j >= 0 and isdomain(s[j]):
            j -= 1
        uname = lower(s[j + 1:at])
        if j >= 0 and s[j] == "/" and len(uname) >= 2:
            uname = uname[2:]
        boline = 1 if j < 0 else 0
        if not validemail(uname):
            return
        lists.add(dname, uname, boline)


def scan_book_line(s: str, lists: Lists):
    pos = 0
    while True:
        h = s.find("http://", pos)
        if h < 0:
            return
        i = h + 7
        while i < len(s) and isdomain(s[i]):
            i += 1
        dname = lower(s[h + 7:i])
        pos = i
        ok, dname = validdomain(dname)
        if not ok:
            continue
        j = i
        while j < len(s) and ispage(s[j]):
            j += 1
        page = lower(s[i:j])
        pos = j + 1
        lists.add(dname, page, 0)


def extract(asc: bytes, kind: str):
    """(file bytes, trace lines, domain count, name count) of one pass."""
    trace = []
    lists = Lists(kind, trace)
    scan = scan_email_line if kind == "email" else scan_book_line
    for s in text_lines(asc):
        scan(s, lists)
    out = []
    names = 0
    for dname, locs in lists.domains:
        out.append("\r\n%s\r\n" % dname)
        for name in locs:
            if kind == "email":
                out.append("\t%s@%s\r\n" % (name, dname))
            else:
                out.append("\thttp://%s%s\r\n" % (dname, name))
            names += 1
    return "".join(out).encode("latin-1"), trace, len(lists.domains), names


def console_after_prompt(infylnm, outfylnm, emfylnm, bkfylnm, asc, genemail, genbook, verbose):
    """What the console shows after the title screen of a complete run."""
    text = "\nCLEANING PFC FILE: %s\n" % infylnm
    if genemail:
        _, trace, doms, names = extract(asc, "email")
        text += "\nEXTRACTING EMAIL ADDRESSES TO FILE: %s\n" % emfylnm
        if verbose:
            text += "".join(trace)
            text += "The file %s contains %i unique domains and %i unique email addresses.\n" % (
                outfylnm, doms, names)
    if genbook:
        _, trace, doms, names = extract(asc, "page")
        text += "\nEXTRACTING WWW BOOKMARKS TO FILE: %s\n" % bkfylnm
        if verbose:
            text += "".join(trace)
            text += "The file %s contains %i unique domains and %i unique web pages.\n" % (
                outfylnm, doms, names)
    text += "PFC CLEANED!\n\n"
    return text


@functools.lru_cache(maxsize=None)
def files(data: bytes, name: str = "MAIL") -> dict:
    """The three files a complete run with -be writes for the cabinet bytes
    `data` named NAME.PFC: NAME.ASC, NAME.eml and NAME.bkm."""
    asc = clean(data)
    return {name + ".ASC": asc, name + ".eml": extract(asc, "email")[0], name + ".bkm": extract(asc, "page")[0]}
