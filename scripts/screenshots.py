#!/usr/bin/env python3
"""Takes the screenshots of the HTML archive that the README shows: the
index, a folder and a message of the archive of examples/aol90.pfc, in
headless Chromium, into docs/archive-*.png.

    python3 scripts/screenshots.py [path/to/drombix]    (default build/drombix)
"""

import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import browser_util  # noqa: E402


def main():
    drombix = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "drombix"))
    browser = browser_util.Browser()
    if browser.path is None:
        sys.exit("no chromium on this machine")
    with tempfile.TemporaryDirectory() as tmp:
        cabinet = os.path.join(tmp, "aol90.pfc")
        with open(os.path.join(ROOT, "examples", "aol90.pfc"), "rb") as f, open(cabinet, "wb") as out:
            out.write(f.read())
        subprocess.run([drombix, "aol90.pfc", "--html"], cwd=tmp, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True)
        archive = os.path.join(tmp, "aol90.html")
        index = os.path.join(archive, "index.html")
        folder = os.path.join(archive, browser_util.Elements(browser.dom("file://" + index)).link("Incoming"))
        message = os.path.normpath(os.path.join(os.path.dirname(folder), browser_util.Elements(
            browser.dom("file://" + folder)).link("Tickets #4")))
        for name, page, size in (("index", index, (1000, 620)), ("folder", folder, (1000, 420)),
                                 ("message", message, (1000, 760))):
            out = os.path.join(ROOT, "docs", "archive-%s.png" % name)
            browser.screenshot("file://" + page, out, *size)
            print(out)


if __name__ == "__main__":
    main()
