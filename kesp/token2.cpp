// kesp: perfect-hash table of the C89 keywords and the two predefined words.
#include "kesp.h"

namespace {

constexpr unsigned MIN_LEN = 2, MAX_LEN = 8, MAX_HASH = 69;

// Characters that occur at no hashed position carry 70, past the last slot.
constexpr unsigned char asso_values[256] = {
#define D 70
#define R8 D, D, D, D, D, D, D, D
    R8, R8, R8, R8,                           // 0..31
    R8, R8, R8, R8,                           // ' '..?
    D, D, D, D, D, D, 5, D,                   // @ A B C D E F G
    D, D, D, D, 0, D, D, D,                   // H I J K L M N O
    R8,                                       // P..W
    D, D, D, D, D, D, D, 0,                   // X Y Z [ \ ] ^ _
    D, 5, 5, 10, 10, 20, 20, 25,              // ` a b c d e f g
    D, 0, D, D, 50, D, 0, 15,                 // h i j k l m n o
    0, D, 15, 0, 40, 20, 0, 0,                // p q r s t u v w
    D, D, 10, D, D, D, D, D,                  // x y z { | } ~ DEL
    R8, R8, R8, R8, R8, R8, R8, R8,           // 128..191
    R8, R8, R8, R8, R8, R8, R8, R8,           // 192..255
#undef R8
#undef D
};

// Indexed by hash2; each row is labelled with its slots.
const tok_entry wordlist[MAX_HASH + 1] = {
    {"", 0}, {"", 0}, {"if", TK_IF}, {"", 0},                                        // 0..3
    {"void", TK_VOID}, {"while", TK_WHILE}, {"switch", TK_SWITCH}, {"", 0},          // 4..7
    {"__LINE__", TK_LINE}, {"", 0}, {"", 0}, {"static", TK_STATIC},                  // 8..11
    {"do", TK_DO}, {"__FILE__", TK_FILE}, {"case", TK_CASE}, {"const", TK_CONST},    // 12..15
    {"sizeof", TK_SIZEOF}, {"", 0}, {"continue", TK_CONTINUE}, {"char", TK_CHAR},    // 16..19
    {"short", TK_SHORT}, {"struct", TK_STRUCT}, {"", 0}, {"", 0},                    // 20..23
    {"else", TK_ELSE}, {"union", TK_UNION}, {"", 0}, {"", 0},                        // 24..27
    {"unsigned", TK_UNSIGNED}, {"", 0}, {"break", TK_BREAK}, {"signed", TK_SIGNED},  // 28..31
    {"", 0}, {"", 0}, {"", 0}, {"", 0},                                              // 32..35
    {"double", TK_DOUBLE}, {"default", TK_DEFAULT}, {"for", TK_FOR}, {"", 0},        // 36..39
    {"float", TK_FLOAT}, {"", 0}, {"", 0}, {"int", TK_INT},                          // 40..43
    {"enum", TK_ENUM}, {"", 0}, {"", 0}, {"typedef", TK_TYPEDEF},                    // 44..47
    {"register", TK_REGISTER}, {"auto", TK_AUTO}, {"", 0}, {"", 0},                  // 48..51
    {"", 0}, {"", 0}, {"long", TK_LONG}, {"", 0},                                    // 52..55
    {"", 0}, {"", 0}, {"volatile", TK_VOLATILE}, {"", 0},                            // 56..59
    {"", 0}, {"return", TK_RETURN}, {"", 0}, {"", 0},                                // 60..63
    {"", 0}, {"", 0}, {"extern", TK_EXTERN}, {"", 0},                                // 64..67
    {"", 0}, {"goto", TK_GOTO},                                                      // 68..69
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
