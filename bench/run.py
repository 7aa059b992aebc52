#!/usr/bin/env python3
"""Throughput benchmark: DROMBIX side by side with the tools a user would
pick instead (cat, tr, strings, grep/rg with sort -u).

    python3 bench/run.py                  # full run, well under 20 minutes
    python3 bench/run.py --quick          # 256 MiB corpus, 3 repetitions
    python3 bench/run.py --drombix PATH   # another binary (default build/drombix)

Corpora come from the shared corpus generator and are cached in
bench/corpora/ (or --corpora DIR): one large corpus (--size, default 1G) and
a series of 64 MiB corpora with 1k, 10k, 100k and 1M distinct names.  Beside
them (--groups selects): a 256 MiB corpus of 4M distinct names ("unique"),
a 10 MiB cabinet ("10M"), the 256 MiB and main corpora on two cores and on
one (`taskset -c 0,1` / `taskset -c 0`, "cores", with the 1M corpus on two
cores), and the start-up series ("startup"): --startup-runs (1000) runs of
`cat F`, `drombix F` and `drombix F -be` on a 100 KiB cabinet, interleaved,
timed one by one from spawn to exit, with the page faults of each.  On a
shared machine, --pin CPUS runs every row that would use all processors,
and the start-up series, under `taskset -c CPUS` (the rows of "cores" keep
their own processors).  Every
command runs --reps times (default 5), interleaved: each repetition runs all
commands once, in a rotated order, so that a drift of the machine spreads
over all of them.  Medians and min-max go to the console, to
bench/results/latest.md (with the raw times in latest.json) and, for the
series, to a plot bench/results/unique.svg.

Peers read the file and write to /dev/null, but for `cat >file`, which
copies the corpus into the scratch folder: the cost of writing a file that
large, the floor for cleaning.  DROMBIX runs as
`drombix NAME [word] </dev/null >/dev/null` on a symbolic link to the
corpus in a scratch folder, so its output files land there and are real
files, as a user gets them.  Peak memory is the maximum resident set size
that /usr/bin/time reports for each command (without it, wait4's figure,
which counts this interpreter's own); for a pipeline it is the sum of its
stages' peaks, since they run at the same time.  Python 3 standard library only.
"""

import argparse
import hashlib
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The shared corpus generator lives beside the project: ../shared/bench/.
DEFAULT_GENERATOR = os.path.join(os.path.dirname(ROOT), "shared", "bench", "make_corpus.py")

EMAIL = r"[A-Za-z0-9._$-]+@[A-Za-z0-9._$-]+"
HTTP = r"http://[A-Za-z0-9?:/&=._$-]+"
LINK_NAME = "bench.pfc"          # the corpus as DROMBIX sees it; outputs bench.ASC ...
ENV = dict(os.environ, LC_ALL="C")
TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None

# The job each command does; a DROMBIX mode is compared with the best peer of
# its job.  "both" (-be) is compared with the best address peer plus the best
# link peer run one after the other: a user needs both pipelines.
JOBS = [
    # name, job, kind
    ("cat", "read", "peer"),
    ("cat >file", "write", "peer"),
    ("tr", "clean", "peer"),
    ("tr >file", "cleanfile", "peer"),
    ("strings", "clean", "peer"),
    ("grep email", "email", "peer"),
    ("rg email", "email", "peer"),
    ("grep http", "http", "peer"),
    ("rg http", "http", "peer"),
    ("drombix", "clean", "drombix"),
    ("drombix -e", "email", "drombix"),
    ("drombix -b", "http", "drombix"),
    ("drombix -be", "both", "drombix"),
]
WORDS = {"drombix": None, "drombix -e": "-e", "drombix -b": "-b", "drombix -be": "-be"}
OUTPUTS = {None: ("ASC",), "-e": ("ASC", "eml"), "-b": ("ASC", "bkm"),
           "-be": ("ASC", "eml", "bkm")}


def parse_size(text):
    t = text.strip().upper().rstrip("B").rstrip("I")
    mult = 1
    if t and t[-1] in "KMG":
        mult = 1024 ** ("KMG".index(t[-1]) + 1)
        t = t[:-1]
    return int(float(t) * mult)


def parse_count(text):
    t = text.strip().lower()
    mult = 1
    if t and t[-1] in "km":
        mult = 1000 if t[-1] == "k" else 1000000
        t = t[:-1]
    return int(float(t) * mult)


def count_label(n):
    if n >= 1000000 and n % 1000000 == 0:
        return "%dM" % (n // 1000000)
    if n >= 1000 and n % 1000 == 0:
        return "%dk" % (n // 1000)
    return str(n)


def size_label(n):
    for unit, shift in (("G", 30), ("M", 20), ("K", 10)):
        if n >= (1 << shift) and n % (1 << shift) == 0:
            return "%d%s" % (n >> shift, unit)
    return str(n)


# ------------------------------------------------------------------ corpora

class Corpus:
    def __init__(self, path, size, unique, series):
        self.path, self.size, self.unique, self.series = path, size, unique, series
        self.label = "%s u%s" % (size_label(size), count_label(unique))


def ensure_corpus(folder, generator, size, unique, series):
    name = "pfc-%s-u%s.pfc" % (size_label(size), count_label(unique))
    path = os.path.join(folder, name)
    if not (os.path.exists(path) and os.path.getsize(path) == size):
        os.makedirs(folder, exist_ok=True)
        tmp = path + ".part"
        print("generating %s ..." % name, flush=True)
        t0 = time.time()
        with open(path + ".txt", "w") as describe:
            subprocess.run([sys.executable, generator, "--size", str(size),
                            "--unique", str(unique), "-o", tmp, "--describe"],
                           stdout=describe, check=True)
        os.replace(tmp, path)
        print("  %.0f s" % (time.time() - t0), flush=True)
    return Corpus(path, size, unique, series)


# ------------------------------------------------------------------ running

class Run:
    """One timed execution: wall seconds, CPU seconds, peak KiB, status."""

    def __init__(self, wall, cpu, peak_kib, ok, note=""):
        self.wall, self.cpu, self.peak_kib, self.ok, self.note = wall, cpu, peak_kib, ok, note


def run_pipeline(stages, stdin_path, cwd, timeout, ok_status, out_path=os.devnull, cpus=None):
    """Runs argv lists as one pipeline; the last stage writes to out_path.
    With `cpus` (a taskset list such as "0,1"), every stage runs on those
    processors only."""
    err = tempfile.TemporaryFile()
    stdin = open(stdin_path, "rb")
    sink = open(out_path, "wb")
    procs, pgid, prev = [], 0, stdin
    killed = threading.Event()
    peaks = []
    t0 = time.perf_counter()
    try:
        for i, argv in enumerate(stages):
            last = i == len(stages) - 1
            if cpus:
                argv = ["taskset", "-c", cpus] + argv
            if TIME:
                # A child forked from this interpreter inherits its resident
                # set (about 20 MiB) into ru_maxrss across exec; time(1) forks
                # from a small process, so its figure is the command's own.
                peaks.append(tempfile.NamedTemporaryFile(prefix="peak-", dir=cwd))
                argv = [TIME, "-f", "%M", "-o", peaks[-1].name] + argv
            p = subprocess.Popen(argv, stdin=prev, stdout=sink if last else subprocess.PIPE,
                                 stderr=err, cwd=cwd, env=ENV, process_group=pgid)
            if i == 0:
                pgid = p.pid
            if prev is not stdin:
                prev.close()
            prev = p.stdout
            procs.append(p)

        def kill():
            killed.set()
            try:
                os.killpg(pgid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        timer = threading.Timer(timeout, kill)
        timer.start()
        cpu, peak, statuses = 0.0, 0, []
        for p in procs:
            _, status, ru = os.wait4(p.pid, 0)
            p.returncode = os.waitstatus_to_exitcode(status)
            statuses.append(p.returncode)
            cpu += ru.ru_utime + ru.ru_stime
            peak += ru.ru_maxrss
        wall = time.perf_counter() - t0
        timer.cancel()
        if TIME:
            peak = 0
            for f in peaks:
                lines = f.read().decode().split()
                peak += int(lines[-1]) if lines and lines[-1].isdigit() else 0
    finally:
        stdin.close()
        sink.close()
        for f in peaks:
            f.close()
    if killed.is_set():
        return Run(wall, cpu, peak, False, "timeout > %g s" % timeout)
    bad = [s for s in statuses if s not in ok_status]
    if bad:
        err.seek(0)
        text = err.read().decode("latin-1").strip().splitlines()
        return Run(wall, cpu, peak, False,
                   "status %s %s" % (statuses, (text[-1] if text else "")[:80]))
    return Run(wall, cpu, peak, True)


def peer_stages(name, path):
    if name in ("cat", "cat >file"):
        return [["cat", path]], os.devnull
    if name in ("tr", "tr >file"):
        return [["tr", "-c", r"\11\12\40-\176", " "]], path
    if name == "strings":
        return [["strings", path]], os.devnull
    tool, what = name.split()
    pattern = EMAIL if what == "email" else HTTP
    if tool == "grep":
        return [["grep", "-aoE", pattern, path], ["sort", "-u"]], os.devnull
    return [["rg", "-ao", pattern, path], ["sort", "-u"]], os.devnull


def tool_missing(name, drombix):
    if name.startswith("drombix"):
        return None if os.access(drombix, os.X_OK) else "binary not found: %s" % drombix
    for tool in {"grep email": ["grep", "sort"], "rg email": ["rg", "sort"],
                 "grep http": ["grep", "sort"], "rg http": ["rg", "sort"]}.get(name, [name.split()[0]]):
        if shutil.which(tool) is None:
            return "%s not installed" % tool
    return None


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def run_drombix(drombix, corpus, word, scratch, timeout, hashes, cpus=None):
    """One DROMBIX run in the scratch folder; hashes the outputs if asked."""
    link = os.path.join(scratch, LINK_NAME)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.abspath(corpus.path), link)
    stem = os.path.join(scratch, "bench.")
    for ext in ("ASC", "eml", "bkm"):
        if os.path.exists(stem + ext):
            os.remove(stem + ext)
    argv = [drombix, LINK_NAME] + ([word] if word else [])
    run = run_pipeline([argv], os.devnull, scratch, timeout, (0,), cpus=cpus)
    if run.ok:
        missing = [e for e in OUTPUTS[word] if not os.path.exists(stem + e)]
        if missing:
            run.ok, run.note = False, "no output file %s" % ", ".join(missing)
        elif hashes is not None:
            for ext in OUTPUTS[word]:
                hashes[ext] = (sha256(stem + ext), os.path.getsize(stem + ext))
    return run


# ------------------------------------------------------------------ start-up

STARTUP = [("cat", None), ("drombix", None), ("drombix -be", "-be")]


def syscall_counts(argv, cwd):
    """Threads started and memory mapped by one run, from strace -f -c (when
    strace is installed): {"clone": n, "mmap": n, ...}."""
    if shutil.which("strace") is None:
        return None
    out = tempfile.NamedTemporaryFile(prefix="strace-", dir=cwd)
    try:
        subprocess.run(["strace", "-f", "-c", "-o", out.name, "-e",
                        "trace=clone,clone3,mmap,munmap,mremap,read,write"] + argv,
                       cwd=cwd, env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        counts = {}
        for ln in open(out.name):
            f = ln.split()
            if len(f) >= 5 and f[-1].isidentifier() and f[3].isdigit():
                counts[f[-1]] = int(f[3])
        return counts
    except (OSError, subprocess.SubprocessError):
        return None
    finally:
        out.close()


def cpu_list(text):
    """The processors of a taskset list such as "2-5" or "0,1"."""
    cpus = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cpus.update(range(int(lo), int(hi or lo) + 1))
    return cpus


def startup_series(drombix, corpus, scratch, runs, cpus=None):
    """Each command `runs` times, interleaved (rotated order), every run
    timed on its own from spawn to exit: wall and minor page faults of each
    (from wait4; its peak resident set would be this interpreter's, which
    the spawned process inherits). With `cpus` (a taskset list), this
    interpreter runs on those processors meanwhile and the commands inherit
    them: a taskset in front of each would add its own start to every run."""
    link = os.path.join(scratch, LINK_NAME)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.abspath(corpus.path), link)
    stem = os.path.join(scratch, "bench.")
    argvs = {}
    for name, word in STARTUP:
        if name == "cat":
            argv = [shutil.which("cat"), os.path.abspath(corpus.path)]
        else:
            argv = [drombix, LINK_NAME] + ([word] if word else [])
        argvs[name] = argv
    samples = dict((name, []) for name, _ in STARTUP)
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    here = os.getcwd()
    mask = os.sched_getaffinity(0)
    os.chdir(scratch)
    try:
        if cpus:
            os.sched_setaffinity(0, cpu_list(cpus))
        order = [name for name, _ in STARTUP]
        for i in range(runs):
            for name in order[i % 3:] + order[:i % 3]:
                for ext in ("ASC", "eml", "bkm"):
                    if os.path.exists(stem + ext):
                        os.remove(stem + ext)
                t0 = time.perf_counter()
                pid = os.posix_spawn(argvs[name][0], argvs[name], ENV, file_actions=actions)
                _, status, ru = os.wait4(pid, 0)
                wall = time.perf_counter() - t0
                samples[name].append((wall, ru.ru_minflt, ru.ru_maxrss,
                                      os.waitstatus_to_exitcode(status)))
            if (i + 1) % 50 == 0:
                sys.stdout.write("\r  [%d/%d] start-up runs   " % (i + 1, runs))
                sys.stdout.flush()
    finally:
        os.chdir(here)
        os.sched_setaffinity(0, mask)
    sys.stdout.write("\n")
    calls = dict((name, syscall_counts(argvs[name], scratch)) for name, _ in STARTUP)
    return samples, calls


def startup_table(corpus, samples, calls, runs, cpus=None):
    lines = ["### Start-up: %s (%d bytes), %d runs each, interleaved%s" % (
                 corpus.label, corpus.size, runs, ", taskset -c %s" % cpus if cpus else ""), "",
             "| command | median ms a run | mean ms | x cat | minor faults "
             "| threads started | mmap calls |",
             "|---|---:|---:|---:|---:|---:|---:|"]
    cat = statistics.median(w for w, _, _, _ in samples["cat"])
    medians = {}
    for name, _ in STARTUP:
        ss = samples[name]
        bad = [st for _, _, _, st in ss if st != 0]
        m = statistics.median(w for w, _, _, _ in ss)
        medians[name] = m
        c = calls.get(name) or {}
        lines.append("| %s | %.3f | %.3f | %.2f | %d | %s | %s |%s" % (
            "cat F >/dev/null" if name == "cat" else name.replace("drombix", "drombix F"),
            m * 1e3, statistics.mean(w for w, _, _, _ in ss) * 1e3, m / cat,
            statistics.median(f for _, f, _, _ in ss),
            c.get("clone", 0) + c.get("clone3", 0) if c else "", c.get("mmap", "") if c else "",
            " %d runs failed" % len(bad) if bad else ""))
    lines.append("")
    return lines, medians


# ------------------------------------------------------------------ phases

class Cell:
    """All repetitions of one command on one corpus (on the processors
    `cpus`, a taskset list, or on all of them when it is None)."""

    def __init__(self, name, corpus, cpus=None):
        self.name, self.corpus, self.cpus = name, corpus, cpus
        self.runs, self.note, self.hashes = [], "", None

    def done_ok(self):
        return [r for r in self.runs if r.ok]

    def median(self):
        ok = self.done_ok()
        return statistics.median(r.wall for r in ok) if ok and not self.note else None


def run_phase(cells, reps, drombix, scratch, timeout):
    order = list(cells)
    total = reps * len(order)
    count = 0
    for rep in range(reps):
        rotated = order[rep % len(order):] + order[:rep % len(order)]
        for cell in rotated:
            count += 1
            if cell.note:
                continue
            word = WORDS.get(cell.name, "")
            if cell.name in WORDS:
                cell.hashes = {} if cell.hashes is None else cell.hashes
                run = run_drombix(drombix, cell.corpus, word, scratch, timeout,
                                  cell.hashes if rep == 0 else None, cell.cpus)
            elif cell.name in ("cat >file", "tr >file"):
                # What writing a file of the corpus's size costs here: the
                # floor for a cleaner, whose output is nearly as large; and
                # tr writing its cleaned text to a file, as DROMBIX does.
                target = os.path.join(scratch, "copy.out")
                if os.path.exists(target):
                    os.remove(target)
                stages, stdin = peer_stages(cell.name, cell.corpus.path)
                run = run_pipeline(stages, stdin if cell.name == "tr >file" else os.devnull,
                                   scratch, timeout, (0,), target, cell.cpus)
                os.remove(target)
            else:
                stages, stdin = peer_stages(cell.name, cell.corpus.path)
                run = run_pipeline(stages, stdin, scratch, timeout, (0, 1), cpus=cell.cpus)
            cell.runs.append(run)
            if not run.ok:
                cell.note = run.note
            sys.stdout.write("\r  [%d/%d] %-12s %-10s %7.3f s   " % (
                count, total, cell.name, cell.corpus.label, run.wall))
            sys.stdout.flush()
    sys.stdout.write("\n")


# ------------------------------------------------------------------ report

def mbps(corpus, seconds):
    return corpus.size / 1e6 / seconds


def best_of(cells, names):
    found = [(c.median(), c.name) for c in cells if c.name in names and c.median()]
    return min(found) if found else (None, None)


PEERS = {"clean": ("tr", "strings"), "cleanfile": ("tr >file",),
         "email": ("grep email", "rg email"),
         "http": ("grep http", "rg http")}


def peer_time(by_name, job):
    """Best peer median for a job, and a label saying which peer(s)."""
    cells = list(by_name.values())
    if job == "both":
        te, ne = best_of(cells, PEERS["email"])
        th, nh = best_of(cells, PEERS["http"])
        if te is None or th is None:
            return None, None
        return te + th, "%s + %s" % (ne, nh)
    if job in PEERS:
        return best_of(cells, PEERS[job])
    return None, None


def table(corpus_cells, title):
    """Markdown table for the cells of one corpus."""
    by_name = dict((c.name, c) for c in corpus_cells)
    corpus = corpus_cells[0].corpus
    cat = by_name.get("cat")
    cat_t = cat.median() if cat else None
    where = (", taskset -c %s (%d core%s)" % (corpus_cells[0].cpus, len(corpus_cells[0].cpus.split(",")),
                                               "s" if "," in corpus_cells[0].cpus else "")
             if corpus_cells[0].cpus else "")
    lines = ["### %s: %s (%d bytes)%s" % (title, corpus.label, corpus.size, where), "",
             "| command | median s | min-max s | MB/s | x cat | x best peer (which) "
             "| peak MiB | CPU s |",
             "|---|---:|---:|---:|---:|---|---:|---:|"]
    for name, job, _ in JOBS:
        c = by_name.get(name)
        if c is None:
            continue
        m = c.median()
        if m is None:
            lines.append("| %s | %s | | | | | | |" % (name, c.note or "no run"))
            continue
        ok = c.done_ok()
        walls = [r.wall for r in ok]
        x_cat = ("%.2f" % (cat_t / m)) if cat_t else ""
        pt, which = peer_time(by_name, job)
        x_peer = ("%.2f (%s)" % (pt / m, which)) if pt else ""
        lines.append("| %s | %.3f | %.3f-%.3f | %.0f | %s | %s | %.1f | %.2f |" % (
            name, m, min(walls), max(walls), mbps(corpus, m), x_cat, x_peer,
            max(r.peak_kib for r in ok) / 1024.0,
            statistics.median(r.cpu for r in ok)))
    lines.append("")
    return lines


def hash_checks(corpus_cells):
    """Output hashes, and whether the modes agree where they must."""
    lines, problems = [], []
    seen = {}
    for c in corpus_cells:
        if not c.hashes:
            continue
        for ext, (digest, size) in sorted(c.hashes.items()):
            lines.append("- %s, %s: %d bytes, sha256 %s" % (c.name, ext, size, digest[:16]))
            if ext in seen and seen[ext][1] != digest:
                problems.append("%s %s differs from %s" % (c.name, ext, seen[ext][0]))
            seen.setdefault(ext, (c.name, digest))
    return lines, problems


def compare_outputs(path, cells):
    """Output files whose hash differs from those recorded in an earlier run."""
    with open(path) as f:
        earlier = dict(((r["command"], r["corpus"], r.get("cpus")), r.get("outputs") or {})
                       for r in json.load(f))
    problems = []
    for c in cells:
        old = earlier.get((c.name, os.path.basename(c.corpus.path), c.cpus))
        if not c.hashes or not old:
            continue
        for ext, (digest, _) in sorted(c.hashes.items()):
            if ext in old and old[ext][0] != digest:
                problems.append("%s: %s %s differs from %s" % (c.corpus.label, c.name, ext, path))
    return problems


def targets(main_cells, series_cells):
    """The throughput and memory targets, each met or missed and by how much."""
    out = []

    def cell(cells, name, unique=None):
        for c in cells:
            if c.name == name and (unique is None or c.corpus.unique == unique):
                return c
        return None

    def line(ok, text):
        out.append("- %s %s" % ("MET   " if ok else "MISSED", text))

    clean = cell(main_cells, "drombix")
    be = cell(main_cells, "drombix -be")
    rg = cell(main_cells, "rg email")
    if clean and clean.median():
        r = mbps(clean.corpus, clean.median())
        line(r >= 1500, "cleaning >= 1500 MB/s on %s: %.0f MB/s (%.2fx the target)"
             % (clean.corpus.label, r, r / 1500))
        peak = max(x.peak_kib for x in clean.done_ok()) / 1024.0
        line(peak < 16, "cleaning peak memory < 16 MiB: %.1f MiB" % peak)
        floor = cell(main_cells, "cat >file")
        if floor and floor.median():
            out.append("- (writing a file of the corpus's size, cat >file, runs at %.0f MB/s "
                       "on this machine)" % mbps(floor.corpus, floor.median()))
    if be and be.median():
        r = mbps(be.corpus, be.median())
        line(r >= 1000, "-be >= 1000 MB/s on %s: %.0f MB/s (%.2fx the target)"
             % (be.corpus.label, r, r / 1000))
        if rg and rg.median():
            line(be.median() < rg.median(), "-be faster than rg email | sort -u: "
                 "%.3f s against %.3f s (%.2fx)" % (be.median(), rg.median(),
                                                    rg.median() / be.median()))
    b1m = cell(series_cells, "drombix -be", 1000000)
    b100k = cell(series_cells, "drombix -be", 100000)
    if b1m:
        if b1m.median():
            r = mbps(b1m.corpus, b1m.median())
            line(r >= 200, "-be >= 200 MB/s on %s: %.0f MB/s (%.2fx the target)"
                 % (b1m.corpus.label, r, r / 200))
            peak = max(x.peak_kib for x in b1m.done_ok()) / 1024.0
            line(peak < 1024, "-be peak memory on %s < 1024 MiB: %.0f MiB"
                 % (b1m.corpus.label, peak))
            if b100k and b100k.median():
                q = b1m.median() / b100k.median()
                line(q <= 12, "-be time 1M / 100k <= 12: %.1f" % q)
        else:
            line(False, "-be on %s: %s" % (b1m.corpus.label, b1m.note))
    return out


def targets_small_and_cores(cells, startup, allcpus=None):
    """The targets for small files, two cores and one, and many distinct
    names, each met or missed and by how much; the rows that would use
    every processor ran on `allcpus` when it is given (--pin)."""
    out = []

    def line(ok, text):
        out.append("- %s %s" % ("MET   " if ok else "MISSED", text))

    def med(name, label, cpus=None):
        cpus = cpus or allcpus
        for c in cells:
            if c.name == name and c.corpus.label == label and c.cpus == cpus:
                return c.median(), c
        return None, None

    if startup:
        cat = startup["cat"]
        for name, limit in (("drombix", 2.0), ("drombix -be", 3.0)):
            q = startup[name] / cat
            line(q <= limit, "start-up, %s on 100 KiB at most %.0fx cat: %.2fx (%.3f ms against %.3f ms)"
                 % (name.replace("drombix", "drombix F"), limit, q, startup[name] * 1e3, cat * 1e3))
    for label in sorted(set(c.corpus.label for c in cells if c.corpus.size <= 16 << 20 and c.corpus.size > 1 << 20)):
        be, _ = med("drombix -be", label)
        re, _ = med("rg email", label)
        rh, _ = med("rg http", label)
        cl, _ = med("drombix", label)
        tr, _ = med("tr >file", label)
        if be and re and rh:
            q = (re + rh) / be
            line(q >= 2, "%s: -be at least 2x faster than the two rg pipelines: %.2fx (%.3f s against %.3f s)"
                 % (label, q, be, re + rh))
        if cl and tr:
            q = tr / cl
            line(q >= 1.5, "%s: cleaning at least 1.5x faster than tr -c ... <F >out: %.2fx (%.3f s against %.3f s)"
                 % (label, q, cl, tr))
    for cpus, limit in (("0,1", 2.0), ("0", 1.3)):
        for label in sorted(set(c.corpus.label for c in cells if c.cpus == cpus and c.corpus.unique == 10000)):
            be, _ = med("drombix -be", label, cpus)
            re, _ = med("rg email", label, cpus)
            rh, _ = med("rg http", label, cpus)
            if be and re and rh:
                q = (re + rh) / be
                line(q >= limit, "%s on %s (taskset -c %s): -be at least %.1fx faster than the two rg "
                     "pipelines: %.2fx (%.3f s against %.3f s)" % (label, "two cores" if "," in cpus else "one core",
                                                                 cpus, limit, q, be, re + rh))
    for label, unique in sorted(set((c.corpus.label, c.corpus.unique) for c in cells if c.corpus.unique >= 1000000),
                                key=lambda x: x[1]):
        for cpus in (allcpus, "0,1"):
            be, bec = med("drombix -be", label, cpus)
            re, _ = med("rg email", label, cpus)
            rh, _ = med("rg http", label, cpus)
            cl, clc = med("drombix", label, cpus)
            where = "all cores" if cpus is None else "taskset -c %s" % cpus
            if be and re and rh:
                line(be <= re + rh, "%s, %s: -be at least as fast as the two rg pipelines: %.3f s against "
                     "%.3f s (%.2fx); %.2f us a name" % (label, where, be, re + rh, (re + rh) / be,
                                                         be * 1e6 / (2 * unique)))
            if bec and clc and bec.done_ok() and clc.done_ok():
                extra = (max(r.peak_kib for r in bec.done_ok()) - max(r.peak_kib for r in clc.done_ok())) * 1024.0
                line(extra / (2 * unique) < 120, "%s, %s: -be peak memory above cleaning alone below 120 bytes "
                     "a name: %.0f bytes a name (%.0f MiB for %s addresses and as many links)"
                     % (label, where, extra / (2 * unique), extra / 2 ** 20, count_label(unique)))
    return out


def svg_plot(series_cells, path):
    """Median time against distinct names, both axes logarithmic."""
    import math
    names = ["drombix -be", "drombix -e", "drombix -b", "drombix", "rg email", "rg http",
             "grep email", "grep http", "tr", "cat"]
    colours = ["#d62728", "#ff7f0e", "#bcbd22", "#8c564b", "#1f77b4", "#17becf",
               "#2ca02c", "#9467bd", "#7f7f7f", "#000000"]
    points = {}
    for c in series_cells:
        if c.name in names and c.median():
            points.setdefault(c.name, []).append((c.corpus.unique, c.median()))
    if not points:
        return False
    xs = [u for pts in points.values() for u, _ in pts]
    ys = [t for pts in points.values() for _, t in pts]
    x0, x1 = math.floor(math.log10(min(xs))), math.ceil(math.log10(max(xs)))
    if x0 == x1:
        x1 += 1
    y0, y1 = math.floor(math.log10(min(ys))), math.ceil(math.log10(max(ys)))
    if y0 == y1:
        y1 += 1
    W, H, L, R, T, B = 760, 480, 70, 190, 40, 50

    def px(u):
        return L + (math.log10(u) - x0) / (x1 - x0) * (W - L - R)

    def py(t):
        return H - B - (math.log10(t) - y0) / (y1 - y0) * (H - T - B)
    size = series_cells[0].corpus.size
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="12">' % (W, H),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="22" font-size="14">Median time against distinct names '
           '(%s corpora)</text>' % (L, size_label(size))]
    for e in range(x0, x1 + 1):
        x = px(10 ** e)
        svg.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>' % (x, T, x, H - B))
        svg.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>'
                   % (x, H - B + 16, count_label(10 ** e)))
    for e in range(y0, y1 + 1):
        y = py(10 ** e)
        svg.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' % (L, y, W - R, y))
        svg.append('<text x="%d" y="%.1f" text-anchor="end">%g s</text>' % (L - 6, y + 4, 10.0 ** e))
    svg.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="black"/>'
               % (L, T, W - L - R, H - T - B))
    svg.append('<text x="%d" y="%d" text-anchor="middle">distinct addresses and distinct '
               'links (--unique)</text>' % ((L + W - R) // 2, H - 12))
    legend_y = T + 10
    for name, colour in zip(names, colours):
        pts = sorted(points.get(name, []))
        if not pts:
            continue
        svg.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>' % (
            colour, " ".join("%.1f,%.1f" % (px(u), py(t)) for u, t in pts)))
        for u, t in pts:
            svg.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' % (px(u), py(t), colour))
        svg.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2"/>'
                   % (W - R + 12, legend_y, W - R + 32, legend_y, colour))
        svg.append('<text x="%d" y="%d">%s</text>' % (W - R + 38, legend_y + 4, name))
        legend_y += 18
    late = sorted((c.name, c.corpus.unique) for c in series_cells
                  if c.name in names and c.median() is None and c.note)
    for i, (name, unique) in enumerate(late):
        svg.append('<text x="%d" y="%d" fill="#555">no point: %s %s</text>'
                   % (W - R + 12, legend_y + 10 + 16 * i, name, count_label(unique)))
    svg.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(svg) + "\n")
    return True


def machine_lines(args, drombix):
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            for ln in f:
                if ln.startswith("model name"):
                    cpu = ln.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    rev = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                         capture_output=True, text=True).stdout.strip()
    if subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--", "src", "include",
                       "CMakeLists.txt"], capture_output=True, text=True).stdout.strip():
        rev += ", with uncommitted changes in src/"

    def version(argv):
        try:
            r = subprocess.run(argv, capture_output=True, text=True)
            return (r.stdout or r.stderr).splitlines()[0]
        except (OSError, IndexError):
            return "not installed"
    return ["- date: %s UTC" % time.strftime("%Y-%m-%d %H:%M", time.gmtime()),
            "- machine: %s, %d cores, %s" % (cpu, os.cpu_count() or 0, platform.platform()),
            "- load average at start: %.2f %.2f %.2f" % os.getloadavg(),
            "- drombix: %s (%s)" % (drombix, args.label or "work tree at %s" % (rev or "?")),
            "- peers: %s; %s; %s; %s" % (version(["grep", "--version"]),
                                         version(["rg", "--version"]),
                                         version(["sort", "--version"]),
                                         version(["strings", "--version"])),
            "- %d repetitions, interleaved; MB = 10^6 bytes; peers write to /dev/null, "
            "DROMBIX writes its files to %s" % (args.reps, args.scratch_desc)]


# ------------------------------------------------------------------ main

GROUPS = ("main", "series", "unique", "10M", "cores", "startup")
UNIQUE_NAMES = ["cat", "rg email", "rg http", "drombix", "drombix -be"]
SMALL_NAMES = ["cat", "tr", "tr >file", "rg email", "rg http", "drombix", "drombix -e", "drombix -b",
               "drombix -be"]
CORE_NAMES = ["cat", "tr", "rg email", "rg http", "drombix", "drombix -be"]


def main(argv=None):
    ap = argparse.ArgumentParser(description="DROMBIX throughput against its peers.")
    ap.add_argument("--drombix", default=os.path.join(ROOT, "build", "drombix"),
                    help="the binary to measure (default build/drombix)")
    ap.add_argument("--corpora", default=os.path.join(HERE, "corpora"),
                    help="folder for the generated corpora (default bench/corpora)")
    ap.add_argument("--results", default=os.path.join(HERE, "results"),
                    help="folder for latest.md, latest.json, unique.svg")
    ap.add_argument("--scratch", default=None,
                    help="folder in which DROMBIX writes its files (default: a temporary "
                         "folder inside --corpora, on the corpus's file system)")
    ap.add_argument("--generator", default=DEFAULT_GENERATOR)
    ap.add_argument("--size", type=parse_size, default=None, help="main corpus size (1G)")
    ap.add_argument("--series-size", type=parse_size, default=parse_size("64M"))
    ap.add_argument("--series", default="1k,10k,100k,1M",
                    help="distinct names of the series corpora ('' for none)")
    ap.add_argument("--groups", default=",".join(GROUPS),
                    help="which rows to run, of %s (default all)" % ", ".join(GROUPS))
    ap.add_argument("--pin", metavar="CPUS", default=None,
                    help="run the rows that would use every processor, and the start-up "
                         "series, under taskset -c CPUS (e.g. 2-5 on a shared machine)")
    ap.add_argument("--startup-runs", type=int, default=1000,
                    help="runs of each command in the start-up series (default 1000)")
    ap.add_argument("--reps", type=int, default=None, help="repetitions (5)")
    ap.add_argument("--timeout", type=float, default=60.0,
                    help="seconds one run may take; a command that passes it is not "
                         "run again on that corpus (default 60)")
    ap.add_argument("--only", default="",
                    help="comma-separated commands to run, e.g. 'cat,drombix -be'")
    ap.add_argument("--no-main", action="store_true", help="skip the main corpus")
    ap.add_argument("--compare", metavar="JSON",
                    help="latest.json of an earlier run (another binary, say): report "
                         "every DROMBIX output file whose bytes differ from it")
    ap.add_argument("--label", help="what the binary is, for the report (default: the "
                    "work tree's commit)")
    ap.add_argument("--quick", action="store_true",
                    help="256 MiB main corpus and 3 repetitions")
    args = ap.parse_args(argv)
    if args.size is None:
        args.size = parse_size("256M" if args.quick else "1G")
    if args.reps is None:
        args.reps = 3 if args.quick else 5
    groups = [g.strip() for g in args.groups.split(",") if g.strip()]
    if args.no_main:
        groups = [g for g in groups if g != "main"]
    bad = set(groups) - set(GROUPS)
    if bad:
        ap.error("unknown group(s): %s" % ", ".join(sorted(bad)))
    drombix = os.path.abspath(args.drombix)
    only = [x.strip() for x in args.only.split(",") if x.strip()]
    names = [n for n, _, _ in JOBS if not only or n in only]
    unknown = set(only) - set(n for n, _, _ in JOBS)
    if unknown:
        ap.error("unknown command(s): %s" % ", ".join(sorted(unknown)))

    def pick(wanted):
        return [n for n in wanted if n in names]

    t_start = time.time()
    gen = lambda size, unique, series=False: ensure_corpus(args.corpora, args.generator, size,
                                                          unique, series)
    # (title, corpus, commands, cpus) of every table, in phases: the cells of
    # one phase are interleaved.
    phases = []
    allcpus = args.pin  # the processors of the rows that use all of them
    if "main" in groups:
        phases.append([("Main corpus", gen(args.size, 10000), names, allcpus)])
    if "series" in groups:
        phases.append([("Series", gen(args.series_size, parse_count(x), True), names, allcpus)
                       for x in args.series.split(",") if x.strip()])
    if "unique" in groups:
        m1 = gen(args.series_size, 1000000, True)
        m4 = gen(parse_size("256M"), 4000000)
        phases.append([("Distinct names", m1, pick(UNIQUE_NAMES), "0,1"),
                       ("Distinct names", m4, pick(UNIQUE_NAMES), allcpus),
                       ("Distinct names", m4, pick(UNIQUE_NAMES), "0,1")])
    if "10M" in groups:
        phases.append([("Medium cabinet", gen(parse_size("10M"), 10000), pick(SMALL_NAMES), allcpus)])
    if "cores" in groups:
        m256 = gen(parse_size("256M"), 10000)
        big = gen(args.size, 10000)
        rows = []
        for cpus in ("0,1", "0"):
            for corpus in ([m256, big] if big.size != m256.size else [m256]):
                rows.append(("Two cores" if "," in cpus else "One core", corpus, pick(CORE_NAMES), cpus))
        phases.append(rows)
    small = gen(parse_size("100K"), 10000) if "startup" in groups else None

    os.makedirs(args.corpora, exist_ok=True)
    scratch = args.scratch or tempfile.mkdtemp(prefix="scratch-", dir=args.corpora)
    os.makedirs(scratch, exist_ok=True)
    args.scratch_desc = "a folder on the corpus's file system" if not args.scratch else scratch
    header = machine_lines(args, drombix)

    tables = []   # (title, cells of one table)
    phase_cells = []
    for phase in phases:
        pc = []
        for title, corpus, wanted, cpus in phase:
            tc = []
            for name in wanted:
                cell = Cell(name, corpus, cpus)
                missing = tool_missing(name, drombix)
                if missing:
                    cell.note = missing
                tc.append(cell)
            tables.append((title, tc))
            pc += tc
        phase_cells.append(pc)
    all_cells = [c for pc in phase_cells for c in pc]
    startup = None
    startup_lines = []
    try:
        for path in sorted(set(c.corpus.path for c in all_cells)):   # warm the page cache
            subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
        for pc in phase_cells:
            reps = args.reps
            if any(c.corpus.unique >= 4000000 for c in pc):
                reps = min(reps, 3)   # each run of the 4M corpus takes seconds
            print("%s: %d commands x %d repetitions" % (pc[0].corpus.label, len(pc), reps))
            run_phase(pc, reps, drombix, scratch, args.timeout)
        if small is not None and os.access(drombix, os.X_OK):
            subprocess.run(["cat", small.path], stdout=subprocess.DEVNULL, check=True)
            print("start-up: %d runs of each command" % args.startup_runs)
            samples, calls = startup_series(drombix, small, scratch, args.startup_runs, allcpus)
            startup_lines, startup = startup_table(small, samples, calls, args.startup_runs, allcpus)
    finally:
        if not args.scratch:
            shutil.rmtree(scratch, ignore_errors=True)

    report = ["# DROMBIX benchmark", ""] + header + ["- load average at end: %.2f %.2f %.2f"
                                                    % os.getloadavg(), ""]
    problems = []
    hash_lines = []
    report += startup_lines
    for title, tc in tables:
        report += table(tc, title)
        hl, pr = hash_checks(tc)
        where = " (taskset -c %s)" % tc[0].cpus if tc[0].cpus else ""
        if hl:
            hash_lines += ["- %s%s:" % (tc[0].corpus.label, where)] + ["  " + x for x in hl]
        problems += ["%s%s: %s" % (tc[0].corpus.label, where, p) for p in pr]
    report += ["-be is compared with the best address peer plus the best link peer "
               "(two pipelines, run one after the other).", ""]
    main_cells = [c for t, tc in tables if t == "Main corpus" for c in tc]
    series_cells = [c for t, tc in tables if t == "Series" for c in tc]
    tg = targets(main_cells, series_cells)
    tg += targets_small_and_cores(all_cells, startup, allcpus)
    if tg:
        report += ["## Targets", ""] + tg + [""]
    if args.compare:
        problems += compare_outputs(args.compare, all_cells)
    if problems:
        report += ["## OUTPUTS DIFFER", ""] + ["- " + p for p in problems] + [""]
    if hash_lines:
        report += ["## DROMBIX output files (first repetition)", ""] + hash_lines + [""]
    report.append("Whole run: %.0f s." % (time.time() - t_start))

    os.makedirs(args.results, exist_ok=True)
    text = "\n".join(report) + "\n"
    with open(os.path.join(args.results, "latest.md"), "w") as f:
        f.write(text)
    raw = [{"command": c.name, "corpus": os.path.basename(c.corpus.path), "bytes": c.corpus.size,
            "unique": c.corpus.unique, "cpus": c.cpus, "note": c.note,
            "runs": [{"wall": r.wall, "cpu": r.cpu, "peak_kib": r.peak_kib, "ok": r.ok}
                     for r in c.runs], "outputs": c.hashes} for c in all_cells]
    with open(os.path.join(args.results, "latest.json"), "w") as f:
        json.dump(raw, f, indent=1)
    plotted = svg_plot(series_cells, os.path.join(args.results, "unique.svg"))
    print(text)
    print("written: %s%s" % (os.path.join(args.results, "latest.md"),
                             ", unique.svg" if plotted else ""))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
