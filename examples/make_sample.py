#!/usr/bin/env python3
"""Writes examples/sample.pfc: a small synthetic cabinet file to try DROMBIX on.

The file imitates the layout of a Personal File Cabinet: an index block that
starts with "AOLVM100" and fills an 8192-byte stretch, then records, each
with a binary header (length and type fields, zero bytes, high bytes) and
one of the markers "AOLFAOLH", "AOLFRS" or "AOLH" behind a zero byte, then
the record's text: mail with CR LF or LF line ends, a long unwrapped
paragraph, an address book and a list of favourite places.  Every name in
it is made up.  The output depends on nothing but this file.

usage: make_sample.py [OUTPUT]     (default: sample.pfc beside this script)
"""

import os
import random
import struct
import sys

# A fixed generator, so that the sample is the same on every machine.
RNG = random.Random(2026)

MAILS = [
    ("Ann Lee <Ann.Lee@Example.COM>", "bob@mail.example.net", "Lunch on Friday?",
     ["Hi Bob,", "", "are we still on for Friday? The menu is at",
      "http://www.Example.ORG/menu/Friday.html and the map at",
      "http://maps.example.org/?q=main+street.", "", "Ann"]),
    ("bob@mail.example.net", "Ann.Lee@example.com", "Re: Lunch on Friday?",
     ["On Thursday Ann Lee <ann.lee@example.com> wrote:", "> are we still on for Friday?", "",
      "Yes! Bring Kim (kim_w@example.co.uk) too.", "", "-- ", "Bob  http://www.example.net/~bob/"]),
    ("Club News <news@club.example.org>", "ann.lee@example.com", "Club newsletter",
     ["Dear member,", "",
      "this month we meet on the 3rd. Questions go to help@club.example.org, and the photos are on "
      "http://www.club.example.org/photos/2026/ as always; write to photos@club.example.org to add "
      "yours. Minutes: http://www.club.example.org/minutes.txt. See you there!",
      "", "Unsubscribe: http://www.club.example.org/leave?who=ann.lee"]),
]

ADDRESS_BOOK = ["Ann Lee <ann.lee@example.com>", "Bob <bob@mail.example.net>",
                "Kim W <kim_w@example.co.uk>", "Pat <pat@example.commercial>",
                "Sue <sue@example.edu>, Joe <joe.smith@example.gov>"]

FAVOURITES = ["http://www.example.com/", "http://www.example.org/menu/Friday.html",
              "HTTP://WWW.EXAMPLE.COM/SHOUT", "https://secure.example.com/login",
              "http://weather.example.net/today?city=springfield"]


def binary(n):
    """Record data: mostly zeros and high bytes, never an '@' or text."""
    out = bytearray()
    for _ in range(n):
        r = RNG.random()
        if r < 0.5:
            out.append(0)
        elif r < 0.8:
            out.append(RNG.randrange(0x80, 0x100))
        else:
            out.append(RNG.choice([1, 2, 3, 7, 9, 0x0B, 0x0C, 0x0E, 0x1A, 0x1F]))
    return bytes(out)


def header(kind, marker, length):
    """A record header: length and type fields, binary, a zero and a marker."""
    return struct.pack("<IH", length, kind) + binary(RNG.randrange(6, 20)) + b"\0" + marker


def text(lines, crlf):
    end = b"\r\n" if crlf else b"\n"
    return b"".join(line.encode("ascii") + end for line in lines)


def index_block():
    """"AOLVM100" and the rest of its 8192-byte stretch: offset tables,
    folder names and zero bytes, all of which the cleaner passes over."""
    block = bytearray(b"AOLVM100")
    names = [b"Incoming/Saved Mail", b"Mail You've Sent", b"Address Book", b"Favorite Places"]
    while len(block) < 8192:
        block += struct.pack("<II", RNG.randrange(1 << 20), RNG.randrange(1 << 16))
        if RNG.random() < 0.1:
            block += RNG.choice(names)
        block += bytes(RNG.randrange(0, 24))
    return bytes(block[:8192])


def sample():
    parts = [index_block()]
    for number, (sender, to, subject, body) in enumerate(MAILS):
        lines = ["From: " + sender, "To: " + to, "Subject: " + subject,
                 "Date: Mon, %d Mar 1998 10:%02d:00 -0500" % (number + 2, number * 7), ""] + body
        data = text(lines, crlf=number % 2 == 0)
        parts.append(header(1, b"AOLFAOLH", len(data)) + data + binary(12))
    book = text(ADDRESS_BOOK, crlf=True)
    parts.append(header(2, b"AOLFRS", len(book)) + book + binary(8))
    for link in FAVOURITES:
        entry = link.encode("ascii")
        parts.append(header(3, b"AOLH", len(entry)) + entry + b"\0" + binary(10) + b"\n")
    return b"".join(parts)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                "sample.pfc")
    with open(target, "wb") as f:
        f.write(sample())


if __name__ == "__main__":
    main()
