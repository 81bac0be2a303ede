// Unit tests of the interpreter core through its C interface: statuses the shell does not
// print, argument vectors as handlers receive them, frames, registration, nesting bounds.
#include "ludex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// For the whole unit-test program: a frame record on a handler's stack that the
// interpreter wrote after the handler returned shows only with the first check on; the
// out-of-memory tests need allocations that fail rather than end the run.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options() {
    return "detect_stack_use_after_return=1:allocator_may_return_null=1";
}
#endif

namespace {

// The interpreters a test made; all are freed when it ends, so the whole
// binary can run in one process.
ludexInterp interps[16];
int interpCount = 0;

ludexInterp *newInterp() {
    if (interpCount == (int)(sizeof interps / sizeof interps[0])) {
        ADD_FAILURE() << "more interpreters in one test than the pool holds";
        std::abort();
    }
    ludexInterp *in = &interps[interpCount++];
    ludexInitInterp(in);
    ludexRegisterCoreCommands(in);
    return in;
}

struct FreeInterpsAfterEachTest : testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo &) override {
        while (interpCount > 0) ludexFreeInterp(&interps[--interpCount]);
    }
};
const bool freeInterpsRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FreeInterpsAfterEachTest);
    return true;
}();

// What the "rec" command saw at its last call.
struct Seen {
    std::vector<std::string> argv;
    void *privateData = nullptr;
    ludexCallFrame *frame = nullptr;
    bool sawTop = false;
};
Seen seen;

ludexStatus recordArgs(ludexInterp *in, int32_t argc, char **argv, void *pd) {
    seen.argv.assign(argv, argv + argc);
    seen.privateData = pd;
    seen.frame = in->frame;
    seen.sawTop = ludexGetVar(in, "top") != nullptr;
    return ludexStatusOk;
}

TEST(LudexInterp, EmptyScriptsSucceedWithEmptyResult) {
    ludexInterp *in = newInterp();
    for (const char *text : {"", "\n\n", "\n  # c\n;;\n"}) {
        ludexSetResult(in, "stale");
        EXPECT_EQ(ludexEval(in, text), ludexStatusOk) << text;
        EXPECT_STREQ(in->result, "") << text;
    }
}

// Statuses that reach the caller of the outermost evaluation unchanged.
TEST(LudexInterp, StatusesReachTheCaller) {
    ludexInterp *in = newInterp();
    struct { const char *text; ludexStatus status; const char *result; } rows[] = {
        {"set a 1; set b 2", ludexStatusOk, "2"},
        {"set a 5; break", ludexStatusBreak, "5"},
        {"continue", ludexStatusContinue, ""},
        {"return 5; puts x", ludexStatusReturn, "5"},
        {"set a [return 6]", ludexStatusReturn, "6"},
        {"if {== 1 1} {break}", ludexStatusBreak, ""},
        {"proc b {} {continue}; b", ludexStatusContinue, ""},
        {"set a [nosuch]", ludexStatusError, "No such command 'nosuch'"},
        {"puts $nosuch", ludexStatusError, "No such variable 'nosuch'"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(ludexEval(in, r.text), r.status) << r.text;
        EXPECT_STREQ(in->result, r.result) << r.text;
    }
}

TEST(LudexInterp, HandlersSeeWordsAfterSubstitution) {
    ludexInterp *in = newInterp();
    int tag;
    ASSERT_EQ(ludexRegisterCommand(in, "rec", recordArgs, &tag), ludexStatusOk);
    ludexEval(in, "set v {x y}; set x 4; set n rec");
    struct { const char *text; std::vector<std::string> argv; } rows[] = {
        {"rec $v", {"rec", "x y"}},                 // a value with a blank stays one word
        {"rec a$x[set y 1]b", {"rec", "a41b"}},     // adjacent pieces make one word
        {"rec {} \"\" {$x [y]}", {"rec", "", "", "$x [y]"}},
        {"$n 1", {"rec", "1"}},                     // element 0 as substituted
        {"rec [set q {a b}]$v", {"rec", "a bx y"}},
        {"rec", {"rec"}},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(ludexEval(in, r.text), ludexStatusOk) << r.text;
        EXPECT_EQ(seen.argv, r.argv) << r.text;
        EXPECT_EQ(seen.privateData, &tag);
    }
}

TEST(LudexInterp, RegistrationKeepsTheFirstCommand) {
    ludexInterp *in = newInterp();
    const ludexCommandEntry *set = ludexGetCommand(in, "set");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(ludexRegisterCommand(in, "set", recordArgs, nullptr), ludexStatusError);
    EXPECT_STREQ(in->result, "Command 'set' already defined");
    EXPECT_EQ(ludexGetCommand(in, "set"), set);
    EXPECT_EQ(set->handler, ludexCommandSet);
    EXPECT_EQ(ludexGetCommand(in, "SET"), nullptr);  // names are case-sensitive
    EXPECT_EQ(ludexGetCommand(in, "se"), nullptr);
    // the newest command heads the list
    ludexRegisterCommand(in, "newest", recordArgs, nullptr);
    EXPECT_STREQ(in->commands->name, "newest");
}

TEST(LudexInterp, ProceduresRunInTheirOwnFrame) {
    ludexInterp *in = newInterp();
    ludexCallFrame *global = in->frame;
    ludexRegisterCommand(in, "rec", recordArgs, nullptr);
    ludexEval(in, "set top 1; proc p {a} {rec $a}");
    ASSERT_EQ(ludexEval(in, "p 7"), ludexStatusOk);
    EXPECT_NE(seen.frame, global);
    EXPECT_FALSE(seen.sawTop);
    EXPECT_EQ(in->frame, global);  // the call's frame is dropped again
    ASSERT_EQ(ludexEval(in, "p"), ludexStatusError);
    EXPECT_EQ(in->frame, global);
    ASSERT_EQ(ludexEval(in, "proc q {} {p 1; nosuch}; q"), ludexStatusError);
    EXPECT_EQ(in->frame, global);
    ASSERT_NE(ludexGetVar(in, "top"), nullptr);
    EXPECT_STREQ(ludexGetVar(in, "top")->value, "1");
}

// "put name value" sets a variable through the C interface; "get name" records its value.
ludexStatus putVar(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 3) return ludexArityErr(in, argv[0]);
    return ludexSetVar(in, argv[1], argv[2]);
}
ludexStatus getVar(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    const ludexVar *v = ludexGetVar(in, argv[1]);
    seen.argv = {v ? v->value : "(none)"};
    return ludexStatusOk;
}

// "names" records the names of the current frame's variables, newest first.
ludexStatus frameNames(ludexInterp *in, int32_t, char **, void *) {
    seen.argv.clear();
    for (ludexVar *v = in->frame->vars; v; v = v->next) seen.argv.push_back(v->name);
    return ludexStatusOk;
}

// However a procedure's variable is made (by a plain name, a substituted one, C code),
// its frame holds one variable of each name.
TEST(LudexInterp, ProcedureFramesHoldEachNameOnce) {
    ludexInterp *in = newInterp();
    ludexRegisterCommand(in, "names", frameNames, nullptr);
    ludexRegisterCommand(in, "put", putVar, nullptr);
    ludexEval(in, "proc p {a} {set [set n v] 1; set v 2; set a 3; put w 4; set w 5; set [set m a] 6; "
                  "set [set k x] 7; set x [+ $a 1]; names}");
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(ludexEval(in, "p 0"), ludexStatusOk);
        EXPECT_EQ(seen.argv, (std::vector<std::string>{"x", "k", "m", "w", "v", "n", "a"}));
    }
}

// A procedure's body and C code share the variables of its frame, whichever made them.
TEST(LudexInterp, ProcedureVariablesSeenByNameAndByBody) {
    ludexInterp *in = newInterp();
    ludexRegisterCommand(in, "put", putVar, nullptr);
    ludexRegisterCommand(in, "get", getVar, nullptr);
    ludexEval(in, "proc p {a} {set b [+ $a 1]; get b; put c $b; put a 9; return $a$b$c}");
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(ludexEval(in, "p 1"), ludexStatusOk);
        EXPECT_STREQ(in->result, "922");
        EXPECT_EQ(seen.argv, std::vector<std::string>{"2"});
    }
    // after the call its variables are gone from C's view too
    ASSERT_EQ(ludexEval(in, "get b"), ludexStatusOk);
    EXPECT_EQ(seen.argv, std::vector<std::string>{"(none)"});
}

TEST(LudexInterp, SetVarReplacesInTheCurrentFrame) {
    ludexInterp *in = newInterp();
    ludexSetVar(in, "a", "1");
    const ludexVar *a = ludexGetVar(in, "a");
    ludexSetVar(in, "a", "a much longer value than before");
    EXPECT_EQ(ludexGetVar(in, "a"), a);
    EXPECT_STREQ(a->value, "a much longer value than before");
    ludexSetVar(in, "b", "2");
    EXPECT_STREQ(in->frame->vars->name, "b");  // the newest variable heads the list
    EXPECT_EQ(ludexGetVar(in, "A"), nullptr);
    EXPECT_EQ(ludexArityErr(in, "xyz"), ludexStatusError);
    EXPECT_STREQ(in->result, "Wrong number of args for xyz");
}

// A global frame of many names is found by an index beside its list: names made by
// scripts and by the host, unset and made again, found from a procedure's frame too,
// must stay exactly the frame's list.
std::string gName(int i) {
    char name[16];
    snprintf(name, sizeof name, "g%d", i);
    return name;
}

TEST(LudexInterp, ManyGlobalNamesStayFoundAfterUnsets) {
    ludexInterp *in = newInterp();
    std::string script;
    for (int i = 0; i < 300; i++) script += "set " + gName(i) + " " + std::to_string(i) + "\n";
    ASSERT_EQ(ludexEval(in, script.c_str()), ludexStatusOk);
    for (int i = 0; i < 300; i += 3) EXPECT_EQ(ludexUnsetVar(in, gName(i).c_str()), ludexStatusOk);
    for (int i = 300; i < 350; i++) ludexSetVar(in, gName(i).c_str(), "host");
    EXPECT_EQ(ludexUnsetVar(in, "g0"), ludexStatusError);
    for (int i = 0; i < 300; i += 6) ludexSetGlobalVar(in, gName(i).c_str(), "again");
    size_t listed = 0;
    for (ludexVar *v = in->frame->vars; v; v = v->next) listed++;
    EXPECT_EQ(listed, 300u - 100u + 50u + 50u);
    for (int i = 0; i < 360; i++) {
        std::string name = gName(i);
        const ludexVar *v = ludexGetGlobalVar(in, name.c_str());
        std::string want = i >= 350 ? "" : i >= 300 ? "host" : i % 6 == 0 ? "again" : i % 3 == 0 ? "" : std::to_string(i);
        if (want.empty()) {
            EXPECT_EQ(v, nullptr) << name;
            EXPECT_EQ(ludexEval(in, ("set x $" + name).c_str()), ludexStatusError) << name;
        } else {
            ASSERT_NE(v, nullptr) << name;
            EXPECT_EQ(std::string(v->value), want) << name;
            EXPECT_EQ(ludexEval(in, ("set x $" + name).c_str()), ludexStatusOk) << name;
            EXPECT_EQ(in->result, want) << name;
        }
    }
    ASSERT_EQ(ludexEval(in, "proc p {} {set g5 local; return $g5}; p"), ludexStatusOk);
    EXPECT_STREQ(in->result, "local");
    EXPECT_STREQ(ludexGetGlobalVar(in, "g5")->value, "5");
}

// A handler may write into the words it is lent; the next run of the same command text
// still gets the words as written.
std::vector<std::string> scrubbed;
ludexStatus scrubArgs(ludexInterp *, int32_t argc, char **argv, void *) {
    for (int32_t i = 0; i < argc; i++) {
        scrubbed.push_back(argv[i]);
        memset(argv[i], 'X', strlen(argv[i]));
    }
    return ludexStatusOk;
}

TEST(LudexInterp, HandlersMayWriteTheirWords) {
    ludexInterp *in = newInterp();
    ludexRegisterCommand(in, "scrub", scrubArgs, nullptr);
    const char *texts[] = {
        "set i 0; while {< $i 2} {set i [+ $i 1]; scrub {a b}}",
        "proc p {} {scrub ab}; p; p",
        "set i 0; while {< $i 2} {set i [+ $i 1]; if {== 1 1} {scrub ab}}",
        // a name that is not plain: the handler is found only once the words are built
        "set s scrub; set i 0; while {< $i 2} {set i [+ $i 1]; $s {a b}}",
    };
    for (const char *text : texts) {
        scrubbed.clear();
        EXPECT_EQ(ludexEval(in, text), ludexStatusOk) << text;
        ASSERT_EQ(scrubbed.size(), 4u) << text;
        EXPECT_EQ(scrubbed[2], "scrub") << text;
        EXPECT_EQ(scrubbed[3], scrubbed[1]) << text;
        EXPECT_NE(scrubbed[1].find('a'), std::string::npos) << text;
    }
}

// "enter" pushes a frame holding n, the number of the call, after more variables at each
// call; "leave" drops it again.
int enterCalls = 0;
ludexStatus enterFrame(ludexInterp *in, int32_t, char **, void *) {
    ludexPushCallFrame(in);
    char name[32];
    for (int i = 0; i <= enterCalls; i++) {
        snprintf(name, sizeof name, "d%d", i);
        ludexSetVar(in, name, "dummy");
    }
    snprintf(name, sizeof name, "%d", ++enterCalls);
    ludexSetVar(in, "n", name);
    return ludexStatusOk;
}
ludexStatus leaveFrame(ludexInterp *in, int32_t, char **, void *) {
    ludexDropCallFrame(in);
    return ludexStatusOk;
}

// "scoped SCRIPT" runs the script in a frame record on its own stack, the way other code
// could push one before the interpreter offered to: the record is gone once it returns.
ludexStatus scopedOnStack(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    ludexCallFrame f;
    memset(&f, 0, sizeof f);
    f.parent = in->frame;
    in->frame = &f;
    ludexStatus status = ludexEval(in, argv[1]);
    ludexDropCallFrame(in);
    return status;
}

// "enterh" pushes a frame of its own, always the same zero-filled record, holding v at
// its odd calls; "leaveh" drops it.
ludexCallFrame hostFrame;
int enterhCalls = 0;
ludexStatus enterHostFrame(ludexInterp *in, int32_t, char **, void *) {
    memset(&hostFrame, 0, sizeof hostFrame);
    hostFrame.parent = in->frame;
    in->frame = &hostFrame;
    if (++enterhCalls % 2) ludexSetVar(in, "v", "1");
    return ludexStatusOk;
}
ludexStatus leaveHostFrame(ludexInterp *in, int32_t, char **, void *) {
    ludexDropCallFrame(in);
    return ludexStatusOk;
}

// The interpreter never keeps a frame record it did not make: a later call does not
// write one that is gone, and what is cached for one record is not taken for the next
// at the same address.
TEST(LudexInterp, FrameRecordsOfOtherCodeAreNotKept) {
    ludexInterp *in = newInterp();
    ludexRegisterCommand(in, "scoped", scopedOnStack, nullptr);
    ludexRegisterCommand(in, "rec", recordArgs, nullptr);
    ludexEval(in, "proc p {a} {return [+ $a 1]}");
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(ludexEval(in, "scoped {set v 1; rec [p $v]}; p 5"), ludexStatusOk);
        EXPECT_STREQ(in->result, "6");
        EXPECT_EQ(seen.argv, (std::vector<std::string>{"rec", "2"}));
        // the script of the next record sees none of the last one's variables
        EXPECT_EQ(ludexEval(in, "scoped {puts $v}"), ludexStatusError);
        EXPECT_STREQ(in->result, "No such variable 'v'");
    }
    // the same prepared $v in the next record at the same address
    ludexRegisterCommand(in, "enterh", enterHostFrame, nullptr);
    ludexRegisterCommand(in, "leaveh", leaveHostFrame, nullptr);
    EXPECT_EQ(ludexEval(in, "set i 0; while {< $i 2} {set i [+ $i 1]; enterh; rec $v; leaveh}"), ludexStatusError);
    EXPECT_STREQ(in->result, "No such variable 'v'");
    EXPECT_EQ(seen.argv, (std::vector<std::string>{"rec", "1"}));
    ludexDropCallFrame(in);  // the record still current after the failure
}

TEST(LudexInterp, FramesPushedByHandlersKeepTheirOwnVariables) {
    ludexInterp *in = newInterp();
    ludexRegisterCommand(in, "enter", enterFrame, nullptr);
    ludexRegisterCommand(in, "leave", leaveFrame, nullptr);
    ludexRegisterCommand(in, "rec", recordArgs, nullptr);
    ludexEval(in, "proc body {} {enter; rec $n; leave}");
    for (int i = 1; i <= 3; i++) {
        ASSERT_EQ(ludexEval(in, "body"), ludexStatusOk);
        EXPECT_EQ(seen.argv, (std::vector<std::string>{"rec", std::to_string(i)}));
    }
}

// "direct a b" calls set and + from C with vectors of its own, which the words the
// evaluator built for "direct" must not be taken for.
ludexStatus callDirectly(ludexInterp *in, int32_t, char **, void *) {
    char s0[] = "set", s1[] = "v", s2[] = "a much longer value";
    char *sargv[] = {s0, s1, s2};
    ludexStatus status = ludexCommandSet(in, 3, sargv, nullptr);
    if (status != ludexStatusOk) return status;
    char m0[] = "+", m1[] = "40", m2[] = "2";
    char *margv[] = {m0, m1, m2};
    return ludexCommandMath(in, 3, margv, nullptr);
}

// Commands called from C with vectors of their own, not built by the evaluator.
TEST(LudexInterp, BuiltinsCalledDirectly) {
    ludexInterp *in = newInterp();
    ludexEval(in, "set i 0");
    char w0[] = "while", w1[] = "< $i 3", w2[] = "set i [+ $i 1]";
    char *wargv[] = {w0, w1, w2};
    EXPECT_EQ(ludexCommandWhile(in, 3, wargv, nullptr), ludexStatusOk);
    EXPECT_STREQ(ludexGetVar(in, "i")->value, "3");
    char i0[] = "if", i1[] = "== 1 1", i2[] = "set r yes";
    char *iargv[] = {i0, i1, i2};
    EXPECT_EQ(ludexCommandIf(in, 3, iargv, nullptr), ludexStatusOk);
    EXPECT_STREQ(in->result, "yes");

    // from inside a command the evaluator runs, also on its second and third runs
    ludexRegisterCommand(in, "direct", callDirectly, nullptr);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(ludexEval(in, "set k 0; while {< $k 3} {set k [+ $k 1]; direct 7 8}; set w [direct 1 9]"),
                  ludexStatusOk);
        EXPECT_STREQ(in->result, "42");
        EXPECT_STREQ(ludexGetVar(in, "v")->value, "a much longer value");
    }
}

// "peek a b ...": what the embedder sees of variables and the result when its command
// runs: each named variable through ludexGetVar, then every variable of the current frame
// read straight from the list, and the result as it was on entry.
std::vector<std::string> peeked;
ludexStatus peek(ludexInterp *in, int32_t argc, char **argv, void *) {
    std::string line = std::string("result=") + in->result;
    for (int32_t i = 1; i < argc; i++) {
        const ludexVar *v = ludexGetVar(in, argv[i]);
        line += std::string(" ") + argv[i] + "=" + (v ? v->value : "none");
    }
    line += " |";
    for (ludexVar *v = in->frame->vars; v; v = v->next) line += std::string(" ") + v->name + "=" + v->value;
    peeked.push_back(line);
    return ludexStatusOk;
}

// "evalpeek SCRIPT": evaluates the script from C, then reads what peek reads.
ludexStatus evalPeek(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    std::string script = argv[1];
    ludexStatus status = ludexEval(in, script.c_str());
    std::string line = std::string("result=") + in->result + " |";
    for (ludexVar *v = in->frame->vars; v; v = v->next) line += std::string(" ") + v->name + "=" + v->value;
    peeked.push_back(line);
    return status;
}

// Arithmetic keeps its numbers without their texts as long as only the interpreter reads
// them; whatever the embedder can read is text, also right after a loop changed it.
TEST(LudexInterp, EmbedderReadsNumbersAsTexts) {
    ludexInterp *in = newInterp();
    ludexRegisterCommand(in, "peek", peek, nullptr);
    peeked.clear();
    ASSERT_EQ(ludexEval(in, "set i 0; while {< $i 3} {set i [+ $i 1]; set j [* $i -3]; peek i j}"), ludexStatusOk);
    EXPECT_EQ(peeked, (std::vector<std::string>{"result=-3 i=1 j=-3 | j=-3 i=1", "result=-6 i=2 j=-6 | j=-6 i=2",
                                                "result=-9 i=3 j=-9 | j=-9 i=3"}));
    peeked.clear();
    ASSERT_EQ(ludexEval(in, "proc p {a b} {set s [+ $a $b]; peek; return [- $s 1]}; set r [p [+ 1 2] $i]; "
                            "set big [+ 9223372036854775807 $i]; peek r"),
              ludexStatusOk);
    EXPECT_EQ(peeked, (std::vector<std::string>{"result=6 | s=6 b=3 a=3",
                                                "result=-9223372036854775806 r=5 | big=-9223372036854775806 r=5 j=-9 i=3"}));
    // after an evaluation: the result and every variable, also read without ludexGetVar
    ASSERT_EQ(ludexEval(in, "set k [- -9223372036854775807 2]; set m $k; + $m 0"), ludexStatusOk);
    EXPECT_STREQ(in->result, "9223372036854775807");
    std::string all;
    for (ludexVar *v = in->frame->vars; v; v = v->next) all += std::string(v->name) + "=" + v->value + " ";
    EXPECT_EQ(all, "m=9223372036854775807 k=9223372036854775807 big=-9223372036854775806 r=5 j=-9 i=3 ");
    // and a command of the embedder's that evaluates a script itself, inside a procedure
    ludexRegisterCommand(in, "evalpeek", evalPeek, nullptr);
    peeked.clear();
    ASSERT_EQ(ludexEval(in, "proc q {a} {evalpeek {set z [+ $a 2]; set y [* $z 2]}; return $y}; q 40"), ludexStatusOk);
    EXPECT_STREQ(in->result, "84");
    EXPECT_EQ(peeked, (std::vector<std::string>{"result=84 | y=84 z=42 a=40"}));
    // so does the host's output function, which may read the variables as well
    ludexSetOutput(in, [](void *data, const char *text, size_t length) {
        ludexInterp *host = (ludexInterp *)data;
        std::string line(text, length);
        if (line != "\n")
            for (ludexVar *v = host->frame->vars; v; v = v->next) line += std::string(" ") + v->name + "=" + v->value;
        peeked.push_back(line);
        return 0;
    }, in);
    peeked.clear();
    ASSERT_EQ(ludexEval(in, "set t 0; while {< $t 2} {set t [+ $t 1]; set u [* $t 7]; puts $t}"), ludexStatusOk);
    ASSERT_EQ(peeked.size(), 4u);
    EXPECT_EQ(peeked[0].substr(0, 12), "1 u=7 t=1 m=");
    EXPECT_EQ(peeked[2].substr(0, 13), "2 u=14 t=2 m=");
    ludexSetOutput(in, nullptr, nullptr);
    // built-ins called from C leave texts too
    char w0[] = "while", w1[] = "< $i 5", w2[] = "set i [+ $i 1]";
    char *wargv[] = {w0, w1, w2};
    EXPECT_EQ(ludexCommandWhile(in, 3, wargv, nullptr), ludexStatusOk);
    EXPECT_STREQ(in->frame->vars->next->next->next->next->next->value, "5");
    char i0[] = "if", i1[] = "== 1 1", i2[] = "* $i $i";
    char *iargv[] = {i0, i1, i2};
    EXPECT_EQ(ludexCommandIf(in, 3, iargv, nullptr), ludexStatusOk);
    EXPECT_STREQ(in->result, "25");
}

// Long words are kept in the script's text rather than copied; a handler still gets each
// of its words as a text of its own, its name too, also when it is a built-in.
TEST(LudexInterp, LongWordsReachHandlersWhole) {
    ludexInterp *in = newInterp();
    std::string loop(70, 'w'), body = "set r [+ 1 2]; set long {" + std::string(100, 'x') + "}";
    ludexRegisterCommand(in, loop.c_str(), ludexCommandWhile, nullptr);
    ludexRegisterCommand(in, "rec", recordArgs, nullptr);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(ludexEval(in, (loop + " {x}; more").c_str()), ludexStatusError);
        EXPECT_EQ(std::string(in->result), "Wrong number of args for " + loop);
        EXPECT_EQ(ludexEval(in, ("set k 0; " + loop + " {< $k 2} {set k [+ $k 1]; " + body + "}; rec $r {" + body +
                                 "}").c_str()),
                  ludexStatusOk);
        EXPECT_EQ(seen.argv, (std::vector<std::string>{"rec", "3", body}));
        EXPECT_EQ(std::string(ludexGetVar(in, "long")->value), std::string(100, 'x'));
        // a long body given to proc, whose command is known only once its words are built,
        // and to puts and a procedure called by name
        std::string proc = "set p proc; $p lp" + std::to_string(i) + " {} {" + body + "; return $long}; lp" +
                           std::to_string(i) + "; proc lq" + std::to_string(i) + " {a} {return $a}";
        ASSERT_EQ(ludexEval(in, proc.c_str()), ludexStatusOk);
        EXPECT_EQ(ludexEval(in, ("lp" + std::to_string(i)).c_str()), ludexStatusOk);
        EXPECT_EQ(std::string(in->result), std::string(100, 'x'));
        EXPECT_EQ(ludexEval(in, ("set r [lq" + std::to_string(i) + " {" + body + "}]; rec $r").c_str()), ludexStatusOk);
        EXPECT_EQ(seen.argv, (std::vector<std::string>{"rec", body}));
        std::string name(80, 'n');  // a long name, set by the direct path and read back
        EXPECT_EQ(ludexEval(in, ("set " + name + " 5; set " + name + " [+ $" + name + " 1]; rec $" + name).c_str()),
                  ludexStatusOk);
        EXPECT_EQ(seen.argv, (std::vector<std::string>{"rec", "6"}));
        EXPECT_STREQ(ludexGetVar(in, name.c_str())->value, "6");
    }
}

// A long braced word with text glued after it is one word, whether the joined text stands
// in the script as it is ({...}} and {...}$) or not ({...}x).
TEST(LudexInterp, LongWordsWithGluedText) {
    ludexInterp *in = newInterp();
    ludexRegisterCommand(in, "rec", recordArgs, nullptr);
    std::string l(70, 'l');
    struct { std::string text, word; } rows[] = {
        {"rec {" + l + "}}", l + "}"},
        {"rec {" + l + "}}}} z", l + "}}}"},
        {"rec {" + l + "}$", l + "$"},
        {"rec {" + l + "}x}", l + "x}"},
        {"rec \"" + l + "$\"", l + "$"},
        {"rec {" + l + "}}$y", l + "}v"},
        {"rec {" + l + "}}$", l + "}$"},
    };
    ludexSetVar(in, "y", "v");
    for (const auto &r : rows) {
        ASSERT_EQ(ludexEval(in, r.text.c_str()), ludexStatusOk) << r.text;
        ASSERT_GE(seen.argv.size(), 2u) << r.text;
        EXPECT_EQ(seen.argv[1], r.word) << r.text;
    }
}

// Such a word run as a script by if or while runs as the joined text, however the text
// glued after it goes on from the end of the braced one: tokens that end there, and
// those that would have gone on across (a blank before a newline, a command end before
// blanks, a variable name, a lone $, an unterminated bracket, a comment).
TEST(LudexInterp, LongBodiesWithGluedTextRunJoined) {
    ludexInterp *in = newInterp();
    std::string l(70, 'l'), t = "if {== 1 1} ";
    ludexSetVar(in, "v", "V");
    ludexSetVar(in, "vw", "W");
    struct { std::string text; ludexStatus status; std::string result; } rows[] = {
        {t + "{set r " + l + "}{x}", ludexStatusOk, l + "x"},
        {t + "{set r " + l + "}x}", ludexStatusOk, l + "x}"},
        {t + "{set r {" + l + "}}{x}", ludexStatusOk, l + "x"},
        {t + "{set r \"" + l + "\"}{x}", ludexStatusOk, l + "x"},
        {t + "{set r " + l + "[+ 1 2]}{x}", ludexStatusOk, l + "3x"},
        {t + "{set r " + l + " }{\nset r 2}", ludexStatusError, "Wrong number of args for set"},
        {t + "{set r " + l + ";}{ #c}", ludexStatusOk, l},
        {t + "{set r " + l + "$v}{w}", ludexStatusOk, l + "W"},
        {t + "{set r " + l + "$}{v}", ludexStatusOk, l + "V"},
        {t + "{set r " + l + "[+ 1 }{2]}", ludexStatusOk, l + "3"},
        {t + "{set r " + l + "\n#c}{\nset r 2}", ludexStatusOk, "2"},
        {t + "{" + t + "{" + t + "{set r " + l + "}a}b}c", ludexStatusOk, l + "abc"},
        {"set i 0; while {< $i 3} {set i [+ $i 1]; set r " + l + "$i}{!}; set q $r", ludexStatusOk, l + "3!"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(ludexEval(in, r.text.c_str()), r.status) << r.text;
        EXPECT_EQ(std::string(in->result), r.result) << r.text;
    }
}

// Unbounded nesting ends with an error, never a stack overflow, and the interpreter
// is usable afterwards.
ludexStatus evalAgain(ludexInterp *in, int32_t, char **, void *) { return ludexEval(in, "again"); }

TEST(LudexInterp, NestingIsBounded) {
    ludexInterp *in = newInterp();
    const char *message = "Evaluation nested too deeply (more than 1000 levels)";
    std::string deep = std::string(100000, '[') + "set a 1" + std::string(100000, ']');
    EXPECT_EQ(ludexEval(in, deep.c_str()), ludexStatusError);
    EXPECT_STREQ(in->result, message);

    ludexRegisterCommand(in, "again", evalAgain, nullptr);
    EXPECT_EQ(ludexEval(in, "again"), ludexStatusError);
    EXPECT_STREQ(in->result, message);

    ludexCallFrame *global = in->frame;
    EXPECT_EQ(ludexEval(in, "proc f {n} {f [+ $n 1]}; f 0"), ludexStatusError);
    EXPECT_STREQ(in->result, message);
    EXPECT_EQ(in->frame, global);

    // the limit is not met by ordinary depth: 990 nested brackets are fine
    std::string ok;
    for (int i = 0; i < 990; i++) ok += "[set a ";
    ok += "x" + std::string(990, ']');
    EXPECT_EQ(ludexEval(in, ("set b " + ok).c_str()), ludexStatusOk);
    EXPECT_STREQ(in->result, "x");
}

// "grow N" makes the result N characters long, so a script read from the old result
// buffer would read freed memory.
ludexStatus growResult(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    ludexSetResult(in, std::string(atoi(argv[1]), 'g').c_str());
    return ludexStatusOk;
}

// The result may be evaluated as a script, by ludexEval and by the built-ins called
// from C, although its commands change it; the words after the change come out whole.
TEST(LudexInterp, TheResultMayBeTheScript) {
    ludexInterp *in = newInterp();
    ludexRegisterCommand(in, "grow", growResult, nullptr);
    ludexRegisterCommand(in, "rec", recordArgs, nullptr);
    std::string tail(100, 't');
    std::string script = "grow 5000; rec [set a 1] {" + tail + "} [+ 1 2]";
    ludexSetResult(in, script.c_str());
    ASSERT_EQ(ludexEval(in, in->result), ludexStatusOk);
    EXPECT_EQ(seen.argv, (std::vector<std::string>{"rec", "1", tail, "3"}));

    ludexSetResult(in, "grow 5000; set w [+ 2 3]; == 0 1");
    char w0[] = "while", w2[] = "nosuch";
    char *wargv[] = {w0, in->result, w2};
    ASSERT_EQ(ludexCommandWhile(in, 3, wargv, nullptr), ludexStatusOk);
    EXPECT_STREQ(ludexGetVar(in, "w")->value, "5");
}

TEST(LudexInterp, MessagesAreCutTo1023Characters) {
    ludexInterp *in = newInterp();
    std::string name(2000, 'n');
    EXPECT_EQ(ludexEval(in, ("puts $" + name).c_str()), ludexStatusError);
    EXPECT_EQ(std::strlen(in->result), 1023u);
    EXPECT_EQ(std::string(in->result, 18), "No such variable '");
}

}  // namespace
