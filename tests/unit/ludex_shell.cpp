// The shell's exit status where the standard streams themselves fail, which the golden
// cases cannot arrange: each run is a child process with its descriptors redirected.
#include "ludex.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How a standard descriptor of the child is set up.
enum Stream { Pipe, Null, Full, Closed, Directory };

struct Outcome {
    int status;       // exit status, or -1 when the child did not exit
    std::string err;  // what it wrote on standard error
};

// Writes text to a new file and returns its name.
std::string scriptFile(const std::string &text) {
    char name[] = "/tmp/ludex_shell_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    return name;
}

void setUp(int fd, Stream how, int pipeEnd) {
    if (how == Pipe) {
        dup2(pipeEnd, fd);
    } else if (how == Closed) {
        close(fd);
    } else {
        const char *path = how == Full ? "/dev/full" : how == Null ? "/dev/null" : "/";
        int other = open(path, how == Directory ? O_RDONLY : O_WRONLY);
        dup2(other, fd);
        close(other);
    }
}

// ludexMain in a child with the given standard input text (or stream) and output.
Outcome runShell(const char *script, Stream in, const std::string &input, Stream out) {
    int inPipe[2], errPipe[2];
    EXPECT_EQ(pipe(inPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    std::string path = script ? scriptFile(script) : "";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(inPipe[1]);
        close(errPipe[0]);
        setUp(0, in, inPipe[0]);
        setUp(1, out, -1);
        dup2(errPipe[1], 2);
        char prog[] = "ludex";
        char *argv[] = {prog, path.empty() ? nullptr : &path[0], nullptr};
        int status = ludexMain(script ? 2 : 1, argv);
        fflush(stderr);
        _exit(status);  // no exit handlers: the child's copy of the test harness stays quiet
    }
    close(inPipe[0]);
    close(errPipe[1]);
    if (write(inPipe[1], input.data(), input.size()) != (ssize_t)input.size()) ADD_FAILURE();
    close(inPipe[1]);
    Outcome run{-1, ""};
    char buf[512];
    ssize_t n;
    while ((n = read(errPipe[0], buf, sizeof buf)) > 0) run.err.append(buf, n);
    close(errPipe[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    if (!path.empty()) unlink(path.c_str());
    return run;
}

TEST(LudexShell, FailedWritesAndReadsAreFailures) {
    const char *noSpace = "ludex: cannot write standard output: No space left on device\n";
    const char *badDescriptor = "ludex: cannot write standard output: Bad file descriptor\n";
    struct {
        const char *name;
        const char *script;  // none for the prompt
        Stream in;
        const char *input;
        Stream out;
        int status;
        const char *err;
    } rows[] = {
        {"script output to a full disk", "puts hi", Pipe, "", Full, 1, noSpace},
        {"script output more than a buffer", "set i 0; while {< $i 5000} {set i [+ $i 1]; puts $i}", Pipe, "",
         Full, 1, nullptr},
        {"failed script to a full disk", "nosuch", Pipe, "", Full, 1, noSpace},
        {"script output closed", "puts hi", Pipe, "", Closed, 1, badDescriptor},
        {"script without output to a full disk", "set a 1", Pipe, "", Full, 0, ""},
        {"prompt to a full disk", nullptr, Pipe, "set a 1\n", Full, 1, nullptr},
        {"prompt output closed", nullptr, Pipe, "puts x\n", Closed, 1, nullptr},
        {"prompt reading a directory", nullptr, Directory, "", Null, 1,
         "ludex: cannot read standard input: Is a directory\n"},
        {"prompt at a plain end of input", nullptr, Pipe, "set a 1\n", Null, 0, ""},
    };
    for (const auto &r : rows) {
        Outcome run = runShell(r.script, r.in, r.input, r.out);
        EXPECT_EQ(run.status, r.status) << r.name;
        if (r.err) EXPECT_EQ(run.err, r.err) << r.name;
        else EXPECT_EQ(run.err.rfind("ludex: cannot write standard output", 0), 0u) << r.name << ": " << run.err;
    }
}

}  // namespace
