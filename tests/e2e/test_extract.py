"""The address and bookmark files through the real binary: the two worked
texts, the letters b and e alone and together, texts without finds, and the
console order of a full run."""

import os
import unittest

import e2e_util as u
from e2e_util import Case

ADDRESS_TEXT = [
    "Mail Ann.Lee@EXAMPLE.COM or x@localhost, then mary@Example.NET",
    "ann@example.com wrote: see /xxkim@example.com and pat@example.commercial",
    "bob2.lee@example.com, sue@example.org",
    "Write to sue@example.com. Thanks",
]
ADDRESS_FILE = u.dos("", "example.com", "\tann.lee@example.com", "\tann@example.com", "\tkim@example.com",
                     "\tpat@example.com", "", "example.net", "\tmary@example.net")
ADDRESS_TRACE = ("First Domain: example.com \tFirst User: ann.lee\n"
                 "New Domain: example.net \tFirst User : mary\n"
                 "New User: ann \tAfter: ann.lee\n"
                 "New User: kim \tAfter: ann\n"
                 "New User: pat \tAfter: kim\n"
                 "The file MAIL.ASC contains 2 unique domains and 5 unique email addresses.\n")

LINK_TEXT = [
    "See http://WWW.Example.COM/Index.html and http://www.example.com:80/a?b=1.",
    "HTTP://www.example.org/ http://localhost/x http://example.org/news/",
    "http://www.example.net, http://www.example.com/Index.html",
]
BOOKMARK_FILE = u.dos("", "www.example.com", "\thttp://www.example.com/index.html",
                      "\thttp://www.example.com:80/a?b=1.", "", "example.org", "\thttp://example.org/news/",
                      "", "www.example.net", "\thttp://www.example.net")
BOOKMARK_TRACE = ("First Domain: www.example.com \tFirst User: /index.html\n"
                  "New User: :80/a?b=1. \tAfter: /index.html\n"
                  "New Domain: example.org \tFirst User : /news/\n"
                  "New Domain: www.example.net \tFirst User : \n"
                  "The file MAIL.ASC contains 3 unique domains and 4 unique web pages.\n")

EMAIL_STAGE = "\nEXTRACTING EMAIL ADDRESSES TO FILE: MAIL.eml\n"
BOOK_STAGE = "\nEXTRACTING WWW BOOKMARKS TO FILE: MAIL.bkm\n"
CLEAN_STAGE = "\nCLEANING PFC FILE: MAIL.PFC\n"
DONE = "PFC CLEANED!\n\n"


class WorkedTexts(Case):
    def run_on(self, lines, word):
        u.write(self.dir, "MAIL.PFC", u.cabinet(*lines))
        r = u.run(self.dir, "MAIL.PFC", word, stdin=None)
        self.assertEqual((r.status, r.stderr), (0, u.not_a_cabinet("MAIL.PFC")), r.console)
        self.assertEqual(u.read(self.dir, "MAIL.ASC"), u.dos(*lines))
        return r

    def test_addresses(self):
        r = self.run_on(ADDRESS_TEXT, "-ev")
        self.assertEqual(u.read(self.dir, "MAIL.eml"), ADDRESS_FILE)
        self.assertEqual(r.after_prompt(), CLEAN_STAGE + EMAIL_STAGE + ADDRESS_TRACE + DONE)

    def test_bookmarks(self):
        r = self.run_on(LINK_TEXT, "-bv")
        self.assertEqual(u.read(self.dir, "MAIL.bkm"), BOOKMARK_FILE)
        self.assertEqual(r.after_prompt(), CLEAN_STAGE + BOOK_STAGE + BOOKMARK_TRACE + DONE)

    def test_full_run_order(self):
        # Letters in any order: the address pass always runs first.
        r = self.run_on(ADDRESS_TEXT + LINK_TEXT, "vbe")
        self.assertEqual(r.after_prompt(),
                         CLEAN_STAGE + EMAIL_STAGE + ADDRESS_TRACE
                         + BOOK_STAGE + BOOKMARK_TRACE + DONE)
        self.assertEqual(u.read(self.dir, "MAIL.eml"), ADDRESS_FILE)
        self.assertEqual(u.read(self.dir, "MAIL.bkm"), BOOKMARK_FILE)
        self.assertEqual(u.listing(self.dir), ["MAIL.ASC", "MAIL.PFC", "MAIL.bkm", "MAIL.eml"])

    def test_full_run_without_trace(self):
        r = self.run_on(ADDRESS_TEXT + LINK_TEXT, "-eb")
        self.assertEqual(r.after_prompt(), CLEAN_STAGE + EMAIL_STAGE + BOOK_STAGE + DONE)


class Letters(Case):
    def test_bookmarks_alone_or_after_addresses(self):
        # The bookmark pass reads the whole text from its first line either way.
        text = u.cabinet(*(LINK_TEXT + ADDRESS_TEXT + LINK_TEXT[::-1]))
        files = {}
        for word in ("-b", "-be", "-eb"):
            with self.subTest(word=word):
                u.write(self.dir, "MAIL.PFC", text)
                r = u.run(self.dir, "MAIL.PFC", word, stdin=None)
                self.assertEqual(r.status, 0)
                files[word] = u.read(self.dir, "MAIL.bkm")
        self.assertEqual(files["-b"], BOOKMARK_FILE)
        self.assertEqual(files["-be"], files["-b"])
        self.assertEqual(files["-eb"], files["-b"])

    def test_nothing_to_find(self):
        rows = [(b"", "an empty cabinet file"),
                (u.cabinet("no address here", "HTTP://upper.example.com https://secure.example.com"),
                 "text without '@' or a lower-case http://")]
        for data, why in rows:
            with self.subTest(why):
                u.write(self.dir, "MAIL.PFC", data)
                r = u.run(self.dir, "MAIL.PFC", "-bev", stdin=None)
                self.assertEqual(r.status, 0)
                self.assertEqual(u.read(self.dir, "MAIL.eml"), b"")
                self.assertEqual(u.read(self.dir, "MAIL.bkm"), b"")
                self.assertEqual(r.after_prompt(),
                                 CLEAN_STAGE + EMAIL_STAGE
                                 + "The file MAIL.ASC contains 0 unique domains and 0 unique email addresses.\n"
                                 + BOOK_STAGE
                                 + "The file MAIL.ASC contains 0 unique domains and 0 unique web pages.\n" + DONE)


class Sample(Case):
    """The bundled sample cabinet file is what its generator writes, and a
    full run on it finds its planted names."""

    HERE = os.path.dirname(os.path.abspath(__file__))
    EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples")

    def test_generator_writes_the_committed_sample(self):
        import subprocess
        import sys
        made = os.path.join(self.dir, "made.pfc")
        subprocess.run([sys.executable, os.path.join(self.EXAMPLES, "make_sample.py"), made], check=True)
        with open(made, "rb") as f, open(os.path.join(self.EXAMPLES, "sample.pfc"), "rb") as g:
            self.assertEqual(f.read(), g.read())

    def test_full_run_on_the_sample(self):
        # model.py is a slow, separately written statement of the same rules.
        import model
        with open(os.path.join(self.EXAMPLES, "sample.pfc"), "rb") as f:
            data = f.read()
        u.write(self.dir, "sample.pfc", data)
        r = u.run(self.dir, "sample.pfc", "-be", stdin=None)
        self.assertEqual(r.status, 0, r.console)
        cleaned = model.clean(data)
        self.assertEqual(u.read(self.dir, "sample.ASC"), cleaned)
        self.assertIn(b"kim_w@example.co.uk", cleaned)
        self.assertEqual(u.read(self.dir, "sample.eml"), model.extract(cleaned, "email")[0])
        self.assertEqual(u.read(self.dir, "sample.bkm"), model.extract(cleaned, "page")[0])
        self.assertIn(b"\thttp://www.club.example.org/minutes.txt.\r\n", u.read(self.dir, "sample.bkm"))


if __name__ == "__main__":
    u.main()
