#!/usr/bin/env python3
"""Writes OUTDIR/main.c and a few OUTDIR/*.h: about 30 MB of ordinary C whose
functions sit in #if/#ifdef/#elif/#else groups, with large skipped regions
(nested conditionals inside) and local headers behind include guards.
Self-contained: the conditions use only macros defined in the files."""
import os
import random
import sys

TARGET = int(os.environ.get("BENCH_MB", "30")) * 1024 * 1024

HEADERS = ["config.h", "types.h", "util.h", "table.h"]


def function(name, rnd, n):
    """One ordinary function with comments, literals and arithmetic."""
    return (
        "/* %s: folds the inputs into a checksum.\n"
        " * Block comments span lines and vanish in the output.\n"
        " */\n"
        "static int %s(int a, int b, const char *s)\n"
        "{\n"
        "    int total = a * %d + b - LEVEL; // line comment\n"
        "    unsigned long mask = 0x%xUL >> (b & 7);\n"
        "    if (total > %d && s[0] != '\\0')\n"
        "        total += (int)(mask & 0xff) + %d;\n"
        "    while (a-- > 0) { total ^= a << 2; }\n"
        "    puts(\"%s: %%d\\n\");\n"
        "    return total;\n"
        "}\n\n"
    ) % (name, name, rnd.randrange(1000), rnd.randrange(1 << 30),
         rnd.randrange(1000), n % 97, name)


def skipped_region(rnd, n):
    """A large region under #if 0, with nested conditionals of its own."""
    parts = ["#if 0 /* region %d: kept for reference, never compiled */\n" % n]
    for j in range(40):
        if j % 8 == 0:
            parts.append("#ifdef OLD_API_%d\n" % j)
        parts.append(function("old_%d_%d" % (n, j), rnd, j))
        if j % 8 == 7:
            parts.append("#elif LEVEL > %d\n#define OLD_%d_%d 1\n#else\n"
                         "/* nothing */\n#endif\n" % (j, n, j))
    parts.append("#endif /* region %d */\n\n" % n)
    return "".join(parts)


def header(name, rnd):
    guard = name.upper().replace(".", "_")
    body = ["#ifndef %s\n#define %s\n\n" % (guard, guard)]
    if name == "config.h":
        body.append("#define FEATURE_A 1\n#define LEVEL 3\n#undef FEATURE_B\n"
                    "#define FLAGS 0x5\n\n")
    for i in range(30):
        body.append("extern int %s_%d(int a, int b); /* declared in %s */\n"
                    % (guard.lower(), i, name))
    body.append("\n#endif /* %s */\n" % guard)
    return "".join(body)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(4)
    for h in HEADERS:
        with open(os.path.join(out, h), "w") as f:
            f.write(header(h, rnd))
    parts = ['#include "%s"\n' % h for h in HEADERS]
    parts.append("\n")
    size = 0
    n = 0
    while size < TARGET:
        if n % 60 == 59:
            block = skipped_region(rnd, n)
        else:
            block = (
                "#if defined(FEATURE_A) && LEVEL > 2\n%s"
                "#elif defined(FEATURE_B) || (FLAGS & 2)\n%s"
                "#else\n%s"
                "#endif\n"
                "#ifdef FEATURE_B\n%s#endif\n"
                "#ifndef NO_EXTRA\n%s#endif\n"
            ) % (function("fa_%d" % n, rnd, n), function("fb_%d" % n, rnd, n),
                 function("fc_%d" % n, rnd, n), function("fd_%d" % n, rnd, n),
                 function("fe_%d" % n, rnd, n))
        if n % 500 == 250:
            block += '#include "%s"\n' % HEADERS[(n // 500) % len(HEADERS)]
        parts.append(block)
        size += len(block)
        n += 1
    with open(os.path.join(out, "main.c"), "w") as f:
        f.write("".join(parts))


main()
