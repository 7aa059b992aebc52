#!/usr/bin/env python3
"""Speed and memory of the mbox export, side by side with its floor: one
thread of Python's zlib inflating the same compressed bytes alone.

    python3 bench/exports.py                    # 1 GiB cabinet, 5 repetitions
    python3 bench/exports.py --size 256M --reps 3
    python3 bench/exports.py --drombix PATH     # another binary (default build/drombix)

The cabinet is a 9.0-style one from examples/make_cabinet.py (--size, with
its manifest), cached in bench/corpora/ (or --corpora DIR) with a file of
its compressed bodies, taken from the manifest: for each message the bytes
one zlib call inflates (the joined pieces of the zlib form, pieces 2 to n
of the raw form).  Each repetition runs, in a rotated order:

  inflate        python3 bench/exports.py --inflate FILE: reads that file,
                 then inflates every body in one thread; the figure is the
                 inflating alone, timed inside the process
  drombix        drombix CABINET </dev/null: the cleaned text file alone
  drombix --mbox drombix CABINET --mbox </dev/null: the cleaned text file
                 and the mbox file
  drombix -be, drombix -be --inflate
                 the text and both lists, without and with the compressed
                 bodies inflated in place
  5.0: drombix -be, 5.0: drombix -be --inflate
                 the same on a 5.0-style cabinet of the same size (no
                 compressed bodies), made beside the first

The targets of --inflate are printed below the table: -be --inflate at most
1.3 times --mbox, its peak at most 64 MiB over -be's, and --inflate at most
1.05 times the run without it on the 5.0-style cabinet.

DROMBIX runs on a symbolic link to the cabinet in a scratch folder beside
it, so its files are real files on the same file system.  Wall seconds are
the median of the repetitions (min-max beside), peak memory the maximum
resident set size /usr/bin/time reports.
Python 3 standard library only.
"""

import argparse
import json
import os
import platform
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def inflate_only(path):
    """Reads the bodies file, then inflates every body; prints the seconds
    of the inflating and the bytes in and out."""
    with open(path, "rb") as f:
        data = f.read()
    jobs = []
    at = 0
    while at < len(data):
        form, n = struct.unpack_from("<BI", data, at)
        at += 5
        jobs.append((form, memoryview(data)[at:at + n]))
        at += n
    start = time.perf_counter()
    out = 0
    for form, body in jobs:
        if form == 1:
            out += len(zlib.decompress(body))
        else:
            out += len(zlib.decompressobj(-15).decompress(body))
    seconds = time.perf_counter() - start
    print(json.dumps({"seconds": seconds, "in": len(data), "out": out, "bodies": len(jobs)}))


def make_plain_cabinet(corpora, size):
    """A 5.0-style cabinet of the same size: no compressed bodies."""
    cabinet = os.path.join(corpora, "cabinet-5.0-%s.pfc" % size)
    if not os.path.exists(cabinet):
        print("making %s ..." % cabinet, flush=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "examples", "make_cabinet.py"), "--style", "5.0",
                        "--random-state", "5", "--size", size, "--no-manifest", "--out", cabinet + ".tmp"],
                       check=True)
        os.replace(cabinet + ".tmp", cabinet)
    return cabinet


def make_cabinet(corpora, size):
    os.makedirs(corpora, exist_ok=True)
    cabinet = os.path.join(corpora, "cabinet-9.0-%s.pfc" % size)
    bodies = cabinet + ".bodies"
    if not os.path.exists(cabinet + ".json"):
        print("making %s ..." % cabinet, flush=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "examples", "make_cabinet.py"), "--style", "9.0",
                        "--random-state", "5", "--size", size, "--out", cabinet], check=True)
    if not os.path.exists(bodies):
        with open(cabinet + ".json", encoding="ascii") as f:
            manifest = json.load(f)
        with open(cabinet, "rb") as f, open(bodies + ".tmp", "wb") as out:
            for m in manifest["messages"]:
                if not m["compressed"]:
                    continue
                pieces = []
                for off, n in m["pieces"]:
                    f.seek(off)
                    pieces.append(f.read(n))
                zform = m["form"] == "zlib"
                body = b"".join(pieces if zform else pieces[1:])
                out.write(struct.pack("<BI", 1 if zform else 0, len(body)) + body)
        os.replace(bodies + ".tmp", bodies)
    return cabinet, bodies


def timed(cmd, cwd):
    """Wall seconds, peak MiB (None without /usr/bin/time) and the standard
    output of one run."""
    gnu_time = os.path.exists("/usr/bin/time")
    fd, report = tempfile.mkstemp()
    os.close(fd)
    full = (["/usr/bin/time", "-f", "%M", "-o", report] if gnu_time else []) + cmd
    start = time.perf_counter()
    with open(os.devnull, "rb") as devnull:
        p = subprocess.run(full, cwd=cwd, stdin=devnull, stdout=subprocess.PIPE)
    wall = time.perf_counter() - start
    peak = None
    if gnu_time:
        with open(report) as f:
            peak = int(f.read().split()[-1]) / 1024
    os.unlink(report)
    if p.returncode != 0:
        raise SystemExit("%s ended with %d" % (" ".join(cmd), p.returncode))
    return wall, peak, p.stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--inflate", metavar="FILE", help=argparse.SUPPRESS)
    ap.add_argument("--drombix", default=os.path.join(ROOT, "build", "drombix"))
    ap.add_argument("--size", default="1G")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--corpora", default=os.path.join(HERE, "corpora"))
    args = ap.parse_args()
    if args.inflate:
        inflate_only(args.inflate)
        return
    drombix = os.path.abspath(args.drombix)
    load = os.getloadavg()[0]
    cabinet, bodies = make_cabinet(args.corpora, args.size)
    plain = make_plain_cabinet(args.corpora, args.size)
    scratch = tempfile.mkdtemp(prefix="exports-", dir=os.path.dirname(cabinet))
    try:
        link = os.path.join(scratch, "CAB.PFC")
        os.symlink(os.path.abspath(cabinet), link)
        os.symlink(os.path.abspath(plain), os.path.join(scratch, "OLD.PFC"))
        commands = [
            ("inflate", [sys.executable, os.path.abspath(__file__), "--inflate", os.path.abspath(bodies)]),
            ("drombix", [drombix, "CAB.PFC"]),
            ("drombix --mbox", [drombix, "CAB.PFC", "--mbox"]),
            ("drombix -be", [drombix, "CAB.PFC", "-be"]),
            ("drombix -be --inflate", [drombix, "CAB.PFC", "-be", "--inflate"]),
            ("5.0: drombix -be", [drombix, "OLD.PFC", "-be"]),
            ("5.0: drombix -be --inflate", [drombix, "OLD.PFC", "-be", "--inflate"]),
        ]
        runs = {name: [] for name, _ in commands}
        inner = []
        for rep in range(args.reps):
            order = commands[rep % len(commands):] + commands[:rep % len(commands)]
            for name, cmd in order:
                for old in os.listdir(scratch):
                    if old not in ("CAB.PFC", "OLD.PFC"):
                        os.unlink(os.path.join(scratch, old))
                wall, peak, out = timed(cmd, scratch)
                runs[name].append((wall, peak))
                if name == "inflate":
                    inner.append(json.loads(out.decode().strip().splitlines()[-1]))
        size = os.path.getsize(cabinet)
        print("cabinet: %s, %d bytes; %d compressed bodies, %d bytes inflating to %d" %
              (cabinet, size, inner[0]["bodies"], inner[0]["in"], inner[0]["out"]))
        print("machine: %s, %d cores, load average %.1f at the start; %d repetitions, rotated" %
              (platform.platform(), os.cpu_count(), load, args.reps))
        print()
        print("| command | median s | min-max s | peak MiB |")
        print("|---|---:|---:|---:|")
        secs = [r["seconds"] for r in inner]
        print("| inflate (one thread, the inflating alone) | %.3f | %.3f-%.3f | |" %
              (statistics.median(secs), min(secs), max(secs)))
        for name, _ in commands:
            walls = [w for w, _ in runs[name]]
            peaks = [p for _, p in runs[name] if p is not None]
            label = "inflate (whole process)" if name == "inflate" else name
            print("| %s | %.3f | %.3f-%.3f | %s |" % (label, statistics.median(walls), min(walls), max(walls),
                                                    "%.1f" % max(peaks) if peaks else "?"))
        wall = {name: statistics.median([w for w, _ in runs[name]]) for name, _ in commands}
        peak = {name: max([p for _, p in runs[name] if p is not None] or [0.0]) for name, _ in commands}
        print()
        print("targets of --inflate:")
        print("  -be --inflate / --mbox: %.2f (at most 1.30)" % (wall["drombix -be --inflate"] / wall["drombix --mbox"]))
        print("  peak of -be --inflate over -be: %+.1f MiB (at most +64)" %
              (peak["drombix -be --inflate"] - peak["drombix -be"]))
        print("  5.0: -be --inflate / -be: %.3f (at most 1.05)" %
              (wall["5.0: drombix -be --inflate"] / wall["5.0: drombix -be"]))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
