// kesp: the macro table, keyed by (kind, name), with the outward shape of 256
// bucket chains: hashvalue gives a name's bucket, and each bucket holds its
// entries newest first, which bucket_names shows to the tests. Lookups go
// through a finer index of the entries, since the 256-bucket hash keeps little
// of a name and real headers define hundreds of macros; and the buckets are
// not kept as chains at all: each entry carries the stamp of its insertion,
// and a bucket's chain is its entries by stamp. So an insertion or a removal
// costs no hash of the name by character beyond the index's.
#include "kesp.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Every byte of an entry counts where a generated header defines tens of
// thousands of names, so it holds no list links: a bucket's chain is rebuilt
// for the tests from the insertion stamps.
struct hashentry {
    hashentry *fine_next;  // next entry of the same bucket of the index
    void *value;           // never null while the entry exists; not owned
    uint32_t key;          // name_key of (kind, name): the kind and a hash of both
    uint32_t stamp : 24;   // when it was stored: a bucket's chain is newest first
    uint32_t len8 : 8;     // the name's length modulo 256
    char name[];           // the table's own copy of the name
};

constexpr int hashsize = 255;  // bucket mask: the bucket count less 1
uint32_t stamps;               // entries stored so far

hashentry **fine;       // bucket heads of the index, created by the first insertion
uint64_t fine_mask;     // its bucket count less 1; doubled as the entries grow
uint64_t fine_count;    // entries in the table
uint64_t fine_limit;    // the count past which the index doubles

constexpr uint64_t FINE_START = 512;
// Entries a bucket holds on average before the index doubles: one while the
// index is small, so that a lookup mostly meets one entry; four once its heads
// take FINE_WIDE bytes, since past that a head costs as much as a short entry
// (generated headers of tens of thousands of names), and an entry's key tells
// almost every other name apart before its text is compared.
constexpr uint64_t FINE_WIDE = 16384;
inline uint64_t fine_load(uint64_t buckets)
{
    return buckets < FINE_WIDE ? 1 : 4;
}

// Entries come from blocks of the table's own, by size class, and go back to
// a list of their class: defining and removing names costs no malloc. An entry
// of more than ENTRY_CLASSES classes is malloc's.
constexpr size_t ENTRY_CLASS = 8;       // bytes of a class step
constexpr size_t ENTRY_CLASSES = 32;    // classes: entries up to 256 bytes
constexpr size_t ENTRY_BLOCK = 16384;   // bytes of a block, the first 8 its link
void *entry_free[ENTRY_CLASSES];        // freed entries by class, linked through their start
char *blocks;                           // the newest block, linked to the one before
size_t block_used;                      // bytes of it handed out

inline size_t entry_size(size_t len)
{
    return offsetof(hashentry, name) + len + 1;
}

// Under AddressSanitizer every entry is malloc's, so that a use after release
// is still caught.
#ifdef __SANITIZE_ADDRESS__
constexpr bool POOLED = false;
#else
constexpr bool POOLED = true;
#endif

// The size class of a block of size bytes, 0 for one that is malloc's.
inline size_t entry_class(size_t size)
{
    size_t c = (size + ENTRY_CLASS - 1) / ENTRY_CLASS;
    return POOLED && c <= ENTRY_CLASSES ? c : 0;
}

void *entry_alloc(size_t size)
{
    size_t c = (size + ENTRY_CLASS - 1) / ENTRY_CLASS;
    if (!POOLED || c > ENTRY_CLASSES)
        return malloc(size);
    if (void *p = entry_free[c - 1]) {
        entry_free[c - 1] = *(void **)p;
        return p;
    }
    size_t n = c * ENTRY_CLASS;
    if (!blocks || block_used + n > ENTRY_BLOCK) {
        char *b = (char *)malloc(ENTRY_BLOCK);
        if (!b)
            return nullptr;
        memcpy(b, &blocks, sizeof blocks);
        blocks = b;
        block_used = ENTRY_CLASS;
    }
    void *p = blocks + block_used;
    block_used += n;
    return p;
}

// Gives back a block of size class c (entry_class).
void class_release(void *p, size_t c)
{
    if (!c) {
        free(p);
        return;
    }
    *(void **)p = entry_free[c - 1];
    entry_free[c - 1] = p;
}

void entry_release(void *p, size_t size)
{
    class_release(p, entry_class(size));
}

inline void sift_count(int kind, const char *name, size_t len, int change)
{
    if (kind == 0 && len)
        macro_sift[sift_slot(name, len)] += (uint32_t)change;
}
constexpr uint64_t MIX = 0x9E3779B97F4A7C15ull;

inline uint64_t load8(const char *p)
{
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

inline uint64_t load4(const char *p)
{
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

inline uint64_t mix(uint64_t h, uint64_t w)
{
    h = (h ^ w) * MIX;
    return h ^ (h >> 29);
}

// A hash of the whole name, read eight bytes at a time (the last load overlaps
// the one before it), never past its len characters.
inline uint64_t name_hash(int kind, const char *name, size_t len)
{
    uint64_t h = ((uint64_t)(uint32_t)kind << 32 | len) * MIX;
    if (len >= 8) {
        size_t i = 0;
        for (; i + 8 < len; i += 8)
            h = mix(h, load8(name + i));
        h = mix(h, load8(name + len - 8));
    } else if (len >= 4) {
        h = mix(h, load4(name) << 32 | load4(name + len - 4));
    } else if (len > 0) {
        uint64_t w = (uint64_t)(unsigned char)name[0] << 16 |
                     (uint64_t)(unsigned char)name[len / 2] << 8 | (unsigned char)name[len - 1];
        h = mix(h, w);
    }
    return h ^ (h >> 32);
}

// What an entry keeps to tell names apart before it compares their texts: the
// kind in the top byte, 24 bits of the hash below it.
inline uint32_t name_key(int kind, const char *name, size_t len)
{
    return (uint32_t)(name_hash(kind, name, len) & 0xFFFFFF) | (uint32_t)(kind & 0xFF) << 24;
}

// Whether the entry's name is the len characters at name (none of them a NUL).
// A stored name whose length is len modulo 256 is at least len long when len
// is below 256, so that len of its bytes can be compared at once; a longer
// name goes byte by byte, never past the end of a shorter stored one.
inline bool same_name(const hashentry *e, const char *name, size_t len)
{
    const char *stored = e->name;
    if (len < 256) {
        if (e->len8 != len)
            return false;
        if (len > 4)
            return memcmp(stored, name, len) == 0 && !stored[len];
        for (size_t i = 0; i < len; i++)  // the shortest names: quicker than a call
            if (stored[i] != name[i])
                return false;
        return !stored[len];
    }
    size_t i = 0;
    while (i < len && stored[i] == name[i])
        i++;
    return i == len && !stored[len];
}

inline hashentry *fine_find(const char *name, size_t len, uint32_t key)
{
    for (hashentry *e = fine[key & fine_mask]; e; e = e->fine_next)
        if (e->key == key && same_name(e, name, len))
            return e;
    return nullptr;
}

void fine_grow()
{
    uint64_t mask = fine_mask * 2 + 1;
    hashentry **t = (hashentry **)calloc(mask + 1, sizeof *t);
    if (!t)
        cfatal("Out of memory");
    for (uint64_t i = 0; i <= fine_mask; i++) {
        for (hashentry *e = fine[i], *next; e; e = next) {
            next = e->fine_next;
            e->fine_next = t[e->key & mask];
            t[e->key & mask] = e;
        }
    }
    free(fine);
    fine = t;
    fine_mask = mask;
    fine_limit = (mask + 1) * fine_load(mask + 1);
}

void fine_unlink(hashentry *e)
{
    hashentry **link = &fine[e->key & fine_mask];
    while (*link != e)
        link = &(*link)->fine_next;
    *link = e->fine_next;
}

}  // namespace

uint32_t macro_sift[SIFT_SLOTS];

// Macro records share the entries' blocks: a #define costs no malloc either.
macro_def *alloc_record(size_t cap)
{
    size_t size = sizeof(macro_def) + cap;
    macro_def *m = (macro_def *)entry_alloc(size);
    if (!m)
        return nullptr;
    clear_record(m);
    m->size_class = (uint8_t)entry_class(size);  // a byte, where the size took four
    return m;
}

void free_record(macro_def *m)
{
    class_release(m, m->size_class);
}

int hashvalue(int kind, const char *name)
{
    uint32_t h = (uint32_t)kind;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        h = (h << 4) ^ ((h >> 12) & 0xF) ^ *p;
    return (int)(h & (uint32_t)hashsize);
}

// The value stored for (kind, name), or null when there is none: a macro is
// defined exactly when read_entry(0, name) is not null. The value stays the
// caller's; a lookup reports nothing and never creates the table, so before
// the first insertion every name is missing. One hash of the name and a walk
// of one chain of the finer index.
void *read_entry(int kind, const char *name)
{
    return read_entry_len(kind, name, strlen(name));
}

// read_entry for a name whose length the caller has (the scanner, for every
// word of the input).
void *read_entry_len(int kind, const char *name, size_t len)
{
    if (!fine || (kind == 0 && len && !macro_sift[sift_slot(name, len)]))
        return nullptr;
    hashentry *e = fine_find(name, len, name_key(kind, name, len));
    return e ? e->value : nullptr;
}

namespace {

// Creates the index at the first insertion.
void make_index()
{
    fine = (hashentry **)calloc(FINE_START, sizeof *fine);
    if (!fine)
        cfatal("Out of memory");
    fine_mask = FINE_START - 1;
    fine_limit = FINE_START * fine_load(FINE_START);
}

void remove_entry(hashentry *e, int kind, const char *name, size_t len)
{
    fine_unlink(e);
    fine_count--;
    sift_count(kind, name, len, -1);
    entry_release(e, entry_size(len));
}

// A new entry for a name the table does not hold, as the newest.
hashentry *insert_entry(int kind, const char *name, size_t len, uint32_t key, void *value)
{
    if (!fine)
        make_index();
    hashentry *e = (hashentry *)entry_alloc(entry_size(len));
    if (!e)
        cfatal("Out of memory");
    memcpy(e->name, name, len + 1);
    e->value = value;
    e->key = key;
    e->stamp = stamps++ & 0xFFFFFF;
    e->len8 = (uint32_t)len & 0xFF;
    if (++fine_count > fine_limit)
        fine_grow();
    e->fine_next = fine[key & fine_mask];
    fine[key & fine_mask] = e;
    sift_count(kind, name, len, 1);
    return e;
}

}  // namespace

// Stores, replaces or (value null) deletes; returns the stored name or null.
const char *set_entry(int kind, const char *name, void *value)
{
    return set_entry_len(kind, name, strlen(name), value);
}

// set_entry for a name whose length the caller has.
const char *set_entry_len(int kind, const char *name, size_t len, void *value)
{
    if (!fine && !value)
        return nullptr;
    uint32_t key = name_key(kind, name, len);
    hashentry *e = fine ? fine_find(name, len, key) : nullptr;
    if (!value) {
        if (e)
            remove_entry(e, kind, name, len);
        return nullptr;
    }
    if (e) {
        e->value = value;
        return e->name;
    }
    return insert_entry(kind, name, len, key, value)->name;
}

// The value stored for the name, or null, with its place noted in *at.
void *find_entry(int kind, const char *name, size_t len, entry_place *at)
{
    at->key = name_key(kind, name, len);
    hashentry *e = nullptr;
    if (fine && !(kind == 0 && len && !macro_sift[sift_slot(name, len)]))
        e = fine_find(name, len, at->key);
    at->entry = e;
    return e ? e->value : nullptr;
}

// Stores value at the place find_entry noted, as the name's newest entry (its
// chain shows it first, as after a removal and a new insertion), or with value
// null removes the entry there. The table has not changed since, but here.
const char *put_entry(int kind, const char *name, size_t len, entry_place *at, void *value)
{
    hashentry *e = (hashentry *)at->entry;
    if (!value) {
        if (e)
            remove_entry(e, kind, name, len);
        at->entry = nullptr;
        return nullptr;
    }
    if (e) {
        e->value = value;
        e->stamp = stamps++ & 0xFFFFFF;
        return e->name;
    }
    e = insert_entry(kind, name, len, at->key, value);
    at->entry = e;
    return e->name;
}

// For tests: up to max names of a bucket's chain, head first; returns how many.
// The order holds for the first 2^24 insertions of a run.
int bucket_names(int bucket, const char **names, int max)
{
    int n = 0;
    uint32_t below = UINT32_MAX;  // the stamp of the name found last: the next is older
    bool first = true;
    while (n < max && fine) {
        const hashentry *best = nullptr;
        for (uint64_t i = 0; i <= fine_mask; i++)
            for (const hashentry *e = fine[i]; e; e = e->fine_next)
                if (hashvalue((int)(e->key >> 24), e->name) == (bucket & hashsize) &&
                    (first || e->stamp < below) && (!best || e->stamp > best->stamp))
                    best = e;
        if (!best)
            break;
        names[n++] = best->name;
        below = best->stamp;
        first = false;
    }
    return n;
}
