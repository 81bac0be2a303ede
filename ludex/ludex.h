// ludex: an interpreter for a small string-based command language, as a library.
//
// An embedder provides the storage of a ludexInterp, initialises it, registers the
// built-in commands and commands of its own, and evaluates scripts:
//
//     ludexInterp interp;                        // lives as long as it is used
//     ludexInitInterp(&interp);
//     ludexRegisterCoreCommands(&interp);
//     ludexCreateCommand(&interp, "hello", hello, NULL, NULL);
//     if (ludexEval(&interp, "hello [+ 1 2]") != ludexStatusOk) puts(interp.result);
//     ludexFreeInterp(&interp);
//
// Every value is a text. The interpreter owns everything it stores (frames, variables,
// commands, the result) and copies every text it is given. Memory that runs out while
// ludexEval runs a script fails that evaluation with "Out of memory" (see "Memory" below);
// elsewhere it ends the process with "Out of memory" and status 1 (see
// ludexSetOutOfMemoryHandler). An interpreter is used by one thread at a time.
//
// No pointer may be none (NULL) unless the function's comment says it may: interp always
// points to an interpreter made by ludexInitInterp, and texts are NUL-terminated.
#ifndef LUDEX_H
#define LUDEX_H

#include <stddef.h>
#include <stdint.h>

#include "ludex_version.h"  // LUDEX_VERSION ("2.1.0") and its three numbers

#ifdef __cplusplus
extern "C" {
#endif

// The version of the library linked in, LUDEX_VERSION as it was built: a host compiled
// against another header can tell.
const char *ludexVersion(void);

// Status of every evaluation and command; the shell prints the number. A handler may
// return another number: like every status but ludexStatusOk it ends the script it runs
// in, and it passes unchanged through brackets, if, while and procedure calls to the
// caller of the outermost evaluation (the shell prints it as it prints the others).
// In C++ the type takes every int32_t, as a C enum does: another number is no undefined
// behaviour in the library or in a C++ host.
#ifdef __cplusplus
#define LUDEX_STATUS_TYPE : int32_t
#else
#define LUDEX_STATUS_TYPE
#endif
typedef enum ludexStatus LUDEX_STATUS_TYPE {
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
    ludexMaxNesting = 1000,   // nested evaluations before "Evaluation nested too deeply", unless
                              // ludexSetMaxNesting says otherwise
};

typedef struct ludexInterp ludexInterp;
typedef struct ludexVar ludexVar;
typedef struct ludexCallFrame ludexCallFrame;
typedef struct ludexCommandEntry ludexCommandEntry;
typedef struct ludexProcedure ludexProcedure;
typedef struct ludexParser ludexParser;

// A command's implementation: argv holds argc NUL-terminated texts, argv[0] the command's
// name as written. The vector and its texts are valid for the call only (copy what you
// keep). A handler of the host's own gets copies of the words: it may change them in
// place, within their length, and the next run of the script still gets them as written.
// The built-in handlers (ludexCommandMath ... ludexCommandCallProc) only read theirs.
// Report the value or message with ludexSetResult and return a status; privateData is
// the pointer given at registration. A handler written in C++ may throw: the exception
// goes no further, and the command fails with "Command 'NAME' threw: WHAT" (WHAT from
// std::exception, else "Command 'NAME' threw an exception"), the frames it pushed and
// left dropped. An exception from a write function (ludexSetOutput) fails puts as a
// failed write does; one from a clean-up is ignored.
typedef ludexStatus (*ludexCommandHandler)(ludexInterp *interp, int32_t argc, char **argv, void *privateData);
// Releases a command's private data when the command is replaced or deleted or its
// interpreter freed: once, after the command's last call has returned. It must not call
// into the interpreter.
typedef void (*ludexCleanupFunc)(void *privateData);

// One variable, as ludexGetVar and ludexGetGlobalVar give it: the interpreter's record,
// which the host reads and never changes or frees (ludexSetVar sets a value).
struct ludexVar {
    char *name;      // owned by the interpreter
    char *value;     // owned by the interpreter; valid until the variable is set again
    struct ludexVar *next;  // next variable of the same frame
};

// One level of variables. The interpreter pushes one for each procedure call (a call that
// runs no code outside the interpreter may run without one, since no such code could see
// it); a handler that wants one for a script of its own pushes it with ludexPushCallFrame
// and pops it with ludexDropCallFrame. The interpreter never keeps or reuses a frame
// record it did not make: one made by other code (zero-filled, parent set to the current
// frame, made current) is still accepted, and dropping it leaves the record to its maker,
// its vars none (its variables were the interpreter's).
struct ludexCallFrame {
    ludexVar *vars;          // most recently created first
    struct ludexCallFrame *parent;  // none for the global frame
    uint64_t reserved[2];    // the interpreter's own; zero in a frame made by other code
};

// One command of the table, as ludexGetCommand gives it: the interpreter's record, which
// the host reads and never changes or frees. It stays valid until the command is deleted
// or replaced; when that happens while an evaluation of the interpreter runs, until the
// outermost evaluation returns.
struct ludexCommandEntry {
    char *name;                  // owned by the interpreter
    ludexCommandHandler handler;
    void *privateData;           // given at registration; none for the built-in commands
    struct ludexCommandEntry *next;     // the command registered before it
};

// Private data of a user procedure, made by proc. A host may register the private data of
// a procedure's command under another name too (with ludexCommandCallProc): the
// procedure then lives while either name calls it. A host may also make a record of its
// own (its texts NUL-terminated): the interpreter copies both texts when the command is
// registered (or, for a call of ludexCommandCallProc from C, for that call), so the
// record is the host's again at once; the clean-up still gets it when the command goes.
struct ludexProcedure {
    char *parameters;  // owned copy of the parameter list
    char *body;        // owned copy of the body
};

// The interpreter. The caller provides the storage and keeps it for as long as the
// interpreter is used; the fields below may be read at any time. The size and layout of
// this record and of ludexCallFrame change only with LUDEX_VERSION_MAJOR: a host built
// against one header works with every library of the same major version.
struct ludexInterp {
    ludexCallFrame *frame;        // current frame; never none after ludexInitInterp
    ludexCommandEntry *commands;  // most recently registered first
    char *result;                 // owned; always a text, valid until the next call into the interpreter
    uint64_t reserved[29];        // the interpreter's own state (what grows lives behind it)
};

// Memory. Where the interpreter can fail a call instead, exhausted memory is an error: in
// ludexEval (the script's commands, not a host's own code inside them), and in
// ludexSetVar, ludexSetGlobalVar, ludexRegisterCommand and ludexCreateCommand. The call
// returns ludexStatusError with "Out of memory" as the result; what the evaluation was
// running is unwound (its frames dropped, what it prepared released; what its commands
// stored before stays, and so may a variable a failed ludexSetVar made, with the empty
// value), nothing leaks, and the interpreter stays usable. Everywhere else (ludexInitInterp,
// ludexRegisterCoreCommands, ludexPushCallFrame, ludexGetVar, a built-in handler a host
// calls from its own code, ludex_malloc and ludex_strdup) exhausted memory ends the
// process as described next.
//
// Allocation that never returns none: on exhausted memory ludex_malloc and ludex_strdup
// call ludex_oom, which does what exhausted memory does anywhere in the library (the
// handler below, then "Out of memory" on standard error and exit status 1) and never
// returns. Blocks are released with free.
#if defined(__GNUC__)
__attribute__((__noreturn__))
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Noreturn
#endif
void ludex_oom(void);
void *ludex_malloc(size_t size);
char *ludex_strdup(const char *text);
// What exhausted memory does where it ends the process (see "Memory" above), for the whole
// process (none: the default). The handler runs first, on the thread that ran out; it may report (with write(2), say: other
// allocation may fail too) and end the process (exit, _exit, abort). It must not call
// into any interpreter, and it cannot resume the allocation: if it returns, the default
// follows ("Out of memory" on standard error, status 1). Set it before any interpreter
// runs.
typedef void (*ludexOutOfMemoryHandler)(void);
void ludexSetOutOfMemoryHandler(ludexOutOfMemoryHandler handler);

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
// Releases everything the interpreter holds: frames, variables, commands (running their
// clean-ups), procedures, the result and every cache. Not from inside an evaluation of
// it. The record may then be made a new interpreter with ludexInitInterp. interp may be
// none, a record freed already or a zero-filled one: nothing happens then.
void ludexFreeInterp(ludexInterp *interp);
// Makes the result a copy of text (which may be the result itself). Should memory run out
// (or the memory limit refuse it) while a host's command sets it, the result becomes
// "Out of memory" and that command fails with ludexStatusError whatever it returns.
void ludexSetResult(ludexInterp *interp, const char *text);
// The variable of that name in the current frame only, or none (see ludexVar). The
// record stays valid while its frame is current or below it and the variable is not
// unset; its value until the variable is set again.
const ludexVar *ludexGetVar(ludexInterp *interp, const char *name);
// Sets the variable of that name in the current frame to a copy of value, creating it
// (with a copy of name) when absent. Returns ludexStatusOk.
ludexStatus ludexSetVar(ludexInterp *interp, const char *name, const char *value);
// As ludexGetVar and ludexSetVar, in the global frame whatever frame is current.
const ludexVar *ludexGetGlobalVar(ludexInterp *interp, const char *name);
ludexStatus ludexSetGlobalVar(ludexInterp *interp, const char *name, const char *value);
// Removes the variable of that name from the current frame; "No such variable 'NAME'"
// and ludexStatusError when it has none. Its record is invalid afterwards.
ludexStatus ludexUnsetVar(ludexInterp *interp, const char *name);
// The command of that name, or none; see ludexCommandEntry for how long it stays valid.
const ludexCommandEntry *ludexGetCommand(ludexInterp *interp, const char *name);
// Adds a command (with a copy of name); privateData (which may be none) is passed to every
// call and must outlive the command. A name that exists already fails with the message
// "Command '...' already defined" in the result; the existing command stays. name and
// handler must not be none: without either nothing is registered and ludexStatusError is
// returned, with "Command 'NAME' has no handler" or "Command without a name".
ludexStatus ludexRegisterCommand(ludexInterp *interp, const char *name, ludexCommandHandler handler,
                                 void *privateData);
// Adds a command, or replaces the one of that name (a built-in or a procedure too).
// name and handler must not be none (as for ludexRegisterCommand: nothing is registered,
// cleanup does not run); privateData and cleanup may be. cleanup(privateData) runs
// when this command is replaced or deleted or the interpreter freed. A command replaced
// or deleted while an evaluation of the interpreter runs (the command itself may be
// running) stays valid until the outermost evaluation returns: its record, its
// procedure's body and its clean-up wait until then, and go at once when none runs.
// Returns ludexStatusOk when the command was made.
ludexStatus ludexCreateCommand(ludexInterp *interp, const char *name, ludexCommandHandler handler,
                               void *privateData, ludexCleanupFunc cleanup);
// Removes the command of that name, as ludexCreateCommand replaces one; "No such command
// 'NAME'" and ludexStatusError when there is none. proc may then define the name again.
ludexStatus ludexDeleteCommand(ludexInterp *interp, const char *name);
// Evaluates text as a script in the current frame: the status of the command that ended
// it, with its value or message in the result. text may be the result (it is copied
// first); any other text must stay unchanged during the call, so copy a variable's value
// before evaluating it if the script may set that variable.
ludexStatus ludexEval(ludexInterp *interp, const char *text);
// Sets the result to "Wrong number of args for NAME" and returns ludexStatusError.
ludexStatus ludexArityErr(ludexInterp *interp, const char *name);
// Pushes a new empty frame over the current one and makes it current: the variables a
// script then sets are its own until ludexDropCallFrame pops it.
void ludexPushCallFrame(ludexInterp *interp);
// Pops the current frame, releasing its variables; the global frame is never popped.
void ludexDropCallFrame(ludexInterp *interp);

// Bounds for scripts the host does not trust.
// At most that many commands begin during one outermost evaluation (0: no limit, the
// default). A command is one of a script, a body, a condition, a procedure's body or a
// bracket; a bracket of lone arithmetic ([+ $i 1]) counts with the command it lies in.
// The bounds are checked as each of those scripts begins, for all its commands: the
// script that would pass the limit runs the commands left within it, then fails with
// "Step limit exceeded (more than N commands)", and every script that begins after it
// fails so before its first command until that evaluation returns, so that a command
// swallowing the failure cannot go on for long.
void ludexSetStepLimit(ludexInterp *interp, uint64_t commands);
// Evaluations nest at most that many levels (below 1: the default 1000). Every level
// takes some process stack: a host that allows far more than the default gives its
// thread the stack for it.
void ludexSetMaxNesting(ludexInterp *interp, int32_t levels);
// The longest text the interpreter makes or keeps for a script, in bytes (0: no limit, the
// default): a word built by substitution or joining, a value a script stores in a
// variable (set, a procedure's arguments), a value return gives, a procedure's parameter
// list and body. A command that would make or keep a longer one fails with "Text too long
// (more than N bytes)" before it takes effect. Words of the script as written that are
// only read (a name, the text of puts, a body, a condition, a host command's words) are
// not checked: the host holds them already; nor are texts the host sets itself
// (ludexSetVar, ludexSetResult). With the step limit this bounds the texts a script
// makes its host hold, not how many of them.
void ludexSetMaxTextSize(ludexInterp *interp, size_t bytes);
// The most memory, in bytes, the interpreter may hold (0: no limit, the default):
// everything it allocates for itself counts (variables, procedures, commands, the result,
// prepared scripts, frames, word buffers, the trace, commands waiting to be released),
// from ludexInitInterp on, but not the allocator's own overhead. It is checked where
// exhausted memory is an error (see "Memory" above): what would take the interpreter past
// the limit fails as exhausted memory does there, with "Memory limit exceeded (more than N
// bytes)". Elsewhere nothing is refused, so the interpreter may hold more than the limit
// for a while (a host's own frames and variables, say). The step limit bounds how many
// commands run and the text limit how long one text may be; only this one bounds how much
// a script makes its host hold.
void ludexSetMemoryLimit(ludexInterp *interp, size_t bytes);
// The bytes the interpreter holds now, as the memory limit counts them.
size_t ludexMemoryInUse(const ludexInterp *interp);
// Ends the evaluation now running with "Evaluation interrupted" and ludexStatusError
// before its next command begins, however long the script: the command running when it
// comes (a host's command, say) finishes first, and no command after it begins, in that
// script or around it; nor does the command whose word holds the bracket in which it
// came take effect. Safe from a signal handler and from another thread;
// an interruption while no evaluation runs has no effect, and the next outermost
// evaluation runs normally.
void ludexInterrupt(ludexInterp *interp);
// After ludexStatusError from an outermost ludexEval, the line (from 1) on which the
// command that failed stands, in the innermost text it lies in: the body of the procedure
// it failed in, or the text given to ludexEval; 0 after any other outcome, or when the
// failing command lies in a text made at run time (as a word built of substitutions).
int32_t ludexErrorLine(const ludexInterp *interp);
// After ludexStatusError from an outermost ludexEval, where the failure passed, one line
// for each place, innermost first: "procedure 'NAME', line N" for each procedure it
// left (NAME as called, N in its body) and "script, line N" last for the text given to
// ludexEval (", line N" left out where the line is not known, as for ludexErrorLine).
// The empty text after any other outcome. Valid until the next call into the interpreter.
const char *ludexErrorTrace(const ludexInterp *interp);
// Where puts writes: write(data, text, length) returns 0 when all of it was written.
// puts writes its text, then the newline, in two calls; a nonzero return fails puts with
// "Cannot write output". Without one (write none, the default) puts writes to standard
// output through its buffer, where a failure shows when the host flushes it.
typedef int (*ludexWriteFunc)(void *data, const char *text, size_t length);
void ludexSetOutput(ludexInterp *interp, ludexWriteFunc write, void *data);

// Registers the built-in commands: + - * / > >= < <= == != set puts if while break
// continue proc return. Call once, on a new interpreter.
void ludexRegisterCoreCommands(ludexInterp *interp);
// The built-in handlers, for registering under other names or calling from C with a
// vector of your own. ludexCommandMath and ludexCommandRetCodes do what their private
// data names when it is not none (a text: "+", "-", "*", "/", ">", ">=", "<", "<=", "==",
// "!=", or "break", "continue"), else what the name they are called by names; any other
// name fails with "Unknown operation 'NAME'".
ludexStatus ludexCommandMath(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandSet(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandPuts(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandIf(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandWhile(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandRetCodes(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandProc(ludexInterp *interp, int32_t argc, char **argv, void *pd);
ludexStatus ludexCommandReturn(ludexInterp *interp, int32_t argc, char **argv, void *pd);
// The handler proc registers for every procedure; pd is a ludexProcedure as described at
// that record. Registered or called with pd none, it fails with "Command 'NAME' has no
// procedure".
ludexStatus ludexCommandCallProc(ludexInterp *interp, int32_t argc, char **argv, void *pd);

#ifdef __cplusplus
}
#endif

#endif
