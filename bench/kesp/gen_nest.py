#!/usr/bin/env python3
"""Writes OUTDIR/main.c: code under conditionals nested twenty deep (#if on
macro values and defined(), #ifdef, #elif chains, #else), with taken and
skipped groups at every depth and short lines of code in each, as portable
code with many configurations has it. Self-contained."""
import os
import random
import sys

TARGET = int(os.environ.get("BENCH_MB", "20")) * 1024 * 1024
DEPTH = 20


def nest(rnd, depth, out, n):
    if depth == DEPTH:
        out.append("int leaf_%d = %d;\n" % (n[0], depth))
        n[0] += 1
        return
    r = rnd.random()
    if r < 0.4:
        out.append("#if LEVEL_%d >= %d && defined(HAVE_%d)\n" % (depth % 5, rnd.randrange(4),
                                                              depth % 3))
    elif r < 0.7:
        out.append("#ifdef HAVE_%d\n" % rnd.randrange(6))
    else:
        out.append("#ifndef HAVE_%d\n" % rnd.randrange(6))
    out.append("int at_%d_%d;\n" % (depth, n[0]))
    nest(rnd, depth + 1, out, n)
    if rnd.random() < 0.5:
        out.append("#elif LEVEL_%d == %d\nint alt_%d_%d;\n" % (depth % 5, rnd.randrange(4),
                                                             depth, n[0]))
    if rnd.random() < 0.6:
        out.append("#else\nint other_%d_%d;\n" % (depth, n[0]))
        if rnd.random() < 0.3:
            nest(rnd, depth + 1, out, n)
    out.append("#endif /* depth %d */\n" % depth)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(19)
    parts = ["#define LEVEL_%d %d\n" % (i, i % 4) for i in range(5)]
    parts += ["#define HAVE_%d 1\n" % i for i in (0, 2, 4)]
    size = sum(len(p) for p in parts)
    n = [0]
    while size < TARGET:
        block = []
        nest(rnd, 0, block, n)
        text = "".join(block)
        parts.append(text)
        size += len(text)
    with open(os.path.join(out, "main.c"), "w") as f:
        f.write("".join(parts))


main()
