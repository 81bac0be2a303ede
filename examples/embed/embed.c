/* A host program in C that embeds ludex, the twin of embed.cpp: it adds two
 * commands of its own, hands the script a value, runs it and reads back what
 * the script left. Then it runs scripts it does not trust in an interpreter
 * of their own, with their output caught, a step limit and an interruption
 * from a timer, and frees both interpreters. */
#define _POSIX_C_SOURCE 200809L /* sigaction, setitimer */
#include <ludex.h>

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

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

/* count: how many times it was called. Its counter lives on the heap and is
 * released by the command's clean-up when the interpreter is freed. */
static ludexStatus commandCount(ludexInterp *interp, int32_t argc, char **argv, void *counter)
{
    (void)argc;
    (void)argv;
    char text[32];
    snprintf(text, sizeof text, "%d", ++*(int *)counter);
    ludexSetResult(interp, text);
    return ludexStatusOk;
}

static void releaseCounter(void *counter)
{
    printf("count: cleaned up after %d calls\n", *(int *)counter);
    free(counter);
}

/* Where the sandbox's puts goes: to standard output, marked as its own. */
static int writeMarked(void *atLineStart, const char *text, size_t length)
{
    if (*(int *)atLineStart && fputs("sandbox| ", stdout) == EOF) return -1;
    *(int *)atLineStart = length > 0 && text[length - 1] == '\n';
    return fwrite(text, 1, length, stdout) == length ? 0 : -1;
}

/* Exhausted memory anywhere in the library: say so in the host's words. */
static void outOfMemory(void)
{
    static const char message[] = "embed: out of memory\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    _exit(2);
}

static ludexInterp *alarmed; /* the interpreter the timer interrupts */

static void onAlarm(int signal)
{
    (void)signal;
    ludexInterrupt(alarmed); /* safe in a signal handler */
}

/* Runs a script of the sandbox and tells how it ended. */
static void runUntrusted(ludexInterp *sandbox, const char *what, const char *text)
{
    if (ludexEval(sandbox, text) == ludexStatusOk) {
        printf("%s: %s\n", what, sandbox->result);
        return;
    }
    printf("%s: %s\n", what, sandbox->result);
    /* where it failed, innermost first: a line for each procedure it left, then the script */
    for (const char *t = ludexErrorTrace(sandbox); *t;) {
        size_t n = strcspn(t, "\n");
        printf("    at %.*s\n", (int)n, t);
        t += n + (t[n] == '\n');
    }
}

static void sandboxed(void)
{
    ludexInterp sandbox;
    ludexInitInterp(&sandbox);
    ludexRegisterCoreCommands(&sandbox);
    int *counter = malloc(sizeof *counter);
    if (!counter) outOfMemory();
    *counter = 0;
    ludexCreateCommand(&sandbox, "count", commandCount, counter, releaseCounter);
    int atLineStart = 1;
    ludexSetOutput(&sandbox, writeMarked, &atLineStart);
    ludexSetStepLimit(&sandbox, 10000);
    ludexSetMaxTextSize(&sandbox, 1 << 20);

    runUntrusted(&sandbox, "squares", "set i 1\nwhile {<= $i 3} {puts [* $i $i]; count; set i [+ $i 1]}\ncount");
    runUntrusted(&sandbox, "runaway", "set i 0\nwhile {== 1 1} {set i [+ $i 1]}");
    runUntrusted(&sandbox, "greedy", "set x a\nwhile {== 1 1} {set x $x$x}");

    /* No step limit now: the timer alone ends this one, a fifth of a second in. */
    ludexSetStepLimit(&sandbox, 0);
    alarmed = &sandbox;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onAlarm;
    sigaction(SIGALRM, &action, NULL);
    struct itimerval timer;
    memset(&timer, 0, sizeof timer);
    timer.it_value.tv_usec = 200000;
    setitimer(ITIMER_REAL, &timer, NULL);
    runUntrusted(&sandbox, "forever", "proc spin {} {while {== 1 1} {}}\nspin");
    signal(SIGALRM, SIG_DFL);

    ludexFreeInterp(&sandbox); /* runs the clean-up of count */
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
    ludexSetOutOfMemoryHandler(outOfMemory);
    ludexInterp interp;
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
    const ludexVar *total = ludexGetVar(&interp, "total");
    printf("the script left total = %s after %d sums\n", total ? total->value : "(none)", sums);

    /* A failing command stops the script; its message is the result. */
    ludexStatus status = ludexEval(&interp, "sum 1 2 x");
    printf("sum 1 2 x: status %d, %s\n", (int)status, interp.result);
    ludexFreeInterp(&interp);

    sandboxed();
    return 0;
}
