// Unit tests of what a host bounds when it runs scripts it does not trust: steps, nesting,
// text sizes, interruptions, exhausted memory, output, odd statuses and error lines.
#include "ludex.h"
#include "ludex_test_interp.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace {

// "catch SCRIPT": runs the script and succeeds whatever it did, as a host's command might.
ludexStatus catchAll(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    ludexEval(in, argv[1]);
    return ludexStatusOk;
}

TEST(LudexBounds, StepLimitEndsTheEvaluation) {
    Interp i;
    ludexCreateCommand(&i.in, "catch", catchAll, nullptr, nullptr);
    ludexSetStepLimit(&i.in, 10);
    const char *message = "Step limit exceeded (more than 10 commands)";
    struct { const char *text; ludexStatus status; const char *result; } rows[] = {
        {"set a 1; set a 2; set a 3; set a 4; set a 5; set a 6; set a 7; set a 8; set a 9; set a 10",
         ludexStatusOk, "10"},
        {"set a 1; set a 2; set a 3; set a 4; set a 5; set a 6; set a 7; set a 8; set a 9; set a 10; set a 11",
         ludexStatusError, message},
        {"while {== 1 1} {}", ludexStatusError, message},
        {"proc f {} {f}; f", ludexStatusError, message},
        // brackets count as commands, but for lone arithmetic, which counts with its command
        {"set x [set y [set z [+ [+ 1 2] [+ 3 4]]]]", ludexStatusOk, "10"},
        {"set x [set y [set z [set a [set a [set a [set a [set a [set a [set a [set a 1]]]]]]]]]]", ludexStatusError,
         message},
        // continue after the first of a body's commands: the rest were not begun
        {"set n 0; while {< $n 2} {set n [+ $n 1]; continue; set a 1; set a 2; set a 3}", ludexStatusOk, "0"},
        // a script of no commands met past the limit (a bracket of a comment) fails nothing
        {"set a 1; set a 2; set a 3; set a 4; set a 5; set a 6; set a 7; set a 8; set a 9; set a [#\n]10; set a 11",
         ludexStatusError, message},
        // a body that would pass the limit runs what it may: a break in it ends the loop
        {"while {== 1 1} {break; set a 1; set a 2; set a 3; set a 4; set a 5; set a 6; set a 7; set a 8}; set a 10",
         ludexStatusOk, "10"},
        // a script whose commands were counted when it began runs on after a command that
        // swallowed the failure; every script after that stops before its first command
        {"catch {while {== 1 1} {}}; catch {set q 1}; set a 10", ludexStatusOk, "10"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(i.eval(r.text), r.status) << r.text;
        EXPECT_EQ(i.result(), r.result) << r.text;
    }
    EXPECT_STREQ(ludexGetVar(&i.in, "a")->value, "10");  // the eleventh command did not run
    EXPECT_EQ(ludexGetVar(&i.in, "q"), nullptr);
    // a condition counts as the one command of its script, arithmetic or not
    struct { const char *text; const char *i; } loops[] = {
        {"set i 0; while {< $i 100} {set i [+ $i 1]}", "4"},
        {"set i 0; while {== 1 1} {if {< $i 100} {set i [+ $i 1]}}", "2"},
        {"set i 0; while {set q [< $i 100]} {set i [+ $i 1]}", "4"},
    };
    for (const auto &l : loops) {
        EXPECT_EQ(i.eval(l.text), ludexStatusError) << l.text;
        EXPECT_EQ(i.result(), message) << l.text;
        EXPECT_STREQ(ludexGetVar(&i.in, "i")->value, l.i) << l.text;
    }
    // a bracket of one call and an if body of one return count as the scripts they are
    ludexSetStepLimit(&i.in, 20);
    EXPECT_EQ(i.eval("proc r {n} {if {== 1 1} {return $n}}; set i 0; while {< $i 100} {set i [r [+ $i 1]]}"),
              ludexStatusError);
    EXPECT_STREQ(ludexGetVar(&i.in, "i")->value, "2");
    // a run of arithmetic sets that fails gives back only the commands after the failed one
    ludexSetStepLimit(&i.in, 14);
    EXPECT_EQ(i.eval("proc ar {d} {set a [+ $d 1]; set b [/ 6 $d]; set c [+ $b 1]; set e [+ $c 1]}; ar 1; "
                     "catch {ar 0}; catch {set z 1; set z 2; set z 3; set z 4; set z 5; set z 6}"),
              ludexStatusOk);
    EXPECT_STREQ(ludexGetVar(&i.in, "z")->value, "3");
    ludexSetStepLimit(&i.in, 0);
    EXPECT_EQ(i.eval("set i 0; while {< $i 100} {set i [+ $i 1]}"), ludexStatusOk);
}

// What one run of a script left: its status, its result, and the loop's counter.
struct Outcome {
    ludexStatus status;
    std::string result, counter;
    bool operator==(const Outcome &o) const {
        return status == o.status && result == o.result && counter == o.counter;
    }
};

// The script run in a fresh interpreter under a step limit and a nesting bound (0: none).
Outcome runBounded(const std::string &text, uint64_t steps, int32_t nesting) {
    Interp i;
    ludexCreateCommand(&i.in, "catch", catchAll, nullptr, nullptr);
    ludexSetStepLimit(&i.in, steps);
    if (nesting) ludexSetMaxNesting(&i.in, nesting);
    ludexStatus status = i.eval(text.c_str());
    const ludexVar *counter = ludexGetGlobalVar(&i.in, "i");
    return Outcome{status, i.result(), counter ? counter->value : "(none)"};
}

// A procedure body that only computes (also with if, and calls of such procedures and of
// itself) runs without a frame; one with more parameters than such a body may have always
// runs in a frame. The two run alike under every step limit and nesting bound: the same
// commands counted, the same failures at the same command (also when a host's command
// goes on after one), the same results, with numbers and with texts (a text in the result,
// lent) as arguments.
TEST(LudexBounds, BodiesWithoutAFrameCountAndFailAsInOne) {
    const char *bodies[] = {
        "set b [+ $a 1]; set c [* $b 2]; return $c",
        "set z [- $a 2]; set c [/ 6 $z]; return $z$c",  // fails in the second call
        "set b 007; set c [+ $b $a]",                     // no return: the last value
        "return [+ $a $a]",
        "set b abc; set c $b; return $c",
        "set b [* $a 3]",
        "return",
        "return 007",
        "set a [- $a 1]; set a [* $a $a]; return $a",
        // % is where a call of p gets the framed twin's further arguments
        "if {< $a 2} {return $a}; return [+ [p [- $a 1]%] [p [- $a 2]%]]",
        "if {> $a 2} {set b [r $a]} else {set b [- $a 5]}; return [+ $b [r [+ $b 1]]]",
        "if {== $a 3} {return [/ 1 0]}; set c [r [r $a]]",
        "if {== $a 2} {} else {return $a}",  // an empty body's result
        "set b [+ [* $a 2] [- 0 [r $a]]]; if {!= $b 0} {return [p [- $a 1]%]}; return $b",
        "if {== $a 1} {set b 5}; return $b",  // b is set only in the first call
        "set a [- $a 2]; return [/ 6 $a]",    // gives up after it set its parameter
        "return [+ [r [r $a]] [* [- $a 1] [r 2]]]",
        "return [/ [r $a] [- $a 2]]",  // a division by zero with brackets for operands
        "if {> $a 100} {return 1}; return $a",  // an if that runs no body, then nothing that nests
    };
    std::string extra, zeros;
    for (int k = 0; k < 16; k++) {  // 17 parameters: more than a body without a frame may have names
        extra += " d" + std::to_string(k);
        zeros += " 0";
    }
    // the loops, where @ is the call's argument
    struct { const char *loop, *argument; } loops[] = {
        {"while {< $i 4} {set i [+ $i 1]; set out \"$out/[p @]\"}", "$i"},
        {"while {< $i 4} {set i [+ $i 1]; set out \"$out/[p @]\"}", "[q $i]"},  // a text, lent from the result
        {"while {< $i 4} {set i [+ $i 1]; catch {set out \"$out/[p @]\"}}", "$i"},  // goes on after a failure
        {"while {< $i 4} {p @; set i [+ $i 1]}", "$i"},  // a call as a command, one level less deep
    };
    auto withArguments = [](std::string body, const std::string &more) {
        for (size_t at; (at = body.find('%')) != std::string::npos;) body.replace(at, 1, more);
        return body;
    };
    for (const char *body : bodies)
        for (const auto &l : loops) {
            if (strchr(body, '%') && l.argument[0] == '[') continue;  // fib of 91 and more
            std::string loop = l.loop, at = "@";
            size_t k = loop.find(at);
            // two calls at the top first: the loop's calls then run a body compiled at the top
            std::string head = "proc q {x} {return 9$x.x}\nproc r {x} {return [* $x 2]}\nset i 0; set out {}; " +
                               loop.substr(0, k) + l.argument;
            std::string tail = loop.substr(k + 1) + "; set out $out";
            std::string framed = "proc p {a" + extra + "} {" + withArguments(body, zeros) + "}\ncatch {p 1" + zeros +
                                 "; p 2" + zeros + "}\n" + head + zeros + tail;
            std::string frameless = "proc p {a} {" + withArguments(body, "") + "}\ncatch {p 1; p 2}\n" + head + tail;
            for (int32_t nesting : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
                for (uint64_t steps = 1; steps <= 70; steps++) {
                    Outcome a = runBounded(framed, steps, nesting), b = runBounded(frameless, steps, nesting);
                    EXPECT_TRUE(a == b) << frameless << " (steps " << steps << ", nesting " << nesting
                                        << "): " << a.result << " / " << b.result << ", i " << a.counter << " / "
                                        << b.counter;
                }
            Outcome whole = runBounded(frameless, 0, 0);
            EXPECT_TRUE(whole == runBounded(framed, 0, 0)) << frameless << ": " << whole.result;
            EXPECT_TRUE(whole.status == ludexStatusOk || strchr(body, '/') || strstr(body, "set b 5"))
                << frameless << ": " << whole.result;
        }
}

TEST(LudexBounds, MaxNestingIsTheInterpretersOwn) {
    Interp i;
    i.eval("proc f {n} {f [+ $n 1]}; proc d {n} {if {> $n 0} {return [d [- $n 1]]}; return ok}");
    ludexSetMaxNesting(&i.in, 50);
    EXPECT_EQ(i.eval("f 0"), ludexStatusError);
    EXPECT_EQ(i.result(), "Evaluation nested too deeply (more than 50 levels)");
    EXPECT_EQ(i.eval("d 10"), ludexStatusOk);
    ludexSetMaxNesting(&i.in, 0);  // the default again
    EXPECT_EQ(i.eval("f 0"), ludexStatusError);
    EXPECT_EQ(i.result(), "Evaluation nested too deeply (more than 1000 levels)");
    EXPECT_EQ(i.eval("d 300"), ludexStatusOk);
    // an argument's arithmetic checks the nesting before the call checks its arguments
    // (the second run of the call, when the bracket is prepared)
    for (int32_t levels : {3, 4, 5}) {
        Interp j;
        ludexSetMaxNesting(&j.in, levels);
        j.eval("proc p {a} {return $a}; proc q {} {set x [p [+ 1 2] 5]}; q");
        EXPECT_EQ(j.eval("proc r {} {q}; r"), ludexStatusError);
        EXPECT_EQ(j.result(), levels < 5 ? "Evaluation nested too deeply (more than " + std::to_string(levels) + " levels)"
                                         : std::string("Proc 'p' called with wrong arg num"))
            << levels;
    }
}

// "say TEXT": a host's command that keeps nothing.
ludexStatus say(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    ludexSetResult(in, "said");
    return ludexStatusOk;
}

int discardOutput(void *, const char *, size_t) { return 0; }

// The text bound holds for every text the interpreter makes or keeps for a script, and
// for none that it only reads as written, whatever way the command runs.
TEST(LudexBounds, TheTextBoundIsOneRule) {
    const std::string big(300, 'a'), dollars(300, '$'), body = "set q 1;#" + std::string(99, 'x');
    const char *message = "Text too long (more than 100 bytes)";
    const std::string most(100, 'b');
    struct { std::string text; ludexStatus status; std::string result; } rows[] = {
        {"set a " + big, ludexStatusError, message},
        {"set a$e " + big, ludexStatusError, message},
        {"set a \"" + big + "\"", ludexStatusError, message},
        {"set a " + dollars, ludexStatusError, message},
        {"set a [set b " + big + "]", ludexStatusError, message},
        {"set a " + big + "$e", ludexStatusError, message},
        {"proc p {} {" + body + "}", ludexStatusError, message},
        {"proc p {" + big + "} {}", ludexStatusError, message},
        {"keep " + big, ludexStatusError, message},
        {"keep " + big + "$e", ludexStatusError, message},
        {"set k [keep [+ 1 1]]; keeps", ludexStatusError, message},
        {"return " + big, ludexStatusError, message},
        {"return " + big + "$e", ludexStatusError, message},
        {"drop " + big, ludexStatusError, message},
        {"drop " + big + "$e", ludexStatusError, message},
        {"outer", ludexStatusError, message},
        // read as written: not kept
        {"puts " + big, ludexStatusOk, ""},
        {"say " + big, ludexStatusOk, "said"},
        {"if {== 1 1} {" + body + "}", ludexStatusOk, "1"},
        {"set n 0; while {== $n 0} {set n 1\n" + body + "}", ludexStatusOk, "0"},
        {"set a " + most, ludexStatusOk, most},  // at the bound is fine
    };
    for (const auto &r : rows) {
        Interp i;
        ludexSetStepLimit(&i.in, 1000);
        ludexSetOutput(&i.in, discardOutput, nullptr);
        ludexCreateCommand(&i.in, "say", say, nullptr, nullptr);
        // made before the bound: procedures that keep a long value, with and without a frame
        ASSERT_EQ(i.eval(("set e {}; proc keep {x} {return $x}; proc keeps {} {set v " + big + "; return $v}; "
                          "proc keepsf {} {say 1; set v " + big + "; return $v}; proc drop {x} {return 1}; "
                          "proc outer {} {return [keeps]}; keeps; keeps; keepsf; keep 1; keep 2; outer; outer; "
                          "drop 1; drop 2")
                             .c_str()),
                  ludexStatusOk);
        ludexSetMaxTextSize(&i.in, 100);
        EXPECT_EQ(i.eval(r.text.c_str()), r.status) << r.text.substr(0, 50);
        EXPECT_EQ(i.result(), r.result) << r.text.substr(0, 50);
        if (r.status == ludexStatusError) {
            EXPECT_EQ(ludexGetVar(&i.in, "a"), nullptr) << r.text.substr(0, 50);
        }
        EXPECT_EQ(i.eval("keepsf"), ludexStatusError);
        EXPECT_EQ(i.result(), message);
    }
    // the built-in handlers called from C keep to it too
    Interp i;
    ludexSetMaxTextSize(&i.in, 100);
    std::string name = "return", value = big;
    char *argv[] = {&name[0], &value[0], &value[0]};
    EXPECT_EQ(ludexCommandReturn(&i.in, 2, argv, nullptr), ludexStatusError);
    EXPECT_EQ(i.result(), message);
    name = "set";
    EXPECT_EQ(ludexCommandSet(&i.in, 3, argv, nullptr), ludexStatusError);
    EXPECT_EQ(i.result(), message);
}

TEST(LudexBounds, TextsCannotGrowPastTheBound) {
    Interp i;
    ludexSetMaxTextSize(&i.in, 1000);
    ludexSetStepLimit(&i.in, 10000);  // without the bound, the loop ends here rather than never
    const char *message = "Text too long (more than 1000 bytes)";
    EXPECT_EQ(i.eval("set x a; while {== 1 1} {set x $x$x}"), ludexStatusError);
    EXPECT_EQ(i.result(), message);
    EXPECT_EQ(strlen(ludexGetVar(&i.in, "x")->value), 512u);
    std::string exact(1000, 'e');
    EXPECT_EQ(i.eval(("set y " + exact).c_str()), ludexStatusOk);
    EXPECT_EQ(i.eval("set z $y$y"), ludexStatusError);
    EXPECT_EQ(i.result(), message);
    EXPECT_EQ(i.eval("set z \"[set y] \""), ludexStatusError);
    EXPECT_EQ(i.eval("set z $y"), ludexStatusOk);  // at the bound is fine
    // a word made of many pieces fails before it takes their memory
    ludexSetMaxTextSize(&i.in, 10);
    EXPECT_EQ(i.eval("set w $y$y$y$y$y$y$y$y"), ludexStatusError);
    EXPECT_EQ(i.result(), "Text too long (more than 10 bytes)");
    ludexSetMaxTextSize(&i.in, 0);
    EXPECT_EQ(i.eval("set z $y$y"), ludexStatusOk);
}

// "stop": interrupts its own interpreter, as a signal handler or another thread would.
ludexStatus stopNow(ludexInterp *in, int32_t, char **, void *) {
    ludexInterrupt(in);
    return ludexStatusOk;
}

ludexInterp *alarmed;
void onAlarm(int) { ludexInterrupt(alarmed); }

int marks = 0;
ludexStatus mark(ludexInterp *, int32_t, char **, void *) {
    marks++;
    return ludexStatusOk;
}

TEST(LudexBounds, InterruptionEndsTheRunningEvaluation) {
    Interp i;
    ludexCreateCommand(&i.in, "stop", stopNow, nullptr, nullptr);
    ludexCreateCommand(&i.in, "mark", mark, nullptr, nullptr);
    ludexCreateCommand(&i.in, "catch", catchAll, nullptr, nullptr);
    // no command after the interruption begins: not the rest of a script, nor of the
    // scripts around it, nor what a host's command that ignores the failure runs next
    std::string flat = "set a 1\n";
    for (int k = 0; k < 100000; k++) flat += k < 50000 ? "set a 1\n" : k == 50000 ? "stop\n" : "set a 2\n";
    struct { std::string text; int32_t line; } rows[] = {
        {"set a 1; stop; set a 2; if 1 {set a 3}", 1},
        {flat, 50003},
        {"set a 1; while {== 1 1} {stop; set a 3}", 1},
        {"set a 1\ncatch {stop; set a 4}\nset a 4; set a [set a 5]", 3},
        {"proc p {} {stop; return 6}; set a 1; set a [p]; p", 1},
        {"set a 1; puts [stop][set a 7]", 1},
        // the command whose word holds the bracket that interrupted does not take effect
        {"set a 1; set a [stop]", 1},
        {"set a 1\nset a [+ [stop] 2]", 2},
        {"set a 1; + 1 [stop]", 1},
        {"set a 1; mark [stop]", 1},
        {"proc q {} {return [stop]}; set a 1; q", 1},
        {"proc r {x} {mark}; set a 1; r [stop]", 1},
        {"proc r {x} {mark}; set a 1; r [+ [stop] 1]", 1},
        {"set a 1; if {== 1 1} {set a [stop]}", 1},
        {"set a 1; return [+ [stop] 1]", 1},
        {"proc r {x} {mark}; set a 1; r [stop] 2", 1},  // not even its arity checked
    };
    for (const auto &r : rows) {
        EXPECT_EQ(i.eval(r.text.c_str()), ludexStatusError) << r.text.substr(0, 60);
        EXPECT_EQ(i.result(), "Evaluation interrupted") << r.text.substr(0, 60);
        EXPECT_STREQ(ludexGetVar(&i.in, "a")->value, "1") << r.text.substr(0, 60);
        EXPECT_EQ(ludexErrorLine(&i.in), r.line) << r.text.substr(0, 60);
        EXPECT_EQ(i.eval("set b 1; set b 2"), ludexStatusOk);  // the next evaluation runs normally
        EXPECT_EQ(i.result(), "2");
        EXPECT_EQ(marks, 0) << r.text.substr(0, 60);
        ludexDeleteCommand(&i.in, "q");  // the next row may make them again
        ludexDeleteCommand(&i.in, "r");
        ludexDeleteCommand(&i.in, "p");
    }
    // a procedure known when its call was prepared, whose empty body would begin nothing
    ASSERT_EQ(i.eval("proc empty {x y} {}"), ludexStatusOk);
    EXPECT_EQ(i.eval("empty [stop] 2"), ludexStatusError);
    EXPECT_EQ(i.result(), "Evaluation interrupted");
    ludexInterrupt(&i.in);  // while none runs: no effect
    EXPECT_EQ(i.eval("set b 2"), ludexStatusOk);

    // from a timer signal, and from another thread, into a loop without end
    alarmed = &i.in;
    struct sigaction sa = {};
    sa.sa_handler = onAlarm;
    sigaction(SIGALRM, &sa, nullptr);
    itimerval timer = {};
    timer.it_value.tv_usec = 20000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    EXPECT_EQ(i.eval("proc spin {} {while {== 1 1} {set x 1}}; spin"), ludexStatusError);
    EXPECT_EQ(i.result(), "Evaluation interrupted");
    signal(SIGALRM, SIG_DFL);

    std::atomic<bool> started{false};
    std::thread watchdog([&] {
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ludexInterrupt(&i.in);
    });
    ludexCreateCommand(&i.in, "started", [](ludexInterp *, int32_t, char **, void *pd) {
        *(std::atomic<bool> *)pd = true;
        return ludexStatusOk;
    }, &started, nullptr);
    EXPECT_EQ(i.eval("started; while {== 1 1} {}"), ludexStatusError);
    EXPECT_EQ(i.result(), "Evaluation interrupted");
    watchdog.join();
}

// The exit status and standard error of a child that runs out of memory under handler.
Child runOutOfMemory(ludexOutOfMemoryHandler handler) {
    return inChild([handler] {
        ludexSetOutOfMemoryHandler(handler);
        volatile size_t huge = SIZE_MAX / 2;
        ludex_malloc(huge);
    });
}

// (The sanitizer's allocator warns first.)
bool endsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void reportAndEnd() {
    static const char text[] = "host: no memory\n";
    ssize_t ignored = write(2, text, sizeof text - 1);
    (void)ignored;
    _exit(7);
}
void justReturn() {}

TEST(LudexBounds, OutOfMemoryGoesToTheHostsHandler) {
    Child custom = runOutOfMemory(reportAndEnd);
    EXPECT_EQ(custom.status, 7);
    EXPECT_TRUE(endsWith(custom.out, "host: no memory\n")) << custom.out;
    Child returned = runOutOfMemory(justReturn);  // the default follows
    EXPECT_EQ(returned.status, 1);
    EXPECT_TRUE(endsWith(returned.out, "Out of memory\n")) << returned.out;
    Child none = runOutOfMemory(nullptr);
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(endsWith(none.out, "Out of memory\n")) << none.out;
}

// Output caught in a string; fails when the string holds "full".
int capture(void *data, const char *text, size_t length) {
    std::string *out = (std::string *)data;
    if (*out == "full") return -1;
    out->append(text, length);
    return 0;
}

TEST(LudexBounds, PutsWritesThroughTheHostsFunction) {
    Interp i;
    std::string out;
    ludexSetOutput(&i.in, capture, &out);
    ASSERT_EQ(i.eval("set v {a b}; puts $v; puts {}; puts [+ 1 2]"), ludexStatusOk);
    EXPECT_EQ(out, "a b\n\n3\n");
    EXPECT_EQ(i.result(), "3");  // puts leaves the result
    out = "full";
    EXPECT_EQ(i.eval("puts x; set after 1"), ludexStatusError);
    EXPECT_EQ(i.result(), "Cannot write output");
    EXPECT_EQ(ludexGetVar(&i.in, "after"), nullptr);
    ludexSetOutput(&i.in, nullptr, nullptr);
    testing::internal::CaptureStdout();
    i.eval("puts back");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "back\n");
}

// "odd N" returns the status N, whatever it is.
ludexStatus oddStatus(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    ludexSetResult(in, "odd");
    return (ludexStatus)atoi(argv[1]);
}

// Any int32_t is a status without undefined behaviour (clang's UBSan checks the loads).
static_assert(std::is_same_v<std::underlying_type_t<ludexStatus>, int32_t>, "statuses take every int32_t");

// A status outside 0 to 4, any int32_t, ends every script it passes through and reaches
// the caller.
TEST(LudexBounds, OtherStatusesPassThroughUnchanged) {
    Interp i;
    ludexCreateCommand(&i.in, "odd", oddStatus, nullptr, nullptr);
    i.eval("proc p {n} {odd $n; set a 1}");
    for (const char *n : {"7", "77", "-1", "2147483647", "-2147483648"}) {
        std::string texts[] = {"odd N; set a 1", "set b [odd N]", "p N", "while {== 1 1} {odd N}",
                               "if {odd N} {set a 1}", "if {== 1 1} {p N}", "while {odd N} {}"};
        for (std::string &text : texts) {
            text.replace(text.find('N'), 1, n);
            EXPECT_EQ((int)i.eval(text.c_str()), atoi(n)) << text;
            EXPECT_EQ(i.result(), "odd") << text;
        }
    }
    EXPECT_EQ(ludexGetVar(&i.in, "a"), nullptr);
}

// The line of the failing command in the innermost text it stands in (a procedure's body,
// or the text evaluated), and the trace of where the failure passed.
TEST(LudexBounds, ErrorLineAndTraceFollowTheFailure) {
    Interp i;
    ludexCreateCommand(&i.in, "catch", catchAll, nullptr, nullptr);
    std::string procs = "proc inner {x} {\n  set y 1\n  if {== $x 1} {\n    nosuch\n  }\n}\n"
                        "proc outer {} {set a 1\n\n  return [inner 1]}\n"
                        "proc quiet {} {catch {inner 1}; return ok}\n"
                        "proc long {} {set a {" +
                        std::string(70, 'x') + "}\n  set q $missing\n  return $a}";
    ASSERT_EQ(i.eval(procs.c_str()), ludexStatusOk);
    struct { const char *text; ludexStatus status; int32_t line; const char *trace; } rows[] = {
        {"set a 1\nset b 2\nnosuch\nset c 3", ludexStatusError, 3, "script, line 3"},
        {"nosuch", ludexStatusError, 1, "script, line 1"},
        // in a body of while, in the text evaluated: the line of the command in the body
        {"set a 1\n\n# a comment\nset i 0; while {< $i 3} {\n  set i [+ $i 1]\n  nosuch\n}\n", ludexStatusError, 6,
         "script, line 6"},
        {"proc p {} {\n\n nosuch}\n\nset x [p]", ludexStatusError, 3, "procedure 'p', line 3\nscript, line 5"},
        {"\n\n  set a [+ 1 2] ; puts $nosuch", ludexStatusError, 3, "script, line 3"},
        {"set r [outer]", ludexStatusError, 4,
         "procedure 'inner', line 4\nprocedure 'outer', line 3\nscript, line 1"},
        {"\nset r [+ 1 [inner 1]]", ludexStatusError, 4, "procedure 'inner', line 4\nscript, line 2"},
        {"long", ludexStatusError, 2, "procedure 'long', line 2\nscript, line 1"},
        {"set r [\n  inner 1]", ludexStatusError, 4, "procedure 'inner', line 4\nscript, line 2"},
        {"proc rec {n} {\n if {> $n 0} {return [rec [- $n 1]]}\n nosuch\n}\nrec 2", ludexStatusError, 3,
         "procedure 'rec', line 3\nprocedure 'rec', line 2\nprocedure 'rec', line 2\nscript, line 5"},
        // a body joined over braces: its place is not known, the command that ran it is
        {"if {== 1 1} {\n\nset a 1}{;\nnosuch}", ludexStatusError, 1, "script, line 1"},
        // a failure a host's command kept to itself is no part of the next one's
        {"quiet\nset z $nothing", ludexStatusError, 2, "script, line 2"},
        {"set a 1\nset b 2", ludexStatusOk, 0, ""},
        {"catch nosuch\nset b 2", ludexStatusOk, 0, ""},
        {"set a 1\nbreak", ludexStatusBreak, 0, ""},
        // a script made at run time has no line of its own: the command that ran it does
        {"set c nosuch\nif {== 1 1} $c", ludexStatusError, 2, "script, line 2"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(i.eval(r.text), r.status) << r.text;
        EXPECT_EQ(ludexErrorLine(&i.in), r.line) << r.text;
        EXPECT_STREQ(ludexErrorTrace(&i.in), r.trace) << r.text;
    }
    ludexSetStepLimit(&i.in, 3);
    EXPECT_EQ(i.eval("set a 1\nset a 2\nset a 3\nset a 4"), ludexStatusError);
    EXPECT_EQ(ludexErrorLine(&i.in), 4);
    EXPECT_STREQ(ludexErrorTrace(&i.in), "script, line 4");
}

}  // namespace

namespace {

// A script that doubles a text to 1 MiB, then keeps copies of it in new variables for ever.
const char copiesForEver[] =
    "set a x; set i 0; while {< $i 20} {set a $a$a; set i [+ $i 1]}\n"
    "set i 0\n"
    "while {== 1 1} {\n"
    "    set v$i $a; set i [+ $i 1]\n"
    "}\n";

const size_t MiB = 1 << 20;

}  // namespace

// The memory limit stops what the step and text limits let through, and the interpreter
// goes on working after it.
TEST(LudexBounds, MemoryLimitStopsWhatOtherBoundsLetThrough) {
    Interp t;
    ludexSetStepLimit(&t.in, 1000000);
    ludexSetMaxTextSize(&t.in, MiB);
    ludexSetMemoryLimit(&t.in, 64 * MiB);
    EXPECT_EQ(t.eval(copiesForEver), ludexStatusError);
    EXPECT_EQ(t.result(), "Memory limit exceeded (more than 67108864 bytes)");
    EXPECT_LE(ludexMemoryInUse(&t.in), 64 * MiB);
    EXPECT_GT(ludexMemoryInUse(&t.in), 60 * MiB);  // the copies made before stay
    EXPECT_EQ(ludexErrorLine(&t.in), 0);
    // still usable, within the bound again once the copies go
    EXPECT_EQ(t.eval("set i 0; while {< $i 100} {set v$i {}; set i [+ $i 1]}; + 40 2"), ludexStatusOk);
    EXPECT_EQ(t.result(), "42");
    EXPECT_LT(ludexMemoryInUse(&t.in), 8 * MiB);
    EXPECT_EQ(t.eval(copiesForEver), ludexStatusError);  // and bounded again
    EXPECT_EQ(t.result(), "Memory limit exceeded (more than 67108864 bytes)");
    ludexSetMemoryLimit(&t.in, 0);  // none
    EXPECT_EQ(t.eval("set i 0; while {< $i 70} {set v$i $a; set i [+ $i 1]}"), ludexStatusOk);
}

// Each way a script can make the interpreter hold memory meets the same bound.
TEST(LudexBounds, MemoryLimitCountsWhatEveryCommandHolds) {
    const char *grow = "set a x; set i 0; while {< $i 16} {set a $a$a; set i [+ $i 1]}\n";  // 64 KiB
    struct Row {
        const char *what;
        const char *script;
    } rows[] = {
        {"variables", "set i 0; while {== 1 1} {set v$i $a; set i [+ $i 1]}"},
        {"one value", "while {== 1 1} {set a $a$a}"},
        {"procedures", "set i 0; while {== 1 1} {proc p$i {x} $a; set i [+ $i 1]}"},
        {"frames", "proc down {t} {set k $t$t; down $t}; down $a"},
        {"words", "set i 0; while {== 1 1} {set b $a; set i [+ $i 1]; set a \"$a [+ $i 0] $b\"}"},
        {"prepared bodies", "set b {set y 1;}; set i 0; while {< $i 13} {set b \"$b $b\"; set i [+ $i 1]}\n"
                            "set i 0; while {== 1 1} {proc p$i {} $b; p$i; set i [+ $i 1]}"},
    };
    for (const Row &row : rows) {
        Interp t;
        ludexSetMaxNesting(&t.in, 100000);
        ASSERT_EQ(t.eval(grow), ludexStatusOk);
        ludexSetMemoryLimit(&t.in, 16 * MiB);
        EXPECT_EQ(t.eval(row.script), ludexStatusError) << row.what;
        EXPECT_EQ(t.result(), "Memory limit exceeded (more than 16777216 bytes)") << row.what;
        EXPECT_LE(ludexMemoryInUse(&t.in), 16 * MiB) << row.what;
        EXPECT_EQ(t.eval("proc q {n} {return [+ $n 1]}; q 41"), ludexStatusOk) << row.what;
        EXPECT_EQ(t.result(), "42") << row.what;
    }
}

// What the limit counts is what the process holds: the peak of a child that runs the
// script above stays near the bound.
TEST(LudexBounds, MemoryLimitBoundsTheProcess) {
#if defined(LUDEX_TEST_ASAN)
    GTEST_SKIP() << "the sanitizers' allocator holds freed memory for a while";
#endif
    Child child = inChild([] {
        ludexInterp in;
        ludexInitInterp(&in);
        ludexRegisterCoreCommands(&in);
        ludexSetStepLimit(&in, 1000000);
        ludexSetMaxTextSize(&in, MiB);
        ludexSetMemoryLimit(&in, 64 * MiB);
        ludexStatus first = ludexEval(&in, copiesForEver);
        ludexStatus next = ludexEval(&in, "+ 40 2");
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        printf("%d %d %s %ld", (int)first, (int)next, in.result, usage.ru_maxrss);
        fflush(stdout);
    });
    const std::string &out = child.out;
    int first = -1, next = -1;
    char result[32] = "";
    long peakKiB = 0;
    ASSERT_EQ(sscanf(out.c_str(), "%d %d %31s %ld", &first, &next, result, &peakKiB), 4) << out;
    EXPECT_EQ(first, ludexStatusError);
    EXPECT_EQ(next, ludexStatusOk);
    EXPECT_STREQ(result, "42");
    EXPECT_LT(peakKiB, (64 + 8) * 1024) << "peak of the process, in KiB";
}

namespace {

const std::string bigResult(64 * 1024, 'r');

// Sets the result to 42, or with a word to a text of 64 KiB.
ludexStatus answer(ludexInterp *interp, int32_t argc, char **, void *) {
    ludexSetResult(interp, argc > 1 ? bigResult.c_str() : "42");
    return ludexStatusOk;
}

}  // namespace

// A host's ludexSetResult that the bound refuses fails the command that called it, and
// only that one; outside any command it leaves the message and fails nothing later.
TEST(LudexBounds, AResultTheBoundRefusesFailsItsCommandOnly) {
    Interp t;
    ludexCreateCommand(&t.in, "answer", answer, nullptr, nullptr);
    size_t limit = ludexMemoryInUse(&t.in) + 4096;
    ludexSetMemoryLimit(&t.in, limit);
    const std::string refused = "Memory limit exceeded (more than " + std::to_string(limit) + " bytes)";
    ludexSetResult(&t.in, bigResult.c_str());
    EXPECT_EQ(t.result(), refused);
    EXPECT_EQ(t.eval("answer"), ludexStatusOk);
    EXPECT_EQ(t.result(), "42");
    EXPECT_EQ(t.eval("answer big"), ludexStatusError);  // it returned success
    EXPECT_EQ(t.result(), refused);
    EXPECT_EQ(t.eval("answer"), ludexStatusOk);
    EXPECT_EQ(t.result(), "42");
}
