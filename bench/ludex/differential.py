#!/usr/bin/env python3
"""Random-script differential run of ludex against an older build or the reference.

Generates random scripts: procedure-heavy ones (see ProcGen), and a share of mixed ones
(commands, nesting, quoting, procedures, loops, odd bytes, values that turn between
numbers and texts from one loop pass to the next, numbers near the ends of the 64-bit
range, deep nesting built at run time, and mutations of all these). Runs each through the
programs as a script file and fed to the prompt, and compares standard output,
standard error and exit status, each run under a time limit and an output cap. The
reference is build/tests/ludex_ref, the plain framed evaluation behind ludex's shell; it
prints and exits as ludex does (it lacks only ludex's --help and --version, which no
script uses). Differences are printed with their script and end the run with status 1.

usage: bench/ludex/differential.py OLD NEW [count] [seed]
       bench/ludex/differential.py --ref build/tests/ludex_ref [OLD] NEW [count] [seed]
       (--kind proc|old|all, --jobs N, --show N, --timeout S, --reduce: see --help)
"""
import argparse
import concurrent.futures
import os
import random
import resource
import signal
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


# Procedure-heavy scripts: what an interpreter may compile (bodies of arithmetic sets,
# if on arithmetic, return of a parameter, a copy, a literal or arithmetic, calls of
# earlier procedures, guarded recursion, while with break and continue), the same bodies
# with one command that needs a frame, and every procedure called at least ten times with
# arguments of every form, so that what was compiled meets them all after it was made.
PARAMS = ["a", "b", "c", "x", "y", "z", "n", "m"]
ARITH = ["+", "-", "*", "+", "-"]
CMPS = ["<", "<=", ">", ">=", "==", "!="]
# texts an operand may be: odd numbers, texts, the ends of the range
ODD = ["007", '" 9"', "12abc", "{}", "+5", "-0", "{ 4}", '"x y"', "abc", '""', "9223372036854775807",
       "-9223372036854775808", "9223372036854775806", "0x1f", "1.5", "{-7}", '"3 "']
# globals the calls read, each holding another kind of value
GLOBALS = "set g0 5; set g1 007; set g2 {x y}; set g3 [+ 2 3]; set g4 -1; set g5 12abc; set g6 {}; " \
          "set g7 9223372036854775807; set s1 1; set s2 2; set s3 [- 5 2]; set s4 { 4}\n"
GNAMES = ["g0", "g1", "g2", "g3", "g4", "g5", "g6", "g7", "s1", "s2", "s3", "s4"]
# argument forms whose number stays within -1..5: the range in which tak ends fast
SMALL = ["-1", "0", "1", "2", "3", "4", "5", "[+ 1 2]", "[- 4 1]", "004", '" 3"', "{}", "5abc", "{ 2}", "+3",
         "-0", "x", "$s1", "$s2", "$s3", "$s4", "[- $s3 1]", "[* $s1 $s2]", '"$s2"', "[+ 0 0]"]


class ProcGen:
    def __init__(self, rng):
        self.r = rng
        self.procs = []  # (name, which parameters need small numbers): procedures defined so far

    def lit(self):
        r = self.r
        return r.choice([str(r.randrange(-3, 20)), r.choice(ODD)]) if r.random() < 0.4 else str(r.randrange(-3, 12))

    def operand(self, known):
        r = self.r
        k = r.random()
        if known and k < 0.6:
            return "$" + r.choice(known)
        if k < 0.85:
            return self.lit()
        if known:
            return "[%s $%s %s]" % (r.choice(ARITH), r.choice(known), r.randrange(0, 4))
        return str(r.randrange(0, 9))

    def arith(self, known):
        r = self.r
        op = r.choice(ARITH + CMPS + ["/"] if r.random() < 0.3 else ARITH)
        b = self.operand(known)
        if op == "/":
            b = r.choice(["2", "3", "-1", "7"])  # division by zero would end most scripts
        return "[%s %s %s]" % (op, self.operand(known), b)

    def call(self, known, depth):
        """A call of an earlier procedure with operands of the body or the top level."""
        if not self.procs:
            return None
        name, small = self.r.choice(self.procs)
        return "[%s]" % " ".join([name] + [self.argument(known, depth - 1, s) for s in small])

    def argument(self, known, depth, small=False):
        """One argument, in any of the forms a call may get."""
        r = self.r
        if small:
            return r.choice([a for a in SMALL if "$" not in a or known is GNAMES])
        k = r.randrange(11)
        if k == 0 and depth > 0:
            c = self.call(known, depth)
            if c:
                return c
        if k <= 1:
            return str(r.randrange(-2, 30))
        if k == 2 and known:
            return "$" + r.choice(known)
        if k == 3:
            return self.arith(known)
        if k == 4:
            return r.choice(['"x y"', '"%s"' % r.randrange(9), '"$%s"' % r.choice(known) if known else '"q"',
                             '"[+ 1 2]"', '"a b c"'])
        if k <= 6:
            return r.choice(ODD)
        if k == 7 and known:
            return "[+ $%s 0]" % r.choice(known)
        if k == 8 and known:
            return "x$%s" % r.choice(known)
        return str(r.randrange(0, 6))

    def frame_command(self, known):
        """One command that needs a real frame: output, or a set through a substituted name."""
        r = self.r
        k = r.randrange(5)
        if k == 0:
            return "puts $%s" % r.choice(known) if known else "puts in"
        if k == 1:
            return "set n9 v9; set $n9 1"
        if k == 2 and known:
            return "set a$%s 1" % r.choice(known)
        if k == 3:
            return "set [set q w] 5"
        return 'puts "[%s 1 2] %s"' % (r.choice(ARITH), r.choice(known) if known else "")

    def statements(self, known, depth, count, loop=False, selfcall=None):
        """count commands of a body; known lists the variables set on every way to here."""
        r = self.r
        out = []
        for _ in range(count):
            k = r.randrange(12)
            target = r.choice(["l1", "l2", "l3", "t"] + known) if r.random() < 0.7 else r.choice(known or ["l1"])
            if target == "i":
                target = "t"  # a loop's counter is its own
            if k <= 3:
                out.append("set %s %s" % (target, self.arith(known)))
            elif k == 4 and known:
                out.append("set %s $%s" % (target, r.choice(known)))
            elif k == 5:
                out.append("set %s %s" % (target, self.lit()))
            elif k == 6 and depth > 0:
                c = selfcall() if selfcall and r.random() < 0.5 else self.call(known, 2)
                if c:
                    out.append("set %s %s" % (target, c))
                else:
                    out.append("set %s %s" % (target, self.arith(known)))
            elif k == 7 and depth > 0:
                cond = "{%s %s %s}" % (r.choice(CMPS), self.operand(known), self.operand(known))
                a = self.statements(list(known), depth - 1, r.randrange(0, 3), loop, selfcall)
                if r.random() < 0.5:
                    a.append(self.ret(known, selfcall))
                if r.random() < 0.5:
                    b = self.statements(list(known), depth - 1, r.randrange(0, 3), loop, selfcall)
                    out.append("if %s {%s} else {%s}" % (cond, "; ".join(a), "; ".join(b)))
                else:
                    out.append("if %s {%s}" % (cond, "; ".join(a)))
                continue  # what the bodies set is not known afterwards
            elif k == 8 and depth > 0 and not loop:
                out.extend(self.loop(known, depth - 1))
                continue
            elif k == 9 and loop:
                out.append("if {%s $i %d} {%s}" % (r.choice(CMPS), r.randrange(0, 4), r.choice(["break", "continue"])))
                continue
            elif k == 9 and r.random() < 0.2:
                # outside any loop of its own: it leaves the procedure and acts on the caller's loop
                out.append("if {%s %s %s} {%s}" % (r.choice(CMPS), self.operand(known), self.operand(known),
                                                   r.choice(["break", "continue"])))
                continue
            else:
                out.append("set %s %s" % (target, self.arith(known)))
            if target not in known:
                known.append(target)
        return out

    def loop(self, known, depth):
        """A bounded while: its counter goes up before any break or continue."""
        r = self.r
        known.append("acc")
        body = ["set i [+ $i 1]"]
        inner = known + ["i"]
        for _ in range(r.randrange(1, 4)):
            k = r.randrange(4)
            if k == 0:
                body.append("if {== $i %d} {continue}" % r.randrange(1, 4))
            elif k == 1:
                body.append("if {%s $acc %d} {break}" % (r.choice([">", "<", "=="]), r.randrange(-5, 30)))
            elif k == 2 and r.random() < 0.3:
                body.append("if {== $i 3} {return $acc}")
            else:
                body.extend(self.statements(inner, depth, 1, loop=True))
        body.append("set acc [%s $acc %s]" % (r.choice(ARITH), r.choice(["$i", "1", self.operand(inner)])))
        head = "set acc %s; set i 0" % self.operand(known[:-1])
        return [head, "while {< $i %d} {%s}" % (r.randrange(1, 6), "; ".join(body))]

    def ret(self, known, selfcall=None):
        r = self.r
        k = r.randrange(8)
        if k <= 2 and known:
            return "return $" + r.choice(known)  # a parameter or a copy
        if k == 3:
            return "return " + self.lit()
        if k == 4 and selfcall:
            return "return " + selfcall()
        if k == 5 and self.procs:
            return "return " + (self.call(known, 2) or self.arith(known))
        if k == 6:
            return r.choice(["return", "return {}"])
        return "return " + self.arith(known)

    def procedure(self, name):
        """A procedure of some shape; returns its definition and whether its arguments must be small."""
        r = self.r
        shape = r.randrange(10)
        if shape == 0:
            x, y, z = r.sample(PARAMS, 3)
            t = "return [{n} [{n} [- ${x} 1] ${y} ${z}] [{n} [- ${y} 1] ${z} ${x}] [{n} [- ${z} 1] ${x} ${y}]]".format(
                n=name, x=x, y=y, z=z)
            extra = "; " + self.frame_command([x, y, z]) if r.random() < 0.2 else ""
            return "proc %s {%s %s %s} {if {< $%s $%s} {%s}%s; return $%s}" % (name, x, y, z, y, x, t, extra, z), \
                [True] * 3
        params = r.sample(PARAMS, r.choice([0, 1, 1, 2, 2, 2, 3, 3, 4, 8]))
        selfcall = None
        guard = []
        if shape <= 2 and params:
            # recursion with a depth guard, calls as arguments of calls
            params = params + ["d"]

            def selfcall():
                return "[%s %s]" % (name, " ".join(
                    ("[+ $d 1]" if q == "d" else self.arith(params[:-1]) if r.random() < 0.7 else "$" + q) for q in params))
            guard = ["if {> $d %d} {return %s}" % (r.randrange(1, 4), self.operand(params))]
        elif shape == 3 and params:
            # linear recursion; without the cap, large arguments meet the nesting limit
            p = params[0]
            cap = "if {> $%s %d} {return $%s}; " % (p, r.randrange(5, 40), p) if r.random() < 0.8 else ""
            return "proc %s {%s} {%sif {<= $%s 0} {return %s}; return [%s $%s [%s %s]]}" % (
                name, " ".join(params), cap, p, self.operand(params), r.choice(ARITH), p, name,
                " ".join("[- $%s 1]" % q if q == p else "$" + q for q in params)), [False] * len(params)
        known = list(params)
        body = guard + self.statements(known, 2, r.randrange(1, 6), selfcall=selfcall)
        if r.random() < 0.3:
            body.insert(r.randrange(len(body) + 1), self.frame_command(list(params)))
        if r.random() < 0.85:
            body.append(self.ret(known, selfcall))
        return "proc %s {%s} {%s}" % (name, " ".join(params), "; ".join(body)), [q == "d" for q in params]

    def calls(self, name, small):
        """At least ten calls: first with plain numbers, then with arguments of every form."""
        r = self.r
        out = []
        known = GNAMES

        def call(args):  # no blank after a call without arguments: it would join the next line
            return " ".join([name] + list(args))
        for _ in range(r.randrange(1, 4)):
            out.append("puts [%s]" % call(r.choice(["1", "2", "3", "0"]) if s else str(r.randrange(0, 9)) for s in small))
        while len(out) < 10 or r.random() < 0.5:
            c = call(self.argument(known, 2, s) for s in small)
            k = r.randrange(7)
            if k == 0:
                out.append("set r [%s]; puts $r" % c)
            elif k == 1:
                out.append('puts "<[%s]>"' % c)
            elif k == 2:
                out.append("puts [+ [%s] 1]" % c)
            elif k == 3:
                # a loop whose arguments turn between numbers and texts from pass to pass
                turn = r.choice(["[* $c 2]", "x$c", "[- 0 $c]", "00$c", "{ $c}"])
                c = call(r.choice(["$c", "$v", self.argument(known + ["c", "v"], 1, False)])
                         if not s else r.choice(["$c", "[- $c 1]", "2"]) for s in small)
                out.append("set c 0; while {< $c %d} {set c [+ $c 1]; if {== [/ $c 2] 1} {set v %s} else {set v $c}; "
                           "puts [%s]}" % (r.randrange(2, 5), turn, c))
            elif k == 4:
                out.append(c)
            else:
                out.append("puts [%s]" % c)
        return out

    def script(self):
        r = self.r
        lines = [GLOBALS.rstrip("\n")]
        for i in range(r.randrange(1, 5)):
            name = "f%d" % i
            text, small = self.procedure(name)
            lines.append(text)
            self.procs.append((name, small))
            lines.extend(self.calls(name, small))
            if r.random() < 0.2:
                # globals change between calls
                lines.append("set %s %s" % (r.choice(GNAMES[:8]), r.choice(ODD + ["[+ 1 1]", "3"])))
        if r.random() < 0.1:
            lines.append(r.choice(["proc f0 {} {return again}", "f0 1 2 3 4 5 6 7 8 9"]))
        return "\n".join(lines) + "\n"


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


def make(rng, kind):
    """One script: most of the procedure-heavy kind, a share of the older mixed kind."""
    if kind == "proc" or (kind == "all" and rng.random() < 0.7):
        text = ProcGen(rng).script()
        if rng.random() < 0.05:
            text = mutate(rng, text)
        return text
    g = Gen(rng)
    if rng.random() < 0.05:
        return g.deep()
    text = g.script(3, 8)
    if rng.random() < 0.8:
        text = INIT + text  # most scripts get past their first variable
    if rng.random() < 0.3:
        text = mutate(rng, text)
    return text


TIMEOUT = 10           # seconds a program may run on one script
OUTPUT_CAP = 4 << 20   # bytes it may write to each of its outputs


def limits():
    resource.setrlimit(resource.RLIMIT_FSIZE, (OUTPUT_CAP, OUTPUT_CAP))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    # a backstop should this script die and leave its children running
    resource.setrlimit(resource.RLIMIT_CPU, (TIMEOUT + 5, TIMEOUT + 10))


def run(binary, args, stdin, tmp):
    """Exit status (or "timeout"), standard output and standard error of one run. The
    outputs go to files under the size limit: a program that writes without end is
    stopped by SIGXFSZ at the cap."""
    with tempfile.TemporaryFile(dir=tmp) as out, tempfile.TemporaryFile(dir=tmp) as err:
        try:
            p = subprocess.run([binary] + args, input=stdin, stdout=out, stderr=err, timeout=TIMEOUT,
                               preexec_fn=limits)
            status = p.returncode
        except subprocess.TimeoutExpired:
            status = "timeout"
        out.seek(0)
        err.seek(0)
        return status, out.read(OUTPUT_CAP), err.read(OUTPUT_CAP)


def endless(outcome):
    """A run that did not end by itself: stopped by the time limit or at the output cap
    (a faster program meets the cap before the time limit, a slower one not)."""
    return outcome[0] in ("timeout", -signal.SIGXFSZ, -signal.SIGXCPU)


def check(k, text, programs, tmp):
    """Runs script k under every program in both modes; the differences from the first."""
    path = os.path.join(tmp, "s%d.lx" % k)
    with open(path, "wb") as f:
        f.write(text)
    found = []
    for mode, args, stdin in (("file", [path], b""), ("prompt", [], text)):
        outcomes = [run(b, args, stdin, tmp) for _, b in programs]
        if all(endless(o) for o in outcomes):
            found.append((mode, "all timed out", None, None))  # their outputs stop at different places
            continue
        for (name, _), o in zip(programs[1:], outcomes[1:]):
            if o != outcomes[0]:
                found.append((mode, name, outcomes[0], o))
    os.unlink(path)
    return found


def shown_outcome(o, limit=3000):
    text = repr(o)
    return text if len(text) <= limit else text[:limit] + "... [%d more characters]" % (len(text) - limit)


def differs(text, programs, tmp):
    """True when the programs part on text run as a script file, none timing out."""
    path = os.path.join(tmp, "r.lx")
    with open(path, "wb") as f:
        f.write(text)
    outcomes = [run(b, [path], b"", tmp) for _, b in programs]
    return not any(endless(o) for o in outcomes) and any(o != outcomes[0] for o in outcomes[1:])


def reduce(text, programs, tmp):
    """A smaller script on which the programs still part: lines dropped, then the commands
    of a line (split at "; ") dropped, for as long as any of that helps."""
    lines = text.decode("latin-1").split("\n")
    join = lambda ls: "\n".join(ls).encode("latin-1")
    changed = True
    while changed:
        changed = False
        for i in range(len(lines) - 1, -1, -1):
            trial = lines[:i] + lines[i + 1:]
            if differs(join(trial), programs, tmp):
                lines, changed = trial, True
        for i in range(len(lines)):
            parts = lines[i].split("; ")
            for j in range(len(parts) - 1, -1, -1):
                if len(parts) == 1:
                    break
                trial = parts[:j] + parts[j + 1:]
                if differs(join(lines[:i] + ["; ".join(trial)] + lines[i + 1:]), programs, tmp):
                    parts, changed = trial, True
            lines[i] = "; ".join(parts)
    return join(lines)


def main():
    global TIMEOUT
    ap = argparse.ArgumentParser(
        description="Random-script differential run of ludex against an older build, or the reference "
                    "evaluator (tests' ludex_ref), or both.",
        usage="%(prog)s [--ref REF] [OLD] NEW [count] [seed]")
    ap.add_argument("args", nargs="+", help="[OLD] NEW [count] [seed]")
    ap.add_argument("--ref", help="the reference tool (build/tests/ludex_ref) to compare NEW with")
    ap.add_argument("--kind", choices=["all", "proc", "old"], default="all",
                    help="procedure-heavy scripts, the older mixed kind, or both (default)")
    ap.add_argument("--jobs", type=int, default=1, help="scripts run at once")
    ap.add_argument("--show", type=int, default=20, help="differences printed in full")
    ap.add_argument("--timeout", type=int, default=TIMEOUT, help="seconds per run")
    ap.add_argument("--reduce", action="store_true",
                    help="also print each shown script that parts as a file cut down to what still parts")
    o = ap.parse_args()
    TIMEOUT = o.timeout
    names = [a for a in o.args if not a.isdigit()]
    numbers = [int(a) for a in o.args if a.isdigit()]
    if len(names) not in (1, 2) or (len(names) == 1 and not o.ref) or len(numbers) > 2:
        ap.error("give OLD and NEW, or --ref REF and NEW (and OLD too)")
    count = numbers[0] if numbers else 500
    seed = numbers[1] if len(numbers) > 1 else 1
    programs = [("new", names[-1])]
    if len(names) == 2:
        programs.append(("old", names[0]))
    if o.ref:
        programs.append(("ref", o.ref))

    rng = random.Random(seed)
    texts = [make(rng, o.kind).encode("latin-1") for _ in range(count)]
    failures, shown, timeouts, scripts = 0, 0, 0, set()
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(max(o.jobs, 1)) as pool:
        for k, found in enumerate(pool.map(lambda k: check(k, texts[k], programs, tmp), range(count))):
            for mode, name, a, b in found:
                if a is None:
                    timeouts += 1
                    continue
                failures += 1
                scripts.add(k)
                if shown < o.show:
                    shown += 1
                    print("difference in %s mode, script %d, new against %s:\n%s\n--- new: %s\n--- %s: %s\n" %
                          (mode, k, name, texts[k].decode("latin-1"), shown_outcome(a), name, shown_outcome(b)))
                    if o.reduce and mode == "file":
                        small = reduce(texts[k], programs, tmp)
                        print("--- script %d cut down:\n%s\n" % (k, small.decode("latin-1")))
    print("%d scripts (seed %d), each in both modes against %s; %d differences in %d scripts%s" %
          (count, seed, " and ".join(n for n, _ in programs[1:]), failures, len(scripts),
           "; %d runs where none ended by itself" % timeouts if timeouts else ""))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
