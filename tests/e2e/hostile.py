"""Hostile cabinets: files built to make an export hold too much, run too
long or take a forged header, each with what an export of it must give.

Small cases are committed under tests/hostile/ (written by
`python3 hostile.py --write-small DIR`); the big ones are written at test
time into a temp folder.  Every case is a function that writes the cabinet
to a path and returns a dict of what the exports must hold:

    messages    messages in the mbox
    undecoded   of them, marked as bodies that could not be decoded
    skipped     records counted as damaged
    favorites   links in the bookmark file (when the case has any)
    bodies      {subject: sha256 of the body as the mbox holds it} for the
                messages whose bodies are checked whole
    heavy       True for a case too big for a sanitized or emulated build
"""

import hashlib
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "examples"))
import make_cabinet as mc  # noqa: E402

SMALL = os.path.join(SOURCE, "tests", "hostile")
MIB = 1 << 20


def u32(n):
    return struct.pack("<I", n)


class Builder:
    """A cabinet written as it grows: header, records, the index last."""

    def __init__(self, path):
        self.f = open(path, "wb")
        self.f.write(bytes(mc.HEADER_SIZE))
        self.end = mc.HEADER_SIZE
        self.table = [0]

    def number(self):
        self.table.append(0)
        return len(self.table) - 1

    def put(self, number, body):
        self.table[number] = self.end
        for part in (b"RS\x00\x00", u32(len(body)), body):
            self.f.write(part)
        self.end += 8 + len(body)
        return self.table[number]

    def put_parts(self, number, parts):
        """A record whose body is written part by part (a big one)."""
        length = sum(len(p) for p in parts)
        self.table[number] = self.end
        self.f.write(b"RS\x00\x00" + u32(length))
        for p in parts:
            self.f.write(p)
        self.end += 8 + length
        return self.table[number]

    def add(self, body):
        n = self.number()
        self.put(n, body)
        return n

    def env(self, number, kind, title, data=0, nxt=0, child=0, folder=False, parent=0):
        self.put(number, mc.envelope(kind, 1 if folder else 0, 0, 0, title.encode("latin-1"), data, nxt, 0, parent,
                                     child))

    def close(self, claimed=None, table_room=None):
        """Writes the index; `claimed` is the count written in its record
        (the true count by default)."""
        count = len(self.table)
        at = self.end
        room = table_room if table_room is not None else count
        self.f.write(b"RS\x01\x00" + u32(4 + 4 * room) + u32(claimed if claimed is not None else count))
        self.f.write(struct.pack("<%dI" % count, *self.table))
        if room > count:
            # A table longer than its entries: a hole of zero entries.
            self.f.truncate(at + 12 + 4 * room)
        self.f.seek(0)
        self.f.write(b"AOLVM100" + bytes(8) + u32(at))
        self.f.close()


def first_block(subject, sender="ann@example.com"):
    return mc.block(mc.sub_item(1, 2, 0) + mc.sub_item(6, 5, sender.encode()) + mc.sub_item(10, 5, subject.encode())
                    + mc.sub_item(24, 4, 0))


def plain_mail(subject, text):
    return first_block(subject) + mc.data_block(0, text)


def compressed_mail(subject, stream_pieces):
    return first_block(subject) + b"".join(mc.data_block(256, p) for p in stream_pieces)


def body_digest(body):
    """The body as the mbox holds it (LF line ends, mboxrd quoting, a line
    end at its end), hashed."""
    lines = body.replace(b"\r\n", b"\n").replace(b"\x7f", b"\n").split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    h = hashlib.sha256()
    for line in lines:
        stripped = line.lstrip(b">")
        h.update((b">" if stripped.startswith(b"From ") else b"") + line + b"\n")
    return h.hexdigest()


def bomb_stream(size):
    """A zlib stream of `size` zero bytes, made a MiB at a time."""
    z = zlib.compressobj(9)
    out = []
    chunk = bytes(MIB)
    for _ in range(size // MIB):
        out.append(z.compress(chunk))
    out.append(z.flush())
    return b"".join(out)


class Tree:
    """Root -> "Inbox" holding the mail added, in order; intact mail
    around whatever each case adds."""

    def __init__(self, path):
        self.b = Builder(path)
        self.root = self.b.number()
        self.inbox = self.b.number()
        self.envs = []  # (number, data number, subject)

    def mail(self, subject, data_number):
        self.envs.append((self.b.number(), data_number, subject))

    def close(self, **kw):
        for i, (n, d, subject) in enumerate(self.envs):
            nxt = self.envs[i + 1][0] if i + 1 < len(self.envs) else 0
            self.b.env(n, 7, subject, data=d, nxt=nxt, parent=self.inbox)
        first = self.envs[0][0] if self.envs else 0
        self.b.env(self.root, 0, "Me", child=self.inbox, folder=True)
        self.b.env(self.inbox, 0, "Inbox", child=first, folder=True, parent=self.root)
        self.b.close(**kw)


INTACT = b"Hi,\r\nFrom the lake, with love.\r\nbye\r\n"


def intact(t, subject):
    t.mail(subject, t.b.add(plain_mail(subject, INTACT)))


# ------------------------------------------------------------------ cases

def case_forwarded_marker(path):
    """A forwarded mail: a header marker in the middle of the body, the
    real one after it. The forged From stays in the body."""
    t = Tree(path)
    body = (b"See below.\r\n----- Headers -----\r\nFrom: forged@evil.example\r\nSubject: forged\r\n\r\n"
            b"the forwarded text\r\n")
    stored = b"----- Headers -----\r\nFrom: Real <real@example.com>\r\nSubject: real\r\n"
    t.mail("x", t.b.add(plain_mail("x", body) + mc.data_block(0, stored)))
    intact(t, "after")
    t.close()
    return {"messages": 2, "undecoded": 0, "skipped": 0, "subjects": ["real", "after"],
            "bodies": {"real": body_digest(body)}, "not_contact": "forged@evil.example"}


def case_many_numbers(path):
    """One mail record listed under 1,000 index numbers, one envelope on
    each of 200 of them: exported once; every other number counts."""
    t = Tree(path)
    intact(t, "before")
    d = t.b.add(plain_mail("shared", b"one record, many numbers\r\n"))
    aliases = [t.b.number() for _ in range(999)]
    for n in aliases:
        t.b.table[n] = t.b.table[d]
    for n in [d] + aliases[:199]:
        t.mail("shared", n)
    intact(t, "after")
    t.close()
    return {"messages": 3, "undecoded": 0, "skipped": 999, "subjects": ["before", "shared", "after"]}


def case_tiny_records(path):
    """Envelopes whose data records hold 0 to 3 bytes: each counted."""
    t = Tree(path)
    intact(t, "before")
    for k in range(4):
        t.mail("tiny", t.b.add(b"AOL"[:k]))
    intact(t, "after")
    t.close()
    return {"messages": 2, "undecoded": 0, "skipped": 4, "subjects": ["before", "after"]}


def case_claimed_index(path):
    """An index whose count says 2^31 entries in a record that has room for
    eight: only those are read."""
    t = Tree(path)
    intact(t, "a")
    intact(t, "b")
    t.close(claimed=1 << 31)
    return {"messages": 2, "undecoded": 0, "skipped": 0, "subjects": ["a", "b"]}


def case_bomb(path, bombs=1, size=1 << 30):
    """Intact mail around `bombs` streams of `size` zero bytes each (1 GiB
    in about 1 MB): each stops at its cap and is marked."""
    t = Tree(path)
    intact(t, "before")
    stream = bomb_stream(size)
    for i in range(bombs):
        t.mail("bomb%d" % i, t.b.add(compressed_mail("bomb%d" % i, [stream[:2], stream[2:]])))
        intact(t, "between%d" % i)
    t.close()
    subjects = ["before"] + [s for i in range(bombs) for s in ("bomb%d" % i, "between%d" % i)]
    return {"messages": 1 + 2 * bombs, "undecoded": bombs, "skipped": 0, "subjects": subjects,
            "damaged": ["bomb%d" % i for i in range(bombs)], "heavy": True}


def case_one_bomb_many_envelopes(path):
    """200 envelopes on one bomb's record, each its own index number."""
    t = Tree(path)
    intact(t, "before")
    stream = bomb_stream(1 << 30)
    d = t.b.add(compressed_mail("bomb", [stream[:2], stream[2:]]))
    aliases = [t.b.number() for _ in range(199)]
    for n in aliases:
        t.b.table[n] = t.b.table[d]
    for n in [d] + aliases:
        t.mail("bomb", n)
    intact(t, "after")
    t.close()
    return {"messages": 3, "undecoded": 1, "skipped": 199, "subjects": ["before", "bomb", "after"],
            "damaged": ["bomb"], "heavy": True}


def text_body(size):
    """`size` bytes of mail text: numbered lines, some that need quoting."""
    line = b"From the start of line %08d, a sentence that goes on for a while.\r\n"
    n = size // len(line % 0)
    return b"".join(line % i for i in range(n))


def case_big_compressed_body(path, size=250 * MIB):
    """A legitimate body of `size` bytes, compressed: exported whole."""
    t = Tree(path)
    intact(t, "before")
    body = text_body(size)
    stream = zlib.compress(body, 1)
    t.mail("big", t.b.add(compressed_mail("big", [stream[:2], stream[2:]])))
    intact(t, "after")
    t.close()
    return {"messages": 3, "undecoded": 0, "skipped": 0, "subjects": ["before", "big", "after"],
            "bodies": {"big": body_digest(body)}, "heavy": True}


def case_big_plain_body(path, size=60 * MIB):
    """A plain body of `size` bytes in pieces of 1 MiB: exported whole."""
    t = Tree(path)
    intact(t, "before")
    body = text_body(size)
    pieces = [body[i:i + MIB] for i in range(0, len(body), MIB)]
    n = t.b.number()
    t.b.put_parts(n, [first_block("big")] + [mc.data_block(0, p) for p in pieces])
    t.mail("big", n)
    intact(t, "after")
    t.close()
    return {"messages": 3, "undecoded": 0, "skipped": 0, "subjects": ["before", "big", "after"],
            "bodies": {"big": body_digest(body)}, "heavy": True}


def case_many_favorites(path, count=300000):
    """`count` favourites in ten folders."""
    b = Builder(path)
    root = b.number()
    folders = [b.number() for _ in range(10)]
    per = count // len(folders)
    for fi, f in enumerate(folders):
        favs = [b.number() for _ in range(per)]
        for i, n in enumerate(favs):
            d = b.add(b"http://www.example.com/%d/%d\x00" % (fi, i))
            b.env(n, 2, "Place %d" % i, data=d, nxt=favs[i + 1] if i + 1 < per else 0, parent=f)
        b.env(f, 2, "Folder %d" % fi, child=favs[0], folder=True, parent=root,
              nxt=folders[fi + 1] if fi + 1 < len(folders) else 0)
    b.env(root, 0, "Me", child=folders[0], folder=True)
    b.close()
    return {"messages": 0, "undecoded": 0, "skipped": 0, "favorites": per * len(folders), "heavy": True}


def case_many_correspondents(path, count=400000):
    """Mail naming `count` distinct addresses in its To lines."""
    t = Tree(path)
    per = 2000
    for m in range(count // per):
        to = ", ".join("Person %d <p%d@d%d.example.com>" % (i, i, i % 97) for i in range(m * per, (m + 1) * per))
        data = mc.block(mc.sub_item(1, 2, 0) + mc.sub_item(6, 5, b"ann@example.com") + mc.sub_item(7, 5, to.encode())
                        + mc.sub_item(10, 5, b"m%d" % m)) + mc.data_block(0, b"hello\r\n")
        t.mail("m%d" % m, t.b.add(data))
    t.close()
    return {"messages": count // per, "undecoded": 0, "skipped": 0, "contacts": count + 1, "heavy": True}


def case_sparse_index(path, room=(1 << 30) - 2):
    """An index record with room for `room` entries, nearly all zero (a
    sparse file of 4 GiB): walked a window at a time."""
    t = Tree(path)
    intact(t, "a")
    intact(t, "b")
    t.close(claimed=room, table_room=room)
    return {"messages": 2, "undecoded": 0, "skipped": 0, "subjects": ["a", "b"], "heavy": True}


SMALL_CASES = {
    "forwarded-marker.pfc": case_forwarded_marker,
    "many-numbers.pfc": case_many_numbers,
    "tiny-records.pfc": case_tiny_records,
    "claimed-index.pfc": case_claimed_index,
}


def write_small(folder):
    """Writes the small cases, and what each must give, into `folder`."""
    import json
    os.makedirs(folder, exist_ok=True)
    facts = {}
    for name, make in sorted(SMALL_CASES.items()):
        facts[name] = make(os.path.join(folder, name))
    with open(os.path.join(folder, "expected.json"), "w", encoding="ascii") as f:
        json.dump(facts, f, indent=1, sort_keys=True)
        f.write("\n")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--write-small":
        write_small(sys.argv[2])
    else:
        sys.exit("usage: hostile.py --write-small DIR")
