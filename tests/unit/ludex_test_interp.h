// A test's own interpreter with the built-in commands, freed when the test ends, so
// that anything it did not release shows under the leak checker.
#ifndef LUDEX_TEST_INTERP_H
#define LUDEX_TEST_INTERP_H

#include "ludex.h"

#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Built under AddressSanitizer (gcc says __SANITIZE_ADDRESS__, clang
// __has_feature(address_sanitizer)), whose allocator and address space differ.
#if defined(__SANITIZE_ADDRESS__)
#define LUDEX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUDEX_TEST_ASAN 1
#endif
#endif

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

// What a child process that runs body writes (its standard output and error, together)
// and its exit status (-1 when a signal ended it): for what ends or marks a process.
struct Child {
    int status;
    std::string out;
};
template <typename F> Child inChild(F body) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        body();
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, out};
}

#endif
