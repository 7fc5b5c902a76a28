// The new-item and completed flags per user and store, answered from a
// cache and read from the tables only when the cache does not know.
#include <cstring>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "server.h"
#include "stdenv/avltree.h"
#include "stdenv/dbopen.h"

namespace {

struct BifEntry {
    char user[11];
    unsigned known[2];
    unsigned value[2];
};

AvlTree* bif_mem = nullptr;

int bif_mem_compare(const void* key, const void* item, void*) {
    return strcmp(static_cast<const char*>(key), static_cast<const BifEntry*>(item)->user);
}

BifEntry* find_entry(const char* user) {
    if (!bif_mem) return nullptr;
    return static_cast<BifEntry*>(AvlTreeFind(bif_mem, user));
}

BifEntry* find_or_create(const char* user) {
    BifEntry* e = find_entry(user);
    if (e) return e;
    e = new BifEntry{};
    my_strncpy(e->user, user, (sizeof e->user) - 1);
    // The tree compares the key with its items; a new item is its own key.
    return static_cast<BifEntry*>(AvlTreeInsert(bif_mem, e));
}

bool valid(int kind, int store) {
    return kind >= 0 && kind <= 1 && store >= 0 && store <= 2;
}

const char store_letters[] = "SEP";

} // namespace

void init_bif_mem() {
    if (!bif_mem) bif_mem = AvlTreeCreate(bif_mem_compare, nullptr);
}

bool get_bif_db(const char* user, int kind, int store) {
    static const int keys[3][2] = {{3, 7}, {3, 4}, {5, 6}};
    FileDes* tables[3] = {SendFd, ReceiveFd, PoolFd};
    if (!valid(kind, store)) return false;
    FileDes* f = tables[store];
    PreVals(f);
    s_long(f, "FAXID", 1, 0);
    s_str(f, "USERID", 1, user);
    s_Char(f, kind == 0 ? "BIF" : "COMPLETE", 1, '1');
    if (ReadGen(f, keys[store][kind]) != DAT_OK) return false;
    char owner[11];
    l_str(f, "USERID", 1, owner);
    return strcmp(owner, user) == 0 && l_char(f, kind == 0 ? "BIF" : "COMPLETE", 1) == '1';
}

bool get_bif(const char* user, int kind, int store) {
    if (!valid(kind, store)) return false;
    init_bif_mem();
    BifEntry* e = find_or_create(user);
    unsigned bit = 1u << store;
    if (e->known[kind] & bit) return (e->value[kind] & bit) != 0;
    bool v = get_bif_db(user, kind, store);
    writelogf("get_bif_db (%s,%d,%c) : %c", user, kind, store_letters[store], v ? 'J' : 'N');
    if (v)
        e->value[kind] |= bit;
    else
        e->value[kind] &= ~bit;
    e->known[kind] |= bit;
    return v;
}

void note_bif(const char* user, int kind, int store, int flag) {
    if (!valid(kind, store)) return;
    BifEntry* e = find_entry(user);
    if (!e) return;
    unsigned bit = 1u << store;
    if (flag) {
        e->known[kind] |= bit;
        e->value[kind] |= bit;
    } else if (e->value[kind] & bit) {
        e->known[kind] &= ~bit;
        e->value[kind] &= ~bit;
    }
}
