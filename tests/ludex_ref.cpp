// ludex_ref: the ludex program's shell over the reference evaluator (unit/ludex_reference.h),
// for bench/ludex/differential.py. With a script file it runs the file as one script,
// without arguments it reads lines at the prompt, and it prints and exits as ludex does.
// A test tool: not installed, and without ludex's options.
#include "unit/ludex_reference.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// False, with a report on standard error, when buffered output did not reach stdout.
bool outputWritten() {
    errno = 0;
    bool failed = fflush(stdout) != 0;
    int error = errno;
    if (!failed && !ferror(stdout)) return true;
    if (failed && error) fprintf(stderr, "ludex: cannot write standard output: %s\n", strerror(error));
    else fputs("ludex: cannot write standard output\n", stderr);
    return false;
}

int prompt(ludexref::Ref &r) {
    char *line = nullptr;
    size_t capacity = 0;
    for (;;) {
        fputs("ludex> ", stdout);
        fflush(stdout);
        errno = 0;
        if (getline(&line, &capacity, stdin) < 0) break;
        ludexStatus status = ludexref::refEval(&r, line);  // a NUL byte ends the line's script
        if (r.in.result[0]) printf("[%d] %s\n", (int)status, r.in.result);
    }
    free(line);
    bool readFailed = ferror(stdin);
    if (readFailed) fprintf(stderr, "ludex: cannot read standard input: %s\n", strerror(errno));
    return outputWritten() && !readFailed ? 0 : 1;
}

int script(ludexref::Ref &r, const char *path) {
    FILE *file = fopen(path, "r");
    if (!file) {
        perror("open");
        return 1;
    }
    std::string text;
    char block[8192];
    for (size_t n; (n = fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
    if (ferror(file)) {
        perror("open");
        fclose(file);
        return 1;
    }
    fclose(file);
    ludexStatus status = ludexref::refEval(&r, text.c_str());  // a NUL byte ends the script
    if (status != ludexStatusOk) printf("%s\n", r.in.result);
    bool written = outputWritten();
    return written && (status == ludexStatusOk || status == ludexStatusReturn) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 2) {
        fputs("usage: ludex_ref ?script?\n", stderr);
        return 1;
    }
    static ludexref::Ref r;  // lives for the whole run, as the program's interpreter does
    return argc == 2 ? script(r, argv[1]) : prompt(r);
}
