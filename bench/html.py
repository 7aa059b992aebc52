#!/usr/bin/env python3
"""Speed and memory of the HTML archive (--html), side by side with the mbox
export in one sitting, and the archive's search on 100,000 messages in
headless Chromium.

    python3 bench/html.py                      # 1 GiB cabinet, 3 repetitions
    python3 bench/html.py --size 256M --reps 2
    python3 bench/html.py --drombix PATH       # another binary (default build/drombix)
    python3 bench/html.py --no-search          # the export rows alone

The 1 GiB cabinet is the 9.0-style one of bench/exports.py (made once,
cached in bench/corpora/). Each repetition runs, in a rotated order:

  drombix --mbox   the cleaned text file and the mbox file
  drombix --html   the cleaned text file and the archive

Wall seconds are the median of the repetitions (min-max beside), peak
memory the maximum resident set size /usr/bin/time reports; the archive's
size is given beside the mbox file's.

The search rows: a 9.0-style cabinet of 100,000 messages
(examples/make_cabinet.py --messages 100000, cached too) is archived, and
search.html?q=WORD is opened in headless Chromium for a few words, from
common to rare; the page itself says how many milliseconds passed from the
query to the first results on the screen (the data-ms attribute of its
status line), and the whole browser run, start-up included, is timed too.
Python 3 standard library only, and Chromium for the search rows.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import exports  # noqa: E402  (the cabinet and the timing of bench/exports.py)

WORDS = ["the", "tickets", "garden", "picnic", "zo"]


def tree_bytes(path):
    if os.path.isfile(path):
        return os.path.getsize(path), 1
    total, files = 0, 0
    for root, _dirs, names in os.walk(path):
        for n in names:
            total += os.path.getsize(os.path.join(root, n))
            files += 1
    return total, files


def clear(scratch, keep):
    for old in os.listdir(scratch):
        if old == keep:
            continue
        p = os.path.join(scratch, old)
        shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.unlink(p)


def export_rows(drombix, cabinet, reps):
    scratch = tempfile.mkdtemp(prefix="html-", dir=os.path.dirname(cabinet))
    try:
        link = os.path.join(scratch, "CAB.PFC")
        os.symlink(os.path.abspath(cabinet), link)
        commands = [("drombix --mbox", [drombix, "CAB.PFC", "--mbox"]),
                    ("drombix --html", [drombix, "CAB.PFC", "--html"])]
        runs = {name: [] for name, _ in commands}
        sizes = {}
        for rep in range(reps):
            order = commands[rep % len(commands):] + commands[:rep % len(commands)]
            for name, cmd in order:
                clear(scratch, "CAB.PFC")
                wall, peak, _out = exports.timed(cmd, scratch)
                runs[name].append((wall, peak))
                out = os.path.join(scratch, "CAB.mbox" if "mbox" in name else "CAB.html")
                sizes[name] = tree_bytes(out)
        print("cabinet: %s, %d bytes; %d repetitions, rotated, %d cores" %
              (cabinet, os.path.getsize(cabinet), reps, os.cpu_count()))
        print()
        print("| command | median s | min-max s | peak MiB | output bytes | files |")
        print("|---|---:|---:|---:|---:|---:|")
        for name, _ in commands:
            walls = [w for w, _p in runs[name]]
            peaks = [p for _w, p in runs[name] if p is not None]
            print("| %s | %.2f | %.2f-%.2f | %s | %d | %d |" %
                  (name, statistics.median(walls), min(walls), max(walls),
                   "%.0f" % max(peaks) if peaks else "-", sizes[name][0], sizes[name][1]))
        ratio = statistics.median(w for w, _ in runs["drombix --html"]) / \
            statistics.median(w for w, _ in runs["drombix --mbox"])
        print()
        print("--html / --mbox: %.2f" % ratio)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def search_rows(drombix, corpora):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        print("\nno chromium: the search rows are left out")
        return
    os.makedirs(corpora, exist_ok=True)
    cabinet = os.path.join(corpora, "cabinet-9.0-100k-messages.pfc")
    if not os.path.exists(cabinet):
        print("making %s ..." % cabinet, flush=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "examples", "make_cabinet.py"), "--style", "9.0",
                        "--random-state", "7", "--messages", "100000", "--no-manifest", "--out", cabinet + ".tmp"],
                       check=True)
        os.replace(cabinet + ".tmp", cabinet)
    scratch = tempfile.mkdtemp(prefix="html-search-", dir=corpora)
    try:
        os.symlink(os.path.abspath(cabinet), os.path.join(scratch, "C100K.PFC"))
        wall, peak, _out = exports.timed([drombix, "C100K.PFC", "--html"], scratch)
        archive = os.path.join(scratch, "C100K.html")
        size, files = tree_bytes(archive)
        index, _n = tree_bytes(os.path.join(archive, "search"))
        print()
        print("100,000 messages: --html took %.2f s, peak %s MiB; archive %d bytes in %d files, of them the "
              "search index %d bytes" % (wall, "%.0f" % peak if peak else "-", size, files, index))
        print()
        print("| query | messages found | query to first results, ms | whole browser run, s |")
        print("|---|---:|---:|---:|")
        for word in WORDS:
            profile = tempfile.mkdtemp(prefix="chromium-")
            cmd = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + profile, "--dump-dom",
                   "file://" + os.path.abspath(os.path.join(archive, "search.html")) + "?q=" + word]
            if os.geteuid() == 0:
                cmd.insert(1, "--no-sandbox")
            start = time.perf_counter()
            p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
            whole = time.perf_counter() - start
            shutil.rmtree(profile, ignore_errors=True)
            dom = p.stdout.decode("utf-8", "replace")
            m = re.search(r'data-ms="(\d+)">(\d+) messages? holds?', dom)
            if m is None:
                print("| %s | no result shown | | %.2f |" % (word, whole))
            else:
                print("| %s | %s | %s | %.2f |" % (word, m.group(2), m.group(1), whole))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--drombix", default=os.path.join(ROOT, "build", "drombix"))
    ap.add_argument("--size", default="1G")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--corpora", default=os.path.join(HERE, "corpora"))
    ap.add_argument("--no-search", action="store_true")
    args = ap.parse_args()
    drombix = os.path.abspath(args.drombix)
    cabinet, _bodies = exports.make_cabinet(args.corpora, args.size)
    export_rows(drombix, cabinet, args.reps)
    if not args.no_search:
        search_rows(drombix, args.corpora)


if __name__ == "__main__":
    main()
