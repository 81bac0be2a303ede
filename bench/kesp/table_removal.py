#!/usr/bin/env python3
"""Cost of defining and then removing N macros, oldest first, when all N names
fall in one bucket of the macro table's 256-bucket hash and when they are spread
over the buckets. The input is N #define lines followed by N #undef lines in the
same order; names are of one length in both layouts. Linear removal shows as a
per-name cost that stays flat as N doubles, whatever the layout.

usage: bench/kesp/table_removal.py KESP [KESP2 ...] [--sizes 10000,20000,40000] [--time]
Reports callgrind instruction counts (steady under load), or with --time the
best of three wall times. The inputs are written to bench/out/kesp-removal."""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "bench", "out", "kesp-removal")
ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
B36 = "0123456789abcdefghijklmnopqrstuvwxyz"


def step(h, c):
    """One byte of the table's hash (kind 0), before the bucket mask."""
    return ((h << 4) & 0xFFFFFFFF) ^ ((h >> 12) & 0xF) ^ c


def prefix_hash(text):
    h = 0
    for ch in text.encode():
        h = step(h, ch)
    return h


def name_in_bucket(i, bucket):
    """A name unique to i (m, four base-36 digits, two more characters) whose
    hash falls in bucket: the last character is solved for, not searched."""
    stem = "m" + "".join(B36[(i // 36 ** k) % 36] for k in (3, 2, 1, 0))
    base = prefix_hash(stem)
    for a in ALPHABET:
        h = step(base, ord(a))
        c = (bucket ^ ((h << 4) ^ ((h >> 12) & 0xF))) & 0xFF
        if chr(c) in ALPHABET:
            name = stem + a + chr(c)
            assert prefix_hash(name) & 0xFF == bucket
            return name
    raise ValueError("no name for %d in bucket %d" % (i, bucket))


def write_input(n, spread):
    path = os.path.join(OUT, "%s-%d.c" % ("spread" if spread else "one", n))
    if not os.path.exists(path):
        names = [name_in_bucket(i, i % 256 if spread else 7) for i in range(n)]
        with open(path, "w") as f:
            f.writelines("#define %s 1\n" % x for x in names)
            f.writelines("#undef %s\n" % x for x in names)
    return path


def instructions(kesp, path):
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                        kesp, "-P", path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       text=True)
    for line in r.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    sys.exit("callgrind gave no count for %s" % kesp)


def seconds(kesp, path):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        subprocess.run([kesp, "-P", path], stdout=subprocess.DEVNULL, check=True)
        t = time.perf_counter() - start
        best = t if best is None else min(best, t)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kesp", nargs="+")
    ap.add_argument("--sizes", default="10000,20000,40000")
    ap.add_argument("--time", action="store_true")
    args = ap.parse_args()
    os.makedirs(OUT, exist_ok=True)
    measure = seconds if args.time else instructions
    unit = "s" if args.time else "instr"
    head = "%-7s %-7s" % ("names", "layout")
    for k in args.kesp:
        label = os.path.basename(os.path.dirname(os.path.abspath(k))) + "/" + os.path.basename(k)
        head += " %16s %12s" % (label + " " + unit, "per name")
    print(head)
    for n in (int(x) for x in args.sizes.split(",")):
        for spread in (False, True):
            path = write_input(n, spread)
            row = "%-7d %-7s" % (n, "spread" if spread else "one")
            for k in args.kesp:
                v = measure(os.path.abspath(k), path)
                row += " %16s %12s" % (("%.3f" % v, "%.2f us" % (v / n * 1e6)) if args.time
                                       else (v, v // n))
            print(row, flush=True)


main()
