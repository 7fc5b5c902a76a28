// The put, get, list and delete of a table keyed by one text field, as
// the procedures of its family answer them.
#pragma once

#include <cstdio>
#include <cstring>

#include "datlib/dat_file.h"
#include "db.h"
#include "omega.h"
#include "procs.h"

namespace omega {

// Positions key 1 of the table at the record with that key field.
inline bool find_key(FileDes* table, const char* field, const char* key) {
    s_str(table, field, 1, key);
    return ReadKey(table, 1, 0) == 0;
}

// A put logs "o_put_<name> (<key>) : ok" after the trust check; a get
// answers the record (its key emptied when missing) with "ok" / "not ok";
// the list answers every record not hidden; a delete logs "ok" or "entry
// not found".
template <class Rec, class ListO> struct TableFamily {
    const char* name; // "alpha", "printer", "faxg", ...
    FileDes* Tables::*table;
    const char* key; // key field
    void (*get)(Rec*);
    bool (*put)(const Rec*);
    char* (*key_of)(Rec*);
    bool_t (*xdr_list)(XDR*, ListO*);
    bool (*hidden)(const Rec*) = nullptr; // left out of the list
    void (*changed)() = nullptr;           // after a put or delete that was stored

    FileDes* t() const { return T.*table; }

    bool_t* do_put(Rec* rec, struct svc_req* request, bool_t* result) const {
        char proc[32];
        snprintf(proc, sizeof proc, "o_put_%s", name);
        *result = FALSE;
        if (!trusted(request, proc)) return result;
        // The answer says whether the record reached the storage.
        *result = put(rec) ? TRUE : FALSE;
        writelogf("%s (%s) : %s", proc, key_of(rec), *result ? "ok" : "not ok");
        if (*result && changed) changed();
        return result;
    }

    Rec* do_get(const char* id, Rec* result) const {
        bool found = find_key(t(), key, id);
        get(result);
        if (!found) key_of(result)[0] = '\0';
        writelogf("o_get_%s (%s) : %s", name, id, found ? "ok" : "not ok");
        return result;
    }

    ListO* do_list(ListO* result) const {
        free_previous(xdr_list, result);
        memset(result, 0, sizeof *result);
        list_all(t(), result, [this](Rec& r) {
            get(&r);
            return !hidden || !hidden(&r);
        });
        writelogf("o_get_%s_ll : %ld entries", name, (long)result->count);
        return result;
    }

    bool_t* do_del(const char* id, struct svc_req* request, bool_t* result) const {
        char proc[32];
        snprintf(proc, sizeof proc, "o_del_%s", name);
        *result = FALSE;
        if (!trusted(request, proc)) return result;
        if (!find_key(t(), key, id)) {
            writelogf("%s (%s) : entry not found", proc, id);
        } else if (delete_current(t())) {
            *result = TRUE;
            writelogf("%s (%s) : ok", proc, id);
            if (changed) changed();
        } else {
            writelogf("%s (%s) : not ok", proc, id);
        }
        return result;
    }
};

} // namespace omega
