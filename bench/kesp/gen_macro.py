#!/usr/bin/env python3
"""Writes OUTDIR/main.c: a macro-heavy C input (tens of MB of dense function-like
calls nested in each other, # and ##, object-like constants), self-contained and
valid for every preprocessor measured."""
import os
import random
import sys

TARGET = int(os.environ.get("BENCH_MB", "20")) * 1024 * 1024
CONSTANTS = 500

HEADER = """\
#define ADD(a, b) ((a) + (b))
#define MUL(a, b) ((a) * (b))
#define MAX(a, b) ((a) > (b) ? (a) : (b))
#define MIN(a, b) ((a) < (b) ? (a) : (b))
#define SQ(x) MUL(x, x)
#define CLAMP(v, lo, hi) MIN(MAX(v, lo), hi)
#define CAT(a, b) a ## b
#define CAT3(a, b, c) a ## b ## c
#define STR(x) #x
#define XSTR(x) STR(x)
#define FIELD(t, n) t CAT(n,_field);
#define GETTER(t, n) static t CAT(get_, n)(const struct rec *r) { return r->CAT(n,_field); }
#define CHECK(e) ((e) ? 0 : fail(__LINE__, #e))
#define CALL(f, args...) f(args)
#define EMPTY
#define ID(x) x
"""


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(5)
    parts = [HEADER]
    for i in range(CONSTANTS):
        parts.append("#define K%d %d\n" % (i, rnd.randrange(1 << 16)))
    parts.append("int fail(int line, const char *text);\nint use(int a, int b, int c);\n")
    size = sum(len(p) for p in parts)
    n = 0
    while size < TARGET:
        k = ["K%d" % rnd.randrange(CONSTANTS) for _ in range(8)]
        block = (
            "struct rec%d {\n"
            "    FIELD(int,a%d)\n"
            "    FIELD(long,b%d)\n"
            "};\n"
            "static int CAT3(fn_,%d,_calc)(int x, int y)\n"
            "{\n"
            "    int s = ADD(MUL(x, %s), SQ(ADD(y, %s)));\n"
            "    int t = CLAMP(ADD(s, %s), MIN(x, %s), MAX(y, %s));\n"
            "    const char *name = XSTR(%s) \"/\" STR(fn_%d) XSTR(CAT(K, %d));\n"
            "    s += CHECK(MAX(s, t) >= MIN(s, t)) + CALL(use, ID(x), EMPTY y, %s);\n"
            "    return MAX(SQ(s), ADD(t, %s)) + name[0];\n"
            "}\n\n"
        ) % (n, n, n, n, k[0], k[1], k[2], k[3], k[4], k[5], n, rnd.randrange(CONSTANTS),
             k[6], k[7])
        parts.append(block)
        size += len(block)
        n += 1
    with open(os.path.join(out, "main.c"), "w") as f:
        f.write("".join(parts))


main()
