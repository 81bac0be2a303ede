#!/usr/bin/env python3
"""Writes fuzzing seeds from the golden cases: the input files of tests/kesp/*.txt
and the scripts of tests/ludex/*.txt (file sections and standard input), one
seed per distinct text of at most MAX_SEED bytes.
usage: fuzz/seeds.py TESTS_DIR OUT_DIR     (writes OUT_DIR/kesp and OUT_DIR/ludex)"""
import glob
import hashlib
import os
import re
import sys

MAX_SEED = 16384
NOT_INPUT = {"args", "stdout", "stderr", "status", "absent"}


def decode(s):
    """The golden runner's escapes: \\n \\t \\r \\0 \\a \\b \\f \\v \\\\ \\xHH and \\*N{TEXT}."""
    simple = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "a": "\a", "b": "\b", "f": "\f",
              "v": "\v", "\\": "\\"}
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c != "\\" or i + 1 >= len(s):
            out.append(c)
            i += 1
            continue
        d = s[i + 1]
        if d in simple:
            out.append(simple[d])
            i += 2
        elif d == "x":
            out.append(chr(int(s[i + 2:i + 4], 16)))
            i += 4
        elif d == "*":
            m = re.match(r"\*(\d+)\{([^}]*)\}", s[i + 1:])
            out.append(decode(m.group(2)) * min(int(m.group(1)), MAX_SEED))
            i += 1 + m.end()
        else:
            out.append(c)
            i += 1
    return "".join(out)


def sections(path):
    """(name, flags, body) of every section of a case file."""
    secs = []
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = re.match(r"^-- (.*?)(?: \(([^)]*)\))? --\n?$", line)
            if m:
                secs.append([m.group(1), (m.group(2) or "").replace(" ", "").split(","), ""])
            elif secs:
                secs[-1][2] += line
    for name, flags, body in secs:
        if "noeol" in flags and body.endswith("\n"):
            body = body[:-1]
        if "esc" in flags:
            body = decode(body)
        yield name, body


def main():
    tests, out = sys.argv[1], sys.argv[2]
    for prog in ("kesp", "ludex"):
        dest = os.path.join(out, prog)
        os.makedirs(dest, exist_ok=True)
        seen = set()
        for case in sorted(glob.glob(os.path.join(tests, prog, "*.txt"))):
            for name, body in sections(case):
                if name in NOT_INPUT or name.startswith("out:") or name.endswith("/"):
                    continue
                data = body.encode("latin-1")
                if not data or len(data) > MAX_SEED:
                    continue
                key = hashlib.sha1(data).hexdigest()
                if key in seen:
                    continue
                seen.add(key)
                with open(os.path.join(dest, key[:16]), "wb") as f:
                    f.write(data)
        print("%s: %d seeds" % (prog, len(seen)))


if __name__ == "__main__":
    main()
