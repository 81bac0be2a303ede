#!/usr/bin/env python3
"""Writes OUTDIR/main.c: code under long comments (licence blocks, documentation
comments of tens of lines with * margins, commented-out code, rows of line
comments), as heavily documented code has it. Self-contained."""
import os
import random
import sys

TARGET = int(os.environ.get("BENCH_MB", "20")) * 1024 * 1024
WORDS = ("the of to and a in is it that for on are with as be this was by not "
         "buffer length pointer returns value caller must free table entry index").split()


def prose(rnd, n):
    return " ".join(rnd.choice(WORDS) for _ in range(n))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(23)
    parts = []
    size = 0
    n = 0
    while size < TARGET:
        doc = ["/**\n * fn_%d - %s\n *\n" % (n, prose(rnd, 6))]
        for _ in range(rnd.randrange(10, 40)):
            doc.append(" * %s\n" % prose(rnd, rnd.randrange(6, 14)))
        doc.append(" *\n * Return: %s\n */\n" % prose(rnd, 5))
        block = "".join(doc)
        block += "int fn_%d(int a, int b)\n{\n" % n
        for _ in range(rnd.randrange(2, 6)):
            block += "    // %s\n" % prose(rnd, rnd.randrange(4, 12))
        block += "    /* if (a > b) return fn_%d(b, a); */\n" % n
        block += "    return a * %d + b; /* %s */\n}\n\n" % (n % 91, prose(rnd, 4))
        parts.append(block)
        size += len(block)
        n += 1
    with open(os.path.join(out, "main.c"), "w") as f:
        f.write("".join(parts))


main()
