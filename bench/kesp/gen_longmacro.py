#!/usr/bin/env python3
"""Writes OUTDIR/main.c: macros with long bodies (a few hundred to a few
thousand characters over continued lines: generated loops, table rows,
unrolled code) with several parameters each, called again and again with
short arguments. Self-contained."""
import os
import random
import sys

TARGET = int(os.environ.get("BENCH_MB", "20")) * 1024 * 1024


def body(rnd, params, lines):
    out = []
    for i in range(lines):
        a, b = rnd.sample(params, 2)
        out.append("    %s[%d] = (%s) * %d + ((%s) >> %d) ^ tab_%d[%s & 15];" % (
            a, i, b, rnd.randrange(1, 99), a, i % 7, i % 4, b))
    return " \\\n".join(out)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(17)
    params = ["dst", "src", "k", "n", "w"]
    head = ["extern int tab_0[16], tab_1[16], tab_2[16], tab_3[16];\n"]
    for m in range(8):
        head.append("#define ROUND_%d(%s) do { \\\n%s \\\n} while (0)\n" % (
            m, ", ".join(params), body(rnd, params, 8 + m * 6)))
    parts = ["".join(head)]
    size = len(parts[0])
    n = 0
    while size < TARGET:
        block = "void step_%d(int *a, int *b, int x, int y, int z)\n{\n" % n
        block += "    int k = x * %d + y;\n" % n
        block += "    ROUND_%d(a, b, k, y, z);\n" % rnd.randrange(8)
        block += "    /* one expansion of a long body for every few lines of code */\n"
        block += "    return a[k & 7] - b[z & 7];\n}\n\n"
        parts.append(block)
        size += len(block)
        n += 1
    with open(os.path.join(out, "main.c"), "w") as f:
        f.write("".join(parts))


main()
