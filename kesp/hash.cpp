// kesp: the macro table, a fixed array of 256 bucket chains keyed by (kind, name).
#include "kesp.h"

#include <cstdlib>
#include <cstring>

namespace {

struct hashentry {
    hashentry *next;   // next entry of the same bucket
    void *value;       // never null while the entry exists; not owned
    int kind;          // name space; 0 holds the macros
    char name[];       // the table's own copy of the name
};

hashentry **hashtable;  // bucket heads, created by the first insertion

// Walks the bucket of (kind, name); returns the link that points at the entry,
// or the null link at the end of the chain.
hashentry **find_link(int kind, const char *name)
{
    hashentry **link = &hashtable[hashvalue(kind, name)];
    for (; *link; link = &(*link)->next) {
        hashentry *e = *link;
        if (e->kind == kind && e->name[0] == name[0] && strcmp(e->name, name) == 0)
            break;
    }
    return link;
}

}  // namespace

int hashsize = 255;

int hashvalue(int kind, const char *name)
{
    uint32_t h = (uint32_t)kind;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        h = (h << 4) ^ ((h >> 12) & 0xF) ^ *p;
    return (int)(h & (uint32_t)hashsize);
}

void *read_entry(int kind, const char *name)
{
    if (!hashtable)
        return nullptr;
    hashentry *e = *find_link(kind, name);
    return e ? e->value : nullptr;
}

// Stores, replaces or (value null) deletes; returns the stored name or null.
const char *set_entry(int kind, const char *name, void *value)
{
    if (!hashtable) {
        if (!value)
            return nullptr;
        hashtable = (hashentry **)calloc((size_t)hashsize + 1, sizeof *hashtable);
        if (!hashtable)
            cfatal("Out of memory");
    }
    hashentry **link = find_link(kind, name);
    hashentry *e = *link;
    if (!value) {
        if (e) {
            *link = e->next;
            free(e);
        }
        return nullptr;
    }
    if (e) {
        e->value = value;
        return e->name;
    }
    size_t len = strlen(name);
    e = (hashentry *)malloc(sizeof *e + len + 1);
    if (!e)
        cfatal("Out of memory");
    memcpy(e->name, name, len + 1);
    e->kind = kind;
    e->value = value;
    hashentry **head = &hashtable[hashvalue(kind, name)];
    e->next = *head;
    *head = e;
    return e->name;
}
