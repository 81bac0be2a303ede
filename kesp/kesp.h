// kesp: what crosses the preprocessor's source files: token codes, limits,
// settings, the reader's file position, and the functions each file offers.
#ifndef KESP_H
#define KESP_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Fixed limits.
constexpr int WORD_MAX = 127;          // characters of token text in curword
constexpr int DEF_LEVELS = 64;         // macro-text stack levels
constexpr int INCLUDE_LEVELS = 64;     // suspended include files
constexpr int PUSHBACK_MAX = 4;        // characters the pushback holds
constexpr int INCLUDE_SLOTS = 5;       // -I directories

constexpr int COMMENT_MARK = 22;       // stands for a block comment outside the ANSI dialect

// Token codes. A character that forms no longer token is its own code.
enum {
    TK_EOF = -1,
    TK_NEWLINE = '\n',

    TK_WSPACE = 256,
    TK_WORD,
    TK_NUM,
    TK_FLT,
    TK_QUOT,
    TK_STR,
    TK_FILE,
    TK_LINE,
    TK_COPY,

    // Multi-character operators, in the byte order of their texts.
    TK_NE_OP = 512,   // !=
    TK_MOD_ASSIGN,    // %=
    TK_AND_OP,        // &&
    TK_AND_ASSIGN,    // &=
    TK_MUL_ASSIGN,    // *=
    TK_INC_OP,        // ++
    TK_ADD_ASSIGN,    // +=
    TK_DEC_OP,        // --
    TK_SUB_ASSIGN,    // -=
    TK_PTR_OP,        // ->
    TK_ELLIPSIS,      // ...
    TK_DIV_ASSIGN,    // /=
    TK_LEFT_OP,       // <<
    TK_LEFT_ASSIGN,   // <<=
    TK_LE_OP,         // <=
    TK_EQ_OP,         // ==
    TK_GE_OP,         // >=
    TK_RIGHT_OP,      // >>
    TK_RIGHT_ASSIGN,  // >>=
    TK_XOR_ASSIGN,    // ^=
    TK_OR_ASSIGN,     // |=
    TK_OR_OP,         // ||

    // The C89 keywords, alphabetically.
    TK_AUTO = 768,
    TK_BREAK,
    TK_CASE,
    TK_CHAR,
    TK_CONST,
    TK_CONTINUE,
    TK_DEFAULT,
    TK_DO,
    TK_DOUBLE,
    TK_ELSE,
    TK_ENUM,
    TK_EXTERN,
    TK_FLOAT,
    TK_FOR,
    TK_GOTO,
    TK_IF,
    TK_INT,
    TK_LONG,
    TK_REGISTER,
    TK_RETURN,
    TK_SHORT,
    TK_SIGNED,
    TK_SIZEOF,
    TK_STATIC,
    TK_STRUCT,
    TK_SWITCH,
    TK_TYPEDEF,
    TK_UNION,
    TK_UNSIGNED,
    TK_VOID,
    TK_VOLATILE,
    TK_WHILE,
};

// ---- settings and diagnostics (main.cpp) ----
extern int alltok;            // nonzero: keep blank runs, copy tokens unspaced; bit 8 = inside #asm
extern int dialect;           // 0 default, 1 K&R, 2 ANSI
extern int debug_mode;        // count of -d: token dump instead of output
extern int p_flag;            // count of -P: no line markers
extern int exit_code;         // status at the normal end of the run
extern char *outfile;         // -o name, or null
extern FILE *ofd;             // where all output goes
extern char *include_paths[INCLUDE_SLOTS];  // -I directories, null when empty

// Diagnostics: one line on stderr, "FILE:LINE: " first while a file is known.
// The texts are printed as they stand, never as formats.
extern unsigned diag_count;    // messages written so far
// cmsg: the line "KIND: TEXT" (TEXT alone when kind is empty); the status is untouched.
void cmsg(const char *kind, const char *text);
// cfatal: writes out what the output holds so far, reports, and ends the
// process at once with status 255; never returns.
[[noreturn]] void cfatal(const char *text);
// cerror: sets exit_code to 1 (the run's status at its normal end), reports,
// and returns: processing goes on.
void cerror(const char *text);
// cwarn: reports and returns; the exit status is untouched.
void cwarn(const char *text);

void print_toks_kesp();
void print_toks_raw();
void hash_line();
const char *token_txn(int code);

void define_macro(char *arg);
void undefine_macro(const char *name);
// Opens an include file by the search rules; on success sets c_fname and c_lineno.
FILE *open_include(const char *name, const char *mode, int quoted);

// ---- macro table (hash.cpp) ----
struct macro_def {
    int nargs;                // -1 object-like, else the parameter count
    uint8_t in_use;           // its own text is being rescanned
    uint8_t varargs;          // last parameter declared with ...
    uint8_t detached;         // removed from the table while in use: freed when its text ends
    uint8_t size_class;       // the table's size class of its block, 0 for malloc's (alloc_record)
    uint32_t steps;           // function-like: where its expansion's steps follow the text
    char text[];              // stored text, NUL-terminated
};

// A record with room for cap text characters, in the starting state below,
// from the table's own blocks; null when memory is exhausted. Only
// free_record gives it back.
macro_def *alloc_record(size_t cap);
void free_record(macro_def *m);

// Gives a new record its starting state: object-like, not in use, text empty.
inline void clear_record(macro_def *m)
{
    m->nargs = -1;
    m->in_use = 0;
    m->varargs = 0;
    m->detached = 0;
    m->steps = 0;
    m->text[0] = 0;
}

// Ends a record taken out of the table: freed now, or by the reader once the
// text it is still being read from ends.
inline void drop_record(macro_def *m)
{
    if (m->in_use)
        m->detached = 1;
    else
        free_record(m);
}

// Macro names (kind 0) counted by a slot that a cheap hash of the name picks:
// a name whose slot counts none is no macro, known without a lookup.
constexpr unsigned SIFT_SLOTS = 8192;
extern uint32_t macro_sift[SIFT_SLOTS];
inline unsigned sift_slot(const char *name, size_t len)
{
    uint32_t k = (uint32_t)(unsigned char)name[0] | (uint32_t)(unsigned char)name[len - 1] << 8 |
                 (uint32_t)len << 16;
    return (k * 0x9E3779B1u) >> 19;
}

// The table's names are keyed by a kind, 0 to 255, and the name.
int hashvalue(int kind, const char *name);
void *read_entry(int kind, const char *name);
void *read_entry_len(int kind, const char *name, size_t len);  // name is len characters and a NUL
const char *set_entry(int kind, const char *name, void *value);
// set_entry for a name of len characters and a NUL.
const char *set_entry_len(int kind, const char *name, size_t len, void *value);
// Where a name stands in the table, found by find_entry for the put_entry that
// follows with no other change of the table between (#define looks for the
// previous definition, then stores the new one): one search for both.
struct entry_place {
    uint32_t key;  // the name's key in the index
    void *entry;   // its entry, or null when it has none
};
void *find_entry(int kind, const char *name, size_t len, entry_place *at);
// Stores value as the name's newest entry, as a removal and a new insertion
// would; with value null removes the entry. Returns the stored name or null.
const char *put_entry(int kind, const char *name, size_t len, entry_place *at, void *value);
int bucket_names(int bucket, const char **names, int max);  // a chain, head first (tests)

// ---- operator and keyword tables (token1.cpp, token2.cpp) ----
struct tok_entry {
    const char *name;
    int code;
};

// The entry of a table slot when its text is exactly the len characters at text.
inline const tok_entry *tok_match(const tok_entry *e, const char *text, unsigned len)
{
    if (e->name[0] == text[0] && strncmp(e->name + 1, text + 1, len - 1) == 0 && e->name[len] == 0)
        return e;
    return nullptr;
}

unsigned hash1(const char *text, unsigned len);
const tok_entry *is_ctok(const char *text, unsigned len);
unsigned hash2(const char *text, unsigned len);
const tok_entry *is_ckey(const char *text, unsigned len);

// ---- character reader (kesp.cpp) ----
extern FILE *curfile;         // file being read
extern char *c_fname;         // its name (owned by its include level, except the input file)
extern int c_lineno;          // line the next character read from the file belongs to
extern int file_id;           // the current inclusion: a new number at every include, restored at its end

// ---- scanner and macros (kesp.cpp) ----
extern char curword[WORD_MAX + 1];  // text of the token gettok returned last
int gettok();
extern int keyword_text_only;  // set: while alltok is, keywords but __LINE__ and __FILE__ come as TK_WORD
extern int literal_runs;  // set: gettok gives a run of a literal's plain characters as one TK_STR
// The writer's fast path: the run of plain text gettok would give next, taken
// as read; 0 when the next token needs gettok (kesp.cpp says which).
size_t plain_text(const char **text);
void *xmalloc(size_t size);  // malloc that ends the run with a message when memory runs out

#endif
