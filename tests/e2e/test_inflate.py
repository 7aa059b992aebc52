"""--inflate through the real binary: the cleaned text and both lists must
be exactly what a plain model of the rule gives, the model's stream of
cabinet bytes cleaned by the model of the cleaner.

The rule, modelled here from scratch: take the mail data records the mail
export takes (from the generator's manifest: the tree, then what no
envelope reaches; or, with the structure broken, the records a scan finds,
in file order). For each whose pieces inflate without fault (a zlib stream
when the first piece is a zlib header, else raw deflate from the second
piece on; ending at most 4 bytes before the last piece's end; at most
min(256 MiB, 1000 times the pieces' bytes)), the first piece's data is
replaced by the body and the others' by nothing. Bodies are taken in the
order of their first piece's offset (then the export's order); one whose
pieces overlap, or begin where, a piece of a body taken before them does
is left as it is.
"""

import os
import random
import struct
import zlib

import cabinet_util as cab
import e2e_util as u
import model
from e2e_util import Case

mc = cab.generator()
CAP = 256 << 20


def zlib_header(b):
    return len(b) >= 2 and b[0] & 0x0F == 8 and b[0] >> 4 <= 7 and not b[1] & 0x20 and ((b[0] << 8) | b[1]) % 31 == 0


def inflated(pieces):
    """The body the pieces inflate to, or None."""
    if not pieces:
        return None
    zform = zlib_header(pieces[0])
    if not zform and len(pieces) < 2:
        return None
    stream = b"".join(pieces if zform else pieces[1:])
    cap = min(CAP, 1000 * sum(len(p) for p in pieces))
    d = zlib.decompressobj(15 if zform else -15)
    try:
        out = d.decompress(stream, cap + 1)
    except zlib.error:
        return None
    if len(out) > cap or not d.eof or len(d.unused_data) > 4:
        return None
    return out


def replaced(data, bodies):
    """The stream for the cabinet bytes `data`; `bodies` lists the piece
    places [(offset, length), ...] of each record the export takes whole,
    in the export's order."""
    order = sorted(range(len(bodies)), key=lambda i: (bodies[i][0][0], i))
    taken = []  # (offset, length, body or None)
    for i in order:
        pieces = bodies[i]
        body = inflated([data[o:o + n] for o, n in pieces])
        if body is None:
            continue
        if any(o == a or (o < a + m and a < o + n) for o, n in pieces for a, m, _b in taken):
            continue
        taken += [(o, n, body if k == 0 else b"") for k, (o, n) in enumerate(pieces)]
    out = bytearray()
    at = 0
    for o, n, body in sorted(taken, key=lambda t: t[0]):
        out += data[at:o] + body
        at = o + n
    return bytes(out + data[at:])


def manifest_bodies(manifest, scanned=False):
    messages = manifest["messages"]
    order = sorted(messages, key=lambda m: m["record"][0]) if scanned else cab.export_order(manifest)
    return [[tuple(p) for p in m["pieces"]] for m in order if m["pieces"]]


def damage(rng, data, manifest, count):
    """Flips a byte in the compressed data of `count` messages."""
    data = bytearray(data)
    compressed = [m for m in manifest["messages"] if m["pieces"]]
    for m in rng.sample(compressed, min(count, len(compressed))):
        o, n = rng.choice(m["pieces"][1:] or m["pieces"])
        if n:
            data[o + rng.randrange(n)] ^= 1 << rng.randrange(8)
    return bytes(data)


# ------------------------------------------------------- cabinets made here

class Cabinet:
    """A small cabinet: header, index, records in the order given, every
    mail reached by the index only (the export's "unfiled"), or by the
    tree when `tree` is set."""

    def __init__(self):
        self.records = []  # (number or None, body)
        self.count = 2

    def number(self):
        self.count += 1
        return self.count - 1

    def build(self, order=None, extra=()):
        """The bytes, and the file offset of each record (its "RS"). `extra`
        gives more index entries, each a function of those offsets."""
        order = order if order is not None else list(range(len(self.records)))
        root = mc.envelope(0, 0x101, 0, 0, b"Screen", 0, 0, 0, 0, 0)
        table = [0] * (self.count + len(extra))
        # The cleaner passes over 8192 bytes from the signature on.
        out = bytearray(8192)
        index_at = len(out)
        out += bytes(12 + 4 * len(table))
        offsets = {}
        table[1] = len(out)
        out += mc.record(root)
        for i in order:
            number, body = self.records[i]
            offsets[i] = len(out)
            table[number] = len(out)
            out += mc.record(body)
        for k, f in enumerate(extra):
            table[self.count + k] = f(offsets)
        out[index_at:index_at + 12 + 4 * len(table)] = b"RS\x01\x00" + mc.u32(4 + 4 * len(table)) + \
            mc.u32(len(table)) + b"".join(mc.u32(t) for t in table)
        out[0:8] = b"AOLVM100"
        out[0x10:0x14] = mc.u32(index_at)
        return bytes(out), offsets

    def mail(self, pieces, header=b"From: a@example.com\x7f", before=b"", broken=False):
        """A mail record whose later blocks are a header text, then the
        type-256 `pieces`; `before` is data of a type-0 block put first.
        Returns its index in self.records and where its pieces' data lie
        inside the record (from the "RS")."""
        later = (1 if before else 0) + 1 + len(pieces)
        first = mc.block(mc.sub_item(1, 2, 0) + mc.sub_item(2, 2, later) + mc.sub_item(3, 4, 7))
        blocks = [first]
        if before:
            blocks.append(mc.data_block(0, before))
        blocks.append(mc.data_block(5, header))
        body_at = 8 + sum(len(b) for b in blocks)
        places = []
        for p in pieces:
            places.append((body_at + 20, len(p)))
            b = mc.data_block(256, p)
            blocks.append(b)
            body_at += len(b)
        if broken:
            # A block that begins and fails its checks: the body is incomplete.
            blocks.append(b"AOLH" + mc.u32(40) + b"junk")
        self.records.append((self.number(), b"".join(blocks)))
        return len(self.records) - 1, places


def text_body(rng, n):
    words = ["hello", "mail", "see", "http://www.example.com/page%d" % rng.randrange(99),
             "bob%d@example.org" % rng.randrange(99), "lunch", "friday", "\r\n"]
    return " ".join(rng.choice(words) for _ in range(n)).encode("latin-1")


def compressed_pieces(rng, body, form, count):
    if form == "zlib":
        stream = zlib.compress(body, rng.choice([1, 6, 9]))
        return [stream[:2]] + mc.split(rng, stream[2:], count)
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    stream = c.compress(body) + c.flush()
    # The first piece, never inflated, is empty now and then: the body then
    # goes in where it stands.
    return [rng.choice([b"\x00\x00\x00\x01", b""])] + mc.split(rng, stream, count)


class Inflate(Case):
    def run_both(self, data, typed="MAIL.PFC", warning=b""):
        """Runs -be --inflate on `data` and returns the three files; the
        console must be that of a run without it on the same bytes."""
        u.write(self.dir, typed, data)
        r = u.run(self.dir, typed, "-be", "--inflate", stdin=None)
        self.assertEqual((r.status, r.stderr), (0, warning), r.console[-500:])
        stem = cab.base_name(typed)
        files = {ext: u.read(self.dir, stem + ext) for ext in (".ASC", ".eml", ".bkm")}
        return files

    def assertModel(self, data, bodies, why, typed="MAIL.PFC", warning=b""):
        stream = replaced(data, bodies)
        got = self.run_both(data, typed, warning)
        want = model.files(stream)
        for ext in (".ASC", ".eml", ".bkm"):
            self.assertEqual(got[ext], want["MAIL" + ext], "%s: %s" % (why, ext))
        self.assertIn(b"@example.", got[".eml"], why)
        return stream

    def test_generated_cabinets_of_both_styles(self):
        rng = random.Random(22)
        for style in ("9.0", "5.0"):
            for state in (3, 4, 5):
                data, manifest = cab.generate(style, state, messages=rng.randrange(8, 24))
                for how in ("intact", "damaged", "scanned"):
                    with self.subTest(style=style, state=state, how=how):
                        d = damage(rng, data, manifest, 4) if how == "damaged" else data
                        warning = b""
                        if how == "scanned":
                            # No signature, so no structure: the export scans the file.
                            d = b"XOLVM100" + d[8:]
                            warning = u.not_a_cabinet("MAIL.PFC")
                        bodies = manifest_bodies(manifest, scanned=how == "scanned")
                        stream = self.assertModel(d, bodies, "%s %d %s" % (style, state, how), warning=warning)
                        if style == "5.0":
                            self.assertEqual(stream, d)
                        elif how == "intact":
                            self.assertGreater(len(stream), len(d))

    def test_many_pieces_both_forms_any_file_order(self):
        rng = random.Random(7)
        for trial in range(6):
            with self.subTest(trial=trial):
                cabinet = Cabinet()
                places = []
                for k in range(rng.randrange(4, 12)):
                    body = text_body(rng, rng.randrange(5, 400))
                    pieces = compressed_pieces(rng, body, rng.choice(["zlib", "raw"]), rng.choice([1, 3, 20, 60]))
                    if rng.random() < 0.25:
                        # Damaged: one byte off in a piece, or the end cut.
                        p = bytearray(pieces[-1])
                        if p and rng.random() < 0.5:
                            p[rng.randrange(len(p))] ^= 0x40
                            pieces[-1] = bytes(p)
                        else:
                            pieces[-1] = pieces[-1][:-1]
                    places.append(cabinet.mail(pieces, before=text_body(rng, 10)))
                order = list(range(len(cabinet.records)))
                rng.shuffle(order)
                data, offsets = cabinet.build(order)
                bodies = [[(offsets[i] + o, n) for o, n in where] for i, where in places]
                stream = self.assertModel(data, bodies, "trial %d" % trial)
                self.assertNotEqual(stream, data)

    def test_scanned_file_with_long_stretches_between_records(self):
        # Without the structure the records are found by a scan; stretches of
        # text longer than the scan's window lie before, between and after them.
        rng = random.Random(31)
        cabinet = Cabinet()
        places = []
        for k in range(5):
            body = text_body(rng, rng.randrange(50, 400))
            pieces = compressed_pieces(rng, body, rng.choice(["zlib", "raw"]), rng.choice([1, 4, 30]))
            places.append(cabinet.mail(pieces, before=text_body(rng, 10)))
        data, offsets = cabinet.build()
        cuts = sorted({offsets[i] for i, _ in places})
        gaps = {cuts[0]: 1536 << 10, cuts[2]: 3 << 20}
        out, shift, last = bytearray(), {}, 0
        for at in cuts + [len(data)]:
            out += data[last:at]
            out += text_body(rng, gaps.get(at, 0) // 6)[:gaps.get(at, 0)]
            shift[at] = len(out) - at
            last = at
        out += text_body(rng, 300000)[:1 << 20]
        d = b"XOLVM100" + bytes(out[8:])
        bodies = [[(offsets[i] + shift[offsets[i]] + o, n) for o, n in where] for i, where in places]
        stream = self.assertModel(d, bodies, "scanned with stretches", warning=u.not_a_cabinet("MAIL.PFC"))
        self.assertGreater(len(stream), len(d))

    def test_nested_and_twice_listed_records(self):
        rng = random.Random(9)
        inner = Cabinet()
        body2 = b"inner body carol@example.net http://inner.example.com/x\r\n"
        i2, where2 = inner.mail(compressed_pieces(rng, body2, "zlib", 2))
        inner_rec = mc.record(inner.records[i2][1])
        for outer_ok in (True, False):
            with self.subTest(outer_ok=outer_ok):
                cabinet = Cabinet()
                body1 = b"outer body alice@example.com http://outer.example.com/y\r\n"
                c = zlib.compressobj(6, zlib.DEFLATED, -15)
                stream1 = c.compress(body1) + c.flush()
                if not outer_ok:
                    stream1 = stream1[:-2]
                # The raw form's first piece is never inflated: here it holds
                # a whole mail record of its own, which the index lists too.
                first = b"\x00\x00" + inner_rec + b"\x00\x00"
                i1, where1 = cabinet.mail([first, stream1[:5], stream1[5:]])
                # The inner record under a number of its own, the outer one
                # under a second number too.
                inner_of = lambda offsets: offsets[i1] + where1[0][0] + 2
                data, offsets = cabinet.build(extra=[inner_of, lambda offsets: offsets[i1]])
                inner_at = inner_of(offsets)
                outer = [(offsets[i1] + o, n) for o, n in where1]
                inner_places = [(inner_at + o, n) for o, n in where2]
                self.assertEqual(data[inner_at:inner_at + 4], b"RS\x00\x00")
                stream = self.assertModel(data, [outer, inner_places, outer], "outer %s" % outer_ok)
                self.assertIn(body1 if outer_ok else body2, stream)
                self.assertNotIn(body2 if outer_ok else body1, stream)
                # Without --inflate, the hint counts what the export calls
                # compressed: each record once, whatever numbers lead to it.
                r = u.run(self.dir, "MAIL.PFC", "-b", stdin=None)
                self.assertEqual((r.status, r.stderr), (0, u.compressed_hint("MAIL.PFC", 2)))

    def test_a_body_too_long_to_keep_whole(self):
        # Over 4 MiB inflated: checked once, then inflated again as it is
        # read. Compared with the plain cleaning of the model's stream.
        rng = random.Random(13)
        cabinet = Cabinet()
        places = [cabinet.mail(compressed_pieces(rng, text_body(rng, 50), "raw", 2))]
        long_body = b"".join(b"line %d of a long mail, zed%d@example.net http://long.example.org/p%d\r\n"
                             % (k, k % 5000, k % 3000) for k in range(90000))
        self.assertGreater(len(long_body), 5 << 20)
        places.append(cabinet.mail(compressed_pieces(rng, long_body, "zlib", 7)))
        places.append(cabinet.mail(compressed_pieces(rng, text_body(rng, 50), "zlib", 1)))
        data, offsets = cabinet.build()
        bodies = [[(offsets[i] + o, n) for o, n in where] for i, where in places]
        stream = replaced(data, bodies)
        self.assertIn(long_body, stream)
        got = self.run_both(data)
        u.write(self.dir, "PLAIN.PFC", stream)
        r = u.run(self.dir, "PLAIN.PFC", "-be", stdin=None)
        self.assertEqual(r.status, 0)
        for ext in (".ASC", ".eml", ".bkm"):
            self.assertEqual(got[ext], u.read(self.dir, "PLAIN" + ext), ext)
        self.assertIn(b"line 89999 of a long mail", got[".ASC"])
        self.assertIn(b"long.example.org", got[".bkm"])

    def test_broken_record_and_lone_piece_stay(self):
        rng = random.Random(11)
        cabinet = Cabinet()
        body = b"kept as stored dave@example.com\r\n"
        cabinet.mail(compressed_pieces(rng, body, "zlib", 2), broken=True)
        # Raw form with nothing after its first piece: nothing to inflate.
        cabinet.mail([b"\x01\x02\x03\x04"])
        good, where = cabinet.mail(compressed_pieces(rng, b"fine erin@example.org\r\n", "raw", 1))
        data, offsets = cabinet.build()
        stream = self.assertModel(data, [[(offsets[good] + o, n) for o, n in where]], "broken")
        self.assertNotIn(body, stream)
        self.assertIn(b"fine erin@example.org", stream)

    def test_same_lists_from_a_stored_and_a_compressed_copy(self):
        rng = random.Random(5)
        bodies = [text_body(rng, rng.randrange(20, 300)) for _ in range(15)]
        plain, packed = Cabinet(), Cabinet()
        for k, body in enumerate(bodies):
            header = b"From: sender%d@example.com\x7fSubject: note %d\x7f" % (k, k)
            plain.records.append((plain.number(), b"".join([
                mc.block(mc.sub_item(1, 2, 0) + mc.sub_item(2, 2, 2) + mc.sub_item(3, 4, 7)),
                mc.data_block(5, header), mc.data_block(0, body)])))
            packed.mail(compressed_pieces(rng, body, rng.choice(["zlib", "raw"]), rng.randrange(1, 8)), header=header)
        a, _ = plain.build()
        b, _ = packed.build()
        u.write(self.dir, "PLAIN.PFC", a)
        u.write(self.dir, "PACKED.PFC", b)
        r = u.run(self.dir, "PLAIN.PFC", "-be", stdin=None)
        self.assertEqual((r.status, r.stderr), (0, b""))
        r = u.run(self.dir, "PACKED.PFC", "-be", "--inflate", stdin=None)
        self.assertEqual((r.status, r.stderr), (0, b""))
        for ext in (".eml", ".bkm"):
            self.assertEqual(u.read(self.dir, "PACKED" + ext), u.read(self.dir, "PLAIN" + ext), ext)
        self.assertIn(b"sender3@example.com", u.read(self.dir, "PACKED.eml"))
        self.assertIn(b"www.example.com", u.read(self.dir, "PACKED.bkm"))

    def test_without_inflate_nothing_changes_but_the_hint(self):
        data, manifest = cab.generate("9.0", 6, messages=10)
        u.write(self.dir, "MAIL.PFC", data)
        r = u.run(self.dir, "MAIL.PFC", "-be", stdin=None)
        compressed = sum(1 for m in manifest["messages"] if m["pieces"])
        self.assertEqual((r.status, r.stderr), (0, u.compressed_hint("MAIL.PFC", compressed)))
        want = model.files(data)
        for ext in (".ASC", ".eml", ".bkm"):
            self.assertEqual(u.read(self.dir, "MAIL" + ext), want["MAIL" + ext])
        # --inflate anywhere, with the exports and without a letter.
        for args in (("--inflate", "MAIL.PFC"), ("MAIL.PFC", "--mbox", "-e", "--inflate", "--contacts")):
            with self.subTest(args=args):
                r = u.run(self.dir, *args, stdin=None)
                self.assertEqual((r.status, r.stderr), (0, b""), r.console[-300:])
                self.assertEqual(u.read(self.dir, "MAIL.ASC"), model.clean(replaced(data, manifest_bodies(manifest))))


if __name__ == "__main__":
    u.main()
