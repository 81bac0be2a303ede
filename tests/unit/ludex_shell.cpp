// The shell's exit status where the standard streams themselves fail, which the golden
// cases cannot arrange: each run is a child process with its descriptors redirected.
#include "shell.h"
#include "ludex_test_interp.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The sanitizers reserve far more address space than the caps below allow (LUDEX_TEST_ASAN).

namespace {

// Address space the child may use, or 0 for no limit.
rlim_t memoryCap = 0;

// How a standard descriptor of the child is set up.
enum Stream { Pipe, Null, Full, Closed, Directory, ScriptFile };

struct Outcome {
    int status;       // exit status, or -1 when the child did not exit
    std::string out;  // what it wrote on standard output, when that is a pipe
    std::string err;  // and on standard error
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

std::string readAll(int fd) {
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, n);
    close(fd);
    return text;
}

// The address space this process holds now, in bytes.
rlim_t addressSpace() {
    unsigned long pages = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%lu", &pages) != 1) pages = 0;
        fclose(f);
    }
    return (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE);
}

// ludexMain in a child with the given standard input text (or stream) and output; its
// one argument is a file holding the script, or the word given, or none.
Outcome runShell(const char *script, Stream in, const std::string &input, Stream out, const char *word = nullptr) {
    int inPipe[2], outPipe[2], errPipe[2];
    EXPECT_EQ(pipe(inPipe), 0);
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    std::string path = script ? scriptFile(script) : word ? word : "";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        if (in == ScriptFile) {
            int fd = open(path.c_str(), O_RDONLY);
            dup2(fd, 0);
            close(fd);
        } else {
            setUp(0, in, inPipe[0]);
        }
        setUp(1, out, outPipe[1]);
        dup2(errPipe[1], 2);
        char prog[] = "ludex";
        bool file = !path.empty() && in != ScriptFile;
        char *argv[] = {prog, file ? &path[0] : nullptr, nullptr};
        if (memoryCap) {
            // on top of what the child holds already (the harness, the test's own texts,
            // what earlier tests in this process left in the heap): only ludexMain's is capped
            rlim_t limit = memoryCap + addressSpace();
            struct rlimit cap = {limit, limit};
            setrlimit(RLIMIT_AS, &cap);
        }
        int status = ludexMain(file ? 2 : 1, argv);
        fflush(stderr);
        _exit(status);  // no exit handlers: the child's copy of the test harness stays quiet
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (write(inPipe[1], input.data(), input.size()) != (ssize_t)input.size()) ADD_FAILURE();
    close(inPipe[1]);
    Outcome run{-1, "", ""};
    run.out = readAll(outPipe[0]);  // the outputs here are small: no pipe fills up
    run.err = readAll(errPipe[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    if (script) unlink(path.c_str());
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

// The version comes from the build, so it is checked here rather than in a golden case.
TEST(LudexShell, VersionIsTheProjectVersion) {
    Outcome run = runShell(nullptr, Null, "", Pipe, "--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "ludex " PROJECT_VERSION "\n");
    EXPECT_EQ(run.err, "");
    run = runShell(nullptr, Null, "", Full, "--version");
    EXPECT_EQ(run.status, 1);
}

// Reaching the nesting limit costs memory in proportion to the text, not to the text
// times the depth: 40,000 nested while bodies (720 KB) fit in 64 MB of address space
// (each level holding its own copy would need some 700 MB). The sanitizers reserve far
// more address space than that, so there the cap is not set.
TEST(LudexShell, DeepNestingStaysWithinMemory) {
#if defined(LUDEX_TEST_ASAN)
    GTEST_SKIP() << "address space capped only without the sanitizers";
#endif
    // the braces match, or other text is glued to the outermost body, which each level's
    // body then ends with too: one more closing brace, a character and one ("x}", "!}",
    // "$}"), a lone $
    for (const char *last : {"$c", "$c}", "$c[set x x]}", "$c!}", "$c$}", "$c$"}) {
        std::string script =
            "set o \"while {== 1 1} {\"; set c \"}\"; set i 0\n"
            "while {< $i 4} {set o $o$o$o$o$o$o$o$o$o$o; set c $c$c$c$c$c$c$c$c$c$c; set i [+ $i 1]}\n"
            "set o $o$o$o$o; set c $c$c$c$c\n"
            "if {== 1 1} \"$o set a 1 " + std::string(last) + "\"\n";
        memoryCap = 64 << 20;
        Outcome run = runShell(script.c_str(), Null, "", Pipe);
        memoryCap = 0;
        EXPECT_EQ(run.status, 1) << last;
        EXPECT_EQ(run.out, "Evaluation nested too deeply (more than 1000 levels)\n") << last;
        EXPECT_EQ(run.err, "") << last;
    }
}

// A long line at the prompt and a long script file each run whole, and cost memory in
// proportion to their length: 4 MB of either fit in 64 MB of address space (capped only
// without the sanitizers), 80 MB end in "Out of memory". A script read from a pipe
// arrives in pieces and runs whole too.
TEST(LudexShell, LongInputRunsWholeWithinMemory) {
    std::string word(4 << 20, 'y');
    std::string text = "set a " + word + "; set b ok\n";
#if !defined(LUDEX_TEST_ASAN)
    memoryCap = 64 << 20;
#endif
    Outcome line = runShell(nullptr, Pipe, text, Pipe);
    Outcome file = runShell(("set a " + word + "\nputs [== $a " + word + "]\n").c_str(), Null, "", Pipe);
    memoryCap = 0;
    EXPECT_EQ(line.status, 0);
    EXPECT_EQ(line.out, "ludex> [0] ok\nludex> ");
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.out, "1\n");

    // More than the cap holds: exhausted memory, not a cut text nor an end of input.
#if !defined(LUDEX_TEST_ASAN)
    std::string huge = "set a " + std::string(80 << 20, 'y') + "\n";
    memoryCap = 64 << 20;
    Outcome hugeLine = runShell(huge.c_str(), ScriptFile, "", Pipe);
    Outcome hugeFile = runShell(huge.c_str(), Null, "", Pipe);
    memoryCap = 0;
    EXPECT_EQ(hugeLine.status, 1);
    EXPECT_EQ(hugeLine.out, "ludex> ");
    EXPECT_EQ(hugeLine.err, "Out of memory\n");
    EXPECT_EQ(hugeFile.status, 1);
    EXPECT_EQ(hugeFile.out, "");
    EXPECT_EQ(hugeFile.err, "Out of memory\n");

    // A script that runs out ends the program the same way, what it wrote kept.
    const char *doubling = "puts start; set a x; while {== 1 1} {set a $a$a}\n";
    memoryCap = 64 << 20;
    Outcome grownLine = runShell(nullptr, Pipe, doubling, Pipe);
    Outcome grownFile = runShell(doubling, Null, "", Pipe);
    memoryCap = 0;
    EXPECT_EQ(grownLine.status, 1);
    EXPECT_EQ(grownLine.out, "ludex> start\n");
    EXPECT_EQ(grownLine.err, "Out of memory\n");
    EXPECT_EQ(grownFile.status, 1);
    EXPECT_EQ(grownFile.out, "start\n");
    EXPECT_EQ(grownFile.err, "Out of memory\n");
#endif

    std::string script;
    for (int i = 0; i < 20000; i++) script += "set n " + std::to_string(i) + "\n";
    script += "puts $n\n";
    Outcome piped = runShell(nullptr, Pipe, script, Pipe, "/dev/stdin");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "19999\n");
    EXPECT_EQ(piped.err, "");
}

// A long script's prepared form is held a part at a time, and braces left open cost no
// table of their own: 4 MB of short commands, of open braces or of open brackets, each
// run in 40 MB of address space (each needed hundreds of MB before).
TEST(LudexShell, LongScriptsPrepareWithinMemory) {
#if defined(LUDEX_TEST_ASAN)
    GTEST_SKIP() << "address space capped only without the sanitizers";
#endif
    std::string lines;
    while (lines.size() < (4u << 20)) lines += "set a 1\n";
    lines += "puts $a\n";
    memoryCap = 40 << 20;  // ten times the script
    Outcome sets = runShell(lines.c_str(), Null, "", Pipe);
    Outcome braces = runShell(std::string(4 << 20, '{').c_str(), Null, "", Pipe);
    Outcome brackets = runShell(std::string(4 << 20, '[').c_str(), Null, "", Pipe);
    memoryCap = 0;
    EXPECT_EQ(sets.status, 0);
    EXPECT_EQ(sets.out, "1\n");
    EXPECT_EQ(sets.err, "");
    EXPECT_EQ(braces.status, 1);  // the text is one word, the name of no command
    EXPECT_EQ(braces.out.compare(0, 18, "No such command '{"), 0);
    EXPECT_EQ(braces.err, "");
    EXPECT_EQ(brackets.status, 1);  // the innermost bracket names no command
    EXPECT_EQ(brackets.err, "");
}

// The man pages name the same version (they are not generated, so they can fall behind).
TEST(LudexShell, ManPagesShowTheProjectVersion) {
    std::string here = __FILE__;
    std::string dir = here.substr(0, here.rfind('/')) + "/../../ludex/";
    for (const char *page : {"ludex.1", "ludex.3"}) {
        FILE *f = fopen((dir + page).c_str(), "r");
        ASSERT_NE(f, nullptr) << page;
        char line[256] = "";
        EXPECT_NE(fgets(line, sizeof line, f), nullptr);
        fclose(f);
        EXPECT_NE(std::string(line).find("\"ludex " PROJECT_VERSION "\""), std::string::npos) << page << ": " << line;
    }
}

}  // namespace
