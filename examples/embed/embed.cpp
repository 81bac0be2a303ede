// A host program that embeds ludex: it adds two commands of its own, hands
// the script a value, runs it and reads back what the script left. Then it
// runs scripts it does not trust in an interpreter of their own, with their
// output caught, a step limit and an interruption from a timer, and frees both
// interpreters.
#include <ludex.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/time.h>
#include <unistd.h>

namespace {

// getenv NAME ?DEFAULT?: the value of an environment variable, else DEFAULT.
ludexStatus commandGetenv(ludexInterp *interp, int32_t argc, char **argv, void *)
{
    if (argc != 2 && argc != 3) {
        ludexSetResult(interp, "usage: getenv NAME ?DEFAULT?");
        return ludexStatusError;
    }
    const char *value = std::getenv(argv[1]);
    if (!value && argc == 2) {
        ludexSetResult(interp, ("getenv: " + std::string(argv[1]) + " is not set").c_str());
        return ludexStatusError;
    }
    ludexSetResult(interp, value ? value : argv[2]);  // the interpreter keeps a copy
    return ludexStatusOk;
}

// sum NUMBER...: the total of its arguments. The host's call counter comes in
// as the command's private data.
ludexStatus commandSum(ludexInterp *interp, int32_t argc, char **argv, void *calls)
{
    long long total = 0;
    for (int32_t i = 1; i < argc; i++) {
        char *end;
        errno = 0;
        long long n = std::strtoll(argv[i], &end, 10);
        if (end == argv[i] || *end || errno) {
            ludexSetResult(interp, ("sum: " + std::string(argv[i]) + " is not a number").c_str());
            return ludexStatusError;
        }
        if (__builtin_add_overflow(total, n, &total)) {
            ludexSetResult(interp, "sum: too large");
            return ludexStatusError;
        }
    }
    ++*static_cast<int *>(calls);
    ludexSetResult(interp, std::to_string(total).c_str());
    return ludexStatusOk;
}

// count: how many times it was called. Its counter lives on the heap and is
// released by the command's clean-up when the interpreter is freed.
ludexStatus commandCount(ludexInterp *interp, int32_t, char **, void *counter)
{
    ludexSetResult(interp, std::to_string(++*static_cast<int *>(counter)).c_str());
    return ludexStatusOk;
}

void releaseCounter(void *counter)
{
    std::printf("count: cleaned up after %d calls\n", *static_cast<int *>(counter));
    delete static_cast<int *>(counter);
}

// Where the sandbox's puts goes: to standard output, marked as its own.
int writeMarked(void *atLineStart, const char *text, size_t length)
{
    bool &start = *static_cast<bool *>(atLineStart);
    if (start && std::fputs("sandbox| ", stdout) == EOF) return -1;
    start = length > 0 && text[length - 1] == '\n';
    return std::fwrite(text, 1, length, stdout) == length ? 0 : -1;
}

// Exhausted memory anywhere in the library: say so in the host's words.
void outOfMemory()
{
    static const char message[] = "embed: out of memory\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    _exit(2);
}

ludexInterp *alarmed;  // the interpreter the timer interrupts

void onAlarm(int) { ludexInterrupt(alarmed); }  // safe in a signal handler

// Runs a script of the sandbox and tells how it ended.
void runUntrusted(ludexInterp *sandbox, const char *what, const char *text)
{
    if (ludexEval(sandbox, text) == ludexStatusOk) {
        std::printf("%s: %s\n", what, sandbox->result);
        return;
    }
    std::printf("%s: %s\n", what, sandbox->result);
    // where it failed, innermost first: a line for each procedure it left, then the script
    for (const char *t = ludexErrorTrace(sandbox); *t;) {
        size_t n = std::strcspn(t, "\n");
        std::printf("    at %.*s\n", static_cast<int>(n), t);
        t += n + (t[n] == '\n');
    }
}

void sandboxed()
{
    ludexInterp sandbox;
    ludexInitInterp(&sandbox);
    ludexRegisterCoreCommands(&sandbox);
    ludexCreateCommand(&sandbox, "count", commandCount, new int(0), releaseCounter);
    bool atLineStart = true;
    ludexSetOutput(&sandbox, writeMarked, &atLineStart);
    ludexSetStepLimit(&sandbox, 10000);
    ludexSetMaxTextSize(&sandbox, 1 << 20);

    runUntrusted(&sandbox, "squares", "set i 1\nwhile {<= $i 3} {puts [* $i $i]; count; set i [+ $i 1]}\ncount");
    runUntrusted(&sandbox, "runaway", "set i 0\nwhile {== 1 1} {set i [+ $i 1]}");
    runUntrusted(&sandbox, "greedy", "set x a\nwhile {== 1 1} {set x $x$x}");

    // No step limit now: the timer alone ends this one, a fifth of a second in.
    ludexSetStepLimit(&sandbox, 0);
    alarmed = &sandbox;
    struct sigaction action = {};
    action.sa_handler = onAlarm;
    sigaction(SIGALRM, &action, nullptr);
    itimerval timer = {};
    timer.it_value.tv_usec = 200000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    runUntrusted(&sandbox, "forever", "proc spin {} {while {== 1 1} {}}\nspin");
    std::signal(SIGALRM, SIG_DFL);

    ludexFreeInterp(&sandbox);  // runs the clean-up of count
}

const char script[] = R"(puts "hello, [getenv USER somebody]"
set total 0
set i 1
while {<= $i $limit} {
    set total [sum $total $i]
    set i [+ $i 1]
}
puts "1 + ... + $limit = $total"
)";

}  // namespace

int main()
{
    ludexSetOutOfMemoryHandler(outOfMemory);
    ludexInterp interp;
    ludexInitInterp(&interp);
    ludexRegisterCoreCommands(&interp);
    int sums = 0;
    ludexRegisterCommand(&interp, "getenv", commandGetenv, nullptr);
    ludexRegisterCommand(&interp, "sum", commandSum, &sums);
    ludexSetVar(&interp, "limit", "10");

    if (ludexEval(&interp, script) != ludexStatusOk) {
        std::fprintf(stderr, "script failed: %s\n", interp.result);
        return 1;
    }
    const ludexVar *total = ludexGetVar(&interp, "total");
    std::printf("the script left total = %s after %d sums\n", total ? total->value : "(none)", sums);

    // A failing command stops the script; its message is the result.
    ludexStatus status = ludexEval(&interp, "sum 1 2 x");
    std::printf("sum 1 2 x: status %d, %s\n", static_cast<int>(status), interp.result);
    ludexFreeInterp(&interp);

    sandboxed();
    return 0;
}
