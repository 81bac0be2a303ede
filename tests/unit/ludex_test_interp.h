// A test's own interpreter with the built-in commands, freed when the test ends, so
// that anything it did not release shows under the leak checker.
#ifndef LUDEX_TEST_INTERP_H
#define LUDEX_TEST_INTERP_H

#include "ludex.h"

#include <string>

struct Interp {
    ludexInterp in;
    Interp() {
        ludexInitInterp(&in);
        ludexRegisterCoreCommands(&in);
    }
    ~Interp() { ludexFreeInterp(&in); }
    ludexStatus eval(const char *text) { return ludexEval(&in, text); }
    std::string result() const { return in.result; }
};

#endif
