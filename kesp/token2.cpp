// kesp: perfect-hash table of the C89 keywords and the two predefined words.
#include "kesp.h"

namespace {

constexpr unsigned MIN_LEN = 2, MAX_LEN = 8, MAX_HASH = 69;

// Characters that occur at no hashed position carry 70, past the last slot.
constexpr unsigned char asso_values[256] = {
    70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70,
    70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70,
    70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70,
    70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70,
    70, 70, 70, 70, 70, 70, 5, 70, 70, 70, 70, 70, 0, 70, 70, 70,
    70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 0,
    70, 5, 5, 10, 10, 20, 20, 25, 70, 0, 70, 70, 50, 70, 0, 15,
    0, 70, 15, 0, 40, 20, 0, 0, 70, 70, 10, 70, 70, 70, 70, 70,
    70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70,
    70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70,
    70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70,
    70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70,
    70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70,
    70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70,
    70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70,
    70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70,
};

const tok_entry wordlist[MAX_HASH + 1] = {
    {"", 0}, {"", 0}, {"if", TK_IF}, {"", 0},
    {"void", TK_VOID}, {"while", TK_WHILE}, {"switch", TK_SWITCH}, {"", 0},
    {"__LINE__", TK_LINE}, {"", 0}, {"", 0}, {"static", TK_STATIC},
    {"do", TK_DO}, {"__FILE__", TK_FILE}, {"case", TK_CASE}, {"const", TK_CONST},
    {"sizeof", TK_SIZEOF}, {"", 0}, {"continue", TK_CONTINUE}, {"char", TK_CHAR},
    {"short", TK_SHORT}, {"struct", TK_STRUCT}, {"", 0}, {"", 0},
    {"else", TK_ELSE}, {"union", TK_UNION}, {"", 0}, {"", 0},
    {"unsigned", TK_UNSIGNED}, {"", 0}, {"break", TK_BREAK}, {"signed", TK_SIGNED},
    {"", 0}, {"", 0}, {"", 0}, {"", 0},
    {"double", TK_DOUBLE}, {"default", TK_DEFAULT}, {"for", TK_FOR}, {"", 0},
    {"float", TK_FLOAT}, {"", 0}, {"", 0}, {"int", TK_INT},
    {"enum", TK_ENUM}, {"", 0}, {"", 0}, {"typedef", TK_TYPEDEF},
    {"register", TK_REGISTER}, {"auto", TK_AUTO}, {"", 0}, {"", 0},
    {"", 0}, {"", 0}, {"long", TK_LONG}, {"", 0},
    {"", 0}, {"", 0}, {"volatile", TK_VOLATILE}, {"", 0},
    {"", 0}, {"return", TK_RETURN}, {"", 0}, {"", 0},
    {"", 0}, {"", 0}, {"extern", TK_EXTERN}, {"", 0},
    {"", 0}, {"goto", TK_GOTO},
};

}  // namespace

unsigned hash2(const char *text, unsigned len)
{
    unsigned h = len + asso_values[(unsigned char)text[0]];
    if (len >= 3)
        h += asso_values[(unsigned char)text[2]];
    return h;
}

// The keyword whose text is exactly the first len characters of text, or null.
const tok_entry *is_ckey(const char *text, unsigned len)
{
    if (len < MIN_LEN || len > MAX_LEN)
        return nullptr;
    unsigned key = hash2(text, len);
    if (key > MAX_HASH)
        return nullptr;
    return tok_match(&wordlist[key], text, len);
}
