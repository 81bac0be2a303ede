#!/usr/bin/env python3
"""Writes OUTDIR/main.c: tens of MB of #define lines (object-like constants and
expressions, function-like macros with a few parameters, #undef), as
configuration headers and generated tables have them, with a use of a few of
them now and then. The names come round again after NAMES lines, each with its
own text, as in a header read again without a guard: the table stays the size
of a real one. Self-contained."""
import os
import random
import sys

TARGET = int(os.environ.get("BENCH_MB", "20")) * 1024 * 1024
# DEFINE_NAMES=0: every line a new name, as a generated table of constants has them.
NAMES = int(os.environ.get("DEFINE_NAMES", "3000")) or (1 << 62)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    parts = []
    size = 0
    while size < TARGET:
        n = len(parts) % NAMES
        rnd = random.Random(n)  # the same text for the same name
        r = rnd.random()
        if r < 0.4:
            line = "#define CFG_%d_VALUE %d\n" % (n, rnd.randrange(1 << 20))
        elif r < 0.6:
            line = "#define REG_%d_MASK (0x%xUL << %d) /* bits of register %d */\n" % (
                n, rnd.randrange(1 << 16), rnd.randrange(16), n)
        elif r < 0.8:
            line = "#define field_%d(p, i)\t((p)->tab[(i) + %d].f%d)\n" % (n, n % 7, n % 13)
        elif r < 0.9:
            line = "#define NAME_%d \"name %d\"\n#undef NAME_%d\n" % (n, n, n)
        else:
            line = "#define CFG_%d_VALUE %d\nint use_%d = CFG_%d_VALUE + field_%d(q, 1);\n" % (
                n, n, n, n, max(n - 3, 0))
        parts.append(line)
        size += len(line)
    with open(os.path.join(out, "main.c"), "w") as f:
        f.write("struct t { int f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12; };\n"
                "struct q { struct t tab[16]; } *q;\n")
        f.write("".join(parts))


main()
