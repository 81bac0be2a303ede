// Replacing a command many times inside one evaluation: each replacement must cost the
// same whatever came before. usage: replace N (bench/ludex/replace.sh builds and counts it)
#include "ludex.h"

#include <cstdio>
#include <cstdlib>

static ludexStatus noop(ludexInterp *, int32_t, char **, void *) { return ludexStatusOk; }

// "replace N": makes the command "victim" anew N times, while this evaluation runs.
static ludexStatus replaceMany(ludexInterp *in, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(in, argv[0]);
    for (int i = 0, n = atoi(argv[1]); i < n; i++) ludexCreateCommand(in, "victim", noop, nullptr, nullptr);
    return ludexStatusOk;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: replace N\n", stderr);
        return 1;
    }
    ludexInterp in;
    ludexInitInterp(&in);
    ludexRegisterCoreCommands(&in);
    ludexCreateCommand(&in, "replace", replaceMany, nullptr, nullptr);
    // procedures, whose compiled forms a replacement may drop, and a deleted one
    ludexEval(&in, "proc a {x} {return [+ $x 1]}; proc b {} {return [a 1]}; b; b; proc gone {} {}");
    ludexDeleteCommand(&in, "gone");
    char script[64];
    snprintf(script, sizeof script, "b; replace %s; b", argv[1]);
    ludexStatus status = ludexEval(&in, script);
    ludexFreeInterp(&in);
    return status == ludexStatusOk ? 0 : 1;
}
