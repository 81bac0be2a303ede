// ludex: script parser, interpreter core, built-in commands and the shell.
// Scripts are split into commands once and kept in that prepared form while they run;
// each prepared script is compiled at its first run into one flat code (the compiled form).
// One source, two libraries: the interpreter (libludex, installed for embedders), and,
// compiled with LUDEX_SHELL, only the shell on top of it (for the program and the tests).
//
// Contents, in the order a reader meets them:
//   The records' own parts   what the interpreter keeps beside the public records
//   Allocation
//   Script parser            tokens of a text
//   Prepared scripts         commands, words and pieces, split once
//   Interpreter core         texts and the result; frames and variables; commands and
//                            nesting; word buffers; slots; direct commands; word building
//                            and dispatch; the compiled form (its glossary there); running
//                            scripts and ludexEval
//   Built-in commands        and procedures, with those run without a frame
//   Shell                    (LUDEX_SHELL)
#include "ludex.h"
#include "shell.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <exception>
#include <new>
#include <unistd.h>

#ifndef LUDEX_SHELL

/* ---------------------------------------------------------------------------
 * The records' own parts
 *
 * The public header shows the fields an embedder reads; what the interpreter keeps
 * beside them lives here: in the caller's storage of the interpreter and of frames
 * (whose size the header fixes), or in the larger records it allocates itself.
 * ------------------------------------------------------------------------- */

constexpr int ludexNumberSize = 64;  // formatted number, NUL included
// Room a variable's value takes for a number's text: "-9223372036854775808" and its NUL,
// rounded up. Most variables hold numbers, so this is most of what a value costs.
constexpr int NUMBER_TEXT = 24;
static_assert(NUMBER_TEXT >= 21 && NUMBER_TEXT <= ludexNumberSize, "a number's text fits");

struct ludexScratch;
struct ProcRec;

// A variable with what the interpreter keeps for it.
struct VarRec : ludexVar {
    size_t nameLen;   // strlen(name)
    size_t nameCap;   // bytes held by name
    size_t valueLen;  // strlen(value)
    size_t valueCap;  // bytes held by value
    uint32_t hash;    // of the name, checked before comparing texts
    ludexCallFrame *frame;  // the frame it was made in,
    uint64_t frameSerial;   // and that frame's serial then
    int64_t number;         // the value as a number,
    int32_t isNumber;       // when this is nonzero
    int32_t textStale;      // value is not written yet: the value is number's decimal text
    int32_t staleListed;    // on the interpreter's list of variables whose text may be stale
    VarRec *staleNext;      // next on that list
    VarRec **home;          // made for a procedure's slot (and has its name): that slot's
                            // list of released variables, where a drop puts it back; or none
};

// A command entry with its name's length and hash, and what its handler may be lent.
struct EntryRec : ludexCommandEntry {
    size_t nameLen;
    uint32_t hash;
    int32_t lend;  // LEND_*
    ludexCleanupFunc cleanup;  // for privateData, run when the command goes; or none
    ProcRec *proc;             // the procedure it calls (ludexCommandCallProc), shared; or none
};

struct ludexScript;

// A name a procedure keeps, with its length and hash.
struct Name {
    char *text;  // owned, NUL-terminated
    size_t len;
    uint32_t hash;
};

// A procedure with its body prepared and its names split.
struct ProcRec : ludexProcedure {
    ludexScript *script;   // the body, prepared at the first call
    Name *params;          // the parameter names, split at the first call
    int32_t paramCount;    // -1 until split
    int32_t *paramSlots;   // the slot of each parameter, or -1
    int32_t slotsInOrder;  // parameter i has slot i: their names are distinct
    Name *locals;          // names given slots, parameters first: a call keeps its
    int32_t localCount;    // variables of these names in an array, found by index
    VarRec **spares;       // for each slot, the released variables of its name (through next)
    struct LeafBody *leaf; // the body compiled to run without a frame, or none
    int32_t leafTries;     // calls that tried to compile it
    int32_t names;         // commands that call it: it lives while one does
    ProcRec *nextProc;     // the interpreter's list of procedures,
    ProcRec **prevProc;    // and the link that points at this one
};

// The slots of the innermost procedure call: a call saves its caller's as one value and
// puts them back on its way out.
struct SlotCall {
    ludexCallFrame *frame;  // the call's frame,
    uint64_t serial;        // with this serial; other frames have no slots
    ProcRec *proc;          // the procedure, whose locals name the slots
    int32_t base;           // first slot of the call
    int32_t count;          // and how many it has
    int32_t loose;          // its frame has variables made by name, perhaps not in slots
};

// The interpreter's state beyond the public fields, kept in ludexInterp::reserved.
struct ludexState {
    size_t resultLen;
    size_t resultCap;            // at least ludexNumberSize
    int64_t resultNumber;        // the result as a number,
    int32_t resultIsNumber;      // when this is nonzero
    int32_t resultStale;         // result not written yet: it is resultNumber's decimal text
    VarRec *stale;               // variables whose text may be stale (staleListed)
    int32_t depth;               // nested evaluations now running
    ludexScratch **scratch;      // word buffers, one per nesting level
    int32_t scratchCount;
    const void *callWords;       // prepared words of the command being called, or none
    char **callArgv;             // the argument vector lent with them
    const size_t *callLens;      // and the lengths of its words
    ludexCallFrame *freeFrames;  // dropped frames kept for reuse
    VarRec *freeVars;            // released variables kept for reuse
    uint64_t frameSerial;        // last serial given to a frame
    // The innermost procedure call keeps the variables of its frame in slots too.
    SlotCall call;               // its slots
    VarRec **slots;              // the slots of all running calls, innermost last
    int32_t slotTop;             // slots in use
    int32_t slotCap;
    int32_t maxNesting;          // nested evaluations allowed
    size_t maxText;              // longest text it may make or keep for a script (SIZE_MAX: no limit)
    // What a host bounds, checked between commands.
    uint64_t steps;              // commands begun in the outermost evaluation
    std::atomic<uint64_t> stop;  // steps past which the slow check runs: the limit, or 0 when
                                 // an interruption came (one compare between commands)
    std::atomic<int32_t> interrupted;  // set by ludexInterrupt, from anywhere
    struct ludexHost *host;      // what is rarely used
};

// What the interpreter holds for its host, beside its hot state. New state goes here:
// the storage of ludexInterp keeps its size, so a host built against one header works
// with every library of the same major version.
struct ludexHost {
    ludexScript *live;       // every prepared script not yet released
    uint64_t stepLimit;      // most commands it may begin (UINT64_MAX: no limit)
    ludexCallFrame *global;  // the global frame
    EntryRec *retired;       // commands deleted or replaced while evaluations ran
    ludexWriteFunc write;    // where puts writes, or none for standard output
    void *writeData;
    int32_t errorLine;       // of the innermost command that failed, in its text, or 0
    // A failure on its way up: where each script it ended stopped (innermost first, in the
    // texts the host gave), and the trace made of them as it leaves each procedure.
    const char **failedAt;
    int32_t failedCount, failedCap;
    char *trace;             // its lines, innermost first; none until the first failure
    size_t traceLen, traceCap;
    // The global frame's variables by name once it has many (a script of many names would
    // otherwise walk its list for each new one): open addressing on the name's hash.
    VarRec **index;          // none until the frame has more than INDEX_FROM variables
    uint32_t indexCap;       // cells, a power of two
    uint32_t indexUsed;      // cells holding a variable or a removed mark
    uint32_t globalCount;    // variables of the global frame
    ProcRec *procs;          // every procedure record made, while a command calls it
    // What it holds, counted for the host's bound on it (see Allocation).
    size_t held;             // bytes of the blocks charged to it
    size_t memoryLimit;      // most it may hold while a script runs (SIZE_MAX: no limit)
    int32_t catching;        // an evaluation of it runs with no host code since: running out
                             // of memory is an error of that evaluation, not the process's end
    int32_t lost;            // LOST_*: what a host's command lost to exhausted memory
    uint64_t epoch;          // moved on by every command deleted or replaced: code compiled before is stale
};

static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free, "an interruption must be safe from a signal handler");
// Room is kept for a few more hot fields; the rest goes to ludexHost.
static_assert(sizeof(ludexState) + 16 <= sizeof(ludexInterp::reserved) && alignof(ludexState) <= 8,
              "the interpreter's state must fit its reserved storage, with room to spare");

// The state, placed in the storage by ludexInitInterp.
static inline ludexState *S(ludexInterp *interp) { return reinterpret_cast<ludexState *>(interp->reserved); }
static inline const ludexState *S(const ludexInterp *interp) {
    return reinterpret_cast<const ludexState *>(interp->reserved);
}

// A frame's mask (a bit for each variable name in it: clear bits skip lookups) and serial
// (set at each push the interpreter makes, so lookups may cache by frame; frames pushed
// by other code hold 0 or any value).
static inline uint64_t &maskOf(ludexCallFrame *f) { return f->reserved[0]; }
static inline uint64_t &serialOf(ludexCallFrame *f) { return f->reserved[1]; }
static inline uint64_t serialOf(const ludexCallFrame *f) { return f->reserved[1]; }

static inline VarRec *rec(ludexVar *v) { return static_cast<VarRec *>(v); }
static inline EntryRec *rec(ludexCommandEntry *c) { return static_cast<EntryRec *>(c); }

/* ---------------------------------------------------------------------------
 * Allocation
 * ------------------------------------------------------------------------- */

// Report exhausted memory without stdio buffers (they may need memory themselves) and
// end; exit still flushes what the script already printed.
static std::atomic<ludexOutOfMemoryHandler> oomHandler{nullptr};

void ludexSetOutOfMemoryHandler(ludexOutOfMemoryHandler handler) { oomHandler.store(handler); }

void ludex_oom() {
    if (ludexOutOfMemoryHandler handler = oomHandler.load()) handler();  // if it returns, the default follows
    static const char message[] = "Out of memory\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    exit(1);
}

// A new block of size bytes; never returns none.
void *ludex_malloc(size_t size) {
    void *block = malloc(size ? size : 1);
    if (!block) ludex_oom();
    return block;
}

// A new copy of text; never returns none.
char *ludex_strdup(const char *text) {
    size_t len = strlen(text) + 1;
    char *copy = (char *)ludex_malloc(len);
    memcpy(copy, text, len);
    return copy;
}

// What the interpreter allocates for itself is counted, so that a host can bound it
// (ludexSetMemoryLimit), and running out is an error of the evaluation that ran out. Each
// block carries the interpreter charged for it and its size: a block freed while another
// interpreter runs, or none, is still credited to its own. The interpreter charged is the
// one whose interface function runs on this thread (Charge). A block that cannot be had
// while one of its evaluations runs with no host code since (ludexHost::catching) throws
// Exhausted, which that evaluation catches; anywhere else it ends the process as
// ludex_malloc does (no host code is ever unwound).
struct Held {
    ludexHost *owner;  // charged for it, or none
    size_t size;       // bytes asked for
};
static_assert(sizeof(Held) == 16, "blocks keep malloc's alignment");

struct Exhausted {
    bool limit;  // the host's bound, not the system, refused it
};

static thread_local ludexHost *charged __attribute__((tls_model("initial-exec")));

// The interpreter charged while an interface function of interp runs.
struct Charge {
    ludexHost *was;
    explicit Charge(ludexInterp *interp) : was(charged) { charged = S(interp)->host; }
    ~Charge() { charged = was; }
};

// Host code runs (a handler, a write function): nothing may be thrown through it, so
// what runs out while it runs, through the interface, is the process's end again.
struct HostRuns {
    ludexHost *h;
    int32_t was;
    explicit HostRuns(ludexHost *host) : h(host), was(host->catching) { h->catching = 0; }
    ~HostRuns() { h->catching = was; }
};

// What a host's ludexSetResult lost to exhausted memory, which fails its command.
enum { LOST_NONE, LOST_MEMORY, LOST_LIMIT };

__attribute__((format(printf, 2, 3))) static void setMessage(ludexInterp *interp, const char *format, ...);

// The message of memory that ran out, or of the host's bound on it.
__attribute__((noinline, cold)) static void exhaustedMessage(ludexInterp *interp, bool limit);

// An interface function with a status, run so that memory running out inside it fails
// it rather than the process.
template <typename F> static ludexStatus guarded(ludexInterp *interp, F body) {
    Charge charge(interp);
    ludexHost *h = S(interp)->host;
    int32_t was = h->catching;
    h->catching = 1;
    ludexStatus status;
    try {
        status = body();
    } catch (const Exhausted &x) {
        h->catching = 0;
        exhaustedMessage(interp, x.limit);
        status = ludexStatusError;
    }
    h->catching = was;
    return status;
}

// A block of size bytes (the limit allowing) could not be had.
[[noreturn]] __attribute__((noinline, cold)) static void exhausted(ludexHost *h, bool limit) {
    if (h && h->catching) throw Exhausted{limit};
    if (!limit) ludex_oom();
    abort();  // not reached: the limit refuses only while an evaluation catches
}

// Whether the host's bound refuses more bytes for h now.
static inline bool refused(const ludexHost *h, size_t more) {
    return h && h->catching && more > h->memoryLimit - (h->held < h->memoryLimit ? h->held : h->memoryLimit);
}

// A block of size bytes for the interpreter charged now.
static void *take(size_t size) {
    ludexHost *h = charged;
    if (__builtin_expect(refused(h, size), 0)) exhausted(h, true);
    Held *b = size <= SIZE_MAX - sizeof(Held) ? (Held *)malloc(sizeof(Held) + size) : nullptr;
    if (__builtin_expect(!b, 0)) exhausted(h, false);
    b->owner = h;
    b->size = size;
    if (h) h->held += size;
    return b + 1;
}

// block (from take, or none) resized to size bytes.
static void *retake(void *block, size_t size) {
    if (!block) return take(size);
    Held *b = (Held *)block - 1;
    ludexHost *h = charged;
    if (size > b->size && __builtin_expect(refused(h, size - b->size), 0)) exhausted(h, true);
    ludexHost *owner = b->owner;
    size_t was = b->size;
    Held *moved = size <= SIZE_MAX - sizeof(Held) ? (Held *)realloc(b, sizeof(Held) + size) : nullptr;
    if (__builtin_expect(!moved, 0)) exhausted(h, false);  // the block is as it was
    moved->size = size;
    if (owner) owner->held = owner->held - was + size;
    return moved + 1;
}

// Release a block from take or retake; none is nothing.
static void give(void *block) {
    if (!block) return;
    Held *b = (Held *)block - 1;
    if (b->owner) b->owner->held -= b->size;
    free(b);
}

/* ---------------------------------------------------------------------------
 * Script parser
 * ------------------------------------------------------------------------- */

enum {
    CLASS_SEP = 1,   // space, tab, newline, carriage return
    CLASS_EOC = 2,   // the separators and ';'
    CLASS_NAME = 4,  // letters, digits, '_'
};

// Classes of every byte; bytes 128 to 255 belong to none. Built at compile time: a host
// may evaluate scripts from its own static constructors, before any of ours has run.
struct CharClasses {
    unsigned char of[256];
};
static constexpr CharClasses charClasses() {
    CharClasses t{};
    for (char c : {' ', '\t', '\n', '\r'}) t.of[(unsigned char)c] = CLASS_SEP | CLASS_EOC;
    t.of[(unsigned char)';'] = CLASS_EOC;
    for (int c = 'a'; c <= 'z'; c++) t.of[c] = CLASS_NAME;
    for (int c = 'A'; c <= 'Z'; c++) t.of[c] = CLASS_NAME;
    for (int c = '0'; c <= '9'; c++) t.of[c] = CLASS_NAME;
    t.of[(unsigned char)'_'] = CLASS_NAME;
    return t;
}
static constexpr CharClasses ludexClass = charClasses();

static inline bool isClass(char c, int cls) { return ludexClass.of[(unsigned char)c] & cls; }

static inline void advance(ludexParser *p) {
    p->cursor++;
    p->remaining--;
}

// Parser over the len characters at text, which need not end in a NUL.
static void initParserN(ludexParser *p, const char *text, size_t len) {
    p->cursor = text;
    p->remaining = len > INT32_MAX ? INT32_MAX : (int32_t)len;
    p->tokenStart = nullptr;
    p->tokenEnd = nullptr;
    p->tokenKind = ludexTokenEndOfCommand;  // the first token is a command start
    p->inQuotes = 0;
}

// Parser over the NUL-terminated text; the text must stay unchanged while in use.
void ludexInitParser(ludexParser *parser, const char *text) {
    initParserN(parser, text, strlen(text));
}

// A token of the run of characters of class cls at the cursor.
static inline ludexStatus scanRun(ludexParser *p, int cls, ludexTokenKind kind) {
    p->tokenStart = p->cursor;
    while (p->remaining > 0 && isClass(*p->cursor, cls)) advance(p);
    p->tokenEnd = p->cursor - 1;
    p->tokenKind = kind;
    return ludexStatusOk;
}

// The blanks between two words (a newline right after a blank is swallowed too).
ludexStatus ludexParseSep(ludexParser *p) { return scanRun(p, CLASS_SEP, ludexTokenSeparator); }

// Newlines, semicolons and blanks ending a command, up to the next command.
ludexStatus ludexParseEol(ludexParser *p) { return scanRun(p, CLASS_EOC, ludexTokenEndOfCommand); }

/* Matches found by earlier scans.
 *
 * Preparing a text scans each bracketed command and braced word to its end; the texts
 * nested inside them are prepared later, level by level, and would scan the same
 * characters again at every level. A match table keeps, for each '[' and '{' a scan
 * counted, where its match lies, so that later scans of the same characters jump over
 * it. A later scan starts at an open that the earlier one counted and applies the same
 * rules from there, so it would find the same match:
 *     [a [b {c]} d] e]     the inner '[' matches the ']' before " e", for whoever scans
 * An open with no match is kept as open to the end of the text then scanned; a later,
 * nested text ends no later, so it is open there too. */

struct ludexMatches {
    const char *base;  // the text the offsets count from
    size_t len;        // and its length
    uint32_t *keys;    // offset of an open + 1, or 0 for an empty cell
    uint32_t *ends;    // offset of its match, or OPEN_TO with the end of the text scanned
    uint32_t cap;      // cells, a power of two (0 until the first entry)
    uint32_t count;
    uint32_t *stack;   // the opens of the scan in progress
    uint32_t stackTop;
    uint32_t stackCap;
    // The opens the first scan left open when it was the only one, in order, all open to
    // unclosedEnd (with OPEN_TO): a text of many unclosed braces would cost a cell of the
    // table each, several times its size. Entries of the table come later, and hold.
    uint32_t *unclosed;
    uint32_t unclosedCount;
    uint32_t unclosedEnd;
};

static const uint32_t OPEN_TO = 0x80000000u;

// The table for scanning p's text: m when the text lies inside m's, else none.
static inline ludexMatches *matchesFor(ludexMatches *m, const char *text, size_t len) {
    return m && text >= m->base && text + len <= m->base + m->len ? m : nullptr;
}

static inline uint32_t cellOf(uint32_t key, uint32_t cap) { return (key * 2654435761u) & (cap - 1); }

static void addMatch(ludexMatches *m, uint32_t open, uint32_t end) {
    if (2 * (m->count + 1) > m->cap) {
        uint32_t cap = m->cap ? m->cap * 2 : 64;
        uint32_t *keys = (uint32_t *)take(2 * cap * sizeof *keys);  // the ends follow the keys
        uint32_t *ends = keys + cap;
        memset(keys, 0, cap * sizeof *keys);
        for (uint32_t i = 0; i < m->cap; i++) {
            if (!m->keys[i]) continue;
            uint32_t c = cellOf(m->keys[i], cap);
            while (keys[c]) c = (c + 1) & (cap - 1);
            keys[c] = m->keys[i];
            ends[c] = m->ends[i];
        }
        give(m->keys);
        m->keys = keys;
        m->ends = ends;
        m->cap = cap;
    }
    uint32_t key = open + 1, c = cellOf(key, m->cap);
    while (m->keys[c] && m->keys[c] != key) c = (c + 1) & (m->cap - 1);
    if (!m->keys[c]) m->count++;
    m->keys[c] = key;
    m->ends[c] = end;
}

// An open counted by the scan in progress.
static inline void pushOpen(ludexMatches *m, const char *at) {
    if (m->stackTop == m->stackCap) {
        uint32_t cap = m->stackCap ? m->stackCap * 2 : 64;
        m->stack = (uint32_t *)retake(m->stack, cap * sizeof *m->stack);
        m->stackCap = cap;
    }
    m->stack[m->stackTop++] = (uint32_t)(at - m->base);
}

// The innermost open of the scan in progress is matched at close.
static inline void popOpen(ludexMatches *m, const char *close) {
    if (m->stackTop) addMatch(m, m->stack[--m->stackTop], (uint32_t)(close - m->base));
}

// The scan in progress ended: its opens still waiting have no match up to its end.
static void endScan(ludexMatches *m, const ludexParser *p) {
    uint32_t end = OPEN_TO | (uint32_t)(p->cursor + p->remaining - m->base);
    if (m->stackTop && !m->count && !m->unclosedCount) {
        m->unclosed = m->stack;  // the opens, in order: taken as they are
        m->unclosedCount = m->stackTop;
        m->unclosedEnd = end;
        m->stack = nullptr;
        m->stackTop = m->stackCap = 0;
        return;
    }
    while (m->stackTop) addMatch(m, m->stack[--m->stackTop], end);
}

// True when the open at p's cursor was matched by an earlier scan; *close is then its
// match, or none when that lies at or past the end of p's text.
// The end the matches hold for the open at offset key - 1, into *end; false when none.
static bool matchOf(const ludexMatches *m, uint32_t key, uint32_t *end) {
    if (m->cap) {
        uint32_t c = cellOf(key, m->cap);
        for (; m->keys[c]; c = (c + 1) & (m->cap - 1))
            if (m->keys[c] == key) {
                *end = m->ends[c];
                return true;
            }
    }
    uint32_t lo = 0, hi = m->unclosedCount;  // the table holds none: the first scan's opens
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (m->unclosed[mid] + 1 < key) lo = mid + 1;
        else hi = mid;
    }
    if (lo == m->unclosedCount || m->unclosed[lo] + 1 != key) return false;
    *end = m->unclosedEnd;
    return true;
}

static inline bool knownMatch(const ludexMatches *m, const ludexParser *p, const char **close) {
    if (!m || (!m->cap && !m->unclosedCount)) return false;
    uint32_t end;
    if (!matchOf(m, (uint32_t)(p->cursor - m->base) + 1, &end)) return false;
    const char *textEnd = p->cursor + p->remaining;
    if (end & OPEN_TO) {
        if (m->base + (end & ~OPEN_TO) < textEnd) return false;  // scanned over less text than this one
        *close = nullptr;
    } else {
        *close = m->base + end < textEnd ? m->base + end : nullptr;
    }
    return true;
}

// Move p's cursor to at, or to the end of the text for none.
static inline void skipTo(ludexParser *p, const char *at) {
    if (!at) at = p->cursor + p->remaining;
    p->remaining -= (int32_t)(at - p->cursor);
    p->cursor = at;
}

// The token opened at p's cursor, whose match an earlier scan found at close: the
// cursor moves past the open and on to close (or the end of the text for none).
static inline void enterKnown(ludexParser *p, const char *close) {
    advance(p);
    p->tokenStart = p->cursor;
    skipTo(p, close);
}

// A bracketed command; brackets inside braces are not counted, quotes mean nothing.
// With m, matches met are looked up there and the new ones added.
static void scanCommand(ludexParser *p, ludexMatches *m) {
    const char *close;
    if (knownMatch(m, p, &close)) {
        enterKnown(p, close);
    } else {
        if (m) pushOpen(m, p->cursor);
        advance(p);  // the '['
        p->tokenStart = p->cursor;
        int brackets = 1, braces = 0;
        while (p->remaining > 0) {
            char c = *p->cursor;
            if ((c == '{' || (c == '[' && braces == 0)) && knownMatch(m, p, &close)) {
                skipTo(p, close);  // over what an earlier scan went through
                if (close) advance(p);
                continue;
            }
            if (c == '[' && braces == 0) {
                brackets++;
                if (m) pushOpen(m, p->cursor);
            } else if (c == ']' && braces == 0) {
                if (m) popOpen(m, p->cursor);
                if (--brackets == 0) break;  // cursor stays on the closing ']'
            } else if (c == '\\' && p->remaining > 1) {
                advance(p);  // the escaped character is not examined
            } else if (c == '{') {
                braces++;
                if (m) pushOpen(m, p->cursor);
            } else if (c == '}' && braces > 0) {
                braces--;
                if (m) popOpen(m, p->cursor);
            }
            advance(p);
        }
        if (m) endScan(m, p);
    }
    p->tokenEnd = p->cursor - 1;
    p->tokenKind = ludexTokenCommand;
    if (p->remaining > 0 && *p->cursor == ']') advance(p);
}

ludexStatus ludexParseCommand(ludexParser *p) {
    scanCommand(p, nullptr);
    return ludexStatusOk;
}

// $name; a '$' with no name after it is the literal text "$".
ludexStatus ludexParseVar(ludexParser *p) {
    const char *dollar = p->cursor;
    advance(p);
    p->tokenStart = p->cursor;
    while (p->remaining > 0 && isClass(*p->cursor, CLASS_NAME)) advance(p);
    if (p->cursor == p->tokenStart) {
        p->tokenStart = p->tokenEnd = dollar;
        p->tokenKind = ludexTokenLiteral;
    } else {
        p->tokenEnd = p->cursor - 1;
        p->tokenKind = ludexTokenVariable;
    }
    return ludexStatusOk;
}

// A braced section, kept verbatim without its outer braces; unterminated runs to the end.
// With m, as scanCommand.
static void scanBrace(ludexParser *p, ludexMatches *m) {
    const char *close;
    if (knownMatch(m, p, &close)) {
        enterKnown(p, close);
    } else {
        if (m) pushOpen(m, p->cursor);
        advance(p);  // the '{'
        p->tokenStart = p->cursor;
        int level = 1;
        for (;;) {
            if (p->remaining >= 2 && *p->cursor == '\\') {
                advance(p);  // an escaped brace does not count
                advance(p);
            } else if (p->remaining == 0 || *p->cursor == '}') {
                level--;
                if (p->remaining > 0 && m) popOpen(m, p->cursor);
                if (level == 0 || p->remaining == 0) break;  // cursor stays on the closing '}'
                advance(p);
            } else if (*p->cursor == '{' && knownMatch(m, p, &close)) {
                skipTo(p, close);
                if (close) advance(p);
            } else {
                if (*p->cursor == '{') {
                    level++;
                    if (m) pushOpen(m, p->cursor);
                }
                advance(p);
            }
        }
        if (m) endScan(m, p);
    }
    p->tokenEnd = p->cursor - 1;
    p->tokenKind = ludexTokenLiteral;
    if (p->remaining > 0) advance(p);
}

ludexStatus ludexParseBrace(ludexParser *p) {
    scanBrace(p, nullptr);
    return ludexStatusOk;
}

// Bare text or a piece of a quoted section, up to the next $, [ or word end.
static void scanString(ludexParser *p, ludexMatches *m) {
    ludexTokenKind prev = p->tokenKind;
    bool wordStart = prev == ludexTokenSeparator || prev == ludexTokenEndOfCommand ||
                     prev == ludexTokenLiteral;
    if (wordStart && *p->cursor == '{') return scanBrace(p, m);
    if (wordStart && *p->cursor == '"') {
        p->inQuotes = 1;
        advance(p);
    }
    p->tokenStart = p->cursor;
    p->tokenKind = ludexTokenText;
    while (p->remaining > 0) {
        char c = *p->cursor;
        if (c == '\\') {
            if (p->remaining >= 2) advance(p);
            advance(p);
        } else if (c == '$' || c == '[') {
            break;  // the next call yields the variable or command
        } else if (isClass(c, CLASS_EOC)) {
            if (!p->inQuotes) break;
            advance(p);
        } else if (c == '"' && p->inQuotes) {
            p->tokenEnd = p->cursor - 1;
            advance(p);
            p->inQuotes = 0;
            return;
        } else {
            advance(p);
        }
    }
    p->tokenEnd = p->cursor - 1;
}

ludexStatus ludexParseString(ludexParser *p) {
    scanString(p, nullptr);
    return ludexStatusOk;
}

// A comment to the end of the line; the newline is left for the end-of-command token.
ludexStatus ludexParseComment(ludexParser *p) {
    while (p->remaining > 0 && *p->cursor != '\n') advance(p);
    return ludexStatusOk;
}

// The next token: kind in tokenKind, text from tokenStart to tokenEnd. With m, as
// scanCommand.
static void nextToken(ludexParser *p, ludexMatches *m) {
    for (;;) {
        if (p->remaining <= 0) {
            // one end-of-command at the end of the text, then end-of-text for ever
            bool ended = p->tokenKind == ludexTokenEndOfCommand || p->tokenKind == ludexTokenEndOfText;
            p->tokenKind = ended ? ludexTokenEndOfText : ludexTokenEndOfCommand;
            return;
        }
        switch (*p->cursor) {
        case ' ':
        case '\t':
        case '\r':
            if (p->inQuotes) return scanString(p, m);
            ludexParseSep(p);
            return;
        case '\n':
        case ';':
            if (p->inQuotes) return scanString(p, m);
            ludexParseEol(p);
            return;
        case '[':
            return scanCommand(p, m);
        case '$':
            ludexParseVar(p);
            return;
        case '#':
            if (p->tokenKind != ludexTokenEndOfCommand) return scanString(p, m);
            ludexParseComment(p);  // no token for the comment itself
            break;
        default:
            return scanString(p, m);
        }
    }
}

ludexStatus ludexGetToken(ludexParser *p) {
    nextToken(p, nullptr);
    return ludexStatusOk;
}

/* ---------------------------------------------------------------------------
 * Prepared scripts
 *
 * A text is split into commands, words and pieces once; running it again
 * substitutes and dispatches without scanning. Bracketed commands are
 * prepared when first run, so preparing never recurses.
 * ------------------------------------------------------------------------- */

enum { PIECE_TEXT, PIECE_VAR, PIECE_COMMAND };

// What prepared text remembers of the variable it names: the one last found and where,
// and its slot in calls of one procedure (see the interpreter core's preface).
struct VarCache {
    VarRec *var;            // the variable last found,
    ludexCallFrame *frame;  // in this frame,
    uint64_t frameSerial;   // which had this serial (frames pushed by other code may share one)
    ProcRec *slotProc;      // its slot in calls of this procedure
    int32_t slot;
};

struct ludexPiece {
    int32_t kind;          // PIECE_*
    uint32_t hash;         // of a variable name
    const char *text;      // text (in the pool, or in the source when long), name or
    size_t len;            // command text (in the source)
    ludexScript *sub;      // a command piece, prepared at its first run
    ludexMatches *within;  // the matches known for its text
    VarCache cache;        // of a variable piece
    int32_t inSource;      // a text piece left in the source: not NUL-terminated
    const char *origin;    // where its text stands in the text the host gave (see ludexScript)
};

struct ludexWord {
    ludexPiece *pieces;
    int32_t count;
    const char *stable;    // the whole word when it has no substitution, else none
    size_t stableLen;
    uint32_t hash;         // of the stable text
    int32_t numberReady;   // nonzero once number holds the stable text as a number
    int32_t canonical;     // CANONICAL_*: whether the text is that number's decimal form exactly
    int64_t number;
    ludexScript *script;   // stable word run as a script by if/while, prepared at first use
    ludexMatches *within;  // the matches known for its text
    VarCache cache;        // of a stable word set as a variable
};

// Operators of the arithmetic commands; OP_ZERO for a name that names none (value 0).
enum { OP_ZERO, OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_GT, OP_GE, OP_LT, OP_LE, OP_EQ, OP_NE };
// Whether a stable word is its number's decimal form: not asked yet, yes or no.
enum { CANONICAL_UNKNOWN, CANONICAL_YES, CANONICAL_NO };

struct ludexCmd {
    ludexWord *words;
    int32_t count;
    const char *at;   // where it starts in the text
    EntryRec *entry;  // found for a stable name; found again when that command goes
    int32_t subWords;          // 1 + index of the last word holding a bracketed command, or 0
    int32_t direct;            // DIRECT_*: how the command runs without building its words
    int32_t lend;              // LEND_*: which words the handler is lent, as far as it is known
    int32_t op;                // OP_*: the operator of an arithmetic command
    int32_t plain;             // arithmetic whose operands run nothing: plain words, lone variables
    struct ludexCmd *inner;    // set or return of [op a b]: the arithmetic command inside
};

struct ludexScript {
    ludexCmd *cmds;
    int32_t count;
    ludexWord *words;
    int32_t wordCount;
    ludexPiece *pieces;
    int32_t pieceCount;
    ludexMatches *matches;  // for its text: its own, or those of the text it lies in
    ludexMatches own;
    char *ownText;          // its text when the script owns it, released with it
    ludexScript *nextLive;  // the interpreter's list of prepared scripts
    ludexScript **prevLive; // and the link that points at this one
    struct ScriptParts *parts;  // the whole text when this is one part of it, or none
    int32_t total;          // commands of the whole text: count, unless this is a part
    struct ludexCode *code; // compiled at its first run (runScript), or none
    // Where its text stands in the text it came from (a script given to ludexEval, or a
    // procedure's body), so that a failure can tell its line: its text's first character
    // there, or none when it is not known (a text made at run time).
    const char *text;
    size_t len;
    const char *origin;
};

// A long text evaluated as a script is prepared and run in parts of about PART_TEXT
// characters, each released once its last command has run: its prepared form, many times
// the size of its text, is then never held for more than one part. The parts begin at
// commands, found by a walk over the tokens that also counts the commands, so that the
// host's bounds see the whole text as one script.
static const size_t PART_TEXT = 8192;

struct ScriptParts {
    const char *end;       // of the whole text
    const char **starts;   // where each part after the first begins
    int32_t count;         // parts after the first
    int32_t next;          // the next one to prepare
    int32_t total;         // commands of the whole text
    int32_t before;        // commands of the parts run before the current one
    ludexScript *current;  // the part prepared now
};

// Text pieces at least this long stay in the source instead of being copied: a nested
// text then costs nothing per level it is nested in.
static const size_t LONG_TEXT = 64;

// Word buffers of one nesting level: the words of the command being built.
struct ludexScratch {
    char *buf;       // word texts, each NUL-terminated
    size_t cap;
    size_t used;
    char **argv;
    size_t *offset;  // where each word starts in buf, or NO_OFFSET for a lent word
    size_t *lens;    // length of each word
    int32_t argvCap;
    size_t wordStart;  // where the word being copied starts
    size_t maxText;    // the host's bound on a word's length (SIZE_MAX: none)
    struct ludexValue *values;  // the arguments of a procedure call run without a vector
    int32_t valueCap;
};

static const size_t NO_OFFSET = (size_t)-1;

static uint32_t hashText(const char *text, size_t len) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; i++) h = (h ^ (unsigned char)text[i]) * 16777619u;
    return h;
}

static inline size_t tokenLen(const ludexParser *p) {
    return p->tokenEnd < p->tokenStart ? 0 : (size_t)(p->tokenEnd - p->tokenStart + 1);
}

// A word made of a long text left in the source and the text glued after it: if and
// while run it as a script of two parts, without joining them.
static inline bool pairWord(const ludexWord *w) {
    return w->count == 2 && w->pieces[0].kind == PIECE_TEXT && w->pieces[1].kind == PIECE_TEXT;
}

// A word made of one text piece is stable: its text is the same at every run.
static void finishWord(ludexWord *word) {
    if (word && word->count == 1 && word->pieces[0].kind == PIECE_TEXT) {
        word->stable = word->pieces[0].text;
        word->stableLen = word->pieces[0].len;
        // a long word is hashed when first used as a name, not at every level it is nested in
        word->hash = word->stableLen < LONG_TEXT ? hashText(word->stable, word->stableLen) : 0;
    }
}

static inline bool startsWord(ludexTokenKind prev) {
    return prev == ludexTokenSeparator || prev == ludexTokenEndOfCommand;
}

static EntryRec *findCommand(ludexInterp *interp, const char *name, size_t len);
static void setEntry(ludexCmd *cmd, EntryRec *entry);
static int32_t initialLend(const ludexCmd *cmd);

// The command that a plain name calls, when it exists already, so that its words are lent
// and its direct path taken from the first run on. The command found now is the one
// found at the run until it is deleted or replaced, when every live script's commands
// that found it are known again; one made later is found at the run.
static void knowCommand(ludexInterp *interp, ludexCmd *cmd) {
    cmd->entry = nullptr;
    cmd->direct = 0;
    cmd->plain = 0;
    cmd->lend = initialLend(cmd);
    ludexWord *name = &cmd->words[0];
    if (!name->stable) return;
    EntryRec *entry = findCommand(interp, name->stable, name->stableLen);
    if (entry) setEntry(cmd, entry);
}

static inline bool sameText(const char *a, const char *b, size_t len);

/* A text made of two parts: a head that lies in a source (a long brace word) and the
 * text glued after it, kept apart. Such a word run as a script is prepared without
 * joining the parts: the parser goes on from the end of the head into the tail with the
 * state it has, which yields the tokens of the joined text as long as no token that
 * reaches the end of the head would have gone on into the tail. The head is scanned
 * with the matches known for its source, so that a text nested in it, at whatever level,
 * is not copied and scanned again. */
struct ludexParts {
    const char *tail;  // none for a text of one part
    size_t tailLen;
    bool inTail;       // the parser has gone on into the tail
    bool crossed;      // a token reached the end of the head and might have gone on
};

// Whether the token just scanned, which ends at the end of the head, ends there in the
// joined text too, and the next token begins at the tail's first character next.
static bool endsAtHead(const ludexParser *p, char next) {
    switch (p->tokenKind) {
    case ludexTokenSeparator: return next != '\n';  // a newline after blanks is swallowed
    case ludexTokenEndOfCommand: return next != ' ' && next != '\t' && next != '\r';
    case ludexTokenVariable: return !isClass(next, CLASS_NAME);
    case ludexTokenLiteral:  // a closed brace word; not a lone $ nor an unterminated brace
    case ludexTokenCommand: return p->cursor == p->tokenEnd + 2;
    case ludexTokenText: {  // unless it ends in a backslash that would escape next
        size_t slashes = 0;
        for (const char *c = p->cursor; c > p->tokenStart && c[-1] == '\\'; c--) slashes++;
        return slashes % 2 == 0;
    }
    default: return false;  // a comment that would have gone on
    }
}

// The next token of a text of one or two parts; *m is the matches for the part scanned.
static inline void nextTokenOf(ludexParser *p, ludexMatches **m, ludexParts *parts) {
    if (!parts->tail) return nextToken(p, *m);
    if (!parts->inTail && p->remaining <= 0) {
        p->cursor = parts->tail;
        p->remaining = (int32_t)parts->tailLen;
        parts->inTail = true;
        *m = nullptr;  // the tail lies elsewhere, and is short
    }
    nextToken(p, *m);
    if (!parts->inTail && p->remaining <= 0 && !endsAtHead(p, *parts->tail)) parts->crossed = true;
}

static ludexScript *prepareParts(ludexInterp *interp, const char *text, size_t len, const char *tail,
                                 size_t tailLen, ludexMatches *within, const char *origin);

// Split the len characters at text into a new script; text must outlive it. within
// holds the matches known for an enclosing text, or none; origin is where text stands in
// the text the host gave, or none.
static ludexScript *prepare(ludexInterp *interp, const char *text, size_t len, ludexMatches *within,
                            const char *origin = nullptr) {
    return prepareParts(interp, text, len, nullptr, 0, within, origin);
}

// prepare for a script that owns own (its text, or none), released with it.
static ludexScript *prepareOwning(ludexInterp *interp, const char *text, size_t len, char *own) {
    ludexScript *s;
    try {
        s = prepare(interp, text, len, nullptr);
    } catch (const Exhausted &) {
        give(own);
        throw;
    }
    s->ownText = own;
    return s;
}

// The text joined from two parts, as a script that owns it: when a token would cross.
__attribute__((noinline)) static ludexScript *prepareJoined(ludexInterp *interp, const char *head, size_t headLen,
                                                            const char *tail, size_t tailLen) {
    char *text = (char *)take(headLen + tailLen + 1);
    memcpy(text, head, headLen);
    memcpy(text + headLen, tail, tailLen);
    text[headLen + tailLen] = '\0';
    return prepareOwning(interp, text, headLen + tailLen, text);
}

/* --- Gathering and placing ---
 *
 * One walk over a text's tokens notes its commands, words and pieces in small records,
 * growing as they come, and copies the pool texts; then the script's block is made at
 * the size they show and the prepared records are placed in it. Each record's words,
 * pieces and pool texts follow those of the one before, so the notes need no addresses. */

// A growable array of a walk's notes: the first N in the record itself.
template <typename T, size_t N>
struct Notes {
    T *items = first;
    size_t count = 0;
    size_t cap = N;
    T first[N];
    Notes() = default;
    Notes(const Notes &) = delete;
    ~Notes() {
        if (items != first) give(items);
    }
    void reserve(size_t more) {
        if (count + more <= cap) return;
        size_t grownCap = cap;
        while (count + more > grownCap) grownCap *= 2;
        T *grown = (T *)take(grownCap * sizeof(T));
        cap = grownCap;
        memcpy(grown, items, count * sizeof(T));
        if (items != first) give(items);
        items = grown;
    }
    T *add() {
        reserve(1);
        return &items[count++];
    }
    T &last() { return items[count - 1]; }
};

struct CmdNote {
    const char *at;   // where it starts in the text
    int32_t count;    // its words
    int32_t subWords;
};
struct WordNote {
    int32_t count;   // its pieces
    bool inTail;     // it begins in the tail (it has no matches)
};
struct PieceNote {
    const char *text;  // in the source: a variable name, a command or a long text; else none
    const char *src;   // where the piece's text begins in the source, or none
    size_t len;
    int32_t kind;      // PIECE_*
    bool inSource;     // a text piece left in the source
    bool inTail;       // it lies in the tail
};

// What the walk over a text gathers.
struct Gathered {
    Notes<CmdNote, 8> cmds;
    Notes<WordNote, 16> words;
    Notes<PieceNote, 16> pieces;
    Notes<char, 256> pool;  // the texts copied, each NUL-terminated, in the order of their pieces
    int32_t inCmd = 0;      // words of the command being gathered
};

static void poolText(Gathered *g, const char *text, size_t n) {
    g->pool.reserve(n + 1);
    memcpy(g->pool.items + g->pool.count, text, n);
    g->pool.count += n;
    g->pool.items[g->pool.count++] = '\0';
}

// The word being gathered begins at the token at p.
static void gatherWord(Gathered *g, const ludexParser *p, bool inTail) {
    if (g->inCmd == 0) *g->cmds.add() = {p->tokenStart, 0, 0};
    *g->words.add() = {0, inTail};
    g->inCmd++;
    g->cmds.last().count++;
}

static PieceNote *addPiece(Gathered *g, int32_t kind, const char *text, size_t len, bool inTail) {
    g->words.last().count++;
    PieceNote *pc = g->pieces.add();
    *pc = {text, inTail ? nullptr : text, len, kind, false, inTail};
    return pc;
}

// A text token of the word being gathered: a run of them makes one piece, kept in the
// pool unless it is long, or two when other text is glued after a long one.
static void gatherText(Gathered *g, const ludexParser *p, bool inTail) {
    size_t n = tokenLen(p);
    PieceNote *piece = g->words.last().count ? &g->pieces.last() : nullptr;
    if (piece && piece->kind == PIECE_TEXT) {
        // joins the text just before it
        if (n == 0) return;
        if (piece->inSource && piece->inTail == inTail && sameText(piece->text + piece->len, p->tokenStart, n)) {
            // the joined text is in the source as it stands (a brace word and more
            // closing braces, {...}}): a nested text then costs nothing per level it
            piece->len += n;  // is nested in, as a plain brace word
            return;
        }
        if (piece->inSource) {
            // other text glued after a long one ({...}x}): a piece of its own, so that
            // the long one stays in the source (see ludexParts)
            addPiece(g, PIECE_TEXT, nullptr, n, inTail)->src = inTail ? nullptr : p->tokenStart;
            poolText(g, p->tokenStart, n);
            return;
        }
        if (piece->len > 0) {
            g->pool.count--;  // the pool ends with this piece: it goes on over the NUL
            poolText(g, p->tokenStart, n);
            // joined over what the source has between (a brace, a quote): its offsets are
            // no longer those of the source
            if (piece->src && piece->src + piece->len != p->tokenStart) piece->src = nullptr;
            piece->len += n;
            return;
        }
        piece->len = n;
        piece->src = inTail ? nullptr : p->tokenStart;
    } else {
        piece = addPiece(g, PIECE_TEXT, nullptr, n, inTail);
        piece->src = inTail ? nullptr : p->tokenStart;
    }
    if (n >= LONG_TEXT) {
        piece->text = p->tokenStart;
        piece->inSource = true;
        piece->inTail = inTail;  // an empty piece may have begun in the head
    } else if (n > 0) {
        poolText(g, p->tokenStart, n);
    }
}

// Gather the tokens of the text p walks, of one part or two.
static void gatherTokens(Gathered *g, ludexParser *p, ludexMatches *m, ludexParts *parts) {
    for (;;) {
        ludexTokenKind prev = p->tokenKind;
        nextTokenOf(p, &m, parts);
        ludexTokenKind kind = p->tokenKind;
        if (kind == ludexTokenEndOfText) return;
        if (kind == ludexTokenSeparator) continue;
        if (kind == ludexTokenEndOfCommand) {
            g->inCmd = 0;
            continue;
        }
        if (startsWord(prev) || g->inCmd == 0) gatherWord(g, p, parts->inTail);
        if (kind == ludexTokenText || kind == ludexTokenLiteral) {
            gatherText(g, p, parts->inTail);
            continue;
        }
        int32_t pieceKind = kind == ludexTokenVariable ? PIECE_VAR : PIECE_COMMAND;
        addPiece(g, pieceKind, p->tokenStart, tokenLen(p), parts->inTail);
        if (pieceKind == PIECE_COMMAND) g->cmds.last().subWords = g->inCmd;
    }
}

// A new script block for what g gathered, its records zeroed and its arrays in place.
static ludexScript *newScriptBlock(const Gathered *g) {
    size_t size = sizeof(ludexScript) + g->cmds.count * sizeof(ludexCmd) + g->words.count * sizeof(ludexWord) +
                  g->pieces.count * sizeof(ludexPiece) + g->pool.count;
    char *block = (char *)take(size);
    memset(block, 0, size);
    ludexScript *s = (ludexScript *)block;
    s->cmds = (ludexCmd *)(s + 1);
    s->words = (ludexWord *)(s->cmds + g->cmds.count);
    s->pieces = (ludexPiece *)(s->words + g->words.count);
    s->count = s->total = (int32_t)g->cmds.count;
    s->wordCount = (int32_t)g->words.count;
    s->pieceCount = (int32_t)g->pieces.count;
    memcpy(s->pieces + g->pieces.count, g->pool.items, g->pool.count);
    return s;
}

// Where src, in the text of s, stands in the text s came from, or none.
static inline const char *originOf(const ludexScript *s, const char *src) {
    if (!s->origin || !src || src < s->text || src > s->text + s->len) return nullptr;
    return s->origin + (src - s->text);
}

// The pieces of s as g noted them; the copied texts follow each other in the pool.
static void placePieces(ludexScript *s, const Gathered *g, ludexMatches *head) {
    char *pool = (char *)(s->pieces + s->pieceCount);
    for (int32_t i = 0; i < s->pieceCount; i++) {
        const PieceNote *n = &g->pieces.items[i];
        ludexPiece *piece = &s->pieces[i];
        piece->kind = n->kind;
        piece->len = n->len;
        piece->origin = originOf(s, n->src);
        if (n->kind != PIECE_TEXT) {
            piece->text = n->text;
            piece->within = n->inTail ? nullptr : head;
            if (n->kind == PIECE_VAR) piece->hash = hashText(n->text, n->len);
        } else if (n->inSource) {
            piece->text = n->text;
            piece->inSource = 1;
        } else if (n->len == 0) {
            piece->text = "";
        } else {
            piece->text = pool;
            pool += n->len + 1;
        }
    }
}

// The words and commands of s as g noted them, each command's handler found if it can be.
static void placeCommands(ludexInterp *interp, ludexScript *s, const Gathered *g, ludexMatches *head) {
    ludexPiece *piece = s->pieces;
    for (int32_t i = 0; i < s->wordCount; i++) {
        ludexWord *word = &s->words[i];
        word->pieces = piece;
        word->count = g->words.items[i].count;
        word->within = g->words.items[i].inTail ? nullptr : head;
        piece += word->count;
        finishWord(word);
    }
    ludexWord *word = s->words;
    for (int32_t i = 0; i < s->count; i++) {
        ludexCmd *cmd = &s->cmds[i];
        cmd->at = g->cmds.items[i].at;
        cmd->words = word;
        cmd->count = g->cmds.items[i].count;
        cmd->subWords = g->cmds.items[i].subWords;
        word += cmd->count;
        knowCommand(interp, cmd);
    }
}

static void freeMatches(ludexMatches *m) {
    give(m->keys);  // with the ends
    give(m->stack);
    give(m->unclosed);
}

// A text's own table of matches while it is prepared, released unless the script takes it.
struct OwnMatches {
    ludexMatches m{};
    OwnMatches() = default;
    OwnMatches(const OwnMatches &) = delete;
    ~OwnMatches() { freeMatches(&m); }
};

// As prepare, for the text joined from the len characters at text and, with tail, the
// tailLen characters at tail; both must outlive the script. Kept out of its callers, so
// that the notes' first records never sit in the frames of a nested run.
__attribute__((noinline)) static ludexScript *prepareParts(ludexInterp *interp, const char *text, size_t len,
                                                           const char *tail, size_t tailLen, ludexMatches *within,
                                                           const char *origin) {
    OwnMatches own;
    ludexMatches &local = own.m;
    local.base = text;
    local.len = len;
    ludexMatches *head = matchesFor(within, text, len);
    if (!head) head = &local;
    ludexParts parts = {tail, tailLen, false, false};
    Gathered g;
    ludexParser p;
    initParserN(&p, text, len);
    gatherTokens(&g, &p, head, &parts);
    if (parts.crossed) return prepareJoined(interp, text, len, tail, tailLen);

    ludexScript *s = newScriptBlock(&g);
    s->text = text;
    s->len = len;
    s->origin = origin;
    if (head == &local) {
        s->own = local;
        local = ludexMatches{};  // the script's now
        head = &s->own;
    }
    s->matches = head;
    ludexScript **live = &S(interp)->host->live;
    s->nextLive = *live;
    if (*live) (*live)->prevLive = &s->nextLive;
    s->prevLive = live;
    *live = s;
    placePieces(s, &g, head);
    placeCommands(interp, s, &g, head);
    return s;
}

static void freeCode(struct ludexCode *code);

// Release a script and everything prepared inside it.
static void release(ludexScript *s) {
    *s->prevLive = s->nextLive;
    if (s->nextLive) s->nextLive->prevLive = s->prevLive;
    if (s->matches == &s->own) freeMatches(&s->own);
    for (int32_t i = 0; i < s->pieceCount; i++)
        if (s->pieces[i].sub) release(s->pieces[i].sub);
    for (int32_t i = 0; i < s->wordCount; i++)
        if (s->words[i].script) release(s->words[i].script);
    freeCode(s->code);
    give(s->ownText);
    give(s);
}

/* ---------------------------------------------------------------------------
 * Interpreter core
 *
 * The evaluator keeps what it has found in the prepared script, so that the next run of
 * the same command need not find it again. Each cached value is used only while it
 * provably still holds:
 *
 * - Serials. Each frame the interpreter pushes gets a serial never given before (frame
 *   records are reused, serials are not). A variable, piece or word that caches a
 *   variable notes the frame and its serial; while both match the current frame the
 *   variable is still the one of that name there. Frames pushed by other code are zero-
 *   filled (serial 0, which no push gives) or hold any value, so a cache that matches
 *   them is checked by name as well (stillVarOf).
 * - Masks. A frame's mask has a bit for each variable name made in it (maskBit). A clear
 *   bit proves a name absent; a set bit proves nothing. Bits stay set while the frame
 *   lives.
 * - Slots. The innermost procedure call also keeps the variables of its frame in an
 *   array, one slot per name its procedure has met (its locals, at most MAX_SLOTS), found
 *   by the index a piece or word cached together with the procedure. Slots hold only
 *   while the current frame is that call's frame with that serial (inSlotFrame). A
 *   variable made by name (ludexSetVar, set of a substituted name) gets no slot: the
 *   call's slots are then loose, and an empty slot is filled by a lookup by name.
 * - Numbers. A variable, a plain word and the result may carry their text as a number
 *   (isNumber, numberReady, resultIsNumber); storing a new text clears it.
 * - Numbers without text. A value that arithmetic made is kept as its number alone
 *   (textStale, resultStale): its text is exactly the number's decimal form, written
 *   when something reads it as text (varText, resultText). Texts are read as numbers
 *   only through toNumber, never taken for a number's decimal form, so "007" stays
 *   "007". Code outside the interpreter reads the public value and result fields
 *   directly, so every text is written before it gets control (flushTexts): before a
 *   handler of its own is called, and before ludexEval or a built-in called from
 *   outside returns to it.
 * - Lending. A handler that only reads its words is lent texts instead of copies: plain
 *   words always (they never change), a variable's value or the result only when nothing
 *   that runs later in the same command could change them (LEND_*).
 * - Direct commands. Arithmetic, set and return on plain words, lone variables and lone
 *   bracketed commands run from the prepared words without an argument vector, as their
 *   handlers would (DIRECT_*), once the command their name calls is known.
 * - Code. Each prepared script runs through its compiled form (see "The compiled form",
 *   whose glossary names its terms): arithmetic, set of arithmetic, if, while, break and
 *   continue as operations of one loop, other commands the general way; an epoch that
 *   every deleted or replaced command moves tells the code what may no longer hold.
 * ------------------------------------------------------------------------- */

/* --- Texts and the result --- */

// Copy len characters from src to dst, which may overlap. Most values are short: they
// are moved as a few loads and stores, all loads first, without a library call.
static inline void copyText(char *dst, const char *src, size_t len) {
    if (len >= 8) {
        if (len > 16) {
            memmove(dst, src, len);
            return;
        }
        uint64_t head, tail;
        memcpy(&head, src, 8);
        memcpy(&tail, src + len - 8, 8);
        memcpy(dst, &head, 8);
        memcpy(dst + len - 8, &tail, 8);
    } else if (len >= 4) {
        uint32_t head, tail;
        memcpy(&head, src, 4);
        memcpy(&tail, src + len - 4, 4);
        memcpy(dst, &head, 4);
        memcpy(dst + len - 4, &tail, 4);
    } else if (len > 0) {
        char first = src[0], middle = src[len / 2], last = src[len - 1];
        dst[0] = first;
        dst[len / 2] = middle;
        dst[len - 1] = last;
    }
}

// Store the len characters at text in the growable buffer *buf of *cap bytes,
// NUL-terminated; text may lie inside the buffer itself.
static void storeText(char **buf, size_t *cap, const char *text, size_t len) {
    if (len + 1 > *cap) {
        size_t grown_cap = *cap * 2;
        if (grown_cap < len + 1) grown_cap = len + 1;
        char *grown = (char *)take(grown_cap);
        memcpy(grown, text, len);
        give(*buf);
        *buf = grown;
        *cap = grown_cap;
    } else if (__builtin_expect(*cap > 4096 && len < *cap / 8, 0)) {
        // a short text after a long one: the room goes back rather than stay held
        size_t room = len + 1 < ludexNumberSize ? ludexNumberSize : len + 1;  // a number fits
        char *shrunk = (char *)take(room);
        memcpy(shrunk, text, len);
        give(*buf);
        *buf = shrunk;
        *cap = room;
    } else if (text != *buf) {
        copyText(*buf, text, len);
    }
    (*buf)[len] = '\0';
}

// Make the result the len characters at text (which may lie inside the result).
static void setResultN(ludexInterp *interp, const char *text, size_t len) {
    storeText(&interp->result, &S(interp)->resultCap, text, len);
    S(interp)->resultLen = len;
    S(interp)->resultIsNumber = 0;
    S(interp)->resultStale = 0;
}

static inline void clearResult(ludexInterp *interp) {
    interp->result[0] = '\0';
    S(interp)->resultLen = 0;
    S(interp)->resultIsNumber = 0;
    S(interp)->resultStale = 0;
}

static size_t formatNumber(char *buf, int64_t value);

// Make the result the number n; its text is written when read.
static inline void setResultNumber(ludexInterp *interp, int64_t n) {
    S(interp)->resultNumber = n;
    S(interp)->resultIsNumber = 1;
    S(interp)->resultStale = 1;
}

// The result as text (the buffer never shrinks below ludexNumberSize).
static inline const char *resultText(ludexInterp *interp) {
    if (S(interp)->resultStale) {
        S(interp)->resultLen = formatNumber(interp->result, S(interp)->resultNumber);
        S(interp)->resultStale = 0;
    }
    return interp->result;
}

// Replace the result with a copy of text.
// Memory that runs out here fails the host's command that set it (a handler has no other
// way to learn of it): the result says so, and the command's status becomes an error.
// The result from inside the interpreter, where running out unwinds to the evaluation.
static inline void setResultText(ludexInterp *interp, const char *text) { setResultN(interp, text, strlen(text)); }

void ludexSetResult(ludexInterp *interp, const char *text) {
    Charge charge(interp);
    ludexHost *h = S(interp)->host;
    int32_t was = h->catching;
    h->catching = 1;
    try {
        setResultN(interp, text, strlen(text));
    } catch (const Exhausted &x) {
        h->lost = x.limit ? LOST_LIMIT : LOST_MEMORY;
        h->catching = 0;
        exhaustedMessage(interp, x.limit);
    }
    h->catching = was;
}

// Format a message into the 1024-byte buffer and make it the result.
__attribute__((format(printf, 2, 3))) static void setMessage(ludexInterp *interp, const char *format, ...) {
    char message[ludexMessageSize];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    setResultText(interp, message);
}

// A copy of the len characters at text when they lie in the result, else none. A script
// prepared from text points into it while it runs, and its commands change the result.
static char *ownedIfResult(ludexInterp *interp, const char *text, size_t len) {
    uintptr_t at = (uintptr_t)text, start = (uintptr_t)interp->result;
    if (at < start || at >= start + S(interp)->resultCap) return nullptr;
    char *copy = (char *)take(len + 1);
    memcpy(copy, text, len + 1);
    return copy;
}

/* --- Frames and variables --- */

// The mark in the serial of a frame the interpreter made: only those are kept for reuse
// when dropped. Other code's records are zero-filled, and the serials given to them
// never carry it.
static const uint64_t OWN_FRAME = (uint64_t)1 << 63;

// A new frame over the current one; frames are reused, each push gets a fresh serial.
static void pushFrame(ludexInterp *interp) {
    ludexState *st = S(interp);
    ludexCallFrame *f = st->freeFrames;
    if (f) st->freeFrames = f->parent;
    else f = (ludexCallFrame *)take(sizeof *f);
    f->vars = nullptr;
    maskOf(f) = 0;
    f->parent = interp->frame;
    serialOf(f) = OWN_FRAME | ++st->frameSerial;
    interp->frame = f;
}

void ludexInitInterp(ludexInterp *interp) {
    memset(interp, 0, sizeof *interp);
    new (interp->reserved) ludexState{};
    pushFrame(interp);
    interp->frame->parent = nullptr;
    S(interp)->host = (ludexHost *)take(sizeof(ludexHost));
    *S(interp)->host = ludexHost{};
    S(interp)->host->global = interp->frame;
    Charge charge(interp);  // what follows is the interpreter's
    S(interp)->maxNesting = ludexMaxNesting;
    S(interp)->host->stepLimit = UINT64_MAX;
    S(interp)->stop.store(UINT64_MAX, std::memory_order_relaxed);
    S(interp)->maxText = SIZE_MAX;
    S(interp)->host->memoryLimit = SIZE_MAX;
    S(interp)->resultCap = ludexNumberSize;
    interp->result = (char *)take(S(interp)->resultCap);
    clearResult(interp);
}

void ludexPushCallFrame(ludexInterp *interp) {
    Charge charge(interp);
    pushFrame(interp);
}

// A frame record that other code made, dropped: left alone, since it may be gone by the
// time a reuse would write it, with a new serial.
__attribute__((noinline, cold)) static void dropForeign(ludexInterp *interp, ludexCallFrame *f) {
    // it carries any serial: later ones must still be new
    ludexState *st = S(interp);
    if (serialOf(f) > st->frameSerial) st->frameSerial = serialOf(f);
    // another record may come at the same address with the same serial: none of the
    // variables cached for this one may be taken for that record's own
    serialOf(f) = ++st->frameSerial;
    f->vars = nullptr;  // they are the interpreter's again: its maker must not reach them
}

// Pop the current frame; its variables keep their buffers for reuse, and so does the
// frame when the interpreter made it.
static inline void dropFrame(ludexInterp *interp) {
    ludexCallFrame *f = interp->frame;
    VarRec *v = rec(f->vars);
    while (v) {
        VarRec *next = rec(v->next);
        v->textStale = 0;  // its value is gone; the stale list may still hold it
        if (VarRec **home = v->home) {
            v->next = *home;  // a later call takes it back, name and all,
            *home = v;        // also one nested in another of the procedure
        } else {
            v->next = S(interp)->freeVars;
            S(interp)->freeVars = v;
        }
        v = next;
    }
    interp->frame = f->parent;
    ludexState *st = S(interp);
    // a frame pushed by other code carries any serial; later pushes must still get new ones
    if (serialOf(f) & OWN_FRAME) {
        f->parent = st->freeFrames;
        st->freeFrames = f;
    } else {
        dropForeign(interp, f);
    }
}

void ludexDropCallFrame(ludexInterp *interp) {
    if (interp->frame->parent) dropFrame(interp);  // the global frame stays
}

// The len characters at a and b are equal (names are short: no call for them).
static inline bool sameText(const char *a, const char *b, size_t len) {
    for (size_t i = 0; i < len; i++)
        if (a[i] != b[i]) return false;
    return true;
}

// The bit of a frame's mask that a variable name sets.
static inline uint64_t maskBit(uint32_t hash) { return (uint64_t)1 << (hash >> 26); }

// The mark of a removed variable's cell in the global frame's index.
static VarRec removedCell;
static const uint32_t INDEX_FROM = 32;

static VarRec *indexFind(const ludexHost *h, const char *name, size_t len, uint32_t hash) {
    for (uint32_t i = hash & (h->indexCap - 1);; i = (i + 1) & (h->indexCap - 1)) {
        VarRec *v = h->index[i];
        if (!v) return nullptr;
        // a removed mark has no name: it matches none
        if (v->hash == hash && v->nameLen == len && sameText(v->name, name, len)) return v;
    }
}

static void indexPut(ludexHost *h, VarRec *v) {
    uint32_t i = v->hash & (h->indexCap - 1);
    while (h->index[i]) i = (i + 1) & (h->indexCap - 1);
    h->index[i] = v;
    h->indexUsed++;
}

// The index made anew from the frame's list, with room for as many again as count.
static void rebuildIndex(ludexHost *h, uint32_t count) {
    uint32_t cap = 64;
    while (cap < count * 4) cap *= 2;
    VarRec **index = (VarRec **)take(cap * sizeof(VarRec *));
    give(h->index);
    h->index = index;
    memset(h->index, 0, cap * sizeof(VarRec *));
    h->indexCap = cap;
    h->indexUsed = 0;
    for (VarRec *v = rec(h->global->vars); v; v = rec(v->next)) indexPut(h, v);
}

// Room in the global frame's index for one more variable, made before the variable is, so
// that the index never lacks one on the list.
static void globalRoom(ludexHost *h) {
    if (h->index ? (h->indexUsed + 1) * 2 > h->indexCap : h->globalCount + 1 > INDEX_FROM)
        rebuildIndex(h, h->globalCount + 1);
}

// v was just made in the global frame.
static void globalMade(ludexHost *h, VarRec *v) {
    h->globalCount++;
    if (h->index) indexPut(h, v);
}

// v, of the global frame, is being unset.
static void globalUnset(ludexHost *h, VarRec *v) {
    h->globalCount--;
    if (!h->index) return;
    uint32_t i = v->hash & (h->indexCap - 1);
    while (h->index[i] != v) i = (i + 1) & (h->indexCap - 1);
    h->index[i] = &removedCell;
}

static VarRec *findVar(ludexInterp *interp, ludexCallFrame *frame, const char *name, size_t len, uint32_t hash) {
    if (!(maskOf(frame) & maskBit(hash))) return nullptr;  // no variable of that bit here
    const ludexHost *h = S(interp)->host;
    if (frame == h->global && h->index) return indexFind(h, name, len, hash);
    for (VarRec *v = rec(frame->vars); v; v = rec(v->next))
        if (v->hash == hash && v->nameLen == len && sameText(v->name, name, len)) return v;
    return nullptr;
}

// True when v, a variable found earlier, is still the one of that name in frame. A
// dropped frame's variables name it with a serial that no frame has any more.
static inline bool stillVarOf(const VarRec *v, const ludexCallFrame *frame, const char *name, size_t len,
                              uint32_t hash) {
    return v && v->frame == frame && v->frameSerial == serialOf(frame) && v->hash == hash && v->nameLen == len &&
           sameText(v->name, name, len);
}


// Store len characters at value in v (value may lie inside v's own text).
static void storeValue(VarRec *v, const char *value, size_t len) {
    storeText(&v->value, &v->valueCap, value, len);
    v->valueLen = len;
    v->isNumber = 0;
    v->textStale = 0;
}

// Make v's value the number n; its text is written when read.
static inline void storeNumber(ludexInterp *interp, VarRec *v, int64_t n) {
    v->number = n;
    v->isNumber = 1;
    v->textStale = 1;
    if (!v->staleListed) {
        v->staleListed = 1;
        v->staleNext = S(interp)->stale;
        S(interp)->stale = v;
    }
}

// Write the text of v's number into its value.
static void writeNumberText(VarRec *v) {
    if (v->valueCap < NUMBER_TEXT) {
        char *text = (char *)take(NUMBER_TEXT);
        give(v->value);
        v->value = text;
        v->valueCap = NUMBER_TEXT;
    }
    v->valueLen = formatNumber(v->value, v->number);
    v->textStale = 0;
}

// v's value as text.
static inline const char *varText(VarRec *v) {
    if (v->textStale) writeNumberText(v);
    return v->value;
}

// Write every text not written yet: code outside the interpreter is about to read them.
// Released variables on the list have no stale text (linkVar and drops clear it).
static void flushTexts(ludexInterp *interp) {
    for (VarRec *v = S(interp)->stale; v; v = v->staleNext) {
        v->staleListed = 0;
        if (v->textStale) writeNumberText(v);
    }
    S(interp)->stale = nullptr;
    resultText(interp);
}

const ludexVar *ludexGetVar(ludexInterp *interp, const char *name) {
    Charge charge(interp);
    size_t len = strlen(name);
    VarRec *v = findVar(interp, interp->frame, name, len, hashText(name, len));
    if (v) varText(v);  // the caller reads the value
    return v;
}

// Put v, with an empty value, at the head of frame's list, made in frame as it is now.
static VarRec *linkVar(ludexCallFrame *frame, VarRec *v) {
    v->valueLen = 0;
    v->isNumber = 0;
    v->textStale = 0;
    v->frame = frame;
    v->frameSerial = serialOf(frame);
    v->next = frame->vars;
    frame->vars = v;
    maskOf(frame) |= maskBit(v->hash);
    return v;
}

// The serial of frame, given one first when it is a zero-filled record that other code
// pushed: what is cached for it must not match the next such record at its address.
static inline uint64_t knownSerial(ludexInterp *interp, ludexCallFrame *frame) {
    if (!serialOf(frame)) serialOf(frame) = ++S(interp)->frameSerial;
    return serialOf(frame);
}

// A new empty variable at the head of the current frame's list; the name must be absent.
static VarRec *newVar(ludexInterp *interp, const char *name, size_t len, uint32_t hash) {
    ludexCallFrame *frame = interp->frame;
    ludexHost *h = S(interp)->host;
    if (frame == h->global) globalRoom(h);
    // a released variable, buffers and all, else a new one; either stays on the list of
    // released ones until its name is in place
    VarRec *v = S(interp)->freeVars;
    if (!v) {
        // with room for a number's text from the start, so that writing texts (as after an
        // evaluation that ran out of memory) never needs memory
        char *value = (char *)take(NUMBER_TEXT);
        try {
            v = (VarRec *)take(sizeof *v);
        } catch (const Exhausted &) {
            give(value);
            throw;
        }
        v->name = nullptr;
        v->value = value;
        v->nameCap = 0;
        v->valueCap = NUMBER_TEXT;
        v->staleListed = 0;
        v->textStale = 0;
        v->home = nullptr;
        v->next = nullptr;
        S(interp)->freeVars = v;
    }
    if (len + 1 > v->nameCap) {
        size_t cap = len + 1 < 16 ? 16 : len + 1;
        char *copy = (char *)take(cap);
        give(v->name);
        v->name = copy;
        v->nameCap = cap;
    }
    S(interp)->freeVars = rec(v->next);
    copyText(v->name, name, len);
    v->name[len] = '\0';
    v->nameLen = len;
    v->hash = hash;
    v->home = nullptr;
    knownSerial(interp, frame);
    linkVar(frame, v);
    if (frame == h->global) globalMade(h, v);
    return v;
}

// True when the current frame is that of the innermost procedure call, with its slots.
static inline bool inSlotFrame(const ludexInterp *interp) {
    return interp->frame == S(interp)->call.frame && serialOf(interp->frame) == S(interp)->call.serial;
}

// A variable of the current frame, created empty at the head of its list when absent.
static VarRec *makeVar(ludexInterp *interp, const char *name, size_t len, uint32_t hash) {
    VarRec *v = findVar(interp, interp->frame, name, len, hash);
    if (v) return v;
    if (inSlotFrame(interp)) S(interp)->call.loose = 1;  // made by name: its slot stays empty
    return newVar(interp, name, len, hash);
}

ludexStatus ludexSetVar(ludexInterp *interp, const char *name, const char *value) {
    return guarded(interp, [&] {
        size_t len = strlen(name);
        VarRec *v = makeVar(interp, name, len, hashText(name, len));
        storeValue(v, value, strlen(value));
        return ludexStatusOk;
    });
}

const ludexVar *ludexGetGlobalVar(ludexInterp *interp, const char *name) {
    Charge charge(interp);
    size_t len = strlen(name);
    VarRec *v = findVar(interp, S(interp)->host->global, name, len, hashText(name, len));
    if (v) varText(v);  // the caller reads the value
    return v;
}

ludexStatus ludexSetGlobalVar(ludexInterp *interp, const char *name, const char *value) {
    ludexCallFrame *current = interp->frame;
    interp->frame = S(interp)->host->global;
    ludexStatus status = ludexSetVar(interp, name, value);
    interp->frame = current;
    return status;
}

__attribute__((format(printf, 2, 3))) static void setMessage(ludexInterp *interp, const char *format, ...);

// Takes the variable out of the current frame. Whatever found it before (the slots of a
// procedure call, prepared words and pieces) found it under the frame's serial: the frame
// gets a new one, so that each of them looks the name up again.
ludexStatus ludexUnsetVar(ludexInterp *interp, const char *name) {
    Charge charge(interp);
    ludexState *st = S(interp);
    ludexCallFrame *f = interp->frame;
    size_t len = strlen(name);
    uint32_t hash = hashText(name, len);
    ludexVar **at = &f->vars;
    while (*at && !(rec(*at)->hash == hash && rec(*at)->nameLen == len && sameText((*at)->name, name, len)))
        at = &(*at)->next;
    if (!*at) {
        setMessage(interp, "No such variable '%s'", name);
        return ludexStatusError;
    }
    VarRec *v = rec(*at);
    *at = v->next;
    if (f == st->host->global) globalUnset(st->host, v);
    bool slots = inSlotFrame(interp);
    uint64_t serial = (serialOf(f) & OWN_FRAME) | ++st->frameSerial;
    serialOf(f) = serial;
    for (VarRec *o = rec(f->vars); o; o = rec(o->next)) o->frameSerial = serial;
    if (slots) {
        st->call.serial = serial;
        for (int32_t i = st->call.base; i < st->call.base + st->call.count; i++)
            if (st->slots[i] == v) st->slots[i] = nullptr;
    }
    // kept for reuse rather than freed: a lent value may still be compared with its text
    v->home = nullptr;
    v->next = st->freeVars;
    st->freeVars = v;
    return ludexStatusOk;
}

// A variable record with its texts; none is nothing.
static void freeVarRec(VarRec *v) {
    if (!v) return;
    give(v->name);
    give(v->value);
    give(v);
}

static void releaseEntry(EntryRec *c);

void ludexFreeInterp(ludexInterp *interp) {
    // a record freed already, or never made an interpreter (zero-filled), holds nothing
    if (!interp || !interp->frame) return;
    ludexState *st = S(interp);
    while (interp->frame->parent) ludexDropCallFrame(interp);
    for (VarRec *v = rec(interp->frame->vars), *next; v; v = next) {
        next = rec(v->next);
        freeVarRec(v);
    }
    // the clean-ups run after the variables are gone; procedures take their spare ones
    for (EntryRec *c = st->host->retired, *next; c; c = next) {
        next = rec(c->next);
        releaseEntry(c);
    }
    for (EntryRec *c = rec(interp->commands), *next; c; c = next) {
        next = rec(c->next);
        releaseEntry(c);
    }
    for (VarRec *v = st->freeVars, *next; v; v = next) {
        next = rec(v->next);
        freeVarRec(v);
    }
    for (ludexCallFrame *f = st->freeFrames, *next; f; f = next) {
        next = f->parent;
        give(f);
    }
    give(st->host->global);
    for (int32_t i = 0; i < st->scratchCount; i++) {
        ludexScratch *sc = st->scratch[i];
        if (!sc) continue;
        give(sc->buf);
        give(sc->argv);
        give(sc->offset);
        give(sc->lens);
        give(sc->values);
        give(sc);
    }
    give(st->scratch);
    give(st->slots);
    give(st->host->index);
    give(st->host->failedAt);
    give(st->host->trace);
    give(interp->result);
    give(st->host);  // last: the blocks before are counted in it
    st->~ludexState();
    memset(interp, 0, sizeof *interp);
}

/* --- Commands and nesting --- */

static EntryRec *findCommand(ludexInterp *interp, const char *name, size_t len) {
    uint32_t hash = hashText(name, len);
    for (EntryRec *c = rec(interp->commands); c; c = rec(c->next))
        if (c->hash == hash && c->nameLen == len && memcmp(c->name, name, len) == 0) return c;
    return nullptr;
}

const ludexCommandEntry *ludexGetCommand(ludexInterp *interp, const char *name) {
    return findCommand(interp, name, strlen(name));
}

static int32_t hostLend(ludexCommandHandler handler);

// A new entry for a copy of name, not linked into the table, whose handler is lent lend.
static EntryRec *newEntry(const char *name, ludexCommandHandler handler, void *privateData,
                          ludexCleanupFunc cleanup, int32_t lend) {
    size_t len = strlen(name);
    EntryRec *c = (EntryRec *)take(sizeof *c + len + 1);  // the name follows the record
    c->name = (char *)(c + 1);
    memcpy(c->name, name, len + 1);
    c->nameLen = len;
    c->hash = hashText(name, c->nameLen);
    c->handler = handler;
    c->lend = lend;
    c->privateData = privateData;
    c->cleanup = cleanup;
    c->next = nullptr;
    c->proc = nullptr;
    return c;
}

static void leaveProc(ProcRec *proc);

// Run an entry's clean-up and release it.
static void releaseEntry(EntryRec *c) {
    if (c->proc) leaveProc(c->proc);
    try {  // the interpreter is half-way through releasing: nothing may pass through it
        if (c->cleanup) c->cleanup(c->privateData);
    } catch (...) {
    }
    give(c);  // with its name
}

// Release the commands taken out of the table, once no evaluation runs: until then one
// of them may be running, or a prepared command may still be about to call it.
static void releaseRetired(ludexInterp *interp) {
    if (S(interp)->depth > 0) return;
    flushTexts(interp);  // empties the list of variables, which may hold a procedure's spares
    while (EntryRec *c = S(interp)->host->retired) {
        S(interp)->host->retired = rec(c->next);
        releaseEntry(c);
    }
}

static void freeLeaf(struct LeafBody *leaf);

// Forget the frameless bodies of the procedures of the commands from c on, up to end:
// they hold for the commands as they ran.
static void dropLeaves(EntryRec *c, EntryRec *end = nullptr) {
    for (; c != end; c = rec(c->next))
        if (c->proc) {
            ProcRec *proc = c->proc;
            freeLeaf(proc->leaf);
            proc->leaf = nullptr;
            proc->leafTries = 0;
        }
}

// Take c out of the table through its link *at: released at once when no evaluation
// runs, else when the outermost one returns. Every prepared command that found it looks
// its name up again.
static void retire(ludexInterp *interp, ludexCommandEntry **at, EntryRec *c) {
    *at = c->next;
    S(interp)->host->epoch++;
    c->next = S(interp)->host->retired;
    S(interp)->host->retired = c;
    for (ludexScript *s = S(interp)->host->live; s; s = s->nextLive)
        for (int32_t i = 0; i < s->count; i++) {
            ludexCmd *cmd = &s->cmds[i];
            if (cmd->entry == c) knowCommand(interp, cmd);
        }
    dropLeaves(rec(interp->commands));
    // of those taken out, c alone: the others' were dropped when they went, and none of
    // them is called again (every command that found one looked its name up again)
    dropLeaves(c, rec(c->next));
    releaseRetired(interp);
}

// The link that points at the command of that name, or none.
static ludexCommandEntry **linkOf(ludexInterp *interp, const char *name) {
    size_t len = strlen(name);
    uint32_t hash = hashText(name, len);
    for (ludexCommandEntry **at = &interp->commands; *at; at = &(*at)->next) {
        EntryRec *c = rec(*at);
        if (c->hash == hash && c->nameLen == len && memcmp(c->name, name, len) == 0) return at;
    }
    return nullptr;
}

static ProcRec *newProc(ludexInterp *interp, const char *parameters, const char *body);

// The procedure of this interpreter that pd is, or none (a host's own record, say).
static ProcRec *knownProc(ludexInterp *interp, const void *pd) {
    for (ProcRec *p = S(interp)->host->procs; p; p = p->nextProc)
        if (p == pd) return p;
    return nullptr;
}

// A command of ludexCommandCallProc calls a procedure record of the interpreter's: the one
// its private data is, shared with the names that call it already, or a copy of a host's
// record. False when it has none.
static bool callsProc(ludexInterp *interp, EntryRec *c) {
    if (c->handler != ludexCommandCallProc) return true;
    const ludexProcedure *pd = (const ludexProcedure *)c->privateData;
    if (!pd) return false;
    ProcRec *proc = knownProc(interp, pd);
    if (!proc) {
        try {
            proc = newProc(interp, pd->parameters, pd->body);
        } catch (const Exhausted &) {
            give(c);
            throw;
        }
    }
    c->proc = proc;
    c->proc->names++;
    return true;
}

__attribute__((noinline, cold)) static ludexStatus procedureMissing(ludexInterp *interp, const char *name) {
    setMessage(interp, "Command '%s' has no procedure", name);
    return ludexStatusError;
}

__attribute__((noinline, cold)) static ludexStatus noProcedure(ludexInterp *interp, EntryRec *c) {
    procedureMissing(interp, c->name);
    give(c);
    return ludexStatusError;
}

// True, with the message set, when a command of that name exists.
static bool alreadyDefined(ludexInterp *interp, const char *name) {
    if (!ludexGetCommand(interp, name)) return false;
    setMessage(interp, "Command '%s' already defined", name);
    return true;
}

// ludexRegisterCommand with the entry's clean-up and lending level given.
static ludexStatus addCommand(ludexInterp *interp, const char *name, ludexCommandHandler handler,
                              void *privateData, ludexCleanupFunc cleanup, int32_t lend) {
    if (alreadyDefined(interp, name)) return ludexStatusError;
    EntryRec *c = newEntry(name, handler, privateData, cleanup, lend);
    if (!callsProc(interp, c)) return noProcedure(interp, c);
    c->next = interp->commands;
    interp->commands = c;
    return ludexStatusOk;
}

// A command without a handler would crash at its first call: refused at once.
__attribute__((noinline, cold)) static ludexStatus noHandler(ludexInterp *interp, const char *name) {
    if (name) setMessage(interp, "Command '%s' has no handler", name);
    else setResultText(interp, "Command without a name");
    return ludexStatusError;
}

ludexStatus ludexRegisterCommand(ludexInterp *interp, const char *name,
                                 ludexCommandHandler handler, void *privateData) {
    if (!name || !handler) return noHandler(interp, name);
    return guarded(interp, [&] { return addCommand(interp, name, handler, privateData, nullptr, hostLend(handler)); });
}

static ludexStatus createCommand(ludexInterp *interp, const char *name, ludexCommandHandler handler,
                                 void *privateData, ludexCleanupFunc cleanup);

ludexStatus ludexCreateCommand(ludexInterp *interp, const char *name, ludexCommandHandler handler,
                               void *privateData, ludexCleanupFunc cleanup) {
    if (!name || !handler) return noHandler(interp, name);
    return guarded(interp, [&] { return createCommand(interp, name, handler, privateData, cleanup); });
}

static ludexStatus createCommand(ludexInterp *interp, const char *name, ludexCommandHandler handler,
                                 void *privateData, ludexCleanupFunc cleanup) {
    EntryRec *c = newEntry(name, handler, privateData, cleanup, hostLend(handler));
    if (!callsProc(interp, c)) return noProcedure(interp, c);
    ludexCommandEntry **at = linkOf(interp, name);
    if (!at) {
        c->next = interp->commands;
        interp->commands = c;
        return ludexStatusOk;
    }
    EntryRec *old = rec(*at);
    c->next = old->next;  // the new command takes the old one's place in the list
    old->next = c;
    retire(interp, at, old);
    return ludexStatusOk;
}

ludexStatus ludexDeleteCommand(ludexInterp *interp, const char *name) {
    Charge charge(interp);
    ludexCommandEntry **at = linkOf(interp, name);
    if (!at) {
        setMessage(interp, "No such command '%s'", name);
        return ludexStatusError;
    }
    retire(interp, at, rec(*at));
    return ludexStatusOk;
}

ludexStatus ludexArityErr(ludexInterp *interp, const char *name) {
    Charge charge(interp);
    setMessage(interp, "Wrong number of args for %s", name);
    return ludexStatusError;
}

// True, with the message in the result, when one more evaluation would nest too deeply.
// Recursion without end would otherwise overflow the process stack.
__attribute__((noinline, cold)) static bool nestedTooDeeply(ludexInterp *interp) {
    setMessage(interp, "Evaluation nested too deeply (more than %d levels)", S(interp)->maxNesting);
    return true;
}
static inline bool tooDeep(ludexInterp *interp) {
    if (__builtin_expect(S(interp)->depth < S(interp)->maxNesting, 1)) return false;
    return nestedTooDeeply(interp);
}

void ludexSetStepLimit(ludexInterp *interp, uint64_t commands) {
    S(interp)->host->stepLimit = commands ? commands : UINT64_MAX;
    S(interp)->stop.store(S(interp)->host->stepLimit, std::memory_order_relaxed);
}

void ludexSetMaxNesting(ludexInterp *interp, int32_t levels) {
    S(interp)->maxNesting = levels > 0 ? levels : ludexMaxNesting;
}

void ludexSetMaxTextSize(ludexInterp *interp, size_t bytes) {
    ludexState *st = S(interp);
    st->maxText = bytes ? bytes : SIZE_MAX;
    for (int32_t i = 0; i < st->scratchCount; i++)
        if (st->scratch[i]) st->scratch[i]->maxText = st->maxText;
}

void ludexSetMemoryLimit(ludexInterp *interp, size_t bytes) {
    S(interp)->host->memoryLimit = bytes ? bytes : SIZE_MAX;
}

size_t ludexMemoryInUse(const ludexInterp *interp) { return S(interp)->host->held; }

void ludexInterrupt(ludexInterp *interp) {
    S(interp)->interrupted.store(1, std::memory_order_relaxed);
    S(interp)->stop.store(0, std::memory_order_relaxed);
}

int32_t ludexErrorLine(const ludexInterp *interp) { return S(interp)->host->errorLine; }

const char *ludexErrorTrace(const ludexInterp *interp) {
    const ludexHost *h = S(interp)->host;
    return h->trace ? h->trace : "";
}

void ludexSetOutput(ludexInterp *interp, ludexWriteFunc write, void *data) {
    S(interp)->host->write = write;
    S(interp)->host->writeData = data;
}

// True, with the message in the result, when a text the interpreter makes or keeps for a
// script (a built word, a variable's value, a value returned, a procedure's texts) would
// grow beyond the host's bound. Words of the script as written that are only read are
// not checked: the host holds them already.
__attribute__((noinline, cold)) static bool tooLong(ludexInterp *interp, size_t len) {
    if (len <= S(interp)->maxText) return false;
    setMessage(interp, "Text too long (more than %zu bytes)", S(interp)->maxText);
    return true;
}

static inline bool keptTooLong(ludexInterp *interp, size_t len) {
    return __builtin_expect(len > S(interp)->maxText, 0) && tooLong(interp, len);
}

/* --- Word buffers and lending --- */

// The word buffers of nesting level depth, made at its first use.
static inline void reserveWords(ludexScratch *sc, int32_t count);

static ludexScratch *scratchAt(ludexInterp *interp, int32_t depth) {
    if (depth >= S(interp)->scratchCount) {
        int32_t count = depth + 16;
        S(interp)->scratch = (ludexScratch **)retake(S(interp)->scratch, count * sizeof(ludexScratch *));
        for (int32_t i = S(interp)->scratchCount; i < count; i++) S(interp)->scratch[i] = nullptr;
        S(interp)->scratchCount = count;
    }
    ludexScratch *sc = S(interp)->scratch[depth];
    if (__builtin_expect(!sc || !sc->argvCap, 0)) {
        // kept as soon as it is made, each buffer's size set once it is had: what memory
        // that ran out left undone is done at the next use
        if (!sc) {
            sc = S(interp)->scratch[depth] = (ludexScratch *)take(sizeof *sc);
            *sc = ludexScratch{};
            sc->maxText = S(interp)->maxText;
        }
        if (!sc->buf) {
            sc->buf = (char *)take(256);
            sc->cap = 256;
        }
        reserveWords(sc, 8);
    }
    return sc;
}

// Append what of text keeps the word being copied one byte past the host's bound.
__attribute__((noinline, cold)) static void cutWord(ludexScratch *sc, const char *text) {
    if (sc->used - sc->wordStart > sc->maxText) return;  // past it already
    size_t room = sc->maxText + 1 - (sc->used - sc->wordStart);
    if (sc->used + room + 1 > sc->cap) {
        sc->buf = (char *)retake(sc->buf, sc->used + room + 1);
        sc->cap = sc->used + room + 1;
    }
    memcpy(sc->buf + sc->used, text, room);
    sc->used += room;
}

static inline void append(ludexScratch *sc, const char *text, size_t len) {
    if (sc->used + len + 1 > sc->cap) {
        // a word past the host's bound fails once built: it need not take the memory first
        if (sc->used + len - sc->wordStart > sc->maxText) return cutWord(sc, text);
        size_t cap = sc->cap * 2;
        while (cap < sc->used + len + 1) cap *= 2;
        sc->buf = (char *)retake(sc->buf, cap);
        sc->cap = cap;
    }
    memcpy(sc->buf + sc->used, text, len);
    sc->used += len;
}

// Append the len characters at text whatever their length: a value the caller holds
// already, not a word being built.
static void appendWhole(ludexScratch *sc, const char *text, size_t len) {
    if (sc->used + len > sc->cap) {
        size_t cap = sc->cap * 2;
        while (cap < sc->used + len) cap *= 2;
        sc->buf = (char *)retake(sc->buf, cap);
        sc->cap = cap;
    }
    memcpy(sc->buf + sc->used, text, len);
    sc->used += len;
}

static ludexStatus runScript(ludexInterp *interp, ludexScript *s);
static ludexStatus runBounded(ludexInterp *interp, ludexScript *s);
static void noteFailure(ludexInterp *interp, ludexScript *s, int32_t last);
static void clearTrace(ludexInterp *interp);
static int32_t lineOf(const char *text, const char *at);
static void scriptEnded(ludexInterp *interp, ludexScript *s, int32_t last);

// Which words a handler is lent rather than given copies of, set when its command is
// registered. A host's own handler may write into its words: it is lent none. The
// built-in handlers only read their words; those that evaluate nothing are lent even
// variable values and the result, as long as no later substitution can change them
// before the call. if and while read their stable words through the prepared form only,
// so they are lent long ones too, which lie in the source without a NUL after them.
enum { LEND_NONE, LEND_STABLE, LEND_ALL, LEND_SCRIPTS };

// Give every lent stable word of cmd a copy of its own in the word buffer.
static void copyStableWords(ludexCmd *cmd, ludexScratch *sc) {
    for (int32_t i = 0; i < cmd->count; i++)
        if (sc->offset[i] == NO_OFFSET) {
            sc->offset[i] = sc->used;
            append(sc, cmd->words[i].stable, cmd->words[i].stableLen);
            append(sc, "", 1);
        }
    for (int32_t i = 0; i < cmd->count; i++) sc->argv[i] = sc->buf + sc->offset[i];
}

/* --- Slots --- */

// Procedures give slots to at most this many names; others are found by name.
static const int32_t MAX_SLOTS = 64;

// A new empty variable for slot of proc in the current frame, whose name must be absent.
__attribute__((noinline)) static VarRec *newSlotVar(ludexInterp *interp, ProcRec *proc, int32_t slot) {
    const Name &n = proc->locals[slot];
    VarRec *v = newVar(interp, n.text, n.len, n.hash);
    v->home = &proc->spares[slot];
    return v;
}

__attribute__((always_inline)) static inline VarRec *slotVar(ludexInterp *interp, ProcRec *proc, int32_t slot) {
    VarRec *v = proc->spares[slot];
    if (!v) return newSlotVar(interp, proc, slot);
    proc->spares[slot] = rec(v->next);
    return linkVar(interp->frame, v);
}

// A copy of the len characters at text as a name.
static Name copyName(const char *text, size_t len, uint32_t hash) {
    char *copy = (char *)take(len + 1);
    memcpy(copy, text, len);
    copy[len] = '\0';
    return Name{copy, len, hash};
}

// The slot that proc gives the name, made if there is room; -1 without one.
static int32_t localSlot(ProcRec *proc, const char *name, size_t len, uint32_t hash) {
    for (int32_t i = 0; i < proc->localCount; i++) {
        const Name &n = proc->locals[i];
        if (n.hash == hash && n.len == len && sameText(n.text, name, len)) return i;
    }
    if (proc->localCount == MAX_SLOTS) return -1;
    proc->locals[proc->localCount] = copyName(name, len, hash);
    return proc->localCount++;
}

// Room for count slots from base on, the new ones empty but for the first filled ones
// (from slotTop on), which the caller fills before it reads them.
static void reserveSlots(ludexInterp *interp, int32_t base, int32_t count, int32_t filled = 0) {
    if (base + count > S(interp)->slotCap) {
        int32_t cap = S(interp)->slotCap ? S(interp)->slotCap * 2 : 256;
        while (cap < base + count) cap *= 2;
        S(interp)->slots = (VarRec **)retake(S(interp)->slots, cap * sizeof(VarRec *));
        S(interp)->slotCap = cap;
    }
    VarRec **slots = S(interp)->slots;
    for (int32_t i = S(interp)->slotTop + filled, end = base + count; i < end; i++) slots[i] = nullptr;
    S(interp)->slotTop = base + count;
}

// The slot cell of the current procedure call for a prepared name (its cache in *owner
// and *slot), or none when the current frame has no slots or no room for this one. The
// cell holds none while no variable of the name has been put there.
static inline VarRec **slotCell(ludexInterp *interp, ProcRec **owner, int32_t *slot, const char *name,
                                  size_t len, uint32_t hash) {
    if (!inSlotFrame(interp)) return nullptr;
    if (*owner != S(interp)->call.proc) {
        int32_t i = localSlot(S(interp)->call.proc, name, len, hash);
        if (i < 0) return nullptr;
        *owner = S(interp)->call.proc;
        *slot = i;
    }
    if (*slot >= S(interp)->call.count) {
        // a name met for the first time in this call: room only while no inner call holds slots
        if (S(interp)->slotTop != S(interp)->call.base + S(interp)->call.count) return nullptr;
        reserveSlots(interp, S(interp)->call.base, *slot + 1);
        S(interp)->call.count = *slot + 1;
    }
    return &S(interp)->slots[S(interp)->call.base + *slot];
}

// The variable of the current frame that c and the name (len characters, hash) refer to,
// through the slots or the cache when they still hold; made when absent if make, else
// none. c then refers to it: a lent value tells whose it is through c->var.
__attribute__((noinline)) static VarRec *lookupSlow(ludexInterp *interp, VarCache *c, const char *name,
                                                   size_t len, uint32_t hash, bool make, bool remember) {
    VarRec **cell = slotCell(interp, &c->slotProc, &c->slot, name, len, hash);
    if (cell) {
        VarRec *v = *cell;
        if (!v) {
            if (make && S(interp)->call.loose) v = makeVar(interp, name, len, hash);
            else if (make) v = slotVar(interp, S(interp)->call.proc, c->slot);
            else if (S(interp)->call.loose) v = findVar(interp, interp->frame, name, len, hash);
            *cell = v;
        }
        if (v && !make && remember) {
            c->var = v;
            c->frame = interp->frame;
            c->frameSerial = serialOf(interp->frame);
        }
        return v;
    }
    ludexCallFrame *frame = interp->frame;
    VarRec *v = c->var;
    if (v && c->frame == frame && c->frameSerial == serialOf(frame)) return v;  // variables stay until the frame is dropped
    // a procedure's new frame often reuses the records of the last call's variables
    if (!stillVarOf(v, frame, name, len, hash)) {
        v = make ? makeVar(interp, name, len, hash) : findVar(interp, frame, name, len, hash);
        if (!v) return nullptr;
    }
    c->var = v;
    c->frame = frame;
    c->frameSerial = knownSerial(interp, frame);
    return v;
}

// lookupSlow's two common cases inline: a variable already in its slot, and the cache
// of a frame without slots.
static inline VarRec *lookupVar(ludexInterp *interp, VarCache *c, const char *name, size_t len, uint32_t hash,
                                bool make, bool remember = true) {
    const ludexState *st = S(interp);
    ludexCallFrame *frame = interp->frame;
    bool slots = frame == st->call.frame && serialOf(frame) == st->call.serial;
    if (slots) {
        if (c->slotProc == st->call.proc && c->slot < st->call.count) {
            VarRec **cell = &st->slots[st->call.base + c->slot];
            if (*cell && (make || !remember)) return *cell;
            if (!*cell && make && !st->call.loose) return *cell = slotVar(interp, st->call.proc, c->slot);
        }
    } else {
        VarRec *v = c->var;
        if (v && c->frame == frame && c->frameSerial == serialOf(frame)) return v;
    }
    return lookupSlow(interp, c, name, len, hash, make, remember);
}

__attribute__((noinline, cold)) static void noSuchVariable(ludexInterp *interp, const ludexPiece *pc) {
    setMessage(interp, "No such variable '%.*s'", (int)pc->len, pc->text);
}

// The variable a piece names in the current frame, or none with the message set.
static inline VarRec *pieceVar(ludexInterp *interp, ludexPiece *pc) {
    VarRec *v = lookupVar(interp, &pc->cache, pc->text, pc->len, pc->hash, false);
    if (__builtin_expect(!v, 0)) noSuchVariable(interp, pc);
    return v;
}

// As pieceVar, for a value read at once, not lent to a handler: a variable in a slot
// need not be noted in the piece's cache (argSource reads it there).
static inline VarRec *operandVar(ludexInterp *interp, ludexPiece *pc) {
    VarRec *v = lookupVar(interp, &pc->cache, pc->text, pc->len, pc->hash, false, false);
    if (__builtin_expect(!v, 0)) noSuchVariable(interp, pc);
    return v;
}

// The variable of the current frame that a plain word names, made when absent.
static VarRec *targetVar(ludexInterp *interp, ludexWord *name) {
    return lookupVar(interp, &name->cache, name->stable, name->stableLen, name->hash, true);
}

static int64_t wordNumber(ludexWord *w);
static int64_t varNumber(VarRec *v);

// The current frame as lookupVar's fast cases see it, read once for the few lookups of
// one command while nothing runs between them. A lookup that takes the slow way may
// move or grow the slots: the view is read again after it.
struct FrameView {
    ludexCallFrame *frame;
    uint64_t serial;  // the frame's
    ProcRec *proc;   // the innermost call's procedure when frame is that call's, else none
    VarRec **cells;  // its slots,
    int32_t count;   // and how many
};

static inline FrameView viewOf(const ludexInterp *interp) {
    const ludexState *st = S(interp);
    ludexCallFrame *frame = interp->frame;
    if (frame == st->call.frame && serialOf(frame) == st->call.serial)
        return FrameView{frame, serialOf(frame), st->call.proc, st->slots + st->call.base, st->call.count};
    return FrameView{frame, serialOf(frame), nullptr, nullptr, 0};
}

// The variable c holds for the viewed frame when it provably still does (in its slot, or
// cached for the frame), else none: the caller then looks it up (lookupVar).
__attribute__((always_inline)) static inline VarRec *cachedVar(const FrameView &f, const VarCache *c) {
    if (f.proc) return c->slotProc == f.proc && c->slot < f.count ? f.cells[c->slot] : nullptr;
    VarRec *v = c->var;
    return v && c->frame == f.frame && c->frameSerial == f.serial ? v : nullptr;
}

// The variable of the viewed frame that a plain word names, made when absent (targetVar).
__attribute__((always_inline)) static inline VarRec *targetIn(ludexInterp *interp, FrameView &f,
                                                               ludexWord *name) {
    VarCache *c = &name->cache;
    if (f.proc) {
        if (c->slotProc == f.proc && c->slot < f.count) {
            VarRec **cell = &f.cells[c->slot];
            if (*cell) return *cell;
            if (!S(interp)->call.loose) return *cell = slotVar(interp, f.proc, c->slot);
        }
    } else if (VarRec *v = cachedVar(f, c)) {
        return v;
    }
    VarRec *v = targetVar(interp, name);
    f = viewOf(interp);
    return v;
}

// An operand of plain arithmetic (a plain word or a lone variable) as a number.
__attribute__((always_inline)) static inline bool plainOperand(ludexInterp *interp, ludexWord *w, FrameView &f, int64_t *n) {
    if (w->stable) {
        *n = wordNumber(w);
        return true;
    }
    ludexPiece *pc = &w->pieces[0];
    VarRec *v = cachedVar(f, &pc->cache);
    if (__builtin_expect(!v, 0)) {
        v = operandVar(interp, pc);
        if (!v) return false;
        f = viewOf(interp);
    }
    *n = varNumber(v);
    return true;
}

/* --- Direct commands --- */

static inline bool canonicalWord(ludexWord *w);
static ludexStatus mathApply(ludexInterp *interp, int32_t op, int64_t a, int64_t b);
static int32_t opOf(const char *name);

// Whether word i of cmd is a long one, left in the source without a NUL after it.
static inline bool longWord(const ludexCmd *cmd, int32_t i) {
    return cmd->words[i].stable && cmd->words[i].pieces[0].inSource;
}

static bool anyLongWord(const ludexCmd *cmd) {
    for (int32_t i = 0; i < cmd->count; i++)
        if (longWord(cmd, i)) return true;
    return false;
}

// What a command whose handler is not known yet is lent: its stable words, unless one is
// long (a handler may read any word as a text).
static int32_t initialLend(const ludexCmd *cmd) { return anyLongWord(cmd) ? LEND_NONE : LEND_STABLE; }

// Commands that run straight from their prepared words, without an argument vector.
enum {
    DIRECT_NONE,
    DIRECT_MATH,    // arithmetic on plain words, lone variables or bracketed commands
    DIRECT_SET,     // set of a plain name to a plain word, a lone variable or a bracketed command
    DIRECT_RETURN,  // return with nothing, or one such word
    DIRECT_SET_MATH,     // set of a plain name to a lone arithmetic command in brackets
    DIRECT_RETURN_MATH,  // return of a lone arithmetic command in brackets
    DIRECT_IF,      // if with plain condition and bodies
    DIRECT_CALL,    // a procedure call whose arguments are such words
};

static int32_t directKind(const ludexCmd *cmd);

// Whether w holds a bracketed command.
static bool hasCommand(const ludexWord *w) {
    for (int32_t i = 0; i < w->count; i++)
        if (w->pieces[i].kind == PIECE_COMMAND) return true;
    return false;
}

// The handler of cmd is entry's from now on. Long words are lent only to if and while,
// which read their words after the first through the prepared form alone.
static void setEntry(ludexCmd *cmd, EntryRec *entry) {
    cmd->entry = entry;
    cmd->op = entry->handler == ludexCommandMath ? opOf(entry->privateData ? (const char *)entry->privateData
                                                                          : cmd->words[0].stable)
                                                 : OP_ZERO;
    cmd->direct = directKind(cmd);
    cmd->plain = cmd->direct == DIRECT_MATH && !hasCommand(&cmd->words[1]) && !hasCommand(&cmd->words[2]);
    if (entry->lend == LEND_SCRIPTS) cmd->lend = longWord(cmd, 0) ? LEND_NONE : LEND_SCRIPTS;
    else cmd->lend = anyLongWord(cmd) ? LEND_NONE : entry->lend;
}


// True when w is a plain word, a lone variable, or (with commands) a lone bracketed command.
static inline bool simpleWord(const ludexWord *w, bool commands) {
    if (w->stable) return true;
    if (w->count != 1) return false;
    return w->pieces[0].kind == PIECE_VAR || (commands && w->pieces[0].kind == PIECE_COMMAND);
}

// How cmd, whose handler is known, may run without building its words (DIRECT_*).
static int32_t directKind(const ludexCmd *cmd) {
    ludexCommandHandler h = cmd->entry->handler;
    if (h == ludexCommandMath && cmd->op != OP_ZERO && cmd->count == 3 && simpleWord(&cmd->words[1], true) &&
        simpleWord(&cmd->words[2], true))
        return DIRECT_MATH;
    if (h == ludexCommandSet && cmd->count == 3 && cmd->words[1].stable && simpleWord(&cmd->words[2], true)) {
        ludexWord *name = &cmd->words[1];
        if (!name->hash) name->hash = hashText(name->stable, name->stableLen);  // a long name
        return DIRECT_SET;
    }
    if (h == ludexCommandReturn && (cmd->count == 1 || (cmd->count == 2 && simpleWord(&cmd->words[1], true))))
        return DIRECT_RETURN;
    // the word before the else body is not examined, but its substitutions run (and may fail)
    if (h == ludexCommandIf && (cmd->count == 3 || cmd->count == 5) && cmd->words[1].stable &&
        cmd->words[2].stable && (cmd->count == 3 || (cmd->words[3].stable && cmd->words[4].stable)))
        return DIRECT_IF;
    if (h == ludexCommandCallProc) {
        for (int32_t i = 1; i < cmd->count; i++)
            if (!simpleWord(&cmd->words[i], true)) return DIRECT_NONE;
        return DIRECT_CALL;
    }
    return DIRECT_NONE;
}

static ludexStatus runSub(ludexInterp *interp, ludexPiece *pc);
static inline int64_t resultNumber(ludexInterp *interp);

// An operand accepted by simpleWord as a number; a bracketed command runs now.
__attribute__((always_inline)) static inline ludexStatus operandNumber(ludexInterp *interp, ludexWord *w, int64_t *n) {
    if (w->stable) {
        *n = wordNumber(w);
        return ludexStatusOk;
    }
    ludexPiece *pc = &w->pieces[0];
    if (pc->kind == PIECE_VAR) {
        VarRec *v = operandVar(interp, pc);
        if (!v) return ludexStatusError;
        *n = varNumber(v);
        return ludexStatusOk;
    }
    ludexStatus status = runSub(interp, pc);
    *n = status == ludexStatusOk ? resultNumber(interp) : 0;
    return status;
}

__attribute__((noinline)) static ludexStatus divisionByZero(ludexInterp *interp) {
    setResultText(interp, "Division by zero");
    return ludexStatusError;
}

// The operator op (OP_*) applied to a and b, into *out; "Division by zero" fails.
__attribute__((always_inline)) static inline ludexStatus compute(ludexInterp *interp, int32_t op, int64_t a, int64_t b, int64_t *out) {
    uint64_t ua = (uint64_t)a, ub = (uint64_t)b;  // wrapping arithmetic without overflow
    int64_t value = 0;
    // the commonest operators before the table
    if (op == OP_ADD) {
        *out = (int64_t)(ua + ub);
        return ludexStatusOk;
    }
    if (op == OP_LT) {
        *out = a < b;
        return ludexStatusOk;
    }
    if (op == OP_SUB) {
        *out = (int64_t)(ua - ub);
        return ludexStatusOk;
    }
    switch (op) {
    case OP_ADD: value = (int64_t)(ua + ub); break;
    case OP_SUB: value = (int64_t)(ua - ub); break;
    case OP_MUL: value = (int64_t)(ua * ub); break;
    case OP_DIV:
        if (b == 0) return divisionByZero(interp);
        // the one quotient beyond the range wraps, as sums and products do
        value = (a == INT64_MIN && b == -1) ? INT64_MIN : a / b;
        break;
    case OP_GT: value = a > b; break;
    case OP_GE: value = a >= b; break;
    case OP_LT: value = a < b; break;
    case OP_LE: value = a <= b; break;
    case OP_EQ: value = a == b; break;
    case OP_NE: value = a != b; break;
    }
    *out = value;
    return ludexStatusOk;
}


// Plain arithmetic (cmd->plain) through the view f of the frame: its operands, then the
// operator; the result is untouched unless it fails.
__attribute__((always_inline)) static inline ludexStatus plainMathValue(ludexInterp *interp, ludexCmd *cmd,
                                                                         FrameView &f, int64_t *value) {
    int64_t a, b;
    if (!plainOperand(interp, &cmd->words[1], f, &a) || !plainOperand(interp, &cmd->words[2], f, &b))
        return ludexStatusError;
    return compute(interp, cmd->op, a, b, value);
}

// One set of a plain name to plain arithmetic through the view f: the value, then the
// variable made or found through the same view (nothing runs between them). The
// result is untouched unless it fails.
__attribute__((always_inline)) static inline ludexStatus plainSetValue(ludexInterp *interp, ludexCmd *cmd,
                                                                        FrameView &f, int64_t *n) {
    ludexStatus status = plainMathValue(interp, cmd->inner, f, n);
    if (status == ludexStatusOk) storeNumber(interp, targetIn(interp, f, &cmd->words[1]), *n);
    return status;
}

// The value of an arithmetic command straight from the prepared words, as the handler
// would compute it: each operand is read before the next one runs, as when its text is
// copied. The result is untouched unless it fails.
__attribute__((always_inline)) static inline ludexStatus mathValue(ludexInterp *interp, ludexCmd *cmd, int64_t *value) {
    int64_t a, b;
    if (cmd->plain) {
        FrameView f = viewOf(interp);
        return plainMathValue(interp, cmd, f, value);
    }
    ludexStatus status = operandNumber(interp, &cmd->words[1], &a);
    if (status != ludexStatusOk) return status;
    status = operandNumber(interp, &cmd->words[2], &b);
    if (status != ludexStatusOk) return status;
    return compute(interp, cmd->op, a, b, value);
}

static ludexStatus runMath(ludexInterp *interp, ludexCmd *cmd) {
    int64_t value = 0;
    ludexStatus status = mathValue(interp, cmd, &value);
    if (status == ludexStatusOk) setResultNumber(interp, value);
    return status;
}

// The script of a bracketed command, prepared at its first run.
static inline ludexScript *subScript(ludexInterp *interp, ludexPiece *pc) {
    if (!pc->sub) pc->sub = prepare(interp, pc->text, pc->len, pc->within, pc->origin);
    return pc->sub;
}

// Whether cmd still runs as arithmetic: a command deleted or replaced makes every
// prepared command that found it look its name up again.
static inline bool stillMath(ludexInterp *, ludexCmd *cmd) { return cmd->direct == DIRECT_MATH; }

// A script of one arithmetic command, which runs without a script level of its own.
static inline bool loneMath(ludexInterp *interp, ludexScript *s) {
    return s->count == 1 && stillMath(interp, &s->cmds[0]);
}

// The value of a script of one arithmetic command, as running the script would leave it
// in the result (the command sets the result on every path, so it need not be cleared).
__attribute__((always_inline)) static inline ludexStatus loneMathValue(ludexInterp *interp, ludexCmd *math, int64_t *value) {
    if (tooDeep(interp)) return ludexStatusError;
    if (math->plain) return mathValue(interp, math, value);  // its operands run nothing
    S(interp)->depth++;  // its operands may run commands in turn
    ludexStatus status = mathValue(interp, math, value);
    S(interp)->depth--;
    return status;
}

// The arithmetic command in the brackets of word i of cmd when the word is nothing else,
// or none. When there is one, cmd runs as fused from now on (the direct kind fused).
static ludexCmd *fuseMath(ludexInterp *interp, ludexCmd *cmd, int32_t i, int32_t fused) {
    ludexWord *w = &cmd->words[i];
    if (w->stable || w->pieces[0].kind != PIECE_COMMAND) return nullptr;
    ludexScript *s = subScript(interp, &w->pieces[0]);
    if (!loneMath(interp, s)) return nullptr;
    cmd->inner = &s->cmds[0];
    cmd->direct = fused;
    return cmd->inner;
}

// Run a script, one of a lone arithmetic command without a script level.
__attribute__((always_inline)) static inline ludexStatus runQuick(ludexInterp *interp, ludexScript *s) {
    if (!loneMath(interp, s)) return runScript(interp, s);
    int64_t value = 0;
    ludexStatus status = loneMathValue(interp, &s->cmds[0], &value);
    if (status == ludexStatusOk) setResultNumber(interp, value);
    return status;
}

// Run a condition of if or while, as runScript would: a lone arithmetic command counts
// as the one command of its script, and when the host's bounds may stop it (the step
// limit, an interruption) the script runs the full way.
__attribute__((always_inline)) static inline ludexStatus runCond(ludexInterp *interp, ludexScript *s) {
    ludexState *st = S(interp);
    if (!loneMath(interp, s) || st->steps + 1 > st->stop.load(std::memory_order_relaxed)) return runScript(interp, s);
    st->steps++;
    int64_t value = 0;  // runQuick, its test made
    ludexStatus status = loneMathValue(interp, &s->cmds[0], &value);
    if (status == ludexStatusOk) setResultNumber(interp, value);
    return status;
}

static inline bool runsAlone(const ludexScript *s);
static ludexStatus runLone(ludexInterp *interp, ludexScript *s);

static ludexStatus interruptedNow(ludexInterp *interp);

// Run a bracketed command. One that interrupts the evaluation fails the bracket, so that
// the command whose word holds it does not take effect: no command begins after it.
static ludexStatus runSub(ludexInterp *interp, ludexPiece *pc) {
    ludexScript *s = subScript(interp, pc);
    // arithmetic, the most common, is tested first: it goes on to runQuick at once
    ludexStatus status = !loneMath(interp, s) && runsAlone(s) ? runLone(interp, s) : runQuick(interp, s);
    if (status == ludexStatusOk && __builtin_expect(S(interp)->interrupted.load(std::memory_order_relaxed), 0))
        return interruptedNow(interp);
    return status;  // every way checks the nesting first
}

// The text of a word accepted by simpleWord, with its number when one is known. The text
// is lent: it stays valid until the next change of that variable or of the result.
struct ludexValue {
    const char *text;  // none when stale
    size_t len;
    int64_t number;
    int32_t isNumber;
    int32_t stale;     // the value is number's decimal text, not written yet
    size_t at;         // where a copy of the text is kept in the word buffer, or NO_OFFSET
};

// A plain word as a value.
static inline ludexValue wordValue(ludexWord *w) {
    ludexValue v;
    v.text = w->stable;
    v.len = w->stableLen;
    v.number = wordNumber(w);    // read once, not at every use of a variable it goes to
    v.isNumber = 1;
    v.stale = canonicalWord(w);  // such a text is stored as its number, without a copy
    v.at = NO_OFFSET;
    return v;
}

__attribute__((always_inline)) static inline ludexStatus simpleValue(ludexInterp *interp, ludexWord *w, ludexValue *out) {
    if (w->stable) {
        *out = wordValue(w);
        return ludexStatusOk;
    }
    ludexPiece *pc = &w->pieces[0];
    if (pc->kind == PIECE_VAR) {
        VarRec *v = operandVar(interp, pc);
        if (!v) return ludexStatusError;
        out->text = v->value;
        out->len = v->valueLen;
        out->number = v->number;
        out->isNumber = v->isNumber;
        out->stale = v->textStale;
        return ludexStatusOk;
    }
    ludexStatus status = runSub(interp, pc);
    if (status != ludexStatusOk) return status;
    out->number = S(interp)->resultNumber;
    out->isNumber = S(interp)->resultIsNumber;
    out->stale = S(interp)->resultStale;
    // a number without its text is not the result's text: later brackets change the
    // result, and resultFromValue would take the value for the result itself
    out->text = out->stale ? nullptr : interp->result;
    out->len = out->stale ? 0 : S(interp)->resultLen;
    return ludexStatusOk;
}

// Make value the result, unless it is the result already.
static inline void resultFromValue(ludexInterp *interp, const ludexValue *value) {
    if (value->text == interp->result) return;
    if (value->stale) {
        setResultNumber(interp, value->number);
        return;
    }
    setResultN(interp, value->text, value->len);
    S(interp)->resultNumber = value->number;
    S(interp)->resultIsNumber = value->isNumber;
}

static ludexStatus runSet(ludexInterp *interp, ludexCmd *cmd);

// set name [op a b]: the number goes to the variable, and to the result as the bracketed
// command leaves it. The arithmetic command is checked to be one still: a later run of
// it may find its name calls another command.
__attribute__((always_inline)) static inline ludexStatus runSetMath(ludexInterp *interp, ludexCmd *cmd, ludexCmd *math) {
    if (!stillMath(interp, math)) {
        cmd->direct = DIRECT_SET;
        return runSet(interp, cmd);
    }
    int64_t n = 0;
    if (math->plain) {
        if (tooDeep(interp)) return ludexStatusError;
        FrameView f = viewOf(interp);
        ludexStatus status = plainSetValue(interp, cmd, f, &n);
        if (status != ludexStatusOk) return status;
    } else {
        ludexStatus status = loneMathValue(interp, math, &n);
        if (status != ludexStatusOk) return status;
        storeNumber(interp, targetVar(interp, &cmd->words[1]), n);
    }
    setResultNumber(interp, n);
    return ludexStatusOk;
}

// set, as its handler does it, without an argument vector.
static ludexStatus runSet(ludexInterp *interp, ludexCmd *cmd) {
    if (ludexCmd *math = fuseMath(interp, cmd, 2, DIRECT_SET_MATH)) return runSetMath(interp, cmd, math);
    ludexValue value;
    ludexStatus status = simpleValue(interp, &cmd->words[2], &value);
    if (status != ludexStatusOk) return status;
    if (!value.stale && keptTooLong(interp, value.len)) return ludexStatusError;
    VarRec *v = targetVar(interp, &cmd->words[1]);  // made after the value, as the handler does
    if (value.stale) {
        storeNumber(interp, v, value.number);
    } else {
        storeValue(v, value.text, value.len);
        v->number = value.number;
        v->isNumber = value.isNumber;
    }
    resultFromValue(interp, &value);
    return ludexStatusOk;
}

static ludexStatus runReturn(ludexInterp *interp, ludexCmd *cmd);

// return [op a b], checked as runSetMath checks.
static ludexStatus runReturnMath(ludexInterp *interp, ludexCmd *cmd, ludexCmd *math) {
    if (!stillMath(interp, math)) {
        cmd->direct = DIRECT_RETURN;
        return runReturn(interp, cmd);
    }
    int64_t n = 0;
    ludexStatus status = loneMathValue(interp, math, &n);
    if (status != ludexStatusOk) return status;
    setResultNumber(interp, n);
    return ludexStatusReturn;
}

// return, as its handler does it, without an argument vector.
__attribute__((always_inline)) static inline ludexStatus runReturn(ludexInterp *interp, ludexCmd *cmd) {
    if (cmd->count == 1) {
        clearResult(interp);
        return ludexStatusReturn;
    }
    if (ludexCmd *math = fuseMath(interp, cmd, 1, DIRECT_RETURN_MATH)) return runReturnMath(interp, cmd, math);
    ludexValue value;
    ludexStatus status = simpleValue(interp, &cmd->words[1], &value);
    if (status != ludexStatusOk) return status;
    if (!value.stale && keptTooLong(interp, value.len)) return ludexStatusError;
    resultFromValue(interp, &value);
    return ludexStatusReturn;
}

// A plain word as a script, prepared at its first use.
static inline ludexScript *wordScript(ludexInterp *interp, ludexWord *w) {
    if (!w->script) w->script = prepare(interp, w->stable, w->stableLen, w->within, w->pieces[0].origin);
    return w->script;
}

// if, as its handler does it, on a plain condition and bodies.
static ludexStatus runIf(ludexInterp *interp, ludexCmd *cmd) {
    if (tooDeep(interp)) return ludexStatusError;
    ludexScript *cond = wordScript(interp, &cmd->words[1]);
    ludexState *st = S(interp);
    int64_t truth = 0;
    bool direct = loneMath(interp, cond) && cond->cmds[0].plain &&
                  st->steps + 1 <= st->stop.load(std::memory_order_relaxed);
    if (direct) {
        // runCond on plain arithmetic (its nesting checked above, at the same level), its
        // value set as the result only when no body runs: a body sets its own
        st->steps++;
        ludexStatus status = mathValue(interp, &cond->cmds[0], &truth);
        if (status != ludexStatusOk) return status;
    } else {
        ludexStatus status = runCond(interp, cond);
        if (status != ludexStatusOk) return status;
        truth = resultNumber(interp);
    }
    ludexWord *body = truth != 0 ? &cmd->words[2] : cmd->count == 5 ? &cmd->words[4] : nullptr;
    if (!body) {
        if (direct) setResultNumber(interp, truth);
        return ludexStatusOk;  // word 3 is not examined
    }
    ludexScript *s = wordScript(interp, body);
    if (runsAlone(s)) return runLone(interp, s);
    return runScript(interp, s);
}

static ludexStatus runCall(ludexInterp *interp, ludexCmd *cmd);

/* --- Word building and dispatch --- */

// Word i of an if or while, when it is made of two parts: lent as its first part, since
// they read it through the prepared form alone (scriptOf), which joins neither.
__attribute__((noinline, cold)) static bool lentPair(ludexScratch *sc, const ludexWord *w, int32_t i) {
    if (i == 0 || !pairWord(w)) return false;
    sc->argv[i] = (char *)w->pieces[0].text;
    sc->lens[i] = w->pieces[0].len + w->pieces[1].len;
    sc->offset[i] = NO_OFFSET;
    return true;
}

// Build the words of one command and call its handler.
// The word buffers are those of the script level the command runs in, fetched only
// for the commands that use them.
static ludexStatus runWords(ludexInterp *interp, ludexCmd *cmd);

__attribute__((always_inline)) static inline ludexStatus runCommand(ludexInterp *interp, ludexCmd *cmd) {
    switch (cmd->direct) {
    case DIRECT_MATH: return runMath(interp, cmd);
    case DIRECT_SET: return runSet(interp, cmd);
    case DIRECT_RETURN: return runReturn(interp, cmd);
    case DIRECT_SET_MATH: return runSetMath(interp, cmd, cmd->inner);
    case DIRECT_RETURN_MATH: return runReturnMath(interp, cmd, cmd->inner);
    case DIRECT_IF: return runIf(interp, cmd);
    case DIRECT_CALL: return runCall(interp, cmd);
    }
    return runWords(interp, cmd);
}

// Room in sc's vectors for count words.
static inline void reserveWords(ludexScratch *sc, int32_t count) {
    if (count <= sc->argvCap) return;
    sc->argv = (char **)retake(sc->argv, count * sizeof(char *));
    sc->offset = (size_t *)retake(sc->offset, count * sizeof(size_t));
    sc->lens = (size_t *)retake(sc->lens, count * sizeof(size_t));
    sc->argvCap = count;  // once all three have the room
}

// Word i is the len characters at text, lent rather than copied.
static inline ludexStatus lendText(ludexScratch *sc, int32_t i, const char *text, size_t len) {
    sc->argv[i] = (char *)text;
    sc->lens[i] = len;
    sc->offset[i] = NO_OFFSET;
    return ludexStatusOk;
}

// Copy word w, its substitutions made, into the word buffer as word i.
static inline ludexStatus copyWord(ludexInterp *interp, ludexScratch *sc, ludexWord *w, int32_t i) {
    sc->offset[i] = sc->used;
    sc->wordStart = sc->used;
    if (w->stable) {  // a word as written, which the text bound leaves alone
        appendWhole(sc, w->stable, w->stableLen);
        appendWhole(sc, "", 1);
        sc->lens[i] = w->stableLen;
        return ludexStatusOk;
    }
    for (int32_t k = 0; k < w->count; k++) {
        ludexPiece *pc = &w->pieces[k];
        if (pc->kind == PIECE_TEXT) {
            append(sc, pc->text, pc->len);
        } else if (pc->kind == PIECE_VAR) {
            VarRec *v = pieceVar(interp, pc);
            if (!v) return ludexStatusError;
            const char *text = varText(v);
            append(sc, text, v->valueLen);
        } else {
            ludexStatus status = runSub(interp, pc);
            if (status != ludexStatusOk) return status;
            const char *text = resultText(interp);
            append(sc, text, S(interp)->resultLen);
        }
    }
    sc->lens[i] = sc->used - sc->offset[i];
    if (sc->lens[i] > sc->maxText && tooLong(interp, sc->lens[i])) return ludexStatusError;
    append(sc, "", 1);
    return ludexStatusOk;
}

// Build word i of cmd: lent when lend allows it, else copied (*copied is then set).
static inline ludexStatus buildWord(ludexInterp *interp, ludexScratch *sc, ludexCmd *cmd, int32_t i, int32_t lend,
                                    bool *copied) {
    ludexWord *w = &cmd->words[i];
    if (w->stable && lend != LEND_NONE) return lendText(sc, i, w->stable, w->stableLen);
    if (lend == LEND_ALL && w->count == 1 && i + 1 >= cmd->subWords) {
        // a lone variable or the last bracketed command: nothing runs before the call
        ludexPiece *pc = &w->pieces[0];
        if (pc->kind == PIECE_VAR) {
            VarRec *v = pieceVar(interp, pc);
            if (!v) return ludexStatusError;
            const char *text = varText(v);  // writes a stale text, and its length, first
            return lendText(sc, i, text, v->valueLen);
        }
        if (pc->kind == PIECE_COMMAND) {
            ludexStatus status = runSub(interp, pc);
            if (status != ludexStatusOk) return status;
            const char *text = resultText(interp);
            return lendText(sc, i, text, S(interp)->resultLen);
        }
    }
    if (lend == LEND_SCRIPTS && lentPair(sc, w, i)) return ludexStatusOk;
    *copied = true;
    return copyWord(interp, sc, w, i);
}

// The entry of a command whose name was not found before, found by its word (none, with
// the message set, when there is none); a plain name keeps it for later runs. A handler
// lent nothing gets its lent plain words as copies.
__attribute__((noinline)) static EntryRec *findCallee(ludexInterp *interp, ludexCmd *cmd, ludexScratch *sc) {
    EntryRec *entry = findCommand(interp, sc->argv[0], strlen(sc->argv[0]));
    if (!entry) {
        setMessage(interp, "No such command '%s'", sc->argv[0]);
        return nullptr;
    }
    if (cmd->words[0].stable) setEntry(cmd, entry);
    if (entry->lend == LEND_NONE) copyStableWords(cmd, sc);
    return entry;
}

// Call entry's handler on the words of cmd built in sc.
// What a host's handler threw ends its command with an error; frames it pushed and left
// are dropped, so that the next script runs where this one did.
__attribute__((noinline, cold)) static void thrown(ludexInterp *interp, ludexCallFrame *frame, const char *name,
                                                  const char *what) {
    bool below = false;
    for (ludexCallFrame *f = interp->frame; f && !below; f = f->parent) below = f == frame;
    while (below && interp->frame != frame) ludexDropCallFrame(interp);
    if (what) setMessage(interp, "Command '%s' threw: %s", name, what);
    else setMessage(interp, "Command '%s' threw an exception", name);
}

// A handler of the embedder's own: nothing it throws passes through the interpreter,
// whose state would be left half-way.
__attribute__((noinline)) static ludexStatus callHost(ludexInterp *interp, EntryRec *entry, int32_t argc,
                                                     char **argv) {
    flushTexts(interp);  // it may read any variable and the result
    ludexCallFrame *frame = interp->frame;
    try {
        ludexHost *h = S(interp)->host;
        h->lost = LOST_NONE;
        ludexStatus status;
        {
            HostRuns host(h);
            status = entry->handler(interp, argc, argv, entry->privateData);
        }
        if (__builtin_expect(h->lost != LOST_NONE, 0)) {
            exhaustedMessage(interp, h->lost == LOST_LIMIT);
            h->lost = LOST_NONE;
            return ludexStatusError;
        }
        if (status != ludexStatusError && (h->failedCount || h->traceLen)) clearTrace(interp);  // it kept none
        return status;
    } catch (const std::exception &e) {
        thrown(interp, frame, entry->name, e.what());
    } catch (...) {
        thrown(interp, frame, entry->name, nullptr);
    }
    return ludexStatusError;
}

static inline ludexStatus callHandler(ludexInterp *interp, ludexCmd *cmd, ludexScratch *sc, EntryRec *entry) {
    if (entry->lend == LEND_NONE) return callHost(interp, entry, cmd->count, sc->argv);
    void *pd = entry->proc ? entry->proc : entry->privateData;  // a host's record was copied
    S(interp)->callWords = cmd->words;  // the built-in handlers read them
    S(interp)->callArgv = sc->argv;
    S(interp)->callLens = sc->lens;
    ludexStatus status = entry->handler(interp, cmd->count, sc->argv, pd);
    S(interp)->callWords = nullptr;
    return status;
}

// A command whose words are built into an argument vector for its handler.
__attribute__((noinline)) static ludexStatus runWords(ludexInterp *interp, ludexCmd *cmd) {
    ludexScratch *sc = scratchAt(interp, S(interp)->depth - 1);
    reserveWords(sc, cmd->count);
    // a name found before tells what may be lent; otherwise the handler is known only
    // once the words are built
    int32_t lend = cmd->lend;
    bool copied = false;  // some word is in the buffer
    sc->used = 0;
    for (int32_t i = 0; i < cmd->count; i++) {
        ludexStatus status = buildWord(interp, sc, cmd, i, lend, &copied);
        if (status != ludexStatusOk) return status;
    }
    if (copied)
        for (int32_t i = 0; i < cmd->count; i++)
            if (sc->offset[i] != NO_OFFSET) sc->argv[i] = sc->buf + sc->offset[i];
    EntryRec *entry = cmd->entry;
    if (!entry && !(entry = findCallee(interp, cmd, sc))) return ludexStatusError;
    return callHandler(interp, cmd, sc, entry);
}

// Whether s is one procedure call or one return, which runLone runs.
static inline bool runsAlone(const ludexScript *s) {
    if (s->count != 1) return false;
    int32_t direct = s->cmds[0].direct;
    return direct == DIRECT_CALL || direct == DIRECT_RETURN || direct == DIRECT_RETURN_MATH;
}

// runScript for a script that runsAlone, without its loop: the same nesting, result,
// count and bounds. Its end needs no accounting: the one command ran, and this level
// is never the outermost one (brackets and if bodies run inside a script).
__attribute__((always_inline)) static inline ludexStatus runLone(ludexInterp *interp, ludexScript *s) {
    ludexState *st = S(interp);
    if (st->steps + 1 > st->stop.load(std::memory_order_relaxed)) return runScript(interp, s);
    if (tooDeep(interp)) return ludexStatusError;
    st->depth++;
    clearResult(interp);
    st->steps++;
    ludexCmd *cmd = &s->cmds[0];
    ludexStatus status;
    switch (cmd->direct) {
    case DIRECT_CALL: status = runCall(interp, cmd); break;
    case DIRECT_RETURN_MATH: status = runReturnMath(interp, cmd, cmd->inner); break;
    default: status = runReturn(interp, cmd); break;
    }
    st->depth--;
    if (status == ludexStatusError) noteFailure(interp, s, 0);
    return status;
}

// The command about to begin cannot: an interruption came.
__attribute__((noinline, cold)) static ludexStatus interruptedNow(ludexInterp *interp) {
    setResultText(interp, "Evaluation interrupted");
    return ludexStatusError;
}

// The commands of a script, counted whole when it is one part of a text.
static inline int32_t commandsOf(const ludexScript *s) { return s->total; }

// The part after s, prepared in place of s, or none when s is the last.
__attribute__((noinline)) static ludexScript *nextPart(ludexInterp *interp, ludexScript *s) {
    ScriptParts *ps = s->parts;
    if (!ps || ps->next == ps->count) return nullptr;
    const char *start = ps->starts[ps->next++];
    const char *end = ps->next < ps->count ? ps->starts[ps->next] : ps->end;
    ps->before += s->count;
    ps->current = nullptr;  // released: an evaluation that runs out of memory next must not again
    release(s);
    ludexScript *part = prepare(interp, start, end - start, nullptr, start);
    part->parts = ps;
    part->total = ps->total;
    ps->current = part;
    return part;
}

/* --- The compiled form ---
 *
 * A prepared script is compiled at its first run into its code: one flat array of
 * operations that one loop runs (runCode). Arithmetic, set of a plain name to arithmetic,
 * if and while on plain words, break and continue are compiled into operations on a
 * stack of numbers; every other command runs the general way (runCommand). The bodies of
 * if and while are levels of the same code, entered and left on an explicit stack of
 * levels, and arithmetic in brackets is computed on the stack of numbers: neither takes a
 * C call per level.
 *
 * Terms:
 * - level: a script running, the code's own or a body inside it. Each is entered, counted
 *   and bounded as runWhole runs a script, and left the same way, a failure noted at the
 *   command it stopped at (each operation knows the command it belongs to).
 * - values: the stack of numbers that arithmetic works on; a text is made from a number
 *   only when a command stores or reads it as one.
 * - stale: the interpreter's epoch moved past the code's (a command was deleted or
 *   replaced), so what was compiled from a command's name may no longer hold. Stale code
 *   runs each command and bracket compiled from a name the general way; the next run of
 *   the script with no run of the old code in progress compiles it anew.
 * - view: the current frame as the lookups' fast cases see it (FrameView), read again
 *   after anything that may change frames or slots (the general way, a slow lookup).
 */

// The operations of the code (CodeOp::kind).
enum {
    C_CMD,        // a compiled command begins, its operations follow; pushes x (CF_X)
    C_GENERAL,    // command cmd runs the general way
    C_STATUS,     // break or continue: the status a
    C_LIT,        // push the number x.number
    C_VAR,        // push the number of the variable piece p names
    C_SUB,        // run bracket piece p the general way, push the result as a number
    C_PLAIN,      // operator op on operands x and y: a bracket (CF_BRACKET) pushes the value,
                  // a command makes it the result
    C_OPEN,       // bracket piece p of arithmetic begins, its first operand x pushed (CF_X) or
                  // following; stale, it runs the general way and the code goes on at b
    C_CLOSE,      // it ends: operator op on the value below and the one on top, or operand y (CF_Y)
    C_MATH,       // arithmetic command: as C_CLOSE, the value the result
    C_SET,        // set of command cmd's name to its bracket's value, which ends as C_CLOSE
    C_SET_PLAIN,  // set of command cmd's name to operator op on operands x and y
    C_IF,         // if begins: the nesting bound
    C_COND,       // condition script p of arithmetic whose operations follow; the bounds or
                  // staleness run it whole (runCond) and the code goes on at a
    C_COND_WHOLE, // condition script p run whole (runCond)
    C_TEST,       // pop the truth; zero goes to a, the condition's value the result when no
                  // body follows (CF_NOBODY)
    C_TEST_PLAIN, // condition script p of plain arithmetic, op on x and y, tested as C_TEST;
                  // the bounds or staleness run it whole (runCond)
    C_ENTER,      // body p begins a level: when it succeeds the code goes on at b, a loop's
                  // break at a (CF_LOOP)
    C_LEAVE,      // the level ends
    C_FIRST = 32, // added to the kind of a command's first operation, which begins it
};

enum {
    CF_LATER = 2,       // of a command after the level's first: an interruption fails it
    CF_BRACKET = 4,     // arithmetic in brackets
    CF_STALE = 8,       // a bracket that runs the general way when the code is stale
    CF_INTERRUPT = 16,  // a bracket after which an interruption fails the command (runSub)
    CF_NOBODY = 32,
    CF_LOOP = 64,
    CF_X = 128,         // operand x is pushed
    CF_Y = 256,         // operand y is the second operand
    CF_YSUB = 512,      // the second operand is bracket piece p, run the general way (C_SET)
};

// An operand of plain arithmetic: a variable piece, or none for a plain word's number.
struct CodeArg {
    ludexPiece *var;
    int64_t number;
};

struct CodeOp {
    int32_t kind;   // C_*
    int32_t op;     // OP_*
    int32_t flags;  // CF_*
    int32_t at;     // the command of its level it belongs to
    int32_t a, b;   // a status or places in the code
    int32_t end;    // of a first operation: where the command's operations end
    void *p;        // the piece, word or script it runs
    ludexCmd *cmd;  // the command (of a first operation, and of those that set)
    CodeArg x, y;
};

struct ludexCode {
    CodeOp *ops;
    int32_t count, cap;
    uint64_t epoch;   // the interpreter's when compiled
    int32_t running;  // runs in progress, which hold on to the operations
    int32_t compiled; // commands compiled, not run the general way: without any, no operations
    int32_t at;       // while compiling: the command the operations belong to
};

// Deepest levels and values of one code; deeper bodies and brackets run the general way.
static const int32_t CODE_LEVELS = 16;
static const int32_t CODE_VALUES = 32;
// Longest body or bracket compiled before it first runs: others are prepared when they run.
static const size_t CODE_TEXT = 16384;

// A new operation at the end of c: its index (the operations may move).
static int32_t emit(ludexCode *c, int32_t kind, void *p = nullptr) {
    if (c->count == c->cap) {
        int32_t cap = c->cap ? c->cap * 2 : 16;
        c->ops = (CodeOp *)retake(c->ops, cap * sizeof(CodeOp));
        c->cap = cap;
    }
    CodeOp *o = &c->ops[c->count];
    memset(o, 0, sizeof *o);
    o->kind = kind;
    o->p = p;
    o->at = c->at;
    return c->count++;
}

static inline CodeArg argOf(ludexWord *w) {
    return w->stable ? CodeArg{nullptr, wordNumber(w)} : CodeArg{&w->pieces[0], 0};
}

// The prepared script of a bracket, or none when it is long and not prepared yet.
static ludexScript *bracketScript(ludexInterp *interp, ludexPiece *pc) {
    if (!pc->sub && pc->len > CODE_TEXT) return nullptr;
    return subScript(interp, pc);
}

static void emitMath(ludexInterp *interp, ludexCode *c, ludexCmd *m, ludexPiece *pc, int32_t flags, int32_t values,
                     ludexCmd *set = nullptr);

// An operand of arithmetic (simpleWord), a bracket as runSub runs it, with values below it.
static void emitOperand(ludexInterp *interp, ludexCode *c, ludexWord *w, int32_t values) {
    if (w->stable) {
        int32_t k = emit(c, C_LIT);
        c->ops[k].x = argOf(w);
        return;
    }
    ludexPiece *pc = &w->pieces[0];
    if (pc->kind == PIECE_VAR) {
        emit(c, C_VAR, pc);
        return;
    }
    ludexScript *s = bracketScript(interp, pc);
    if (!s || !loneMath(interp, s) || values + 3 > CODE_VALUES) {
        emit(c, C_SUB, pc);
        return;
    }
    emitMath(interp, c, &s->cmds[0], pc, CF_BRACKET | CF_STALE | CF_INTERRUPT, values);
}

// Whether w is a plain word or a lone variable, which arithmetic reads without running anything.
static inline bool plainArg(const ludexWord *w) {
    return w->stable || (w->count == 1 && w->pieces[0].kind == PIECE_VAR);
}

// Arithmetic command m: in brackets (CF_BRACKET, of piece pc) it leaves its value on the
// stack, or with set it ends that command; else it makes it the result.
static void emitMath(ludexInterp *interp, ludexCode *c, ludexCmd *m, ludexPiece *pc, int32_t flags, int32_t values,
                     ludexCmd *set) {
    if (m->plain && !set) {
        int32_t k = emit(c, C_PLAIN, pc);
        CodeOp *o = &c->ops[k];
        o->op = m->op;
        o->flags = flags;
        o->x = argOf(&m->words[1]);
        o->y = argOf(&m->words[2]);
        return;
    }
    bool x = plainArg(&m->words[1]), y = plainArg(&m->words[2]);
    // the bracket's beginning, or the command's, which pushes a first operand that runs nothing
    int32_t open = emit(c, flags & CF_BRACKET ? C_OPEN : C_CMD, pc);
    c->ops[open].flags = flags | (x ? CF_X : 0);
    if (x) c->ops[open].x = argOf(&m->words[1]);
    if (!x) emitOperand(interp, c, &m->words[1], values);
    ludexPiece *sub = nullptr;  // a second operand of set that runs the general way, run by C_SET
    if (!y && set) {
        ludexPiece *last = &m->words[2].pieces[0];
        ludexScript *s = bracketScript(interp, last);
        if (!s || !loneMath(interp, s) || values + 4 > CODE_VALUES) sub = last;
    }
    if (!y && !sub) emitOperand(interp, c, &m->words[2], values + 1);
    int32_t close = emit(c, set ? C_SET : flags & CF_BRACKET ? C_CLOSE : C_MATH, sub);
    CodeOp *o = &c->ops[close];
    o->op = m->op;
    o->flags = flags | (y ? CF_Y : 0) | (sub ? CF_YSUB : 0);
    o->cmd = set;
    if (y) o->y = argOf(&m->words[2]);
    if (flags & CF_BRACKET) c->ops[open].b = c->count;
}

// A plain word run as a script, or none when it is long and not prepared yet.
static ludexScript *bodyScript(ludexInterp *interp, ludexWord *w) {
    if (!w->script && w->stableLen > CODE_TEXT) return nullptr;
    return wordScript(interp, w);
}

static void emitLevel(ludexInterp *interp, ludexCode *c, ludexScript *s, int32_t levels);

// A condition and its test, whose index is returned (its place a to be set).
static int32_t emitCond(ludexInterp *interp, ludexCode *c, ludexScript *cond, int32_t testFlags) {
    if (loneMath(interp, cond) && cond->cmds[0].plain) {
        int32_t test = emit(c, C_TEST_PLAIN, cond);
        CodeOp *o = &c->ops[test];
        o->flags = testFlags;
        o->op = cond->cmds[0].op;
        o->x = argOf(&cond->cmds[0].words[1]);
        o->y = argOf(&cond->cmds[0].words[2]);
        return test;
    }
    if (!loneMath(interp, cond)) {
        emit(c, C_COND_WHOLE, cond);
    } else {
        int32_t k = emit(c, C_COND, cond);
        emitMath(interp, c, &cond->cmds[0], nullptr, CF_BRACKET, 0);
        c->ops[k].a = c->count;
    }
    int32_t test = emit(c, C_TEST);
    c->ops[test].flags = testFlags;
    return test;
}

// A body as a level of its own; its C_ENTER is returned.
static int32_t emitBody(ludexInterp *interp, ludexCode *c, ludexScript *body, int32_t flags, int32_t levels) {
    int32_t k = emit(c, C_ENTER, body);
    c->ops[k].flags = flags;
    int32_t at = c->at;
    emitLevel(interp, c, body, levels + 1);
    c->at = at;
    return k;
}

// Whether cmd is break or continue, as their handler takes it: the status in *status.
static bool retCode(const ludexCmd *cmd, int32_t *status) {
    const EntryRec *e = cmd->entry;
    if (!e || e->handler != ludexCommandRetCodes || e->lend == LEND_NONE || cmd->count != 1) return false;
    const char *name = e->privateData ? (const char *)e->privateData : cmd->words[0].stable;
    if (!name) return false;
    if (strcmp(name, "break") == 0) *status = ludexStatusBreak;
    else if (strcmp(name, "continue") == 0) *status = ludexStatusContinue;
    else return false;
    return true;
}

// Whether cmd is a while that runs its words as prepared.
static bool plainWhile(const ludexCmd *cmd) {
    const EntryRec *e = cmd->entry;
    return e && e->handler == ludexCommandWhile && cmd->count == 3 && cmd->lend != LEND_NONE &&
           cmd->words[1].stable && cmd->words[2].stable;
}

// The operations of command cmd at a level levels deep, if it compiles: true when it did.
static bool emitCommand(ludexInterp *interp, ludexCode *c, ludexCmd *cmd, int32_t levels) {
    int32_t status;
    switch (cmd->direct) {
    case DIRECT_MATH:
        emitMath(interp, c, cmd, nullptr, 0, 0);
        return true;
    case DIRECT_SET:
    case DIRECT_SET_MATH: {
        ludexWord *w = &cmd->words[2];
        if (w->stable || w->pieces[0].kind != PIECE_COMMAND) break;
        ludexScript *s = bracketScript(interp, &w->pieces[0]);
        if (!s || !loneMath(interp, s)) break;
        ludexCmd *m = &s->cmds[0];
        if (m->plain) {
            int32_t k = emit(c, C_SET_PLAIN);
            CodeOp *o = &c->ops[k];
            o->cmd = cmd;
            o->op = m->op;
            o->x = argOf(&m->words[1]);
            o->y = argOf(&m->words[2]);
        } else {
            emitMath(interp, c, m, &w->pieces[0], CF_BRACKET, 0, cmd);
        }
        return true;
    }
    case DIRECT_IF: {
        if (levels >= CODE_LEVELS) break;
        ludexScript *cond = bodyScript(interp, &cmd->words[1]), *then = bodyScript(interp, &cmd->words[2]);
        ludexScript *otherwise = cmd->count == 5 ? bodyScript(interp, &cmd->words[4]) : nullptr;
        if (!cond || !then || (cmd->count == 5 && !otherwise)) break;
        emit(c, C_IF);
        int32_t test = emitCond(interp, c, cond, otherwise ? 0 : CF_NOBODY);
        int32_t first = emitBody(interp, c, then, 0, levels), second = -1;
        c->ops[test].a = c->count;
        if (otherwise) second = emitBody(interp, c, otherwise, 0, levels);
        c->ops[first].b = c->count;
        if (second >= 0) c->ops[second].b = c->count;
        return true;
    }
    }
    if (plainWhile(cmd) && levels < CODE_LEVELS) {
        ludexScript *cond = bodyScript(interp, &cmd->words[1]), *body = bodyScript(interp, &cmd->words[2]);
        if (cond && body) {
            emit(c, C_CMD);  // the loop's head is not the command's beginning
            int32_t head = c->count;
            int32_t test = emitCond(interp, c, cond, CF_NOBODY);
            int32_t enter = emitBody(interp, c, body, CF_LOOP, levels);
            c->ops[enter].b = head;
            c->ops[enter].a = c->ops[test].a = c->count;
            return true;
        }
    }
    if (retCode(cmd, &status)) {
        emit(c, C_CMD);
        int32_t k = emit(c, C_STATUS);
        c->ops[k].a = status;
        return true;
    }
    return false;
}

// The commands of s and the level's end.
// The commands of s and the level's end.
static void emitLevel(ludexInterp *interp, ludexCode *c, ludexScript *s, int32_t levels) {
    for (int32_t i = 0; i < s->count; i++) {
        c->at = i;
        ludexCmd *cmd = &s->cmds[i];
        int32_t first = c->count;  // the operation that begins it
        if (emitCommand(interp, c, cmd, levels)) c->compiled++;
        else emit(c, C_GENERAL);
        CodeOp *o = &c->ops[first];
        o->kind += C_FIRST;
        o->flags |= i > 0 ? CF_LATER : 0;
        o->cmd = cmd;
        o->end = c->count;
    }
    emit(c, C_LEAVE);
}

static void freeCode(ludexCode *code) {
    if (!code) return;
    give(code->ops);
    give(code);
}

// The code of s for the commands as they are now.
__attribute__((noinline)) static ludexCode *compileCode(ludexInterp *interp, ludexScript *s) {
    freeCode(s->code);
    s->code = nullptr;
    ludexCode *c = (ludexCode *)take(sizeof *c);
    *c = ludexCode{nullptr, 0, 0, S(interp)->host->epoch, 0, 0, 0};
    try {  // the script has no code until all of it is compiled
        emitLevel(interp, c, s, 1);
    } catch (const Exhausted &) {
        freeCode(c);
        throw;
    }
    if (!c->compiled) {  // the plain loop of runWhole runs it
        give(c->ops);
        c->ops = nullptr;
    }
    s->code = c;
    return c;
}

// An operand of plain arithmetic as a number through the view f; false, with the message
// set, for a variable that does not exist.
__attribute__((always_inline)) static inline bool argNumber(ludexInterp *interp, FrameView &f, const CodeArg &a,
                                                             int64_t *n) {
    if (!a.var) {
        *n = a.number;
        return true;
    }
    VarRec *v = cachedVar(f, &a.var->cache);
    if (__builtin_expect(!v, 0)) {
        v = operandVar(interp, a.var);
        if (!v) return false;
        f = viewOf(interp);
    }
    *n = varNumber(v);
    return true;
}


// One way of running a command, out of line.
template <ludexStatus (*run)(ludexInterp *, ludexCmd *)>
__attribute__((noinline)) static ludexStatus outOfLine(ludexInterp *interp, ludexCmd *cmd) {
    return run(interp, cmd);
}
static ludexStatus runSetFused(ludexInterp *interp, ludexCmd *cmd) { return runSetMath(interp, cmd, cmd->inner); }
static ludexStatus runReturnFused(ludexInterp *interp, ludexCmd *cmd) { return runReturnMath(interp, cmd, cmd->inner); }

// A command of compiled code run the general way (runCommand), kept out of the loop,
// whose registers it would otherwise cost every operation: each way out of line too, so
// that choosing one saves none.
__attribute__((noinline)) static ludexStatus generalCommand(ludexInterp *interp, ludexCmd *cmd) {
    switch (cmd->direct) {
    case DIRECT_MATH: return outOfLine<runMath>(interp, cmd);
    case DIRECT_SET: return outOfLine<runSet>(interp, cmd);
    case DIRECT_RETURN: return outOfLine<runReturn>(interp, cmd);
    case DIRECT_SET_MATH: return outOfLine<runSetFused>(interp, cmd);
    case DIRECT_RETURN_MATH: return outOfLine<runReturnFused>(interp, cmd);
    case DIRECT_IF: return outOfLine<runIf>(interp, cmd);
    case DIRECT_CALL: return outOfLine<runCall>(interp, cmd);
    }
    return runWords(interp, cmd);
}

// Run s through its code c, as runWhole runs a script: the same counts, bounds, nesting,
// result and accounting of failures, level by level.
__attribute__((noinline)) static ludexStatus runCode(ludexInterp *interp, ludexScript *s, ludexCode *c) {
    if (tooDeep(interp)) return ludexStatusError;
    ludexState *st = S(interp);
    st->depth++;
    clearResult(interp);
    st->steps += (uint64_t)commandsOf(s);
    if (st->steps > st->stop.load(std::memory_order_relaxed)) return runBounded(interp, s);
    c->running++;
    const CodeOp *ops = c->ops;
    const uint64_t epoch = c->epoch;
    const ludexHost *host = st->host;
    bool stale = host->epoch != epoch;
    FrameView view = viewOf(interp);
    const CodeOp *levels[CODE_LEVELS + 1];  // the C_ENTER of each level but the code's own
    int32_t top = 0;
    int64_t values[CODE_VALUES];
    int32_t sp = 0;
    int32_t open = 0;      // brackets begun and not ended, each a nesting level
    bool condSet = false;  // the condition tested last left its own result
    ludexStatus status = ludexStatusOk;
    const CodeOp *pc = ops;  // the next operation
    const CodeOp *o;
    // after the general way, which may change frames, slots and commands
    auto after = [&]() {
        view = viewOf(interp);
        stale = host->epoch != epoch;
    };
    for (;;) {
        o = pc++;
        int64_t a = 0, b = 0, n = 0;
        switch (o->kind) {
        case C_GENERAL + C_FIRST:
        case C_CMD + C_FIRST:
        case C_PLAIN + C_FIRST:
        case C_OPEN + C_FIRST:
        case C_SET_PLAIN + C_FIRST:
        case C_IF + C_FIRST:
            // a command begins: an interruption fails it, and stale code, or one that was not
            // compiled, runs it the general way
            if ((o->flags & CF_LATER) && __builtin_expect(st->interrupted.load(std::memory_order_relaxed), 0)) {
                status = interruptedNow(interp);
                break;
            }
            if (__builtin_expect(stale, 0) || o->kind == C_GENERAL + C_FIRST) {
                pc = ops + o->end;
                status = generalCommand(interp, o->cmd);
                after();
                if (status != ludexStatusOk) break;
                continue;
            }
            switch (o->kind - C_FIRST) {
            case C_CMD: goto cmd;
            case C_PLAIN: goto plain;
            case C_OPEN: goto open;
            case C_SET_PLAIN: goto setPlain;
            case C_IF: goto ifBegins;
            }
            __builtin_unreachable();
        case C_CMD:
        cmd:
            if (o->flags & CF_X) {
                if (!argNumber(interp, view, o->x, &n)) {
                    status = ludexStatusError;
                    break;
                }
                values[sp++] = n;
            }
            continue;
        case C_STATUS:
            status = (ludexStatus)o->a;
            break;
        case C_LIT:
            values[sp++] = o->x.number;
            continue;
        case C_VAR:
            if (!argNumber(interp, view, CodeArg{(ludexPiece *)o->p, 0}, &n)) {
                status = ludexStatusError;
                break;
            }
            values[sp++] = n;
            continue;
        case C_SUB:
            status = runSub(interp, (ludexPiece *)o->p);
            after();
            if (status != ludexStatusOk) break;
            values[sp++] = resultNumber(interp);
            continue;
        case C_PLAIN:
        plain:
            if (o->flags & CF_BRACKET) {
                if ((o->flags & CF_STALE) && __builtin_expect(stale, 0)) {
                    status = runSub(interp, (ludexPiece *)o->p);
                    after();
                    if (status != ludexStatusOk) break;
                    values[sp++] = resultNumber(interp);
                    continue;
                }
                if (tooDeep(interp)) {
                    status = ludexStatusError;
                    break;
                }
            }
            if (!argNumber(interp, view, o->x, &a) || !argNumber(interp, view, o->y, &b)) {
                status = ludexStatusError;
                break;
            }
            status = compute(interp, o->op, a, b, &n);
            if (status != ludexStatusOk) break;
            if (!(o->flags & CF_BRACKET)) {
                setResultNumber(interp, n);
                continue;
            }
            if ((o->flags & CF_INTERRUPT) && __builtin_expect(st->interrupted.load(std::memory_order_relaxed), 0)) {
                status = interruptedNow(interp);
                break;
            }
            values[sp++] = n;
            continue;
        case C_OPEN:
        open:
            if ((o->flags & CF_STALE) && __builtin_expect(stale, 0)) {
                pc = ops + o->b;
                status = runSub(interp, (ludexPiece *)o->p);
                after();
                if (status != ludexStatusOk) break;
                values[sp++] = resultNumber(interp);
                continue;
            }
            if (tooDeep(interp)) {
                status = ludexStatusError;
                break;
            }
            st->depth++;
            open++;
            if (o->flags & CF_X) {
                if (!argNumber(interp, view, o->x, &n)) {
                    status = ludexStatusError;
                    break;
                }
                values[sp++] = n;
            }
            continue;
        case C_CLOSE:
            st->depth--;
            open--;
            if (!(o->flags & CF_Y)) b = values[--sp];
            else if (!argNumber(interp, view, o->y, &b)) {
                status = ludexStatusError;
                break;
            }
            a = values[--sp];
            status = compute(interp, o->op, a, b, &n);
            if (status != ludexStatusOk) break;
            if ((o->flags & CF_INTERRUPT) && __builtin_expect(st->interrupted.load(std::memory_order_relaxed), 0)) {
                status = interruptedNow(interp);
                break;
            }
            values[sp++] = n;
            continue;
        case C_MATH:
            if (!(o->flags & CF_Y)) b = values[--sp];
            else if (!argNumber(interp, view, o->y, &b)) {
                status = ludexStatusError;
                break;
            }
            a = values[--sp];
            status = compute(interp, o->op, a, b, &n);
            if (status != ludexStatusOk) break;
            setResultNumber(interp, n);
            continue;
        case C_SET:
            if (o->flags & CF_YSUB) {  // within the bracket, as C_SUB
                status = runSub(interp, (ludexPiece *)o->p);
                after();
                if (status != ludexStatusOk) break;
                values[sp++] = resultNumber(interp);
            }
            st->depth--;
            open--;
            if (!(o->flags & CF_Y)) b = values[--sp];
            else if (!argNumber(interp, view, o->y, &b)) {
                status = ludexStatusError;
                break;
            }
            a = values[--sp];
            status = compute(interp, o->op, a, b, &n);
            if (status != ludexStatusOk) break;
            storeNumber(interp, targetIn(interp, view, &o->cmd->words[1]), n);
            setResultNumber(interp, n);
            continue;
        case C_SET_PLAIN:
        setPlain:
            if (tooDeep(interp) || !argNumber(interp, view, o->x, &a) || !argNumber(interp, view, o->y, &b)) {
                status = ludexStatusError;
                break;
            }
            status = compute(interp, o->op, a, b, &n);
            if (status != ludexStatusOk) break;
            storeNumber(interp, targetIn(interp, view, &o->cmd->words[1]), n);
            setResultNumber(interp, n);
            continue;
        case C_IF:
        ifBegins:
            if (tooDeep(interp)) {
                status = ludexStatusError;
                break;
            }
            continue;
        case C_COND:
            if (st->steps + 1 > st->stop.load(std::memory_order_relaxed) || stale) {
                pc = ops + o->a;
                goto whole;
            }
            st->steps++;
            condSet = false;
            continue;
        case C_COND_WHOLE:
        whole:
            status = runCond(interp, (ludexScript *)o->p);
            after();
            if (status != ludexStatusOk) break;
            values[sp++] = resultNumber(interp);
            condSet = true;
            continue;
        case C_TEST:
            if (values[--sp] == 0) {
                if ((o->flags & CF_NOBODY) && !condSet) setResultNumber(interp, 0);
                pc = ops + o->a;
            }
            continue;
        case C_TEST_PLAIN:
            if (__builtin_expect(st->steps + 1 > st->stop.load(std::memory_order_relaxed) || stale, 0)) {
                status = runCond(interp, (ludexScript *)o->p);
                after();
                if (status != ludexStatusOk) break;
                if (resultNumber(interp) == 0) pc = ops + o->a;  // runCond left its result
                continue;
            }
            st->steps++;
            if (tooDeep(interp) || !argNumber(interp, view, o->x, &a) || !argNumber(interp, view, o->y, &b)) {
                status = ludexStatusError;
                break;
            }
            status = compute(interp, o->op, a, b, &n);
            if (status != ludexStatusOk) break;
            if (n == 0) {
                if (o->flags & CF_NOBODY) setResultNumber(interp, 0);
                pc = ops + o->a;
            }
            continue;
        case C_ENTER: {
            ludexScript *body = (ludexScript *)o->p;
            if (tooDeep(interp)) {  // as runScript's (the condition or if checked this depth just before)
                status = ludexStatusError;
                break;
            }
            st->depth++;
            clearResult(interp);
            st->steps += (uint64_t)commandsOf(body);
            if (__builtin_expect(st->steps > st->stop.load(std::memory_order_relaxed), 0)) {
                // the bounded way runs the body whole and leaves its level itself
                status = runBounded(interp, body);
                after();
                if (status == ludexStatusOk || ((o->flags & CF_LOOP) && status == ludexStatusContinue)) {
                    status = ludexStatusOk;
                    pc = ops + o->b;
                    continue;
                }
                if ((o->flags & CF_LOOP) && status == ludexStatusBreak) {
                    status = ludexStatusOk;
                    pc = ops + o->a;
                    continue;
                }
                break;
            }
            levels[++top] = o;
            continue;
        }
        case C_LEAVE:
            st->depth--;
            if (top == 0) {
                c->running--;
                return ludexStatusOk;
            }
            pc = ops + levels[top--]->b;
            continue;
        default: __builtin_unreachable();
        }
        // status ends the command that operation o belongs to, at the innermost level: leave
        // the levels it ends, as runWhole leaves a script, until a loop takes it or none is left
        st->depth -= open;
        open = 0;
        sp = 0;
        for (int32_t at = o->at;;) {
            ludexScript *level = top ? (ludexScript *)levels[top]->p : s;
            st->depth--;
            if (at + 1 != level->count) scriptEnded(interp, level, at);  // commands left unbegun
            if (status == ludexStatusError) noteFailure(interp, level, at);
            if (top == 0) {
                c->running--;
                return status;
            }
            const CodeOp *enter = levels[top];
            top--;
            at = enter->at;
            if (enter->flags & CF_LOOP) {
                if (status == ludexStatusBreak) {
                    status = ludexStatusOk;
                    pc = ops + enter->a;
                    break;
                }
                if (status == ludexStatusContinue) {
                    status = ludexStatusOk;
                    pc = ops + enter->b;
                    break;
                }
            }
        }
    }
}

// Run a prepared script command by command, each the general way: the result is reset,
// then each command runs until one fails. With parts (ludexEval's long texts only), it
// goes on through them, as one script; without, it runs a script none of whose commands
// compiled, which the check of parts must not cost.
template <bool parts> __attribute__((noinline)) static ludexStatus runWhole(ludexInterp *interp, ludexScript *s) {
    if (tooDeep(interp)) return ludexStatusError;
    ludexState *st = S(interp);
    st->depth++;
    clearResult(interp);
    // the host's bounds are checked once for all the commands of the script
    st->steps += (uint64_t)commandsOf(s);
    if (st->steps > st->stop.load(std::memory_order_relaxed)) return runBounded(interp, s);
    ludexStatus status = ludexStatusOk;
    int32_t i = 0;
    for (;;) {
        for (; i < s->count && status == ludexStatusOk; i++) {
            // the check above came before the first command; an interruption lands before
            // each next one, however long the script (the one that cannot begin failed)
            if ((i > 0 || (parts && s->parts->before > 0)) && st->interrupted.load(std::memory_order_relaxed)) {
                status = interruptedNow(interp);
                i++;
                break;
            }
            status = runCommand(interp, &s->cmds[i]);
        }
        ludexScript *part = parts && status == ludexStatusOk ? nextPart(interp, s) : nullptr;
        if (!part) break;
        s = part;
        i = 0;
    }
    st->depth--;
    // a return from the last command of an inner script leaves nothing to account for
    if (status != ludexStatusOk) {
        bool last = i == s->count && (!parts || s->parts->next == s->parts->count);
        if (!last || st->depth == 0) scriptEnded(interp, s, i - 1);
        if (status == ludexStatusError) noteFailure(interp, s, i - 1);
    }
    return status;
}

// Run a prepared script through its code, compiled at its first run and again at a run
// after a command changed, when no run of the old code is in progress.
__attribute__((noinline)) static ludexStatus runScript(ludexInterp *interp, ludexScript *s) {
    ludexCode *code = s->code;
    if (__builtin_expect(!code || (code->epoch != S(interp)->host->epoch && !code->running), 0))
        code = compileCode(interp, s);
    return code->ops ? runCode(interp, s, code) : runWhole<false>(interp, s);
}

// A script counted whole ended early at command last of s (or, just past s, at the
// first of the next part): the commands after it were not begun.
__attribute__((noinline, cold)) static void scriptEnded(ludexInterp *interp, ludexScript *s, int32_t last) {
    ludexState *st = S(interp);
    int32_t before = s->parts ? s->parts->before : 0;
    st->steps -= (uint64_t)(commandsOf(s) - 1 - (before + last));
}

// Command last of s (or, just past s, the first of the next part) failed: where it
// stands, for the trace.
__attribute__((noinline, cold)) static void noteFailure(ludexInterp *interp, ludexScript *s, int32_t last) {
    const char *at = originOf(s, last < s->count ? s->cmds[last].at : s->parts->starts[s->parts->next]);
    ludexHost *h = S(interp)->host;
    if (!at) return;
    if (h->failedCount == h->failedCap) {
        int32_t cap = h->failedCap ? h->failedCap * 2 : 16;
        h->failedAt = (const char **)retake(h->failedAt, cap * sizeof(const char *));
        h->failedCap = cap;
    }
    h->failedAt[h->failedCount++] = at;
}

// The failure leaves the len characters at text, a procedure's body (name as called) or
// a script the host gave (name none): a line of the trace for the innermost place in it
// where a command failed.
__attribute__((noinline, cold)) static void traceFailure(ludexInterp *interp, const char *text, size_t len,
                                                        const char *name, size_t nameLen) {
    ludexHost *h = S(interp)->host;
    int32_t line = 0;
    for (int32_t i = 0; i < h->failedCount && !line; i++)
        if (h->failedAt[i] >= text && h->failedAt[i] <= text + len) line = lineOf(text, h->failedAt[i]);
    h->failedCount = 0;  // the commands of the caller fail next
    if (!h->traceLen) h->errorLine = line;
    char entry[ludexMessageSize];
    int n = name ? snprintf(entry, sizeof entry, "%sprocedure '%.*s'", h->traceLen ? "\n" : "", (int)nameLen, name)
                 : snprintf(entry, sizeof entry, "%sscript", h->traceLen ? "\n" : "");
    if (line) n += snprintf(entry + n, sizeof entry - n, ", line %d", (int)line);
    if (n >= (int)sizeof entry) n = sizeof entry - 1;
    if (h->traceLen + n + 1 > h->traceCap) {
        h->trace = (char *)retake(h->trace, (h->traceLen + n + 1) * 2);
        h->traceCap = (h->traceLen + n + 1) * 2;
    }
    memcpy(h->trace + h->traceLen, entry, n + 1);
    h->traceLen += n;
}

// No failure is on its way up (or a host's command made one its own business).
static void clearTrace(ludexInterp *interp) {
    ludexHost *h = S(interp)->host;
    h->failedCount = 0;
    h->traceLen = 0;
    h->errorLine = 0;
    if (h->trace) h->trace[0] = '\0';
}

// runScript, past its check: the script's commands are counted, and the host's bounds
// may let only some of them begin (the step limit is reached, or an interruption came).
// stop is only a hint that may come from anywhere: the flag and the count decide.
__attribute__((noinline, cold)) static ludexStatus runBounded(ludexInterp *interp, ludexScript *s) {
    ludexState *st = S(interp);
    int32_t total = commandsOf(s), allowed = total;
    bool interrupted = st->interrupted.load(std::memory_order_relaxed);
    if (interrupted) {
        allowed = 0;
    } else if (st->steps > st->host->stepLimit) {
        // none when the limit was passed before this script: an empty one then runs nothing
        // and fails nothing (there is no command that could not begin)
        uint64_t before = st->steps - (uint64_t)total;
        allowed = before >= st->host->stepLimit ? 0 : (int32_t)(st->host->stepLimit - before);
    } else {
        st->stop.store(st->host->stepLimit, std::memory_order_relaxed);  // a stale hint
    }
    ludexStatus status = ludexStatusOk;
    int32_t i = 0, begun = 0;  // in this part, and in all
    for (; begun < allowed && status == ludexStatusOk; i++, begun++) {
        if (i == s->count) {
            s = nextPart(interp, s);  // there is one: commands are left to begin
            i = 0;
        }
        status = st->interrupted.load(std::memory_order_relaxed) ? interruptedNow(interp)
                                                                 : runCommand(interp, &s->cmds[i]);
    }
    if (status == ludexStatusOk && allowed < total) {
        // the bounds hold to the end of the outermost evaluation, whatever a command that
        // fails does with the failure: every later script stops before its first command
        if (interrupted) {
            setResultText(interp, "Evaluation interrupted");
        } else {
            st->stop.store(0, std::memory_order_relaxed);
            setMessage(interp, "Step limit exceeded (more than %llu commands)", (unsigned long long)st->host->stepLimit);
        }
        status = ludexStatusError;
        i++;  // the command that could not begin is the one that failed
    }
    st->depth--;
    if (status != ludexStatusOk) scriptEnded(interp, s, i - 1);
    if (status == ludexStatusError) noteFailure(interp, s, i - 1);
    return status;
}

// The line (from 1) of text on which at lies.
static int32_t lineOf(const char *text, const char *at) {
    int32_t line = 1;
    for (const char *c = text; c < at; c++) line += *c == '\n';
    return line;
}

// The parts of a long text (see ScriptParts); none when it has only one.
static ScriptParts *splitParts(const char *text, size_t len) {
    ludexParser p;
    initParserN(&p, text, len);
    Notes<const char *, 16> starts;  // of the parts after the first
    const char *partStart = text;
    int32_t total = 0;
    bool inCmd = false;
    for (;;) {
        const char *at = p.cursor;  // where a token begins: a literal's or a bracket's opening too
        nextToken(&p, nullptr);
        ludexTokenKind kind = p.tokenKind;
        if (kind == ludexTokenEndOfText) break;
        if (kind == ludexTokenSeparator) continue;
        if (kind == ludexTokenEndOfCommand) {
            inCmd = false;
            continue;
        }
        if (inCmd) continue;
        inCmd = true;
        if ((size_t)(at - partStart) >= PART_TEXT) *starts.add() = partStart = at;
        total++;
    }
    if (!starts.count) return nullptr;
    // one block: the starts follow the record
    ScriptParts *ps = (ScriptParts *)take(sizeof *ps + starts.count * sizeof(const char *));
    const char **copy = (const char **)(ps + 1);
    memcpy(copy, starts.items, starts.count * sizeof(const char *));
    *ps = ScriptParts{text + len, copy, (int32_t)starts.count, 0, total, 0, nullptr};
    return ps;
}

// What an evaluation has made for its text, released on every way out.
struct Evaluation {
    char *own;           // a copy of the text, when it lay in the result
    ScriptParts *parts;  // its parts, when it is long
    ludexScript *script; // the script prepared, when it is not in parts
};

// Where an evaluation began, put back when memory ran out somewhere inside it: the
// frames, slots and levels of what it ran, none of which got to its own way out.
struct Snapshot {
    ludexCallFrame *frame;
    SlotCall call;
    int32_t slotTop;
    int32_t depth;
};

static void releaseEvaluation(Evaluation *e) {
    if (ludexScript *s = e->parts ? e->parts->current : e->script) release(s);
    give(e->parts);
    give(e->own);
    *e = Evaluation{};
}

// ludexEval's work inside its catch: prepare, run, release.
static ludexStatus evaluate(ludexInterp *interp, const char *text, bool outermost, Evaluation *e) {
    size_t len = strlen(text);
    e->own = ownedIfResult(interp, text, len);
    if (e->own) text = e->own;
    e->parts = len > 2 * PART_TEXT ? splitParts(text, len) : nullptr;
    ludexScript *s = prepare(interp, text, e->parts ? e->parts->starts[0] - text : len, nullptr, text);
    if (e->parts) {
        s->parts = e->parts;
        s->total = e->parts->total;
        e->parts->current = s;
    } else {
        e->script = s;
    }
    ludexStatus status = e->parts ? runWhole<true>(interp, s) : runScript(interp, s);
    if (outermost && status == ludexStatusError) traceFailure(interp, text, len, nullptr, 0);
    else if (outermost) clearTrace(interp);
    releaseEvaluation(e);
    flushTexts(interp);  // the caller reads the result and variables as texts
    return status;
}

// Memory ran out (or past the host's bound) inside an evaluation that began at was: what
// ran is unwound to there, and the evaluation fails.
__attribute__((noinline, cold)) static ludexStatus exhaustedEval(ludexInterp *interp, const Snapshot &was,
                                                                Evaluation *e, bool limit) {
    ludexState *st = S(interp);
    while (interp->frame != was.frame && interp->frame->parent) dropFrame(interp);
    st->call = was.call;
    st->slotTop = was.slotTop;
    st->depth = was.depth;
    st->callWords = nullptr;
    releaseEvaluation(e);
    clearTrace(interp);
    // the runs of compiled code it left hold on to their code; with no evaluation left
    // running, none is in progress
    if (was.depth == 0)
        for (ludexScript *s = st->host->live; s; s = s->nextLive)
            if (s->code) s->code->running = 0;
    exhaustedMessage(interp, limit);
    return ludexStatusError;
}

static void exhaustedMessage(ludexInterp *interp, bool limit) {
    if (limit) setMessage(interp, "Memory limit exceeded (more than %zu bytes)", S(interp)->host->memoryLimit);
    else setResultText(interp, "Out of memory");  // both fit the smallest result
}

// Evaluate text as one script in the current frame: prepared afresh, run, released.
// Returns the status of the command that ended it; the result holds its value or message.
ludexStatus ludexEval(ludexInterp *interp, const char *text) {
    if (tooDeep(interp)) return ludexStatusError;
    Charge charge(interp);
    ludexState *st = S(interp);
    ludexHost *h = st->host;
    bool outermost = st->depth == 0;
    if (outermost) {
        // an interruption that came before is not for this one; one that comes now may be lost
        st->stop.store(h->stepLimit, std::memory_order_relaxed);
        st->interrupted.store(0, std::memory_order_relaxed);
        st->steps = 0;  // the host's step limit counts per outermost evaluation
        clearTrace(interp);
    }
    Snapshot was{interp->frame, st->call, st->slotTop, st->depth};
    Evaluation e{};
    int32_t catching = h->catching;
    h->catching = 1;
    ludexStatus status;
    try {
        status = evaluate(interp, text, outermost, &e);
    } catch (const Exhausted &x) {
        h->catching = 0;  // the unwinding itself must not be refused
        status = exhaustedEval(interp, was, &e, x.limit);
        flushTexts(interp);
    }
    h->catching = catching;
    if (outermost) st->steps = 0;  // built-ins called from C count from here
    releaseRetired(interp);
    return status;
}

/* ---------------------------------------------------------------------------
 * Built-in commands
 * ------------------------------------------------------------------------- */

// The prepared words of the command whose handler is being entered, if argv is theirs.
// Read at a handler's entry, before it evaluates anything.
// With lens, also the lengths of the words, or none.
static const ludexWord *takeCallWords(ludexInterp *interp, char **argv, const size_t **lens = nullptr) {
    const ludexWord *words = S(interp)->callArgv == argv ? (const ludexWord *)S(interp)->callWords : nullptr;
    S(interp)->callWords = nullptr;
    if (lens) *lens = words ? S(interp)->callLens : nullptr;
    return words;
}

// A script of its own for text. A vector built by other code may lend the result, which
// the script changes: it is copied then.
__attribute__((noinline)) static ludexScript *prepareOwned(ludexInterp *interp, const char *text) {
    size_t len = strlen(text);
    char *copy = ownedIfResult(interp, text, len);
    return prepareOwning(interp, copy ? copy : text, len, copy);
}

// scriptOf for a word that is not stable: one of two parts lent as its first (prepared
// once), else a script made now into *owned.
__attribute__((noinline)) static ludexScript *otherScriptOf(ludexInterp *interp, const ludexWord *words,
                                                            char **argv, int32_t i, ludexScript **owned) {
    if (words && pairWord(&words[i]) && words[i].pieces[0].text == argv[i]) {
        ludexWord *w = (ludexWord *)&words[i];
        if (!w->script)
            w->script = prepareParts(interp, w->pieces[0].text, w->pieces[0].len, w->pieces[1].text,
                                     w->pieces[1].len, w->within, w->pieces[0].origin);
        return w->script;
    }
    return *owned = prepareOwned(interp, argv[i]);
}

// Word i as a script: prepared once when it is a stable word, else as otherScriptOf.
static ludexScript *scriptOf(ludexInterp *interp, const ludexWord *words, char **argv, int32_t i,
                             ludexScript **owned) {
    if (words && words[i].stable == argv[i]) {
        ludexWord *w = (ludexWord *)&words[i];
        if (!w->script) w->script = prepare(interp, w->stable, w->stableLen, w->within, w->pieces[0].origin);
        return w->script;
    }
    return otherScriptOf(interp, words, argv, i, owned);
}

// A script made for one run of a command, released however the run ends.
struct OwnedScript {
    ludexScript *s = nullptr;
    OwnedScript() = default;
    OwnedScript(const OwnedScript &) = delete;
    ~OwnedScript() {
        if (s) release(s);
    }
};

// Evaluate word i of a command as a script.
static ludexStatus evalWord(ludexInterp *interp, const ludexWord *words, char **argv, int32_t i) {
    if (tooDeep(interp)) return ludexStatusError;
    OwnedScript owned;
    return runScript(interp, scriptOf(interp, words, argv, i, &owned.s));
}

static inline bool isDigit(const unsigned char *s, const unsigned char *end) {
    return s < end && *s >= '0' && *s <= '9';
}

// The len characters at text as a signed 64-bit number: leading blanks, a sign, digits;
// values beyond the range stop at its ends, so no text leads to undefined arithmetic.
static int64_t toNumber(const char *text, size_t len) {
    const unsigned char *s = (const unsigned char *)text, *end = s + len;
    while (s < end && (*s == ' ' || (*s >= '\t' && *s <= '\r'))) s++;
    bool negative = s < end && *s == '-';
    if (s < end && (*s == '-' || *s == '+')) s++;
    uint64_t value = 0;
    const unsigned char *start = s;
    for (; isDigit(s, end) && s - start < 18; s++) value = value * 10 + (*s - '0');  // cannot overflow
    if (isDigit(s, end)) {
        uint64_t limit = negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
        for (; isDigit(s, end); s++) {
            unsigned digit = *s - '0';
            if (value > (limit - digit) / 10) {
                value = limit;
                break;
            }
            value = value * 10 + digit;
        }
    }
    return negative ? (int64_t)(0 - value) : (int64_t)value;
}

// Decimal text of value into buf (at least NUMBER_TEXT bytes); returns the length.
// The digits are counted first so they go straight to their places.
static size_t formatNumber(char *buf, int64_t value) {
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    uint64_t u = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
    size_t digits = 1;
    for (uint64_t bound = 10; digits < 20 && u >= bound; bound *= 10) digits++;
    size_t len = digits + (value < 0);
    char *d = buf + len;
    *d = '\0';
    while (u >= 100) {
        unsigned pair = (unsigned)(u % 100) * 2;
        u /= 100;
        *--d = pairs[pair + 1];
        *--d = pairs[pair];
    }
    if (u >= 10) {
        *--d = pairs[u * 2 + 1];
        *--d = pairs[u * 2];
    } else {
        *--d = (char)('0' + u);
    }
    if (value < 0) *--d = '-';
    return len;
}

// A stable word as a number, read at its first use.
static int64_t wordNumber(ludexWord *w) {
    if (!w->numberReady) {
        w->number = toNumber(w->stable, w->stableLen);
        w->numberReady = 1;
    }
    return w->number;
}

// Whether a stable word's text is its number's decimal form exactly, found at the first ask.
__attribute__((noinline)) static int32_t readCanonical(ludexWord *w) {
    char text[ludexNumberSize];
    int64_t n = wordNumber(w);
    bool same = formatNumber(text, n) == w->stableLen && memcmp(text, w->stable, w->stableLen) == 0;
    w->canonical = same ? CANONICAL_YES : CANONICAL_NO;
    return w->canonical;
}

static inline bool canonicalWord(ludexWord *w) {
    return (w->canonical ? w->canonical : readCanonical(w)) == CANONICAL_YES;
}

// A variable's value as a number, read again only after the value changes.
static int64_t varNumber(VarRec *v) {
    if (!v->isNumber) {
        v->number = toNumber(v->value, v->valueLen);
        v->isNumber = 1;
    }
    return v->number;
}

// Where the text of word i of a command, as its handler got it, comes from: a prepared
// plain word, the variable just looked up for a lone variable, the result (lent, so
// nothing ran after it), or none of these (a copy, or a vector built elsewhere).
enum { ARG_FROM_NONE, ARG_FROM_WORD, ARG_FROM_VAR, ARG_FROM_RESULT };

static inline int32_t argSource(ludexInterp *interp, const ludexWord *words, char **argv, int32_t i, VarRec **var) {
    if (!words) return ARG_FROM_NONE;
    const ludexWord *w = &words[i];
    if (w->stable == argv[i]) return ARG_FROM_WORD;
    VarRec *v = w->count == 1 && w->pieces[0].kind == PIECE_VAR ? w->pieces[0].cache.var : nullptr;
    if (v && v->value == argv[i]) {
        *var = v;
        return ARG_FROM_VAR;
    }
    return argv[i] == interp->result ? ARG_FROM_RESULT : ARG_FROM_NONE;
}

// Operand i of a command as a number; numbers already known for a prepared word, a
// variable or the result are not read again.
static int64_t operand(ludexInterp *interp, const ludexWord *words, char **argv, int32_t i) {
    VarRec *v = nullptr;
    switch (argSource(interp, words, argv, i, &v)) {
    case ARG_FROM_WORD: return wordNumber((ludexWord *)&words[i]);
    case ARG_FROM_VAR: return varNumber(v);
    case ARG_FROM_RESULT: return resultNumber(interp);
    }
    return toNumber(argv[i], strlen(argv[i]));
}

// The result as a number.
static inline int64_t resultNumber(ludexInterp *interp) {
    return S(interp)->resultIsNumber ? S(interp)->resultNumber : toNumber(interp->result, S(interp)->resultLen);
}

// Nonzero, with the number in *n, when word i of a command is known as a number already:
// a prepared plain word, or a value lent from a variable or the result that has one.
static int32_t knownNumber(ludexInterp *interp, const ludexWord *words, char **argv, int32_t i, int64_t *n) {
    VarRec *v = nullptr;
    switch (argSource(interp, words, argv, i, &v)) {
    case ARG_FROM_WORD: *n = wordNumber((ludexWord *)&words[i]); return 1;
    case ARG_FROM_VAR: *n = v->number; return v->isNumber;
    case ARG_FROM_RESULT: *n = S(interp)->resultNumber; return S(interp)->resultIsNumber;
    }
    return 0;
}

// What a built-in handler does when it is registered under another name: the name its
// private data gives, else the one it is called by.
static inline const char *operationOf(char **argv, void *pd) { return pd ? (const char *)pd : argv[0]; }

// A name that names no operation of the handler: a failure, not a quiet answer.
__attribute__((noinline, cold)) static ludexStatus unknownOperation(ludexInterp *interp, const char *name) {
    setMessage(interp, "Unknown operation '%s'", name);
    return ludexStatusError;
}

// + - * / > >= < <= == != a b: the operator named by argv[0] (or pd) on the operands as
// numbers; the result is the number as text ("Division by zero" for / by 0).
ludexStatus ludexCommandMath(ludexInterp *interp, int32_t argc, char **argv, void *pd) {
    if (argc != 3) return ludexArityErr(interp, argv[0]);
    int32_t op = opOf(operationOf(argv, pd));
    if (op == OP_ZERO) return unknownOperation(interp, operationOf(argv, pd));
    const ludexWord *words = takeCallWords(interp, argv);
    ludexStatus status = mathApply(interp, op, operand(interp, words, argv, 1), operand(interp, words, argv, 2));
    if (!words) resultText(interp);  // called from outside, which reads the result as text
    return status;
}

// The operator of an arithmetic command by its name, exactly; OP_ZERO for any other name.
static int32_t opOf(const char *name) {
    bool alone = name[0] && !name[1], withEq = name[0] && name[1] == '=' && !name[2];
    switch (name[0]) {
    case '+': return alone ? OP_ADD : OP_ZERO;
    case '-': return alone ? OP_SUB : OP_ZERO;
    case '*': return alone ? OP_MUL : OP_ZERO;
    case '/': return alone ? OP_DIV : OP_ZERO;
    case '>': return alone ? OP_GT : withEq ? OP_GE : OP_ZERO;
    case '<': return alone ? OP_LT : withEq ? OP_LE : OP_ZERO;
    case '=': return withEq ? OP_EQ : OP_ZERO;
    case '!': return withEq ? OP_NE : OP_ZERO;
    }
    return OP_ZERO;
}

// The operator op (OP_*) applied to a and b, as the result.
static ludexStatus mathApply(ludexInterp *interp, int32_t op, int64_t a, int64_t b) {
    int64_t value = 0;
    ludexStatus status = compute(interp, op, a, b, &value);
    if (status == ludexStatusOk) setResultNumber(interp, value);
    return status;
}

// set name value: stores a copy of value in the current frame; the result is the value.
ludexStatus ludexCommandSet(ludexInterp *interp, int32_t argc, char **argv, void *) {
    if (argc != 3) return ludexArityErr(interp, argv[0]);
    const size_t *lens;
    const ludexWord *words = takeCallWords(interp, argv, &lens);
    size_t len = lens ? lens[2] : strlen(argv[2]);
    if (keptTooLong(interp, len)) return ludexStatusError;
    VarRec *v;
    ludexWord *name = words && words[1].stable == argv[1] ? (ludexWord *)&words[1] : nullptr;
    if (name) {
        v = targetVar(interp, name);
    } else {
        size_t nameLen = lens ? lens[1] : strlen(argv[1]);
        v = makeVar(interp, argv[1], nameLen, hashText(argv[1], nameLen));
    }
    storeValue(v, argv[2], len);
    if (argv[2] == interp->result) {
        if (S(interp)->resultIsNumber) {
            v->number = S(interp)->resultNumber;  // the value came straight from arithmetic
            v->isNumber = 1;
        }
        return ludexStatusOk;  // the value is the result already
    }
    setResultN(interp, argv[2], len);
    return ludexStatusOk;
}

// puts text: writes the text and a newline to standard output; the result is unchanged.
ludexStatus ludexCommandPuts(ludexInterp *interp, int32_t argc, char **argv, void *) {
    if (argc != 2) return ludexArityErr(interp, argv[0]);
    ludexHost *h = S(interp)->host;
    if (!h->write) {
        fputs(argv[1], stdout);  // a failure shows when the stream is flushed
        putchar('\n');
        return ludexStatusOk;
    }
    flushTexts(interp);  // the host's function may read any variable and the result
    bool written;
    try {  // what it throws is a failure to write, not the interpreter's
        HostRuns host(h);
        written = h->write(h->writeData, argv[1], strlen(argv[1])) == 0 && h->write(h->writeData, "\n", 1) == 0;
    } catch (...) {
        written = false;
    }
    if (!written) {
        setResultText(interp, "Cannot write output");
        return ludexStatusError;
    }
    return ludexStatusOk;
}

// if cond body ?word else-body?: evaluates cond, then body when its result reads as a
// nonzero number, else else-body; the status and result are those of the last evaluation.
ludexStatus ludexCommandIf(ludexInterp *interp, int32_t argc, char **argv, void *) {
    if (argc != 3 && argc != 5) return ludexArityErr(interp, argv[0]);
    const ludexWord *words = takeCallWords(interp, argv);
    ludexStatus status = evalWord(interp, words, argv, 1);
    if (status == ludexStatusOk) {
        if (resultNumber(interp) != 0) status = evalWord(interp, words, argv, 2);
        else if (argc == 5) status = evalWord(interp, words, argv, 4);  // word 3 is not examined
    }
    if (!words) flushTexts(interp);  // called from outside, which reads texts
    return status;
}

// while cond body: evaluates body while cond reads as nonzero; consumes break and continue
// of the body, passes error and return on.
ludexStatus ludexCommandWhile(ludexInterp *interp, int32_t argc, char **argv, void *) {
    if (argc != 3) return ludexArityErr(interp, argv[0]);
    const ludexWord *words = takeCallWords(interp, argv);
    OwnedScript ownCond, ownBody;
    ludexScript *cond = scriptOf(interp, words, argv, 1, &ownCond.s);
    ludexScript *body = scriptOf(interp, words, argv, 2, &ownBody.s);
    ludexStatus status;
    for (;;) {
        status = runCond(interp, cond);
        if (status != ludexStatusOk) break;
        if (resultNumber(interp) == 0) break;
        status = runScript(interp, body);
        if (status == ludexStatusOk || status == ludexStatusContinue) continue;
        if (status == ludexStatusBreak) status = ludexStatusOk;
        break;
    }
    if (!words) flushTexts(interp);  // called from outside, which reads texts
    return status;
}

// break, continue: the status of their name (or pd's); the result is unchanged.
ludexStatus ludexCommandRetCodes(ludexInterp *interp, int32_t argc, char **argv, void *pd) {
    if (argc != 1) return ludexArityErr(interp, argv[0]);
    const char *name = operationOf(argv, pd);
    if (strcmp(name, "break") == 0) return ludexStatusBreak;
    if (strcmp(name, "continue") == 0) return ludexStatusContinue;
    return unknownOperation(interp, name);
}

// return ?value?: ludexStatusReturn with the value (or the empty text) as the result.
ludexStatus ludexCommandReturn(ludexInterp *interp, int32_t argc, char **argv, void *) {
    if (argc != 1 && argc != 2) return ludexArityErr(interp, argv[0]);
    if (argc == 2 && keptTooLong(interp, strlen(argv[1]))) return ludexStatusError;
    setResultText(interp, argc == 2 ? argv[1] : "");
    return ludexStatusReturn;
}

// A procedure record and everything made for it, prepared body and spare variables too.
static void releaseProc(ProcRec *proc) {
    *proc->prevProc = proc->nextProc;
    if (proc->nextProc) proc->nextProc->prevProc = proc->prevProc;
    if (proc->script) release(proc->script);
    for (int32_t i = 0; i < proc->localCount; i++) give(proc->locals[i].text);
    if (proc->spares)
        for (int32_t i = 0; i < MAX_SLOTS; i++)
            for (VarRec *v = proc->spares[i], *next; v; v = next) {
                next = rec(v->next);
                freeVarRec(v);
            }
    give(proc->params);  // with the slots and texts of the parameters
    give(proc->locals);  // with the spares
    freeLeaf(proc->leaf);
    give(proc);
}

// One command that called proc is gone: the last one releases it.
static void leaveProc(ProcRec *proc) {
    if (--proc->names == 0) releaseProc(proc);
}

// A procedure record with copies of parameters and body, on the interpreter's list; no
// command calls it yet.
static ProcRec *newProc(ludexInterp *interp, const char *parameters, const char *body) {
    // one block: the record, then copies of the parameter list and the body
    size_t paramLen = strlen(parameters) + 1, bodyLen = strlen(body) + 1;
    ProcRec *proc = (ProcRec *)take(sizeof *proc + paramLen + bodyLen);
    proc->parameters = (char *)(proc + 1);
    proc->body = proc->parameters + paramLen;
    memcpy(proc->parameters, parameters, paramLen);
    memcpy(proc->body, body, bodyLen);
    proc->script = nullptr;
    proc->params = nullptr;
    proc->paramCount = -1;
    proc->paramSlots = nullptr;
    proc->slotsInOrder = 0;
    proc->locals = nullptr;
    proc->localCount = 0;
    proc->spares = nullptr;
    proc->leaf = nullptr;
    proc->leafTries = 0;
    proc->names = 0;
    ProcRec **list = &S(interp)->host->procs;
    proc->nextProc = *list;
    if (*list) (*list)->prevProc = &proc->nextProc;
    proc->prevProc = list;
    *list = proc;
    return proc;
}

// proc name params body: registers a procedure with copies of params and body, which
// lives while a command calls it; fails when the name exists. The result is unchanged on
// success.
ludexStatus ludexCommandProc(ludexInterp *interp, int32_t argc, char **argv, void *) {
    if (argc != 4) return ludexArityErr(interp, argv[0]);
    if (keptTooLong(interp, strlen(argv[2])) || keptTooLong(interp, strlen(argv[3]))) return ludexStatusError;
    if (alreadyDefined(interp, argv[1])) return ludexStatusError;
    ProcRec *proc = newProc(interp, argv[2], argv[3]);
    try {
        return addCommand(interp, argv[1], ludexCommandCallProc, proc, nullptr, LEND_ALL);
    } catch (const Exhausted &) {
        releaseProc(proc);
        throw;
    }
}

// Split the parameter list at spaces (only spaces: tabs and newlines belong to names).
static void splitParameters(ProcRec *proc) {
    if (!proc->locals) {  // kept once made: names given slots stay so, whatever fails later
        proc->locals = (Name *)take(MAX_SLOTS * (sizeof(Name) + sizeof(VarRec *)));
        proc->spares = (VarRec **)(proc->locals + MAX_SLOTS);
        for (int32_t i = 0; i < MAX_SLOTS; i++) proc->spares[i] = nullptr;
    }
    // one block: the names, their slots and their texts
    size_t len = strlen(proc->parameters), most = len / 2 + 1;
    Name *params = (Name *)take(most * (sizeof(Name) + sizeof(int32_t)) + len + 1);
    int32_t *slots = (int32_t *)(params + most);
    char *texts = (char *)(slots + most);
    int32_t count = 0;
    for (const char *s = proc->parameters; *s;) {
        while (*s == ' ') s++;
        if (!*s) break;
        const char *start = s;
        while (*s && *s != ' ') s++;
        memcpy(texts, start, s - start);
        texts[s - start] = '\0';
        params[count++] = Name{texts, (size_t)(s - start), hashText(start, s - start)};
        texts += s - start + 1;
    }
    int32_t inOrder = 1;
    try {
        for (int32_t i = 0; i < count; i++) {
            slots[i] = localSlot(proc, params[i].text, params[i].len, params[i].hash);
            if (slots[i] != i) inOrder = 0;
        }
    } catch (const Exhausted &) {
        give(params);  // not split: the next call splits again
        throw;
    }
    proc->params = params;
    proc->paramSlots = slots;
    proc->slotsInOrder = inOrder;
    proc->paramCount = count;
}

// A procedure call in progress: what its way out puts back.
struct ProcCall {
    ProcRec *proc;
    SlotCall outer;  // the caller's slots, which wait while this call has its own above them
    int32_t base;
    const char *name;  // as called, for the trace
    size_t nameLen;
};

// The start of a call of proc with args arguments: its frame and slots, after the checks
// (the message set when one fails). name is the procedure's name as written.
// longest is the longest text among the arguments, which become variables.
__attribute__((always_inline)) static inline bool enterProc(ludexInterp *interp, ProcRec *proc, int32_t args,
                                                            const char *name, size_t nameLen, size_t longest,
                                                            ProcCall *call, bool direct = false) {
    if (proc->paramCount < 0) splitParameters(proc);
    if (proc->paramCount != args) {
        setMessage(interp, "Proc '%.*s' called with wrong arg num", (int)nameLen, name);
        return false;
    }
    if (keptTooLong(interp, longest)) return false;
    if (tooDeep(interp)) return false;
    pushFrame(interp);
    call->proc = proc;
    call->name = name;
    call->nameLen = nameLen;
    call->outer = S(interp)->call;
    call->base = S(interp)->slotTop;
    // a direct call binds parameters in order straight into their slots, unread before
    reserveSlots(interp, call->base, proc->localCount, direct && proc->slotsInOrder ? args : 0);
    S(interp)->call = SlotCall{interp->frame, serialOf(interp->frame), proc, call->base, proc->localCount, 0};
    return true;
}

// The variable of the call's parameter i, in its frame; a repeated name takes the later value.
static inline VarRec *paramVar(ludexInterp *interp, const ProcCall *call, int32_t i) {
    ProcRec *proc = call->proc;
    int32_t slot = proc->paramSlots[i];
    if (slot < 0) return makeVar(interp, proc->params[i].text, proc->params[i].len, proc->params[i].hash);
    VarRec **cell = &S(interp)->slots[call->base + slot];
    if (!*cell) *cell = slotVar(interp, proc, slot);
    return *cell;
}

// runLone for a procedure body, kept out of the call, whose registers it would cost.
__attribute__((noinline)) static ludexStatus runAloneBody(ludexInterp *interp, ludexScript *s) {
    return runLone(interp, s);
}

// The body of the call, its parameters bound, and the way out; return becomes ludexStatusOk.
// A call made inside a script (nested) runs a body of one call or return as runLone does.
__attribute__((always_inline)) static inline ludexStatus runProc(ludexInterp *interp, const ProcCall *call,
                                                                bool nested = false) {
    ProcRec *proc = call->proc;
    if (!proc->script) proc->script = prepare(interp, proc->body, strlen(proc->body), nullptr, proc->body);
    ludexStatus status = nested && runsAlone(proc->script) ? runAloneBody(interp, proc->script)
                                                           : runScript(interp, proc->script);
    if (status == ludexStatusReturn) status = ludexStatusOk;
    if (status == ludexStatusError) traceFailure(interp, proc->body, strlen(proc->body), call->name, call->nameLen);
    dropFrame(interp);
    S(interp)->slotTop = call->base;
    S(interp)->call = call->outer;
    return status;
}

static ludexStatus callProc(ludexInterp *interp, ProcRec *proc, int32_t argc, char **argv,
                            const ludexWord *words, const size_t *lens);

// A call, from C, of a procedure record the host made: through a copy for the call.
__attribute__((noinline)) static ludexStatus callHostProc(ludexInterp *interp, int32_t argc, char **argv,
                                                         const ludexProcedure *pd) {
    ProcRec *proc = newProc(interp, pd->parameters, pd->body);
    proc->names = 1;
    ludexStatus status;
    try {
        status = callProc(interp, proc, argc, argv, nullptr, nullptr);  // flushes the texts
    } catch (const Exhausted &) {
        leaveProc(proc);
        throw;
    }
    leaveProc(proc);
    return status;
}

// A call of the procedure pd: binds the arguments in a new frame, runs the body there and
// drops the frame on every path; return becomes ludexStatusOk, other statuses pass on.
ludexStatus ludexCommandCallProc(ludexInterp *interp, int32_t argc, char **argv, void *pd) {
    const size_t *lens;
    const ludexWord *words = takeCallWords(interp, argv, &lens);
    // the interpreter passes its own record; from outside, pd may be a host's
    ProcRec *proc = words ? (ProcRec *)pd : pd ? knownProc(interp, pd) : nullptr;
    if (proc) return callProc(interp, proc, argc, argv, words, lens);
    return pd ? callHostProc(interp, argc, argv, (const ludexProcedure *)pd) : procedureMissing(interp, argv[0]);
}

// ludexCommandCallProc of proc; words and lens as takeCallWords gave them.
static ludexStatus callProc(ludexInterp *interp, ProcRec *proc, int32_t argc, char **argv,
                            const ludexWord *words, const size_t *lens) {
    size_t longest = 0;
    for (int32_t i = 1; i < argc; i++) {
        size_t len = lens ? lens[i] : strlen(argv[i]);
        longest = len > longest ? len : longest;
    }
    ProcCall call;
    if (!enterProc(interp, proc, argc - 1, argv[0], strlen(argv[0]), longest, &call)) return ludexStatusError;
    for (int32_t i = 0; i < argc - 1; i++) {
        VarRec *v = paramVar(interp, &call, i);
        storeValue(v, argv[i + 1], lens ? lens[i + 1] : strlen(argv[i + 1]));
        v->isNumber = knownNumber(interp, words, argv, i + 1, &v->number);
    }
    ludexStatus status = runProc(interp, &call);
    if (!words) flushTexts(interp);  // called from outside, which reads texts
    return status;
}

/* --- Procedures run without a frame --- */

// A body that only computes, copies and returns values (arithmetic, sets of a plain name,
// if on plain arithmetic, returns, calls of such procedures) runs nothing that could see
// its frame: no command of the host, no procedure with a frame, no lookup by a name made
// at run time. Such a body runs on an array of values, one for each name, the parameters
// first, with neither a frame nor variables; which names exist where is known when it is
// compiled (a body that could read a name before it is set is not compiled).
//
// It runs only the way through that succeeds, counting its commands and giving its result
// as the framed way does. Anything else (a failure, a bound of the host's, an
// interruption, the nesting limit) gives up: a body without a frame changes nothing but
// the count of commands begun, which is put back, and the call runs again the framed way,
// which meets the same thing at the same command.

// Most names such a body may have (a test's framed twins have one more parameter).
static const int32_t LEAF_NAMES = 16;

// a plain word, a name, a bracket of arithmetic on plain words and names, of other
// arithmetic, or of a call
enum { FX_WORD, FX_VAR, FX_PLAIN, FX_MATH, FX_CALL };
struct FExpr {
    int32_t kind;
    int32_t var;       // FX_VAR: the name's index
    ludexWord *word;   // FX_WORD
    int32_t op;        // FX_PLAIN, FX_MATH: OP_*
    int32_t args;      // FX_CALL
    struct FExpr *of;  // FX_PLAIN, FX_MATH: its two operands; FX_CALL: its arguments
    ProcRec *proc;     // FX_CALL: the procedure called
    // FX_PLAIN: the operands at hand, each a name's index or -1 with its plain word
    int32_t a, b;
    ludexWord *wa, *wb;
};

struct FLevel;
enum { FN_SET, FN_RETURN, FN_IF };
struct FNode {
    int32_t kind;
    int32_t target;      // FN_SET: the name set
    int32_t empty;       // FN_RETURN without a value
    FExpr value;         // FN_SET, FN_RETURN: the value; FN_IF: the condition, plain arithmetic
    struct FLevel *then, *otherwise;  // FN_IF: the bodies (none for a missing else)
};

// A script level: the body, or a body of if.
struct FLevel {
    int32_t count;
    FNode *nodes;
};

struct LeafBody {
    FLevel body;
    int32_t copies;  // it sets names: it runs on a copy of the call's values, with room for them
    size_t longest;  // of its plain words: values it may keep, which the text bound checks
};

static void freeExpr(FExpr *e) {
    if (e->of && (e->kind == FX_PLAIN || e->kind == FX_MATH || e->kind == FX_CALL)) {  // none when it ran out
        for (int32_t i = 0; i < (e->kind == FX_CALL ? e->args : 2); i++) freeExpr(&e->of[i]);
        give(e->of);
    }
}

static void freeLevel(FLevel *level) {
    if (!level) return;
    for (int32_t i = 0; i < level->count; i++) {
        FNode *n = &level->nodes[i];
        freeExpr(&n->value);
        freeLevel(n->then);
        freeLevel(n->otherwise);
        give(n->then);
        give(n->otherwise);
    }
    give(level->nodes);
}

static void freeLeaf(LeafBody *leaf) {
    if (!leaf) return;
    freeLevel(&leaf->body);
    give(leaf);
}

// What compiling one procedure's body keeps: its names, and which are set by now.
struct LeafNames {
    Name names[LEAF_NAMES];
    int32_t count;
    uint32_t known;          // bit i: name i is set on every way to the command being compiled
    ProcRec *proc;           // the procedure compiled, which may call itself
    int32_t nesting;         // brackets and bodies the compiler is in (it recurses): at most LEAF_NESTING
    int32_t parameters;      // the first names
    int32_t setsParameters;  // some set names one of them
    size_t longest;          // the longest plain word met
};

// Deepest nesting of brackets and bodies compiled.
static const int32_t LEAF_NESTING = 64;

static int32_t leafIndex(const LeafNames *n, const char *text, size_t len) {
    for (int32_t i = 0; i < n->count; i++)
        if (n->names[i].len == len && memcmp(n->names[i].text, text, len) == 0) return i;
    return -1;
}

static bool compileWord(ludexInterp *interp, LeafNames *n, ludexWord *w, FExpr *e);
static bool compileLone(ludexInterp *interp, LeafNames *n, ludexCmd *cmd, FExpr *e);
static FExpr *newExprs(int32_t count);

// The lone command of a bracket's script as an expression: arithmetic, or a call of a
// procedure that runs without a frame too (or of the one compiled).
static bool compileBracket(ludexInterp *interp, LeafNames *n, ludexScript *s, FExpr *e) {
    if (s->count != 1 || n->nesting >= LEAF_NESTING) return false;
    n->nesting++;
    bool ok = compileLone(interp, n, &s->cmds[0], e);
    n->nesting--;
    return ok;
}

// Expressions zero-filled (plain words, releasing nothing), count of them.
static FExpr *newExprs(int32_t count) {
    FExpr *e = (FExpr *)take((count + 1) * sizeof(FExpr));
    memset(e, 0, (count + 1) * sizeof(FExpr));
    return e;
}

static bool compileLone(ludexInterp *interp, LeafNames *n, ludexCmd *cmd, FExpr *e) {
    if (cmd->direct == DIRECT_MATH) {
        e->kind = cmd->plain ? FX_PLAIN : FX_MATH;
        e->op = cmd->op;
        e->of = newExprs(2);
        e->args = 0;
        if (!compileWord(interp, n, &cmd->words[1], &e->of[0]) || !compileWord(interp, n, &cmd->words[2], &e->of[1]))
            return false;
        e->a = e->of[0].kind == FX_VAR ? e->of[0].var : -1;
        e->wa = e->of[0].word;
        e->b = e->of[1].kind == FX_VAR ? e->of[1].var : -1;
        e->wb = e->of[1].word;
        return true;
    }
    if (cmd->direct != DIRECT_CALL) return false;
    ProcRec *callee = cmd->entry->proc;
    if (callee->paramCount < 0) splitParameters(callee);
    if (callee != n->proc && !callee->leaf) return false;
    if (callee->paramCount != cmd->count - 1) return false;
    e->kind = FX_CALL;
    e->proc = callee;
    e->args = 0;
    e->of = newExprs(cmd->count - 1);
    for (int32_t i = 1; i < cmd->count; i++) {
        e->args = i;  // what freeExpr releases
        if (!compileWord(interp, n, &cmd->words[i], &e->of[i - 1])) return false;
    }
    e->args = cmd->count - 1;
    return true;
}

// A word accepted by simpleWord as an expression: a plain word, a name set by now, or a
// bracket (compileBracket).
static bool compileWord(ludexInterp *interp, LeafNames *n, ludexWord *w, FExpr *e) {
    e->of = nullptr;
    e->args = 0;
    if (w->stable) {
        e->kind = FX_WORD;
        e->word = w;
        if (w->stableLen > n->longest) n->longest = w->stableLen;
        return true;
    }
    if (w->count != 1) return false;
    ludexPiece *pc = &w->pieces[0];
    if (pc->kind == PIECE_VAR) {
        e->kind = FX_VAR;
        e->var = leafIndex(n, pc->text, pc->len);
        return e->var >= 0 && (n->known >> e->var & 1);
    }
    e->kind = FX_WORD;  // nothing to release if the bracket is not one
    return pc->kind == PIECE_COMMAND && compileBracket(interp, n, subScript(interp, pc), e);
}

static FLevel *compileLevel(ludexInterp *interp, LeafNames *n, ludexScript *s);
static FLevel *compileCommands(ludexInterp *interp, LeafNames *n, ludexScript *s);

// One command of a level as a node.
static bool compileNode(ludexInterp *interp, LeafNames *n, ludexCmd *cmd, FNode *node) {
    node->then = node->otherwise = nullptr;
    node->empty = 0;
    node->value.kind = FX_WORD;
    node->value.of = nullptr;
    switch (cmd->direct) {
    case DIRECT_SET:
    case DIRECT_SET_MATH: {
        node->kind = FN_SET;
        bool ok = cmd->direct == DIRECT_SET ? compileWord(interp, n, &cmd->words[2], &node->value)
                                            : compileBracket(interp, n, subScript(interp, &cmd->words[2].pieces[0]),
                                                             &node->value);
        if (!ok) return false;
        const ludexWord *name = &cmd->words[1];
        node->target = leafIndex(n, name->stable, name->stableLen);
        if (node->target < 0) {
            if (n->count == LEAF_NAMES) return false;
            n->names[n->count] = Name{(char *)name->stable, name->stableLen, 0};
            node->target = n->count++;
        }
        n->known |= 1u << node->target;
        if (node->target < n->parameters) n->setsParameters = 1;
        return true;
    }
    case DIRECT_RETURN:
    case DIRECT_RETURN_MATH:
        node->kind = FN_RETURN;
        if (cmd->count == 1) {
            node->empty = 1;
            return true;
        }
        if (cmd->direct == DIRECT_RETURN) return compileWord(interp, n, &cmd->words[1], &node->value);
        return compileBracket(interp, n, subScript(interp, &cmd->words[1].pieces[0]), &node->value);
    case DIRECT_IF: {
        node->kind = FN_IF;
        ludexScript *cond = wordScript(interp, &cmd->words[1]);
        if (!loneMath(interp, cond) || !cond->cmds[0].plain) return false;
        if (!compileBracket(interp, n, cond, &node->value)) return false;
        // a name set in a body is set only when it runs
        uint32_t known = n->known;
        node->then = compileLevel(interp, n, wordScript(interp, &cmd->words[2]));
        n->known = known;
        if (!node->then) return false;
        if (cmd->count == 5) {
            node->otherwise = compileLevel(interp, n, wordScript(interp, &cmd->words[4]));
            n->known = known;
            if (!node->otherwise) return false;
        }
        return true;
    }
    }
    return false;
}

static FLevel *compileLevel(ludexInterp *interp, LeafNames *n, ludexScript *s) {
    if (n->nesting >= LEAF_NESTING) return nullptr;
    n->nesting++;
    FLevel *level = compileCommands(interp, n, s);
    n->nesting--;
    return level;
}

static FLevel *compileCommands(ludexInterp *interp, LeafNames *n, ludexScript *s) {
    FLevel *level = (FLevel *)take(sizeof(FLevel));
    level->count = 0;
    level->nodes = nullptr;
    try {
        level->nodes = (FNode *)take((s->count + 1) * sizeof(FNode));
        memset(level->nodes, 0, (s->count + 1) * sizeof(FNode));
        for (int32_t i = 0; i < s->count; i++) {
            level->count = i + 1;  // what freeLevel releases
            if (!compileNode(interp, n, &s->cmds[i], &level->nodes[i])) {
                freeLevel(level);
                give(level);
                return nullptr;
            }
        }
    } catch (const Exhausted &) {
        freeLevel(level);
        give(level);
        throw;
    }
    level->count = s->count;
    return level;
}

// The body of proc compiled to run without a frame, or none when it cannot (see above).
static LeafBody *compileLeaf(ludexInterp *interp, ProcRec *proc) {
    if (!proc->script || !proc->slotsInOrder || proc->paramCount > LEAF_NAMES) return nullptr;
    LeafNames n;
    n.count = 0;
    n.proc = proc;
    n.nesting = 0;
    n.parameters = proc->paramCount;
    n.setsParameters = 0;
    n.longest = 0;
    for (int32_t i = 0; i < proc->paramCount; i++) n.names[n.count++] = proc->params[i];
    n.known = (1u << proc->paramCount) - 1;
    FLevel *body = compileLevel(interp, &n, proc->script);
    if (!body) return nullptr;
    LeafBody *leaf = (LeafBody *)body;  // the level's record, grown in place into the body's
    try {
        leaf = (LeafBody *)retake(body, sizeof(LeafBody));
    } catch (const Exhausted &) {
        freeLevel(body);
        give(body);
        throw;
    }
    leaf->copies = n.count > proc->paramCount || n.setsParameters;
    leaf->longest = n.longest;
    return leaf;
}

// The number of a value, as varNumber and resultNumber read it; a text is read once.
static inline int64_t leafNumber(ludexValue *v) {
    if (!v->stale && !v->isNumber) {
        v->number = toNumber(v->text, v->len);
        v->isNumber = 1;
    }
    return v->number;
}

static inline ludexValue numberValue(int64_t n) {
    ludexValue v;
    v.text = nullptr;
    v.len = 0;
    v.number = n;
    v.isNumber = 1;
    v.stale = 1;
    v.at = NO_OFFSET;
    return v;
}

// The empty text as a value: the result of a level without commands, or of return alone.
static inline ludexValue emptyValue() {
    ludexValue v = numberValue(0);
    v.text = "";
    v.isNumber = v.stale = 0;
    return v;
}

static bool leafLevel(ludexInterp *interp, const FLevel *level, ludexValue *values, int32_t depth, ludexValue *out,
                      bool *returned);

// Each of these runs part of a body without a frame at the nesting depth the framed way
// would be at, and gives false to give up (see above).

static bool leafExpr(ludexInterp *interp, const FExpr *e, ludexValue *values, int32_t depth, ludexValue *out);
static bool leafMath(ludexInterp *interp, const FExpr *e, ludexValue *values, int32_t depth, int64_t *n);
static bool leafCallExpr(ludexInterp *interp, const FExpr *e, ludexValue *values, int32_t depth, ludexValue *out);

// Arithmetic whose operands run nothing (plain words and names), as leafMath runs it:
// kept inline in the level's loop, where most of it runs.
__attribute__((always_inline)) static inline bool plainMath(ludexInterp *interp, const FExpr *e, ludexValue *values,
                                                             int32_t depth, int64_t *n) {
    if (depth >= S(interp)->maxNesting) return false;
    int64_t a = e->a >= 0 ? leafNumber(&values[e->a]) : wordNumber(e->wa);
    int64_t b = e->b >= 0 ? leafNumber(&values[e->b]) : wordNumber(e->wb);
    if (e->op == OP_DIV && b == 0) return false;
    compute(interp, e->op, a, b, n);
    return true;
}

// An expression as a number: a plain word's or a name's at once, the others run.
__attribute__((always_inline)) static inline bool leafNumberOf(ludexInterp *interp, const FExpr *e, ludexValue *values,
                                                                int32_t depth, int64_t *n) {
    if (e->kind == FX_VAR) {
        *n = leafNumber(&values[e->var]);
        return true;
    }
    if (e->kind == FX_WORD) {
        *n = wordNumber(e->word);
        return true;
    }
    if (e->kind == FX_PLAIN) return plainMath(interp, e, values, depth, n);
    if (e->kind == FX_MATH) return leafMath(interp, e, values, depth, n);
    ludexValue v;
    if (!leafCallExpr(interp, e, values, depth, &v)) return false;
    *n = leafNumber(&v);
    return true;
}

// Arithmetic in brackets whose operands may run commands, at depth: the operands one
// level further in. Division by zero gives up before it sets the message: nothing here may
// touch the result, which an argument may be lent from.
static bool leafMath(ludexInterp *interp, const FExpr *e, ludexValue *values, int32_t depth, int64_t *n) {
    if (depth >= S(interp)->maxNesting) return false;
    int64_t a = 0, b = 0;
    if (!leafNumberOf(interp, &e->of[0], values, depth + 1, &a) ||
        !leafNumberOf(interp, &e->of[1], values, depth + 1, &b))
        return false;
    if (e->op == OP_DIV && b == 0) return false;
    compute(interp, e->op, a, b, n);
    return true;
}

// A call in brackets at depth, as runLone runs it: counted, its arguments and body one
// level further in.
static bool leafCallExpr(ludexInterp *interp, const FExpr *e, ludexValue *values, int32_t depth, ludexValue *out) {
    ludexState *st = S(interp);
    if (st->steps + 1 > st->stop.load(std::memory_order_relaxed)) return false;
    st->steps++;  // its nesting is checked by the body's level, one further in
    LeafBody *leaf = e->proc->leaf;
    if (!leaf || leaf->longest > st->maxText) return false;  // the framed way checks what it keeps
    ludexValue args[LEAF_NAMES];
    for (int32_t i = 0; i < e->args; i++)
        if (!leafExpr(interp, &e->of[i], values, depth + 1, &args[i])) return false;
    bool returned = false;
    return leafLevel(interp, &leaf->body, args, depth + 1, out, &returned);
}

static bool leafExpr(ludexInterp *interp, const FExpr *e, ludexValue *values, int32_t depth, ludexValue *out) {
    switch (e->kind) {
    case FX_WORD: *out = wordValue(e->word); return true;
    case FX_VAR: *out = values[e->var]; return true;
    case FX_PLAIN:
    case FX_MATH: {
        int64_t n = 0;
        if (!leafNumberOf(interp, e, values, depth, &n)) return false;
        *out = numberValue(n);
        return true;
    }
    }
    return leafCallExpr(interp, e, values, depth, out);
}

// A level as runScript runs it from depth: its commands counted at once, an interruption
// noticed before each but the first, those after a return given back; *out its result.
static bool leafLevel(ludexInterp *interp, const FLevel *level, ludexValue *values, int32_t depth, ludexValue *out,
                      bool *returned) {
    ludexState *st = S(interp);
    if (depth >= st->maxNesting) return false;
    st->steps += (uint64_t)level->count;
    if (st->steps > st->stop.load(std::memory_order_relaxed)) return false;
    ludexValue own;                 // the result of the last command, unless it is
    const ludexValue *last = &own;  // the value it set
    own = emptyValue();
    for (int32_t k = 0; k < level->count; k++) {
        if (k > 0 && st->interrupted.load(std::memory_order_relaxed)) return false;
        const FNode *node = &level->nodes[k];
        if (node->kind == FN_SET) {
            ludexValue *target = &values[node->target];
            if (node->value.kind == FX_PLAIN) {
                int64_t n = 0;
                if (!plainMath(interp, &node->value, values, depth + 1, &n)) return false;
                target->text = nullptr;  // a number alone, as numberValue makes it (len is not read)
                target->number = n;
                target->isNumber = 1;
                target->stale = 1;
            } else {
                ludexValue v;
                if (!leafExpr(interp, &node->value, values, depth + 1, &v)) return false;
                *target = v;
            }
            last = target;
            continue;
        }
        bool ends = node->kind == FN_RETURN;
        if (ends) {
            int64_t n = 0;
            if (node->empty) {
                own = emptyValue();
            } else if (node->value.kind == FX_PLAIN) {
                if (!plainMath(interp, &node->value, values, depth + 1, &n)) return false;
                own = numberValue(n);
            } else if (!leafExpr(interp, &node->value, values, depth + 1, &own)) {
                return false;
            }
        } else {
            if (st->steps + 1 > st->stop.load(std::memory_order_relaxed)) return false;
            st->steps++;  // the condition, whose arithmetic checks the nesting
            int64_t truth = 0;
            if (!plainMath(interp, &node->value, values, depth + 1, &truth)) return false;
            const FLevel *body = truth != 0 ? node->then : node->otherwise;
            if (body) {
                if (!leafLevel(interp, body, values, depth + 1, &own, &ends)) return false;
            } else {
                own = numberValue(truth);
            }
        }
        last = &own;
        if (ends) {
            st->steps -= (uint64_t)(level->count - 1 - k);  // the commands after it
            *returned = true;
            break;
        }
    }
    *out = *last;
    return true;
}

// The value a body without a frame ends with as the result (resultFromValue, kept where
// the compiler places it for the other commands).
__attribute__((noinline)) static void leafResult(ludexInterp *interp, const ludexValue *value) {
    resultFromValue(interp, value);
}

// Calls of a procedure that may try to compile its body.
static const int32_t LEAF_TRIES = 4;

// A call of proc on the arguments bound by runCall, through its body without a frame when
// it has one (compiled at one of its first calls, once the procedures it calls have one)
// and that way gets through: true when it did, with the status in *status. Otherwise the
// call takes the framed way, as if this had not run.
__attribute__((noinline)) static bool leafCall(ludexInterp *interp, ProcRec *proc, int32_t args,
                                               const ludexValue *values, ludexStatus *status) {
    if (!proc->leaf && proc->leafTries++ < LEAF_TRIES) proc->leaf = compileLeaf(interp, proc);
    LeafBody *leaf = proc->leaf;
    ludexState *st = S(interp);
    // the body's level checks the nesting; the framed way, texts too long to keep
    if (!leaf || args != proc->paramCount || leaf->longest > st->maxText) return false;
    // the values stay as they are for the framed way, should this one give up
    ludexValue own[LEAF_NAMES];
    ludexValue *names = (ludexValue *)values;  // only read when the body sets no name
    if (leaf->copies) {
        memcpy(own, values, args * sizeof(ludexValue));
        names = own;
    }
    uint64_t steps = st->steps;
    ludexValue out;
    bool returned = false;
    if (!leafLevel(interp, &leaf->body, names, st->depth, &out, &returned)) {
        st->steps = steps;
        return false;
    }
    leafResult(interp, &out);
    *status = ludexStatusOk;
    return true;
}

// An argument of a direct call as simpleValue gives it. A bracket of plain arithmetic
// runs as runQuick would run it, its number going straight to the argument: the result
// it would leave is never read (the call, or its failure, sets the result before anything
// reads it).
__attribute__((always_inline)) static inline ludexStatus argValue(ludexInterp *interp, ludexWord *w,
                                                                   ludexValue *value) {
    if (!w->stable && w->pieces[0].kind == PIECE_COMMAND) {
        ludexScript *s = w->pieces[0].sub;
        if (__builtin_expect(s && loneMath(interp, s) && s->cmds[0].plain, 1)) {
            ludexStatus status = loneMathValue(interp, &s->cmds[0], &value->number);
            value->text = nullptr;
            value->len = 0;
            value->isNumber = 1;
            value->stale = 1;
            return status;
        }
    }
    return simpleValue(interp, w, value);
}

// A procedure call on plain words, lone variables and bracketed commands, as its handler
// does it, without an argument vector: a number is bound as a number, a text the caller
// holds is copied once, into the new variable.
static ludexStatus runCall(ludexInterp *interp, ludexCmd *cmd) {
    // the procedure found now is the one called: an argument may run this command again,
    // which finds its name anew after a command went
    ProcRec *proc = cmd->entry->proc;
    int32_t args = cmd->count - 1;
    // the values of a few arguments stay here; texts to copy and more values go to the
    // word buffers of the script level this command runs in
    ludexValue few[4];
    ludexValue *values = few;
    ludexScratch *sc = nullptr;
    if (args > 4 || cmd->subWords > 2) {
        sc = scratchAt(interp, S(interp)->depth - 1);
        sc->used = 0;
        if (args > 4) {
            if (args > sc->valueCap) {
                sc->values = (ludexValue *)retake(sc->values, args * sizeof(ludexValue));
                sc->valueCap = args;
            }
            values = sc->values;
        }
    }
    bool copied = false;
    size_t longest = 0;  // of the texts, which the parameters keep
    for (int32_t i = 0; i < args; i++) {
        ludexValue *value = &values[i];
        ludexStatus status = argValue(interp, &cmd->words[i + 1], value);
        if (status != ludexStatusOk) return status;
        if (!value->stale && value->len > longest) longest = value->len;
        value->at = NO_OFFSET;
        if (!value->stale && !cmd->words[i + 1].stable && i + 2 < cmd->subWords) {
            // a later word runs a command, which may change this variable or the result
            value->at = sc->used;
            appendWhole(sc, value->text, value->len);
            copied = true;
        }
    }
    if (copied)
        for (int32_t i = 0; i < args; i++)
            if (values[i].at != NO_OFFSET) values[i].text = sc->buf + values[i].at;
    if (__builtin_expect(proc->leaf || proc->leafTries <= LEAF_TRIES, 0) && longest <= S(interp)->maxText) {
        ludexStatus status;
        if (leafCall(interp, proc, args, values, &status)) return status;
    }
    ProcCall call;
    const ludexWord *name = &cmd->words[0];
    if (!enterProc(interp, proc, args, name->stable, name->stableLen, longest, &call, true))
        return ludexStatusError;
    VarRec **cells = proc->slotsInOrder ? S(interp)->slots + call.base : nullptr;
    for (int32_t i = 0; i < args; i++) {
        // the new call's cells are empty: each parameter makes its own variable
        VarRec *v = cells ? (cells[i] = slotVar(interp, proc, i)) : paramVar(interp, &call, i);
        if (values[i].stale) {
            storeNumber(interp, v, values[i].number);
        } else {
            storeValue(v, values[i].text, values[i].len);
            v->number = values[i].number;
            v->isNumber = values[i].isNumber;
        }
    }
    return runProc(interp, &call, true);
}

// The built-in commands, each with what its handler is lent (LEND_*), in the order they
// are registered.
struct Builtin {
    const char *name;
    ludexCommandHandler handler;
    int32_t lend;
};
static const Builtin builtins[] = {
    {"+", ludexCommandMath, LEND_ALL},
    {"-", ludexCommandMath, LEND_ALL},
    {"*", ludexCommandMath, LEND_ALL},
    {"/", ludexCommandMath, LEND_ALL},
    {">", ludexCommandMath, LEND_ALL},
    {">=", ludexCommandMath, LEND_ALL},
    {"<", ludexCommandMath, LEND_ALL},
    {"<=", ludexCommandMath, LEND_ALL},
    {"==", ludexCommandMath, LEND_ALL},
    {"!=", ludexCommandMath, LEND_ALL},
    {"set", ludexCommandSet, LEND_ALL},
    {"puts", ludexCommandPuts, LEND_ALL},
    {"if", ludexCommandIf, LEND_SCRIPTS},
    {"while", ludexCommandWhile, LEND_SCRIPTS},
    {"break", ludexCommandRetCodes, LEND_ALL},
    {"continue", ludexCommandRetCodes, LEND_ALL},
    {"proc", ludexCommandProc, LEND_ALL},
    {"return", ludexCommandReturn, LEND_ALL},
};

// What a handler a host registers is lent: none, unless it is one of the built-in
// handlers, public so that a host may register them under other names, and lent as the
// built-in is; a procedure's handler too, as proc lends it (a host may give a procedure
// a second name with its private data).
static int32_t hostLend(ludexCommandHandler handler) {
    for (const Builtin &b : builtins)
        if (b.handler == handler) return b.lend;
    return handler == ludexCommandCallProc ? LEND_ALL : LEND_NONE;
}

void ludexRegisterCoreCommands(ludexInterp *interp) {
    Charge charge(interp);
    for (const Builtin &b : builtins) addCommand(interp, b.name, b.handler, nullptr, nullptr, b.lend);
}

#else  // LUDEX_SHELL

/* ---------------------------------------------------------------------------
 * Shell
 * ------------------------------------------------------------------------- */

// Whether everything written to standard output reached it: a full disk or a closed
// descriptor shows only here, since the writes themselves are buffered. Reports on
// standard error and returns false when it did not.
static bool outputWritten() {
    errno = 0;
    bool failed = fflush(stdout) != 0;
    int error = errno;
    if (!failed && !ferror(stdout)) return true;
    if (failed && error) fprintf(stderr, "ludex: cannot write standard output: %s\n", strerror(error));
    else fputs("ludex: cannot write standard output\n", stderr);
    return false;
}

// An evaluation that ran out of memory ends the program as exhausted memory does anywhere
// in it. No script can make that message its own: no command fails with a text it is given.
static ludexStatus checked(ludexInterp *interp, ludexStatus status) {
    if (status == ludexStatusError && strcmp(interp->result, "Out of memory") == 0) ludex_oom();
    return status;
}

static const char usage[] =
    "usage: ludex ?script?\n"
    "Without a script, reads commands at the prompt \"ludex> \", one line per script.\n"
    "With a script file, runs it as one script (up to a NUL byte, if it has one).\n"
    "  --help     show this help and exit\n"
    "  --version  show the program's version and exit\n"
    "A script file named like an option runs as ./--help or ./--version.\n";

// One line of standard input, its newline kept, into a buffer that grows to fit it
// (geometrically, so a long line costs time and memory in proportion to its length).
// False at the end of input or a read error, when nothing was read.
static bool readLine(char *&buffer, size_t &capacity) {
    errno = 0;
    if (getline(&buffer, &capacity, stdin) >= 0) return true;
    if (errno == ENOMEM) ludex_oom();
    return false;
}

// The whole file as one NUL-terminated text, read in blocks that double. A NUL byte
// ends the script, so reading stops at the block that holds one. None on a read error.
static char *readScript(FILE *file) {
    size_t capacity = 8192, length = 0;
    char *text = (char *)ludex_malloc(capacity + 1);
    for (;;) {
        if (length == capacity) {
            if (capacity > (SIZE_MAX - 1) / 2) ludex_oom();
            capacity *= 2;
            char *grown = (char *)realloc(text, capacity + 1);
            if (!grown) ludex_oom();
            text = grown;
        }
        size_t n = fread(text + length, 1, capacity - length, file);
        bool nul = memchr(text + length, '\0', n) != nullptr;
        length += n;
        if (n == 0 || nul) break;
    }
    if (ferror(file)) {
        int error = errno;  // for the caller's report
        free(text);
        errno = error;
        return nullptr;
    }
    text[length] = '\0';
    return text;
}

// The program: an interactive prompt without arguments, a script file with one.
int ludexMain(int argc, char **argv) {
    static ludexInterp interp;                  // lives for the whole run
    if (argc > 2) {
        fputs("usage: ludex ?script?\n", stderr);  // a mistyped command line must not pass
        return 1;
    }
    // exactly these two words are options; any other argument names a script file
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(usage, stdout);
        return outputWritten() ? 0 : 1;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        fputs("ludex " PROJECT_VERSION "\n", stdout);
        return outputWritten() ? 0 : 1;
    }
    ludexInitInterp(&interp);
    ludexRegisterCoreCommands(&interp);

    if (argc <= 1) {
        char *line = nullptr;  // the longest line so far fits
        size_t capacity = 0;
        for (;;) {
            fputs("ludex> ", stdout);
            fflush(stdout);
            if (!readLine(line, capacity)) break;
            ludexStatus status = checked(&interp, ludexEval(&interp, line));  // a NUL byte ends the line's script
            if (interp.result[0]) printf("[%d] %s\n", (int)status, interp.result);
        }
        free(line);
        // input that fails to read (a directory, say) is not a normal end of input
        bool readFailed = ferror(stdin);
        if (readFailed) fprintf(stderr, "ludex: cannot read standard input: %s\n", strerror(errno));
        return outputWritten() && !readFailed ? 0 : 1;
    }

    FILE *file = fopen(argv[1], "r");
    if (!file) {
        perror("open");
        return 1;
    }
    char *script = readScript(file);
    if (!script) {
        // a directory opens but cannot be read: fail as an unopenable file does
        perror("open");
        fclose(file);
        return 1;
    }
    fclose(file);
    // a top-level return ends the script normally; an error, break or continue fails it
    ludexStatus status = checked(&interp, ludexEval(&interp, script));
    free(script);
    if (status != ludexStatusOk) printf("%s\n", interp.result);
    bool written = outputWritten();
    return written && (status == ludexStatusOk || status == ludexStatusReturn) ? 0 : 1;
}

#endif  // LUDEX_SHELL

#ifndef LUDEX_SHELL
const char *ludexVersion(void) { return LUDEX_VERSION; }
#endif
