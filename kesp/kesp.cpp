// kesp: character reader, token scanner, directives, #if expressions,
// include files, and macro definition and expansion.
#include "kesp.h"

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The conditional state: the reader drops skipped lines, so it reads it too.
// if_false holds one of these; every one but IF_PROCESS skips lines. An #else
// flips bit 0: IF_PROCESS and IF_SKIP swap, and so do IF_DONE and IF_DONE_ELSE.
enum {
    IF_PROCESS = 0,    // lines are processed
    IF_SKIP = 1,       // skipped; an #else, or an #elif before it, may select a group
    IF_DONE = 2,       // skipped to the #endif: a group was taken, or an #elif followed the #else
    IF_DONE_ELSE = 3,  // as IF_DONE, after one more #else (a further one gives IF_DONE)
};

static int if_false;       // the state of the innermost conditional opened while processing
static int if_count;       // open conditionals opened while processing
static int if_hidden;      // conditionals opened inside a skipped region
static int if_has_else;    // the innermost open conditional has had its #else
static uint32_t if_stack;  // if_has_else of the 32 nearest enclosing levels, innermost in bit 0

// do_proc_if's modes: the directive it executes.
enum { MODE_IFDEF, MODE_IFNDEF, MODE_IF, MODE_ELIF };

// What earlier sections call of later ones.
static int do_preproc();             // executes the directive line after its '#'
static int do_proc_copy_hashline();  // appends the rest of the line to curword
static void do_proc_tail();          // consumes the rest of the line, warning about text
static int do_proc_if(int mode);     // #ifdef, #ifndef, #if, #elif, by mode (below)
static void do_proc_else();          // #else
static void do_proc_endif();         // #endif
static int get_if_expression();      // value of the rest of an #if or #elif line
static void do_proc_include();       // #include
static void do_proc_define();        // #define
static void do_proc_undef();         // #undef
static void gen_substrings(const macro_def *m);  // expands a call
static macro_def *with_steps(macro_def *m);  // the record of curword, its body read into steps
static bool skip_known_region();     // passes over a skipped group read before, if it is known
struct skip_vectors;
struct skip_words;
// a directive line of a skipped group, read in one pass
static size_t skip_directive_line(size_t at, int *lines, skip_words &words, const skip_vectors &sv);
static void skip_record_start();     // begins to record the skipped group that starts here
static void skip_record_mark();      // notes the reader state before the next character
static void skip_record_stop();      // drops the group being recorded
static void skip_record_end();       // stores the group being recorded, which ends here
static void skip_record_word(int d); // notes the directive word d read in the group

// ======================================================================
// Character reader
// ======================================================================

FILE *curfile;
char *c_fname;
int c_lineno;

static int fi_count;                           // suspended include files
static FILE *saved_files[INCLUDE_LEVELS];      // their streams,
static char *saved_fname[INCLUDE_LEVELS];      // names (owned by the level)
static int saved_lines[INCLUDE_LEVELS];        // and line counts
int file_id;
static int inclusions;          // includes made so far: the source of new file_id numbers

static const char *def_ptr;     // read position in the current macro text, or null
static char *def_start;         // the current level's text when the level owns it
static size_t held_base;        // the level's first record in held (below)
static int def_count;           // macro-text levels in use
static const char *saved_def[DEF_LEVELS];
static char *saved_start[DEF_LEVELS];
static size_t saved_held[DEF_LEVELS];
static uint64_t saved_unputc[DEF_LEVELS];
static unsigned saved_unputc_mark[DEF_LEVELS];

static uint64_t unputc;         // pushback, top in the low byte
// Bit i marks pushback slot i (0 = top): a newline there was never counted,
// a byte 4 there is the end of input (unmarked, it is the character 4).
static unsigned unputc_mark;
static int in_preproc;          // a directive line is being read
static int last_char = '\n';    // last character pgetc took
static unsigned directive_runs;  // directive lines executed so far
static bool group_begins;       // the directive line just read may begin a skipped group

static int file_last = '\n';    // last byte taken from curfile; '\n' when none yet

// The current file is read through a buffer of its own, one fread per chunk.
// Eight NULs follow the filled part, so scans of a run of characters stop
// there, and a load of eight bytes at any place up to it stays in the buffer.
constexpr size_t READ_CHUNK = 1 << 16;
constexpr size_t READ_TAIL = 8;
static unsigned char main_chunk[READ_CHUNK + READ_TAIL];
// Which file the current one is, for the skipped-group cache: a regular file
// by device and inode, with its size and time of change at the first look.
struct file_key {
    int state;                 // 0 not looked at yet, 1 known, 2 not a regular file
    uint64_t dev, ino;
    long long size, mtime_s, mtime_ns;
};

// What the reader holds of the current file beside its stream, name and line
// count: its buffer and its identity, one record that a suspended file keeps whole.
struct file_input {
    unsigned char *data;  // the file's buffer
    size_t pos, end;      // read position and filled length
    long base;            // file offset of data[0]
    file_key key;         // the file, once looked at
};
static file_input in = {main_chunk, 0, 0, 0, {}};
struct suspended_file {
    file_input input;     // its record as it was
    int id;               // its file_id
};
static suspended_file saved_in[INCLUDE_LEVELS];
static int nl_uncounted;        // the newline chget_raw returned last did not advance c_lineno
static int input_done;          // the input file has ended: nothing new can be read
static int directive_depth;     // lowest def_count the directive line being read has been read at

// The records in use, a stack: a macro-text level holds those from its
// held_base up to the next level's. Records whose text ended while a word was
// still being read are those from deferred_base on: they stay in use until the
// word has been looked up, so -DX=X cannot expand X again forever. A stack
// rather than a link in each record: records are the bulk of the memory of a
// header of many definitions.
static void *xrealloc(void *old, size_t size);  // realloc that ends the run when memory runs out
static int defer_pops;
static macro_def **held;
static size_t held_len, held_cap;
static size_t deferred_base;    // held_len when no record waits

constexpr int EOF_BYTE = 4;     // the end of input as held in the pushback, marked in unputc_mark
constexpr int DROPPED = -2;     // file_char's result for a byte the reader drops: read on

// Clears in_use of the held records from the from'th on, frees those removed
// meanwhile, and drops them from the stack.
static void release_held(size_t from)
{
    for (size_t i = from; i < held_len; i++) {
        held[i]->in_use = 0;
        if (held[i]->detached)
            free_record(held[i]);
    }
    held_len = from;
    if (deferred_base > held_len)
        deferred_base = held_len;
}

// Makes text (owned by the level when owned is set, else by ref) the characters
// read next; the pushback and the level it interrupts come back when it ends.
// The level holds ref, and the records that ended while its name was read.
static void push_macro_text(const char *text, char *owned, macro_def *ref)
{
    saved_held[def_count] = held_base;
    held_base = deferred_base;
    if (ref) {
        if (held_len == held_cap) {
            held_cap = held_cap ? held_cap * 2 : 64;
            held = (macro_def **)xrealloc(held, held_cap * sizeof *held);
        }
        held[held_len++] = ref;
    }
    deferred_base = held_len;
    saved_def[def_count] = def_ptr;
    saved_start[def_count] = def_start;
    saved_unputc[def_count] = unputc;
    saved_unputc_mark[def_count] = unputc_mark;
    def_count++;
    unputc = 0;
    unputc_mark = 0;
    def_ptr = text;
    def_start = owned;
}

static void text_release(char *text);

static void pop_macro_text()
{
    text_release(def_start);
    // Every record above the level's first is the level's or waits already.
    if (defer_pops)
        deferred_base = held_base;
    else
        release_held(held_base);
    def_count--;
    if (def_count < directive_depth)
        directive_depth = def_count;  // the directive line goes on below the level it began in
    held_base = saved_held[def_count];
    def_ptr = saved_def[def_count];
    def_start = saved_start[def_count];
    unputc = saved_unputc[def_count];
    unputc_mark = saved_unputc_mark[def_count];
}

// The caller has saved the including file at index fi_count and open_include
// has set c_fname and c_lineno for f.
static void push_include(FILE *f)
{
    skip_record_stop();
    saved_in[fi_count] = {in, file_id};
    // key.state 0: not looked at
    in = {(unsigned char *)xmalloc(READ_CHUNK + READ_TAIL), 0, 0, 0, {}};
    memset(in.data, 0, READ_TAIL);
    fi_count++;
    curfile = f;
    file_last = '\n';
    file_id = ++inclusions;
}

static void pop_include()
{
    fclose(curfile);
    free(in.data);
    fi_count--;
    in = saved_in[fi_count].input;
    file_id = saved_in[fi_count].id;
    curfile = saved_files[fi_count];
    free(c_fname);
    c_fname = saved_fname[fi_count];
    c_lineno = saved_lines[fi_count];
    file_last = '\n';
}

static int refill()
{
    in.base += (long)in.end;
    in.pos = 0;
    in.end = fread(in.data, 1, READ_CHUNK, curfile);
    memset(in.data + in.end, 0, READ_TAIL);
    return in.end ? in.data[in.pos++] : EOF;
}

static inline int file_getc()
{
    return in.pos < in.end ? in.data[in.pos++] : refill();
}

// A byte from curfile that is not a plain character: newline, tab, another
// control character (dropped: DROPPED is returned, so the caller reads on), or the end.
static int file_special(int c)
{
    if (c == '\n') {
        file_last = c;
        c_lineno++;
        nl_uncounted = 0;
        return c;
    }
    if (c == '\t') {
        file_last = c;
        return c;
    }
    if (c != EOF)
        return DROPPED;  // other control characters
    skip_record_stop();  // a skipped group being recorded does not end in this file
    if (file_last != '\n') {
        // A last line without its newline reads as if the newline were there.
        file_last = '\n';
        c_lineno++;
        nl_uncounted = 0;
        return '\n';
    }
    if (fi_count)
        pop_include();
    else {
        unputc = EOF_BYTE;
        unputc_mark = 1;
        input_done = 1;
    }
    nl_uncounted = 1;
    return '\n';
}

// The next character of the file, or DROPPED for a control character it drops.
static inline int file_char()
{
    int c = file_getc();
    if (__builtin_expect(c >= ' ', 1)) {
        file_last = c;
        return c;
    }
    return file_special(c);
}

// chget_raw's out-of-line part, not a read of its own: everything but a plain
// character from the file or one plain character pushed back.
static int chget_raw_slow()
{
    for (;;) {
        if (unputc) {
            int top = (int)(unputc & 0xFF);
            int marked = unputc_mark & 1;
            if (top == EOF_BYTE && marked && in_preproc) {
                nl_uncounted = 1;
                return '\n';
            }
            unputc >>= 8;
            unputc_mark >>= 1;
            if (top == EOF_BYTE && marked)
                return EOF;
            if (top == '\n') {
                nl_uncounted = marked;
                if (!marked)
                    c_lineno++;
            }
            return top;
        }
        if (def_ptr) {
            int c = (unsigned char)*def_ptr++;
            if (c) {
                if (c == '\n')
                    nl_uncounted = 1;
                return c;
            }
            pop_macro_text();
            continue;
        }
        int c = file_char();
        if (c != DROPPED)
            return c;
    }
}

// Next character from the pushback, the macro text, or the current file.
static inline int chget_raw()
{
    // One plain character pushed back (the one after every token) comes back here.
    if (unputc > EOF_BYTE && unputc < 256 && unputc != '\n') {
        int c = (int)unputc;
        unputc = 0;
        unputc_mark = 0;
        return c;
    }
    if (__builtin_expect(!unputc && !def_ptr, 1)) {
        int c = file_char();
        if (c != DROPPED)
            return c;
    }
    return chget_raw_slow();
}

// Nonzero once the input file has ended: on a directive line every read then
// gives a newline, so loops that look for something else must stop here.
static int input_ended()
{
    return (unputc & 0xFF) == EOF_BYTE && (unputc_mark & 1);
}

// Pushes c (EOF included) back onto the pushback, which holds PUSHBACK_MAX
// characters; a newline that advanced c_lineno steps it back.
static void unchget(int c)
{
    if (c == 0)
        return;
    unsigned end = 0;
    if (c == EOF) {
        c = EOF_BYTE;
        end = 1;
    }
    c &= 0xFF;
    if (unputc >> (8 * (PUSHBACK_MAX - 1))) {  // every byte held is nonzero
        cerror("Internal character pushback stack overflow");
        return;
    }
    unputc = (unputc << 8) | (uint64_t)c;
    unputc_mark = (unputc_mark << 1) | end;
    if (c == '\n') {
        // Only a newline that advanced the counter steps it back.
        if (nl_uncounted)
            unputc_mark |= 1;
        else
            c_lineno--;
    }
}

// Whether an included file has nothing left that the reader would deliver:
// only its end, after bytes it drops. Takes those bytes as read.
static bool include_at_end()
{
    if (!fi_count || unputc || def_ptr)
        return false;
    for (;;) {
        for (; in.pos < in.end; in.pos++) {
            int c = in.data[in.pos];
            if (c >= ' ' || c == '\n' || c == '\t')
                return false;
        }
        if (refill() == EOF)
            return true;
        in.pos--;  // a peek: the byte refill returned is read again
    }
}

// The rest of chget after a backslash or a '?' read as c: a splice is joined
// and the read goes on after it, a trigraph is replaced, and anything else is c.
static int splice_or_trigraph(int c)
{
    for (;;) {
        if (c == '\\') {
            int d = chget_raw();
            if (d == '\n') {
                // A splice never reaches past the end of an included file: its
                // last line ends there, as one without its newline does.
                if (include_at_end())
                    return d;
                c = chget_raw();
                continue;
            }
            unchget(d);
            return c;
        }
        if (c != '?' || dialect != 2)
            return c;
        int d = chget_raw();
        if (d != '?') {
            unchget(d);
            return '?';
        }
        int e = chget_raw();
        int r;
        switch (e) {
        case '(': r = '['; break;
        case ')': r = ']'; break;
        case '<': r = '{'; break;
        case '>': r = '}'; break;
        case '/': r = '\\'; break;
        case '!': r = '|'; break;
        case '\'': r = '^'; break;
        case '-': r = '~'; break;
        case '=': r = '#'; break;
        default:
            unchget(e);
            unchget('?');
            return '?';
        }
        unchget(r);
        c = chget_raw();
    }
}

// chget_raw with backslash-newline joined and, in the ANSI dialect, trigraphs
// replaced. Inline: only a backslash or a '?' takes the call to splice_or_trigraph.
static inline int chget()
{
    int c = chget_raw();
    if (__builtin_expect(c != '\\' && c != '?', 1))
        return c;
    return splice_or_trigraph(c);
}

// The fast paths below read the buffers without chget_raw. Each leaves the
// reader state (in.pos or def_ptr, file_last, c_lineno, nl_uncounted,
// last_char) exactly as reading the same characters one at a time would. They
// take only what that path passes unchanged and leave the rest to it: a
// splice, a trigraph, a byte whose meaning depends on the next one past the
// buffer's end. In skipped lines
//   #if 0
//   x /* a
//   */ # y
// the comment counts its newline and leaves last_char at '/', then the blank
// sets it to ' ': the '#' begins no directive, on either path.
//
// Their terms:
//   direct     straight from the buffer the reader would read next (the
//              current macro text or the file buffer) while nothing is pushed
//              back: direct_text, direct_take, peek_direct, pgetc_next.
//   span       the length of a stretch of characters, found and not taken:
//              line_text_span (the file buffer, a block at a time, up to a
//              comment, a splice, a trigraph or a control character),
//              class_span (characters of a scanner class), directive_text_span
//              (what pgetc gives unchanged on a directive line), comment_span.
//   take       read and gone, the state moved on as the reader would move it:
//              take_class_span, take_directive_text, take_argument_chars (a
//              call's characters stored as read), fast_take (a comment pass or
//              a skip commits its state), literal_chars (a literal's plain
//              characters as one piece).
//   stands     a character that, read and given back, reads again as itself
//              (stands): what ends a token taken directly.
//   plain text what the writer writes as it comes (plain_text): blanks,
//              words that are no macro, numbers and operators.
//   skip       a pass over lines that conditional compilation drops:
//              skip_fast with skip_comment, and skip_known_region, the jump
//              over a group known from an earlier pass.

// The characters the reader delivers next when they come straight from a
// buffer (nothing pushed back): the current macro text or the file buffer, up
// to a NUL. Only a run of characters that the reader passes unchanged (no
// newline, backslash, '?', control character) may be taken from it directly.
static inline const unsigned char *direct_text()
{
    if (unputc)
        return nullptr;
    return def_ptr ? (const unsigned char *)def_ptr : in.data + in.pos;
}

// Takes the n characters at p (from direct_text) as read.
static inline void direct_take(const unsigned char *p, size_t n)
{
    if (def_ptr) {
        def_ptr += n;
    } else {
        in.pos += n;
        file_last = p[n - 1];
    }
}

// Takes the file buffer up to pos as read after a fast pass: taken is the last
// byte not dropped, lines the newlines passed, last the last_char that results.
static inline void fast_take(size_t pos, int taken, int lines, int last)
{
    in.pos = pos;
    file_last = taken;
    if (lines) {
        c_lineno += lines;
        nl_uncounted = 0;
    }
    last_char = last;
}

// Length of the run at p (before end, at most the end of the file buffer) of
// characters from 32 to 255 and tabs, other than '/', the backslash and '?':
// the plain text of a line, which neither pgetc on a directive line nor a
// pass over skipped lines needs to look at one by one.
static inline size_t line_text_span(const unsigned char *p, const unsigned char *end)
{
    const unsigned char *s = p;
#ifdef __SSE2__
    const __m128i c31 = _mm_set1_epi8(31);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i sl = _mm_set1_epi8('/');
    const __m128i bs = _mm_set1_epi8('\\');
    const __m128i qm = _mm_set1_epi8('?');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)p);
        __m128i m = _mm_cmpeq_epi8(_mm_min_epu8(v, c31), v);
        m = _mm_andnot_si128(_mm_cmpeq_epi8(v, tab), m);
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, sl));
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, bs));
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, qm));
        if (int bits = _mm_movemask_epi8(m))
            return (size_t)(p - s) + (size_t)__builtin_ctz((unsigned)bits);
        p += 16;
    }
#endif
    for (; p < end; p++) {
        unsigned c = *p;
        if ((c < ' ' && c != '\t') || c == '/' || c == '\\' || c == '?')
            break;
    }
    return (size_t)(p - s);
}

// How skip_fast treats a byte: passed over, a newline, dropped (control
// characters), the start of a comment, or one for the ordinary path.
enum { SK_PLAIN, SK_NEWLINE, SK_DROP, SK_SLASH, SK_STOP };

// Built by the compiler: nothing to set up at start-up.
static constexpr struct skip_class {
    unsigned char cls[2][256];  // [ANSI dialect][byte]
    constexpr skip_class() : cls()
    {
        for (int a = 0; a < 2; a++) {
            for (int c = 0; c < 256; c++)
                cls[a][c] = c >= ' ' ? SK_PLAIN : SK_DROP;
            cls[a][(unsigned char)'\t'] = SK_PLAIN;
            cls[a][(unsigned char)'\n'] = SK_NEWLINE;
            cls[a][(unsigned char)'/'] = SK_SLASH;
            cls[a][(unsigned char)'\\'] = SK_STOP;  // may splice lines
            cls[a][(unsigned char)'#'] = SK_STOP;    // checked against last_char
        }
        cls[1][(unsigned char)'?'] = SK_STOP;        // may begin a trigraph
    }
} skip_cls;

// Length of the run at p (before end) of characters from 32 to 255 other than
// the backslash, '?' and, when star is set, '*': what a comment passes over
// without a look at each character.
static inline size_t comment_span(const unsigned char *p, const unsigned char *end, bool star)
{
    const unsigned char *s = p;
#ifdef __SSE2__
    const __m128i c31 = _mm_set1_epi8(31);
    const __m128i bs = _mm_set1_epi8('\\');
    const __m128i qm = _mm_set1_epi8('?');
    const __m128i st = _mm_set1_epi8(star ? '*' : '\\');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)p);
        __m128i m = _mm_cmpeq_epi8(_mm_min_epu8(v, c31), v);
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, bs));
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, qm));
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, st));
        if (int bits = _mm_movemask_epi8(m))
            return (size_t)(p - s) + (size_t)__builtin_ctz((unsigned)bits);
        p += 16;
    }
#endif
    while (p < end && *p >= ' ' && *p != '\\' && *p != '?' && !(star && *p == '*'))
        p++;
    return (size_t)(p - s);
}

// A block comment whose text starts at in.data[start], a block at a time:
// the position after its closing "*/" when that comes before any backslash,
// '?' or control character but the newline and the tab; else 0, with *stop
// at the first of those (or the end of the buffer). *lines gets the newlines
// passed on the way.
static size_t block_comment_fast(size_t start, int *lines, size_t *stop)
{
    size_t pos = start;
    int n = 0;
#ifdef __SSE2__
    const __m128i c31 = _mm_set1_epi8(31);
    const __m128i nl = _mm_set1_epi8('\n');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i sl = _mm_set1_epi8('/');
    const __m128i bs = _mm_set1_epi8('\\');
    const __m128i qm = _mm_set1_epi8('?');
    while (in.end - pos >= 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)(in.data + pos));
        __m128i newline = _mm_cmpeq_epi8(v, nl);
        __m128i odd = _mm_cmpeq_epi8(_mm_min_epu8(v, c31), v);
        odd = _mm_andnot_si128(_mm_or_si128(newline, _mm_cmpeq_epi8(v, tab)), odd);
        odd = _mm_or_si128(odd, _mm_or_si128(_mm_cmpeq_epi8(v, bs), _mm_cmpeq_epi8(v, qm)));
        unsigned odd_bits = (unsigned)_mm_movemask_epi8(odd);
        unsigned lines_bits = (unsigned)_mm_movemask_epi8(newline);
        unsigned hits = odd_bits | (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, sl));
        for (; hits; hits &= hits - 1) {
            unsigned i = (unsigned)__builtin_ctz(hits);
            size_t at = pos + i;
            bool ends = !(odd_bits >> i & 1) && at > start && in.data[at - 1] == '*';
            if (ends || (odd_bits >> i & 1)) {
                for (lines_bits &= (1u << i) - 1; lines_bits; lines_bits &= lines_bits - 1)
                    n++;
                *lines = n;
                *stop = at;
                return ends ? at + 1 : 0;
            }
        }
        for (; lines_bits; lines_bits &= lines_bits - 1)
            n++;  // a line holds several blocks: fewer steps than a count of bits
        pos += 16;
    }
#endif
    for (; pos < in.end; pos++) {
        unsigned c = in.data[pos];
        if (c == '\n') {
            n++;
        } else if ((c < ' ' && c != '\t') || c == '\\' || c == '?') {
            break;
        } else if (c == '/' && pos > start && in.data[pos - 1] == '*') {
            *lines = n;
            return pos + 1;
        }
    }
    *lines = n;
    *stop = pos;
    return 0;
}

// Scans a comment that starts at in.data[pos] (after its two opening
// characters). Returns the position after it, or 0 when it does not end within
// the buffer or holds something that needs the ordinary reader; *lines gets
// the newlines passed.
static size_t skip_comment(const unsigned char *cls, size_t pos, bool block, int *lines)
{
    int prev = 0;
    int n = 0;
    if (block) {
        size_t at;
        if (size_t end = block_comment_fast(pos, &n, &at)) {
            *lines = n;
            return end;
        }
        if (at > pos)
            prev = in.data[at - 1];  // no character before it was dropped
        pos = at;
    }
    for (; pos < in.end; pos++) {
        if (prev != '*') {
            // Plain characters other than '*' cannot end the comment: passed at once.
            pos += comment_span(in.data + pos, in.data + in.end, block);
            prev = 0;
            if (pos >= in.end)
                break;
        }
        unsigned char c = in.data[pos];
        int k = cls[c];
        if (k == SK_DROP)
            continue;  // the reader drops it: invisible to "*/" too
        if (c == '?' && pos + 1 < in.end && in.data[pos + 1] >= ' ' && in.data[pos + 1] != '?') {
            prev = c;  // no trigraph: a '?' not followed by another reads as itself
            continue;
        }
        if (k == SK_STOP && c != '#')
            return 0;
        if (c == '\n') {
            n++;
            if (!block) {
                *lines = n;
                return pos + 1;
            }
        } else if (block && prev == '*' && c == '/') {
            *lines = n;
            return pos + 1;
        }
        prev = c;
    }
    return 0;
}

// How the byte-by-byte pass over the rest of a skipped directive line takes
// a byte: one it cannot read alone, a newline, a '/', or plain text.
enum { RL_OTHER, RL_NEWLINE, RL_SLASH, RL_PLAIN, RL_STAR };
static constexpr struct rest_class {
    unsigned char cls[256];
    constexpr rest_class() : cls()
    {
        for (int c = ' '; c < 256; c++)
            cls[c] = RL_PLAIN;
        cls[(unsigned char)'\t'] = RL_PLAIN;
        cls[(unsigned char)'*'] = RL_STAR;
        cls[(unsigned char)'\n'] = RL_NEWLINE;
        cls[(unsigned char)'/'] = RL_SLASH;
        cls[(unsigned char)'\\'] = RL_OTHER;  // may splice lines
        cls[(unsigned char)'?'] = RL_OTHER;   // may begin a trigraph
    }
} rest_cls;

// The bytes a pass over skipped lines looks for, as blocks of one byte
// repeated: made once a pass, held in registers through it.
struct skip_vectors {
#ifdef __SSE2__
    // '/' and '?' differ in one bit, so one compare finds both: a byte or'd
    // with q16 equals sq for '/' and '?' alone; qm is q16 in the ANSI dialect,
    // where a '?' may begin a trigraph, else 0 (and only '/' matches).
    __m128i c31, tab, sl, bs, st, q16, sq, qm, qsl;
    explicit skip_vectors(bool ansi)
        : c31(_mm_set1_epi8(31)), tab(_mm_set1_epi8('\t')), sl(_mm_set1_epi8('/')),
          bs(_mm_set1_epi8('\\')), st(_mm_set1_epi8('*')), q16(_mm_set1_epi8(0x10)),
          sq(_mm_set1_epi8('/' | 0x10)),
          qm(_mm_set1_epi8(ansi ? 0x10 : 0)), qsl(_mm_set1_epi8(ansi ? '/' | 0x10 : '/'))
    {
    }
#else
    explicit skip_vectors(bool) {}
#endif
};

// What a pass over skipped lines has learnt of the directive lines it read.
struct skip_words {
    unsigned no_macro = 0;  // bit d: the word of directive d was looked up, no macro
    unsigned read = 0;  // directive lines read: directive_runs to add
};

// The first byte at or after in.data[pos] that a pass over skipped lines must
// look at: a control character (the newline among them, not the tab), '/',
// the backslash or, in the ANSI dialect, '?'; in.end when there is none.
static inline size_t skipped_text_end(size_t pos, const unsigned char *cls, const skip_vectors &sv)
{
#ifdef __SSE2__
    while (in.end - pos >= 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)(in.data + pos));
        __m128i m = _mm_cmpeq_epi8(_mm_min_epu8(v, sv.c31), v);
        m = _mm_andnot_si128(_mm_cmpeq_epi8(v, sv.tab), m);
        m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_or_si128(v, sv.qm), sv.qsl));  // '/', '?'
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, sv.bs));
        if (unsigned bits = (unsigned)_mm_movemask_epi8(m))
            return pos + (unsigned)__builtin_ctz(bits);
        pos += 16;
    }
#else
    (void)sv;
#endif
    while (pos < in.end && (cls[in.data[pos]] == SK_PLAIN || in.data[pos] == '#'))
        pos++;
    return pos;
}

// While lines are skipped, passes over the buffered text of the file that pgetc
// would only drop, with the same effect on last_char, file_last and the line
// count, a line at a time, and reads on the way the directive lines that
// skip_directive_line can read. Stops at anything that needs the ordinary path.
// Kept out of pgetc, so that its loop has the registers to itself.
__attribute__((noinline)) static void skip_fast()
{
    if (unputc || def_ptr)
        return;
    const bool ansi = dialect == 2;
    const unsigned char *cls = skip_cls.cls[ansi];
    const skip_vectors sv(ansi);
    skip_words words;
    size_t pos = in.pos;
    int last = last_char;
    int lines = 0;
    int taken = file_last;  // last byte not dropped, as file_last follows it
    for (;;) {
        if (last == '\n') {
            // Blanks after a newline leave last_char alone; a '#' after them
            // begins a directive (the buffer ends in a NUL, which stops both).
            unsigned char c = in.data[pos];
            if (c == ' ' || c == '\t') {
                do
                    taken = c;
                while ((c = in.data[++pos]) == ' ' || c == '\t');
            }
            if (c == '#') {
                int n;
                size_t end = skip_directive_line(pos, &n, words, sv);
                if (!end)
                    break;
                lines += n;
                taken = '\n';
                pos = end;
                continue;
            }
        }
        size_t stop = skipped_text_end(pos, cls, sv);
        if (in.data[stop] == '\n') {  // the end of the line: the buffer ends in a NUL
            lines++;
            last = taken = '\n';
            pos = stop + 1;
            continue;
        }
        if (stop != pos) {
            last = taken = in.data[stop - 1];
            pos = stop;
        }
        if (pos >= in.end)
            break;
        unsigned char c = in.data[pos];
        if (c == '\n') {
            lines++;
            last = taken = '\n';
            pos++;
            continue;
        }
        if (cls[c] == SK_DROP) {
            pos++;
            continue;
        }
        if (cls[c] != SK_SLASH || pos + 1 >= in.end)
            break;  // a splice, a trigraph, or a '/' that the next byte decides
        unsigned char d = in.data[pos + 1];
        if (d == '*' || d == '/') {
            int in_comment = 0;
            size_t end = skip_comment(cls, pos + 2, d == '*', &in_comment);
            if (!end)
                break;
            lines += in_comment;
            last = d == '/' ? '\n' : '/';
            taken = in.data[end - 1];
            pos = end;
            continue;
        }
        // A splice or a dropped byte may still make a comment: ordinary path.
        if (cls[d] != SK_PLAIN && cls[d] != SK_NEWLINE && d != '#')
            break;
        last = taken = c;
        pos++;
    }
    if (words.read) {
        directive_runs += words.read;  // as do_preproc leaves each
        group_begins = false;
        curword[0] = 0;
    }
    if (pos != in.pos)
        fast_take(pos, taken, lines, last);
}

// Records c as the last character pgetc took. Blanks after a newline leave
// last_char alone, so the '#' of an indented directive still begins it.
static inline void note_char(int c)
{
    if (!(last_char == '\n' && (c == ' ' || c == '\t')))
        last_char = c;
}

// chget with comments removed, directive lines executed and skipped text dropped.
static int pgetc()
{
    for (;;) {
        if (if_false && !in_preproc) {
            // Plain lines and the directive lines read in one pass.
            skip_fast();
            skip_record_mark();
        }
        int c = chget();
        if (c == EOF)
            return EOF;
        if (!in_preproc && last_char == '\n' && c == '#') {
            in_preproc = 1;
            directive_depth = def_count;
            int r = do_preproc();
            in_preproc = 0;
            directive_runs++;
            if (!if_false && r) {
                last_char = '\n';
                return r;
            }
            if (group_begins && if_false && !if_hidden && !skip_known_region())
                skip_record_start();
            continue;
        }
        note_char(c);
        if (c == '/') {
            // A comment wholly in the file buffer is passed over in one scan.
            if (!unputc && !def_ptr && in.pos < in.end &&
                (in.data[in.pos] == '*' || in.data[in.pos] == '/')) {
                bool block = in.data[in.pos] == '*';
                int lines = 0;
                size_t end = skip_comment(skip_cls.cls[dialect == 2], in.pos + 1, block, &lines);
                if (end) {
                    fast_take(end, in.data[end - 1], lines, block ? last_char : '\n');
                    if (if_false && !in_preproc)
                        continue;
                    return block ? (dialect == 2 ? ' ' : COMMENT_MARK) : '\n';
                }
            }
            int d = chget();
            if (d == '/') {
                do
                    c = chget();
                while (c != '\n' && c != EOF);
                if (c == EOF)
                    return EOF;
                last_char = '\n';
                if (if_false && !in_preproc)
                    continue;
                return c;
            }
            if (d == '*') {
                int prev = 0;
                for (;;) {
                    c = chget();
                    if (c == EOF)
                        return EOF;
                    // On a directive line the end of input reads as endless
                    // newlines: the comment ends there and so does the line.
                    if (c == '\n' && in_preproc && input_ended())
                        return c;
                    if (prev == '*' && c == '/')
                        break;
                    prev = c;
                }
                if (if_false && !in_preproc)
                    continue;
                return dialect == 2 ? ' ' : COMMENT_MARK;
            }
            unchget(d);
        }
        if (if_false && !in_preproc)
            continue;
        return c;
    }
}

// ======================================================================
// Expansion budget
// ======================================================================

// Work of the expansions begun since the scanner last looked up a word with no
// macro text open. Recursive macros can ask for work without end, for example
//   #define g f
//   #define f(x) g(x) g(x)        f(1)    (2^64 calls)
// so past any of these bounds, far beyond what real code needs, the expansion
// is stopped as a whole; within them it follows the rules to the letter.
constexpr long BUDGET_TEXT = 1L << 22;   // bytes of macro text pushed, and of the macros called
constexpr long BUDGET_CALLS = 1L << 18;  // macros expanded
constexpr long BUDGET_STOPS = 4096;      // words left unexpanded at the depth limit
static long spent_text, spent_calls, spent_stops;

// Starts a new count at a macro name read with no expansion open. Once the
// input has ended nothing new is read, so the count goes on.
static inline void budget_restart()
{
    if (spent_calls && !def_count && !input_done)
        spent_text = spent_calls = spent_stops = 0;
}

// Counts one expansion that costs len bytes of text; false past the budget.
static bool budget_spend(size_t len)
{
    spent_calls++;
    spent_text += (long)len;
    return spent_calls <= BUDGET_CALLS && spent_text <= BUDGET_TEXT;
}

// Drops every open macro text: reading goes on after the outermost call. A
// directive line begun inside the dropped text ends with it.
static void stop_expansion()
{
    cwarn("Preprocessor recursion overflow");
    int in_text = in_preproc && directive_depth > 0;
    while (def_count)
        pop_macro_text();
    if (in_text) {
        nl_uncounted = 1;
        unchget('\n');
    }
}

// ======================================================================
// Token scanner
// ======================================================================

char curword[WORD_MAX + 1];
static int quoted_str;          // quote character of the literal gettok delivers piece by piece, or 0
static int dont_subst;          // raised by gettok_nosub: words are not looked up as macros

static int word_len;                    // length of the word get_onetok returned last
int literal_runs;
int keyword_text_only;
static int held_tok;                    // directive result met after a closing quote
static char held_text[WORD_MAX + 1];    // its text

static constexpr bool is_word_start(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

static constexpr bool is_word_char(int c)
{
    return is_word_start(c) || (c >= '0' && c <= '9');
}

static constexpr bool in_set(const char *set, int c)
{
    for (; *set; set++)
        if ((unsigned char)*set == c)
            return true;
    return false;
}

// Byte classes of the scanner: its character tests, and its runs taken
// straight from a buffer.
enum { SC_WORD = 1, SC_BLANK = 2, SC_OP_MORE = 4, SC_LINE = 8, SC_ARG = 16, SC_PEEK = 32,
       SC_PGETC = 64, SC_DIGIT = 128, SC_OCTAL = 256, SC_HEX = 512 };

// The token class a first character opens, for get_onetok's dispatch.
enum { FIRST_OTHER, FIRST_WORD, FIRST_NUMBER, FIRST_APOSTROPHE, FIRST_BACKSLASH, FIRST_OPERATOR };

static constexpr struct scan_class {
    unsigned short cls[256];
    unsigned char first[256];
    constexpr scan_class() : cls(), first()
    {
        for (int c = 0; c < 256; c++) {
            if (is_word_char(c))
                cls[c] = SC_WORD;
            if (c >= '0' && c <= '9')
                cls[c] |= SC_DIGIT | SC_HEX | (c <= '7' ? SC_OCTAL : 0);
            if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
                cls[c] |= SC_HEX;
        }
        for (int c = 33; c <= 126; c++)
            first[c] = FIRST_OPERATOR;
        for (int c = 0; c < 256; c++)
            if (is_word_start(c))
                first[c] = FIRST_WORD;
        for (int c = '0'; c <= '9'; c++)
            first[c] = FIRST_NUMBER;
        first[(unsigned char)'\''] = FIRST_APOSTROPHE;
        first[(unsigned char)'\\'] = FIRST_BACKSLASH;
        cls[(unsigned char)' '] = cls[(unsigned char)'\t'] = SC_BLANK;
        // Every character that follows the first one in an operator of the
        // table; after any other, the operator cannot grow.
        for (const char *p = "=&|+-<>."; *p; p++)
            cls[(unsigned char)*p] = SC_OP_MORE;
        // What pgetc passes unchanged inside a directive line: all but
        // comments, splices, trigraphs, newlines and control characters.
        for (int c = ' '; c < 256; c++)
            if (c != '/' && c != '\\' && c != '?')
                cls[c] |= SC_LINE;
        cls[(unsigned char)'\t'] |= SC_LINE;
        // What an argument list stores as it comes, inside a literal or not.
        for (int c = ' '; c < 256; c++)
            if (!in_set("(),\"'\\?", c))
                cls[c] |= SC_ARG;
        cls[(unsigned char)'\t'] |= SC_ARG;
        // A character that the reader gives as it stands, without a look at
        // the ones after it; and of those, what pgetc too passes unchanged.
        for (int c = ' '; c < 256; c++)
            if (c != '\\' && c != '?')
                cls[c] |= c == '#' || c == '/' ? SC_PEEK : SC_PEEK | SC_PGETC;
        cls[(unsigned char)'\t'] |= SC_PEEK | SC_PGETC;
        cls[(unsigned char)'\n'] |= SC_PEEK;
    }
} scan_cls;

// Whether the character c (EOF included) is of class cls.
static inline bool in_class(int c, int cls)
{
    return (unsigned)c < 256 && (scan_cls.cls[c] & cls);
}


// Length of the run of characters of class cls that can be taken directly at
// p (from direct_text); 0 when p is null.
static inline size_t class_span(const unsigned char *p, int cls)
{
    size_t n = 0;
    if (p)
        while (scan_cls.cls[p[n]] & cls)
            n++;
    return n;
}

// class_span(p, SC_LINE), a block at a time in the file buffer.
static inline size_t directive_text_span(const unsigned char *p)
{
    if (!p)
        return 0;
    if (def_ptr)
        return class_span(p, SC_LINE);
    return line_text_span(p, in.data + in.end);
}

// The next character when it stands in the current buffer and leaving it
// unread is the same as reading it and pushing it back: no pushback, not the
// end of a text or buffer, no splice, trigraph or dropped byte; else 0.
static inline int peek_direct(int cls)
{
    const unsigned char *p = direct_text();
    return p && (scan_cls.cls[*p] & cls) ? *p : 0;
}

// pgetc, with the characters it passes unchanged taken straight from a buffer.
static inline int pgetc_next()
{
    // A directive line reads the same whether or not lines are being skipped.
    if (!if_false || in_preproc) {
        const unsigned char *p = direct_text();
        if (p && (scan_cls.cls[*p] & SC_PGETC)) {
            int c = *p;
            direct_take(p, 1);
            note_char(c);
            return c;
        }
        if (p && *p == '\n' && !def_ptr) {
            // A newline of the file, as file_special counts it.
            in.pos++;
            file_last = '\n';
            c_lineno++;
            nl_uncounted = 0;
            last_char = '\n';
            return '\n';
        }
    }
    return pgetc();
}

// On a directive line: takes the run of characters at the reader's position
// that pgetc would give unchanged, with the same effect on last_char. Returns
// its length; *text gets where it stands (still valid after the take).
static inline size_t take_directive_text(const unsigned char **text)
{
    const unsigned char *p = direct_text();
    size_t n = directive_text_span(p);
    if (!n)
        return 0;
    if (last_char == '\n') {
        for (size_t i = 0; i < n; i++)
            note_char(p[i]);
    } else {
        last_char = p[n - 1];
    }
    direct_take(p, n);
    *text = p;
    return n;
}

// How many of the n characters at p are blanks before the first that is not.
static inline size_t blank_prefix(const unsigned char *p, size_t n)
{
    size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t'))
        i++;
    return i;
}

// Takes the run of characters of class cls at the reader's position, if they
// can be taken directly, and appends them to curword from *len on (within the
// limit) unless len is null. Returns the last character taken, or 0.
static inline int take_class_span(int cls, int *len)
{
    const unsigned char *p = direct_text();
    size_t n = class_span(p, cls);
    if (!n)
        return 0;
    if (len) {
        size_t room = (size_t)(WORD_MAX - *len);
        size_t keep = n < room ? n : room;
        memcpy(curword + *len, p, keep);
        *len += (int)keep;
    }
    int last = p[n - 1];
    direct_take(p, n);
    return last;
}

// Appends c to the token text in curword, which keeps its first WORD_MAX characters.
static inline void save(int *len, int c)
{
    if (*len < WORD_MAX)
        curword[(*len)++] = (char)c;
}

// Next character inside a token; one comment mark is passed over, which pastes
// the characters on both sides of a comment in a macro body into one token.
static inline int token_next()
{
    int c = chget();
    if (c == COMMENT_MARK)
        c = chget();
    return c;
}

// Ends the lookup of a word: records kept in use while it was read are released.
static void finish_word()
{
    defer_pops = 0;
    release_held(deferred_base);
}

// The macro check of the word in curword. Returns 1 when the word was replaced
// (the caller scans again), 0 when it stays a word.
static int expand_word(size_t len)
{
    macro_def *m = (macro_def *)read_entry_len(0, curword, len);
    if (!m)
        return 0;
    skip_record_stop();  // a skipped group that names a macro is not recorded
    if (m->in_use)
        return 0;
    budget_restart();
    if (def_count >= DEF_LEVELS) {
        if (++spent_stops > BUDGET_STOPS) {
            stop_expansion();
            return 1;
        }
        cwarn("Preprocessor recursion overflow");
        return 0;
    }
    if (m->nargs < 0) {
        if (!m->text[0])
            return 1;
        if (!budget_spend(strlen(m->text))) {
            stop_expansion();
            return 1;
        }
        push_macro_text(m->text, nullptr, m);
        m->in_use = 1;
        defer_pops = 0;
        return 1;
    }
    int blank = 0;
    int c = chget();
    while (c == ' ' || c == '\t') {
        blank = c;
        c = chget();
    }
    if (c == '(') {
        finish_word();
        if (!m->steps)
            m = with_steps(m);
        gen_substrings(m);
        return 1;
    }
    unchget(c);
    if (blank)
        unchget(blank);
    return 0;
}

// The number machine's states: what has been read of a number so far.
enum num_state {
    NUM_ZERO_LED,  // 0, an octal or a hexadecimal integer
    NUM_DECIMAL,   // decimal digits
    NUM_FRACTION,  // ... and a '.': a floating constant
    NUM_EXPONENT,  // ... and an 'e' or 'E'
};

// The word that starts with c, looked up as a macro. Returns TK_WORD, or 0 when
// a macro replaced it and its text is to be scanned.
static int scan_word(int c)
{
    int len = 0;
    defer_pops = 1;
    bool unread = false;  // what ends the word was left in the buffer
    do {
        save(&len, c);
        take_class_span(SC_WORD, &len);
        if (peek_direct(SC_PEEK)) {
            unread = true;
            break;
        }
        c = token_next();
    } while (in_class(c, SC_WORD));
    curword[len] = 0;
    if (!unread)
        unchget(c);
    int replaced = !dont_subst && expand_word((size_t)len);
    finish_word();
    if (replaced)
        return 0;
    word_len = len;
    return TK_WORD;
}

// Saves c in curword and reads the next character of the token.
static inline int save_and_next(int *len, int c)
{
    save(len, c);
    return token_next();
}

// Saves c and the characters after it while they are of class cls; returns
// the first one that is not.
static inline int save_while(int *len, int c, int cls)
{
    while (in_class(c, cls))
        c = save_and_next(len, c);
    return c;
}

// The number that starts with the digit c: TK_NUM, or TK_FLT once a '.' or
// an exponent has been read.
static int scan_number(int c)
{
    int len = 0;
    num_state state = c == '0' ? NUM_ZERO_LED : NUM_DECIMAL;
    c = save_and_next(&len, c);
    if (state == NUM_ZERO_LED) {
        if (in_class(c, SC_OCTAL))
            c = save_while(&len, c, SC_OCTAL);
        else if (c == 'x' || c == 'X')
            c = save_while(&len, save_and_next(&len, c), SC_HEX);  // the x, then the digits
    } else {
        c = save_while(&len, c, SC_DIGIT);
        if (c == '.') {
            state = NUM_FRACTION;
            c = save_while(&len, save_and_next(&len, c), SC_DIGIT);  // the '.', then the digits
        }
        if (c == 'e' || c == 'E') {
            state = NUM_EXPONENT;
            do
                c = save_and_next(&len, c);
            while (c == '+' || c == '-');
            c = save_while(&len, c, SC_DIGIT);
        }
    }
    if (state >= NUM_FRACTION) {
        curword[len] = 0;
        unchget(c);
        return TK_FLT;
    }
    if (c == 'u' || c == 'U')
        c = save_and_next(&len, c);
    if (c == 'l' || c == 'L')
        save(&len, c);
    else
        unchget(c);
    curword[len] = 0;
    return TK_NUM;
}

// A character constant on a directive line, whole: TK_QUOT. One left open ends
// with the line's newline, which its text then holds.
static int scan_char_const(int c)
{
    int len = 0;
    save(&len, c);
    for (;;) {
        c = chget();
        if (c == EOF)
            break;
        save(&len, c);
        if (c == '\'' || c == '\n') {
            // A full text still shows that the newline ended it.
            if (c == '\n' && len == WORD_MAX)
                curword[WORD_MAX - 1] = '\n';
            break;
        }
        if (c == '\\') {
            c = chget();
            if (c == EOF)
                break;
            save(&len, c);
        }
    }
    curword[len] = 0;
    return TK_QUOT;
}

// A backslash and the escape it begins (up to three octal digits, x and up to
// two hexadecimal ones, or one character): TK_STR. "\?" gives "?".
static int scan_backslash(int c)
{
    int len = 0;
    save(&len, c);
    int d = chget();
    if (in_class(d, SC_OCTAL)) {
        for (int n = 0; n < 3 && in_class(d, SC_OCTAL); n++) {
            save(&len, d);
            d = chget();
        }
        unchget(d);
    } else if (d == 'x' || d == 'X') {
        save(&len, d);
        d = chget();
        for (int n = 0; n < 2 && in_class(d, SC_HEX); n++) {
            save(&len, d);
            d = chget();
        }
        unchget(d);
    } else if (d == '?') {
        len = 0;
        save(&len, '?');
    } else if (d == '\n' || d == EOF) {
        unchget(d);
    } else {
        save(&len, d);
    }
    curword[len] = 0;
    return TK_STR;
}

// The operator that starts with the printable character c, the longest found in
// the table one character at a time; a character that begins none is its own code.
static int scan_operator(int c)
{
    int code = c;
    curword[0] = (char)c;
    int len = 1;
    for (;;) {
        int next = peek_direct(SC_PEEK);
        if (next && !(scan_cls.cls[next] & SC_OP_MORE))
            break;
        int d = chget();
        if (d == EOF || !(scan_cls.cls[d] & SC_OP_MORE)) {
            unchget(d);
            break;
        }
        curword[len] = (char)d;
        const tok_entry *e = is_ctok(curword, (unsigned)len + 1);
        if (!e) {
            unchget(d);
            break;
        }
        code = e->code;
        len++;
    }
    curword[len] = 0;
    if (code == TK_WORD)
        word_len = len;  // "..", a word as the directives read it
    return code;
}

// The run of blanks and tabs that pgetc gives from *cp on, while it is kept
// (skip clear). Returns TK_WSPACE when the run is the token, its text in
// curword; a directive result met on the way; else 0, with *cp the first
// character after the run.
static inline int scan_blanks(int *cp, int skip)
{
    int len = 0;
    bool blanks = false;
    int c = *cp;
    unsigned runs = directive_runs;  // directives before the first blank do not matter
    while (c == ' ' || c == '\t') {
        if (!skip) {
            // Blanks before the # of an indented directive went with its line.
            if (len && directive_runs != runs) {
                runs = directive_runs;
                len = 0;
            }
            blanks = true;
            if (len < WORD_MAX)
                curword[len++] = (char)c;
        }
        if (!(if_false && !in_preproc)) {
            // The rest of the run as pgetc would give it: blanks after a
            // newline leave last_char alone.
            int last = take_class_span(SC_BLANK, skip ? nullptr : &len);
            if (last && last_char != '\n')
                last_char = last;
            if (blanks) {
                // What ends the run stays unread when pgetc would give it as it is.
                int next = peek_direct(SC_PGETC);
                if ((next && next != ' ' && next != '\t') || peek_direct(SC_PEEK) == '\n') {
                    curword[len] = 0;
                    return TK_WSPACE;
                }
            }
        }
        c = pgetc_next();
    }
    *cp = c;
    if (c > 255)
        return c;  // a directive result; its text is in curword
    curword[len] = 0;
    if (blanks) {
        unchget(c);
        return TK_WSPACE;
    }
    return 0;
}

// The commonest tokens, read whole from the buffer when pgetc_next would give
// each of their characters unchanged and what follows them can stay unread:
// blanks (kept as a token or skipped), a word, a decimal integer, an operator
// of one character. Returns the token as get_onetok would; -1 when a macro's
// text replaced the word; 0 when nothing here can be taken this way and
// get_onetok reads on as usual.
static inline int scan_direct(int skip)
{
    if (if_false && !in_preproc)
        return 0;
    const unsigned char *p = direct_text();
    if (!p)
        return 0;
    if (scan_cls.cls[*p] & SC_BLANK) {
        size_t n = 1;
        while (scan_cls.cls[p[n]] & SC_BLANK)
            n++;
        // A run kept as a token must end at what stays unread (see scan_blanks).
        bool token = !skip;
        if (token && !(scan_cls.cls[p[n]] & SC_PGETC) && p[n] != '\n')
            return 0;
        // As pgetc gives them: blanks after a newline leave last_char alone.
        if (last_char != '\n')
            last_char = p[n - 1];
        if (token) {
            size_t keep = n < (size_t)WORD_MAX ? n : (size_t)WORD_MAX;
            memcpy(curword, p, keep);
            curword[keep] = 0;
            direct_take(p, n);
            return TK_WSPACE;
        }
        direct_take(p, n);
        p += n;
    }
    int c = *p;
    if (scan_cls.first[c] == FIRST_WORD) {
        size_t n = 1;
        while (scan_cls.cls[p[n]] & SC_WORD)
            n++;
        if (n > WORD_MAX || !(scan_cls.cls[p[n]] & SC_PEEK))
            return 0;
        memcpy(curword, p, n);
        curword[n] = 0;
        direct_take(p, n);
        last_char = c;
        defer_pops = 1;
        int replaced = !dont_subst && expand_word(n);
        finish_word();
        if (replaced)
            return -1;
        word_len = (int)n;
        return TK_WORD;
    }
    if (scan_cls.first[c] == FIRST_NUMBER) {
        // A decimal integer, or a lone 0, with no suffix and nothing after it
        // that could carry it on; the rest go by scan_number.
        size_t n = 1;
        if (c != '0')
            while (scan_cls.cls[p[n]] & SC_DIGIT)
                n++;
        int next = p[n];
        if (n > WORD_MAX || !(scan_cls.cls[next] & SC_PEEK) || (scan_cls.cls[next] & SC_DIGIT) ||
            in_set(".eEuUlLxX", next))
            return 0;
        memcpy(curword, p, n);
        curword[n] = 0;
        direct_take(p, n);
        last_char = c;
        return TK_NUM;
    }
    if (scan_cls.first[c] == FIRST_OPERATOR && (scan_cls.cls[c] & SC_PGETC) &&
        (scan_cls.cls[p[1]] & (SC_PEEK | SC_OP_MORE)) == SC_PEEK) {
        curword[0] = (char)c;
        curword[1] = 0;
        direct_take(p, 1);
        last_char = c;
        return c;
    }
    return 0;
}

// The next token from pgetc: a run of blanks as TK_WSPACE (skipped when skip is
// set), a newline, EOF, a directive result, or a token of one of the classes
// above; words are expanded as macros unless dont_subst is set. Its text is in
// curword (owned by the scanner, valid until the next call).
static int get_onetok(int skip)
{
    for (;;) {
        int tok = scan_direct(skip);
        if (tok > 0)
            return tok;
        if (tok < 0)
            continue;  // a macro's text replaced the word: scanned next
        int c = pgetc_next();
        if (int tok = scan_blanks(&c, skip))
            return tok;
        if (c == '\n' || c == EOF)
            return c;
        if (c < ' ')
            continue;

        switch (scan_cls.first[c]) {
        case FIRST_WORD:
            if (int tok = scan_word(c))
                return tok;
            continue;  // replaced by its macro's text: scanned next
        case FIRST_NUMBER:
            return scan_number(c);
        case FIRST_APOSTROPHE:
            // Outside directive lines a character constant goes by pieces (gettok).
            return in_preproc ? scan_char_const(c) : scan_operator(c);
        case FIRST_BACKSLASH:
            return scan_backslash(c);
        case FIRST_OPERATOR:
            return scan_operator(c);
        default:
            return c;  // 127 to 255: a token without text
        }
    }
}

// The token a closing quote put off (see next_literal_joins), with its text.
static inline int take_held_tok()
{
    int t = held_tok;
    held_tok = 0;
    memcpy(curword, held_text, sizeof curword);
    return t;
}

// The next token outside a literal: get_onetok's (blanks kept while alltok is
// set) with keywords given their codes and newlines dropped. An opening quote
// starts a literal (quoted_str).
static inline int code_token()
{
    for (;;) {
        int tok = get_onetok(alltok ? 0 : 1);
        if (tok == '"' || tok == '\'') {
            quoted_str = tok;
            return tok;
        }
        if (tok == TK_WORD) {
            if (keyword_text_only && alltok && (curword[0] != '_' || curword[1] != '_'))
                return tok;
            const tok_entry *e = is_ckey(curword, (unsigned)word_len);
            return e ? e->code : tok;
        }
        if (tok != '\n')
            return tok;
    }
}

// Under literal_runs: the characters that chget would give as they stand, up to
// the closing quote or the end of the line, as one TK_STR in curword (each
// would be a TK_STR of its own). 0 when there are none.
static inline int literal_chars()
{
    const unsigned char *p = direct_text();
    size_t n = 0;
    if (p)
        while (n < (size_t)WORD_MAX && (scan_cls.cls[p[n]] & SC_PEEK) && p[n] != '\n' &&
               p[n] != quoted_str)
            n++;
    if (!n)
        return 0;
    memcpy(curword, p, n);
    curword[n] = 0;
    direct_take(p, n);
    return TK_STR;
}

// After a closing '"': whether the next literal, past blanks, newlines and
// comments, joins this one. If not, what was read instead is given back (a
// directive result is put off to the next call) and curword is the quote again.
static inline bool next_literal_joins()
{
    int d;
    do
        d = pgetc();
    while (d != EOF && d <= ' ');
    if (d == '"')
        return true;
    if (d > 255) {
        held_tok = d;
        memcpy(held_text, curword, sizeof held_text);
    } else {
        unchget(d);
    }
    curword[0] = '"';
    curword[1] = 0;
    return false;
}

// The next piece of the literal quoted_str opened: a TK_STR, or what ends it
// (its closing quote, or the newline, left unread), or EOF. A backslash
// starts an escape, read as get_onetok reads it. Not inlined: in gettok its
// registers would be saved and restored for every token, most of them outside
// literals.
__attribute__((noinline)) static int literal_piece()
{
    for (;;) {
        if (literal_runs)
            if (int tok = literal_chars())
                return tok;
        curword[0] = 0;
        int c = chget();
        if (c == EOF)
            return EOF;
        curword[0] = (char)c;
        curword[1] = 0;
        if (c == quoted_str) {
            // Adjacent literals join in this dialect: the pieces read on.
            if (c == '"' && dialect == 2 && next_literal_joins())
                continue;
            quoted_str = 0;
            return c;
        }
        if (c == '\n') {
            quoted_str = 0;
            unchget(c);
            return c;
        }
        if (c == '\\') {
            unchget(c);
            return get_onetok(0);
        }
        return TK_STR;
    }
}

// The next token for the writers: code_token's, and a literal delivered as its
// opening quote, its pieces (TK_STR) and its closing quote or the newline that
// ends it. Changes quoted_str and held_tok; the text is in curword until the
// next call.
int gettok()
{
    if (held_tok)
        return take_held_tok();
    if (!quoted_str)
        return code_token();
    return literal_piece();
}

// get_onetok(1) with no macro lookup: the names of #define, #undef and the
// like. Same results and ownership as get_onetok.
static int gettok_nosub()
{
    dont_subst++;
    int tok = get_onetok(1);
    dont_subst--;
    return tok;
}

// ======================================================================
// The writer's plain text
// ======================================================================

// What the writer's fast path makes of a byte: the start of a token it can
// take whole, or a stop (anything else: a literal, a backslash, a control
// character, a byte above 126, the end of a buffer).
enum { PL_STOP, PL_BLANK, PL_WORD, PL_DIGIT, PL_OPERATOR, PL_SLASH, PL_QUESTION, PL_HASH };

static constexpr struct plain_class {
    unsigned char cls[256];
    constexpr plain_class() : cls()
    {
        for (int c = 33; c <= 126; c++)
            cls[c] = in_set("\"'\\", c) ? PL_STOP : PL_OPERATOR;
        for (int c = 0; c < 256; c++)
            if (is_word_start(c))
                cls[c] = PL_WORD;
        for (int c = '0'; c <= '9'; c++)
            cls[c] = PL_DIGIT;
        cls[(unsigned char)' '] = cls[(unsigned char)'\t'] = PL_BLANK;
        cls[(unsigned char)'/'] = PL_SLASH;      // an operator unless a comment begins
        cls[(unsigned char)'?'] = PL_QUESTION;  // an operator unless a trigraph may begin
        cls[(unsigned char)'#'] = PL_HASH;      // an operator unless a directive begins
    }
} plain_cls;

// Whether the character at q, read and given back, reads again as it stands
// (of class cls: SC_PEEK, or SC_PGETC where pgetc reads it). A '?' does
// outside the ANSI dialect, and in it when no second '?' follows.
static inline bool stands(const unsigned char *q, int cls)
{
    return (scan_cls.cls[*q] & cls) ||
           (*q == '?' && (dialect != 2 || (scan_cls.cls[q[1]] & SC_PEEK)));
}

// A comment at q in the file buffer that pgetc passes in one scan (a block
// comment only outside the ANSI dialect, where it reads as the comment mark):
// the position after it, *lines getting its newlines; else 0.
static inline size_t comment_at(const unsigned char *q, int *lines)
{
    if (q[0] != '/' || (q[1] == '*' ? dialect == 2 : q[1] != '/'))
        return 0;
    *lines = 0;
    return skip_comment(skip_cls.cls[dialect == 2], (size_t)(q - in.data) + 2, q[1] == '*', lines);
}

// Length of the number at p as scan_number reads it, when the character after
// it that scan_number reads and gives back stands as it is read; else 0.
static inline size_t plain_number(const unsigned char *p)
{
    const unsigned short *cls = scan_cls.cls;
    size_t n = 1;
    bool floating = false;
    if (p[0] == '0') {
        if (cls[p[1]] & SC_OCTAL) {
            while (cls[p[n]] & SC_OCTAL)
                n++;
        } else if (p[1] == 'x' || p[1] == 'X') {
            n = 2;
            while (cls[p[n]] & SC_HEX)
                n++;
        }
    } else {
        while (cls[p[n]] & SC_DIGIT)
            n++;
        if (p[n] == '.') {
            floating = true;
            n++;
            while (cls[p[n]] & SC_DIGIT)
                n++;
        }
        if (p[n] == 'e' || p[n] == 'E') {
            floating = true;
            n++;
            while (p[n] == '+' || p[n] == '-')
                n++;
            while (cls[p[n]] & SC_DIGIT)
                n++;
        }
    }
    if (!floating) {
        if (p[n] == 'u' || p[n] == 'U')
            n++;
        if (p[n] == 'l' || p[n] == 'L')
            return ++n <= (size_t)WORD_MAX ? n : 0;  // nothing after the l is read
    }
    return n <= (size_t)WORD_MAX && stands(p + n, SC_PEEK) ? n : 0;
}

// The writer's fast path while alltok is set: macro texts read to their end
// are left and the newlines of the file at the reader's position taken, then
// the longest run of tokens on the line that gettok would give as text the
// writer writes as it stands (blanks, words that are no macro, numbers,
// operators), each read in one step. A macro name at the start of the run is
// expanded as the scanner does it, and the run goes on in its text; one after
// the start ends the run. Returns the run's length, taken as read, with *text
// where it stands (valid until the next read); 0 when the next token needs
// gettok. Leaves the reader state as gettok would; the line does not change
// within the run.
size_t plain_text(const char **text)
{
    if (!alltok || quoted_str || held_tok || if_false || in_preproc)
        return 0;
    const unsigned short *cls = scan_cls.cls;
    const unsigned char *p, *start;
    int last;
    size_t comment_end = 0;  // a comment after the run, taken with it
    for (;;) {
        if (unputc)
            return 0;
        if (def_ptr) {
            if (!*def_ptr) {
                pop_macro_text();  // as chget_raw leaves a text read to its end
                continue;
            }
            p = (const unsigned char *)def_ptr;
        } else {
            for (;;) {
                if (in.data[in.pos] == '\n') {  // as pgetc_next takes a newline of the file
                    in.pos++;
                    file_last = '\n';
                    c_lineno++;
                    nl_uncounted = 0;
                    last_char = '\n';
                    continue;
                }
                // A comment that pgetc would pass in one scan, and get_onetok
                // then drop: its mark, or the newline that ends a line comment.
                int lines;
                size_t end = comment_at(in.data + in.pos, &lines);
                if (!end)
                    break;
                fast_take(end, in.data[end - 1], lines, in.data[in.pos + 1] == '*' ? '/' : '\n');
            }
            p = in.data + in.pos;
        }
        start = p;
        last = last_char;
        macro_def *m = nullptr;
        for (;;) {
            int c = *p;
            size_t n = 1;
            switch (plain_cls.cls[c]) {
            case PL_BLANK:
                while (cls[p[n]] & SC_BLANK)
                    n++;
                // As scan_direct takes a run of blanks kept as a token.
                if (n > (size_t)WORD_MAX)
                    break;
                if (!(stands(p + n, SC_PGETC) || p[n] == '\n')) {
                    // Before a comment, scan_blanks ends the run once pgetc has
                    // read the comment: the same line for a block comment that
                    // holds no newline, and for a line comment, whose newline
                    // it gives back (the next call takes the comment).
                    int lines;
                    if (def_ptr || p[n] != '/' || !comment_at(p + n, &lines) ||
                        (p[n + 1] == '*' && lines))
                        break;
                    if (last != '\n')
                        last = p[n - 1];
                    p += n;
                    if (p[1] == '/')
                        break;
                    comment_end = comment_at(p, &lines);
                    last = COMMENT_MARK;  // read again after the run, by pgetc
                    break;
                }
                if (last != '\n')
                    last = p[n - 1];  // blanks after a newline leave last_char alone
                p += n;
                continue;
            case PL_WORD:
                while (cls[p[n]] & SC_WORD)
                    n++;
                if (n > (size_t)WORD_MAX || !stands(p + n, SC_PEEK))
                    break;
                // __LINE__ and __FILE__ are written as the line and the file.
                if (c == '_' && p[1] == '_' && is_ckey((const char *)p, (unsigned)n))
                    break;
                // The table's count by slot answers most words without a call.
                if (macro_sift[sift_slot((const char *)p, n)] &&
                    (m = (macro_def *)read_entry_len(0, (const char *)p, n)))
                    break;
                last = c;  // the rest of a token is read by chget
                p += n;
                continue;
            case PL_DIGIT:
                n = plain_number(p);
                if (!n)
                    break;
                last = c;
                p += n;
                continue;
            case PL_SLASH:
                if (p[1] == '*' || p[1] == '/')
                    break;
                goto operator_text;
            case PL_QUESTION:
                if (!stands(p, SC_PEEK))
                    break;
                goto operator_text;
            case PL_HASH:
                if (last == '\n')
                    break;
                [[fallthrough]];
            case PL_OPERATOR:
            operator_text:
                // The longest operator of the table, as scan_operator finds it.
                while ((cls[p[n]] & SC_OP_MORE) && is_ctok((const char *)p, (unsigned)n + 1))
                    n++;
                if (!stands(p + n, SC_PEEK))
                    break;
                last = c;
                p += n;
                continue;
            default:
                break;
            }
            break;
        }
        if (p != start || !m)
            break;
        // A macro name first: read and looked up as scan_direct does it.
        size_t n = 1;
        while (cls[p[n]] & SC_WORD)
            n++;
        memcpy(curword, p, n);
        curword[n] = 0;
        direct_take(p, n);
        last_char = *p;
        defer_pops = 1;
        int replaced = expand_word(n);
        finish_word();
        if (!replaced) {
            word_len = (int)n;
            *text = curword;
            return n;
        }
    }
    size_t n = (size_t)(p - start);
    if (!n)
        return 0;
    direct_take(start, n);
    last_char = last;
    if (comment_end)
        fast_take(comment_end, in.data[comment_end - 1], 0, last);
    *text = (const char *)start;
    return n;
}

// ======================================================================
// Directive dispatcher
// ======================================================================

enum { D_IFDEF, D_IFNDEF, D_IF, D_ELIF, D_ELSE, D_ENDIF, D_INCLUDE, D_DEFINE, D_UNDEF,
       D_ERROR, D_WARNING, D_PRAGMA, D_LINE, D_ASM, D_ENDASM, D_COUNT };

// The first D_INCLUDE words are honoured while lines are skipped.
static const char *const directive_words[D_COUNT] = {
    "ifdef", "ifndef", "if", "elif", "else", "endif", "include", "define", "undef",
    "error", "warning", "pragma", "line", "asm", "endasm",
};

constexpr int ASM_BLOCK = 256;  // bit of alltok set between #asm and #endasm


// Copies the rest of the line after the word now in curword, then consumes the newline.
static void copy_line(const char *word)
{
    strcpy(curword, word);
    do_proc_copy_hashline();
    pgetc();
}

// Whether the token just read ended the directive line: the newline itself, or a
// character constant left open, whose text then ends with the newline.
static int tok_ended_line(int tok)
{
    if (tok == '\n' || tok == EOF)
        return 1;
    if (tok != TK_QUOT)
        return 0;
    size_t n = strlen(curword);
    return n > 0 && curword[n - 1] == '\n';
}

// Consumes the rest of a directive line without any check, newline included,
// unless tok (the token read last, or 0 when none was) already ended it.
static void drop_line(int tok)
{
    if (tok_ended_line(tok))
        return;
    int c;
    do {
        const unsigned char *p;
        take_directive_text(&p);
        c = pgetc_next();
    } while (c != '\n' && c != EOF);
}

// Executes one directive line; the '#' has been read. Returns TK_COPY with the
// line in curword for #asm and #endasm, else 0.
// Whether the characters at w are those of the literal s (its length known
// here, so the comparison is a load or two).
template <size_t N> static inline bool word_is(const unsigned char *w, const char (&s)[N])
{
    return memcmp(w, s, N - 1) == 0;
}

// The directive the n characters at w name, or D_COUNT: candidates by length.
static inline int directive_of(const unsigned char *w, size_t n)
{
    switch (n) {
    case 2:
        return word_is(w, "if") ? D_IF : D_COUNT;
    case 3:
        return word_is(w, "asm") ? D_ASM : D_COUNT;
    case 4:
        return word_is(w, "else") ? D_ELSE : word_is(w, "elif") ? D_ELIF
             : word_is(w, "line") ? D_LINE : D_COUNT;
    case 5:
        return word_is(w, "endif") ? D_ENDIF : word_is(w, "ifdef") ? D_IFDEF
             : word_is(w, "undef") ? D_UNDEF : word_is(w, "error") ? D_ERROR : D_COUNT;
    case 6:
        return word_is(w, "define") ? D_DEFINE : word_is(w, "ifndef") ? D_IFNDEF
             : word_is(w, "pragma") ? D_PRAGMA : word_is(w, "endasm") ? D_ENDASM : D_COUNT;
    case 7:
        return word_is(w, "include") ? D_INCLUDE : word_is(w, "warning") ? D_WARNING : D_COUNT;
    default:
        return D_COUNT;
    }
}

static int do_preproc()
{
    group_begins = !if_false;
    int tok = get_onetok(1);
    if (tok == TK_WORD) {
        int d = directive_of((const unsigned char *)curword, (size_t)word_len);
        if (if_false) {
            if (!if_hidden && (d == D_ELIF || d == D_ELSE || d == D_ENDIF)) {
                skip_record_end();  // the group ends with this line
                group_begins = true;
            }
            skip_record_word(d);
            if (d >= D_INCLUDE)
                d = D_COUNT;  // while skipping only conditionals are honoured
        }
        switch (d) {
        case D_IFDEF: do_proc_if(MODE_IFDEF); break;
        case D_IFNDEF: do_proc_if(MODE_IFNDEF); break;
        case D_IF: do_proc_if(MODE_IF); break;
        case D_ELIF: do_proc_if(MODE_ELIF); break;
        case D_ELSE: do_proc_else(); break;
        case D_ENDIF: do_proc_endif(); break;
        case D_INCLUDE: do_proc_include(); break;
        case D_DEFINE: do_proc_define(); break;
        case D_UNDEF: do_proc_undef(); break;
        case D_ERROR:
            copy_line("#error");
            cerror(curword);
            break;
        case D_WARNING:
            copy_line("#warning");
            cwarn(curword);
            break;
        case D_PRAGMA:
        case D_LINE:
            copy_line("");
            break;
        case D_ASM:
            alltok |= ASM_BLOCK;
            return do_proc_copy_hashline();
        case D_ENDASM:
            alltok &= ~ASM_BLOCK;
            return do_proc_copy_hashline();
        default:
            if (!if_false)
                cerror("Unknown preprocessor directive");
            drop_line(0);
            break;
        }
    }
    curword[0] = 0;
    return 0;
}

// Appends the rest of the line to curword (at most WORD_MAX characters in all)
// and pushes the newline back.
static int do_proc_copy_hashline()
{
    int len = (int)strlen(curword);
    int c;
    for (;;) {
        const unsigned char *p;
        if (size_t n = take_directive_text(&p)) {
            size_t room = (size_t)(WORD_MAX + 1 - len);  // one past the limit tells it was passed
            size_t keep = n < room ? n : room;
            memcpy(curword + len, p, keep);
            len += (int)keep;
        }
        c = pgetc_next();
        if (c == '\n' || c == EOF)
            break;
        if (len <= WORD_MAX)
            curword[len++] = (char)c;
    }
    if (len > WORD_MAX) {
        cerror("Preprocessor directive too long");
        len = WORD_MAX;
    }
    curword[len] = 0;
    unchget('\n');
    return TK_COPY;
}

// Consumes the rest of the line, newline included; warns once about real text.
static void do_proc_tail()
{
    int seen = 0;
    int c;
    for (;;) {
        const unsigned char *p;
        if (size_t n = take_directive_text(&p)) {
            if (!seen && blank_prefix(p, n) != n) {
                seen = 1;
                if (!if_false)
                    cwarn("Unexpected text following preprocessor command");
            }
        }
        c = pgetc_next();
        if (c == '\n' || c == EOF)
            break;
        if (c <= ' ' || seen)
            continue;
        seen = 1;
        if (!if_false)
            cwarn("Unexpected text following preprocessor command");
    }
}

// ======================================================================
// Conditional compilation
// ======================================================================

static void open_level()
{
    if_count++;
    if_stack = (if_stack << 1) | (uint32_t)if_has_else;
    if_has_else = 0;
}

// #ifdef, #ifndef, #if or #elif, by mode; consumes the line.
static int do_proc_if(int mode)
{
    if (mode == MODE_ELIF) {
        if (if_false && if_hidden) {
            do_proc_tail();  // belongs to a conditional inside the skipped region
            return 0;
        }
        if (if_count == 0) {
            cerror("#elif without matching #if");
            if_has_else = 0;
        } else {
            if (if_has_else)
                cerror("#elif following #else for one #if");
            if (if_has_else || if_false != IF_SKIP) {
                if_false = IF_DONE;  // the expression is not read
                drop_line(0);
                return 0;
            }
            if_false = IF_PROCESS;
        }
        if (if_false) {
            do_proc_tail();
            return 0;
        }
        if_false = get_if_expression() ? IF_PROCESS : IF_SKIP;
        return 0;
    }
    if (if_false) {
        if_hidden++;
        do_proc_tail();
        return 0;
    }
    open_level();
    if (mode == MODE_IF) {
        if_false = get_if_expression() ? IF_PROCESS : IF_SKIP;
        return 0;
    }
    int tok = gettok_nosub();
    if (tok != TK_WORD) {
        cerror("Bad #if command");
        if_false = IF_PROCESS;  // the group is processed and still needs its #endif
        drop_line(tok);
        return 0;
    }
    char name[WORD_MAX + 1];
    memcpy(name, curword, sizeof name);
    do_proc_tail();  // before the lookup: trailing text is reported
    bool defined = read_entry(0, name) != nullptr;
    bool taken = mode == MODE_IFDEF ? defined : !defined;
    if_false = taken ? IF_PROCESS : IF_SKIP;
    return 0;
}

static void do_proc_else()
{
    if (if_hidden) {
        do_proc_tail();
        return;
    }
    if (if_count == 0)
        cerror("#else without matching #if");
    else
        if_false ^= 1;  // IF_PROCESS and IF_SKIP swap, IF_DONE and IF_DONE_ELSE
    if (if_has_else)
        cerror("Multiple #else's for one #if");
    if_has_else = 1;
    do_proc_tail();  // after the flip: text after a processed #else warns
}

static void do_proc_endif()
{
    if (if_hidden) {
        if_hidden--;
    } else if (if_count == 0) {
        cerror("Unmatched #endif");
    } else {
        if_count--;
        if_false = IF_PROCESS;
        if_has_else = (int)(if_stack & 1);
        if_stack >>= 1;
    }
    do_proc_tail();
}

// The end of the directive line whose rest starts at in.data[pos], when
// pgetc would only pass over it (plain text and comments wholly in the
// buffer, no splice, trigraph or control character): the position after its
// newline, *lines getting the newlines passed; else 0.

static size_t directive_line_end(size_t pos, int *lines)
{
    int n = 0;
    // The short rest of a line, often with a comment of its own, byte by
    // byte: quicker than the spans below for a few characters. Anything else
    // than plain text, newlines and block comments of those is left to them.
    const unsigned char *end = in.data + in.end;
    const unsigned char *q = in.data + pos;
    for (;;) {
        while (rest_cls.cls[*q] >= RL_PLAIN)  // the buffer ends in a NUL, which stops it
            q++;
        if (q >= end)
            break;
        if (*q == '\n') {
            *lines = n + 1;
            return (size_t)(q - in.data) + 1;
        }
        if (q[0] != '/' || q[1] != '*')
            break;
        const unsigned char *r = q + 2;
        int k = 0;
        bool closed = false;
        for (;;) {
            while (rest_cls.cls[*r] == RL_PLAIN)
                r++;
            if (r >= end)
                break;
            int t = rest_cls.cls[*r++];
            if (t == RL_STAR && *r == '/' && r < end) {
                closed = true;
                break;
            }
            if (t == RL_NEWLINE)
                k++;
            else if (t == RL_OTHER)
                break;
        }
        if (!closed)
            break;
        n += k;
        q = r + 1;
    }
    pos = (size_t)(q - in.data);
    const unsigned char *cls = skip_cls.cls[dialect == 2];
    for (;;) {
        pos += line_text_span(in.data + pos, in.data + in.end);
        if (pos >= in.end)
            return 0;
        unsigned char c = in.data[pos];
        if (c == '\n') {
            *lines = n + 1;
            return pos + 1;
        }
        if (c == '?' && dialect != 2) {
            pos++;
            continue;
        }
        if (c != '/' || pos + 1 >= in.end)
            return 0;
        unsigned char d = in.data[pos + 1];
        if (d == '*' || d == '/') {
            int in_comment = 0;
            size_t end = skip_comment(cls, pos + 2, d == '*', &in_comment);
            if (!end)
                return 0;
            n += in_comment;
            if (d == '/') {
                *lines = n;  // the comment's newline ends the line
                return end;
            }
            pos = end;
            continue;
        }
        // A splice or a dropped byte may still make a comment: ordinary path.
        if (cls[d] != SK_PLAIN && cls[d] != SK_NEWLINE)
            return 0;
        pos++;
    }
}

// The first n bytes of s as a load of eight bytes from memory holds them, or
// with mask set the bits of those bytes: worked out by the compiler.
static constexpr uint64_t loaded_bytes(const char *s, size_t n, bool mask)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) {
        uint64_t byte = mask ? 0xFF : (unsigned char)s[i];
        v |= byte << 8 * (std::endian::native == std::endian::little ? i : 7 - i);
    }
    return v;
}

// Whether the eight bytes v (as loaded from memory) begin with the word s.
template <size_t N> static inline bool loaded_word_is(uint64_t v, const char (&s)[N])
{
    static_assert(N - 1 < 8, "a word shorter than the load");
    const uint64_t word = loaded_bytes(s, N - 1, false), mask = loaded_bytes(s, N - 1, true);
    return (v & mask) == word;
}

// The conditional directive whose word begins the bytes at w (in the file
// buffer), read with one load of eight bytes (most directive lines of a
// skipped group open or close a conditional), its length in *n; else
// D_COUNT. A word character may follow: the caller looks.
static inline int conditional_word(const unsigned char *w, size_t *n)
{
    uint64_t v;
    memcpy(&v, w, 8);
    // One comparison each: the bytes that tell the six words apart pick it.
    if (w[0] == 'e') {
        if (w[1] == 'n')
            return loaded_word_is(v, "endif") ? (*n = 5, D_ENDIF) : D_COUNT;
        if (w[3] == 'e')
            return loaded_word_is(v, "else") ? (*n = 4, D_ELSE) : D_COUNT;
        return loaded_word_is(v, "elif") ? (*n = 4, D_ELIF) : D_COUNT;
    }
    if (w[0] != 'i')
        return D_COUNT;
    if (w[2] == 'd')
        return loaded_word_is(v, "ifdef") ? (*n = 5, D_IFDEF) : D_COUNT;
    if (w[2] == 'n')
        return loaded_word_is(v, "ifndef") ? (*n = 6, D_IFNDEF) : D_COUNT;
    return loaded_word_is(v, "if") ? (*n = 2, D_IF) : D_COUNT;
}

#ifdef __SSE2__
// The end of the rest of a skipped directive line at in.data[pos], found a
// block at a time when it holds only plain text and block comments of plain
// text and newlines: the position after its newline, *lines getting the
// newlines passed; else 0, and directive_line_end reads it.
static inline size_t directive_rest_end(size_t pos, const skip_vectors &sv)
{
    while (in.end - pos >= 16) {
        if (in.data[pos] == '\n')
            return pos + 1;  // as "#else" or a comment most often end
        __m128i v = _mm_loadu_si128((const __m128i *)(in.data + pos));
        __m128i odd = _mm_cmpeq_epi8(_mm_min_epu8(v, sv.c31), v);
        odd = _mm_andnot_si128(_mm_cmpeq_epi8(v, sv.tab), odd);  // the newline stays
        odd = _mm_or_si128(odd, _mm_cmpeq_epi8(_mm_or_si128(v, sv.q16), sv.sq));  // '/', '?'
        odd = _mm_or_si128(odd, _mm_cmpeq_epi8(v, sv.bs));
        unsigned bits = (unsigned)_mm_movemask_epi8(odd);
        if (!bits) {
            pos += 16;
            continue;
        }
        pos += (unsigned)__builtin_ctz(bits);
        if (in.data[pos] == '\n')
            return pos + 1;
        if (in.data[pos] != '/' || in.data[pos + 1] != '*')  // a NUL follows the buffer
            return 0;
        // A block comment within the line: its end is a '*' with a '/' after
        // it, before any control character, backslash or '?'.
        size_t r = pos + 2;
        for (;;) {
            if (in.end - r < 16)
                return 0;
            __m128i w = _mm_loadu_si128((const __m128i *)(in.data + r));
            __m128i bad = _mm_cmpeq_epi8(_mm_min_epu8(w, sv.c31), w);
            bad = _mm_andnot_si128(_mm_cmpeq_epi8(w, sv.tab), bad);
            bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(w, sv.bs),
                                                 _mm_cmpeq_epi8(w, _mm_set1_epi8('?'))));
            unsigned bad_bits = (unsigned)_mm_movemask_epi8(bad);
            unsigned close = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(w, sv.st)) &
                             (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(w, sv.sl)) >> 1;
            if (close) {
                unsigned at = (unsigned)__builtin_ctz(close);
                if (bad_bits & ((1u << at) - 1))
                    return 0;
                pos = r + at + 2;
                break;
            }
            if (bad_bits & 0x7FFF)
                return 0;
            r += 15;  // the last byte may be the '*' of a "*/" that the next block ends
        }
    }
    return 0;
}
#endif

// At a '#' that begins a line of a skipped group (in.data[at], skip_fast's
// pass): a directive line that changes nothing but the count of conditionals
// opened in the skipped region (#if, #ifdef, #ifndef; #elif, #else and #endif
// of such a conditional) or that is dropped unread (any other directive
// word), when its word is no macro and the rest of the line is plain, is read
// in one pass, with the effect on the conditional state that do_preproc would
// have. Returns the position after the line, *lines getting the newlines
// passed; the reader's state is the caller's to move. 0, with nothing
// changed, for anything else.
static size_t skip_directive_line(size_t at, int *lines, skip_words &words, const skip_vectors &sv)
{
    const unsigned char *p = in.data + at + 1;
    const unsigned char *limit = in.data + in.end;
    while (scan_cls.cls[*p] & SC_BLANK)  // the buffer ends in a NUL, no blank
        p++;
    const unsigned char *word = p;
    size_t n;
    int d = conditional_word(word, &n);
    if (d != D_COUNT) {
        // In the buffer: the word holds no NUL, so it ends before the buffer does.
        unsigned k = scan_cls.cls[word[n]] & (SC_WORD | SC_PEEK);
        if (k == SC_PEEK)
            p += n;
        else if (k & SC_WORD)
            d = D_COUNT;  // a longer word
        else
            return 0;
    }
    if (d == D_COUNT) {
        while (scan_cls.cls[*p] & SC_WORD)  // the buffer ends in a NUL, no word character
            p++;
        n = (size_t)(p - word);
        if (!n || n > (size_t)WORD_MAX || p >= limit || !(scan_cls.cls[*p] & SC_PEEK) ||
            !is_word_start(*word))
            return 0;
    }
    // The word as get_onetok reads it, looked up as a macro: a conditional
    // word once a pass, as no macro changes while lines are skipped (and a
    // macro ends the pass).
    if (d == D_COUNT || !(words.no_macro >> d & 1)) {
        if (macro_sift[sift_slot((const char *)word, n)] &&
            read_entry_len(0, (const char *)word, n))
            return 0;
        if (d != D_COUNT)
            words.no_macro |= 1u << d;
    }
    if (d == D_COUNT)
        d = directive_of(word, n);
    if (!if_hidden && (d == D_ELIF || d == D_ELSE || d == D_ENDIF))
        return 0;  // it may end the group
    size_t rest = (size_t)(p - in.data);
#ifdef __SSE2__
    size_t end = directive_rest_end(rest, sv);
    if (end)
        *lines = 1;
    else
        end = directive_line_end(rest, lines);
#else
    (void)sv;
    size_t end = directive_line_end(rest, lines);
#endif
    if (!end)
        return 0;
    skip_record_word(d);
    if (d == D_IFDEF || d == D_IFNDEF || d == D_IF)
        if_hidden++;
    else if (d == D_ENDIF)
        if_hidden--;
    words.read++;
    return end;
}

// ======================================================================
// Skipped-group cache
// ======================================================================

// A group that is skipped is read again at every inclusion of a guarded
// header, although it is passed over the same way each time: its lines give
// nothing, and only the directive words after its '#'s are looked up, as
// macros. So the first pass over a group records where it ends and what the
// pass left behind; a later pass that starts at the same place of the same
// file, in the same reader state, with none of those words a macro, goes
// straight to the directive line that ends the group, which is then read as
// ever. A pass that meets a macro, a message or the end of the file is not
// recorded.
// The reader's place in the current file, taken and restored whole: the
// offset of the next byte, with what the reader has noted up to it.
struct reader_place {
    long offset;          // in.base + in.pos
    int lineno;           // c_lineno
    int file_last;        // file_last
    int nl_uncounted;     // nl_uncounted
    int last_char;        // last_char
    unsigned directives;  // directive_runs
};

static reader_place place_here()
{
    return {in.base + (long)in.pos, c_lineno, file_last, nl_uncounted, last_char, directive_runs};
}

// Whether the reader reads on alike from two places: the same offset, in the
// same reader state.
static bool same_place(const reader_place &a, const reader_place &b)
{
    return a.offset == b.offset && a.last_char == b.last_char && a.file_last == b.file_last &&
           a.nl_uncounted == b.nl_uncounted;
}

struct skip_group {
    skip_group *next;          // next of the same bucket
    file_key file;             // the file
    reader_place start;        // where the skipping began
    reader_place end;          // at the '#' that ends the group
    unsigned words;            // bit d: directive_words[d] was looked up
};

constexpr unsigned SKIP_BUCKETS = 1024;
constexpr unsigned SKIP_GROUPS_MAX = 8192;  // keeps the table's memory small whatever the input
constexpr long SKIP_BYTES_MIN = 64;         // a shorter group is read again as fast as it is found
static skip_group *skip_table[SKIP_BUCKETS];
static unsigned skip_groups;                // records in the table

static bool rec_on;             // a group is being recorded
static skip_group rec;          // what is known of it so far
static unsigned rec_diags;      // diag_count where it began
static int rec_file;            // file_id where it began
static bool mark_ok;            // mark is the reader's place before the next character
static reader_place mark;

static unsigned skip_bucket(uint64_t dev, uint64_t ino, long start)
{
    uint64_t h = (dev * 0x9E3779B97F4A7C15ull) ^ (ino * 0xC2B2AE3D27D4EB4Full) ^ (uint64_t)start;
    h ^= h >> 29;
    return (unsigned)(h * 0x9E3779B97F4A7C15ull >> 40) & (SKIP_BUCKETS - 1);
}

// Whether the current file can be keyed, looking at it the first time.
static bool file_keyed()
{
    if (in.key.state == 0) {
        struct stat st;
        in.key.state = 2;
        if (fstat(fileno(curfile), &st) == 0 && S_ISREG(st.st_mode)) {
            in.key = {1, (uint64_t)st.st_dev, (uint64_t)st.st_ino, (long long)st.st_size,
                      (long long)st.st_mtim.tv_sec, (long long)st.st_mtim.tv_nsec};
        }
    }
    return in.key.state == 1;
}

// Whether the reader is at a plain place of the file: nothing pushed back or
// open, no word being looked up.
static bool reader_plain()
{
    return !unputc && !def_ptr && !in_preproc && !dont_subst && deferred_base == held_len &&
           !defer_pops && !input_done;
}

static bool same_file(const file_key &a, const file_key &b)
{
    return a.ino == b.ino && a.dev == b.dev && a.size == b.size && a.mtime_s == b.mtime_s &&
           a.mtime_ns == b.mtime_ns;
}

static bool skip_known_region()
{
    if (!fi_count || !reader_plain() || !file_keyed())
        return false;
    reader_place here = place_here();
    skip_group *g = skip_table[skip_bucket(in.key.dev, in.key.ino, here.offset)];
    while (g && !(same_place(g->start, here) && same_file(g->file, in.key)))
        g = g->next;
    if (!g)
        return false;
    for (int d = 0; d < D_COUNT; d++)
        if ((g->words >> d & 1) && read_entry(0, directive_words[d]))
            return false;
    const reader_place &end = g->end;
    if (end.offset > in.base + (long)in.end || end.offset < in.base) {
        if (fseek(curfile, end.offset, SEEK_SET) != 0)
            return false;
        in.base = end.offset;
        in.pos = in.end = 0;
        memset(in.data, 0, READ_TAIL);
    } else {
        in.pos = (size_t)(end.offset - in.base);
    }
    // The line and the directive counts go on from where they are.
    c_lineno += end.lineno - g->start.lineno;
    directive_runs += end.directives - g->start.directives;
    file_last = end.file_last;
    nl_uncounted = end.nl_uncounted;
    last_char = end.last_char;
    return true;
}

static void skip_record_start()
{
    rec_on = false;
    // Only included files are read more than once, as a rule.
    if (!fi_count || !reader_plain() || !file_keyed())
        return;
    rec.file = in.key;
    rec.start = place_here();
    rec.words = 0;
    rec_diags = diag_count;
    rec_file = file_id;
    mark_ok = false;
    rec_on = true;
}

static void skip_record_mark()
{
    if (!rec_on)
        return;
    mark_ok = !unputc && !def_ptr;
    mark = place_here();
}

static void skip_record_stop()
{
    rec_on = false;
}

static void skip_record_word(int d)
{
    if (!rec_on)
        return;
    if (d >= D_COUNT)
        rec_on = false;  // a word that is no directive: not worth a list of its own
    else
        rec.words |= 1u << d;
}

static void skip_record_end()
{
    if (!rec_on)
        return;
    rec_on = false;
    if (!mark_ok || rec_file != file_id || rec_diags != diag_count || mark.last_char != '\n')
        return;
    if (mark.offset - rec.start.offset < SKIP_BYTES_MIN || skip_groups >= SKIP_GROUPS_MAX)
        return;
    skip_groups++;
    skip_group *g = (skip_group *)xmalloc(sizeof *g);
    *g = rec;
    g->end = mark;
    unsigned b = skip_bucket(g->file.dev, g->file.ino, g->start.offset);
    g->next = skip_table[b];
    skip_table[b] = g;
}

// ======================================================================
// #if expressions
// ======================================================================

static int curtok;          // current token of the expression; its text is in curword
static int expr_depth;      // nesting of (, ! and ~ being evaluated
static int expr_overflow;   // the nesting limit was hit: the expression is abandoned

constexpr int EXPR_NEST_MAX = 256;  // keeps the evaluator's recursion shallow
constexpr int TK_STOP = -2;         // neither an operator nor the newline: ends every level

// A character constant left open ends with the line's newline, which goes back
// so that the line ends there and nothing past it is read.
static int line_tok(int tok)
{
    if (tok == TK_QUOT) {
        size_t len = strlen(curword);
        if (curword[len - 1] == '\n') {
            curword[len - 1] = 0;
            unchget('\n');
        }
    }
    return tok;
}

// Next token of the line; once the newline has been read nothing more is.
static void next_tok()
{
    if (curtok == '\n')
        return;
    curtok = line_tok(get_onetok(1));
    if (curtok == EOF)
        curtok = '\n';
}

// Level of an infix operator, 0 for any other token.
static int infix_level(int tok)
{
    switch (tok) {
    case TK_OR_OP: return 1;
    case TK_AND_OP: return 2;
    case '|': return 3;
    case '^': return 4;
    case '&': return 5;
    case TK_EQ_OP: case TK_NE_OP: return 6;
    case '<': case '>': case TK_LE_OP: case TK_GE_OP: return 7;
    case TK_LEFT_OP: case TK_RIGHT_OP: return 8;
    case '+': case '-': return 9;
    case '*': case '/': case '%': return 10;
    default: return 0;
    }
}

// Wrapping 32-bit arithmetic, done unsigned so that overflow is defined.
static int32_t combine(int op, int32_t a, int32_t b)
{
    uint32_t ua = (uint32_t)a, ub = (uint32_t)b;
    switch (op) {
    case TK_OR_OP: return a || b;
    case TK_AND_OP: return a && b;
    case '|': return (int32_t)(ua | ub);
    case '^': return (int32_t)(ua ^ ub);
    case '&': return (int32_t)(ua & ub);
    case TK_EQ_OP: return a == b;
    case TK_NE_OP: return a != b;
    case '<': return a < b;
    case '>': return a > b;
    case TK_LE_OP: return a <= b;
    case TK_GE_OP: return a >= b;
    case TK_LEFT_OP: return (int32_t)(ua << (ub & 31));
    case TK_RIGHT_OP: return a >> (ub & 31);  // arithmetic
    case '+': return (int32_t)(ua + ub);
    case '-': return (int32_t)(ua - ub);
    case '*': return (int32_t)(ua * ub);
    case '/':
        if (b == 0)
            return a;
        if (b == -1)
            return (int32_t)(0u - ua);  // wraps: -2147483648 / -1 is -2147483648
        return a / b;
    case '%':
        if (b == 0)
            return a;
        if (b == -1)
            return 0;  // -2147483648 % -1 is 0
        return a % b;
    }
    return 0;
}

// A number in C notation with automatic base, saturated at 64 bits, low 32 kept.
static int32_t number_value(const char *s)
{
    unsigned base = 10;
    if (s[0] == '0') {
        base = 8;
        s++;
        if (*s == 'x' || *s == 'X') {
            base = 16;
            s++;
        }
    }
    uint64_t v = 0;
    bool saturated = false;
    for (;; s++) {
        unsigned d;
        if (*s >= '0' && *s <= '9')
            d = (unsigned)(*s - '0');
        else if (*s >= 'a' && *s <= 'f')
            d = (unsigned)(*s - 'a' + 10);
        else if (*s >= 'A' && *s <= 'F')
            d = (unsigned)(*s - 'A' + 10);
        else
            break;
        if (d >= base)
            break;
        if (v > (UINT64_MAX - d) / base)
            saturated = true;
        else
            v = v * base + d;
    }
    if (saturated)
        v = UINT64_MAX;
    return (int32_t)(uint32_t)v;
}

// The value of a character constant from its text: only the first character
// or escape counts, reduced to 0..255.
static int32_t char_value(const char *s)
{
    s++;  // the opening apostrophe
    unsigned v = (unsigned char)*s;
    if (v == '\\') {
        s++;
        if (*s >= '0' && *s <= '7') {
            v = 0;
            for (int n = 0; n < 3 && *s >= '0' && *s <= '7'; n++, s++)
                v = v * 8 + (unsigned)(*s - '0');
        } else if (*s == 'n') {
            v = 10;
        } else if (*s == 't') {
            v = 9;
        } else if (*s == 'f') {
            v = 12;
        } else {
            v = (unsigned char)*s;
        }
    }
    return (int32_t)(v & 0xFF);
}

static int32_t get_expression(int prio);

// ‹defined NAME› or ‹defined ( NAME )›; curtok is the word defined.
static int32_t defined_value()
{
    int tok = line_tok(gettok_nosub());
    if (tok != '(') {
        int32_t v = read_entry(0, curword) != nullptr;
        curtok = tok;
        next_tok();
        return v;
    }
    tok = line_tok(gettok_nosub());
    if (tok != TK_WORD) {
        cerror("'defined' keyword requires argument");
        curtok = tok == '\n' ? '\n' : '(';
        return 0;
    }
    int32_t v = read_entry(0, curword) != nullptr;
    tok = line_tok(gettok_nosub());
    if (tok != ')') {
        cerror("'defined' keyword requires closing ')'");
        curtok = tok == '\n' ? '\n' : '(';
        return v;
    }
    curtok = 0;
    next_tok();
    return v;
}

// Enters one level of (, ! or ~; false when the nesting limit is exceeded.
static bool enter_nested()
{
    if (expr_overflow)
        return false;
    if (expr_depth >= EXPR_NEST_MAX) {
        cerror("#if expression nested too deeply");
        expr_overflow = 1;
        curtok = TK_STOP;
        return false;
    }
    expr_depth++;
    return true;
}

// One operand: unary operators and a primary, starting at curtok.
static int32_t get_exp_value()
{
    if (curtok == '!' || curtok == '~') {
        int op = curtok;
        if (!enter_nested())
            return 0;
        next_tok();
        int32_t v = get_exp_value();
        expr_depth--;
        return op == '!' ? v == 0 : (int32_t)~(uint32_t)v;
    }
    bool negative = false;
    while (curtok == '+' || curtok == '-') {
        if (curtok == '-')
            negative = !negative;
        next_tok();
    }
    int32_t v = 0;
    switch (curtok) {
    case TK_NUM:
        v = number_value(curword);
        next_tok();
        break;
    case TK_QUOT:
        v = char_value(curword);
        next_tok();
        break;
    case TK_WORD:
        if (strcmp(curword, "defined") == 0) {
            v = defined_value();
        } else {
            next_tok();  // an identifier that is no macro counts as 0
        }
        break;
    case '(':
        if (!enter_nested())
            return 0;
        v = get_expression(0);
        expr_depth--;
        if (curtok == ')') {
            next_tok();
        } else if (!expr_overflow) {
            cerror("Expected ')'");
            if (curtok != '\n')
                curtok = TK_STOP;
        }
        break;
    default:
        break;  // a missing operand counts as 0 and nothing is consumed
    }
    return negative ? (int32_t)(0u - (uint32_t)v) : v;
}

// Reads a new token and parses an expression whose operators bind tighter than prio.
static int32_t get_expression(int prio)
{
    next_tok();
    int32_t v = get_exp_value();
    for (;;) {
        int level = infix_level(curtok);
        if (level <= prio)
            return v;
        int op = curtok;
        int32_t right = get_expression(level);
        v = combine(op, v, right);
    }
}

// Evaluates the rest of an #if or #elif line and consumes the line.
static int get_if_expression()
{
    curtok = 0;
    expr_depth = 0;
    expr_overflow = 0;
    int32_t v = get_expression(0);
    if (expr_overflow) {
        // One message is enough: the rest of the line is dropped unread.
        drop_line(0);
        return 0;
    }
    if (curtok != '\n')
        do_proc_tail();
    return v;
}

// ======================================================================
// Include files
// ======================================================================

// Times the include stack was found full. A file that includes itself twice
// would otherwise descend again from every level on the way back, 2^64 times.
static int include_overflows;
constexpr int INCLUDE_OVERFLOWS_MAX = INCLUDE_LEVELS;

// Executes one #include line: reads the name, consumes the line, then makes
// the file current, so that the line after the directive follows its end.
static void do_proc_include()
{
    int tok = get_onetok(1);
    int close;
    if (tok == '"')
        close = '"';
    else if (tok == '<')
        close = '>';
    else {
        cerror("Bad #include command");
        drop_line(tok);
        return;
    }
    char name[WORD_MAX + 1];
    int len = 0;
    for (;;) {
        int c = pgetc();
        if (c == close)
            break;
        if (c == '\n' || c == EOF) {
            cerror("Bad #include command");
            return;
        }
        name[len++] = (char)c;
        if (len == WORD_MAX) {
            cerror("Bad #include command");
            drop_line(0);
            return;
        }
    }
    name[len] = 0;
    do_proc_tail();
    if (fi_count >= INCLUDE_LEVELS) {
        // Every saved entry is in use (typically a file that includes itself).
        if (++include_overflows >= INCLUDE_OVERFLOWS_MAX)
            cfatal("Include files nested too deeply");
        cerror("Include files nested too deeply");
        return;
    }
    saved_files[fi_count] = curfile;
    saved_fname[fi_count] = c_fname;
    saved_lines[fi_count] = c_lineno;
    FILE *f = open_include(name, "r", close == '"');
    if (!f) {
        cerror("Cannot open include file");
        return;
    }
    push_include(f);
}

// ======================================================================
// Macro definition
// ======================================================================

constexpr size_t DEF_TEXT_START = 128;  // first capacity of the text being defined

// The text of the definition being read is built here and copied into a record
// of its own size at the end: no record is grown and shrunk for every #define.
static char *def_text;
static size_t def_cap;

void *xmalloc(size_t size)
{
    void *p = malloc(size ? size : 1);
    if (!p)
        cfatal("Preprocessor out of memory");
    return p;
}

// realloc that ends the run when memory is exhausted.
static void *xrealloc(void *old, size_t size)
{
    void *p = realloc(old, size ? size : 1);
    if (!p)
        cfatal("Preprocessor out of memory");
    return p;
}

// A record with room for cap text characters, all flags clear and the text empty.
static macro_def *new_record(size_t cap)
{
    macro_def *m = alloc_record(cap);
    if (!m)
        cfatal("Preprocessor out of memory");
    return m;
}

// Makes room in def_text for need more characters (the terminator included) after len.
static inline void def_room(size_t len, size_t need)
{
    if (len + need < def_cap)
        return;
    size_t n = def_cap * 2;
    if (n < len + need + DEF_TEXT_START)
        n = len + need + DEF_TEXT_START;
    def_cap = n;
    def_text = (char *)xrealloc(def_text, n);
}

// What has been read of the definition whose text is being built in def_text.
struct definition {
    size_t len;   // characters in def_text
    int nargs;    // -1 object-like, else the parameters read
    int varargs;  // the last parameter was declared with ...
};

// Finds the macro name's record before it is defined again, its place in *at.
// Returns the record, to be compared with the new text and freed, or to be put
// back when the new definition is malformed; null when there is none, or when
// it is still being read (its entry then goes, and the record is the reader's
// to free). The entry stays while the line is read, as nothing looks the name
// up meanwhile; the new record, or the old one put back, takes it as the
// name's newest entry.
static macro_def *take_definition(const char *name, size_t len, entry_place *at)
{
    macro_def *prev = (macro_def *)find_entry(0, name, len, at);
    if (!prev)
        return nullptr;
    if (prev->in_use) {
        put_entry(0, name, len, at, nullptr);
        cwarn("macro redefined while it was in use!?");
        prev->detached = 1;  // the reader frees it; no further look at it here
        return nullptr;
    }
    return prev;
}

// Reads the parameter list after its '(' up to the ')': each name is stored in
// def_text with a comma after it. False for a malformed list, with *tok the
// token that showed it.
static bool read_parameters(definition *d, int *tok)
{
    d->nargs = 0;
    for (;;) {
        *tok = gettok_nosub();
        if (d->nargs == 0 && *tok == ')')
            return true;
        if (*tok != TK_WORD)
            return false;
        size_t n = strlen(curword);
        def_room(d->len, n + 4);
        memcpy(def_text + d->len, curword, n);
        d->len += n;
        def_text[d->len++] = ',';
        d->nargs++;
        *tok = gettok_nosub();
        if (*tok == TK_ELLIPSIS) {
            d->varargs = 1;
            *tok = gettok_nosub();
            if (*tok == ',')
                return false;  // only the last parameter may be variadic
        }
        if (*tok == ')')
            return true;
        if (*tok != ',')
            return false;
    }
}

// Appends the body, from its first character c up to the end of the line, to
// def_text, and the space that ends every stored body that is not empty.
static void read_body(definition *d, int c)
{
    while (c != '\n' && c != EOF) {
        def_room(d->len, 3);
        def_text[d->len++] = (char)c;
        // The plain part of the line that follows, taken as pgetc would give it.
        const unsigned char *p = direct_text();
        if (size_t n = directive_text_span(p)) {
            def_room(d->len, n + 3);
            memcpy(def_text + d->len, p, n);
            d->len += n;
            last_char = p[n - 1];  // never the newline: the directive word came first
            direct_take(p, n);
        }
        c = pgetc_next();
    }
    def_room(d->len, 2);
    if (d->len)
        def_text[d->len++] = ' ';
    def_text[d->len] = 0;
}

// Stores the definition read as the macro name, in a record of its own size,
// and ends the previous one, warning when its text was another.
static void store_definition(const char *name, size_t len, entry_place *at, const definition *d,
                             macro_def *prev)
{
    macro_def *m = new_record(d->len + 1);
    m->nargs = d->nargs;
    m->varargs = d->varargs;
    memcpy(m->text, def_text, d->len + 1);
    put_entry(0, name, len, at, m);
    if (prev) {
        if (strcmp(prev->text, m->text) != 0)
            cwarn("#define redefined macro");
        free_record(prev);
    }
}

// The blanks from c on; returns the first character after them.
static int skip_blanks(int c)
{
    while (c == ' ' || c == '\t')
        c = pgetc_next();
    return c;
}

// Reads the name after #define or #undef into curword; when there is none,
// reports error, drops the line and returns false.
static bool read_macro_name(const char *error)
{
    int tok = gettok_nosub();
    if (tok == TK_WORD)
        return true;
    cerror(error);
    drop_line(tok);
    return false;
}

// #define: reads the name, the parameter list and the body up to the newline and
// stores the record; a malformed list restores the previous definition.
static void do_proc_define()
{
    if (!read_macro_name("Bad #define command"))
        return;
    char name[WORD_MAX + 1];
    size_t len = (size_t)word_len;  // ".." too is a TK_WORD
    memcpy(name, curword, len + 1);
    entry_place at;
    macro_def *prev = take_definition(name, len, &at);

    definition d = {0, -1, 0};
    int first = pgetc_next();
    int c = skip_blanks(first);
    if (first == '(') {
        int tok;
        if (!read_parameters(&d, &tok)) {
            cerror("Bad #define command");
            drop_line(tok);
            if (prev)
                put_entry(0, name, len, &at, prev);
            return;
        }
        c = skip_blanks(pgetc_next());
    }
    read_body(&d, c);
    store_definition(name, len, &at, &d, prev);
}

// #undef: removes the named macro; a record still being read stays for the reader.
static void do_proc_undef()
{
    if (!read_macro_name("Bad #undef command"))
        return;
    entry_place at;
    size_t len = (size_t)word_len;
    macro_def *m = (macro_def *)find_entry(0, curword, len, &at);
    if (m) {
        put_entry(0, curword, len, &at, nullptr);
        if (m->in_use)
            cwarn("macro undefined while it was in use!?");
        drop_record(m);
    }
    do_proc_tail();
}

// ======================================================================
// Macro expansion
// ======================================================================

// One parameter of the call being expanded.
struct substring {
    long off;           // its argument's offset in arg_buf, -1 when nothing was stored
    size_t len;         // the argument's length
    int depth;          // def_count when the argument's first character was stored
};

// The collection reads only through chget, which runs no directive and no
// scanner, so one call never overlaps another and these buffers are reused.
static substring *arg_tab;          // parameters of the current call
static int arg_tab_cap;
static char *arg_buf;               // the arguments, each NUL-terminated
static size_t arg_len, arg_cap;

// Makes room in arg_buf for n more characters and one to spare.
static inline void arg_room(size_t n)
{
    if (arg_len + n < arg_cap)
        return;
    while (arg_len + n >= arg_cap)
        arg_cap = arg_cap ? arg_cap * 2 : 256;
    arg_buf = (char *)xrealloc(arg_buf, arg_cap);
}

static void arg_add(const unsigned char *p, size_t n)
{
    arg_room(n);
    memcpy(arg_buf + arg_len, p, n);
    arg_len += n;
}

static inline void arg_put(int c)
{
    arg_room(1);
    arg_buf[arg_len++] = (char)c;
}

// Ends argument a, which has begun: its length, then its NUL. (The reader
// gives no NUL, so the length is the string's.)
static inline void end_argument(substring *a)
{
    a->len = arg_len - (size_t)a->off;
    arg_put(0);
}

// Starts argument a at the next character stored, unless it has begun already.
static inline void arg_begin(substring *a)
{
    if (a->off < 0) {
        a->off = (long)arg_len;
        a->depth = def_count;
    }
}

// Expansion texts keep their capacity in the 8 bytes before them, so that a
// text read to its end is kept for the next call instead of freed: a few
// small ones, up to TEXT_SPARE_MAX bytes (each call would cost a malloc and
// a free otherwise).
constexpr size_t TEXT_SPARE_MAX = 4096;
constexpr int TEXT_SPARES = 8;
static char *text_spare[TEXT_SPARES];
static int text_spares;

static inline size_t text_cap(const char *text)
{
    size_t cap;
    memcpy(&cap, text - 8, sizeof cap);
    return cap;
}

// A text of cap bytes, or the text to grow to cap bytes (null: a new one).
static char *text_resize(char *text, size_t cap)
{
    char *base = (char *)xrealloc(text ? text - 8 : nullptr, cap + 8);
    memcpy(base, &cap, sizeof cap);
    return base + 8;
}

static void text_release(char *text)
{
    if (!text)
        return;
    if (text_spares < TEXT_SPARES && text_cap(text) <= TEXT_SPARE_MAX)
        text_spare[text_spares++] = text;
    else
        free(text - 8);
}

// A text of at least n bytes: the last one kept, when it is large enough.
static char *text_get(size_t n)
{
    if (text_spares && text_cap(text_spare[text_spares - 1]) >= n)
        return text_spare[--text_spares];
    return text_resize(nullptr, n);
}

// A growing expansion text.
struct exp_text {
    char *p;
    size_t len, cap;
};

static void exp_room(exp_text *o, size_t n)
{
    if (o->len + n < o->cap)
        return;
    size_t cap = o->cap * 2;
    if (cap < o->len + n + 1)
        cap = o->len + n + 1;
    o->cap = cap;
    o->p = text_resize(o->p, cap);
}

static inline void exp_put(exp_text *o, int c)
{
    exp_room(o, 1);
    o->p[o->len++] = (char)c;
}

static void exp_add(exp_text *o, const char *s, size_t n)
{
    exp_room(o, n);
    memcpy(o->p + o->len, s, n);
    o->len += n;
}

static void exp_trim(exp_text *o)
{
    while (o->len && (o->p[o->len - 1] == ' ' || o->p[o->len - 1] == '\t'))
        o->len--;
}

// Appends the argument as a string literal. An argument read from macro text that
// is exactly the name of an object-like macro gives that macro's text instead:
//   #define xstr(x) str(x)      xstr(N)  gives  "42"
static void stringify(exp_text *o, const substring *a)
{
    const char *t = "";
    if (a->off >= 0) {
        t = arg_buf + a->off;
        if (a->depth != 0) {
            macro_def *m = (macro_def *)read_entry(0, t);
            if (m && m->nargs < 0)
                t = m->text;
        }
    }
    exp_put(o, '"');
    while (*t == ' ' || *t == '\t')
        t++;
    for (; *t; t++) {
        if (*t == '"')
            exp_put(o, '\\');
        exp_put(o, *t);
    }
    exp_trim(o);
    exp_put(o, '"');
}

// A function-like macro's body is read once, at its first call, into the steps
// of its expansion: runs of text copied as they stand, the arguments of the
// parameters (plain, or as literals after #), the joins of ## and the errors
// its operators give at every call. A call then copies runs and arguments and
// reads no word of the body again. The steps keep the order of the body's
// reading exactly, with the length check it makes before each character or
// word: past the budget's room the expansion stops where it always did.
enum : unsigned char {
    STEP_END,         // the expansion is complete
    STEP_TEXT,        // n, last, n characters (last: where its final character or word begins)
    STEP_ARG,         // k: the argument of parameter k, nothing when none was given
    STEP_STR,         // k: the argument of parameter k as a string literal
    STEP_PASTE,       // ##: the blanks before it go
    STEP_NO_STR,      // a '#' with no parameter name after it
    STEP_PASTE_END,   // ## ended the body (read with the ## itself: no check of its own)
};

// Steps are written in step_buf, then copied after the record's text.
static unsigned char *step_buf;
static size_t step_len, step_cap;
// The open run: a run is always one stretch of the body, since what the body
// drops (a '#', the blanks after ##) ends it or lies between runs.
static const char *run_start;         // where it begins in the body, or null when none is open
static size_t run_len;
static size_t run_last;               // where in it the latest character or word begins

static void step_room(size_t n)
{
    if (step_len + n <= step_cap)
        return;
    size_t c = step_cap ? step_cap * 2 : 256;
    while (c < step_len + n)
        c *= 2;
    step_buf = (unsigned char *)xrealloc(step_buf, c);
    step_cap = c;
}

// A number of seven bits a byte, low first, the high bit set on all but the last.
static void step_num(size_t v)
{
    step_room(10);
    while (v >= 0x80) {
        step_buf[step_len++] = (unsigned char)((v & 0x7F) | 0x80);
        v >>= 7;
    }
    step_buf[step_len++] = (unsigned char)v;
}

static inline size_t read_num(const unsigned char **p)
{
    if (!(**p & 0x80))
        return *(*p)++;  // most numbers of a body take one byte
    size_t v = 0;
    int shift = 0;
    unsigned char b;
    do {
        b = *(*p)++;
        v |= (size_t)(b & 0x7F) << shift;
        shift += 7;
    } while (b & 0x80);
    return v;
}

// Ends the open run as a STEP_TEXT.
static void close_run()
{
    if (!run_start)
        return;
    step_num(STEP_TEXT);
    step_num(run_len);
    step_num(run_last);
    step_room(run_len);
    memcpy(step_buf + step_len, run_start, run_len);
    step_len += run_len;
    run_start = nullptr;
}

// The run takes the n characters at s, where it ends, as one character or
// word of the body (n is 0 for a '#' that waits for its parameter name).
static inline void run_add(const char *s, size_t n)
{
    if (!run_start) {
        run_start = s;
        run_len = 0;
    }
    run_last = run_len;
    run_len += n;
}

static void step_op(int op)
{
    close_run();
    step_num((size_t)op);
}

static void step_arg(int op, int k)
{
    step_op(op);
    step_num((size_t)k);
}

// What the reading of a body has seen so far.
struct body_scan {
    int quote, escaped;  // literal state of the body, kept in the ANSI dialect
    int stringize;       // a '#' waits for the parameter name it applies to
};

// Follows the body's literals through its character c; true when c lies inside
// one, where parameter names, # and ## are plain text: "#x" stays as written.
static inline bool in_body_literal(body_scan *s, int c)
{
    if (!s->quote) {
        if (c == '"' || c == '\'')
            s->quote = c;
        return false;  // the opening quote is read as it stands
    }
    if (s->escaped) {
        s->escaped = 0;  // an escaped closing quote too is read as it stands
    } else if (c == s->quote) {
        s->quote = 0;
        return false;
    } else if (c == '\\') {
        s->escaped = 1;
    }
    return c != s->quote;
}

// A '#' not followed by a parameter name gives an error at every call.
static inline void no_stringize(body_scan *s)
{
    if (s->stringize) {
        s->stringize = 0;
        step_op(STEP_NO_STR);
    }
}

// The parameter names of the macro being read into steps.
struct param_name {
    const char *name;
    size_t len;
};
static param_name *param_names;
static int param_names_cap;

// The index of the parameter named by the n characters at word, or nargs.
static inline int find_parameter(int nargs, const char *word, size_t n)
{
    for (int k = 0; k < nargs; k++)
        if (param_names[k].len == n && memcmp(param_names[k].name, word, n) == 0)
            return k;
    return nargs;
}

// "##" (p is after it): the blanks before it go at the call, those after it
// here, so that the tokens around it join. Returns where the body goes on.
static const char *paste(const char *p)
{
    step_op(STEP_PASTE);
    const char *after = p;
    while (*p == ' ' || *p == '\t')
        p++;
    if (!*p) {
        step_op(STEP_PASTE_END);
        if (p > after)
            p--;  // keep the final space
    }
    return p;
}

// The body's word of n characters at word: a parameter gives its argument (as
// a literal after #), any other word itself.
static void body_word(body_scan *s, const char *word, size_t n, int nargs)
{
    int k = find_parameter(nargs, word, n);
    if (k == nargs) {
        no_stringize(s);
        run_add(word, n);
    } else if (s->stringize) {
        s->stringize = 0;
        step_arg(STEP_STR, k);
    } else {
        step_arg(STEP_ARG, k);
    }
}

// Reads the stored text of a macro of nargs parameters (their names, each ended
// by a comma, then the body) into steps, in step_buf; returns how many bytes
// they take. The first number is the text's length, the budget's cost of a call.
static size_t compile_body(const char *text, int nargs)
{
    if (nargs > param_names_cap) {
        param_names_cap = nargs * 2;
        param_names =
            (param_name *)xrealloc(param_names, sizeof(param_name) * (size_t)param_names_cap);
    }
    const char *body = text;
    for (int i = 0; i < nargs; i++) {
        const char *comma = strchr(body, ',');
        size_t len = comma ? (size_t)(comma - body) : strlen(body);
        param_names[i] = {body, len};
        body += comma ? len + 1 : len;
    }
    step_len = 0;
    run_start = nullptr;
    size_t body_len = strlen(body);
    step_num((size_t)(body - text) + body_len);
    bool operators = dialect != 1;
    // A body without quotes has no literal to follow.
    bool ansi = dialect == 2 && strpbrk(body, "\"'");
    body_scan s = {0, 0, 0};
    const char *p = body;
    while (*p) {
        int c = (unsigned char)*p;
        if (ansi && in_body_literal(&s, c)) {
            run_add(p++, 1);
            continue;
        }
        if (in_class(c, SC_WORD)) {
            const char *word = p;
            while (in_class((unsigned char)*p, SC_WORD))
                p++;
            body_word(&s, word, (size_t)(p - word), nargs);
        } else if (c == '#' && operators) {
            if (p[1] == '#') {
                p = paste(p + 2);
            } else {
                s.stringize = 1;
                run_add(p++, 0);  // adds nothing, but the call checks the length here
                close_run();      // the '#' is no part of the text
            }
        } else {
            no_stringize(&s);
            run_add(p++, 1);
        }
    }
    step_op(STEP_END);
    return step_len;
}

// A function-like macro's steps are made at its first call, not at its
// #define, since headers define many more macros than a file calls. The record
// m of the macro curword names is replaced in the table by one with the steps
// after its text; a function-like record is never held by a reader level, so
// the table holds the only reference to it.
static macro_def *with_steps(macro_def *m)
{
    size_t text = strlen(m->text) + 1;
    size_t steps = compile_body(m->text, m->nargs);
    macro_def *c = new_record(text + steps);
    c->nargs = m->nargs;
    c->varargs = m->varargs;
    memcpy(c->text, m->text, text);
    memcpy(c->text + text, step_buf, steps);
    c->steps = (uint32_t)text;
    set_entry(0, curword, c);
    free_record(m);
    return c;
}

// A text for the expansion of a macro whose text has text_len characters, with
// room for its body and the arguments.
static exp_text new_expansion(size_t text_len)
{
    size_t total = text_len + 16 + arg_len;  // arg_len: the arguments and their NULs
    char *p = text_get(total);
    return {p, 0, text_cap(p)};
}

// Builds the expansion of the steps with the arguments in args substituted;
// returns a new text for the caller to own, or null when it would be longer
// than room. *len is what the call costs the budget: the macro's text and the
// expansion.
static char *run_steps(const unsigned char *step, const substring *args, size_t room, size_t *len)
{
    size_t text_len = read_num(&step);
    exp_text o = new_expansion(text_len);
    // Every step but the last error checks the length first, as the body's
    // reading did before each character or word.
    for (;;) {
        size_t k;
        switch (*step++) {
        case STEP_END:
            *len = text_len + o.len;
            exp_put(&o, 0);
            return o.p;
        case STEP_TEXT: {
            size_t n = read_num(&step);
            if (o.len + read_num(&step) > room)
                break;
            exp_add(&o, (const char *)step, n);
            step += n;
            continue;
        }
        case STEP_ARG:
            k = read_num(&step);
            if (o.len > room)
                break;
            if (args[k].off >= 0)
                exp_add(&o, arg_buf + args[k].off, args[k].len);
            continue;
        case STEP_STR:
            k = read_num(&step);
            if (o.len > room)
                break;
            stringify(&o, &args[k]);
            continue;
        case STEP_PASTE:
            if (o.len > room)
                break;
            exp_trim(&o);
            continue;
        case STEP_NO_STR:
            if (o.len > room)
                break;
            cerror("'#' operator should be followed by a macro argument name");
            continue;
        default:  // STEP_PASTE_END
            cerror("'##' operator at end of macro");
            continue;
        }
        text_release(o.p);
        return nullptr;
    }
}

// Pushes an expansion; an empty one is read at once and gone.
static void push_expansion(char *text)
{
    if (!text[0] || def_count >= DEF_LEVELS) {
        text_release(text);
        return;
    }
    push_macro_text(text, text, nullptr);
}

// Gives the call's nargs parameters no argument yet.
static void clear_arguments(int nargs)
{
    if (nargs > arg_tab_cap) {
        arg_tab_cap = nargs * 2;
        arg_tab = (substring *)xrealloc(arg_tab, sizeof(substring) * (size_t)arg_tab_cap);
    }
    for (int i = 0; i < nargs; i++)
        arg_tab[i] = {-1, 0, 0};
}
// What the collection of a call's arguments has seen so far.
struct call_scan {
    int depth;    // parentheses open within the arguments
    int quote;    // the quote of the literal being read, or 0
    int escaped;  // the character before, inside the literal, was a backslash
    int commas;   // commas read outside parentheses
    int cur;      // the parameter whose argument is being stored
    int seen;     // a character of some argument has been read
};

// What a character read in a call does: it is stored in the current argument,
// it is the comma that begins the next one, or it is the ')' that ends the call.
enum { CALL_STORE, CALL_NEXT, CALL_END };

// Follows parentheses, literals and commas through c.
static inline int call_char(call_scan *s, int c, int nargs)
{
    if (s->quote) {
        if (s->escaped)
            s->escaped = 0;
        else if (c == s->quote)
            s->quote = 0;
        else if (c == '\\')
            s->escaped = 1;
    } else if (c == '(') {
        s->depth++;
    } else if (c == '"' || c == '\'') {
        s->quote = c;
    } else if (c == ')') {
        if (s->depth == 0)
            return CALL_END;
        s->depth--;
    } else if (c == ',' && s->depth == 0) {
        // Past the last parameter a comma is stored with the last argument.
        if (++s->commas < nargs)
            return CALL_NEXT;
    }
    return CALL_STORE;
}

// Takes a run of the call that is stored as read, in or out of a literal, at
// once; false when there is none.
static inline bool take_argument_chars(call_scan *s, int nargs)
{
    const unsigned char *run = direct_text();
    size_t n = class_span(run, SC_ARG);
    if (!n)
        return false;
    s->seen = 1;
    s->escaped = 0;  // the first character is the one a backslash escaped
    if (nargs) {
        arg_begin(&arg_tab[s->cur]);
        arg_add(run, n);
    }
    direct_take(run, n);
    return true;
}

// The next character of the call: a plain character of macro text straight
// from it (what chget would return), else chget's.
static inline int call_next_char()
{
    int c;
    if (!unputc && def_ptr && (c = (unsigned char)*def_ptr) && c != '\\' && c != '\n' &&
        !(c == '?' && dialect == 2)) {
        def_ptr++;
        return c;
    }
    return chget();
}

// Reads the arguments of a call up to its closing ')' (or the end of input)
// into arg_buf, each ended by a NUL, and gives each parameter its length.
// Returns how many arguments the call has: none for "()".
static int collect_arguments(int nargs)
{
    arg_len = 0;
    call_scan s = {0, 0, 0, 0, 0, 0};
    for (;;) {
        // In a directive line the reader turns the end of input into endless
        // newlines; the end byte waiting in the pushback tells it has come.
        if (in_preproc && input_ended())
            break;
        if (take_argument_chars(&s, nargs))
            continue;
        int c = call_next_char();
        if (c == EOF)
            break;
        int what = call_char(&s, c, nargs);
        if (what == CALL_END)
            break;
        if (what == CALL_NEXT) {
            if (arg_tab[s.cur].off >= 0)
                end_argument(&arg_tab[s.cur]);
            s.cur = s.commas;
            continue;
        }
        s.seen = 1;
        if (nargs) {
            arg_begin(&arg_tab[s.cur]);
            arg_put(c);
        }
    }
    if (nargs && arg_tab[s.cur].off >= 0)
        end_argument(&arg_tab[s.cur]);
    return s.commas + (s.seen || s.commas ? 1 : 0);
}

static void check_argument_count(int count, int nargs, int varargs)
{
    if (nargs == 0 && count != 0)
        cerror("Arguments given to macro without them.");
    else if (!varargs && count != nargs)
        cwarn("Incorrect number of macro arguments");
}

// Builds the expansion of a call of m whose arguments are collected and pushes
// it; past the budget the whole expansion stops instead.
static void expand_call(const macro_def *m)
{
    // The macro's own text is scanned for every call: it counts as well.
    size_t room = spent_text < BUDGET_TEXT ? (size_t)(BUDGET_TEXT - spent_text) : 0;
    size_t len = 0;
    char *exp = run_steps((const unsigned char *)m->text + m->steps, arg_tab, room, &len);
    if (!exp || !budget_spend(len)) {
        text_release(exp);
        stop_expansion();
        return;
    }
    push_expansion(exp);
}

// Called by the scanner after the '(' of a call of m. Collects the arguments
// up to the closing ')', builds the expansion and pushes it.
static void gen_substrings(const macro_def *m)
{
    clear_arguments(m->nargs);
    int count = collect_arguments(m->nargs);
    check_argument_count(count, m->nargs, m->varargs);
    expand_call(m);
}
