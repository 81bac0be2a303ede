#!/usr/bin/env python3
"""Holds a changed kesp to the build from before the change: both binaries run on
the same inputs with the same options and must agree byte for byte on standard
output, standard error, exit status and the file written by -o. The one check
for a change that must not alter behaviour (optimisations, clean-ups, build
settings); not a test.

  random mode (default): generated C-like inputs (directives, macros with # and
    ##, calls spread over lines, comments, splices, trigraphs, literals,
    conditionals, includes of small generated headers in . and inc/, odd
    bytes), each run in every dialect and output mode and under the option
    sets with -D/-U below, with a random choice of -I folders or -o.
  corpus mode (--corpus): every .c file of each code base of the corpus, from
    inside its folder with -I ../stubs, in every dialect and CORPUS_MODES, and
    again with the options its README asks for (corpus_bases.py), if any.

usage: bench/kesp/differential.py BEFORE AFTER [--cases N] [--seed S] [--corpus [DIR]]
Build BEFORE from the previous commit into a folder outside the repository,
for example /tmp/perf-before. Exit status 1 on the first difference, with the
input kept for a look."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

from corpus_bases import flags as base_flags

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TIMEOUT = 20

DIALECTS = [[], ["-A"], ["-K"]]
MODES = [[], ["-P"], ["-T"], ["-T", "-P"], ["-d"], ["-d", "-d"], ["-P", "-d"],
         ["-0", "-O", "-c", "-f"], ["-3"]]
CORPUS_MODES = [[], ["-P"], ["-T", "-P"], ["-d"]]
OPTION_SETS = [d + m for d in DIALECTS for m in MODES] + [
    ["-0", "-A"], ["-DM0", "-UM1", "-DM2=x+1"], ["-A", "-DM1=M1", "-UM0"],
    ["-K", "-DM3=", "-DM0=M3"], ["-A", "-DF(x)=x", "-Dstr=M0"],
]
# Both builds see the same, fixed locale (the token dump classifies by it).
ENV = dict(os.environ, LC_ALL="C")

WORDS = ["a", "b", "x", "y", "int", "char", "case", "default", "return", "while",
         "M0", "M1", "M2", "M3", "F", "G", "H", "S", "C", "E", "V", "N",
         "__LINE__", "__FILE__", "defined", "_z", "$d", "if", "str", "cat",
         "__8086__", "__i386__", "__QUELM__", "args", "fmt", "q", "j"]
MACROS = ["M0", "M1", "M2", "M3", "F", "G", "H", "S", "C", "E", "V", "N", "str", "cat"]
PUNCT = ["+", "++", "+=", "-", "->", "--", "*", "/", "%", "<<", ">>=", "<=", "==", "!=",
         "&&", "||", "...", "..", ".", ",", ";", "(", ")", "{", "}", "[", "]", "?", ":",
         "#", "##", "~", "^", "|", "&", "!", "=", "<", ">", "@", "`", "<<=", "'", "\""]
NUMBERS = ["0", "1", "42", "017", "08", "0x1F", "0x", "10UL", "10LU", "1.5e+10", "1e",
           "1.2.3", "1e+-5", "0.5", ".5", "1.5f", "99999999999", "0xffffffff", "7u", "3l",
           "2147483647", "4294967295", "1.5e3"]
LITERALS = ['"abc"', '"a\\"b"', "'x'", "'\\''", '"\\n\\t"', '"??/"', "'\\?'", '"a,b"',
            "')'", '"x"', '"#x"', '"unterminated', "'", '"\\\\"', '"\\0123\\x4g"', "'ab'",
            '"/* no */"']
COMMENTS = ["/* c */", "/**/", "/* two\nlines */", "// line\n", "/* * / */",
            "/* a /* b */", "//x\\\ny\n", "/*\\\n*/", "/* ??/ */", "/*", "/* , */", "*/"]
ODD = ["\r", "\x00", "\x0c", "\x16", "\x01", "\x7f", "\x80", "\xff", "\t", "\\\n",
       "??=", "??(", "??)", "??<", "??>", "??/", "??!", "??'", "??-", "???=", "?\\\n?=",
       "\\", "\\x", "\\0", "\\?", "\\q", "\x04", "\xe9"]
# Tokens past the 127 characters a token keeps, and runs just within it.
LONG = ["w" * 127, "w" * 128, "_" * 200, " " * 127, " " * 128, "\t" * 300, "1" * 127,
        "1" * 128, "9" * 64 + "." + "9" * 64, "0x" + "f" * 130, "1" * 126 + "UL",
        "1" * 125 + "UL", "M0" + "x" * 126, "__LINE__" + "_" * 120]
BODIES = ["x", "(x)+(y)", "# x", "#x", "x ## y", "a##b", "x ##", "\"x\"", "'x'",
          "F(x)", "G(x, y)", "x /**/ y", "a/**/b", "M0", "M1 M1", "str(x)", "#y x",
          "__LINE__", "y##x##1", "x ## ## y", "(", ")", "F", "F(", "x y", "",
          # shapes of a body read once into runs and parameter slots
          "#x ## y", "# ## x", "x #", "#", "'#x'", "\"a x\" x", "x/* c */y", "#\"s\"",
          "x ## #y", "__FILE__", "rest", "a ## b ## c", "  ##  ", "#a b##c", "#rest",
          "x\tx", "'\\'' x", "\"\\\" x\" x", "x ##\ty", "#\tx", "# /**/ x", "y x(x)"]


def gen_tokens(rnd, n):
    out = []
    for _ in range(n):
        r = rnd.random()
        if r < 0.35:
            out.append(rnd.choice(WORDS))
        elif r < 0.55:
            out.append(rnd.choice(PUNCT))
        elif r < 0.65:
            out.append(rnd.choice(NUMBERS))
        elif r < 0.75:
            out.append(rnd.choice(LITERALS))
        elif r < 0.82:
            out.append(rnd.choice(COMMENTS))
        elif r < 0.865:
            out.append(rnd.choice(ODD))
        elif r < 0.87:
            out.append(rnd.choice(LONG))
        elif r < 0.95:
            # a call, sometimes spread over lines or left open
            name = rnd.choice(MACROS)
            args = [" ".join(gen_simple(rnd, rnd.randrange(3))) for _ in range(rnd.randrange(4))]
            sep = rnd.choice([",", ", ", " ,", ",\n"])
            close = rnd.choice([")", ")", ")", "", "))"])
            out.append("%s%s(%s%s" % (name, rnd.choice(["", " ", "\t", "  "]), sep.join(args), close))
        else:
            out.append("\n")
        out.append(rnd.choice([" ", " ", "", "\t", "  ", "\n"]))
    return out


def gen_simple(rnd, n):
    return [rnd.choice(WORDS + NUMBERS + LITERALS + ["(", ")", "+", "/*c*/", "\\", "??/", "\n#x"])
            for _ in range(n)]


def gen_define(rnd):
    name = rnd.choice(MACROS + ["__LINE__", "__FILE__", "defined", "if", ".."])
    r = rnd.random()
    body = " ".join(rnd.choice(BODIES) for _ in range(rnd.randrange(4)))
    if r < 0.5:
        params = rnd.choice(["x", "x,y", "x, y", "", "x...", "x, rest...", "a,b,c", "x,",
                             "1", "x y", "x, x"])
        return "#define %s(%s) %s" % (name, params, body)
    if r < 0.9:
        return "#define %s %s" % (name, body)
    return "#define %s" % rnd.choice([name + "(", "", "(x) x", name + "\t" + body])


def gen_expr(rnd, depth=0):
    r = rnd.random()
    if depth > 3 or r < 0.3:
        return rnd.choice(NUMBERS[:10] + MACROS + ["defined(M0)", "defined M1", "'a'", "'\\n'",
                                                   "defined", "defined(", "-1", "__LINE__"])
    if r < 0.45:
        return "(" + gen_expr(rnd, depth + 1) + rnd.choice([")", ")", ""])
    if r < 0.55:
        return rnd.choice(["!", "~", "-", "+"]) + gen_expr(rnd, depth + 1)
    op = rnd.choice(["+", "-", "*", "/", "%", "<<", ">>", "<", ">", "<=", ">=", "==", "!=",
                     "&", "|", "^", "&&", "||", "?", ","])
    return gen_expr(rnd, depth + 1) + " " + op + " " + gen_expr(rnd, depth + 1)


def gen_directive(rnd, headers):
    r = rnd.random()
    lead = rnd.choice(["#", "#", "# ", " #", "\t#\t", "??=", "/**/#"])
    if r < 0.3:
        return lead + gen_define(rnd)[1:]
    if r < 0.4:
        return lead + "undef " + rnd.choice(MACROS + ["", "1"])
    if r < 0.65:
        kind = rnd.choice(["if " + gen_expr(rnd), "ifdef " + rnd.choice(MACROS),
                           "ifndef " + rnd.choice(MACROS), "elif " + gen_expr(rnd), "else",
                           "endif", "ifdef", "if", "else junk", "endif /* x */"])
        return lead + kind
    if r < 0.8 and headers:
        h = rnd.choice(headers)
        return lead + rnd.choice(['include "%s"' % h, "include <%s>" % h, "include " + h,
                                  'include "%s' % h, "include 'x'", 'include "missing.h"'])
    return lead + rnd.choice(["pragma once", "line 7", "error stop", "warning hm", "asm",
                              "endasm", "bogus", "", "..", "asm x y", "include", "ifdef 'x",
                              "define q 'x", ' 12 "other.c"', "error " + gen_expr(rnd)])


def gen_text(rnd, lines, headers):
    out = []
    for _ in range(lines):
        if rnd.random() < 0.4:
            out.append(gen_directive(rnd, headers))
        else:
            out.append("".join(gen_tokens(rnd, rnd.randrange(1, 12))))
        out.append(rnd.choice(["\n", "\n", "\n", "\\\n", "\r\n", " \n", "\n\n\n\n\n"]))
    if rnd.random() < 0.3:
        out.append(rnd.choice(["#if 1", "/* open", '"open', "F(", "#define", "x\\",
                               '#define QQ(x) x"\n#QQ(']))
    return "".join(out)


# Well-formed definitions, so that most calls of the generated text expand.
PRELUDE = ["#define F(x) [x]", "#define G(x, y) x ## y", "#define H(a, rest...) <a|rest>",
           "#define S(x) #x", "#define str(x) S(x)", "#define cat(a, b) a ## b",
           "#define C(x) F(x) G(x, 1)", "#define M0 42", "#define M1 M0 + M1",
           "#define M2 F(M0)", "#define E", "#define V(x) x x", "#define N() 1",
           "#define M3 /* c */ 3", "#define q(x) \"x\" 'x'", "#define j(a, b) a/**/b"]


# Directive words as macros, and back: they act in skipped groups too.
WORD_MACROS = ["#define endif", "#define else endif", "#define define else", "#undef endif",
               "#undef define", "#undef else", "#define if", "#undef if", "#define M0 else",
               "#define elif endif", "#undef elif", "#define ifdef"]


def gen_guarded(rnd):
    """A guarded header of the usual kind: conditionals, definitions, comments
    and splices, a few odd lines, and text before and after the guard."""
    body = []
    for _ in range(rnd.randrange(1, 10)):
        r = rnd.random()
        if r < 0.2:
            # the rest of a directive line of a skipped group: comments, odd bytes
            tail = lambda: rnd.choice(["", "", " /* a */", " /**/ x", "\t/***/", " /*/ */",
                                       " /* two\nlines */", " /* ?? */", " /* \\\n */",
                                       " /* a */ /* b */", " /* \x01 */", " /* *", " */",
                                       " // c", " /* a *\x01/ b */ c", " x?y", " \x02"])
            body.append("#if %s%s\n%s\n#%s%s\n%s\n#endif%s" % (
                rnd.choice(["0", "1", "defined(M0)", "X"]), tail(), " ".join(gen_simple(rnd, 3)),
                rnd.choice(["else", "elif 1", "ifdef M0", "if 0"]), tail(),
                " ".join(gen_simple(rnd, 2)), tail()))
        elif r < 0.4:
            body.append(gen_define(rnd))
        elif r < 0.5:
            body.append(rnd.choice(["#foo", "# 12", "#", "#pragma x", "#include \"nothere.h\"",
                                    "#elif 1", "#else", "#endif", "/* #endif */", "#define x \\\n y",
                                    "??=endif", "#e\\\nndif", "// #else", "#undef M0", "'#endif",
                                    "\"#else\""]))
        else:
            body.append("".join(gen_tokens(rnd, rnd.randrange(1, 6))))
    guard = rnd.choice(["#ifndef R_H\n#define R_H", "#if !defined(R_H)\n#define R_H",
                        "#ifndef R_H", "#ifdef R_H\n#else\n#define R_H"])
    return "%s%s\n%s\n#endif%s" % (rnd.choice(["", "/* r */\n", "\n", " "]), guard,
                                     "\n".join(body),
                                     rnd.choice(["\n", "", "\nafter\n", "\n#if 0\nx\n#endif\n"]))


# Skipped groups read line by line in one pass: directive lines of every kind
# and lead, their rests, and text lines that must not begin a directive.
NEST_LEADS = ["#", "#", "#", " #", "\t# ", "#  ", "/**/#", "??=", "\f#", "\v#", "\r#", " \t #",
              "/* a\n*/#", "\\\n#", "#\\\n", "# /* c */ "]
NEST_RESTS = ["", "", " X", " M0", " defined(M1) && LONG_NAME_OF_A_MACRO > 2", " /* c */",
              " /* two\nlines */", " // c", " \\\n cont", " ??/\n x", " '#'", ' "#endif"',
              " 'x", ' "open', " /* open", "\t\t", " x?y", " /*?*/", " /* * / */", " */", "\r",
              " \x01", " /* a *\x01/ b */", " /**/ /* ab */", " ?\\\n?= z", "\f", " /* ??/ */",
              " /*" + "x" * 40 + "*/", " " + "y" * 70, " /* \\\n */"]
NEST_TEXT = ["int x;", "a # b", "x = '#';", '"#else"', "'\"' #endif", "/* #endif */", "// #else",
             "/* open\n#endif\n*/", "x\\\n#endif", "??/\n#else", "\f", "\v x", "\t\tint y = 1;",
             "z /* c */ #if", "w" * 40 + " /* " + "v" * 20, "q ??= r", "s '\\'' #", "", " ",
             "char *s = \"#if 0\";", "#", "/", "x/", "x /\\\n* c */", "\x00#else", "?#"]
NEST_ENDS = ["\n", "\n", "\n", "\r\n", " \n", "\t\n", "\\\n", "\f\n"]


def gen_nested(rnd, depth=0):
    """Conditionals nested deep, most of their groups skipped."""
    word = rnd.choice(["if", "ifdef", "ifndef", "if", "if"])
    cond = rnd.choice(["0", "0", "1", "M0", "X", "defined(M1)"]) if word == "if" else \
        rnd.choice(["M0", "X", "M1"])
    out = ["#%s %s%s" % (word, cond, rnd.choice(["", "", " /* why */", " // c"]))]
    for _ in range(rnd.randrange(1, 6)):
        r = rnd.random()
        if r < 0.15 and depth < 24:
            out.append(gen_nested(rnd, depth + 1))
        elif r < 0.5:
            out.append(rnd.choice(NEST_LEADS) + rnd.choice(
                ["if", "ifdef", "ifndef", "elif", "else", "endif", "define", "undef", "include",
                 "pragma", "bogus", "", "if0", "endifx", "elifdef", "ifdef_", "error", "line"])
                + rnd.choice(NEST_RESTS))
        else:
            out.append(rnd.choice(NEST_TEXT))
        out.append(rnd.choice(NEST_ENDS))
    if rnd.random() < 0.5:
        out.append(rnd.choice(["#else", "#elif 1", "#elif 0", "# else /* c */"]) + "\n")
        out.append(rnd.choice(NEST_TEXT) + "\n")
    out.append(rnd.choice(["#endif", "#endif /* depth */", "# endif", "#endif\r"]) + "\n")
    return "".join(out)


def gen_case(rnd, folder):
    headers = []
    for i in range(rnd.randrange(4)):
        name = "h%d.h" % i
        headers.append(name)
    sub = os.path.join(folder, "inc")
    os.makedirs(sub, exist_ok=True)
    for i, name in enumerate(headers):
        text = gen_text(rnd, rnd.randrange(1, 12), headers[:i])
        if rnd.random() < 0.5:
            text = "#ifndef G%d\n#define G%d\n%s\n#endif\n" % (i, i, text)
        elif rnd.random() < 0.3:
            text = "#if 0\n%s\n#else\n%s\n#endif\n" % (text, gen_text(rnd, 2, []))
        where = folder if rnd.random() < 0.6 else sub
        with open(os.path.join(where, name), "wb") as f:
            f.write(text.encode("latin-1"))
    text = gen_text(rnd, rnd.randrange(1, 60), headers)
    if rnd.random() < 0.4:
        nested = "".join(gen_nested(rnd) for _ in range(rnd.randrange(1, 8)))
        if rnd.random() < 0.05:
            nested = nested * (70000 // len(nested) + 1)  # across the reader's chunks
        text = nested + text if rnd.random() < 0.5 else text + "\n" + nested
    if rnd.random() < 0.5:
        # one header again and again, its skipped groups passed over each time,
        # with directive words made macros and back in between
        h = "r.h"
        with open(os.path.join(folder, h), "wb") as f:
            guarded = gen_guarded(rnd)
            if rnd.random() < 0.3:
                guarded += "\n" + gen_nested(rnd)
            f.write(guarded.encode("latin-1"))
        lines = []
        for _ in range(rnd.randrange(2, 6)):
            lines.append('#include "%s"' % h)
            if rnd.random() < 0.4:
                lines.append(rnd.choice(WORD_MACROS))
            if rnd.random() < 0.3:
                lines.append(gen_text(rnd, 1, []))
        text += "\n" + "\n".join(lines) + "\n"
    if rnd.random() < 0.7:
        text = "\n".join(rnd.sample(PRELUDE, rnd.randrange(4, len(PRELUDE)))) + "\n" + text
    if rnd.random() < 0.03:
        # past the reader's 64 KiB chunk: tokens, comments and lines cut by its end
        filler = "".join(gen_tokens(rnd, 40)) + "\n"
        text = (filler * (70000 // len(filler) + 1))[:rnd.randrange(65000, 70000)] + text
    with open(os.path.join(folder, "main.c"), "wb") as f:
        f.write(text.encode("latin-1"))


def run(binary, args, cwd, outfile=None):
    """Standard output, standard error, status and the -o file (None when not
    written; removed first, so that one build cannot pass on the other's)."""
    out = os.path.join(cwd, outfile) if outfile else None
    if out and os.path.exists(out):
        os.remove(out)
    try:
        r = subprocess.run([binary] + args, cwd=cwd, stdout=subprocess.PIPE, env=ENV,
                           stderr=subprocess.PIPE, timeout=TIMEOUT, stdin=subprocess.DEVNULL)
        result = [r.stdout, r.stderr, r.returncode]
    except subprocess.TimeoutExpired:
        result = [b"", b"", "timeout"]
    written = None
    if out and os.path.exists(out):
        with open(out, "rb") as f:
            written = f.read()
    return result + [written]


def compare(before, after, args, cwd, what, outfile=None):
    a = run(before, args, cwd, outfile)
    b = run(after, args, cwd, outfile)
    if a == b:
        return True
    k = [a[i] == b[i] for i in range(4)].index(False)
    part = ["stdout", "stderr", "status", "-o file"][k]
    print("DIFFERENT %s: %s, args %s (in %s)" % (part, what, " ".join(args), cwd))
    if part == "status":
        print("  before %s, after %s" % (a[2], b[2]))
    elif k == 3 and (a[3] is None or b[3] is None):
        print("  before %s, after %s" % ("no file" if a[3] is None else "a file",
                                         "no file" if b[3] is None else "a file"))
    else:
        x, y = a[k], b[k]
        i = next((k for k in range(min(len(x), len(y))) if x[k] != y[k]), min(len(x), len(y)))
        print("  first difference at byte %d:\n  before %r\n  after  %r" %
              (i, x[max(0, i - 60):i + 60], y[max(0, i - 60):i + 60]))
    return False


def random_mode(args):
    rnd = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="kesp-diff-")
    runs = 0
    for case in range(args.cases):
        folder = os.path.join(work, "case")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        gen_case(rnd, folder)
        for opts in OPTION_SETS:
            extra = rnd.choice([[], ["-I", "inc"], ["-Iinc", "-I", "."], ["-o", "out.txt"]])
            argv = opts + extra + ["main.c"]
            ok = compare(args.before, args.after, argv, folder, "case %d" % case,
                         "out.txt" if "-o" in extra else None)
            runs += 1
            if not ok:
                print("input kept in %s" % folder)
                sys.exit(1)
    shutil.rmtree(work, ignore_errors=True)
    print("random: %d inputs, %d runs, no difference" % (args.cases, runs))


def corpus_mode(args):
    corpus = os.path.abspath(args.corpus)
    runs = 0
    for base in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, base)
        if base == "stubs" or not os.path.isdir(path):
            continue
        sets = [d + m for d in DIALECTS for m in CORPUS_MODES]
        if base_flags(base):
            sets += [base_flags(base) + o for o in sets]
        for f in sorted(x for x in os.listdir(path) if x.endswith(".c")):
            for opts in sets:
                if not compare(args.before, args.after, opts + ["-I", "../stubs", f], path,
                               base + "/" + f):
                    sys.exit(1)
                runs += 1
    print("corpus: %d runs, no difference" % runs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--cases", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--corpus", nargs="?", const=os.path.join(ROOT, "..", "shared", "corpus"))
    args = ap.parse_args()
    args.before = os.path.abspath(args.before)
    args.after = os.path.abspath(args.after)
    if args.corpus:
        corpus_mode(args)
    else:
        random_mode(args)


main()
