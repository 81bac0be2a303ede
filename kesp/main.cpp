// kesp: command line, diagnostics, the preprocessed-output writer and the token dump.
#include "kesp.h"

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

// ======================================================================
// Settings and diagnostics
// ======================================================================

int alltok;
int dialect;
int debug_mode;
int p_flag;
int exit_code;
char *outfile;
FILE *ofd;
char *include_paths[INCLUDE_SLOTS];

namespace {

// -M: the run writes a make rule instead of its text, naming the files opened
// through #include (each once, in first-opened order) after the input.
bool make_rule;
std::vector<std::string> rule_files;
std::unordered_set<std::string> rule_seen;


const char USAGE[] = "Usage: kesp -E -0 -Dxxx -Uxxx -Ixxx infile -o outfile";

// All output goes through this buffer: one copy per token, no stdio call per token.
char obuf[1 << 16];
size_t olen;

// Hands the buffer to ofd; false when the write failed.
bool out_write()
{
    size_t n = olen;
    olen = 0;
    return !n || !ofd || fwrite(obuf, 1, n, ofd) == n;
}

// Output that was not written must never pass for success: a failed write ends the run.
void out_flush()
{
    if (!out_write())
        cfatal("Cannot write output file");
}

inline void out_char(int c)
{
    if (olen == sizeof obuf)
        out_flush();
    obuf[olen++] = (char)c;
}

// Returns the number of characters written.
inline int out_str(const char *s)
{
    const char *start = s;
    while (*s) {
        if (olen == sizeof obuf)
            out_flush();
        obuf[olen++] = *s++;
    }
    return (int)(s - start);
}

// A token's text: s is curword or another buffer whose size is a multiple of 8
// and holds the NUL, so it is copied eight bytes at a time, up to the NUL.
inline int out_word(const char *s)
{
    if (olen + WORD_MAX + 1 + 8 > sizeof obuf)
        out_flush();
    char *d = obuf + olen;
    size_t n = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (;;) {
        uint64_t w;
        memcpy(&w, s + n, 8);
        memcpy(d + n, &w, 8);
        // The lowest marked byte is the first NUL.
        uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
        if (zero) {
            n += (size_t)__builtin_ctzll(zero) / 8;
            break;
        }
        n += 8;
    }
#else
    while ((d[n] = s[n]) != 0)
        n++;
#endif
    olen += n;
    return (int)n;
}

// n characters of s, which may be more than the buffer holds.
inline void out_bytes(const char *s, size_t n)
{
    for (;;) {
        size_t room = sizeof obuf - olen;
        if (n <= room) {
            memcpy(obuf + olen, s, n);
            olen += n;
            return;
        }
        memcpy(obuf + olen, s, room);
        olen += room;
        s += room;
        n -= room;
        out_flush();
    }
}

void out_num(long long v)
{
    char num[24];
    char *p = num + sizeof num;
    unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
    *--p = 0;
    do
        *--p = (char)('0' + u % 10);
    while (u /= 10);
    if (v < 0)
        *--p = '-';
    out_str(p);
}

// A name left-aligned in 16 columns, then a colon.
void out_name(const char *name)
{
    int n = out_str(name);
    while (n++ < 16)
        out_char(' ');
    out_char(':');
}

}  // namespace

unsigned diag_count;

void cmsg(const char *kind, const char *text)
{
    diag_count++;
    if (c_fname && (c_fname[0] || c_lineno != 0))
        fprintf(stderr, "%s:%d: ", c_fname, c_lineno);
    if (kind && kind[0])
        fprintf(stderr, "%s: %s\n", kind, text);
    else
        fprintf(stderr, "%s\n", text);
}

void cfatal(const char *text)
{
    out_write();  // what was written so far stays in the output
    cmsg("KESP-FATAL error", text);
    exit(255);
}

void cerror(const char *text)
{
    exit_code = 1;
    cmsg("error", text);
}

void cwarn(const char *text)
{
    cmsg("warning", text);
}

// ======================================================================
// Macros from the command line
// ======================================================================

// NAME or NAME=VALUE; the value is stored verbatim (no trailing space).
void define_macro(char *arg)
{
    const char *value = "1";
    char *eq = strchr(arg, '=');
    if (eq) {
        *eq = 0;
        value = eq + 1;
    }
    undefine_macro(arg);
    size_t len = strlen(value);
    macro_def *m = alloc_record(len + 1);
    if (!m)
        cfatal("Out of memory");
    memcpy(m->text, value, len + 1);
    set_entry(0, arg, m);
}

// A record still being read is released by the reader when its text ends.
void undefine_macro(const char *name)
{
    macro_def *m = (macro_def *)read_entry(0, name);
    if (!m)
        return;
    set_entry(0, name, nullptr);
    drop_record(m);
}

// ======================================================================
// Driver
// ======================================================================

namespace {

// Opens a file to read; a directory opens as a stream that reads nothing, so
// it counts as a file that cannot be opened.
FILE *open_readable(const char *path, const char *mode)
{
    FILE *f = fopen(path, mode);
    struct stat st;
    if (f && (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
        fclose(f);
        return nullptr;
    }
    return f;
}

[[noreturn]] void usage()
{
    cfatal(USAGE);
}

// The value of -D, -I, -U or -o: the rest of the argument, else the next one.
char *option_value(char **argv, int argc, int *i)
{
    if (argv[*i][2])
        return argv[*i] + 2;
    if (*i + 1 >= argc)
        usage();
    return argv[++*i];
}

void open_input(char *name)
{
    if (curfile)
        usage();
    curfile = open_readable(name, "r");
    c_fname = name;
    c_lineno = 1;
    if (!curfile)
        cfatal("Cannot open input file");
}

void predefine(const char *name)
{
    std::string copy(name);
    define_macro(copy.data());
}

// A file name as make reads it in a rule: a blank, a tab or '#' escaped with a
// backslash (the backslashes before it doubled, so that they stay), '$' as
// "$$". A newline cannot be written: the name is left out, with an error.
bool make_name(const std::string &name, std::string *out)
{
    out->clear();
    size_t backslashes = 0;
    for (char c : name) {
        if (c == '\n')
            return false;
        if (c == ' ' || c == '\t' || c == '#') {
            out->append(backslashes, '\\');
            out->push_back('\\');
        } else if (c == '$') {
            out->push_back('$');
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
        out->push_back(c);
    }
    return true;
}

// Lines of the rule stay under 80 columns, the closing backslash included,
// where the names allow.
constexpr size_t RULE_WIDTH = 79;

// BASE.o: the input's name without its directory and last suffix (a leading
// dot begins no suffix), then the input and the files it included.
void write_rule(const char *input)
{
    const char *base = strrchr(input, '/');
    base = base ? base + 1 : input;
    const char *dot = strrchr(base, '.');
    std::string target(base, dot && dot != base ? (size_t)(dot - base) : strlen(base));
    target += ".o";
    std::string line, name;
    make_name(target, &line);
    line += ':';
    rule_files.insert(rule_files.begin(), input);
    for (const std::string &file : rule_files) {
        if (!make_name(file, &name)) {
            cerror("File name with a newline left out of the make rule");
            continue;
        }
        // The target and the input share the first line, however long.
        if (&file != &rule_files[0] && line.size() + 1 + name.size() + 2 > RULE_WIDTH) {
            out_str(line.c_str());
            out_str(" \\\n");
            line.clear();
        }
        line += ' ';
        line += name;
    }
    out_str(line.c_str());
    out_char('\n');
}

const char HELP[] =
    "Usage: kesp [options] infile\n"
    "Preprocess one C file to standard output (or to -o FILE).\n"
    "  -o FILE         write the output to FILE\n"
    "  -D NAME[=TEXT]  define a macro (its text is 1 when none is given)\n"
    "  -U NAME         remove a macro\n"
    "  -I DIR          search DIR for include files (at most five)\n"
    "  -P              no line markers\n"
    "  -T              re-lay the tokens out, indented by brace depth\n"
    "  -d              token dump; -d -d shows each piece of a literal\n"
    "  -M              write the make rule BASE.o: infile and the files it\n"
    "                  includes, in place of the output\n"
    "  -A              ANSI dialect\n"
    "  -K              K&R dialect (the later of -A and -K wins)\n"
    "  -0              8086 target: defines __QUELM__ __VELD_16__ __8086__\n"
    "  -3              i386 target: defines __QUELM__ __VELD_32__ __i386__\n"
    "  -O              define __OPTIMISED__\n"
    "  -c              define __CALLER_SAVES__\n"
    "  -f              define __FIRST_ARG_IN_AX__\n"
    "  -C              accepted; only warns\n"
    "  --help          show this help\n"
    "  --version       show the version\n"
    "Options act in command-line order. A value follows its letter (-DX=1)\n"
    "or comes as the next argument (-D X=1); a letter without a value acts\n"
    "alone, so -Pd is -P.\n";

const char VERSION[] = "kesp " PROJECT_VERSION "\n";

// The only long options, matched whole; every other "--..." is an unknown option.
struct long_option {
    const char *name;
    const char *text;  // written to standard output, which ends the run
};

constexpr long_option long_options[] = {
    {"--help", HELP},
    {"--version", VERSION},
};

// Writes text and ends the run at once: status 0, or 255 when it could not be written.
[[noreturn]] void show(const char *text)
{
    fputs(text, stdout);
    exit(fflush(stdout) == 0 && !ferror(stdout) ? 0 : 255);
}

void add_include_dir(char *dir)
{
    int slot = 0;
    while (slot < INCLUDE_SLOTS && include_paths[slot])
        slot++;
    if (slot == INCLUDE_SLOTS)
        cfatal("Too many items in include path for KESP");
    include_paths[slot] = dir;
}

// The target macros, in this order; with both -0 and -3, __QUELM__ is defined twice.
void target_8086(char *)
{
    predefine("__QUELM__");
    predefine("__VELD_16__");
    predefine("__8086__");
}

void target_i386(char *)
{
    predefine("__QUELM__");
    predefine("__VELD_32__");
    predefine("__i386__");
}

void set_outfile(char *name)
{
    if (outfile)
        usage();
    outfile = name;
}

// An option letter (the character after the '-') and what it does. A value
// option is given its value (option_value); the others look at nothing after
// their letter and are given null.
struct option {
    char letter;
    bool takes_value;
    void (*act)(char *value);
};

constexpr option options[] = {
    {'0', false, target_8086},
    {'3', false, target_i386},
    {'A', false, [](char *) { dialect = 2; }},
    {'K', false, [](char *) { dialect = 1; }},
    {'C', false, [](char *) { cwarn("-C not implemented"); }},
    {'D', true, define_macro},
    {'U', true, [](char *name) { undefine_macro(name); }},
    {'M', false, [](char *) { make_rule = true; }},
    {'I', true, add_include_dir},
    {'O', false, [](char *) { predefine("__OPTIMISED__"); }},
    {'P', false, [](char *) { p_flag++; }},
    {'T', false, [](char *) { alltok = 0; }},
    {'c', false, [](char *) { predefine("__CALLER_SAVES__"); }},
    {'d', false, [](char *) { debug_mode++; }},
    {'f', false, [](char *) { predefine("__FIRST_ARG_IN_AX__"); }},
    {'o', true, set_outfile},
};

// The option whose letter is c, or null (for a bare "-" too: c is then the NUL).
const option *find_option(char c)
{
    for (const option &o : options)
        if (o.letter == c)
            return &o;
    return nullptr;
}

// Acts on the arguments from left to right: options as they come (so macro
// options act in command-line order), every other argument as the input.
void read_command_line(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        char *arg = argv[i];
        for (const long_option &l : long_options)
            if (!strcmp(arg, l.name))
                show(l.text);
        if (arg[0] != '-') {
            open_input(arg);
            continue;
        }
        const option *o = find_option(arg[1]);
        if (!o) {
            fprintf(stderr, "KESP Unknown option %s\n", arg);
            usage();
        }
        o->act(o->takes_value ? option_value(argv, argc, &i) : nullptr);
    }
    if (!curfile)
        usage();
}

// Opens -o's file, or takes standard output; only once the command line and
// the input have been accepted, so that a failed run creates no file.
void open_output()
{
    if (!outfile) {
        ofd = stdout;
        return;
    }
    // Opening for writing would truncate the source before it is read.
    struct stat in_st, out_st;
    if (stat(outfile, &out_st) == 0 && fstat(fileno(curfile), &in_st) == 0 &&
        in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino)
        cfatal("Output file is the input file");
    ofd = fopen(outfile, "w");
    if (!ofd)
        cfatal("Cannot open output file");
}

// -M: a normal run whose text goes nowhere (the same files are read and the
// same diagnostics made), then the rule in its place.
void make_rule_run()
{
    FILE *to = ofd;
    ofd = nullptr;
    rule_seen.insert(c_fname);
    print_toks_kesp();
    out_write();
    ofd = to;
    write_rule(c_fname);
}

// Reads the whole input into the output: the make rule, the token dump or the
// preprocessed text.
void run()
{
    if (make_rule) {
        make_rule_run();
    } else if (debug_mode) {
        // Only the token dump classifies characters: the locale is read for it alone.
        setlocale(LC_CTYPE, "");
        print_toks_raw();
    } else {
        print_toks_kesp();
    }
}

// A write that failed anywhere, up to the close, fails the run.
void close_output()
{
    out_flush();
    if (fflush(ofd) != 0 || ferror(ofd) || (outfile && fclose(ofd) != 0))
        cfatal("Cannot write output file");
}

}  // namespace

int main(int argc, char **argv)
{
    alltok = 1;
    read_command_line(argc, argv);
    open_output();
    run();
    close_output();
    exit(exit_code);
}

// ======================================================================
// Preprocessed output writer
// ======================================================================

namespace {

int last_line = -1;        // source line the output is on (0 or less: unknown)
int last_file = -1;        // file_id of the inclusion last_line belongs to
int outpos;                // characters on the current output line

void pr_indent(int n)
{
    if (n > 10)
        n = 10;
    for (int i = 0; i < n; i++)
        out_char('\t');
}

void put_text(const char *s)
{
    outpos += out_str(s);
}

// Text of curword or of another token of at most WORD_MAX characters.
void put_word(const char *s)
{
    outpos += out_word(s);
}

// Reads the pieces (TK_STR) of the literal whose opening quote gettok returned
// last and hands each to put in curword. Returns the token that came after
// them, not handed over: the closing quote or the newline, which end the
// literal, or TK_EOF, which leaves it open (reading on gives the rest).
template <class Put>
inline int literal_pieces(Put put)
{
    int t;
    literal_runs = 1;  // the pieces are written one after the other: runs read the same
    while ((t = gettok()) == TK_STR)
        put(curword);
    literal_runs = 0;
    return t;
}

// Whether hash_line has something to do: a new line, a new file, or no position yet.
inline bool line_moved()
{
    return c_lineno != last_line || last_file != file_id || last_line <= 0;
}

}  // namespace

// The token codes print_toks_kesp writes as their text, spaced, and nothing
// more: all but those it singles out.
constexpr struct writer_plain_codes {
    bool plain[TK_WHILE + 1];
    constexpr writer_plain_codes() : plain()
    {
        for (int t = 0; t <= TK_WHILE; t++)
            plain[t] = true;
        const int special[] = {TK_COPY, '\n', TK_STR, TK_LINE, TK_FILE, '"', '\'',
                               '{', '}', '(', ')', ';', TK_CASE, TK_DEFAULT};
        for (int t : special)
            plain[t] = false;
    }
} writer_plain_table;
constexpr const bool (&writer_plain)[TK_WHILE + 1] = writer_plain_table.plain;

// Brings the output to the reader's position (c_lineno in file_id's file): ends
// the open output line, writes newlines up to that line (at most three without
// -P, none under -d), and a line marker for what is left or for a new file
// (never under -P). Changes last_line, last_file and outpos.
void hash_line()
{
    if (!line_moved())
        return;
    // Each inclusion is a file of its own, even when a name comes again.
    if (last_file != file_id)
        last_line = -1;
    if (outpos) {
        out_char('\n');
        outpos = 0;
        if (last_line > 0)
            last_line++;
    }
    while (c_lineno > last_line && last_line > 0 && debug_mode == 0 &&
           (p_flag || c_lineno <= last_line + 3)) {
        out_char('\n');
        last_line++;
    }
    if (p_flag == 0 && (c_lineno != last_line || last_line <= 0)) {
        out_str("# ");
        out_num(c_lineno);
        if (last_line <= 0) {
            out_str(" \"");
            out_str(c_fname);
            out_char('"');
        }
        out_char('\n');
    }
    last_file = file_id;
    last_line = c_lineno;
}

namespace {

// Where the writer is in the layout of -T: the braces and case labels open, and
// the parentheses open since the last ';' (their lines are indented once more).
struct layout {
    int depth = 0, parens = 0;
};

// What comes before a token: a space after text on the line, else the line's
// indentation.
inline void separate(const layout &at)
{
    if (outpos) {
        out_char(' ');
        outpos++;
    } else {
        pr_indent(at.parens ? at.depth + 1 : at.depth);
    }
}

// separate for a token that moves the layout: a closing one is indented as
// what it closes, an opening one changes what follows.
inline void lay_out(layout &at, int tok)
{
    if (tok == '}' || tok == TK_CASE || tok == TK_DEFAULT)
        at.depth--;
    if (tok == ')')
        at.parens--;
    separate(at);
    if (tok == '{' || tok == TK_CASE || tok == TK_DEFAULT)
        at.depth++;
    if (tok == ';')
        at.parens = 0;
    if (tok == '(')
        at.parens++;
}

// A directive line kept as it stands (TK_COPY, its text in curword), on a line
// of its own.
void put_copied_line()
{
    if (outpos) {
        out_char('\n');
        last_line++;
    }
    outpos = 0;
    last_line++;
    out_char('#');
    out_str(curword);
    out_char('\n');
}

// __FILE__: the name may be longer than curword holds, so it is written directly.
void put_file_name()
{
    out_char('"');
    put_text(c_fname);
    out_char('"');
    outpos += 2;
}

// __LINE__: the reader's line.
void put_line_number()
{
    char number[16];  // a multiple of 8, as out_word reads
    snprintf(number, sizeof number, "%d", c_lineno);
    put_word(number);
}

// After an opening quote: the literal's pieces and what ends it. An end of input
// met here (an expansion that ends the input inside its literal) is empty text:
// the next token ends the literal.
void put_literal_rest()
{
    if (literal_pieces(put_word) != '\n')
        put_word(curword);
}

// One of the tokens writer_plain singles out, at the layout at.
inline void put_special(layout &at, int tok)
{
    if (tok == TK_COPY) {
        put_copied_line();
        return;
    }
    if (tok == '\n') {
        cwarn("newline received from tokeniser!");
        return;
    }
    if (tok == TK_STR) {
        put_word(curword);
        return;
    }
    if (alltok == 0)
        lay_out(at, tok);
    if (tok == TK_FILE) {
        put_file_name();
        return;
    }
    if (tok == TK_LINE) {
        put_line_number();
        return;
    }
    put_word(curword);
    if (tok == '"' || tok == '\'')
        put_literal_rest();
}

}  // namespace

// Writes the preprocessed output: every token of gettok up to the end of input,
// spaced as read (or laid out by brace depth under -T), with hash_line keeping
// the lines in step. Consumes the input; owns nothing.
void print_toks_kesp()
{
    layout at;
    // Unless laid out by -T, a keyword is written as its text, as any word.
    keyword_text_only = 1;
    hash_line();
    for (;;) {
        const char *text;
        if (size_t n = plain_text(&text)) {
            if (line_moved())
                hash_line();
            out_bytes(text, n);
            outpos += (int)n;
            continue;
        }
        int tok = gettok();
        if (tok == TK_EOF)
            break;
        if (line_moved())
            hash_line();
        if ((unsigned)tok < sizeof writer_plain && writer_plain[tok]) {
            if (alltok == 0)
                separate(at);
            put_word(curword);
            continue;
        }
        put_special(at, tok);
    }
    keyword_text_only = 0;
    if (outpos)
        out_char('\n');
    outpos = 0;
}

// ======================================================================
// Token dump
// ======================================================================

namespace {

// The dump's names, each written once as its enumerator. Each table must hold
// its block's codes from first to last in order (static_assert below), so a
// code inserted into a block in kesp.h, or a name dropped or moved here, fails
// the build instead of dumping as UNKNOWN. Not caught: a code appended after
// a block's last one, which must become the block's end here and in token_txn.
struct code_name {
    int code;
    const char *name;
};
#define CODE_NAME(code) {code, #code}

constexpr code_name kind_names[] = {
    CODE_NAME(TK_WSPACE), CODE_NAME(TK_WORD), CODE_NAME(TK_NUM), CODE_NAME(TK_FLT),
    CODE_NAME(TK_QUOT), CODE_NAME(TK_STR), CODE_NAME(TK_FILE), CODE_NAME(TK_LINE),
    CODE_NAME(TK_COPY),
};

constexpr code_name op_names[] = {
    CODE_NAME(TK_NE_OP), CODE_NAME(TK_MOD_ASSIGN), CODE_NAME(TK_AND_OP),
    CODE_NAME(TK_AND_ASSIGN), CODE_NAME(TK_MUL_ASSIGN), CODE_NAME(TK_INC_OP),
    CODE_NAME(TK_ADD_ASSIGN), CODE_NAME(TK_DEC_OP), CODE_NAME(TK_SUB_ASSIGN),
    CODE_NAME(TK_PTR_OP), CODE_NAME(TK_ELLIPSIS), CODE_NAME(TK_DIV_ASSIGN),
    CODE_NAME(TK_LEFT_OP), CODE_NAME(TK_LEFT_ASSIGN), CODE_NAME(TK_LE_OP),
    CODE_NAME(TK_EQ_OP), CODE_NAME(TK_GE_OP), CODE_NAME(TK_RIGHT_OP),
    CODE_NAME(TK_RIGHT_ASSIGN), CODE_NAME(TK_XOR_ASSIGN), CODE_NAME(TK_OR_ASSIGN),
    CODE_NAME(TK_OR_OP),
};

constexpr code_name key_names[] = {
    CODE_NAME(TK_AUTO), CODE_NAME(TK_BREAK), CODE_NAME(TK_CASE), CODE_NAME(TK_CHAR),
    CODE_NAME(TK_CONST), CODE_NAME(TK_CONTINUE), CODE_NAME(TK_DEFAULT), CODE_NAME(TK_DO),
    CODE_NAME(TK_DOUBLE), CODE_NAME(TK_ELSE), CODE_NAME(TK_ENUM), CODE_NAME(TK_EXTERN),
    CODE_NAME(TK_FLOAT), CODE_NAME(TK_FOR), CODE_NAME(TK_GOTO), CODE_NAME(TK_IF),
    CODE_NAME(TK_INT), CODE_NAME(TK_LONG), CODE_NAME(TK_REGISTER), CODE_NAME(TK_RETURN),
    CODE_NAME(TK_SHORT), CODE_NAME(TK_SIGNED), CODE_NAME(TK_SIZEOF), CODE_NAME(TK_STATIC),
    CODE_NAME(TK_STRUCT), CODE_NAME(TK_SWITCH), CODE_NAME(TK_TYPEDEF), CODE_NAME(TK_UNION),
    CODE_NAME(TK_UNSIGNED), CODE_NAME(TK_VOID), CODE_NAME(TK_VOLATILE), CODE_NAME(TK_WHILE),
};
#undef CODE_NAME

// True when the table holds exactly the codes first to last, in order.
template <size_t N>
constexpr bool covers(const code_name (&table)[N], int first, int last)
{
    if (static_cast<int>(N) != last - first + 1)
        return false;
    for (size_t i = 0; i < N; i++)
        if (table[i].code != first + static_cast<int>(i))
            return false;
    return true;
}

static_assert(covers(kind_names, TK_WSPACE, TK_COPY), "kind_names out of step with kesp.h");
static_assert(covers(op_names, TK_NE_OP, TK_OR_OP), "op_names out of step with kesp.h");
static_assert(covers(key_names, TK_AUTO, TK_WHILE), "key_names out of step with kesp.h");

// One character of a token's text, escaped so that the dump line stays readable.
void put_escaped(unsigned char c)
{
    const char *esc = nullptr;
    if (isprint(c) && c != '\'' && c != '\\') {
        out_char(c);
        return;
    }
    switch (c) {
    case '\n': esc = "\\n"; break;
    case '\t': esc = "\\t"; break;
    case '\v': esc = "\\v"; break;
    case '\b': esc = "\\b"; break;
    case '\r': esc = "\\r"; break;
    case '\f': esc = "\\f"; break;
    case '\a': esc = "\\a"; break;
    default: {
        static const char hex[] = "0123456789abcdef";
        out_str("\\x");
        out_char(hex[c >> 4]);
        out_char(hex[c & 15]);
        return;
    }
    }
    out_str(esc);
}

}  // namespace

const char *token_txn(int code)
{
    static char buf[16];
    if (code >= 33 && code <= 126) {
        snprintf(buf, sizeof buf, "TK_CHAR('%c')", code);
        return buf;
    }
    if (code >= 0 && code <= 255) {
        snprintf(buf, sizeof buf, "TK_CHAR(%d)", code);
        return buf;
    }
    if (code >= TK_WSPACE && code <= TK_COPY)
        return kind_names[code - TK_WSPACE].name;
    if (code >= TK_NE_OP && code <= TK_OR_OP)
        return op_names[code - TK_NE_OP].name;
    if (code >= TK_AUTO && code <= TK_WHILE)
        return key_names[code - TK_AUTO].name;
    return "UNKNOWN";
}

// The token dump (-d): one line per token of gettok up to the end of input, its
// code's name and text; a literal whole at -d, piece by piece at -d -d.
// Consumes the input; the names come from token_txn's static buffer.
void print_toks_raw()
{
    // At -d -d the pieces of a literal come here: an end of input among them
    // leaves the literal open, and the input goes on.
    bool literal = false;
    hash_line();
    for (;;) {
        int tok = gettok();
        if (tok == TK_EOF) {
            if (literal)
                continue;
            break;
        }
        hash_line();
        if (tok == '"' || tok == '\'') {
            if (debug_mode == 1) {
                out_name("Quoted string");
                out_char(' ');
                out_str(curword);
                // An end of input ends the line with its empty text.
                int t = literal_pieces([](const char *piece) { out_str(piece); });
                if (t == '\n')
                    out_str(" --> EOL!!\n");
                else {
                    out_str(curword);
                    out_char('\n');
                }
                continue;
            }
            literal = !literal;
        } else if (tok != TK_STR) {
            literal = false;  // the newline that ends a literal left open
        }
        if (tok == TK_NUM) {
            unsigned long long v = strtoull(curword, nullptr, 0);
            out_name(token_txn(tok));
            out_char(' ');
            out_str(curword);
            out_str(" => ");
            out_num((long long)(int64_t)v);
            out_char('\n');
        } else if (tok == TK_COPY) {
            out_name(token_txn(tok));
            out_str(" #");
            out_str(curword);
            out_char('\n');
        } else if (tok == '\n') {
            out_name("Newline char");
            out_char('\n');
        } else {
            out_name(token_txn(tok));
            out_str(" '");
            for (const char *p = curword; *p; p++)
                put_escaped((unsigned char)*p);
            out_str("'\n");
        }
    }
}

// ======================================================================
// Include search
// ======================================================================


namespace {

// Opens dir (dir_len characters), a '/' when slash is set, and name as an
// include file; a path longer than the system takes cannot be opened.
FILE *try_include(const char *dir, size_t dir_len, bool slash, const char *name, const char *mode)
{
    char path[PATH_MAX];
    size_t name_len = strlen(name);
    if (dir_len + (slash ? 1 : 0) + name_len >= sizeof path)
        return nullptr;
    memcpy(path, dir, dir_len);
    size_t len = dir_len;
    if (slash)
        path[len++] = '/';
    memcpy(path + len, name, name_len + 1);
    len += name_len;
    FILE *f = open_readable(path, mode);
    if (!f)
        return nullptr;
    char *copy = (char *)xmalloc(len + 1);
    memcpy(copy, path, len + 1);
    c_fname = copy;
    c_lineno = 1;
    if (make_rule && rule_seen.insert(copy).second)
        rule_files.push_back(copy);
    return f;
}

}  // namespace

// Quoted names are looked up next to the including file first, then every name
// in the -I directories in order. An empty -I directory is the current one:
// the name is tried as it stands.
FILE *open_include(const char *name, const char *mode, int quoted)
{
    if (quoted) {
        const char *slash = strrchr(c_fname, '/');
        size_t dir_len = slash ? (size_t)(slash - c_fname) + 1 : 0;
        if (FILE *f = try_include(c_fname, dir_len, false, name, mode))
            return f;
    }
    for (int i = 0; i < INCLUDE_SLOTS; i++) {
        const char *dir = include_paths[i];
        if (!dir)
            continue;
        size_t dir_len = strlen(dir);
        bool slash = dir_len > 0 && dir[dir_len - 1] != '/';
        if (FILE *f = try_include(dir, dir_len, slash, name, mode))
            return f;
    }
    return nullptr;
}
