#!/usr/bin/env python3
"""Writes OUTDIR/main.c and OUTDIR/api.h: a dense header (typedefs, prototypes,
structures, constants and small function-like macros, as system and library
headers are) read in full again and again, the way every file of a code base
reads it: main.c takes the guard away before each inclusion, and has a few
lines of code between. Self-contained."""
import os
import random
import sys

TARGET = int(os.environ.get("BENCH_MB", "20")) * 1024 * 1024


def header(rnd):
    out = ["#ifndef API_H\n#define API_H\n\n"]
    for i in range(60):
        out.append("#define API_%d_FLAG 0x%04x\n" % (i, rnd.randrange(1 << 16)))
        out.append("#define api_get_%d(o) ((o)->slot[%d])\n" % (i, i % 8))
    out.append("\ntypedef unsigned int api_size;\ntypedef struct api_obj api_obj;\n")
    for i in range(40):
        out.append("typedef int (*api_fn_%d)(api_obj *o, const char *name, api_size n);\n" % i)
        out.append("extern int api_call_%d(api_obj *o, int flags, const void *buf, "
                   "api_size len);\n" % i)
    out.append("struct api_obj {\n    int slot[8];\n    const char *name;\n"
               "    api_size len, cap;\n    struct api_obj *next;\n};\n")
    out.append("\n#endif /* API_H */\n")
    return "".join(out)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(13)
    with open(os.path.join(out, "api.h"), "w") as f:
        f.write(header(rnd))
    hsize = os.path.getsize(os.path.join(out, "api.h"))
    parts = []
    size = 0
    n = 0
    while size < TARGET:
        block = ("#undef API_H\n#include \"api.h\"\n"
                 "static int user_%d(api_obj *o) { return api_get_%d(o) | API_%d_FLAG; }\n"
                 % (n, n % 60, (n * 7) % 60))
        parts.append(block)
        size += len(block) + hsize
        n += 1
    with open(os.path.join(out, "main.c"), "w") as f:
        f.write("".join(parts))


main()
