// A host program that embeds ludex: it adds two commands of its own, hands
// the script a value, runs it and reads back what the script left.
#include <ludex.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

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
    ludexInterp interp;  // lives as long as the program: an interpreter is never torn down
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
    ludexVar *total = ludexGetVar(&interp, "total");
    std::printf("the script left total = %s after %d sums\n", total ? total->value : "(none)", sums);

    // A failing command stops the script; its message is the result.
    ludexStatus status = ludexEval(&interp, "sum 1 2 x");
    std::printf("sum 1 2 x: status %d, %s\n", static_cast<int>(status), interp.result);
    return 0;
}
