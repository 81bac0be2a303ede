/* A host program in C that embeds ludex, the twin of embed.cpp: it adds two
 * commands of its own, hands the script a value, runs it and reads back what
 * the script left. */
#include <ludex.h>

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

/* getenv NAME ?DEFAULT?: the value of an environment variable, else DEFAULT. */
static ludexStatus commandGetenv(ludexInterp *interp, int32_t argc, char **argv, void *unused)
{
    (void)unused;
    if (argc != 2 && argc != 3) {
        ludexSetResult(interp, "usage: getenv NAME ?DEFAULT?");
        return ludexStatusError;
    }
    const char *value = getenv(argv[1]);
    if (!value && argc == 2) {
        char message[ludexMessageSize];
        snprintf(message, sizeof message, "getenv: %s is not set", argv[1]);
        ludexSetResult(interp, message);
        return ludexStatusError;
    }
    ludexSetResult(interp, value ? value : argv[2]); /* the interpreter keeps a copy */
    return ludexStatusOk;
}

/* sum NUMBER...: the total of its arguments. The host's call counter comes in
 * as the command's private data. */
static ludexStatus commandSum(ludexInterp *interp, int32_t argc, char **argv, void *calls)
{
    long long total = 0;
    for (int32_t i = 1; i < argc; i++) {
        char *end;
        errno = 0;
        long long n = strtoll(argv[i], &end, 10);
        if (end == argv[i] || *end || errno) {
            char message[ludexMessageSize];
            snprintf(message, sizeof message, "sum: %s is not a number", argv[i]);
            ludexSetResult(interp, message);
            return ludexStatusError;
        }
        if ((n > 0 && total > LLONG_MAX - n) || (n < 0 && total < LLONG_MIN - n)) {
            ludexSetResult(interp, "sum: too large");
            return ludexStatusError;
        }
        total += n;
    }
    ++*(int *)calls;
    char text[32];
    snprintf(text, sizeof text, "%lld", total);
    ludexSetResult(interp, text);
    return ludexStatusOk;
}

static const char script[] =
    "puts \"hello, [getenv USER somebody]\"\n"
    "set total 0\n"
    "set i 1\n"
    "while {<= $i $limit} {\n"
    "    set total [sum $total $i]\n"
    "    set i [+ $i 1]\n"
    "}\n"
    "puts \"1 + ... + $limit = $total\"\n";

int main(void)
{
    static ludexInterp interp; /* lives as long as the program: an interpreter is never torn down */
    ludexInitInterp(&interp);
    ludexRegisterCoreCommands(&interp);
    int sums = 0;
    ludexRegisterCommand(&interp, "getenv", commandGetenv, NULL);
    ludexRegisterCommand(&interp, "sum", commandSum, &sums);
    ludexSetVar(&interp, "limit", "10");

    if (ludexEval(&interp, script) != ludexStatusOk) {
        fprintf(stderr, "script failed: %s\n", interp.result);
        return 1;
    }
    ludexVar *total = ludexGetVar(&interp, "total");
    printf("the script left total = %s after %d sums\n", total ? total->value : "(none)", sums);

    /* A failing command stops the script; its message is the result. */
    ludexStatus status = ludexEval(&interp, "sum 1 2 x");
    printf("sum 1 2 x: status %d, %s\n", (int)status, interp.result);
    return 0;
}
