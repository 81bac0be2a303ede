// A long script is prepared and run a part at a time; these hold it to what one script
// does: bounds counted for all its commands, the line of the failing command, the result,
// and statuses from any part.
#include "ludex.h"
#include "ludex_test_interp.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

// Commands "set a K" for K from 1 to count, each after a comment line; every tenth has a
// brace word over two lines (in lone arithmetic, which counts with its command), so the
// parts must not split words, and the others begin with each kind of word.
std::string numbered(int count) {
    std::string text;
    char line[128];
    for (int k = 1; k <= count; k++) {
        snprintf(line, sizeof line, "# %d: a comment to pad the text with a few dozen bytes\n", k);
        text += line;
        const char *form = k % 10 == 0 ? "set a [+ %d {0\n}]\n" : k % 3 == 0 ? "set a %d\n"
                           : k % 3 == 1 ? "{set} a %d\n" : "\"set\" a %d\n";
        snprintf(line, sizeof line, form, k);
        text += line;
    }
    return text;
}

// The line of "set a K", after its comment.
int lineOfCommand(const std::string &text, int k) {
    size_t at = text.find("# " + std::to_string(k) + ":");
    int line = 2;
    for (size_t i = 0; i < at; i++) line += text[i] == '\n';
    return line;
}

TEST(LudexLongScripts, StepLimitCountsTheWholeScript) {
    const int count = 600;  // over 30 KB, several parts
    std::string text = numbered(count);
    ASSERT_GT(text.size(), 30000u);
    for (int limit = 1; limit <= count + 1; limit++) {
        Interp i;
        ludexSetStepLimit(&i.in, (uint64_t)limit);
        ludexStatus status = i.eval(text.c_str());
        int ran = limit;  // commands "set a K" that ran, K = 1..ran
        if (limit >= count) {
            ASSERT_EQ(status, ludexStatusOk) << limit;
            EXPECT_EQ(i.result(), std::to_string(count)) << limit;
            continue;
        }
        ASSERT_EQ(status, ludexStatusError) << limit;
        char message[80];
        snprintf(message, sizeof message, "Step limit exceeded (more than %d commands)", limit);
        EXPECT_EQ(i.result(), message) << limit;
        EXPECT_EQ(std::string(ludexGetVar(&i.in, "a")->value), std::to_string(ran)) << limit;
        EXPECT_EQ(ludexErrorLine(&i.in), lineOfCommand(text, ran + 1)) << limit;
    }
}

TEST(LudexLongScripts, FailuresAndStatusesFromAnyPart) {
    const int count = 600;
    std::string base = numbered(count);
    for (int k = 1; k <= count; k += 7) {
        // the command on K's line fails, returns or stops the loop around nothing
        struct { const char *command; ludexStatus status; const char *result; } rows[] = {
            {"set q $missing", ludexStatusError, "No such variable 'missing'"},
            {"return done", ludexStatusReturn, "done"},
            {"break", ludexStatusBreak, ""},
        };
        for (const auto &r : rows) {
            std::string text = base;
            std::string mark = "# " + std::to_string(k) + ":";
            size_t at = text.find(mark);
            text.insert(text.find('\n', at) + 1, std::string(r.command) + "; ");
            Interp i;
            ASSERT_EQ(i.eval(text.c_str()), r.status) << k << " " << r.command;
            if (r.status != ludexStatusBreak) {
                EXPECT_EQ(i.result(), r.result) << k;
            }
            const ludexVar *a = ludexGetVar(&i.in, "a");
            if (k == 1) {
                EXPECT_EQ(a, nullptr);
            } else {
                EXPECT_EQ(std::string(a->value), std::to_string(k - 1)) << k;
            }
            EXPECT_EQ(ludexErrorLine(&i.in), r.status == ludexStatusError ? lineOfCommand(text, k) : 0) << k;
        }
    }
}

// "stop": interrupts the evaluation it runs in.
ludexStatus stopHere(ludexInterp *in, int32_t, char **, void *) {
    ludexInterrupt(in);
    return ludexStatusOk;
}

int discard(void *, const char *, size_t) { return 0; }

TEST(LudexLongScripts, InterruptionsResultsAndInnerScripts) {
    const int count = 600;
    std::string text = numbered(count);
    for (int k = 2; k <= count; k++) {
        // a command in any part interrupts: the next one does not begin
        std::string t = text;
        t.insert(t.find("# " + std::to_string(k) + ":"), "stop\n");
        Interp i;
        ludexCreateCommand(&i.in, "stop", stopHere, nullptr, nullptr);
        ASSERT_EQ(i.eval(t.c_str()), ludexStatusError) << k;
        EXPECT_EQ(i.result(), "Evaluation interrupted");
        EXPECT_EQ(std::string(ludexGetVar(&i.in, "a")->value), std::to_string(k - 1)) << k;
        EXPECT_EQ(ludexErrorLine(&i.in), lineOfCommand(t, k)) << k;
    }
    {
        // the result is the last command's, through commands that leave it alone; a
        // procedure made in the first part is called in the last
        std::string t = "proc p {x} {return [+ $x 1]}\nset z 9\n";
        for (int k = 0; k < 4000; k++) t += "puts x\n";
        Interp i;
        ludexSetOutput(&i.in, discard, nullptr);
        EXPECT_EQ(i.eval(t.c_str()), ludexStatusOk);
        EXPECT_EQ(i.result(), "9");
        std::string puts = t.substr(t.find("puts"));
        EXPECT_EQ(i.eval((puts + "set y [p 41]\n" + puts).c_str()), ludexStatusOk);
        EXPECT_EQ(i.result(), "42");
    }
    {
        // the whole script's commands are counted as it begins: with a limit of just
        // that many, the first command's own condition cannot begin
        std::string t = "if {== 1 1} {set c 1}\n" + text;
        Interp i;
        ludexSetStepLimit(&i.in, 1 + count);
        EXPECT_EQ(i.eval(t.c_str()), ludexStatusError);
        EXPECT_EQ(ludexErrorLine(&i.in), 1);
        EXPECT_EQ(ludexGetVar(&i.in, "c"), nullptr);
        EXPECT_EQ(ludexGetVar(&i.in, "a"), nullptr);
    }
}

// "long": evaluates the text in its private data and succeeds whatever it did.
ludexStatus evalLong(ludexInterp *in, int32_t, char **, void *pd) {
    ludexEval(in, ((std::string *)pd)->c_str());
    return ludexStatusOk;
}

// A long script run inside another, failing at any command: the commands it did not
// begin are given back, so the loop after it runs exactly as long as after a short
// script that fails at the same command.
TEST(LudexLongScripts, NestedFailureGivesBackWhatDidNotBegin) {
    const int count = 600;
    std::string base = numbered(count);
    const char *outer = "long; set i 0; while {< $i 100000} {set i [+ $i 1]}";
    for (int k = 1; k <= count; k++) {
        std::string text = base, shortText;
        text.insert(text.find("# " + std::to_string(k) + ":"), "set q $missing\n");
        for (int j = 1; j < k; j++) shortText += "set a " + std::to_string(j) + "\n";
        shortText += "set q $missing\n";
        std::string loops[2];
        for (int n = 0; n < 2; n++) {
            Interp i;
            ludexCreateCommand(&i.in, "long", evalLong, n ? &shortText : &text, nullptr);
            ludexSetStepLimit(&i.in, 2000);
            EXPECT_EQ(i.eval(outer), ludexStatusError) << k;
            loops[n] = ludexGetVar(&i.in, "i")->value;
        }
        EXPECT_EQ(loops[0], loops[1]) << k;
    }
}

}  // namespace
