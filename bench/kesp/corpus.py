#!/usr/bin/env python3
"""Preprocesses every .c file of each code base of the corpus, as a user would:
one run per file, from inside the code base's folder, with -I ../stubs. Reports
per code base and dialect, for kesp and the peers `tcc -E` and `gcc -E`:
  - wall time of a whole pass over the code base (best and median of several
    passes, interleaved so that machine noise falls on every program alike),
    with the CPU time (user + system), and the largest peak memory of one run
    (measured apart, by /usr/bin/time);
  - instructions of the pass, summed over its files, counted by callgrind
    (steady on a busy machine), gcc's compiler proper included;
and each figure as a ratio to tcc's, then for each code base and dialect
tcc's instructions over kesp's and the files where kesp takes more than two
thirds of tcc's. Each code base runs with the options and in the dialects its
README asks for (corpus_bases.py); the peers have no dialects: they run the
same command for every row. Not a test.

usage: bench/kesp/corpus.py [--kesp PATH] [--corpus DIR] [--passes N] [--jobs N]
                            [--bases zlib,bzip2] [--dialects default,-A,-K]
                            [--no-count] [--no-time] [--peers tcc,gcc]
--dialects limits the dialects; a code base runs only in those its README allows.
The corpus defaults to ../shared/corpus beside the repository, kesp to build/kesp/kesp."""
import argparse
import concurrent.futures
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from corpus_bases import DIALECT_ARGS, dialects as base_dialects, flags as base_flags

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

def code_bases(corpus, wanted):
    bases = []
    for name in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, name)
        if name == "stubs" or not os.path.isdir(path):
            continue
        if wanted and name not in wanted:
            continue
        files = sorted(f for f in os.listdir(path) if f.endswith(".c"))
        if files:
            bases.append((name, path, files))
    return bases


def commands(args):
    """(name, argv before the file name, counts children) for each program measured."""
    progs = [("kesp", [args.kesp, "-I", "../stubs"], False)]
    peers = [p for p in args.peers.split(",") if p]
    # -nostdinc: the peers read the same stand-in headers as kesp, no system ones.
    if "tcc" in peers and shutil.which("tcc"):
        progs.append(("tcc -E", ["tcc", "-E", "-nostdinc", "-I", "../stubs"], False))
    if "gcc" in peers and shutil.which("gcc"):
        progs.append(("gcc -E", ["gcc", "-E", "-nostdinc", "-I", "../stubs"], True))
    return progs


def one_pass(argv, cwd, files):
    """Runs argv FILE for every file; returns (wall s, cpu s, failures)."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    cpu, failures = 0.0, []
    start = time.perf_counter()
    old = os.getcwd()
    os.chdir(cwd)
    try:
        for f in files:
            pid = os.posix_spawnp(argv[0], argv + [f], os.environ,
                                  file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                                (os.POSIX_SPAWN_DUP2, devnull, 2)])
            _, status, ru = os.wait4(pid, 0)
            cpu += ru.ru_utime + ru.ru_stime
            if os.waitstatus_to_exitcode(status) != 0:
                failures.append(f)
    finally:
        os.chdir(old)
        os.close(devnull)
    return time.perf_counter() - start, cpu, failures


TIME = "/usr/bin/time"


def peak_memory(argv, cwd, files):
    """Largest peak resident size in KiB of one run over the files (0 without /usr/bin/time)."""
    if not os.access(TIME, os.X_OK):
        return 0
    peak = 0
    with tempfile.NamedTemporaryFile() as out:
        for f in files:
            subprocess.run([TIME, "-f", "%M", "-o", out.name] + argv + [f], cwd=cwd,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(out.name) as r:
                lines = r.read().split()
            if lines:
                peak = max(peak, int(lines[-1]))
    return peak


COLLECTED = re.compile(r"Collected : (\d+)")


def count_one(argv, cwd, f, children):
    vg = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
    if children:
        vg.append("--trace-children=yes")
    r = subprocess.run(vg + argv + [f], cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, errors="replace")
    counts = [int(n) for n in COLLECTED.findall(r.stderr)]
    if not counts:
        sys.exit("callgrind gave no count for %s in %s" % (" ".join(argv + [f]), cwd))
    return sum(counts), r.returncode


def fmt_ratio(a, b):
    return "%.2f" % (a / b) if b else "-"


def summary(rows, ref):
    """tcc/kesp per code base and dialect, and the files where kesp does more
    than two thirds of tcc's instructions (short of the goal of half)."""
    lines = []
    for r in rows:
        t = ref(r)
        if r["prog"] != "kesp" or not t:
            continue
        slow = ["%s %.2f" % (f, k / c) for f, k, c in zip(r["files"], r["per_file"], t["per_file"])
                if c and k * 3 > c * 2]
        lines.append("%-8s %-7s tcc/kesp %5s%s" % (
            r["base"], r["dialect"], fmt_ratio(t["ir"], r["ir"]),
            "   above 2/3 of tcc (kesp/tcc): " + ", ".join(slow) if slow else ""))
    if lines:
        print()
        print("\n".join(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kesp", default=os.path.join(ROOT, "build", "kesp", "kesp"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--passes", type=int, default=5)
    ap.add_argument("--jobs", type=int, default=3, help="parallel callgrind runs")
    ap.add_argument("--bases", default="")
    ap.add_argument("--dialects", default="default,-A,-K")
    ap.add_argument("--peers", default="tcc,gcc")
    ap.add_argument("--no-count", action="store_true")
    ap.add_argument("--no-time", action="store_true")
    args = ap.parse_args()
    args.kesp = os.path.abspath(args.kesp)
    if not os.access(args.kesp, os.X_OK):
        sys.exit("no kesp at %s (make build, or --kesp PATH)" % args.kesp)
    if not args.no_count and not shutil.which("valgrind"):
        sys.exit("valgrind is needed for the instruction counts (or --no-count)")
    bases = code_bases(os.path.abspath(args.corpus), set(filter(None, args.bases.split(","))))
    if not bases:
        sys.exit("no code bases under %s" % args.corpus)
    dialects = [d for d in args.dialects.split(",") if d]
    progs = commands(args)

    # Rows: (base, dialect, program); a peer's figures are the same for every dialect.
    rows = []
    for base, path, files in bases:
        for d in dialects:
            if d not in base_dialects(base):
                continue
            for name, argv, children in progs:
                extra = DIALECT_ARGS[d] if name == "kesp" else []
                extra = extra + base_flags(base)
                rows.append({"base": base, "dialect": d, "prog": name, "cwd": path,
                             "files": files, "argv": argv[:1] + extra + argv[1:],
                             "children": children, "key": (base, name, tuple(extra))})

    unique = {}
    for r in rows:
        unique.setdefault(r["key"], r)

    if not args.no_time:
        times = {k: [] for k in unique}
        for _ in range(args.passes):
            for k, r in unique.items():
                times[k].append(one_pass(r["argv"], r["cwd"], r["files"]))
        peaks = {k: peak_memory(r["argv"], r["cwd"], r["files"]) for k, r in unique.items()}
        for r in rows:
            t = times[r["key"]]
            r["best"] = min(x[0] for x in t)
            r["median"] = statistics.median(x[0] for x in t)
            r["cpu"] = statistics.median(x[1] for x in t)
            r["peak"] = peaks[r["key"]]
            r["failed"] = sorted(set(f for x in t for f in x[2]))

    if not args.no_count:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            jobs = {k: [pool.submit(count_one, r["argv"], r["cwd"], f, r["children"])
                        for f in r["files"]] for k, r in unique.items()}
            results = {k: [j.result() for j in js] for k, js in jobs.items()}
        for r in rows:
            res = results[r["key"]]
            r["per_file"] = [n for n, _ in res]
            r["ir"] = sum(r["per_file"])
            # valgrind exits with the program's status
            r["count_failed"] = [f for f, (_, st) in zip(r["files"], res) if st != 0]

    def ref(r):
        for s in rows:
            if s["base"] == r["base"] and s["dialect"] == r["dialect"] and s["prog"] == "tcc -E":
                return s
        return None

    head = "%-8s %-7s %-7s %5s" % ("base", "dialect", "program", "files")
    if not args.no_count:
        head += " %12s %6s" % ("instr", "/tcc")
    if not args.no_time:
        head += " %9s %9s %6s %9s %6s %8s" % ("best ms", "median ms", "/tcc", "cpu ms", "/tcc",
                                              "peak KiB")
    print(head)
    for r in rows:
        t = ref(r)
        line = "%-8s %-7s %-7s %5d" % (r["base"], r["dialect"], r["prog"], len(r["files"]))
        if not args.no_count:
            line += " %12d %6s" % (r["ir"], fmt_ratio(r["ir"], t["ir"]) if t else "-")
        if not args.no_time:
            line += " %9.1f %9.1f %6s %9.1f %6s %8d" % (
                r["best"] * 1e3, r["median"] * 1e3,
                fmt_ratio(r["median"], t["median"]) if t else "-",
                r["cpu"] * 1e3, fmt_ratio(r["cpu"], t["cpu"]) if t else "-", r["peak"])
        failed = sorted(set(r.get("failed", []) + r.get("count_failed", [])))
        if failed:
            line += "  (nonzero status: %s)" % " ".join(failed)
        print(line)
    if not args.no_count:
        summary(rows, ref)
    if not args.no_time:
        print("times: one pass over the code base's files, %d passes; /tcc of the median" %
              args.passes)


main()
