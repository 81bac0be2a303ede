// The evaluator runs scripts in a prepared form; these tests hold it to the plain
// token-by-token evaluator of ludex_reference.h on scripts where the two could part:
// order of side effects, errors part-way, loops and procedures.
#include "ludex_reference.h"
#include "ludex_test_interp.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using ludexref::Ref;
using ludexref::refEval;

// "out text": records its word, leaves the result alone (as puts does).
ludexStatus recordOut(ludexInterp *in, int32_t argc, char **argv, void *pd) {
    // Exactly one word must follow the command name, so argc is 2 for a good call. Any other count
    // records nothing and returns the arity error for argv[0], which makes scripts such as "out a
    // b" a comparison of error paths, with both words already substituted by then.
    if (argc != 2) return ludexArityErr(in, argv[0]);
    *(std::string *)pd += std::string(argv[1]) + "\n";
    // The newline just added ends each record, so "out a; out b" gives "a\nb\n" and cannot be
    // taken for "out ab". As in->result is not touched here, a later read of the result still
    // shows what an earlier command left, and several cases depend on that.
    return ludexStatusOk;
}

// What one evaluated line left behind, held as copies because the next line runs in the same
// interpreter and replaces its result. The three parts are compared separately: two evaluators can
// agree on status and result and still have run their side effects in a different order, which
// only the recorded text shows.
struct Outcome {
    // May be any status, not just ok or error: lines such as "break" or "return 5; out x" end an
    // evaluation with their own status, and that has to match too.
    ludexStatus status;
    // After an error the result holds the message, so the wording of errors is compared as well as
    // the fact that one occurred.
    std::string result, out;
};

// The lines run by both evaluators, each in a new interpreter; each line is its own
// evaluation, as at the prompt, from a buffer that is reused.
void runBoth(const std::vector<std::string> &lines, std::vector<Outcome> &real, std::vector<Outcome> &ref) {
    // Both interpreters live for the whole list of lines, so variables and procedures made by one
    // line are there for the following ones. That is why the order of lines within a case matters,
    // and why a caller wanting a clean state has to call again.
    Interp a;
    auto b = std::make_unique<Ref>();
    std::string aOut, bOut;
    // The same handler serves both interpreters; only the private data differs, so each side
    // writes to its own string. The handler keeps the string's address, so aOut and bOut are
    // emptied between lines and stay the same objects throughout.
    ludexRegisterCommand(&a.in, "out", recordOut, &aOut);
    ludexRegisterCommand(&b->in, "out", recordOut, &bOut);
    for (const std::string &line : lines) {
        // Both evaluators get the same bytes, the real one first. The buffer ends with this pass
        // of the loop, so anything kept from the line for later evaluations, such as a procedure
        // body or a prepared form, has to stand on its own and not point into this text.
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        // Emptied before each evaluation so that an outcome holds only what its own line put out;
        // otherwise one early difference would show up again in every later line.
        aOut.clear();
        ludexStatus s = a.eval(buf.data());
        // Taken straight after the evaluation, while the result is still this line's. One entry is
        // pushed for each line even when it fails, so real[i], ref[i] and lines[i] always belong
        // together. The vectors are only appended to, so the caller must pass them empty.
        real.push_back({s, a.result(), aOut});
        bOut.clear();
        s = refEval(b.get(), buf.data());
        ref.push_back({s, b->in.result, bOut});
    }
}

// A named group of scripts that share state. No expected values are given: whatever the reference
// evaluator does is the measure, so a line may fail on purpose, and a new line needs only to be
// one where the two evaluators could differ.
struct Case {
    // Used only in failure messages, together with the line that differed.
    const char *name;
    std::vector<std::string> lines;  // evaluated one after another in one interpreter
};

// A procedure with more locals than get slots, called twice.
std::string manyLocals() {
    // Each local is one more than the local before it, so v79 ends as 79 and the procedure returns
    // "0-79". A single local lost or mixed up with another on the way changes the end of the
    // chain, and the second call shows whether the first one left anything behind.
    std::string body = "set v0 0";
    for (int i = 1; i < 80; i++) body += "; set v" + std::to_string(i) + " [+ $v" + std::to_string(i - 1) + " 1]";
    return "proc many {} {" + body + "; return $v0-$v79}; out [many]; out [many]";
}

// body run in a while of three passes, so that the second and third runs of each of its
// commands take the lent and direct paths that only a known handler opens
std::string thrice(const std::string &body) {
    // The counter is raised before the body, so the body sees i as 1, 2 and 3 and can choose what
    // to do on each pass, and a "continue" in it cannot make the loop endless. The body must have
    // balanced braces and leave i alone, or the number of passes changes; an error or "break" ends
    // the loop early.
    return "set i 0; while {< $i 3} {set i [+ $i 1]; " + body + "}";
}

// A procedure of 70 locals that sets w only at its first call, then reads it.
std::string staleAfterManyLocals() {
    // With n at 1 the condition holds and w becomes the value of v69, so the first call returns
    // 69. With n at 2 nothing in that call sets w, so a value still found there could only have
    // come from the earlier call.
    std::string body;
    // Every piece ends with "; ", so the "if" can follow directly. The names run from v0 to v69,
    // each holding its own number; n and w come on top of these 70.
    for (int i = 0; i < 70; i++) body += "set v" + std::to_string(i) + " " + std::to_string(i) + "; ";
    return "proc m {n} {" + body + "if {== $n 1} {set w $v69}; return $w}; " + thrice("out [m $i]");
}

// Built before the tests run, by calling the helpers above. Lines often lean on earlier ones in
// their case, for a procedure f or a variable q, so moving or removing one can change what the
// others test. Escapes are read twice, by C++ and then by the script: "< \\$k 2" reaches while as
// "< $k 2" and is worked out anew on each pass, whereas "< $k 2" in quotes is substituted once to
// "< 0 2", stays true, and needs the break, which leaves k at 6.
const std::vector<Case> cases = {
    {"every operator, on numbers and on texts that lead with one",
     {"out [< 1 2][<= 2 2][> 1 2][>= 1 2][== 007 7][!= 1 1][+ 1 2][- 1 2][* 2 3][/ 7 2]",
      "set a 5x; out [<= $a 5][>= $a 6][+ $a -0]"}},
    {"substitution runs left to right", {"set x 1; out [set x 2]$x; out $x[set x 3]$x"}},
    {"later words are not built after a failure",
     {"set a 0; out [set a 1] [nosuch] [set a 2]", "out $a", "set b 0; set b [set b 5]x$nosuch", "out $b"}},
    {"commands before a failure keep their effects",
     {"set a 1; out one; set a [+ $a 1]; nosuch; set a 9", "out $a"}},
    {"result reset only at the start of an evaluation",
     {"set a 5; out x", "set a 5; out [set b 6]", "out [set c 7]; set d 8; out [out z]", "if {== 1 2} {set r a}",
      "set a 1; while {< $a 3} {set a [+ $a 1]}", "while {== 1 1} {break}", "[]", "set e []x"}},
    {"a procedure defined and called in one text",
     {"proc f {a} {return [+ $a 1]}; out [f 1]; out [f [f 1]]",
      "set n 0; while {< $n 2} {set n [+ $n 1]; if {== $n 2} {proc g {} {return G}}; if {== $n 2} {out [g]}}"}},
    {"a redefinition fails part-way through a loop",
     {"set i 0; while {< $i 3} {set i [+ $i 1]; out i$i; proc p {} {}}", "out $i"}},
    {"a command called before it exists, then after",
     {"set i 0; while {< $i 2} {set i [+ $i 1]; if {== $i 2} {late}; proc late {} {out L}}", "late"}},
    {"variables changed inside loops and substitutions",
     {"set i 0; set s {}; while {< $i 4} {set i [+ $i 1]; set s $s$i[set i [+ $i 0]]}; out $s",
      "set v a; while {< [set n [+ 0 [set v]]] 0} {}",
      "set w 0; while {< $w 3} {set w [+ $w 1]; set w$w $w}; out $w1$w2$w3"}},
    {"a loop body taken from a variable that the body changes",
     {"set b {set b {out changed}; out orig; set i [+ $i 1]}; set i 0; while {< $i 2} $b; out $b",
      "set c {< $j 2}; set j 0; while $c {set j [+ $j 1]; set c {== 1 1}}; out $j"}},
    {"the same body text run in nested frames",
     {"proc r {n} {if {> $n 0} {r [- $n 1]}; out n$n}; r 3",
      "proc t {n} {set x $n; if {> $n 0} {t [- $n 1]; out $x} else {out base}}; t 2",
      "proc fib {n} {if {< $n 2} {return $n}; return [+ [fib [- $n 1]] [fib [- $n 2]]]}; fib 12"}},
    {"break and continue outside loops and from procedures",
     {"break", "out a; continue; out b", "proc b {} {break}; b", "set i 0; while {< $i 5} {set i [+ $i 1]; b}; out $i",
      "out [break]", "if {== 1 1} {continue} else {out no}", "while {break} {out never}",
      "set i 0; while {< $i 2} {set i [+ $i 1]; while {break} {}; out in}; out $i",
      "proc c {} {continue}; set i 0; while {< $i 3} {set i [+ $i 1]; c; out no}; out $i",
      "proc w {} {while {== 1 1} {return from-loop}}; out [w]", "return 5; out x"}},
    {"unbalanced braces, brackets and quotes",
     {"out {a b", "out [set q x", "out \"a b", "out \"$q [set q y]", "if {== 1 1} {out x",
      "proc u {} {out {open}; return \"r", "u", "out a\"b\"c", "out {a}{b}$q", "out \"a\"{b}",
      "out \"${q}\" tail", "out ]", "out }", "set {a b", "out [out {x}]]"}},
    {"words run as scripts by if and while",
     {"set t {out yes}; if {== 1 1} $t", "if {== 1 1} \"out $t\"", "if {== 1 2} {} else \"out [set z 3]\"",
      "set k 0; while \"< \\$k 2\" {set k [+ $k 1]; if {> $k 5} {break}}", "set k 0; while \"< $k 2\" {set k [+ $k 1]; if {> $k 5} {break}}",
      "out $k"}},
    {"comments, separators and empty commands",
     {"# c; out no\nout yes", "  # not a comment", ";;out a;;\n\n;out b", "out a \n  b", "out x;# c\nout y"}},
    {"words read before a later substitution changes them",
     {"set x 1; out [+ $x [set x 5]]", "set x 1; set x $x; out $x", "set x ab; set x $x$x; out $x",
      "set x 12; set x [+ $x 1]; out $x", "proc f {a b} {return $a$b}; set x 1; out [f $x [set x 2]]",
      "set x 1; set [set n x] $x[set x 7]; out $x", "set x abc; return $x", "set x 1; set x [set x 2][set x 3]",
      "set x 1; set i 0; while {< $i 6} {set i [+ $i 1]; set x $x$x$x}; out $x",
      "set x [set x 9]; out [set x]", "set y [f [set y 1] $y]", "out [set y 8]$y"}},
    {"numbers of words, variables and results follow their texts",
     {"set x [+ 1 2]; set x $x$x; out [+ $x 1]", "set x 5; out [+ $x 1]; set x 7; out [+ $x 1]",
      "set x [+ 2 3]; out [+ $x $x]; set x 12abc; out [+ $x 1]; set x [* 2 3]x; out [+ $x 0]",
      "proc p {a} {return [+ $a 1]}; set n 1; out [p $n]; set n 41; out [p $n]; out [p [p $n]]",
      "set i 0; while {< $i 3} {set i [+ $i 1]; set i $i}; out $i",
      "set c 3; while {set c [- $c 1]} {out $c}", "if {+ 0 0} {out t} else {out f}",
      "set y [- 0 9223372036854775807]; out [- $y 2]", "set z { 4}; out [* $z $z]; out [== $z 4]",
      "set i 0; while {< $i 2} {set i [+ $i 1]; out [/ 8 $i]; out [+ $i $nosuch]}",
      "set d 0; while {== 1 1} {/ $i $d}", "set n +; out [$n 1 2]; + $i", "set i 0; while {< $i 2} {set i [+ $i 1]; + $i 1 2}"}},
    {"set, return and arithmetic on plain words, lone variables and bracketed commands",
     {"set z 1; out [+ $z [set z 5]]; out [+ [set z 7] $z]", "+ [nosuch] [out never]", "+ [set q 1] $nosuch",
      "out $q", "set y 1; + [set y 2] [out $y]", "set w [/ 1 0]", "set w [+ [/ 1 0] [out never]]",
      "proc r {} {set v [return 5]; out no}; out [r]", "set i 0; while {< $i 3} {set i [+ $i 1]; set j [break]}; out $i",
      "set k 3; set k $k; out [set k $k]", "set k $nosuch", "proc e {} {return}; out [e]x", "proc e2 {} {return $nosuch}; e2",
      "proc e3 {a} {return [* $a $a]}; out [e3 12abc]; out [e3 [set t { 3}]]; out [e3 $t]; out [e3 [e3 2]]",
      "set big 9223372036854775807; out [+ [+ $big 0] [- 0 1]]; out [- [- 0 $big] 1]", "return [+ 1 2]",
      "set m [+ 1 [return 9]]", "proc s {} {set x [+ 1 [nosuch]]}; s"}},
    {"procedure variables made by name, met late, or past the slots",
     {"proc d {} {set n v; set $n 1; set v [+ $v 1]; return $v}; out [d]; out [d]",
      "proc d2 {a} {set [set k a] 7; return $a$k}; out [d2 1]; out [d2 2]",
      "proc late {n} {if {> $n 0} {late [- $n 1]}; set y$n $n; set y [+ $n 0]; return $y}; out [late 3]; out [late 2]",
      "proc two {a a} {set a [+ $a 1]; return $a}; out [two 1 5]; out [two 1 5]",
      "proc rec {n} {if {> $n 0} {set m [rec [- $n 1]]} else {set m 0}; return [+ $m $n]}; out [rec 10]; out [rec 4]",
      "proc g1 {} {set a 1; return [g2]}; proc g2 {} {return $a}; g1", "set top 1; proc g3 {} {return $top}; g3",
      "proc g4 {b} {set c $b; g5 $c; return $c}; proc g5 {c} {set c [+ $c 1]; return $c}; out [g4 1]",
      manyLocals()}},
    {"second and third runs: lending beside a later substitution",
     {"proc f {a b} {return $a$b}; " + thrice("set x 1; out [f $x [set x 2]]"),
      thrice("set x 1; out [+ $x [set x 2]]; out $x[set x 3]; set y $x; out [set x 4]$y"),
      thrice("set x 5; set x [+ $x [set x 1]]; out $x; out [f [set x 7] $x]"),
      "proc g {a} {return [+ $a [set a 9]]$a}; " + thrice("set x $i; out [g $x]; out [g [+ $x 0]]"),
      thrice("set r [+ 1 $i]; out [f [+ $r 0] $r]; out [f $r [set r z]]"),
      thrice("out [if {== 1 1} {set x $i}]; while {== $x 9} {}; out [set x]"),
      // the body is a copy: it does not change when the variable it came from does, even
      // in a command whose first run comes after the change
      "set k 0; while {< $k 3} {set k [+ $k 1]; "
      "set b {set i [+ $i 1]; if {== $i 1} {set b $b2; continue}; out [+ $i 0]}; "
      "set b2 {set i [+ $i 1]; if {== $i 1} {set b $b2; continue}; out [+ $q 0]}; set i 0; while {< $i 3} $b}",
      "set k 0; while {< $k 3} {set k [+ $k 1]; set c {< [+ $j 0] 3}; set c2 {< [+ $q 0] 3}; set j 0; "
      "while $c {set j [+ $j 1]; if {== $j 1} {set c $c2}; out $j}}"}},
    {"second and third runs: many locals, variables set by an earlier call only",
     {staleAfterManyLocals(),
      "proc lo {} {set [set n v] 1; inner; return $v}; proc inner {} {set v 2}; " + thrice("out [lo]"),
      "proc k {n} {if {== $n 1} {set w one}; set v$n $n; return $w}; " + thrice("out [k $i]"),
      "proc k2 {n} {if {== $n 2} {return $z}; set z $n; return $z}; " + thrice("out [k2 $i]"),
      "proc k3 {n} {if {> $n 1} {return $n$q}; set q x; return $q}; " + thrice("out [k3 $i]"),
      "proc k4 {n} {if {== $n 1} {set [set nm w] 1}; return $w}; " + thrice("out [k4 $i]")}},
    {"second and third runs: values moving between numbers and texts",
     {thrice("if {== $i 1} {set v 5}; if {== $i 2} {set v 5a}; if {== $i 3} {set v -0}; "
             "out [+ $v 1]; out $v; out [== $v 5]; set w [* $v 2]; out $w$v"),
      thrice("if {== $i 1} {set v +5}; if {== $i 2} {set v 007}; if {== $i 3} {set v [+ 2 3]}; "
             "out [+ $v 0]; out $v; set v $v; out [- 0 $v]"),
      "proc p {a} {return [+ $a 1]$a}; " +
          thrice("if {== $i 1} {set v [+ 4 1]}; if {== $i 2} {set v 5a}; if {== $i 3} {set v 007}; "
                 "out [p $v]; out [p [+ $v 0]]; out [p [set u $v]]"),
      thrice("set v [+ $i 0]; set v ${v}x; out [+ $v 1]; set v [* $i 7]; set t $v; out [+ $t 1]$t"),
      thrice("if {== $i 2} {set c 5a} else {set c [+ 2 $i]}; out [if {== 1 1} {+ $c 0}]; out [set c]"),
      // a result or variable whose text changed after arithmetic keeps no number of it
      thrice("if {+ 1 2; set r a$i} {out yes} else {out no}; while {+ 1 $i; set r {}} {}"),
      thrice("set z [+ 1 $i]; if {} {out yes} else {out no}; out [if {} {}]x; set z [+ 1 $i]; out [+ [if {} {}] 1]"),
      "proc pn {a b} {return [+ $a 0]$a}; " + thrice("set x $i; out [pn $x [set x [+ 2 3]]]"),
      thrice("set [set n v] [if {== 1 1} {+ 5 5; set q a$i}]; out [+ $v 1]")}},
    {"numbers near the ends of the range, and texts that only look like numbers",
     {thrice("set m [+ 9223372036854775806 $i]; out $m; out [+ $m 1]; out [- [- 0 $m] 2]; set t [* $m 2]; out $t"),
      thrice("set v [- -9223372036854775807 $i]; out [== $v -9223372036854775808]; out $v$v; out [/ $v -1]"),
      "out [+ 9223372036854775808 0]; out [- -9223372036854775809 0]; out [+ 99999999999999999999 1]",
      thrice("if {== $i 2} {set v 9223372036854775807} else {set v [+ 9223372036854775807 $i]}; "
             "out [+ $v 0]; out $v"),
      thrice("set v [* $i 1]; if {== $i 2} {set v $v.0}; out $v; out [+ $v 1]; set v [+ $v 0]; out $v"),
      "proc p {a b} {return [+ $a $b]$a}; " +
          thrice("out [p [- 0 $i] [* $i 3]]; set x [+ $i 0]; out [p $x $x]; set x 0$x; out [p $x $x]"),
      thrice("set v [+ $i 0]; set v $v; out [== $v 1]x$v; set v {-0}; out [+ $v 0]$v; set v [- 0 0]; out $v"),
      // a number in a variable, then a text in the same variable, read by the same commands
      "proc q {n} {set r [* $n 2]; if {== $n 2} {set r +$r}; return $r}; " +
          thrice("set w [q $i]; out $w; out [+ $w 1]; set w [+ $w 0]; out $w")}},
    {"second and third runs: commands and procedures defined after the first pass",
     {thrice("if {== $i 2} {proc h {a} {return $a$a}}; if {> $i 1} {out [h $i]}"),
      thrice("if {> $i 1} {out [late2 $i]}; if {== $i 1} {proc late2 {a} {return L$a}}"),
      thrice("if {== $i 1} {set n +} else {set n mul}; if {== $i 2} {proc mul {a b} {return $a*$b}}; "
             "out [$n $i 2]"),
      thrice("if {> $i 1} {nosuch2 $i}; proc nosuch2 {a} {}"),
      thrice("out [if {== $i 3} {gone} else {set x $i}]; if {== $i 2} {proc gone {} {return G}}")}},
    {"the word before the else body is substituted though not examined",
     {thrice("if {== $i 2} {out a} e$nosuch {out b}"), thrice("if {< $i 2} {out a} [out w$i] {out b}"),
      thrice("if {+ $nosuch 1} {out a} e[set q $i] {out b}; out $q")}},
    {"arity and messages", {"set x", "proc", "proc q {a} {}; q", "q 1 2", "/ 1 0", "if 1", "while 1", "return 1 2"}},
};

// Runs each case in its own pair of interpreters. The checks do not stop the test, so all
// differing lines are reported; since lines share state, the first difference in a case may be the
// cause of those after it.
TEST(LudexReference, PreparedEvaluationMatchesTokenByToken) {
    for (const Case &c : cases) {
        // Declared inside the loop because runBoth appends: entries left from the previous case
        // would shift the indexes against c.lines.
        std::vector<Outcome> real, ref;
        runBoth(c.lines, real, ref);
        for (size_t i = 0; i < c.lines.size(); i++) {
            EXPECT_EQ(real[i].status, ref[i].status) << c.name << ": " << c.lines[i];
            EXPECT_EQ(real[i].result, ref[i].result) << c.name << ": " << c.lines[i];
            // Catches what the two checks above cannot, such as a word substituted too often or a
            // command run after the one that failed, when status and result still come out equal.
            EXPECT_EQ(real[i].out, ref[i].out) << c.name << ": " << c.lines[i];
        }
    }
}

// Nested texts are prepared level by level, each jumping over the brackets and braces that
// the level around it matched already. Every short text of brackets, braces, quotes,
// backslashes, comments and separators, nested at a few levels, must give what scanning
// it afresh at each level gives.
TEST(LudexReference, NestedTextsMatchTokenByToken) {
    // Twelve one-character texts: the characters with a meaning to the scanner, plus "x" as an
    // ordinary one. None may be "S", since that letter marks the place to fill in the wrappers.
    const std::string alphabet[] = {"[", "]", "{", "}", "\\", "\"", "#", "x", " ", "\n", ";", "$"};
    // Every S is replaced by the same text, and three of the wrappers hold two, so one text is met
    // both inside braces and as a bracketed script. A capital S may therefore not appear in a
    // wrapper for any other purpose.
    const char *wrappers[] = {
        "if {== 1 1} {out [if {== 1 1} {S}]}", "out [+ 0 [S]]", "out {S}; if {== 1 1} {out [S]}",
        "out [out {S} [set q S]]", "if {== 1 1} {if {== 1 1} {out {a [S] b}; out \"[set q {S}]\"}}",
    };
    // The empty text comes first: it is tested itself, giving "[]" and "{}" in the wrappers, and
    // it is the seed from which the longer texts grow.
    std::vector<std::string> texts = {""};
    // Each round extends only the texts of the previous length, which lie at from up to to. The
    // ranges are 0 to 1, 1 to 13 and 13 to 157, which makes 1 + 12 + 144 + 1728 = 1885 texts
    // without duplicates.
    for (int len = 1, from = 0; len <= 3; len++) {
        // Fixed before the inner loop, which appends to the same vector; testing against the
        // growing size would extend the new texts too, and the loop would not end.
        int to = (int)texts.size();
        for (int i = from; i < to; i++)
            for (const std::string &c : alphabet) texts.push_back(texts[i] + c);
        // The next round starts at the first text made in this one.
        from = to;
    }
    std::vector<std::string> lines;
    for (const char *w : wrappers)
        for (const std::string &t : texts) {
            std::string line = w;
            // The search starts from the beginning after each replacement, and ends only because
            // the inserted text has no S in it.
            for (size_t at; (at = line.find('S')) != std::string::npos;) line.replace(at, 1, t);
            lines.push_back(line);
        }
    std::vector<Outcome> real, ref;
    // All 9425 lines, 5 wrappers by 1885 texts, go through one pair of interpreters. The variable
    // q set by one line is still there for the next, so a differing line may need those before it
    // to show the difference when run by hand.
    runBoth(lines, real, ref);
    // Limits the report to ten lines, as one fault in bracket matching could show in thousands.
    // Only the comparison stops early; by now every line has been evaluated.
    int differences = 0;
    for (size_t i = 0; i < lines.size() && differences < 10; i++) {
        // The three comparisons are joined so that a differing line gives one report, with both
        // outcomes in full, and counts once towards the limit.
        bool same = real[i].status == ref[i].status && real[i].result == ref[i].result && real[i].out == ref[i].out;
        EXPECT_TRUE(same) << lines[i] << "\n  real: " << real[i].status << " " << real[i].result << " | "
                          << real[i].out << "\n  ref:  " << ref[i].status << " " << ref[i].result << " | "
                          << ref[i].out;
        // Adds 1 for a differing line and 0 for an equal one.
        differences += !same;
    }
}

}  // namespace
