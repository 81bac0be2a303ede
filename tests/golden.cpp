// Golden test runner: runs one case file against the built programs.
//
// A case file is a comment followed by sections, each opened by a header line
//   -- NAME --            or            -- NAME (FLAGS) --
// FLAGS (comma-separated): esc   decode \n \t \r \0 \a \b \f \v \\ \xHH and \*N{TEXT}
//                                (TEXT repeated N times);
//                          noeol drop the final newline of the body;
//                          any   expected output that is not checked.
// A case holds one or more groups, each a run of a program. An args section
// (program and arguments, blank-separated, '...' and "..." quote) opens a
// group; the sections after it up to the next args belong to that group:
// stdin, stdout, stderr, status (default 0), out:PATH (a file expected after
// the run), absent (paths that must not exist after the run). Any other name is
// an input file (a name ending in '/' is an empty directory): inside a group
// it is that group's own, before the first args it is shared by every group
// (a group's own file of the same name replaces it). Each group runs in a
// fresh directory holding its input files, so one input can be run in several
// dialects or with several options in one case:
//   -- in.c --
//   a/**/b
//   -- args --
//   kesp -P in.c
//   -- stdout --
//   ab
//   -- args --
//   kesp -P -A in.c
//   -- stdout --
//   a b
// Every group runs even when an earlier one fails; a failure names its group
// by number and args when the case has more than one.
//
// usage: golden --prog NAME=PATH ... CASEFILE

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <string>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTimeoutSeconds = 30;
// A program that writes without end must not fill the disk: no file it
// writes (its stdout and stderr included) may grow beyond this.
constexpr rlim_t kMaxFileBytes = 64u << 20;
// A diff shows at most this much of each line, and this many lines.
constexpr size_t kDiffLineChars = 300;
constexpr int kDiffLines = 100;

struct Section {
    std::string name;
    std::string body;
    bool any = false;
};

[[noreturn]] void fail_setup(const std::string &msg) {
    std::fprintf(stderr, "golden: %s\n", msg.c_str());
    std::exit(2);
}

std::string read_file(const std::string &path, bool *ok = nullptr) {
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (ok) *ok = false;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    if (ok) *ok = true;
    return out;
}

void write_file(const std::string &path, const std::string &data) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) fail_setup("cannot write " + path);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            int h = i + 2 < s.size() ? hexval(s[i + 1]) : -1;
            int l = h >= 0 ? hexval(s[i + 2]) : -1;
            if (l < 0) fail_setup("bad \\x escape");
            out += static_cast<char>(h * 16 + l);
            i += 2;
            break;
        }
        case '*': {
            size_t j = i + 1;
            unsigned long n = 0;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') n = n * 10 + (s[j++] - '0');
            size_t close = s.find('}', j);
            if (j >= s.size() || s[j] != '{' || close == std::string::npos)
                fail_setup("bad \\*N{TEXT} escape");
            std::string unit = decode(s.substr(j + 1, close - j - 1));
            out.reserve(out.size() + unit.size() * n);
            for (unsigned long k = 0; k < n; k++) out += unit;
            i = close;
            break;
        }
        default: fail_setup(std::string("unknown escape \\") + c);
        }
    }
    return out;
}

std::vector<Section> parse_case(const std::string &text) {
    std::vector<Section> secs;
    Section *cur = nullptr;
    std::vector<std::vector<std::string>> flags;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        size_t end = eol == std::string::npos ? text.size() : eol + 1;
        std::string line = text.substr(pos, end - pos);
        pos = end;
        std::string bare = line;
        if (!bare.empty() && bare.back() == '\n') bare.pop_back();
        if (bare.size() > 6 && bare.compare(0, 3, "-- ") == 0 &&
            bare.compare(bare.size() - 3, 3, " --") == 0) {
            std::string head = bare.substr(3, bare.size() - 6);
            std::vector<std::string> fl;
            size_t paren = head.find(" (");
            if (paren != std::string::npos && head.back() == ')') {
                std::string list = head.substr(paren + 2, head.size() - paren - 3);
                head = head.substr(0, paren);
                size_t a = 0;
                while (a <= list.size()) {
                    size_t b = list.find(',', a);
                    if (b == std::string::npos) b = list.size();
                    std::string f = list.substr(a, b - a);
                    while (!f.empty() && f.front() == ' ') f.erase(0, 1);
                    while (!f.empty() && f.back() == ' ') f.pop_back();
                    if (f != "esc" && f != "noeol" && f != "any") fail_setup("unknown flag " + f);
                    fl.push_back(f);
                    a = b + 1;
                }
            }
            secs.push_back(Section{head, "", false});
            flags.push_back(fl);
            cur = &secs.back();
            continue;
        }
        if (cur) cur->body += line;
    }
    for (size_t i = 0; i < secs.size(); i++) {
        for (const auto &f : flags[i]) {
            if (f == "noeol" && !secs[i].body.empty() && secs[i].body.back() == '\n')
                secs[i].body.pop_back();
        }
        for (const auto &f : flags[i]) {
            if (f == "esc") secs[i].body = decode(secs[i].body);
            if (f == "any") secs[i].any = true;
        }
    }
    return secs;
}

std::vector<std::string> split_args(const std::string &line) {
    std::vector<std::string> out;
    std::string cur;
    bool have = false;
    char quote = 0;
    for (char c : line) {
        if (quote) {
            if (c == quote) quote = 0;
            else cur += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            have = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (have) out.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (quote) fail_setup("unterminated quote in args");
    if (have) out.push_back(cur);
    return out;
}

void make_parents(const std::string &path) {
    for (size_t i = 1; i < path.size(); i++) {
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    chmod(path, 0755);
    return remove(path);
}

// Shows bytes that a terminal would hide, so that a diff of blanks, CRs and
// NULs reads; a long line is cut, keeping its end of line.
std::string visible(const std::string &line) {
    std::string s = line;
    if (s.size() > kDiffLineChars) {
        bool eol = s.back() == '\n';
        s = s.substr(0, kDiffLineChars) + "[... " + std::to_string(line.size() - kDiffLineChars) +
            " more bytes]" + (eol ? "\n" : "");
    }
    std::string out;
    char buf[8];
    for (unsigned char c : s) {
        if (c == '\n') out += "$\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        else if (c < 32 || c >= 127) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out;
}

std::vector<std::string> lines_of(const std::string &s) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t eol = s.find('\n', pos);
        size_t end = eol == std::string::npos ? s.size() : eol + 1;
        out.push_back(s.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// A line diff: LCS for outputs of modest size, else the first differing line.
void print_diff(const std::string &what, const std::string &want, const std::string &got) {
    std::printf("--- %s: expected\n+++ %s: actual\n", what.c_str(), what.c_str());
    auto a = lines_of(want), b = lines_of(got);
    size_t n = a.size(), m = b.size();
    if (n * m > 4000000) {
        size_t i = 0;
        while (i < n && i < m && a[i] == b[i]) i++;
        std::printf("first difference at line %zu\n", i + 1);
        if (i < n) std::printf("- %s", visible(a[i]).c_str());
        if (i < m) std::printf("+ %s", visible(b[i]).c_str());
        std::printf("\n");
        return;
    }
    std::vector<std::vector<unsigned>> L(n + 1, std::vector<unsigned>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            L[i][j] = a[i] == b[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
    size_t i = 0, j = 0;
    for (int shown = 0; i < n || j < m; shown++) {
        if (shown == kDiffLines) {
            std::printf("[... diff cut after %d lines]\n", kDiffLines);
            break;
        }
        if (i < n && j < m && a[i] == b[j]) {
            std::printf("  %s", visible(a[i]).c_str());
            i++, j++;
        } else if (j < m && (i == n || L[i][j + 1] >= L[i + 1][j])) {
            std::printf("+ %s", visible(b[j++]).c_str());
        } else {
            std::printf("- %s", visible(a[i++]).c_str());
        }
    }
    std::printf("\n");
}

// The program runs in the case's own folder, so a path relative to where the
// runner was started is made absolute first.
std::string absolute(const std::string &path) {
    if (path.empty() || path[0] == '/') return path;
    char *cwd = getcwd(nullptr, 0);
    if (!cwd) fail_setup(std::string("cannot find the current folder: ") + std::strerror(errno));
    std::string out = std::string(cwd) + "/" + path;
    std::free(cwd);
    return out;
}

// What a child that failed before or at exec tells the runner.
struct StartFailure {
    int exec_stage;  // 0: setting up its files and folder, 1: exec itself
    int error;       // errno
};

// The command line: the programs by name, and the case file.
struct Options {
    std::map<std::string, std::string> progs;
    std::string case_path;
};

Options parse_options(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--prog" && i + 1 < argc) {
            std::string v = argv[++i];
            size_t eq = v.find('=');
            if (eq == std::string::npos) fail_setup("--prog wants NAME=PATH");
            o.progs[v.substr(0, eq)] = v.substr(eq + 1);
        } else {
            o.case_path = a;
        }
    }
    if (o.case_path.empty()) fail_setup("usage: golden --prog NAME=PATH ... CASEFILE");
    return o;
}

// One group of a case: a run of a program and what it must leave behind. The
// sections stay in the case's list, which outlives the run.
struct Run {
    std::string label;  // names the group in failures; empty in a case of one group
    std::vector<std::string> args;
    std::vector<const Section *> inputs;  // the group's own input files
    std::string stdin_data;
    const Section *want_out = nullptr, *want_err = nullptr;
    int want_status = 0;
    std::vector<std::pair<std::string, const Section *>> out_files;
    std::vector<std::string> absent;
};

// A case: the input files shared by every group, and the groups in order.
struct Case {
    std::vector<const Section *> inputs;
    std::vector<Run> runs;
};

bool is_input(const Section &s) {
    static const char *const group_names[] = {"args", "stdin", "stdout", "stderr", "status", "absent"};
    for (const char *n : group_names)
        if (s.name == n) return false;
    return s.name.compare(0, 4, "out:") != 0;
}

// Files a group section into the run; a section met twice in one group is
// most likely a forgotten args line, so it is refused.
void add_to_run(Run &r, const Section &s, std::vector<std::string> &seen) {
    if (s.name != "absent" && s.name.compare(0, 4, "out:") != 0) {
        for (const auto &n : seen)
            if (n == s.name) fail_setup("two " + s.name + " sections in one group (" + r.label + ")");
        seen.push_back(s.name);
    }
    if (s.name == "stdin") r.stdin_data = s.body;
    else if (s.name == "stdout") r.want_out = &s;
    else if (s.name == "stderr") r.want_err = &s;
    else if (s.name == "status") r.want_status = std::atoi(s.body.c_str());
    else if (s.name.compare(0, 4, "out:") == 0) r.out_files.emplace_back(s.name.substr(4), &s);
    else {
        for (auto &l : split_args(s.body)) r.absent.push_back(l);
    }
}

// Sorts the case's sections: each args opens a group that the sections after
// it belong to; an input file before the first args is shared by all groups.
Case collect_case(const std::vector<Section> &secs) {
    Case c;
    std::vector<std::string> seen;
    for (const auto &s : secs) {
        if (is_input(s)) {
            (c.runs.empty() ? c.inputs : c.runs.back().inputs).push_back(&s);
        } else if (s.name == "args") {
            Run r;
            r.args = split_args(s.body);
            if (r.args.empty()) fail_setup("empty args section");
            std::string line = s.body;
            while (!line.empty() && line.back() == '\n') line.pop_back();
            r.label = "group " + std::to_string(c.runs.size() + 1) + " (" + line + ")";
            c.runs.push_back(r);
            seen.clear();
        } else if (c.runs.empty()) {
            fail_setup(s.name + " section before the first args");
        } else {
            add_to_run(c.runs.back(), s, seen);
        }
    }
    if (c.runs.empty()) fail_setup("case has no args section");
    if (c.runs.size() == 1) c.runs[0].label.clear();
    return c;
}

// The input files of a group: its own, and the shared ones it does not replace.
std::vector<const Section *> inputs_of(const Case &c, const Run &r) {
    std::vector<const Section *> out = r.inputs;
    for (const Section *s : c.inputs) {
        bool replaced = false;
        for (const Section *own : r.inputs) replaced = replaced || own->name == s->name;
        if (!replaced) out.push_back(s);
    }
    return out;
}

std::string scratch_base() {
    const char *tmp_env = std::getenv("TMPDIR");
    return tmp_env && *tmp_env ? tmp_env : "/tmp";
}

void remove_folder(const std::string &root);

// A runner that was killed (by a timeout of ctest, say) leaves its folder
// behind. Folders are named golden.PID.XXXXXX, so one whose runner is gone
// is removed by the next runner.
void sweep_stale_folders() {
    std::string base = scratch_base();
    DIR *d = opendir(base.c_str());
    if (!d) return;
    uid_t me = getuid();
    while (struct dirent *e = readdir(d)) {
        char *end;
        if (std::strncmp(e->d_name, "golden.", 7) != 0) continue;
        long pid = std::strtol(e->d_name + 7, &end, 10);
        if (end == e->d_name + 7 || *end != '.' || pid <= 0) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::string path = base + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me)
            remove_folder(path);
    }
    closedir(d);
}

// A fresh folder under $TMPDIR (else /tmp) holding work/ with the input files
// and the run's stdin; its path is returned.
std::string make_folder(const std::vector<const Section *> &inputs, const std::string &stdin_data) {
    std::string base_tmpl = scratch_base() + "/golden." + std::to_string(getpid()) + ".XXXXXX";
    std::vector<char> tb(base_tmpl.begin(), base_tmpl.end());
    tb.push_back('\0');
    char *root_c = mkdtemp(tb.data());
    if (!root_c) fail_setup("mkdtemp failed in " + scratch_base());
    std::string root = root_c;
    std::string work = root + "/work";
    mkdir(work.c_str(), 0755);
    for (const Section *s : inputs) {
        std::string path = work + "/" + s->name;
        make_parents(path);
        if (!s->name.empty() && s->name.back() == '/') mkdir(path.c_str(), 0755);
        else write_file(path, s->body);
    }
    write_file(root + "/stdin", stdin_data);
    return root;
}

void remove_folder(const std::string &root) {
    nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// The child's side of start_program: its files, its folder, then exec; on a
// failure it tells the runner why through report.
[[noreturn]] void exec_program(const std::string &prog_path, const std::vector<std::string> &args,
                               const std::string &root, int report) {
    auto fail_start = [&](int exec_stage) {
        StartFailure f{exec_stage, errno};
        ssize_t n = write(report, &f, sizeof f);
        (void)n;  // the runner reports a missing record as a start failure too
        _exit(127);
    };
    int in = open((root + "/stdin").c_str(), O_RDONLY);
    int out = open((root + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((root + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir((root + "/work").c_str()) != 0) fail_start(0);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    struct rlimit fsize = {kMaxFileBytes, kMaxFileBytes};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) fail_start(0);
    std::vector<char *> av;
    av.push_back(const_cast<char *>(prog_path.c_str()));
    for (size_t i = 1; i < args.size(); i++) av.push_back(const_cast<char *>(args[i].c_str()));
    av.push_back(nullptr);
    // Character classes (the token dump's printable test) must not follow the
    // locale of whoever runs the tests.
    setenv("LC_ALL", "C", 1);
    execv(prog_path.c_str(), av.data());
    fail_start(1);
    _exit(127);
}

// Starts the program in root's work folder and returns its pid; a program
// that cannot be started ends the runner with a setup failure.
pid_t start_program(const std::string &prog, const std::vector<std::string> &args,
                    const std::string &root) {
    std::string prog_path = absolute(prog);
    // The write end closes at a successful exec, so a read that gets nothing
    // means the program started; otherwise the child sends why it did not.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) fail_setup("pipe failed");
    pid_t pid = fork();
    if (pid < 0) fail_setup("fork failed");
    if (pid == 0) {
        close(report[0]);
        exec_program(prog_path, args, root, report[1]);
    }
    close(report[1]);
    StartFailure start{};
    ssize_t got;
    do got = read(report[0], &start, sizeof start);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got != 0) {
        waitpid(pid, nullptr, 0);
        remove_folder(root);
        std::string why = got == sizeof start ? std::strerror(start.error) : "no report";
        if (got == sizeof start && !start.exec_stage) fail_setup("cannot prepare the run: " + why);
        fail_setup("cannot run " + prog + ": " + why);
    }
    return pid;
}

// How the program ended.
struct Ending {
    int status = 0;  // as waitpid gives it
    bool timed_out = false;
};

Ending wait_program(pid_t pid) {
    Ending e;
    for (int waited = 0;; waited++) {
        pid_t r = waitpid(pid, &e.status, WNOHANG);
        if (r == pid) break;
        if (waited >= kTimeoutSeconds * 100) {
            kill(pid, SIGKILL);
            waitpid(pid, &e.status, 0);
            e.timed_out = true;
            break;
        }
        usleep(10000);
    }
    return e;
}

// Compares the run's ending, outputs and files with what the case expects,
// printing each difference; returns how many there are.
int check_run(const Run &r, const Ending &e, const std::string &root) {
    std::string work = root + "/work";
    // "FAIL: ..." in a case of one group, "FAIL in group 2 (ARGS): ..." in one of several.
    const char *in = r.label.empty() ? "" : " in ";
    const char *group = r.label.c_str();
    int failures = 0;
    if (e.timed_out) {
        std::printf("FAIL%s%s: no exit within %d seconds\n", in, group, kTimeoutSeconds);
        failures++;
    } else if (WIFSIGNALED(e.status)) {
        std::printf("FAIL%s%s: killed by signal %d\n", in, group, WTERMSIG(e.status));
        failures++;
    } else if (WEXITSTATUS(e.status) != r.want_status) {
        std::printf("FAIL%s%s: exit status %d, expected %d\n", in, group, WEXITSTATUS(e.status),
                    r.want_status);
        failures++;
    }
    auto check = [&](const std::string &what, const Section *want, const std::string &got) {
        if (want && want->any) return;
        std::string w = want ? want->body : "";
        if (w != got) {
            print_diff(r.label.empty() ? what : r.label + " " + what, w, got);
            failures++;
        }
    };
    check("stdout", r.want_out, read_file(root + "/stdout"));
    check("stderr", r.want_err, read_file(root + "/stderr"));
    for (auto &[name, sec] : r.out_files) {
        bool ok;
        std::string got = read_file(work + "/" + name, &ok);
        if (!ok) {
            std::printf("FAIL%s%s: expected file %s was not written\n", in, group, name.c_str());
            failures++;
        } else check(name, sec, got);
    }
    for (auto &name : r.absent) {
        struct stat st;
        if (lstat((work + "/" + name).c_str(), &st) == 0) {
            std::printf("FAIL%s%s: %s exists but should not\n", in, group, name.c_str());
            failures++;
        }
    }
    return failures;
}

// Runs one group in a folder of its own and returns how many of its
// expectations failed.
int run_group(const Options &opts, const Case &c, const Run &run) {
    auto prog = opts.progs.find(run.args[0]);
    if (prog == opts.progs.end()) fail_setup("unknown program " + run.args[0]);
    std::string root = make_folder(inputs_of(c, run), run.stdin_data);
    Ending ending = wait_program(start_program(prog->second, run.args, root));
    int failures = check_run(run, ending, root);
    remove_folder(root);
    return failures;
}

}  // namespace

int main(int argc, char **argv) {
    Options opts = parse_options(argc, argv);
    sweep_stale_folders();
    bool ok;
    std::string text = read_file(opts.case_path, &ok);
    if (!ok) fail_setup("cannot read " + opts.case_path);
    std::vector<Section> secs = parse_case(text);
    Case c = collect_case(secs);
    int failures = 0;
    for (const Run &run : c.runs) failures += run_group(opts, c, run);
    return failures ? 1 : 0;
}
