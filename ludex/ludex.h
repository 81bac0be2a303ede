// ludex: an interpreter for a small string-based command language, as a library.
//
// An embedder provides the storage of a ludexInterp, initialises it, registers the
// built-in commands and commands of its own, and evaluates scripts:
//
//     static ludexInterp interp;                 // lives as long as it is used
//     ludexInitInterp(&interp);
//     ludexRegisterCoreCommands(&interp);
//     ludexRegisterCommand(&interp, "hello", hello, NULL);
//     if (ludexEval(&interp, "hello [+ 1 2]") != ludexStatusOk) puts(interp.result);
//
// Every value is a text. The interpreter owns everything it stores (frames, variables,
// commands, the result) and copies every text it is given. Exhausted memory ends the
// process with "Out of memory" and status 1; no function returns a partial result.
// An interpreter is used by one thread at a time; it is never torn down.
#ifndef LUDEX_H
#define LUDEX_H

#include <stddef.h>
#include <stdint.h>

#include "ludex_version.h"  // LUDEX_VERSION ("1.0.0") and its three numbers

#ifdef __cplusplus
extern "C" {
#endif

// The version of the library linked in, LUDEX_VERSION as it was built: a host compiled
// against another header can tell.
const char *ludexVersion(void);

// Status of every evaluation and command; the shell prints the number.
typedef enum ludexStatus {
    ludexStatusOk = 0,        // success; the result holds the value
    ludexStatusError = 1,     // failure; the result holds the message
    ludexStatusReturn = 2,    // return ran; the result holds the value
    ludexStatusBreak = 3,     // break ran
    ludexStatusContinue = 4,  // continue ran
} ludexStatus;

// Kinds of the tokens the script parser yields.
typedef enum ludexTokenKind {
    ludexTokenText = 0,         // bare text, or quoted text up to $, [ or the quote
    ludexTokenLiteral = 1,      // inside of {...}, or a lone $
    ludexTokenCommand = 2,      // inside of [...]
    ludexTokenVariable = 3,     // name after $
    ludexTokenSeparator = 4,    // blanks between words
    ludexTokenEndOfCommand = 5, // newlines, semicolons and blanks ending a command
    ludexTokenEndOfText = 6,
} ludexTokenKind;

// Fixed limits.
enum {
    ludexMessageSize = 1024,  // message buffer, NUL included: messages keep 1023 characters
    ludexMaxNesting = 1000,   // nested evaluations before "Evaluation nested too deeply"
};

typedef struct ludexInterp ludexInterp;
typedef struct ludexVar ludexVar;
typedef struct ludexCallFrame ludexCallFrame;
typedef struct ludexCommandEntry ludexCommandEntry;
typedef struct ludexProcedure ludexProcedure;
typedef struct ludexParser ludexParser;

// A command's implementation: argv holds argc NUL-terminated texts, argv[0] the command's
// name as written. The vector and its texts are lent for the call only (copy what you
// keep; do not write into them). Report the value or message with ludexSetResult and
// return a status; privateData is the pointer given at registration.
typedef ludexStatus (*ludexCommandHandler)(ludexInterp *interp, int32_t argc, char **argv, void *privateData);

// One variable; read it, never change or free it (use ludexSetVar).
struct ludexVar {
    char *name;      // owned by the interpreter
    char *value;     // owned by the interpreter; valid until the variable is set again
    struct ludexVar *next;  // next variable of the same frame
};

// One level of variables. The interpreter pushes one for each procedure call. Code that
// pushes its own makes it zero-filled (memset), sets parent to the current frame and
// makes it current, and pops it with ludexDropCallFrame.
struct ludexCallFrame {
    ludexVar *vars;          // most recently created first
    struct ludexCallFrame *parent;  // none for the global frame
    uint64_t reserved[2];    // the interpreter's own; zero in a frame made by other code
};

// One command of the table; read it, never change or free it.
struct ludexCommandEntry {
    char *name;                  // owned by the interpreter
    ludexCommandHandler handler;
    void *privateData;           // not owned; none for the built-in commands
    struct ludexCommandEntry *next;     // the command registered before it
};

// Private data of a user procedure, made by proc.
struct ludexProcedure {
    char *parameters;  // owned copy of the parameter list
    char *body;        // owned copy of the body
};

// The interpreter. The caller provides the storage and keeps it for as long as the
// interpreter is used; the fields below may be read at any time.
struct ludexInterp {
    ludexCallFrame *frame;        // current frame; never none after ludexInitInterp
    ludexCommandEntry *commands;  // most recently registered first
    char *result;                 // owned; always a text, valid until the next call into the interpreter
    uint64_t reserved[29];        // the interpreter's own state
};

// Allocation that never returns none: exhausted memory ends the process. Blocks are
// released with free.
#if defined(__GNUC__)
__attribute__((__noreturn__))
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Noreturn
#endif
void ludex_oom(void);
void *ludex_malloc(size_t size);
char *ludex_strdup(const char *text);

// Script parser: tokens of a text it neither copies nor changes. The text must stay
// unchanged and NUL-terminated while the parser is in use.
struct ludexParser {
    const char *cursor;       // next character to examine
    int32_t remaining;        // characters from cursor to the end of the text
    const char *tokenStart;   // first character of the current token
    const char *tokenEnd;     // last character of the token, inclusive
    ludexTokenKind tokenKind; // kind of the token last produced
    int32_t inQuotes;         // nonzero while a quoted section is open
};

void ludexInitParser(ludexParser *parser, const char *text);
// The next token: kind in tokenKind, text from tokenStart to tokenEnd. After the end of
// the text, ludexTokenEndOfText for ever. Always returns ludexStatusOk.
ludexStatus ludexGetToken(ludexParser *parser);
// The scanners ludexGetToken dispatches to, each with the cursor on its construct.
ludexStatus ludexParseSep(ludexParser *parser);
ludexStatus ludexParseEol(ludexParser *parser);
ludexStatus ludexParseCommand(ludexParser *parser);
ludexStatus ludexParseVar(ludexParser *parser);
ludexStatus ludexParseBrace(ludexParser *parser);
ludexStatus ludexParseString(ludexParser *parser);
ludexStatus ludexParseComment(ludexParser *parser);

// Makes interp a new interpreter: an empty global frame, no commands, the empty result.
void ludexInitInterp(ludexInterp *interp);
// Makes the result a copy of text (which may be the result itself).
void ludexSetResult(ludexInterp *interp, const char *text);
// The variable of that name in the current frame only, or none. The record stays valid
// while its frame is current or below it; its value until the variable is set again.
ludexVar *ludexGetVar(ludexInterp *interp, const char *name);
// Sets the variable of that name in the current frame to a copy of value, creating it
// (with a copy of name) when absent. Returns ludexStatusOk.
ludexStatus ludexSetVar(ludexInterp *interp, const char *name, const char *value);
// The command of that name, or none. Entries stay valid for the life of the interpreter.
ludexCommandEntry *ludexGetCommand(ludexInterp *interp, const char *name);
// Adds a command (with a copy of name); privateData is passed to every call and must
// outlive the interpreter. A name that exists already fails with the message "Command
// '...' already defined" in the result; the existing command stays.
ludexStatus ludexRegisterCommand(ludexInterp *interp, const char *name, ludexCommandHandler handler,
                                 void *privateData);
// Evaluates text as a script in the current frame: the status of the command that ended
// it, with its value or message in the result. text must stay unchanged during the call.
ludexStatus ludexEval(ludexInterp *interp, const char *text);
// Sets the result to "Wrong number of args for NAME" and returns ludexStatusError.
ludexStatus ludexArityErr(ludexInterp *interp, const char *name);
// Pops the current frame, releasing its variables; never the global frame.
void ludexDropCallFrame(ludexInterp *interp);

// Registers the built-in commands: + - * / > >= < <= == != set puts if while break
// continue proc return. Call once, on a new interpreter.
void ludexRegisterCoreCommands(ludexInterp *interp);
// The built-in handlers, for registering under other names or calling from C with a
// vector of your own.
ludexStatus ludexCommandMath(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandSet(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandPuts(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandIf(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandWhile(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandRetCodes(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandProc(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandReturn(ludexInterp *interp, int32_t argc, char **argv, void *pd);
// The handler proc registers for every procedure; pd is its ludexProcedure.
ludexStatus ludexCommandCallProc(ludexInterp *interp, int32_t argc, char **argv, void *pd);

#ifdef __cplusplus
}
#endif

#endif
