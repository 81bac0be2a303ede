// The reference evaluator: the language's plain framed evaluation, written from its rules,
// for holding the interpreter to it. One token at a time, a fresh copy of every piece,
// nothing prepared or cached, a frame for every procedure call. It runs the interpreter's
// own simple built-ins (arithmetic, set, puts, break, continue, return) and its own if,
// while, proc and procedure calls. Shared by the unit tests and the ludex_ref tool.
#ifndef LUDEX_REFERENCE_H
#define LUDEX_REFERENCE_H

#include "ludex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ludexref {

// One reference interpreter: the library's records (frames, variables, the command
// table, the result) driven by the evaluator below instead of by ludexEval.
struct Ref {
    ludexInterp in;
    int32_t depth = 0;                     // evaluations now running
    int32_t maxNesting = ludexMaxNesting;  // as the interpreter's bound: deeper fails
    Ref();
    ~Ref() { ludexFreeInterp(&in); }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
};

inline ludexStatus refMessage(ludexInterp *in, const char *format, const std::string &name) {
    char message[ludexMessageSize];
    snprintf(message, sizeof message, format, name.c_str());
    ludexSetResult(in, message);
    return ludexStatusError;
}

// Evaluates text in the current frame: the status of the command that ended it, with its
// value or message in the result. Every evaluation (a script, a bracket, a condition, a
// body) is one level of nesting.
inline ludexStatus refEval(Ref *r, const char *text) {
    ludexInterp *in = &r->in;
    if (r->depth >= r->maxNesting) {
        char message[ludexMessageSize];
        snprintf(message, sizeof message, "Evaluation nested too deeply (more than %d levels)", (int)r->maxNesting);
        ludexSetResult(in, message);
        return ludexStatusError;
    }
    struct Level {  // leaves the level on every way out
        Ref *r;
        explicit Level(Ref *ref) : r(ref) { r->depth++; }
        ~Level() { r->depth--; }
    } level(r);

    std::vector<std::string> words;
    ludexSetResult(in, "");
    ludexParser p;
    ludexInitParser(&p, text);
    for (;;) {
        ludexTokenKind prev = p.tokenKind;
        ludexGetToken(&p);
        if (p.tokenKind == ludexTokenEndOfText) return ludexStatusOk;
        if (p.tokenKind == ludexTokenSeparator) continue;
        if (p.tokenKind == ludexTokenEndOfCommand) {
            if (!words.empty()) {
                const ludexCommandEntry *e = ludexGetCommand(in, words[0].c_str());
                if (!e) return refMessage(in, "No such command '%s'", words[0]);
                std::vector<char *> argv;
                for (std::string &w : words) argv.push_back(&w[0]);
                ludexStatus status = e->handler(in, (int32_t)argv.size(), argv.data(), e->privateData);
                if (status != ludexStatusOk) return status;
            }
            words.clear();
            continue;
        }
        std::string tok(p.tokenStart, p.tokenEnd < p.tokenStart ? 0 : p.tokenEnd - p.tokenStart + 1);
        std::string piece;
        if (p.tokenKind == ludexTokenVariable) {
            const ludexVar *v = ludexGetVar(in, tok.c_str());
            if (!v) return refMessage(in, "No such variable '%s'", tok);
            piece = v->value;
        } else if (p.tokenKind == ludexTokenCommand) {
            ludexStatus status = refEval(r, tok.c_str());
            if (status != ludexStatusOk) return status;
            piece = in->result;
        } else {
            piece = tok;
        }
        if (prev == ludexTokenSeparator || prev == ludexTokenEndOfCommand) words.push_back(piece);
        else words.back() += piece;
    }
}

// A text read as a condition: nonzero is true.
inline bool refTrue(const char *text) { return atol(text) != 0; }

inline ludexStatus refIf(ludexInterp *in, int32_t argc, char **argv, void *pd) {
    Ref *r = (Ref *)pd;
    if (argc != 3 && argc != 5) return ludexArityErr(in, argv[0]);
    std::string cond = argv[1], then = argv[2], otherwise = argc == 5 ? argv[4] : "";
    ludexStatus status = refEval(r, cond.c_str());
    if (status != ludexStatusOk) return status;
    if (refTrue(in->result)) return refEval(r, then.c_str());
    return argc == 5 ? refEval(r, otherwise.c_str()) : ludexStatusOk;
}

inline ludexStatus refWhile(ludexInterp *in, int32_t argc, char **argv, void *pd) {
    Ref *r = (Ref *)pd;
    if (argc != 3) return ludexArityErr(in, argv[0]);
    std::string cond = argv[1], body = argv[2];
    for (;;) {
        ludexStatus status = refEval(r, cond.c_str());
        if (status != ludexStatusOk || !refTrue(in->result)) return status;
        status = refEval(r, body.c_str());
        if (status == ludexStatusBreak) return ludexStatusOk;
        if (status != ludexStatusOk && status != ludexStatusContinue) return status;
    }
}

struct RefProc {
    Ref *r;
    std::string parameters, body;
};

inline ludexStatus refCallProc(ludexInterp *in, int32_t argc, char **argv, void *pd) {
    // copies: a host may replace or delete the procedure while its body runs
    RefProc proc = *(RefProc *)pd;
    ludexPushCallFrame(in);
    int32_t n = 0;
    const std::string &s = proc.parameters;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == ' ') {
            i++;
            continue;
        }
        size_t end = s.find(' ', i);
        if (end == std::string::npos) end = s.size();
        if (++n <= argc - 1) ludexSetVar(in, s.substr(i, end - i).c_str(), argv[n]);
        i = end;
    }
    if (n != argc - 1) {
        ludexDropCallFrame(in);
        return refMessage(in, "Proc '%s' called with wrong arg num", argv[0]);
    }
    ludexStatus status = refEval(proc.r, proc.body.c_str());
    ludexDropCallFrame(in);
    return status == ludexStatusReturn ? ludexStatusOk : status;
}

inline void refDeleteProc(void *pd) { delete (RefProc *)pd; }

inline ludexStatus refProc(ludexInterp *in, int32_t argc, char **argv, void *pd) {
    if (argc != 4) return ludexArityErr(in, argv[0]);
    // a name in use fails with the table's own message; procedures are never redefined
    if (ludexGetCommand(in, argv[1])) return ludexRegisterCommand(in, argv[1], refCallProc, nullptr);
    ludexCreateCommand(in, argv[1], refCallProc, new RefProc{(Ref *)pd, argv[2], argv[3]}, refDeleteProc);
    return ludexStatusOk;
}

// The interpreter's own built-ins, taken from a new interpreter's table so that a new one
// cannot be missed here, in their order, except those with an evaluation of their own.
inline Ref::Ref() {
    ludexInterp core;
    ludexInitInterp(&core);
    ludexRegisterCoreCommands(&core);
    std::vector<const ludexCommandEntry *> builtins;  // most recently registered first
    for (const ludexCommandEntry *e = core.commands; e; e = e->next) builtins.push_back(e);
    ludexInitInterp(&in);
    for (auto e = builtins.rbegin(); e != builtins.rend(); ++e) {
        const std::string name = (*e)->name;
        if (name == "if") ludexRegisterCommand(&in, (*e)->name, refIf, this);
        else if (name == "while") ludexRegisterCommand(&in, (*e)->name, refWhile, this);
        else if (name == "proc") ludexRegisterCommand(&in, (*e)->name, refProc, this);
        else ludexRegisterCommand(&in, (*e)->name, (*e)->handler, (*e)->privateData);
    }
    ludexFreeInterp(&core);
}

}  // namespace ludexref

#endif
