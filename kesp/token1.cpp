// kesp: perfect-hash table of the multi-character operators.
#include "kesp.h"

namespace {

constexpr unsigned MIN_LEN = 2, MAX_LEN = 3, MAX_HASH = 63;

// Characters that occur in no operator carry 64, past the last slot.
constexpr unsigned char asso_values[256] = {
#define D 64
#define R8 D, D, D, D, D, D, D, D
    R8, R8, R8, R8,                           // 0..31
    D, 1, D, D, D, 3, 25, D,                  // ' ' ! " # $ % & '
    D, D, 13, 18, D, 8, 30, 15,               // ( ) * + , - . /
    R8,                                       // 0..7
    D, D, D, D, 5, 0, 20, D,                  // 8 9 : ; < = > ?
    R8, R8, R8,                               // @..W
    D, D, D, D, D, D, 30, D,                  // X Y Z [ \ ] ^ _
    R8, R8, R8,                               // `..w
    D, D, D, D, 23, D, D, D,                  // x y z { | } ~ DEL
    R8, R8, R8, R8, R8, R8, R8, R8,
    R8, R8, R8, R8, R8, R8, R8, R8,
#undef R8
#undef D
};

const tok_entry wordlist[MAX_HASH + 1] = {
    {"", 0}, {"", 0}, {"==", TK_EQ_OP}, {"!=", TK_NE_OP},
    {"", 0}, {"%=", TK_MOD_ASSIGN}, {"", 0}, {"<=", TK_LE_OP},
    {"<<=", TK_LEFT_ASSIGN}, {"", 0}, {"-=", TK_SUB_ASSIGN}, {"", 0},
    {"<<", TK_LEFT_OP}, {"", 0}, {"", 0}, {"*=", TK_MUL_ASSIGN},
    {"", 0}, {"/=", TK_DIV_ASSIGN}, {"--", TK_DEC_OP}, {"", 0},
    {"+=", TK_ADD_ASSIGN}, {"", 0}, {">=", TK_GE_OP}, {">>=", TK_RIGHT_ASSIGN},
    {"", 0}, {"|=", TK_OR_ASSIGN}, {"", 0}, {"&=", TK_AND_ASSIGN},
    {"", 0}, {"", 0}, {"->", TK_PTR_OP}, {"", 0},
    {"^=", TK_XOR_ASSIGN}, {"", 0}, {"", 0}, {"", 0},
    {"", 0}, {"", 0}, {"++", TK_INC_OP}, {"", 0},
    {"", 0}, {"", 0}, {">>", TK_RIGHT_OP}, {"", 0},
    {"", 0}, {"", 0}, {"", 0}, {"", 0},
    {"||", TK_OR_OP}, {"", 0}, {"", 0}, {"", 0},
    {"&&", TK_AND_OP}, {"", 0}, {"", 0}, {"", 0},
    {"", 0}, {"", 0}, {"", 0}, {"", 0},
    // ".." is no operator: the scanner extends an operator only while each
    // longer prefix is in this table, so "..." is reached through it. Two
    // dots alone therefore scan as one TK_WORD token with the text "..".
    {"", 0}, {"", 0}, {"..", TK_WORD}, {"...", TK_ELLIPSIS},
};

}  // namespace

unsigned hash1(const char *text, unsigned len)
{
    return len + asso_values[(unsigned char)text[len - 1]] + asso_values[(unsigned char)text[0]];
}

// The operator whose text is exactly the first len characters of text, or null.
const tok_entry *is_ctok(const char *text, unsigned len)
{
    if (len < MIN_LEN || len > MAX_LEN)
        return nullptr;
    unsigned key = hash1(text, len);
    if (key > MAX_HASH)
        return nullptr;
    return tok_match(&wordlist[key], text, len);
}
