#!/usr/bin/env python3
"""Writes OUTDIR/main.c: tens of MB of ordinary C (functions, comments, object-like
macros, literals), self-contained, the same for every preprocessor measured."""
import os
import random
import sys

TARGET = int(os.environ.get("BENCH_MB", "40")) * 1024 * 1024


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(1)
    parts = []
    size = 0
    for i in range(200):
        line = "#define K%d %d\n" % (i, rnd.randrange(1 << 20))
        parts.append(line)
        size += len(line)
    n = 0
    while size < TARGET:
        k = [rnd.randrange(200) for _ in range(4)]
        block = (
            "/* Function %d: computes a running total.\n"
            " * Block comments span lines; the preprocessor removes them.\n"
            " */\n"
            "static int f%d(int a, int b, const char *s)\n"
            "{\n"
            "    int total = a * K%d + b - K%d; // line comment\n"
            "    unsigned long mask = 0x%xUL >> (b & 7);\n"
            "    double ratio = %d.%de-3;\n"
            "    if (total > K%d && s[0] != '\\0')\n"
            "        total += (int)(mask & K%d) + %d;\n"
            "    while (a-- > 0) { total ^= a << 2; }\n"
            "    puts(\"value of f%d: %%d\\n\");\n"
            "    return total;\n"
            "}\n\n"
        ) % (n, n, k[0], k[1], rnd.randrange(1 << 30), n % 97, n % 13, k[2], k[3], n, n)
        parts.append(block)
        size += len(block)
        n += 1
    with open(os.path.join(out, "main.c"), "w") as f:
        f.write("".join(parts))


main()
