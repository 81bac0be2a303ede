#!/usr/bin/env python3
"""Writes OUTDIR/main.c: K&R-style C as old code bases have it: function
definitions with their parameters declared between the head and the body,
register variables, short names, no prototypes, #ifdef'd portability
branches and lowercase object-like macros. Self-contained; read in every
dialect."""
import os
import random
import sys

TARGET = int(os.environ.get("BENCH_MB", "20")) * 1024 * 1024


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(29)
    parts = ["#define NULL 0\n#define EOF (-1)\n#define min(a,b) ((a)<(b)?(a):(b))\n"
             "#define bufsiz 512\n#define BSD 1\nextern char *malloc();\nextern int errno;\n"]
    size = len(parts[0])
    n = 0
    while size < TARGET:
        block = (
            "char *\nsv%d(s, n, fp)\n\tregister char *s;\n\tint n;\n\tchar *fp;\n{\n"
            "\tregister char *p;\n\tregister int c, i;\n\n"
            "\tif (s == NULL)\n\t\treturn (NULL);\n"
            "\tfor (i = 0, p = s; i < min(n, bufsiz) && (c = *fp++) != EOF; i++) {\n"
            "\t\tif (c == '\\n')\n\t\t\tbreak;\n\t\t*p++ = c;\n\t}\n"
            "#ifdef BSD\n\t*p = 0;\n#else\n\t*p = '\\0';\n#endif\n"
            "\treturn (i ? s : (char *)malloc(%d));\n}\n\n"
        ) % (n, rnd.randrange(1, 512))
        parts.append(block)
        size += len(block)
        n += 1
    with open(os.path.join(out, "main.c"), "w") as f:
        f.write("".join(parts))


main()
