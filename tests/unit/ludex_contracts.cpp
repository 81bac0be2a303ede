// What ludex.h promises a host that uses the interface in ways a script cannot: records
// freed twice or never made, frames of its own, commands without a handler.
#include "ludex.h"
#include "ludex_test_interp.h"

#include <cstring>
#include <stdexcept>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(LudexContracts, FreeingTwiceOrANeverMadeRecordDoesNothing) {
    ludexInterp in;
    ludexInitInterp(&in);
    ludexRegisterCoreCommands(&in);
    ASSERT_EQ(ludexEval(&in, "set a 1; proc p {} {return 2}"), ludexStatusOk);
    ludexFreeInterp(&in);
    ludexFreeInterp(&in);
    ludexInterp zero;
    memset(&zero, 0, sizeof zero);
    ludexFreeInterp(&zero);
    ludexFreeInterp(nullptr);
    // a freed record is made an interpreter again
    ludexInitInterp(&in);
    ludexRegisterCoreCommands(&in);
    EXPECT_EQ(ludexEval(&in, "+ 1 2"), ludexStatusOk);
    EXPECT_STREQ(in.result, "3");
    ludexFreeInterp(&in);
}

ludexCallFrame hostFrame;
ludexStatus inOwnFrame(ludexInterp *in, int32_t argc, char **argv, void *) {
    memset(&hostFrame, 0, sizeof hostFrame);
    hostFrame.parent = in->frame;
    in->frame = &hostFrame;
    ludexStatus status = ludexEval(in, argc > 1 ? argv[1] : "");
    ludexDropCallFrame(in);
    return status;
}

TEST(LudexContracts, ADroppedHostFrameHoldsNoVariables) {
    Interp i;
    ludexCreateCommand(&i.in, "own", inOwnFrame, nullptr, nullptr);
    ASSERT_EQ(i.eval("own {set x 1; set y [+ $x 1]}"), ludexStatusOk);
    EXPECT_EQ(hostFrame.vars, nullptr);
    // what was in it is reused for the next variables, which the record must not reach
    ASSERT_EQ(i.eval("set p 1; set q 2"), ludexStatusOk);
    EXPECT_EQ(hostFrame.vars, nullptr);
}

int calls = 0;
void countCleanup(void *) { calls++; }

TEST(LudexContracts, CommandsWithoutAHandlerOrNameAreRefused) {
    Interp i;
    EXPECT_EQ(ludexRegisterCommand(&i.in, "none", nullptr, nullptr), ludexStatusError);
    EXPECT_EQ(i.result(), "Command 'none' has no handler");
    EXPECT_EQ(ludexCreateCommand(&i.in, "none", nullptr, &calls, countCleanup), ludexStatusError);
    EXPECT_EQ(i.result(), "Command 'none' has no handler");
    EXPECT_EQ(ludexGetCommand(&i.in, "none"), nullptr);
    EXPECT_EQ(ludexRegisterCommand(&i.in, nullptr, ludexCommandSet, nullptr), ludexStatusError);
    EXPECT_EQ(i.result(), "Command without a name");
    EXPECT_EQ(ludexCreateCommand(&i.in, nullptr, ludexCommandSet, nullptr, nullptr), ludexStatusError);
    // a built-in is not replaced by a command that cannot run
    EXPECT_EQ(ludexCreateCommand(&i.in, "set", nullptr, nullptr, nullptr), ludexStatusError);
    EXPECT_EQ(i.eval("set a 4"), ludexStatusOk);
    EXPECT_EQ(i.result(), "4");
    EXPECT_EQ(calls, 0);  // nothing was registered, so nothing is cleaned up
}

// The built-in handlers under names of a host's: the operation is the one their private
// data names, else the name they are called by; any other name fails.
TEST(LudexContracts, BuiltinHandlersUnderOtherNames) {
    Interp i;
    ludexCreateCommand(&i.in, "plus", ludexCommandMath, (void *)"+", nullptr);
    ludexCreateCommand(&i.in, "atmost", ludexCommandMath, (void *)"<=", nullptr);
    ludexCreateCommand(&i.in, "sum", ludexCommandMath, nullptr, nullptr);
    ludexCreateCommand(&i.in, ">>", ludexCommandMath, nullptr, nullptr);
    ludexCreateCommand(&i.in, "<>", ludexCommandMath, nullptr, nullptr);
    ludexCreateCommand(&i.in, "=", ludexCommandMath, nullptr, nullptr);
    ludexCreateCommand(&i.in, "stop", ludexCommandRetCodes, (void *)"break", nullptr);
    ludexCreateCommand(&i.in, "halt", ludexCommandRetCodes, nullptr, nullptr);
    ludexSetVar(&i.in, "a", "40");
    ludexSetVar(&i.in, "e", "");
    struct { const char *text; ludexStatus status; const char *result; } rows[] = {
        {"plus 40 2", ludexStatusOk, "42"},
        {"plus $a [+ 1 1]", ludexStatusOk, "42"},
        {"plus 4$e 2", ludexStatusOk, "6"},  // a word built: through the handler
        {"set r [plus $a 2]", ludexStatusOk, "42"},
        {"atmost 3 3", ludexStatusOk, "1"},
        {"atmost 4$e 3", ludexStatusOk, "0"},
        {"sum 40 2", ludexStatusError, "Unknown operation 'sum'"},
        {"sum 4$e 2", ludexStatusError, "Unknown operation 'sum'"},
        {"set n 0; while {== 1 1} {set n [+ $n 1]; if {== $n 3} {stop}}; set n", ludexStatusError,
         "Wrong number of args for set"},
        {"set n 0; while {== 1 1} {set n [+ $n 1]; if {== $n 3} {stop}}; + $n 0", ludexStatusOk, "3"},
        {"halt", ludexStatusError, "Unknown operation 'halt'"},
        {">> 1 2", ludexStatusError, "Unknown operation '>>'"},
        {"<> 1 2", ludexStatusError, "Unknown operation '<>'"},
        {"= 1 1", ludexStatusError, "Unknown operation '='"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(i.eval(r.text), r.status) << r.text;
        EXPECT_EQ(i.result(), r.result) << r.text;
    }
    // called from C with a vector of one's own
    char lt[] = "<", one[] = "1", two[] = "2", bad[] = "lt";
    char *argv[] = {lt, one, two};
    EXPECT_EQ(ludexCommandMath(&i.in, 3, argv, nullptr), ludexStatusOk);
    EXPECT_EQ(i.result(), "1");
    argv[0] = bad;
    EXPECT_EQ(ludexCommandMath(&i.in, 3, argv, nullptr), ludexStatusError);
    EXPECT_EQ(ludexCommandMath(&i.in, 3, argv, (void *)"=="), ludexStatusOk);
    EXPECT_EQ(i.result(), "0");
}

void *cleaned = nullptr;
void noteCleanup(void *pd) { cleaned = pd; }

// A procedure record a host made (exactly the public record, on the heap so that a read
// past it shows) is copied when it is registered, or for the call when called from C.
TEST(LudexContracts, HostMadeProcedureRecords) {
    Interp i;
    auto *own = new ludexProcedure{strdup("a b"), strdup("return [+ $a $b]")};
    ASSERT_EQ(ludexCreateCommand(&i.in, "add", ludexCommandCallProc, own, noteCleanup), ludexStatusOk);
    ludexSetVar(&i.in, "e", "");
    struct { const char *text; ludexStatus status; const char *result; } rows[] = {
        {"add 40 2", ludexStatusOk, "42"},
        {"add 4$e 2", ludexStatusOk, "6"},  // through the handler
        {"set r [add [add 1 2] 3]", ludexStatusOk, "6"},
        {"add 1", ludexStatusError, "Proc 'add' called with wrong arg num"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(i.eval(r.text), r.status) << r.text;
        EXPECT_EQ(i.result(), r.result) << r.text;
    }
    char name[] = "add", one[] = "1", two[] = "2";
    char *argv[] = {name, one, two};
    EXPECT_EQ(ludexCommandCallProc(&i.in, 3, argv, own), ludexStatusOk);
    EXPECT_EQ(i.result(), "3");
    // a body that keeps a number in a variable, whose text is written only when read
    ludexProcedure kept = {(char *)"a b", (char *)"set c [+ $a $b]; return $c"};
    EXPECT_EQ(ludexCommandCallProc(&i.in, 3, argv, &kept), ludexStatusOk);
    EXPECT_EQ(i.result(), "3");
    EXPECT_EQ(i.eval("set z [+ 1 1]"), ludexStatusOk);
    EXPECT_EQ(ludexCommandCallProc(&i.in, 3, argv, nullptr), ludexStatusError);
    EXPECT_EQ(ludexCreateCommand(&i.in, "none", ludexCommandCallProc, nullptr, nullptr), ludexStatusError);
    EXPECT_EQ(i.result(), "Command 'none' has no procedure");
    EXPECT_EQ(ludexGetCommand(&i.in, "none"), nullptr);
    // the host's record is its own again once the command goes
    EXPECT_EQ(ludexDeleteCommand(&i.in, "add"), ludexStatusOk);
    EXPECT_EQ(cleaned, own);
    free(own->parameters);
    free(own->body);
    delete own;
}

// A procedure's record under a second name lives while either name calls it.
TEST(LudexContracts, ProceduresUnderASecondName) {
    Interp i;
    ASSERT_EQ(i.eval("proc p {x} {return [+ $x 1]}; proc r {n} {if {> $n 0} {return [r [- $n 1]]}; return done}"),
              ludexStatusOk);
    for (const char *name : {"p", "r"}) {
        const ludexCommandEntry *e = ludexGetCommand(&i.in, name);
        ASSERT_EQ(ludexCreateCommand(&i.in, (std::string(name) + "2").c_str(), e->handler, e->privateData, nullptr),
                  ludexStatusOk);
    }
    EXPECT_EQ(ludexDeleteCommand(&i.in, "p"), ludexStatusOk);
    EXPECT_EQ(i.eval("p2 1; p2 4$e"), ludexStatusError);  // no $e
    EXPECT_EQ(i.eval("set e {}; p2 1; set y [p2 4$e]"), ludexStatusOk);
    EXPECT_EQ(i.result(), "5");
    // the body still calls r by its name: gone, it is no command
    EXPECT_EQ(i.eval("r2 0"), ludexStatusOk);
    EXPECT_EQ(i.result(), "done");
    EXPECT_EQ(ludexDeleteCommand(&i.in, "r"), ludexStatusOk);
    EXPECT_EQ(i.eval("r2 2"), ludexStatusError);
    EXPECT_EQ(i.result(), "No such command 'r'");
    // and proc may make the name again
    EXPECT_EQ(i.eval("proc p {x} {return [* $x 2]}; p 4"), ludexStatusOk);
    EXPECT_EQ(i.result(), "8");
    EXPECT_EQ(i.eval("p2 4"), ludexStatusOk);
    EXPECT_EQ(i.result(), "5");
}

// "throw KIND": throws what a host's code might; "frame": pushes a frame of the
// interpreter's and throws with it left current.
ludexStatus throwing(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc == 2 && strcmp(argv[1], "std") == 0) throw std::runtime_error("bad thing");
    if (argc == 2 && strcmp(argv[1], "frame") == 0) {
        ludexPushCallFrame(in);
        ludexSetVar(in, "inner", "1");
        throw std::logic_error("left a frame");
    }
    throw 42;
}

int throwingWrite(void *, const char *, size_t) { throw std::runtime_error("disk"); }
void throwingCleanup(void *) { throw 1; }

// Nothing a host's code throws passes through the interpreter: it is an error of the
// command, and the interpreter goes on as after any error.
TEST(LudexContracts, ExceptionsFromHostCodeAreErrors) {
    Interp i;
    ludexCreateCommand(&i.in, "throw", throwing, nullptr, nullptr);
    ASSERT_EQ(i.eval("proc p {k} {set local 1; throw $k; set after 1}"), ludexStatusOk);
    struct { const char *text; const char *result; } rows[] = {
        {"p std", "Command 'throw' threw: bad thing"},
        {"p int", "Command 'throw' threw an exception"},
        {"set x [p frame]", "Command 'throw' threw: left a frame"},
        {"while {== 1 1} {if {== 1 1} {throw std}}", "Command 'throw' threw: bad thing"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(i.eval(r.text), ludexStatusError) << r.text;
        EXPECT_EQ(i.result(), r.result) << r.text;
        // the next script runs in the global frame, which holds none of the procedure's names
        EXPECT_EQ(i.in.frame->parent, nullptr) << r.text;
        EXPECT_EQ(i.eval("set g 1"), ludexStatusOk);
        EXPECT_EQ(ludexGetVar(&i.in, "local"), nullptr);
        EXPECT_EQ(ludexGetVar(&i.in, "inner"), nullptr);
        EXPECT_EQ(ludexGetVar(&i.in, "x"), nullptr);
    }
    // commands replaced while the failing one ran are released when the evaluation ends
    ludexCreateCommand(&i.in, "gone", throwing, nullptr, throwingCleanup);
    EXPECT_EQ(i.eval("proc q {} {gone; throw std}; q"), ludexStatusError);
    EXPECT_EQ(ludexCreateCommand(&i.in, "gone", throwing, nullptr, nullptr), ludexStatusOk);
    // a write function that throws fails puts
    ludexSetOutput(&i.in, throwingWrite, nullptr);
    EXPECT_EQ(i.eval("puts hello"), ludexStatusError);
    EXPECT_EQ(i.result(), "Cannot write output");
}

}  // namespace
