#!/usr/bin/env python3
"""Speed and memory of the folder exports, side by side in one run with
the mbox export they are made from.

    python3 bench/folders.py                        # 1 GiB cabinet, 3 repetitions
    python3 bench/folders.py --messages 100000      # a cabinet of that many messages
    python3 bench/folders.py --drombix PATH         # another binary (default build/drombix)

The cabinet is a 9.0-style one from examples/make_cabinet.py (--random-state
5, --size SIZE, or --size 1 --messages N: messages of about 4 KiB each),
cached in bench/corpora/ (or --corpora DIR).  Each repetition runs, in a
rotated order, on a symbolic link to it in a scratch folder beside it:

  drombix            the cleaned text file alone
  drombix --mbox     and the mbox file
  drombix --folders  and the tree of mailbox files, in place of the mbox
  drombix --eml      and the folder of .eml files, in place of the mbox

Every run starts after the outputs of the one before are removed and
`sync` has written everything out, so that no run waits for another's
files.  Wall seconds are the median of the repetitions (min-max beside),
peak memory the largest resident set /usr/bin/time reports.  Printed
below the table: each folder export's time over --mbox's; with --messages
also the system calls of --eml as strace -c -f counts them (when strace is
there): those that make the files against all the others.
Python 3 standard library only.
"""

import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from exports import timed  # noqa: E402  (the same timing as the mbox benchmark)

MAKING = ("openat", "open", "write", "futimens", "utimensat", "close", "mkdir", "mkdirat")


def make_cabinet(corpora, size, messages):
    os.makedirs(corpora, exist_ok=True)
    tag = size if messages is None else "%dmsgs" % messages
    cabinet = os.path.join(corpora, "cabinet-9.0-%s.pfc" % tag)
    if not os.path.exists(cabinet):
        print("making %s ..." % cabinet, flush=True)
        grow = ["--size", size] if messages is None else ["--size", "1", "--messages", str(messages)]
        subprocess.run([sys.executable, os.path.join(ROOT, "examples", "make_cabinet.py"), "--style", "9.0",
                        "--random-state", "5", "--no-manifest", "--out", cabinet + ".tmp"] + grow, check=True)
        os.replace(cabinet + ".tmp", cabinet)
    return cabinet


def clear(scratch):
    for old in os.listdir(scratch):
        if old == "CAB.PFC":
            continue
        path = os.path.join(scratch, old)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)
    os.sync()


def syscalls(cmd, cwd):
    """strace -c -f of one run: {call: count}, or None without strace."""
    if shutil.which("strace") is None:
        return None
    fd, report = tempfile.mkstemp()
    os.close(fd)
    with open(os.devnull, "rb") as devnull:
        subprocess.run(["strace", "-c", "-f", "-o", report] + cmd, cwd=cwd, stdin=devnull,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    counts = {}
    with open(report) as f:
        for line in f:
            parts = line.split()
            # % time, seconds, usecs/call, calls, [errors,] syscall
            if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                counts[parts[-1]] = int(parts[3])
    os.unlink(report)
    return counts


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--drombix", default=os.path.join(ROOT, "build", "drombix"))
    ap.add_argument("--size", default="1G")
    ap.add_argument("--messages", type=int, default=None)
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--corpora", default=os.path.join(HERE, "corpora"))
    args = ap.parse_args()
    drombix = os.path.abspath(args.drombix)
    cabinet = make_cabinet(args.corpora, args.size, args.messages)
    scratch = tempfile.mkdtemp(prefix="folders-", dir=os.path.dirname(cabinet))
    try:
        os.symlink(os.path.abspath(cabinet), os.path.join(scratch, "CAB.PFC"))
        commands = [(name, [drombix, "CAB.PFC"] + extra) for name, extra in (
            ("drombix", []), ("drombix --mbox", ["--mbox"]), ("drombix --folders", ["--folders"]),
            ("drombix --eml", ["--eml"]))]
        runs = {name: [] for name, _ in commands}
        for rep in range(args.reps):
            for name, cmd in commands[rep % len(commands):] + commands[:rep % len(commands)]:
                clear(scratch)
                wall, peak, _out = timed(cmd, scratch)
                runs[name].append((wall, peak))
        print("cabinet: %s, %d bytes" % (cabinet, os.path.getsize(cabinet)))
        print("machine: %s, %d cores, load average %.1f; %d repetitions, rotated" % (
            platform.platform(), os.cpu_count(), os.getloadavg()[0], args.reps))
        print()
        print("| command | median s | min-max s | peak MiB |")
        print("|---|---:|---:|---:|")
        for name, _ in commands:
            walls = [w for w, _ in runs[name]]
            peaks = [p for _, p in runs[name] if p is not None]
            print("| %s | %.3f | %.3f-%.3f | %s |" % (name, statistics.median(walls), min(walls), max(walls),
                                                    "%.1f" % max(peaks) if peaks else "?"))
        mbox = statistics.median(w for w, _ in runs["drombix --mbox"])
        for name in ("drombix --folders", "drombix --eml"):
            print("%s: %.2f times the time of drombix --mbox" % (
                name, statistics.median(w for w, _ in runs[name]) / mbox))
        if args.messages is not None:
            clear(scratch)
            counts = syscalls([drombix, "CAB.PFC", "--eml"], scratch)
            if counts is not None:
                files = sum(counts.get(c, 0) for c in MAKING)
                print("system calls of --eml: %d making the files (%s), %d others, for %d messages" % (
                    files, ", ".join("%s %d" % (c, counts[c]) for c in MAKING if c in counts),
                    sum(counts.values()) - files, args.messages))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
