#!/usr/bin/env python3
"""Differential run of two builds: the same inputs through both builds' kesp and
ludex, in every dialect and output mode, must give the same standard output,
standard error, output files and exit status. For changes that should not
change behaviour (build settings, optimisations, clean-ups).

usage: scripts/diff_builds.py OLD_BUILD NEW_BUILD [--seeds N] [--corpus DIR]
A build folder holds kesp/kesp and ludex/ludex. Inputs: the C corpus (every
.c file, run from its folder with -I ../stubs), N random C files with headers,
and N random ludex scripts run as a file and fed to the prompt.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

DIALECTS = [[], ["-A"], ["-K"]]
MODES = [[], ["-P"], ["-T", "-P"], ["-T"], ["-d"], ["-d", "-d"], ["-0", "-O", "-c", "-f"], ["-3"]]
TIMEOUT = 10


def run(argv, cwd, stdin=b""):
    env = dict(os.environ, LC_ALL="C")
    try:
        p = subprocess.run(argv, cwd=cwd, input=stdin, capture_output=True, timeout=TIMEOUT, env=env)
        return (p.returncode, p.stdout, p.stderr)
    except subprocess.TimeoutExpired:
        return ("timeout", b"", b"")


# ---------------------------------------------------------------- random C

WORDS = ["a", "b", "x", "y", "N", "F", "G", "S", "CAT", "__LINE__", "__FILE__", "defined", "int", "char",
         "__8086__", "__i386__", "__QUELM__", "args", "fmt"]
PUNCT = ["(", ")", ",", "+", "-", "*", "/", "%", "<<", ">>", "==", "!=", "&&", "||", "!", "~", "?", ":",
         ";", "{", "}", "[", "]", "#", "##", "...", ".", "->", "++", "<=", ">=", "=", "&", "|", "^"]


def c_atom(r):
    k = r.randrange(12)
    if k < 4:
        return r.choice(WORDS)
    if k < 7:
        return r.choice(PUNCT)
    if k == 7:
        return r.choice(["0", "1", "42", "0x1f", "017", "08", "1.5e3", "0.5", "10UL", "2147483647", "4294967295"])
    if k == 8:
        return r.choice(['"s"', '"a\\"b"', "'c'", "'\\n'", '"/* no */"', "'", '"open'])
    if k == 9:
        return r.choice(["/* c */", "// line\n", "/* , */", "/* multi\nline */", "??=", "??/\n", "\\\n"])
    if k == 10:
        return r.choice([" ", "\t", "\n", "  ", "\r\n"])
    return r.choice(["F(", "G(", "S(", "CAT(", "F(a,b)", "S( N)", "CAT(x,y)"])


def c_line(r):
    words = " ".join(c_atom(r) for _ in range(r.randrange(1, 12)))
    k = r.randrange(14)
    if k == 0:
        return "#define %s %s" % (r.choice(["N", "a", "x", "M"]), words)
    if k == 1:
        return "#define %s(%s) %s" % (r.choice(["F", "G", "S", "CAT"]),
                                      r.choice(["x", "a,b", "a, b", "", "a, rest...", "x,y"]),
                                      r.choice(["#x", "a ## b", "x ## y", "#a", words, "F(" + words + ")"]))
    if k == 2:
        return "#undef " + r.choice(WORDS)
    if k == 3:
        return "#if " + words
    if k == 4:
        return r.choice(["#ifdef N", "#ifndef F", "#else", "#endif", "#elif " + words, "#endif x"])
    if k == 5:
        return r.choice(['#include "h1.h"', '#include "h2.h"', "#include <h1.h>", '#include "none.h"',
                         "#include N", "#include"])
    if k == 6:
        return r.choice(["#error " + words, "#warning " + words, "#pragma x", "#line 7", "#asm", "#endasm",
                         "#bogus", "#"])
    return words


def c_file(r, lines):
    return "\n".join(c_line(r) for _ in range(lines)) + r.choice(["\n", ""])


# ---------------------------------------------------------------- random ludex

def lx_word(r, depth):
    k = r.randrange(10)
    if k < 3:
        return r.choice(["a", "b", "i", "n", "x", "1", "2", "-3", "10", "abc", "9223372036854775807"])
    if k == 3:
        return "$" + r.choice(["a", "b", "i", "n", "nosuch"])
    if k == 4 and depth < 3:
        return "[" + lx_cmd(r, depth + 1) + "]"
    if k == 5 and depth < 3:
        return "{" + lx_cmd(r, depth + 1) + "}"
    if k == 6:
        return '"' + " ".join(lx_word(r, depth + 1) for _ in range(r.randrange(3))) + '"'
    if k == 7:
        return r.choice(["{", "}", "[", "]", '"', "\\", "$", ";", "#c", "{}", '""'])
    return r.choice(["+", "-", "*", "/", "<", "==", "!="])


def lx_cmd(r, depth=0):
    k = r.randrange(12)
    w = lambda: lx_word(r, depth)
    if k == 0:
        return "set %s %s" % (r.choice(["a", "b", "n", "x"]), w())
    if k == 1:
        return "puts " + w()
    if k == 2:
        return "%s %s %s" % (r.choice(["+", "-", "*", "/", ">", ">=", "<", "<=", "==", "!="]), w(), w())
    if k == 3:
        return "if {%s} {%s} else {%s}" % (lx_cmd(r, depth + 1), lx_cmd(r, depth + 1), lx_cmd(r, depth + 1))
    if k == 4:
        return "set i 0; while {< $i %d} {set i [+ $i 1]; %s}" % (r.randrange(5), lx_cmd(r, depth + 1))
    if k == 5:
        return "proc %s {%s} {%s}" % (r.choice(["f", "g", "set"]), r.choice(["", "a", "a b", "a a"]),
                                      lx_cmd(r, depth + 1))
    if k == 6:
        return "%s %s" % (r.choice(["f", "g"]), " ".join(w() for _ in range(r.randrange(3))))
    if k == 7:
        return r.choice(["break", "continue", "return", "return " + w()])
    return " ".join(w() for _ in range(r.randrange(1, 5)))


def lx_script(r, n):
    return "\n".join(lx_cmd(r) for _ in range(n)) + "\n"


# ---------------------------------------------------------------- comparison

class Differ:
    def __init__(self, old, new):
        self.old, self.new = old, new
        self.runs = 0
        self.diffs = 0

    def compare(self, prog, args, cwd, stdin=b"", label="", outfile=None):
        results = []
        for build in (self.old, self.new):
            if outfile and os.path.exists(os.path.join(cwd, outfile)):
                os.remove(os.path.join(cwd, outfile))
            res = run([os.path.join(build, prog, prog)] + args, cwd, stdin)
            out = b""
            if outfile and os.path.exists(os.path.join(cwd, outfile)):
                with open(os.path.join(cwd, outfile), "rb") as f:
                    out = f.read()
            results.append(res + (out,))
        self.runs += 1
        if results[0] != results[1]:
            self.diffs += 1
            if self.diffs <= 10:
                print("DIFFERENT: %s %s %s" % (prog, " ".join(args), label))
                for name, a, b in zip(("status", "stdout", "stderr", "outfile"), results[0], results[1]):
                    if a != b:
                        print("  %s: %r ... vs %r ..." % (name, a if isinstance(a, int) else a[:200],
                                                          b if isinstance(b, int) else b[:200]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--seeds", type=int, default=200)
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                     "..", "..", "shared", "corpus"))
    a = ap.parse_args()
    old, new = os.path.abspath(a.old), os.path.abspath(a.new)
    d = Differ(old, new)

    if os.path.isdir(a.corpus):
        for base in sorted(os.listdir(a.corpus)):
            folder = os.path.join(a.corpus, base)
            if base == "stubs" or not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                if name.endswith(".c"):
                    for dia in DIALECTS:
                        for mode in (MODES[0], MODES[2], MODES[4]):
                            d.compare("kesp", dia + mode + ["-I", "../stubs", name], folder, label=base)
    else:
        print("no corpus at %s: random inputs only" % a.corpus)

    work = tempfile.mkdtemp(prefix="diff_builds.")
    try:
        for seed in range(a.seeds):
            r = random.Random(seed)
            for h in ("h1.h", "h2.h"):
                with open(os.path.join(work, h), "w") as f:
                    f.write(c_file(r, r.randrange(0, 6)))
            with open(os.path.join(work, "in.c"), "w") as f:
                f.write(c_file(r, r.randrange(1, 40)))
            for dia in DIALECTS:
                for mode in MODES:
                    d.compare("kesp", dia + mode + ["-I", ".", "in.c"], work, label="seed %d" % seed)
            d.compare("kesp", ["in.c", "-o", "out.i"], work, label="seed %d" % seed, outfile="out.i")

            script = lx_script(r, r.randrange(1, 15)).encode()
            with open(os.path.join(work, "s.lx"), "wb") as f:
                f.write(script)
            d.compare("ludex", ["s.lx"], work, label="seed %d" % seed)
            d.compare("ludex", [], work, stdin=script, label="seed %d (prompt)" % seed)
    finally:
        shutil.rmtree(work)

    print("%d runs, %d different" % (d.runs, d.diffs))
    sys.exit(1 if d.diffs else 0)


if __name__ == "__main__":
    main()
