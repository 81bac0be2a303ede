// Unit tests of an interpreter's life cycle through its C interface: freeing it, commands
// made, replaced and deleted (also while they run), variables reached and removed.
#include "ludex.h"
#include "ludex_test_interp.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A command's private data: its name, counting calls and clean-ups.
struct Tag {
    std::string said;
    int calls = 0;
    int cleanups = 0;
};

// Private data on the heap, released by its clean-up: a use after that shows under the
// sanitizer.
struct Owned {
    std::string text;
};
void freeOwned(void *pd) { delete (Owned *)pd; }

void countCleanup(void *pd) { ((Tag *)pd)->cleanups++; }

ludexStatus say(ludexInterp *in, int32_t, char **, void *pd) {
    Tag *tag = (Tag *)pd;
    tag->calls++;
    ludexSetResult(in, tag->said.c_str());
    return ludexStatusOk;
}

ludexStatus sayOwned(ludexInterp *in, int32_t, char **, void *pd) {
    ludexSetResult(in, ((Owned *)pd)->text.c_str());
    return ludexStatusOk;
}

// "del NAME" deletes a command; "unset NAME" a variable of the current frame.
ludexStatus del(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    return ludexDeleteCommand(in, argv[1]);
}
ludexStatus unset(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    return ludexUnsetVar(in, argv[1]);
}

// "selfdel": deletes itself, evaluates more, then still reads its private data.
ludexStatus selfDelete(ludexInterp *in, int32_t, char **argv, void *pd) {
    ludexDeleteCommand(in, argv[0]);
    ludexEval(in, "set filler [+ 1 2]");
    ludexSetResult(in, ((Owned *)pd)->text.c_str());
    return ludexStatusOk;
}

// "replaceme": replaces itself with a command saying "new", then reads its own data.
ludexStatus selfReplace(ludexInterp *in, int32_t, char **argv, void *pd) {
    ludexCreateCommand(in, argv[0], sayOwned, new Owned{"new"}, freeOwned);
    ludexSetResult(in, ((Owned *)pd)->text.c_str());
    return ludexStatusOk;
}

TEST(LudexLife, FreeReleasesEverythingAndInitStartsAgain) {
    Tag tag{"hi"};
    ludexInterp in;
    for (int round = 0; round < 3; round++) {
        ludexInitInterp(&in);
        ludexRegisterCoreCommands(&in);
        ludexCreateCommand(&in, "say", say, &tag, countCleanup);
        ludexCreateCommand(&in, "owned", sayOwned, new Owned{"mine"}, freeOwned);
        // procedures with slots, spare variables, prepared bodies; a frame left pushed
        ASSERT_EQ(ludexEval(&in, "proc p {a b} {set c [+ $a $b]; set d [say]; return $c$d}; set x [p 1 2]; p 3 4; "
                                 "set i 0; while {< $i 3} {set i [+ $i 1]}; set y [owned]"),
                  ludexStatusOk);
        EXPECT_STREQ(in.result, "mine");
        EXPECT_STREQ(ludexGetVar(&in, "x")->value, "3hi");
        ludexPushCallFrame(&in);
        ludexSetVar(&in, "inner", "1");
        ludexFreeInterp(&in);
        EXPECT_EQ(tag.cleanups, round + 1);
    }
    // the record is a new interpreter after init: nothing of the last one is left
    ludexInitInterp(&in);
    EXPECT_EQ(in.commands, nullptr);
    EXPECT_EQ(in.frame->vars, nullptr);
    EXPECT_EQ(in.frame->parent, nullptr);
    EXPECT_STREQ(in.result, "");
    ludexFreeInterp(&in);
}

TEST(LudexLife, CreateAddsOrReplacesAnyCommand) {
    Interp i;
    Tag a{"a"}, b{"b"};
    EXPECT_EQ(ludexCreateCommand(&i.in, "say", say, &a, countCleanup), ludexStatusOk);
    // prepared before the replacements: each run finds the command of the moment
    i.eval("proc p {} {return [say]}; proc q {} {set v [+ 2 3]; return $v}; proc r {} {}; proc t {} {set w 1}");
    ASSERT_EQ(i.eval("p; t"), ludexStatusOk);
    EXPECT_EQ(i.result(), "1");
    EXPECT_EQ(ludexCreateCommand(&i.in, "say", say, &b, countCleanup), ludexStatusOk);
    EXPECT_EQ(a.cleanups, 1);
    ASSERT_EQ(i.eval("p"), ludexStatusOk);
    EXPECT_EQ(i.result(), "b");

    struct { const char *name, *said, *script, *result; } rows[] = {
        {"+", "plus", "q", "plus"},             // a built-in on the direct path
        {"set", "set!", "t", "set!"},           // set of a plain name, prepared before
        {"r", "proc", "r", "proc"},             // a procedure
        {"while", "loop", "while {== 1 1} {}", "loop"},
    };
    std::vector<Tag> tags(sizeof rows / sizeof rows[0]);
    for (size_t k = 0; k < tags.size(); k++) {
        tags[k].said = rows[k].said;
        ASSERT_EQ(ludexCreateCommand(&i.in, rows[k].name, say, &tags[k], nullptr), ludexStatusOk) << rows[k].name;
        ASSERT_EQ(i.eval(rows[k].script), ludexStatusOk) << rows[k].name;
        EXPECT_EQ(i.result(), rows[k].result) << rows[k].name;
    }
    // registration still refuses an existing name, and so does proc
    EXPECT_EQ(ludexRegisterCommand(&i.in, "say", say, &a), ludexStatusError);
    EXPECT_EQ(i.result(), "Command 'say' already defined");
    EXPECT_EQ(i.eval("proc say {} {}"), ludexStatusError);
    EXPECT_EQ(i.result(), "Command 'say' already defined");
}

TEST(LudexLife, DeleteRemovesACommand) {
    Interp i;
    Tag tag{"x"};
    ludexCreateCommand(&i.in, "say", say, &tag, countCleanup);
    i.eval("proc p {} {return [say]}; proc q {a} {return [+ $a 1]}");
    ASSERT_EQ(i.eval("p; q 1"), ludexStatusOk);
    EXPECT_EQ(ludexDeleteCommand(&i.in, "say"), ludexStatusOk);
    EXPECT_EQ(tag.cleanups, 1);  // no evaluation runs: at once
    EXPECT_EQ(ludexGetCommand(&i.in, "say"), nullptr);
    EXPECT_EQ(i.eval("p"), ludexStatusError);
    EXPECT_EQ(i.result(), "No such command 'say'");
    EXPECT_EQ(ludexDeleteCommand(&i.in, "say"), ludexStatusError);
    EXPECT_EQ(i.result(), "No such command 'say'");
    EXPECT_EQ(ludexDeleteCommand(&i.in, "+"), ludexStatusOk);
    EXPECT_EQ(i.eval("q 1"), ludexStatusError);
    EXPECT_EQ(i.result(), "No such command '+'");
    // a deleted procedure's name is free for proc again
    EXPECT_EQ(ludexDeleteCommand(&i.in, "p"), ludexStatusOk);
    EXPECT_EQ(i.eval("proc p {} {return again}; p"), ludexStatusOk);
    EXPECT_EQ(i.result(), "again");
}

// Commands deleted or replaced while they run: their data, their procedure's body and
// their frame stay until they return.
TEST(LudexLife, ACommandGoneWhileItRunsFinishes) {
    Interp i;
    ludexCreateCommand(&i.in, "del", del, nullptr, nullptr);
    ludexCreateCommand(&i.in, "selfdel", selfDelete, new Owned{"still here"}, freeOwned);
    ASSERT_EQ(i.eval("set r [selfdel]"), ludexStatusOk);
    EXPECT_EQ(i.result(), "still here");
    EXPECT_EQ(i.eval("selfdel"), ludexStatusError);
    EXPECT_EQ(i.result(), "No such command 'selfdel'");

    ludexCreateCommand(&i.in, "replaceme", selfReplace, new Owned{"old"}, freeOwned);
    ASSERT_EQ(i.eval("set r [replaceme]; set s [replaceme]; set t $r$s"), ludexStatusOk);
    EXPECT_EQ(i.result(), "oldnew");

    // a procedure deleting itself, then running the rest of its body, a loop and all
    std::string text =
        "proc p {n} {del p; set i 0; while {< $i $n} {set i [+ $i 1]; set long {" + std::string(80, 'x') +
        "}}; return [+ $i 0]}; p 3";
    ASSERT_EQ(i.eval(text.c_str()), ludexStatusOk);
    EXPECT_EQ(i.result(), "3");
    EXPECT_EQ(i.eval("p 1"), ludexStatusError);
    // and one replaced by another procedure from inside its body
    ASSERT_EQ(i.eval("proc f {} {del f; proc f {} {return second}; return first}; set a [f][f]"), ludexStatusOk);
    EXPECT_EQ(i.result(), "firstsecond");
}

// "gget NAME" and "gset NAME VALUE": the global variables from inside procedures.
ludexStatus globalGet(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    const ludexVar *v = ludexGetGlobalVar(in, argv[1]);
    ludexSetResult(in, v ? v->value : "(none)");
    return ludexStatusOk;
}
ludexStatus globalSet(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 3) return ludexArityErr(in, argv[0]);
    return ludexSetGlobalVar(in, argv[1], argv[2]);
}

TEST(LudexLife, GlobalsFromInsideProcedures) {
    Interp i;
    ludexCreateCommand(&i.in, "gget", globalGet, nullptr, nullptr);
    ludexCreateCommand(&i.in, "gset", globalSet, nullptr, nullptr);
    i.eval("set g 1; proc p {g} {gset h [+ $g 1]; gset g 9; return [gget g]/[gget h]/$g/[gget none]}");
    ASSERT_EQ(i.eval("p 5"), ludexStatusOk);
    EXPECT_EQ(i.result(), "9/6/5/(none)");
    EXPECT_STREQ(ludexGetVar(&i.in, "h")->value, "6");
    EXPECT_STREQ(ludexGetGlobalVar(&i.in, "g")->value, "9");
}

// After an unset, every cached finding of the variable is found again: prepared pieces in
// a loop, a procedure's slots, the direct set, arithmetic operands.
TEST(LudexLife, UnsetIsSeenByEveryCache) {
    Interp i;
    ludexCreateCommand(&i.in, "unset", unset, nullptr, nullptr);
    struct { const char *text; ludexStatus status; const char *result; } rows[] = {
        {"set x 1; set j 0; while {< $j 2} {set j [+ $j 1]; set y $x; unset x}", ludexStatusError,
         "No such variable 'x'"},
        {"set x 1; set k 0; while {< $k 2} {set k [+ $k 1]; unset x; set x [+ $k 10]}; + $x 0", ludexStatusOk, "12"},
        {"set x 1; unset x; set x 2; + $x 0", ludexStatusOk, "2"},
        // the record unset x leaves goes to w: the operand must find x's new one
        {"set x 1; set j 0; while {< $j 2} {set j [+ $j 1]; set y [+ $x $j]; unset x; set w 3; set x 10}; + $y 0",
         ludexStatusOk, "12"},
        {"proc p {a} {set b 1; unset b; set b [+ $a 1]; unset a; set z $b; return $a}; p 4", ludexStatusError,
         "No such variable 'a'"},
        {"proc q {a} {set b $a; unset b; set b 7; set c [+ $b $a]; unset a; set a 1; return $c$a$b}; q 3; q 3",
         ludexStatusOk, "1017"},
        {"proc r {} {set v 1; unset v; return $v}; r", ludexStatusError, "No such variable 'v'"},
        {"unset nosuch", ludexStatusError, "No such variable 'nosuch'"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(i.eval(r.text), r.status) << r.text;
        EXPECT_EQ(i.result(), r.result) << r.text;
    }
    // the other variables of the frame are still found, by C code and by scripts
    i.eval("set m 1; set n 2; set o 3");
    ASSERT_EQ(ludexUnsetVar(&i.in, "n"), ludexStatusOk);
    EXPECT_STREQ(ludexGetVar(&i.in, "m")->value, "1");
    EXPECT_EQ(i.eval("set s $m$o"), ludexStatusOk);
    EXPECT_EQ(i.result(), "13");
}

// "join a b": its words joined with "x"; "swap NAME" makes NAME that command.
ludexStatus joinWords(ludexInterp *in, int32_t argc, char **argv, void *) {
    std::string text = argv[0];
    for (int32_t k = 1; k < argc; k++) text += std::string("x") + argv[k];
    ludexSetResult(in, text.c_str());
    return ludexStatusOk;
}
ludexStatus swapIn(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    return ludexCreateCommand(in, argv[1], joinWords, nullptr, nullptr);
}

// Arithmetic that runs from its prepared words (in set and return, as a condition, as an
// operand, a procedure's argument) notices that its command was replaced in the middle of
// the loop running it, and after a deletion fails as any command would.
TEST(LudexLife, ArithmeticReplacedWhileALoopRunsIt) {
    struct { const char *name, *body; const char *result; } rows[] = {
        {"*", "set p [* $i 2]", "2 4 *x3x2 *x4x2 "},
        {"*", "set p [f $i]", "2 4 *x3x2 *x4x2 "},  // f returns [* $a 2]
        {"*", "set p [+ [* $i 2] 0]", "2 4 0 0 "},  // the joined text has no leading number
        {">", "if {> $i 2} {set p big} else {set p [g $i]}", "1 2 3 4 "},  // ">x3x2" is false
        {"-", "set p [g [- $i 1]]", "0 1 -x3x1 -x4x1 "},  // g returns its argument
    };
    for (const auto &r : rows) {
        Interp i;
        ludexCreateCommand(&i.in, "swap", swapIn, nullptr, nullptr);
        i.eval("proc f {a} {return [* $a 2]}; proc g {a} {return $a}");
        std::string text = std::string("set out {}; set i 0; while {< $i 4} {set i [+ $i 1]; ") + r.body +
                           "; set out \"$out$p \"; if {== $i 2} {swap " + r.name + "}}; set out $out";
        ASSERT_EQ(i.eval(text.c_str()), ludexStatusOk) << r.body << ": " << i.result();
        EXPECT_EQ(i.result(), r.result) << r.body;
    }
    Interp i;
    ludexCreateCommand(&i.in, "del", del, nullptr, nullptr);
    EXPECT_EQ(i.eval("set i 0; while {< $i 4} {set i [+ $i 1]; set p [* $i 2]; if {== $i 2} {del *}}"),
              ludexStatusError);
    EXPECT_EQ(i.result(), "No such command '*'");
    EXPECT_STREQ(ludexGetVar(&i.in, "p")->value, "4");
    EXPECT_STREQ(ludexGetVar(&i.in, "i")->value, "3");
}

// "mk NAME VALUE" sets a variable by name in the current frame; "get NAME" gives its text.
ludexStatus makeByName(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 3) return ludexArityErr(in, argv[0]);
    return ludexSetVar(in, argv[1], argv[2]);
}
// "names": the names of the current frame's variables, as the frame lists them.
ludexStatus frameNames(ludexInterp *in, int32_t, char **, void *) {
    std::string text;
    for (ludexVar *v = in->frame->vars; v; v = v->next) text += std::string(text.empty() ? "" : ",") + v->name;
    ludexSetResult(in, text.c_str());
    return ludexStatusOk;
}
ludexStatus getByName(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    const ludexVar *v = ludexGetVar(in, argv[1]);
    ludexSetResult(in, v ? v->value : "(none)");
    return ludexStatusOk;
}

// A run of arithmetic sets in a procedure body, called again and again, finds its
// operands and targets as a lookup would after every change between the calls: a
// variable unset or made by name, a value the host reads, its command replaced, a
// failure in the middle of the run.
TEST(LudexLife, RunsOfArithmeticInProceduresSeeEveryChange) {
    struct { const char *proc; const char *outcome; } rows[] = {
        {"proc p {a} {set b 1; if {== $a 2} {unset b}; set c [+ $a 1]; set d [+ $b $c]; return $d}",
         "3 error: No such variable 'b'"},
        {"proc p {a} {if {== $a 2} {mk b 5} else {set b 1}; set c [+ $b $a]; set b [+ $c 1]; return $b$c[names]}",
         "32c,b,a 87c,b,a 54c,b,a "},  // b made by name is set, not made again
        {"proc p {a} {if {== $a 2} {mk d 5}; set c [+ $a 1]; set d [+ $c 1]; return $d$c[names]}",
         "32d,c,a 43c,d,a 54d,c,a "},  // also when the run has not looked d up before it sets it
        {"proc p {a} {if {== $a 2} {mk c x} else {set c 2}; set b [+ $a 1]; set c [* $b $c]; set d [+ $c 1]; "
         "return $d}",
         "5 1 9 "},  // the text x is 0
        {"proc p {a} {set b [+ $a 1]; set c [+ $b 1]; if {== $a 2} {swap +}; return $c}", "3 4 +x+x3x1x1 "},
        {"proc p {a} {set z [- $a 2]; set c [/ 6 $z]; set d [+ $c 1]; return $z$d}",
         "-1-5 error: Division by zero"},
        {"proc p {a} {set b [+ $a 1]; set c [+ $b 1]; get c}", "3 4 5 "},
        {"proc p {a} {set b [* $a 1]; set b [- $b 1]; set a [+ $b $a]; return $a$b}", "10 31 52 "},
    };
    for (const auto &r : rows) {
        Interp i;
        ludexCreateCommand(&i.in, "swap", swapIn, nullptr, nullptr);
        ludexCreateCommand(&i.in, "unset", unset, nullptr, nullptr);
        ludexCreateCommand(&i.in, "mk", makeByName, nullptr, nullptr);
        ludexCreateCommand(&i.in, "get", getByName, nullptr, nullptr);
        ludexCreateCommand(&i.in, "names", frameNames, nullptr, nullptr);
        ASSERT_EQ(i.eval(r.proc), ludexStatusOk) << r.proc;
        std::string out;
        for (int a = 1; a <= 3; a++) {
            std::string call = "p " + std::to_string(a);
            if (i.eval(call.c_str()) != ludexStatusOk) {
                out += "error: " + i.result();
                break;
            }
            out += i.result() + " ";
        }
        EXPECT_EQ(out, r.outcome) << r.proc;
    }
}

// A host creates, uses and frees many interpreters; under the sanitizer nothing is lost.
TEST(LudexLife, ManyInterpretersComeAndGo) {
    for (int k = 0; k < 1000; k++) {
        Interp i;
        Tag tag{"t"};
        ludexCreateCommand(&i.in, "say", say, &tag, countCleanup);
        ASSERT_EQ(i.eval("proc f {n} {if {< $n 1} {return [say]}; return [f [- $n 1]]}; set r [f 5]"),
                  ludexStatusOk);
        EXPECT_EQ(i.result(), "t");
    }
}

}  // namespace
