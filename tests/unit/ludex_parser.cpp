// Unit tests of the script parser: token kinds, token bounds and parser state that the
// evaluator hides (empty tokens, the end-of-text tokens, the open-quote flag).
#include "ludex.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What one pass over a script leaves behind. The token texts are copies, so a Scan stays valid
// after the scanned string is gone.
struct Scan {
    std::vector<std::string> tokens;  // "Kind:text", or "End@" when the bounds stay put, and
                                      // last "Eot@none" when no token ever set them
    int32_t inQuotes;                 // state after the text is exhausted
};

// The kind's numeric value is the index, so the names must stay in the order of the enum's values
// and cover each kind passed in; a kind past the last name would read beyond the array.
const char *kindName(ludexTokenKind k) {
    static const char *const names[] = {"Text", "Lit", "Cmd", "Var", "Sep", "End", "Eot"};
    return names[k];
}

// Every token up to the first end-of-text, checking the invariants on the way.
Scan scan(const std::string &text) {
    Scan out;
    ludexParser p;
    ludexInitParser(&p, text.c_str());
    // Address of the terminating NUL. The parser's pointers point into this same buffer, so text
    // must stay unchanged during the scan.
    const char *end = text.c_str() + text.size();
    // The cap ends the test even if the parser stops advancing. A text with 1000 or more tokens
    // before its end would be cut short here.
    for (int guard = 0; guard < 1000; guard++) {
        // The bounds are saved before each call because the only way to tell that a token left
        // them alone is to compare them afterwards.
        const char *start = p.tokenStart, *last = p.tokenEnd;
        EXPECT_EQ(ludexGetToken(&p), ludexStatusOk);
        EXPECT_EQ(p.remaining, end - p.cursor) << "remaining out of step in " << text;
        EXPECT_LE(p.cursor, end) << "cursor beyond the NUL in " << text;
        // End-of-text must not move the bounds: after "puts hi" they still frame "hi". Both are
        // null only if no earlier token set them, as with "" or a text that is one comment.
        if (p.tokenKind == ludexTokenEndOfText) {
            EXPECT_EQ(p.tokenStart, start);
            EXPECT_EQ(p.tokenEnd, last);
            if (!p.tokenStart && !p.tokenEnd) out.tokens.push_back("Eot@none");
            break;
        }
        // The end-of-command produced by running out of text has no characters of its own. In
        // "a;b" the semicolon gives "End:;", while the end after b gives "End@". Without this
        // branch the second would be recorded with the stale bounds, as "End:b".
        if (p.tokenKind == ludexTokenEndOfCommand && p.tokenStart == start && p.tokenEnd == last) {
            out.tokens.push_back("End@");
            continue;
        }
        EXPECT_GE(p.tokenEnd + 1, p.tokenStart);  // an empty token ends just before it starts
        // tokenEnd points at the last character, not past it, hence the + 1: "puts" has its end at
        // start + 3 and length 4, an empty token has length 0.
        out.tokens.push_back(std::string(kindName(p.tokenKind)) + ":" +
                             std::string(p.tokenStart, p.tokenEnd + 1 - p.tokenStart));
    }
    for (int i = 0; i < 3; i++) {  // end-of-text is final
        ludexGetToken(&p);
        EXPECT_EQ(p.tokenKind, ludexTokenEndOfText);
    }
    // Read after the extra calls, so it also shows that asking again at the end does not change
    // the flag.
    out.inQuotes = p.inQuotes;
    return out;
}

// One case: the script text and the Scan expected from it. The name only labels a failure.
struct Row {
    const char *name;
    std::string text;
    std::vector<std::string> tokens;
    int32_t inQuotes;
};

// Two rows end with the flag at 1. In the one for "$" in quotes, the first quote gives an empty
// text token, the dollar is a literal, and the last quote then stands at a word start, so it opens
// a new section instead of closing the old one.
const std::vector<Row> rows = {
    {"empty text has no end-of-command and no token bounds", "", {"Eot@none"}, 0},
    {"end of text ends the command once", "puts hi", {"Text:puts", "Sep: ", "Text:hi", "End@"}, 0},
    {"semicolon ends a command", "a;b", {"Text:a", "End:;", "Text:b", "End@"}, 0},
    {"blank before newline joins lines", "a \nb", {"Text:a", "Sep: \n", "Text:b", "End@"}, 0},
    {"end-of-command takes the indentation", "a\n  b", {"Text:a", "End:\n  ", "Text:b", "End@"}, 0},
    {"blank lines and semicolons are one token", "a\n\n ;; \nb", {"Text:a", "End:\n\n ;; \n", "Text:b", "End@"}, 0},
    {"the text opens at a command start: a leading # is a comment", "# c; d", {"Eot@none"}, 0},
    {"comment leaves its newline", "x\n# c; d\ny", {"Text:x", "End:\n", "End:\n", "Text:y", "End@"}, 0},
    {"hash after blanks is text", "  #", {"Sep:  ", "Text:#", "End@"}, 0},
    {"hash inside a word is text", "a#b #", {"Text:a#b", "Sep: ", "Text:#", "End@"}, 0},
    {"nested braces", "{a{b}c}", {"Lit:a{b}c", "End@"}, 0},
    {"escaped brace is not counted", "{a\\}b}", {"Lit:a\\}b", "End@"}, 0},
    {"unterminated brace", "{abc", {"Lit:abc", "End@"}, 0},
    {"empty braces", "{}", {"Lit:", "End@"}, 0},
    {"literal is a word start", "{a}{b}", {"Lit:a", "Lit:b", "End@"}, 0},
    {"brace inside bare text", "x{y}", {"Text:x{y}", "End@"}, 0},
    {"braces keep everything", "{$a [b] \"c\";\n}", {"Lit:$a [b] \"c\";\n", "End@"}, 0},
    {"nested brackets", "[a [b] c]", {"Cmd:a [b] c", "End@"}, 0},
    {"unterminated bracket", "[abc", {"Cmd:abc", "End@"}, 0},
    {"quotes mean nothing in brackets", "[puts \"]\"]", {"Cmd:puts \"", "Text:\"]", "End@"}, 0},
    {"brackets in braces are not counted", "[a {]} b]", {"Cmd:a {]} b", "End@"}, 0},
    {"escaped bracket", "[a \\] b]", {"Cmd:a \\] b", "End@"}, 0},
    {"lone dollar", "$", {"Lit:$", "End@"}, 0},
    {"name stops at a non-name character", "$x.y", {"Var:x", "Text:.y", "End@"}, 0},
    {"name characters", "$_1Az", {"Var:_1Az", "End@"}, 0},
    {"no braced variable form", "${a}", {"Lit:$", "Lit:a", "End@"}, 0},
    {"variable then command", "$a[b]c", {"Var:a", "Cmd:b", "Text:c", "End@"}, 0},
    {"quoted section", "\"a b\"", {"Text:a b", "End@"}, 0},
    {"empty quotes", "\"\"", {"Text:", "End@"}, 0},
    {"quoted section split at $", "\"a $x b\"", {"Text:a ", "Var:x", "Text: b", "End@"}, 0},
    {"quoted command", "\"[c] d\"", {"Text:", "Cmd:c", "Text: d", "End@"}, 0},
    {"quotes inside bare text", "a\"b\"", {"Text:a\"b\"", "End@"}, 0},
    {"quotes keep separators", "\"a;b\nc\"", {"Text:a;b\nc", "End@"}, 0},
    {"backslash newline stays in the word", "a\\\nb", {"Text:a\\\nb", "End@"}, 0},
    {"backslash protects a blank", "a\\ b", {"Text:a\\ b", "End@"}, 0},
    {"trailing backslash in text", "a\\", {"Text:a\\", "End@"}, 0},
    {"trailing backslash in braces", "{a\\", {"Lit:a\\", "End@"}, 0},
    {"trailing backslash in brackets", "[a\\", {"Cmd:a\\", "End@"}, 0},
    {"unterminated quote stays open", "\"abc", {"Text:abc", "End@"}, 1},
    {"quote after a literal reopens", "\"$\"", {"Text:", "Lit:$", "Text:", "End@"}, 1},
    {"carriage return is a blank", "a\r\nb", {"Text:a", "Sep:\r\n", "Text:b", "End@"}, 0},
    {"high bytes are text", "\xff\x80 \x01", {"Text:\xff\x80", "Sep: ", "Text:\x01", "End@"}, 0},
};

TEST(LudexParser, TokenTable) {
    for (const Row &r : rows) {
        Scan s = scan(r.text);
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
        EXPECT_EQ(s.tokens, r.tokens) << r.name;
        EXPECT_EQ(s.inQuotes, r.inQuotes) << r.name;
    }
}

// An empty token's end is the character before its start: inside the text, not a copy.
TEST(LudexParser, EmptyTokenBounds) {
    const char *text = "\"\" x";
    ludexParser p;
    ludexInitParser(&p, text);
    ludexGetToken(&p);
    EXPECT_EQ(p.tokenKind, ludexTokenText);
    // The opening quote is at offset 0 and the closing one at 1. The token starts on the closing
    // quote and ends on the opening one, and the cursor has moved past both, to the blank.
    EXPECT_EQ(p.tokenStart, text + 1);
    EXPECT_EQ(p.tokenEnd, text);
    EXPECT_EQ(p.cursor, text + 2);
}

// The lone dollar's token is the dollar itself.
TEST(LudexParser, LoneDollarBounds) {
    const char *text = "a$ ";
    ludexParser p;
    ludexInitParser(&p, text);
    // The first call takes the text token "a"; the second one yields the dollar.
    ludexGetToken(&p);
    ludexGetToken(&p);
    EXPECT_EQ(p.tokenKind, ludexTokenLiteral);
    EXPECT_EQ(p.tokenStart, text + 1);
    EXPECT_EQ(p.tokenEnd, text + 1);
}

// Deep nesting and long texts are one flat pass: no recursion in the parser.
TEST(LudexParser, DeepBracketsAreOneToken) {
    std::string text = std::string(100000, '[') + "x" + std::string(100000, ']');
    Scan s = scan(text);
    ASSERT_EQ(s.tokens.size(), 2u);
    // The outermost pair of brackets is not part of the token: 99999 + 1 + 99999 = 199999
    // characters remain, plus 4 for the "Cmd:" prefix. The other token is "End@".
    EXPECT_EQ(s.tokens[0].size(), 4 + 199999u);
}

}  // namespace
