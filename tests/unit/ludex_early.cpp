// A host may evaluate scripts from its own static constructors, which may run before any
// of the library's: nothing the interpreter reads may wait for a dynamic initializer.
#include "ludex.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string evaluatedEarly() {
    ludexInterp in;
    ludexInitInterp(&in);
    ludexRegisterCoreCommands(&in);
    std::string out = ludexEval(&in, "set a [+ 1 2]; set b {x y}; set c \"$a $b\"") == ludexStatusOk ? in.result : "";
    ludexFreeInterp(&in);
    return out;
}

const std::string early = evaluatedEarly();

TEST(LudexEarly, ScriptsRunFromStaticConstructors) { EXPECT_EQ(early, "3 x y"); }

}  // namespace
