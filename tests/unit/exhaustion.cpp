// Memory that runs out inside an evaluation: every allocation of the interpreter is made
// to fail in turn, and each time the evaluation must fail with "Out of memory", hold
// nothing it did not hold before once the interpreter is freed, and leave the interpreter
// working. The program is linked with its allocation functions wrapped (-Wl,--wrap), so
// that the interpreter's own calls come here.
#include "ludex.h"
#include "ludex_test_interp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
void *__real_malloc(size_t size);
void *__real_realloc(void *block, size_t size);
void *__real_calloc(size_t count, size_t size);
void __real_free(void *block);
}

namespace {

long failAt = 0;      // the allocation, counted from arming, that fails (0: none)
bool failRest = false; // and every one after it
long counted = 0;     // allocations since arming
long live = 0;        // blocks held through these functions

bool failsNow() { return failAt && (++counted == failAt || (failRest && counted > failAt)); }

}  // namespace

extern "C" {
void *__wrap_malloc(size_t size) {
    if (failsNow()) return nullptr;
    void *block = __real_malloc(size);
    if (block) live++;
    return block;
}
void *__wrap_calloc(size_t count, size_t size) {
    if (failsNow()) return nullptr;
    void *block = __real_calloc(count, size);
    if (block) live++;
    return block;
}
void *__wrap_realloc(void *block, size_t size) {
    if (failsNow()) return nullptr;
    void *moved = __real_realloc(block, size);
    if (moved && !block) live++;
    return moved;
}
void __wrap_free(void *block) {
    if (block) live--;
    __real_free(block);
}
}

namespace {

int discard(void *, const char *, size_t) { return 0; }

// A host command that evaluates its word in a nested evaluation.
ludexStatus nested(ludexInterp *interp, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(interp, argv[0]);
    return ludexEval(interp, argv[1]);
}

// A host command that sets a variable and the result: each may run out, which fails it.
ludexStatus store(ludexInterp *interp, int32_t argc, char **argv, void *) {
    ludexStatus status = ludexSetVar(interp, "stored", argc > 1 ? argv[1] : "");
    static char text[201];
    memset(text, 'r', 200);
    if (status == ludexStatusOk) ludexSetResult(interp, text);
    return status;
}

// A host command that replaces another each time it runs: what was compiled from the
// commands before is dropped, and compiled again at the next run.
ludexStatus renew(ludexInterp *interp, int32_t, char **, void *) {
    return ludexCreateCommand(interp, "noop", renew, nullptr, nullptr);
}

std::string longScript() {
    std::string text;
    for (int i = 0; text.size() < 40000; i++)
        text += "set v" + std::to_string(i % 300) + " [+ " + std::to_string(i) + " 1]\n";
    return text + "proc last {} {return done}\nlast\n";
}

struct Case {
    const char *name;
    std::string script;
};

const Case cases[] = {
    {"arithmetic", "set a 7; set b [* $a 6]; set c [/ $b [- $a 5]]; [!= $a $b][>= 1 2][<= 1 2][> 3 2][== 1 1]"},
    {"texts", "set a {one two}; set b \"$a and [+ 1 2] $a$a\"; puts $b; set $b x; set {} $b"},
    {"loops", "set i 0; set s 0\n"
              "while {< $i 20} {set i [+ $i 1]; if {== $i 3} continue; if {== $i 15} break; set s [+ $s $i]}\n"
              "set s"},
    {"procedures", "proc f {x y} {if {> $x $y} {return [- $x $y]} else {return [+ $x $y]}}\n"
                   "proc g {n} {if {<= $n 1} {return 1}; return [* $n [g [- $n 1]]]}\n"
                   "proc h {} {set t 1; set u$t 2; return [f [g 5] $t]}\n"
                   "set r [h]; set i 0; while {< $i 30} {set r [f $r $i]; set i [+ $i 1]}; set r"},
    {"builtBodies", "set x 0; set b {set x [+ $x 1]}; set c {< $x 5}\n"
                     "while $c $b; if $c $b \"set x [- $x 1]\"; + $x 0"},
    {"errors", "proc bad {} {return [nothing here]}\nset a 1; bad"},
    {"host", "nested {set q [+ 1 2]; store $q; nested {proc p {a} {return $a}; p x}}"},
    {"names", "set i 0; while {< $i 60} {set v$i $i; set w [+ $i 1]; set i $w}\n"
              "proc deep {n} {set a$n $n; if {> $n 0} {return [deep [- $n 1]]}; return $n}\n"
              "proc many {} {set i 0; while {< $i 40} {set l$i $i; set i [+ $i 1]}; return $l39}\n"
              "deep 40; many; set v59"},
    {"renewed", "proc r {} {renew; set i 0; while {< $i 3} {set i [+ $i 1]; renew}; return [+ $i 0]}\n"
                "r; r; set t [r]; renew; set t [+ $t [r]]"},
    {"long", longScript()},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const char usable[] = "proc u {a} {set i 0; while {< $i 3} {set i [+ $i 1]; if {== $i 9} break}; return [+ $a $i]}\n"
                      "set z [u [- 40 1]]; puts \"z $z\"; + $z 0";

class Exhaustion : public ::testing::TestWithParam<Case> {};

// A fresh interpreter with the host commands above, output discarded.
void initInterp(ludexInterp *interp) {
    ludexInitInterp(interp);
    ludexRegisterCoreCommands(interp);
    ludexCreateCommand(interp, "nested", nested, nullptr, nullptr);
    ludexCreateCommand(interp, "store", store, nullptr, nullptr);
    ludexCreateCommand(interp, "renew", renew, nullptr, nullptr);
    ludexSetOutput(interp, discard, nullptr);
}

// Each allocation fails in turn (with rest, every one after it too, as when memory is
// gone for good): the evaluation fails with "Out of memory", leaves nothing behind and
// the interpreter works after it.
void sweep(const Case &c, bool rest) {
    // what the script gives when nothing fails
    ludexInterp interp;
    initInterp(&interp);
    ludexStatus expected = ludexEval(&interp, c.script.c_str());
    std::string expectedResult = interp.result;
    ludexFreeInterp(&interp);

    long n = 1;
    for (;; n++) {
        long before = live;
        initInterp(&interp);
        counted = 0;
        failAt = n;
        failRest = rest;
        ludexStatus status = ludexEval(&interp, c.script.c_str());
        bool failed = counted >= n;
        failAt = 0;
        failRest = false;
        if (!failed) {
            EXPECT_EQ(status, expected);
            EXPECT_EQ(interp.result, expectedResult);
        } else {
            EXPECT_EQ(status, ludexStatusError) << "allocation " << n;
            EXPECT_STREQ(interp.result, "Out of memory") << "allocation " << n;
            // back where it began, and still usable in every command (a procedure defined
            // before the failure stays), failures included
            EXPECT_EQ(interp.frame->parent, nullptr) << "allocation " << n;
            EXPECT_EQ(ludexEval(&interp, usable), ludexStatusOk) << "allocation " << n;
            EXPECT_STREQ(interp.result, "42") << "allocation " << n;
            EXPECT_EQ(ludexEval(&interp, "set y 1\nproc w {} {nothing}\nw"), ludexStatusError);
            EXPECT_STREQ(ludexErrorTrace(&interp), "procedure 'w', line 1\nscript, line 3") << "allocation " << n;
        }
        ludexFreeInterp(&interp);
        // (a failed check allocates its message through the same functions)
        if (!::testing::Test::HasFailure()) {
            EXPECT_EQ(live, before) << "blocks left after allocation " << n << " failed";
        }
        if (!failed || ::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(n, 10) << "the script allocates: the sweep saw its allocations";
}

TEST_P(Exhaustion, EveryAllocationMayFail) { sweep(GetParam(), false); }
TEST_P(Exhaustion, MemoryMayBeGoneForGood) { sweep(GetParam(), true); }

// A host's handler that calls into the interpreter where no failure can be returned.
ludexStatus pusher(ludexInterp *interp, int32_t, char **, void *) {
    ludexPushCallFrame(interp);
    ludexDropCallFrame(interp);
    return ludexStatusOk;
}

// Host code is never unwound: where it calls a function that cannot fail, exhausted
// memory ends the process as before, rather than pass through the host as an exception.
TEST(ExhaustionInHostCode, EndsTheProcess) {
    for (long n = 1; n < 40; n++) {
        Child child = inChild([n] {
            ludexInterp interp;
            initInterp(&interp);
            ludexCreateCommand(&interp, "pusher", pusher, nullptr, nullptr);
            counted = 0;
            failAt = n;
            ludexStatus status = ludexEval(&interp, "set i 0; while {< $i 3} {pusher; set i [+ $i 1]}");
            failAt = 0;
            printf("%d %s\n", (int)status, interp.result);
            fflush(stdout);
        });
        const std::string &out = child.out;
        ASSERT_NE(child.status, -1) << "allocation " << n;
        if (child.status == 1) {
            EXPECT_EQ(out, "Out of memory\n") << "allocation " << n;
        } else {
            EXPECT_TRUE(out.compare(0, 2, "0 ") == 0 || out == "1 Out of memory\n") << "allocation " << n << ": " << out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, Exhaustion, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
