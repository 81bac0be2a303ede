// ludex: an interpreter for a small string-based command language.
// Interface of the parser, the interpreter core, the commands and the shell.
#ifndef LUDEX_H
#define LUDEX_H

#include <cstddef>
#include <cstdint>

// Status of every evaluation and command; the shell prints the number.
enum ludexStatus : int32_t {
    ludexStatusOk = 0,
    ludexStatusError = 1,
    ludexStatusReturn = 2,
    ludexStatusBreak = 3,
    ludexStatusContinue = 4,
};

enum ludexTokenKind : int32_t {
    ludexTokenText = 0,         // bare text, or quoted text up to $, [ or the quote
    ludexTokenLiteral = 1,      // inside of {...}, or a lone $
    ludexTokenCommand = 2,      // inside of [...]
    ludexTokenVariable = 3,     // name after $
    ludexTokenSeparator = 4,    // blanks between words
    ludexTokenEndOfCommand = 5, // newlines, semicolons and blanks ending a command
    ludexTokenEndOfText = 6,
};

// Fixed limits.
constexpr int ludexMessageSize = 1024;  // message buffer, NUL included
constexpr int ludexNumberSize = 64;     // formatted number, NUL included
constexpr int ludexScriptSize = 8192;   // largest script file
constexpr int ludexLineSize = 1024;     // interactive line piece, NUL included
constexpr int ludexMaxNesting = 1000;   // nested evaluations before an error

// Parser state over a text it neither copies nor modifies.
struct ludexParser {
    const char *cursor;       // next character to examine
    int32_t remaining;        // characters from cursor to the end of the text
    const char *tokenStart;   // first character of the current token
    const char *tokenEnd;     // last character of the token, inclusive
    ludexTokenKind tokenKind; // kind of the token last produced
    int32_t inQuotes;         // nonzero while a quoted section is open
};

struct ludexInterp;
struct ludexScript;
struct ludexScratch;
struct ludexCallFrame;
struct ludexProcedure;

typedef ludexStatus (*ludexCommandHandler)(ludexInterp *interp, int32_t argc,
                                           char **argv, void *privateData);

struct ludexVar {
    char *name;       // owned
    char *value;      // owned, valueCap bytes
    ludexVar *next;   // next variable of the same frame
    size_t nameLen;   // strlen(name)
    size_t nameCap;   // bytes held by name
    size_t valueLen;  // strlen(value)
    size_t valueCap;  // bytes held by value
    uint32_t hash;    // of the name, checked before comparing texts
    ludexCallFrame *frame;  // the frame it was made in,
    uint64_t frameSerial;   // and that frame's serial then
    int64_t number;         // the value as a number,
    int32_t isNumber;       // when this is nonzero
    ludexProcedure *slotProc;  // made for this procedure's slot (and has its name), or none
    int32_t slot;
};

struct ludexCallFrame {
    ludexVar *vars;          // most recently created first
    ludexCallFrame *parent;  // none for the global frame
    uint64_t mask;           // a bit for each variable name here: clear bits skip lookups
    uint64_t serial;         // set by the interpreter at each push it makes, so lookups may
                             // cache by frame; frames pushed elsewhere may hold any value
};

struct ludexCommandEntry {
    char *name;                  // owned
    ludexCommandHandler handler;
    void *privateData;           // not owned; none for the built-in commands
    ludexCommandEntry *next;
    size_t nameLen;
    uint32_t hash;
    int32_t lend;                // which words the handler is lent instead of copies
};

// Private data of a user procedure.
struct ludexProcedure {
    char *parameters;      // owned copy of the parameter list
    char *body;            // owned copy of the body
    ludexScript *script;   // the body, prepared at the first call
    char **names;          // the parameter names, split at the first call
    size_t *nameLens;      // their lengths
    uint32_t *nameHashes;  // and hashes
    int32_t nameCount;     // -1 until split
    int32_t *paramSlots;   // the slot of each parameter, or -1
    char **locals;         // names given slots, parameters first: a call keeps its
    size_t *localLens;     // variables of these names in an array, found by index
    uint32_t *localHashes;
    int32_t localCount;
    ludexVar **spares;     // for each slot, a released variable of its name, or none
};

struct ludexInterp {
    ludexCallFrame *frame;        // current frame
    ludexCommandEntry *commands;  // most recently registered first
    char *result;                 // owned, always NUL-terminated
    // Everything below is private to the implementation.
    size_t resultLen;
    size_t resultCap;            // at least ludexNumberSize
    int64_t resultNumber;        // the result as a number,
    int32_t resultIsNumber;      // when this is nonzero
    int32_t depth;               // nested evaluations now running
    ludexScratch **scratch;      // word buffers, one per nesting level
    int32_t scratchCount;
    const void *callWords;       // prepared words of the command being called, or none
    char **callArgv;             // the argument vector lent with them
    const size_t *callLens;      // and the lengths of its words
    ludexCallFrame *freeFrames;  // dropped frames kept for reuse
    ludexVar *freeVars;          // released variables kept for reuse
    uint64_t frameSerial;        // last serial given to a frame
    // The innermost procedure call keeps the variables of its frame in slots too.
    ludexCallFrame *slotFrame;   // its frame,
    uint64_t slotSerial;         // with this serial; other frames have no slots
    ludexProcedure *slotProc;    // the procedure, whose locals name the slots
    ludexVar **slots;            // the slots of all running calls, innermost last
    int32_t slotBase;            // first slot of the innermost call
    int32_t slotCount;           // and how many it has
    int32_t slotTop;             // slots in use
    int32_t slotCap;
    int32_t slotsLoose;          // its frame has variables made by name, perhaps not in slots
};

// Allocation that never returns none: exhausted memory ends the process.
[[noreturn]] void ludex_oom();
void *ludex_malloc(size_t size);
void *ludex_realloc(void *block, size_t size);
char *ludex_strdup(const char *text);

// Parser.
void ludexInitParser(ludexParser *parser, const char *text);
ludexStatus ludexGetToken(ludexParser *parser);
ludexStatus ludexParseSep(ludexParser *parser);
ludexStatus ludexParseEol(ludexParser *parser);
ludexStatus ludexParseCommand(ludexParser *parser);
ludexStatus ludexParseVar(ludexParser *parser);
ludexStatus ludexParseBrace(ludexParser *parser);
ludexStatus ludexParseString(ludexParser *parser);
ludexStatus ludexParseComment(ludexParser *parser);

// Interpreter core.
void ludexInitInterp(ludexInterp *interp);
void ludexSetResult(ludexInterp *interp, const char *text);
ludexVar *ludexGetVar(ludexInterp *interp, const char *name);
ludexStatus ludexSetVar(ludexInterp *interp, const char *name, const char *value);
ludexCommandEntry *ludexGetCommand(ludexInterp *interp, const char *name);
ludexStatus ludexRegisterCommand(ludexInterp *interp, const char *name,
                                 ludexCommandHandler handler, void *privateData);
ludexStatus ludexEval(ludexInterp *interp, const char *text);
ludexStatus ludexArityErr(ludexInterp *interp, const char *name);
void ludexDropCallFrame(ludexInterp *interp);

// Built-in commands.
void ludexRegisterCoreCommands(ludexInterp *interp);
ludexStatus ludexCommandMath(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandSet(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandPuts(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandIf(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandWhile(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandRetCodes(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandProc(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandReturn(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandCallProc(ludexInterp *interp, int32_t argc, char **argv, void *pd);

// Shell: the whole program; returns the exit status.
int ludexMain(int argc, char **argv);

#endif
