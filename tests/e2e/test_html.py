"""The HTML archive (--html) opened in headless Chromium, as its users open
it: from the disk, with and without scripting. The two samples and
generated cabinets go through the real binary; the tests walk from the
index to a folder to a message and back, search for a known subject and a
known body word, open hostile mail (scripts, event handlers, a refresh,
remote images and styles, a form, frames, javascript: and data: links)
while a server on 127.0.0.1 records every request, and parse every page
with html5lib's HTML5 parser, which must report no error. Without Chromium
(Debian's package `chromium`) or html5lib (`python3-html5lib`) the tests
that need them skip."""

import json
import os
import re
import sys
import tempfile
import unicodedata
import unittest
import urllib.parse

import browser_util as b
import cabinet_util as cab
import e2e_util as u
from e2e_util import Case

SAMPLES = {"aol50": os.path.join(cab.SOURCE, "examples", "aol50.pfc"),
           "aol90": os.path.join(cab.SOURCE, "examples", "aol90.pfc")}
POLICY = ("default-src 'none'; script-src 'self'; style-src 'self'; frame-src 'self'; form-action 'self'; "
          "base-uri 'none'")

BROWSER = b.Browser()
needs_browser = unittest.skipIf(BROWSER.path is None or u.wrapped(),
                                "Chromium (Debian's package chromium) is not installed")
needs_parser = unittest.skipIf(b.html5lib() is None, "html5lib (Debian's package python3-html5lib) is not installed")


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def sample(name):
    return read_file(SAMPLES[name])


def url(path, query=""):
    return "file://" + urllib.parse.quote(os.path.abspath(path)) + query


def make_archive(folder, name, data, *options):
    """Runs --html on `data` saved as `name` in `folder`; the archive's path."""
    u.write(folder, name, data)
    r = u.run(folder, name, "--html", *options, stdin=None, timeout=600)
    if r.status != 0:
        raise AssertionError("drombix --html failed: %s %r" % (r.console[-800:], r.stderr))
    stem = name.rsplit(".", 1)[0]
    return os.path.join(folder, stem + ".html")


def pages(archive):
    for root, _dirs, files in os.walk(archive):
        for f in sorted(files):
            if f.endswith(".html"):
                yield os.path.join(root, f)


def fold(text):
    """Lower case, the accents taken off, as the search folds words."""
    text = unicodedata.normalize("NFKD", text.lower())
    return "".join(c for c in text if not unicodedata.combining(c))


HOSTILE = [
    b"<HTML><HEAD><META HTTP-EQUIV=\"refresh\" CONTENT=\"0; url=http://127.0.0.1:PORT/refresh\">",
    b"<LINK REL=\"stylesheet\" HREF=\"http://127.0.0.1:PORT/sheet.css\"><BASE HREF=\"http://127.0.0.1:PORT/base/\">",
    b"<SCRIPT>fetch('http://127.0.0.1:PORT/script'); document.title = 'ran';</SCRIPT>",
    b"<STYLE>body { background: url(http://127.0.0.1:PORT/style-url) } @import url(http://127.0.0.1:PORT/imp);</STYLE>",
    b"</HEAD><BODY ONLOAD=\"fetch('http://127.0.0.1:PORT/onload')\" BACKGROUND=\"http://127.0.0.1:PORT/bg\">",
    b"Hostile mail <IMG SRC=\"http://127.0.0.1:PORT/pixel.gif\" ALT=\"tracker\" WIDTH=1>",
    b"<IMG SRC=x ONERROR=\"fetch('http://127.0.0.1:PORT/onerror')\">",
    b"<DIV STYLE=\"background-image: url('http://127.0.0.1:PORT/inline')\">styled</DIV>",
    b"<P STYLE=\"color: red\" ONCLICK=\"fetch('http://127.0.0.1:PORT/onclick')\">red words</P>",
    b"<FORM ACTION=\"http://127.0.0.1:PORT/form\" METHOD=\"post\"><INPUT NAME=\"a\" VALUE=\"b\">"
    b"<INPUT TYPE=\"image\" SRC=\"http://127.0.0.1:PORT/input-image\"><BUTTON>send</BUTTON></FORM>",
    b"<IFRAME SRC=\"http://127.0.0.1:PORT/iframe\"></IFRAME><FRAMESET><FRAME SRC=\"http://127.0.0.1:PORT/frame\">"
    b"</FRAMESET>",
    b"<OBJECT DATA=\"http://127.0.0.1:PORT/object\"></OBJECT><EMBED SRC=\"http://127.0.0.1:PORT/embed\">",
    b"<VIDEO SRC=\"http://127.0.0.1:PORT/video\" POSTER=\"http://127.0.0.1:PORT/poster\"></VIDEO>",
    b"<svg><image href=\"http://127.0.0.1:PORT/svg-image\"/><script>fetch('http://127.0.0.1:PORT/svg')</script></svg>",
    b"<A HREF=\"javascript:fetch('http://127.0.0.1:PORT/js')\">run me</A> "
    b"<A HREF=\"data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;\">data link</A> "
    b"<A HREF=\"  JaVa&#x0A;ScRiPt:alert(2)\">spaced</A>",
    b"<A HREF=\"http://127.0.0.1:PORT/clicked?a=1&amp;b=2\">a real link</A> "
    b"<TABLE><TR><TD>cell</TD></TR>loose text<TR><TD><TABLE><TR><TD>inner</TD></TR></TABLE></TD></TR></TABLE>",
    b"<UL><LI>one<LI>two<P>para<LI>three</UL><B><I>mis</B>nested</I> &bogus; &amp; &#0; &#x110000; &nbsp",
    b"<!-- <script>fetch('http://127.0.0.1:PORT/comment')</script> --><XMP><script>x</script></XMP>",
    b"</BODY></HTML>",
]
HOSTILE_SUBJECT = "<script>document.title='ran'</script> \"quoted\" & 'single' <b>bold"
HOSTILE_FOLDER = "\"><img src=x onerror=alert(1)> Folder & Co"


def hostile_cabinet(path, port):
    """A 9.0-style cabinet whose HTML bodies are all hostile, with a hostile
    subject, folder name and favourite; returns the manifest."""
    gen = cab.generator()
    saved = (gen.html_body, gen.TOPICS, gen.MAIL_FOLDERS_90, gen.FAVOURITES)
    parts = [p.replace(b"PORT", str(port).encode()) for p in HOSTILE]
    gen.html_body = lambda rng, people, size_hint: list(parts)
    gen.TOPICS = [HOSTILE_SUBJECT]
    gen.MAIL_FOLDERS_90 = saved[2] + [(HOSTILE_FOLDER, False, [])]
    gen.FAVOURITES = saved[3] + [("Bad <i>places</i>", [("Run it", "javascript:alert(1)"),
                                                        ("Data", "data:text/html,hi")])]
    try:
        gen.main(["--style", "9.0", "--random-state", "3", "--messages", "24", "--out", path])
    finally:
        gen.html_body, gen.TOPICS, gen.MAIL_FOLDERS_90, gen.FAVOURITES = saved
    with open(path + ".json", encoding="ascii") as f:
        return json.load(f)


class Pages(Case):
    """Every page of the archives parses without an error and carries the policy."""

    @needs_parser
    def test_every_page_parses_and_has_the_policy(self):
        data, _manifest = cab.generate("9.0", 11, messages=40)
        archives = [make_archive(self.dir, name + ".pfc", read_file(path), "--favorites", "--contacts")
                    for name, path in SAMPLES.items()]
        archives.append(make_archive(self.dir, "gen.pfc", data))
        hostile = os.path.join(self.dir, "bad.pfc")
        hostile_cabinet(hostile, 9)
        archives.append(make_archive(self.dir, "bad2.pfc", read_file(hostile)))
        seen = 0
        for archive in archives:
            for page in pages(archive):
                seen += 1
                with open(page, "rb") as f:
                    text = f.read()
                with self.subTest(page=os.path.relpath(page, self.dir)):
                    self.assertEqual(b.parse_errors(text), [])
                    self.assertIn(b"<meta charset=\"utf-8\">", text)
                    if page.endswith(".body.html"):
                        self.assertIn(b"default-src 'none'; style-src 'unsafe-inline'", text)
                        self.assertNotRegex(text, rb"(?i)<(script|iframe|form|img|meta http-equiv=.refresh|base|link)\b")
                    else:
                        self.assertIn(("content=\"%s\"" % POLICY).encode(), text)
                        # Only the search page loads scripts, and only its own files.
                        scripts = re.findall(rb"<script[^>]*>", text)
                        if os.path.basename(page) == "search.html":
                            self.assertEqual(scripts, [b"<script src=\"search/info.js\">", b"<script src=\"search.js\">"])
                        else:
                            self.assertEqual(scripts, [])
                    # Relative links only: nothing the archive itself links to is outside it.
                    for ref in re.findall(rb"(?:href|src)=\"([^\"]*)\"", text):
                        if re.match(rb"(?i)(https?|mailto|ftp):", ref) or ref.startswith(b"#"):
                            continue  # a link from the mail, opened in a new tab
                        target = os.path.normpath(os.path.join(os.path.dirname(page),
                                                               urllib.parse.unquote(ref.decode().split("?")[0])))
                        self.assertTrue(target.startswith(archive + os.sep), ref)
                        self.assertTrue(os.path.exists(target), ref)
        self.assertGreater(seen, 40)


class Folder(Case):
    """The archive is a folder replaced whole."""

    def test_an_earlier_archive_is_replaced_whole(self):
        u.write(self.dir, "aol90.html/stale.html", b"old")
        archive = make_archive(self.dir, "aol90.pfc", sample("aol90"))
        self.assertFalse(os.path.exists(os.path.join(archive, "stale.html")))
        self.assertTrue(os.path.isfile(os.path.join(archive, "index.html")))
        self.assertEqual(sorted(os.listdir(self.dir)), ["aol90.ASC", "aol90.html", "aol90.pfc"])

    def test_a_file_in_its_place_is_refused_before_anything_is_written(self):
        u.write(self.dir, "aol90.html", b"a file")
        u.write(self.dir, "aol90.pfc", sample("aol90"))
        r = u.run(self.dir, "aol90.pfc", "--html", stdin=None)
        self.assertEqual(r.status, 1, r.console)
        self.assertIn("aol90.html", r.console)
        self.assertEqual(u.read(self.dir, "aol90.html"), b"a file")
        self.assertEqual(sorted(os.listdir(self.dir)), ["aol90.html", "aol90.pfc"])

    def test_dates_follow_the_zone_rule(self):
        # The 5.0-style sample keeps a date string without a zone: UTC, or
        # the zone --timezone names, as in the mbox's Date lines.
        for args, shown in (((), "1998-06-09 00:00 +0000"), (("--timezone", "-0500"), "1998-06-09 00:00 -0500")):
            with self.subTest(args=args):
                archive = make_archive(self.dir, "aol50.pfc", sample("aol50"), *args)
                pages_text = "".join(read_file(p).decode("utf-8") for p in pages(os.path.join(archive, "m")))
                self.assertIn(">%s</time>" % shown, pages_text)

    def test_the_summary_line_names_the_archive(self):
        u.write(self.dir, "aol90.pfc", sample("aol90"))
        r = u.run(self.dir, "aol90.pfc", "--html", stdin=None)
        self.assertIn("\nEXPORTING THE ARCHIVE TO FOLDER: aol90.html\n"
                      "Exported an archive of 9 messages; 0 damaged records skipped.\nPFC CLEANED!\n", r.console)


@needs_browser
class Browse(Case):
    def test_index_to_folder_to_message_and_back(self):
        # No page but the search has a script (Pages checks it), so this walk
        # is the same with scripting off.
        archive = make_archive(self.dir, "aol90.pfc", sample("aol90"))
        index = os.path.join(archive, "index.html")
        dom = b.Elements(BROWSER.dom(url(index)))
        self.assertIn("The cabinet of BobSmith", dom.all_text())
        folder = os.path.join(archive, dom.link("Incoming"))
        dom = b.Elements(BROWSER.dom(url(folder)))
        self.assertIn("Incoming", dom.all_text())
        message = os.path.normpath(os.path.join(os.path.dirname(folder), dom.link("Tickets #4")))
        dom = b.Elements(BROWSER.dom(url(message)))
        text = dom.all_text()
        self.assertIn("Tickets #4", text)
        self.assertIn("Zo\u00eb Wong", text)  # Windows-1252 shown as UTF-8
        nxt = os.path.normpath(os.path.join(os.path.dirname(message), dom.link("Next message")))
        back = os.path.normpath(os.path.join(os.path.dirname(message), dom.link("Back to Incoming")))
        self.assertEqual(back, folder)
        dom = b.Elements(BROWSER.dom(url(nxt)))
        prev = os.path.normpath(os.path.join(os.path.dirname(nxt), dom.link("\u2190 Previous message")))
        self.assertEqual(prev, message)
        self.assertIn("No next message", dom.all_text())

    def test_search_finds_a_subject_and_a_body_word(self):
        data, manifest = cab.generate("9.0", 12, messages=60)
        archive = make_archive(self.dir, "gen.pfc", data)
        messages = manifest["messages"]
        # The rarest word of the bodies, and the messages that hold a word
        # beginning with it in the fields the search reads.
        tokens = []
        for m in messages:
            fields = [m["subject"], m["from"], m["to"], m["cc"] or "", " ".join(m["attachments"]),
                      cab.body_of(manifest, m).decode("latin-1")]
            tokens.append(set(re.findall(r"[a-z0-9]+", fold(" ".join(fields)))))
        def holders(w):
            return [i for i, t in enumerate(tokens) if any(x.startswith(w) for x in t)]
        candidates = sorted({w for m in messages for w in re.findall(r"[a-z]{5,}", fold(cab.body_of(manifest, m).decode("latin-1")))})
        word = min(candidates, key=lambda w: (len(holders(w)), w))
        expected = sorted(messages[i]["subject"] for i in holders(word))
        self.assertLess(len(expected), len(messages) // 4)
        owner = messages[holders(word)[0]]
        dom = BROWSER.dom(url(os.path.join(archive, "search.html"), "?q=" + word), budget=4000)
        found = b.Elements(dom)
        results = sorted(a["_text"] for a in found.tags("a") if a.get("href", "").startswith("m/"))
        self.assertEqual(results, expected, dom[-3000:])
        # A subject: every message with that subject's words, the one among them.
        subject = messages[5]["subject"]
        query = urllib.parse.quote(subject)
        found = b.Elements(BROWSER.dom(url(os.path.join(archive, "search.html"), "?q=" + query), budget=4000))
        results = [a["_text"] for a in found.tags("a") if a.get("href", "").startswith("m/")]
        self.assertIn(subject, results)
        # The start of a word is enough; accents and case do not count.
        found = b.Elements(BROWSER.dom(url(os.path.join(archive, "search.html"), "?q=" + word[:4].upper()), budget=4000))
        self.assertIn(owner["subject"], [a["_text"] for a in found.tags("a") if a.get("href", "").startswith("m/")])
        # Without scripting the page says why nothing is found.
        with open(os.path.join(archive, "search.html"), encoding="utf-8") as f:
            self.assertIn("<noscript><p class=\"damaged\">The search needs scripting", f.read())

    def test_hostile_mail_runs_nothing_and_reaches_nothing(self):
        server = b.Recorder()
        self.addCleanup(server.close)
        path = os.path.join(self.dir, "bad.pfc")
        manifest = hostile_cabinet(path, server.port)
        archive = make_archive(self.dir, "bad.pfc", read_file(path), "--favorites")
        hostile = [i for i, m in enumerate(manifest["messages"]) if m["html"]]
        self.assertTrue(hostile)
        # The control: a page outside the archive that loads from the server is seen.
        control = u.write(self.dir, "control.html",
                          ("<!DOCTYPE html><title>c</title><img src=\"http://127.0.0.1:%d/control\">" %
                           server.port).encode())
        BROWSER.dom(url(control))
        self.assertEqual(server.requests, ["GET /control"])
        server.requests.clear()
        bodies = [p for p in pages(archive) if p.endswith(".body.html")]
        self.assertEqual(len(bodies), len(hostile))
        opened = [p.replace(".body.html", ".html") for p in bodies] + bodies[:2]
        opened += [os.path.join(archive, n) for n in ("index.html", "favorites.html")]
        opened += [os.path.join(archive, "f", n) for n in sorted(os.listdir(os.path.join(archive, "f")))[:4]]
        for page in opened:
            dom = BROWSER.dom(url(page), budget=3000)
            elements = b.Elements(dom)
            self.assertNotIn("ran", [t for t in re.findall(r"<title>(.*?)</title>", dom)])
            if page.endswith(".body.html"):
                self.assertEqual(elements.tags("script") + elements.tags("iframe") + elements.tags("form") +
                                 elements.tags("img") + elements.tags("object") + elements.tags("embed"), [])
                links = elements.links()
                self.assertTrue(links)
                for href, a in links:
                    self.assertTrue(href.startswith("http://127.0.0.1"), href)
                    self.assertEqual((a.get("target"), a.get("rel")), ("_blank", "noopener noreferrer"))
                text = elements.all_text()
                for shown in ("javascript:fetch(", "data:text/html", "[image: tracker]", "a real link", "inner"):
                    self.assertIn(shown, text)
            elif "/m/" in page:
                frames = elements.tags("iframe")
                self.assertEqual(len(frames), 1)
                self.assertEqual(frames[0]["sandbox"], "allow-popups allow-popups-to-escape-sandbox")
                self.assertIn(HOSTILE_SUBJECT, elements.all_text())
            elif page.endswith("favorites.html"):
                self.assertIn("[link not followed: javascript:alert(1)]", elements.all_text())
                self.assertNotIn("javascript:", " ".join(h for h, _a in elements.links()))
            else:
                self.assertEqual(elements.tags("script"), [])
        self.assertEqual(server.requests, [])
        # The hostile folder name is text on the index, never markup.
        dom = b.Elements(BROWSER.dom(url(os.path.join(archive, "index.html"))))
        self.assertIn(HOSTILE_FOLDER, dom.all_text())
        self.assertEqual(dom.tags("img"), [])


if __name__ == "__main__":
    u.main()
