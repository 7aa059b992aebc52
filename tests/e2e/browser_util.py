"""Headless Chromium for the tests of the HTML archive: a page's DOM after
its scripts ran (--dump-dom), a screenshot, and a server on 127.0.0.1 that
records every request made to it, to show that a page reaches nothing
outside the archive.

Chromium is Debian's package `chromium`; where it is missing the tests
skip. Each run gets a fresh profile. As root Chromium refuses to start
without --no-sandbox, so only then is it given.
"""

import html.parser
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"]


def chromium():
    """The browser's path, or None."""
    return shutil.which("chromium") or shutil.which("chromium-browser")


def html5lib():
    """Debian's python3-html5lib, also for a Python of its own beside the
    system's; None when it is not installed."""
    try:
        import html5lib as module
        return module
    except ImportError:
        pass
    for folder in ("/usr/lib/python3/dist-packages", "/usr/share/python3-html5lib"):
        if os.path.isdir(os.path.join(folder, "html5lib")) and folder not in sys.path:
            sys.path.append(folder)
            try:
                import html5lib as module
                return module
            except ImportError:
                sys.path.remove(folder)
    return None


def parse_errors(data):
    """The parse errors html5lib's HTML5 parser reports for a page."""
    module = html5lib()
    parser = module.HTMLParser(strict=False)
    parser.parse(data, transport_encoding="utf-8")
    return [(pos, code, args) for pos, code, args in parser.errors]


class Browser:
    def __init__(self):
        self.path = chromium()

    def command(self, *args):
        profile = tempfile.mkdtemp(prefix="drombix-chromium-")
        flags = list(FLAGS) + ["--user-data-dir=" + profile]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        return [self.path] + flags + list(args), profile

    def run(self, *args, timeout=60):
        cmd, profile = self.command(*args)
        try:
            r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        finally:
            shutil.rmtree(profile, ignore_errors=True)
        return r

    def dom(self, url, budget=2000):
        """The page's DOM as HTML once its scripts ran and `budget` ms of
        virtual time passed (what loads, loads meanwhile)."""
        r = self.run("--virtual-time-budget=%d" % budget, "--dump-dom", url)
        if r.returncode != 0:
            raise AssertionError("chromium failed on %s: %s" % (url, r.stderr[-2000:]))
        return r.stdout.decode("utf-8")

    def screenshot(self, url, path, width=1100, height=900):
        r = self.run("--hide-scrollbars", "--window-size=%d,%d" % (width, height), "--virtual-time-budget=2000",
                     "--screenshot=" + path, url)
        if r.returncode != 0 or not os.path.exists(path):
            raise AssertionError("chromium made no screenshot of %s: %s" % (url, r.stderr[-2000:]))


class Recorder:
    """An HTTP server on 127.0.0.1 that answers every request with a small
    page and records its path."""

    def __init__(self):
        self.requests = []
        recorder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def answer(self):
                recorder.requests.append(self.command + " " + self.path)
                body = b"<!DOCTYPE html><title>outside</title><p>outside"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_GET = do_POST = do_HEAD = answer

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Elements(html.parser.HTMLParser):
    """The elements of a DOM dump: (tag, attributes) in order, and the text;
    each link's attributes also hold its text under "_text"."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.found = []
        self.text = []
        self.open_links = []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.found.append((tag, a))
        if tag == "a":
            a["_text"] = ""
            self.open_links.append(a)

    def handle_endtag(self, tag):
        if tag == "a" and self.open_links:
            self.open_links.pop()

    def handle_data(self, data):
        self.text.append(data)
        for a in self.open_links:
            a["_text"] += data

    def link(self, text):
        """The href of the first link whose text begins with `text`."""
        for t, a in self.found:
            if t == "a" and "href" in a and a["_text"].strip().startswith(text):
                return a["href"]
        raise AssertionError("no link %r among %r" % (text, [a["_text"] for t, a in self.found if t == "a"]))

    def tags(self, name):
        return [a for t, a in self.found if t == name]

    def links(self):
        return [(a.get("href"), a) for t, a in self.found if t == "a" and "href" in a]

    def all_text(self):
        return "".join(self.text)
