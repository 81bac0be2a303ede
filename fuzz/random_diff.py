#!/usr/bin/env python3
"""Differential run of two kesp builds on random inputs: every input is run in
every dialect and mode (default, -A, -K; plain, -P, -T, -d, -d -d) and the
output, diagnostics and status must agree. Not a test: the check that a
rework of the reader, scanner or expansion changed nothing.

usage: fuzz/random_diff.py OLD_KESP NEW_KESP [COUNT] [SEED]
Prints each input that differs (kept in the work folder) and a summary; exit
status 1 when anything differed."""
import os
import random
import subprocess
import sys
import tempfile

MODES = [[], ["-P"], ["-T"], ["-T", "-P"], ["-d"], ["-d", "-d"]]
DIALECTS = [[], ["-A"], ["-K"]]

WORDS = ["a", "b", "x", "f", "g", "h", "id", "N", "int", "case", "__LINE__", "__FILE__",
         "str", "cat", "q", "defined"]
PIECES = [" ", "  ", "\t", "\n", "\n", "(", ")", ",", "+", "-", "*", "/", "<<=", "...", "#", "##",
          "'", "\"", "\\", "\\\n", "??=", "??/", "??(", "?", "/*", "*/", "//", "0x1F", "017",
          "1.5e+3", "08", "{", "}", ";", "\x04", "\x16", "\r", "\xe9"]
DIRECTIVES = ["#define f(x) [x]", "#define g(a, b) a ## b", "#define str(x) #x",
              "#define N 42", "#define id(x) x", "#define h(x) h(x) x", "#define q 'x",
              "#undef f", "#undef N", "#if 1", "#if 0", "#if N > 4", "#if defined(f) && 'a'",
              "#ifdef N", "#ifndef g", "#ifdef 'x", "#elif 1", "#else", "#endif",
              "#include \"inc.h\"", "#include 'x", "#asm", "#endasm", "#error e", "#warning w",
              "#pragma p", "#line 5", "#", "# 12 \"other.c\""]


def random_line(rng):
    if rng.random() < 0.3:
        indent = rng.choice(["", " ", "  ", "\t", " \t"])
        return indent + rng.choice(DIRECTIVES)
    parts = []
    for _ in range(rng.randint(0, 12)):
        r = rng.random()
        if r < 0.45:
            parts.append(rng.choice(WORDS))
        elif r < 0.55:
            parts.append(rng.choice(WORDS) + "(" + rng.choice(WORDS + ["1", ""]) + ")")
        elif r < 0.65:
            parts.append('"' + rng.choice(WORDS) + rng.choice(["", "\\\"", " ", "??/"]) + '"')
        else:
            parts.append(rng.choice(PIECES))
    return rng.choice(["", " ", "   ", "\t"]) + " ".join(parts)


def random_input(rng):
    lines = [random_line(rng) for _ in range(rng.randint(1, 40))]
    text = "\n".join(lines)
    if rng.random() < 0.8:
        text += "\n"
    return text


def run(kesp, args, cwd):
    try:
        r = subprocess.run([kesp] + args + ["in.c"], cwd=cwd, capture_output=True, timeout=20)
        return r.returncode, r.stdout, r.stderr
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""


def main():
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix="kesp-diff.")
    runs = differ = 0
    for i in range(count):
        case = os.path.join(work, "case%d" % i)
        os.mkdir(case)
        with open(os.path.join(case, "in.c"), "w", encoding="latin-1") as f:
            f.write(random_input(rng))
        with open(os.path.join(case, "inc.h"), "w", encoding="latin-1") as f:
            f.write(random_input(rng))
        same = True
        for d in DIALECTS:
            for m in MODES:
                runs += 1
                if run(old, d + m, case) != run(new, d + m, case):
                    same = False
                    print("differs: %s %s" % (os.path.join(case, "in.c"), " ".join(d + m)))
        if same:
            for name in ("in.c", "inc.h"):
                os.remove(os.path.join(case, name))
            os.rmdir(case)
        else:
            differ += 1
    print("%d inputs, %d runs, %d inputs differ (work folder %s)" % (count, runs, differ, work))
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
