// Unit tests of the macro table and the operator and keyword tables: hash values,
// chain behaviour and exact-match lookups that the command line cannot show.
#include "kesp.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The table reports exhausted memory through the driver; the tests never get there.
void cfatal(const char *text)
{
    ADD_FAILURE() << text;
    abort();
}

TEST(MacroTable, HashValues)
{
    EXPECT_EQ(hashvalue(0, "abc"), 67);
    EXPECT_EQ(hashvalue(0, "__OPTIMISED__"), 98);
    EXPECT_EQ(hashvalue(0, ""), 0);
    EXPECT_NE(hashvalue(0, "a"), hashvalue(1, "a"));  // the kind seeds the hash
}

// One process-wide table: the first test to insert creates it, so this one
// runs the whole sequence in order.
TEST(MacroTable, StoreReplaceDelete)
{
    EXPECT_EQ(read_entry(0, "x"), nullptr);
    EXPECT_EQ(set_entry(0, "x", nullptr), nullptr);  // deleting nothing creates nothing

    int a = 1, b = 2, c = 3;
    const char *stored = set_entry(0, "x", &a);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored, "x");
    EXPECT_EQ(read_entry(0, "x"), &a);

    // Same name under another kind is its own entry.
    EXPECT_NE(set_entry(1, "x", &b), stored);
    EXPECT_EQ(read_entry(1, "x"), &b);
    EXPECT_EQ(read_entry(0, "x"), &a);

    // Replacing keeps the entry (same stored name).
    EXPECT_EQ(set_entry(0, "x", &c), stored);
    EXPECT_EQ(read_entry(0, "x"), &c);

    EXPECT_EQ(set_entry(0, "x", nullptr), nullptr);
    EXPECT_EQ(read_entry(0, "x"), nullptr);
    EXPECT_EQ(read_entry(1, "x"), &b);
    set_entry(1, "x", nullptr);
}

TEST(MacroTable, NamesOfOneKeyStayApart)
{
    // The index tells names apart by a short key before it compares their
    // texts; these pairs share it (found by a search over the current hash):
    // a name under two kinds, and a name and the same name with one more
    // character. Each must still be its own entry.
    int a = 1, b = 2;
    ASSERT_NE(set_entry(0, "k88856283", &a), nullptr);
    ASSERT_NE(set_entry(1, "k88856283", &b), nullptr);
    EXPECT_EQ(read_entry(0, "k88856283"), &a);
    EXPECT_EQ(read_entry(1, "k88856283"), &b);
    set_entry(0, "k88856283", nullptr);
    EXPECT_EQ(read_entry(1, "k88856283"), &b);
    set_entry(1, "k88856283", nullptr);

    ASSERT_NE(set_entry(0, "k12739032_", &a), nullptr);
    EXPECT_EQ(read_entry(0, "k12739032"), nullptr);
    EXPECT_EQ(read_entry_len(0, "k12739032__", 9), nullptr);  // the name's first 9 characters
    ASSERT_NE(set_entry(0, "k12739032", &b), nullptr);
    EXPECT_EQ(read_entry(0, "k12739032_"), &a);
    EXPECT_EQ(read_entry(0, "k12739032"), &b);
    set_entry(0, "k12739032_", nullptr);
    set_entry(0, "k12739032", nullptr);
}

TEST(MacroTable, CollidingNamesShareABucket)
{
    // Two names of one bucket: removing one must not lose the other.
    char first[8] = "n0", second[8];
    int target = hashvalue(0, first);
    int found = 0;
    for (int i = 1; i < 100000 && !found; i++) {
        snprintf(second, sizeof second, "n%d", i);
        found = hashvalue(0, second) == target;
    }
    ASSERT_TRUE(found);
    int a = 1, b = 2;
    set_entry(0, first, &a);
    set_entry(0, second, &b);
    EXPECT_EQ(read_entry(0, first), &a);
    EXPECT_EQ(read_entry(0, second), &b);
    set_entry(0, first, nullptr);
    EXPECT_EQ(read_entry(0, first), nullptr);
    EXPECT_EQ(read_entry(0, second), &b);
    set_entry(0, second, nullptr);
}

// The chain of one bucket, head first.
static std::vector<std::string> chain(int bucket)
{
    const char *names[64];
    int n = bucket_names(bucket, names, 64);
    return std::vector<std::string>(names, names + n);
}

TEST(MacroTable, ChainKeepsItsOrderThroughRemovals)
{
    // Six names of one bucket: the chain is newest first, a replaced value
    // keeps its place, and removal at the head, in the middle and at the tail
    // leaves the others in order, also for names stored after it.
    using names = std::vector<std::string>;
    names n;
    int bucket = hashvalue(0, "c0");
    for (int i = 0; n.size() < 6; i++) {
        char name[16];
        snprintf(name, sizeof name, "c%d", i);
        if (hashvalue(0, name) == bucket)
            n.push_back(name);
    }
    int v[6] = {};
    for (int i = 0; i < 5; i++)
        set_entry(0, n[i].c_str(), &v[i]);
    EXPECT_EQ(chain(bucket), (names{n[4], n[3], n[2], n[1], n[0]}));
    set_entry(0, n[2].c_str(), &v[5]);
    EXPECT_EQ(chain(bucket), (names{n[4], n[3], n[2], n[1], n[0]}));
    set_entry(0, n[2].c_str(), nullptr);  // middle
    EXPECT_EQ(chain(bucket), (names{n[4], n[3], n[1], n[0]}));
    set_entry(0, n[0].c_str(), nullptr);  // tail
    EXPECT_EQ(chain(bucket), (names{n[4], n[3], n[1]}));
    set_entry(0, n[4].c_str(), nullptr);  // head
    EXPECT_EQ(chain(bucket), (names{n[3], n[1]}));
    set_entry(0, n[5].c_str(), &v[5]);
    EXPECT_EQ(chain(bucket), (names{n[5], n[3], n[1]}));
    set_entry(0, n[3].c_str(), nullptr);  // middle, next to a new head
    set_entry(0, n[1].c_str(), nullptr);  // the tail, now next to the head
    EXPECT_EQ(chain(bucket), (names{n[5]}));
    EXPECT_EQ(read_entry(0, n[5].c_str()), &v[5]);
    set_entry(0, n[5].c_str(), nullptr);
    EXPECT_EQ(chain(bucket), names{});
}

TEST(MacroTable, APlaceFoundOnceServesTheStoreAfterIt)
{
    // find_entry then put_entry, as #define does: a name absent is inserted
    // at the place found, a name present takes its new value as its newest
    // entry (first in its chain, as a removal and an insertion would leave
    // it), and a null value removes it; plain lookups see each step.
    using names = std::vector<std::string>;
    names n;
    int bucket = hashvalue(0, "p0");
    for (int i = 0; n.size() < 3; i++) {
        char name[16];
        snprintf(name, sizeof name, "p%d", i);
        if (hashvalue(0, name) == bucket)
            n.push_back(name);
    }
    auto chain = [&] {
        const char *got[8];
        int k = bucket_names(bucket, got, 8);
        return names(got, got + k);
    };
    int v[4] = {};
    entry_place at;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(find_entry(0, n[i].c_str(), n[i].size(), &at), nullptr);
        ASSERT_NE(put_entry(0, n[i].c_str(), n[i].size(), &at, &v[i]), nullptr);
        EXPECT_EQ(read_entry(0, n[i].c_str()), &v[i]);
    }
    EXPECT_EQ(chain(), (names{n[2], n[1], n[0]}));
    EXPECT_EQ(find_entry(0, n[0].c_str(), n[0].size(), &at), &v[0]);
    EXPECT_STREQ(put_entry(0, n[0].c_str(), n[0].size(), &at, &v[3]), n[0].c_str());
    EXPECT_EQ(read_entry(0, n[0].c_str()), &v[3]);
    EXPECT_EQ(chain(), (names{n[0], n[2], n[1]}));
    EXPECT_EQ(find_entry(0, n[2].c_str(), n[2].size(), &at), &v[2]);
    EXPECT_EQ(put_entry(0, n[2].c_str(), n[2].size(), &at, nullptr), nullptr);
    EXPECT_EQ(read_entry(0, n[2].c_str()), nullptr);
    EXPECT_EQ(chain(), (names{n[0], n[1]}));
    for (const std::string &name : n)
        set_entry(0, name.c_str(), nullptr);
    EXPECT_EQ(chain(), names{});
}

TEST(MacroTable, ManyNamesStayFoundAsTheTableGrows)
{
    // Thousands of names of many lengths, as real headers define them: all are
    // found once stored, and removing half of them loses none of the others.
    constexpr int N = 3000;
    std::vector<std::string> names;
    std::vector<int> values(N);
    for (int i = 0; i < N; i++) {
        char name[48];
        snprintf(name, sizeof name, "n%d%.*s", i, i % 23, "______________________");
        names.push_back(name);
    }
    for (int i = 0; i < N; i++)
        ASSERT_NE(set_entry(0, names[i].c_str(), &values[i]), nullptr);
    for (int i = 0; i < N; i++)
        ASSERT_EQ(read_entry(0, names[i].c_str()), &values[i]) << names[i];
    EXPECT_EQ(read_entry(0, "n3000"), nullptr);
    EXPECT_EQ(read_entry(0, "n1"), nullptr);    // a prefix of the stored n1_
    EXPECT_EQ(read_entry(0, "n1__"), nullptr);  // and a longer name
    for (int i = 0; i < N; i += 2)
        set_entry(0, names[i].c_str(), nullptr);
    for (int i = 0; i < N; i++)
        ASSERT_EQ(read_entry(0, names[i].c_str()), i % 2 ? &values[i] : nullptr) << names[i];
    for (int i = 1; i < N; i += 2)
        set_entry(0, names[i].c_str(), nullptr);
    for (int i = 0; i < N; i++)
        ASSERT_EQ(read_entry(0, names[i].c_str()), nullptr) << names[i];
}

TEST(MacroTable, GivenBackMemoryIsReusedWithoutOverlap)
{
    // Entries and records of every size class and past the largest, given back
    // and taken again in another order: each keeps its own name, text and value.
    constexpr int N = 600;
    std::vector<std::string> names;
    std::vector<int> values(N);
    for (int i = 0; i < N; i++) {
        char name[320];
        snprintf(name, sizeof name, "r%d%.*s", i, (i * 7) % 300, std::string(300, 'x').c_str());
        names.push_back(name);
    }
    std::vector<bool> present(N);
    std::vector<macro_def *> records;
    for (int round = 0; round < 3; round++) {
        for (int i = round; i < N; i += 3) {
            const char *stored = set_entry(0, names[i].c_str(), &values[i]);
            ASSERT_NE(stored, nullptr);
            present[i] = true;
            macro_def *m = alloc_record(names[(i * 5) % N].size() + 1);
            ASSERT_NE(m, nullptr);
            memcpy(m->text, names[(i * 5) % N].c_str(), names[(i * 5) % N].size() + 1);
            records.push_back(m);
        }
        // Half of what this round stored goes back before the next round takes more.
        for (int i = round; i < N; i += 6) {
            set_entry(0, names[i].c_str(), nullptr);
            present[i] = false;
        }
        for (size_t k = records.size() / 2; k < records.size(); k += 2) {
            if (records[k])
                free_record(records[k]);
            records[k] = nullptr;
        }
    }
    for (int i = 0; i < N; i++)
        EXPECT_EQ(read_entry(0, names[i].c_str()), present[i] ? &values[i] : nullptr) << names[i];
    size_t k = 0;
    for (int round = 0; round < 3; round++)
        for (int i = round; i < N; i += 3, k++)
            if (records[k]) {
                EXPECT_STREQ(records[k]->text, names[(i * 5) % N].c_str());
                EXPECT_EQ(records[k]->nargs, -1);
            }
    for (macro_def *m : records)
        if (m)
            free_record(m);
    for (int i = 0; i < N; i++)
        set_entry(0, names[i].c_str(), nullptr);
    for (int i = 0; i < N; i++)
        ASSERT_EQ(read_entry(0, names[i].c_str()), nullptr) << names[i];
}

struct Lookup {
    const char *text;
    unsigned len;
    int code;  // 0: not found
};

TEST(KeywordTable, ExactMatchOnly)
{
    const Lookup rows[] = {
        {"int", 3, TK_INT},           {"in", 2, 0},
        {"Int", 3, 0},                {"unsigned", 8, TK_UNSIGNED},
        {"unsigneds", 9, 0},          {"__FILE__", 8, TK_FILE},
        {"__LINE__", 8, TK_LINE},     {"do", 2, TK_DO},
        {"doub", 4, 0},               {"double", 6, TK_DOUBLE},
        {"whilex", 5, TK_WHILE},      // only len characters count
        {"i", 1, 0},                  {"", 0, 0},
    };
    for (const Lookup &r : rows) {
        const tok_entry *e = is_ckey(r.text, r.len);
        EXPECT_EQ(e ? e->code : 0, r.code) << r.text << "/" << r.len;
    }
}

TEST(KeywordTable, EveryCodeReachable)
{
    const char *words[] = {
        "auto", "break", "case", "char", "const", "continue", "default", "do",
        "double", "else", "enum", "extern", "float", "for", "goto", "if",
        "int", "long", "register", "return", "short", "signed", "sizeof", "static",
        "struct", "switch", "typedef", "union", "unsigned", "void", "volatile", "while",
    };
    for (int i = 0; i < 32; i++) {
        const tok_entry *e = is_ckey(words[i], (unsigned)strlen(words[i]));
        ASSERT_NE(e, nullptr) << words[i];
        EXPECT_EQ(e->code, TK_AUTO + i) << words[i];
    }
}

TEST(OperatorTable, ExactMatchOnly)
{
    const Lookup rows[] = {
        {"<<=", 3, TK_LEFT_ASSIGN}, {"<<=", 2, TK_LEFT_OP}, {"<<=", 1, 0},
        {"..", 2, TK_WORD},         {"...", 3, TK_ELLIPSIS}, {"....", 4, 0},
        {"+x", 2, 0},               {"=+", 2, 0},            {"->", 2, TK_PTR_OP},
        {">>=", 3, TK_RIGHT_ASSIGN}, {"||", 2, TK_OR_OP},    {"|&", 2, 0},
        {"!=", 2, TK_NE_OP},        {"%=", 2, TK_MOD_ASSIGN}, {"^=", 2, TK_XOR_ASSIGN},
    };
    for (const Lookup &r : rows) {
        const tok_entry *e = is_ctok(r.text, r.len);
        EXPECT_EQ(e ? e->code : 0, r.code) << r.text << "/" << r.len;
    }
}

TEST(OperatorTable, HashValuesOfTheSlots)
{
    EXPECT_EQ(hash1("==", 2), 2u);
    EXPECT_EQ(hash1("...", 3), 63u);
    EXPECT_EQ(hash2("goto", 4), 69u);
    EXPECT_EQ(hash2("if", 2), 2u);
}
