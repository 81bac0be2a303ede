#!/usr/bin/env python3
"""Random-script differential run of two ludex binaries.

Generates random scripts (commands, nesting, quoting, procedures, loops, odd bytes,
values that turn between numbers and texts from one loop pass to the next, numbers near
the ends of the 64-bit range, deep nesting built at run time, and mutations of all these), runs each through both
binaries as a script file and fed to the prompt, and compares standard output,
standard error and exit status. Any difference is printed with its script and ends the
run with status 1.

usage: bench/ludex/differential.py OLD NEW [count] [seed]
"""
import os
import random
import subprocess
import sys
import tempfile

NAMES = ["a", "b", "x", "i", "n", "v1", "_", "9", "long_name"]
OPS = ["+", "-", "*", "/", "<", "<=", ">", ">=", "==", "!="]
ATOMS = ["0", "1", "2", "-3", "007", "+5", "5a", "abc", "", " 4", "9223372036854775807",
         "-9223372036854775808", "x y", "$", "\\", "\\]", ";", "#", "}", "]", "\xe9",
         "9223372036854775806", "-9223372036854775807", "9223372036854775808", "-0", "1.5", "0x10"]
# values that are numbers made by arithmetic or texts, near the ends of the range or not
FLIPS = ["[+ $c 9223372036854775806]", "[- -9223372036854775807 $c]", "[* $c 3]", "0$c", "+$c", "${c}a",
         "{ 7}", "-0", "[+ $c 0]", "$c", "[- 0 $c]"]


INIT = "set a 1; set b 2; set x 3; set i 0; set n 5; set v1 x; set _ 7; set 9 9; set long_name {a b}; set c 0\n"


class Gen:
    def __init__(self, rng):
        self.r = rng
        self.procs = []

    def name(self):
        return self.r.choice(NAMES)

    def atom(self):
        return self.r.choice(ATOMS)

    def word(self, depth):
        r = self.r
        k = r.randrange(12)
        if k == 0 and depth > 0:
            return "[" + self.command(depth - 1) + "]"
        if k == 1:
            return "$" + self.name()
        if k == 2:
            return "{" + self.atom().replace("{", "").replace("}", "") + "}"
        if k == 3:
            return '"' + self.atom().replace('"', "") + " $" + self.name() + '"'
        if k == 4 and depth > 0:
            return "a$" + self.name() + "[" + self.command(depth - 1) + "]b"
        if k == 5:
            return r.choice(["0", "1", "2", "3", "10", "-1"])
        if k == 6 and depth > 0:
            return "{" + self.script(depth - 1, 2) + "}"
        text = self.atom()
        if any(c in text for c in " ;\n\t\r") or text in ("", "#"):
            return "{" + text.replace("{", "").replace("}", "") + "}"
        return text

    def cond(self, depth):
        r = self.r
        v = "$" + self.name()
        return "{" + r.choice(OPS) + " " + r.choice([v, "[set c [+ $c 1]]", self.word(0)]) + " " + \
            r.choice(["3", "0", v, self.word(0)]) + "}"

    def body(self, depth):
        return "{" + self.script(depth - 1, 3) + "}"

    def flip(self, depth):
        """A loop whose variable turns between a number and a text from one pass to the next."""
        r = self.r
        v = self.name()
        a, b = r.choice(FLIPS), r.choice(FLIPS)
        use = r.choice(["puts $%s", "puts [+ $%s 1]", "puts [%s $%%s 1]$%%s" % r.choice(OPS), "set x $%s",
                        "puts [== $%s $c]", "set %s [+ $%%s $%%s]" % self.name(), "puts $%s$%%s" % self.name()])
        use = use.replace("%s", v)
        body = "if {== [/ $c 2] %d} {set %s %s} else {set %s %s}; %s" % (r.randrange(2), v, a, v, b, use)
        if depth > 0 and r.random() < 0.3:
            body += "; " + self.command(depth - 1)
        return "set c 0; while {< [set c [+ $c 1]] %d} {%s}" % (r.randrange(2, 6), body)

    def plain_run(self, depth):
        """A procedure whose body is mostly a run of arithmetic sets, called several times
        with values that change between numbers and texts; names it reads may be unset,
        made by a substituted name or set to texts in between."""
        r = self.r
        p = "r" + str(r.randrange(3))
        params = r.sample(NAMES, r.randrange(0, 3))

        known = list(params)  # names set by the time a line runs, most operands read them

        def operand():
            if known and r.random() < 0.6:
                return "$" + r.choice(known)
            return r.choice(["$" + r.choice(NAMES), r.choice(["0", "1", "-2", "007", "x", "9223372036854775807",
                                                              "+5", "3"])])
        lines = []
        for _ in range(r.randrange(1, 8)):
            target = r.choice(known + NAMES) if known else r.choice(NAMES)
            k = r.randrange(6)
            if k == 0:
                lines.append("set %s %s" % (target, operand()))  # a copy of a word or a variable
            elif k == 1:
                lines.append("set %s %s" % (target, r.choice(["007", "abc", "{x y}", "-0", "+5", "12"])))
            else:
                lines.append("set %s [%s %s %s]" % (target, r.choice(OPS), operand(), operand()))
            known.append(target)
        if r.random() < 0.4:
            lines.insert(r.randrange(len(lines) + 1), r.choice(
                ["set [set q %s] 4" % r.choice(NAMES), "set %s abc" % r.choice(NAMES), "puts $%s" % r.choice(NAMES),
                 "if {== $c 2} {set %s 5}" % r.choice(NAMES)]))
        if r.random() < 0.7:
            lines.append(r.choice(["return $%s" % r.choice(known or NAMES), "return [%s %s %s]" % (
                r.choice(OPS), operand(), operand()), "return", "return 007", "return {a b}", "set c",
                "return $%s" % r.choice(NAMES)]))
        self.procs.append((p, len(params)))
        args = " ".join(r.choice(["$c", "[* $c 3]", "x$c", "[- 0 $c]", "9223372036854775806", "{}",
                                  "[if {== 1 1} {set z 9x$c}]"])  # the last a text lent from the result
                        for _ in params)
        call = r.choice(["puts [%s %s]", "%s %s", "set x [%s %s]; puts $x"]) % (p, args)
        sep = r.choice(["\n", "; "]).replace("\\n", "\n")
        return "proc %s {%s} {%s}\nset c 0; while {< [set c [+ $c 1]] %d} {%s}" % (
            p, " ".join(params), sep.join(lines), r.randrange(2, 6), call)

    def command(self, depth):
        r = self.r
        k = r.randrange(20)
        if k >= 18:
            return self.plain_run(depth)
        if k >= 16:
            return self.flip(depth)
        if k <= 2:
            return "set " + r.choice([self.name(), "[set q " + self.name() + "]"]) + " " + self.word(depth)
        if k == 3:
            return "puts " + self.word(depth)
        if k <= 5:
            return r.choice(OPS) + " " + self.word(depth) + " " + self.word(depth)
        if k == 6 and depth > 0:
            s = "if " + self.cond(depth) + " " + self.body(depth)
            if r.random() < 0.5:
                s += " else " + self.body(depth)
            return s
        if k == 7 and depth > 0:
            # a bounded loop: the counter c stops it
            return "set c 0; while {< [set c [+ $c 1]] " + str(r.randrange(1, 5)) + "} " + self.body(depth)
        if k == 8 and depth > 0:
            p = "p" + str(r.randrange(4))
            params = " ".join(r.sample(NAMES, r.randrange(0, 3)))
            self.procs.append((p, len(params.split())))
            return "proc " + p + " {" + params + "} " + self.body(depth)
        if k == 9 and self.procs:
            p, n = r.choice(self.procs)
            n += r.choice([0, 0, 0, 1, -1]) if n else r.choice([0, 0, 1])
            return " ".join([p] + [self.word(depth) for _ in range(max(n, 0))])
        if k == 10:
            return r.choice(["break", "continue", "return", "return " + self.word(depth), "nosuch"])
        if k == 11:
            return "puts $" + self.name()
        if k == 12:
            return "set " + self.name() + " " + self.word(depth) + self.word(depth)
        if k == 13:
            return "# " + self.atom()
        if k == 14 and depth > 0:
            return "puts [" + self.command(depth - 1) + "]"
        return "puts " + self.word(depth) + " " + self.word(0) if r.random() < 0.1 else "set " + self.name()

    def script(self, depth, most):
        r = self.r
        seps = ["\n", "; ", ";", "\n\n  ", "\n", "\n", " \n", "\r\n"]
        return r.choice(seps).join(self.command(depth) for _ in range(r.randrange(1, most + 1)))

    def deep(self):
        """Nesting deep enough for the limit, built at run time by repeated joining."""
        r = self.r
        n = r.choice([3, 4, 5])
        unit = r.choice([("{[}", "{]}"), ('"while {== 1 1} {"', '"}"'), ('"if {== 1 1} {"', '"}"'),
                         ('"puts [while {< 1 2} {"', '"}]"'), ('"set x [if {== 1 1} {"', '"}]"'),
                         ("{[+ 1 }", "{]}"), ('"proc q {} {"', '"}; q"')])
        inner = r.choice(["set a 1", "puts x", "nosuch", "break", ""])
        lines = ["set o " + unit[0], "set c " + unit[1], "set i 0",
                 "while {< $i %d} {set o $o$o$o$o$o$o$o$o$o$o; set c $c$c$c$c$c$c$c$c$c$c; set i [+ $i 1]}" % n,
                 r.choice(['if {== 1 1} "$o %s $c"', 'puts [if {== 1 1} "$o %s $c"]',
                           'if {== 1 1} "$o %s"', 'proc deep {} "$o %s $c"; deep']) % inner]
        return "\n".join(lines)


def mutate(rng, text):
    chars = list(text)
    for _ in range(rng.randrange(1, 4)):
        if not chars:
            break
        i = rng.randrange(len(chars))
        op = rng.randrange(3)
        if op == 0:
            del chars[i]
        elif op == 1:
            chars.insert(i, rng.choice("{}[]\"$;\n \\#x"))
        else:
            chars[i] = rng.choice("{}[]\"$;\n \\#x0")
    return "".join(chars)


def make(rng):
    g = Gen(rng)
    if rng.random() < 0.05:
        return g.deep()
    text = g.script(3, 8)
    if rng.random() < 0.8:
        text = INIT + text  # most scripts get past their first variable
    if rng.random() < 0.3:
        text = mutate(rng, text)
    return text


def run(binary, args, stdin):
    try:
        p = subprocess.run([binary] + args, input=stdin, capture_output=True, timeout=20)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    old, new = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    rng = random.Random(seed)
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "s.lx")
        for k in range(count):
            text = make(rng).encode("latin-1")
            with open(path, "wb") as f:
                f.write(text)
            for mode, args, stdin in (("file", [path], b""), ("prompt", [], text)):
                a, b = run(old, args, stdin), run(new, args, stdin)
                if a != b:
                    failures += 1
                    print("difference in %s mode, script %d:\n%s\n--- old: %r\n--- new: %r\n" %
                          (mode, k, text.decode("latin-1"), a, b))
    print("%d scripts, each in both modes; %d differences" % (count, failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
