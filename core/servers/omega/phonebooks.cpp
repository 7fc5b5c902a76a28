// Phone books and their entries (TEBU, TELE), entry groups (TGROUP,
// TGROUPL), their permissions, the public phone book "common" of the first
// protocol generation and the station-identification searches.
#include <cstdio>
#include <cstring>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "db.h"
#include "omega.h"
#include "procs.h"

namespace omega {

namespace {

// Permission kinds: bit numbers in each of the three sets.
enum Kind {
    READ_ENTRY = 0,
    EXECUTE = 1,
    ADD_ENTRY = 2,
    MODIFY_ENTRY = 3,
    DELETE_ENTRY = 4,
    CHANGE_PERM = 5
};
const char* const kind_names[] = {"READ_ENTRY",   "EXECUTE",      "ADD_ENTRY",
                                  "MODIFY_ENTRY", "DELETE_ENTRY", "CHANGE_PERM"};

constexpr short LOOKUP_FOUND = 0;
constexpr short LOOKUP_NOT_FOUND = 25;

// The caller a request names.  Its names count only when the request comes
// from a trusted caller (alpha relays for its logged-in users); anyone else
// asks as nobody: only what everybody may do is allowed.
struct Caller {
    const char* host;
    const char* user;
    bool speaks_for_user;
};

Caller caller_of(struct svc_req* request, const char* host, const char* user) {
    return Caller{host, user, caller_trusted(request)};
}

// The caller of a writing procedure, which has passed trusted() already.
Caller trusted_caller(const char* host, const char* user) {
    return Caller{host, user, true};
}

bool bit(char set, int kind) {
    return kind >= 0 && kind < 8 && (static_cast<unsigned char>(set) >> kind & 1);
}

// The permission test of a phone book or entry group.
bool checkperms(const Caller& c, int kind, const char* ownerh, const char* owneru,
                const char* ownerg, const char* perms) {
    if (bit(perms[2], kind)) return true;
    if (c.speaks_for_user) {
        if (strcmp(c.user, "FAXADM") == 0) return true;
        if (strcmp(c.user, owneru) == 0 && strcmp(c.host, ownerh) == 0 && bit(perms[0], kind))
            return true;
        if (ownerg[0] && bit(perms[1], kind) && group_member(ownerg, c.host, c.user)) return true;
    }
    writelogf("permission denied: %s@%s,%d,%s@%s,%s %08x,%08x,%08x%s", c.user, c.host, kind,
              owneru, ownerh, ownerg, (unsigned)(unsigned char)perms[0],
              (unsigned)(unsigned char)perms[1], (unsigned)(unsigned char)perms[2],
              c.speaks_for_user ? "" : " (caller not trusted)");
    return false;
}

bool may(const Caller& c, int kind, const o_tebu& b) {
    return checkperms(c, kind, b.ownerh, b.owneru, b.ownerg, b.perms);
}

bool may(const Caller& c, int kind, const o_tgroup& g) {
    return checkperms(c, kind, g.ownerh, g.owneru, g.ownerg, g.perms);
}

bool find_entry(const char* tbuchid, const char* telid) {
    s_str(T.tele, "TBUCHID", 1, tbuchid);
    s_str(T.tele, "TELID", 1, telid);
    return ReadKey(T.tele, 1, 0) == 0;
}

bool find_member(const char* groupid, const char* tbuchid, const char* telid) {
    s_str(T.tgroupl, "GROUPID", 1, groupid);
    s_str(T.tgroupl, "TBUCHID", 1, tbuchid);
    s_str(T.tgroupl, "TELID", 1, telid);
    return ReadKey(T.tgroupl, 1, 0) == 0;
}

// The first entry of a phone book with that station identification (key 2
// holds duplicates).  An empty identification names no partner: entries
// without one would all match it.
bool find_tsi(const char* tbuchid, const char* tsi) {
    if (!tsi[0]) return false;
    s_str(T.tele, "TBUCHID", 1, tbuchid);
    s_str(T.tele, "TSI", 1, tsi);
    if (ReadGen(T.tele, 2) != 0) return false;
    return text_is(T.tele, "TBUCHID", tbuchid) && text_is(T.tele, "TSI", tsi);
}

// The first entry of any phone book in key-3 order.
bool find_tsi_anywhere(const char* tsi) {
    if (!tsi[0]) return false;
    s_str(T.tele, "TSI", 1, tsi);
    return ReadGen(T.tele, 3) == 0 && text_is(T.tele, "TSI", tsi);
}

// A reader of the records of TEBU or TGROUP for the lists: the records the
// caller may read.
template <class Rec, void (*get)(Rec*)> auto readable(const Caller& c) {
    return [c](Rec& r) {
        get(&r);
        return may(c, READ_ENTRY, r);
    };
}

// Whether a selection mask of net types holds the net type.
bool selected(unsigned mask, int nettype) {
    return nettype >= 0 && nettype <= 31 && (mask >> nettype & 1u);
}

// What phone books (TEBU, members in TELE) and entry groups (TGROUP,
// members in TGROUPL) share: reading, storing and deleting under their
// permissions.
template <class Rec> struct OwnedKind {
    const char* name; // "tebu", "tgroup"
    bool (*lookup)(const char* id, Rec* r, char* text);
    bool (*store)(const Rec* r);
    FileDes* Tables::*table;
    const char* key; // key field of the table and first of the members'
    FileDes* Tables::*members;
    const char* second; // further key fields of the members
    const char* third;

    // Whether the caller may do `kind` to the record `id`; if not, the line
    // says `missing` or `denied`.
    bool allows(const char* id, const Caller& c, int kind, char* line, const char* missing,
                const char* denied = "permission denied") const {
        Rec r;
        if (!lookup(id, &r, line)) {
            strcat(line, missing);
            return false;
        }
        if (!may(c, kind, r)) {
            strcat(line, denied);
            return false;
        }
        return true;
    }

    // The record for a caller who may read it; refused or missing, an empty
    // record: nothing of what the caller may not read leaves the server.
    Rec* get(const char* id, const Caller& c, Rec* result) const {
        char line[256];
        snprintf(line, sizeof line, "o_get_%s (%s) : ", name, id);
        if (!lookup(id, result, line)) {
            strcat(line, "not found");
            memset(result, 0, sizeof *result);
        } else if (!may(c, READ_ENTRY, *result)) {
            strcat(line, "permission denied");
            memset(result, 0, sizeof *result);
        } else {
            strcat(line, "ok");
        }
        writelog(line);
        return result;
    }

    // A new record needs no permission; replacing one needs CHANGE_PERM.
    bool_t put(const Rec& rec, const char* id, const Caller& c) const {
        char line[256];
        snprintf(line, sizeof line, "o_put_%s (%s) : ", name, id);
        bool_t result = FALSE;
        Rec stored;
        char unused[128] = "";
        if (lookup(id, &stored, unused) && !may(c, CHANGE_PERM, stored)) {
            strcat(line, "permission denied, ");
        } else {
            result = store(&rec) ? TRUE : FALSE;
        }
        writelogf("%s%s", line, ok_string(result));
        return result;
    }

    // Deletes the record with its members.  A missing record is told by
    // the lookup's text alone.
    bool_t del(const char* id, const Caller& c) const {
        char line[256];
        snprintf(line, sizeof line, "o_del_%s (%s) : ", name, id);
        bool_t result = FALSE;
        if (allows(id, c, CHANGE_PERM, line, "")) {
            long n = delete_all(T.*members, key, id, second, third);
            s_str(T.*table, key, 1, id);
            if (ReadKey(T.*table, 1, 0) != 0 || delete_current(T.*table)) {
                sprintf(line + strlen(line), "ok, %ld entries", n);
                result = TRUE;
            } else {
                strcat(line, "not ok");
            }
        }
        writelog(line);
        return result;
    }
};

const OwnedKind<o_tebu> books{.name = "tebu",
                              .lookup = get_tebu,
                              .store = db_put_o_tebu,
                              .table = &Tables::tebu,
                              .key = "TBUCHID",
                              .members = &Tables::tele,
                              .second = "TELID",
                              .third = nullptr};
const OwnedKind<o_tgroup> entry_groups{.name = "tgroup",
                                       .lookup = get_tgroup,
                                       .store = db_put_o_tgroup,
                                       .table = &Tables::tgroup,
                                       .key = "GROUPID",
                                       .members = &Tables::tgroupl,
                                       .second = "TBUCHID",
                                       .third = "TELID"};

} // namespace

// ---- phone books -------------------------------------------------------------------

void* o_get_tebu_1_svc(void* argument, struct svc_req* request) {
    static o_tebu result;
    auto* q = static_cast<o_get_tebu_i*>(argument);
    return books.get(q->tbuchid, caller_of(request, q->userh, q->useru), &result);
}

void* o_get_tebu_ll_1_svc(void* argument, struct svc_req* request) {
    static o_get_tebu_ll_o result;
    free_previous(xdr_o_get_tebu_ll_o, &result);
    memset(&result, 0, sizeof result);
    auto* q = static_cast<o_get_tebu_ll_i*>(argument);
    Caller c = caller_of(request, q->userh, q->useru);
    list_all(T.tebu, &result, readable<o_tebu, db_get_o_tebu>(c));
    writelogf("o_get_tebu_ll (%s@%s) : %ld entries", q->useru, q->userh, (long)result.count);
    return &result;
}

void* o_get_tebu_llb_1_svc(void* argument, struct svc_req* request) {
    static o_get_tebu_llb_o result;
    free_previous(xdr_o_get_tebu_llb_o, &result);
    memset(&result, 0, sizeof result);
    auto* q = static_cast<o_get_tebu_llb_i*>(argument);
    text_key_block(T.tebu, "TBUCHID", q->startpos, q->count, &result,
                   readable<o_tebu, db_get_o_tebu>(caller_of(request, q->userh, q->useru)));
    writelogf("o_get_tebu_llb (%s) : %ld entries", q->startpos, (long)result.count);
    return &result;
}

void* o_put_tebu_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* q = static_cast<o_put_tebu_i*>(argument);
    result = FALSE;
    if (!trusted(request, "o_put_tebu")) return &result;
    o_tebu rec = q->rec;
    if (rec.tbtyp == 0) {
        for (auto& p : rec.par)
            p[0] = '\0';
        rec.sdcmd[0] = '\0';
        rec.listhead[0] = '\0';
    }
    result = books.put(rec, q->rec.tbuchid, trusted_caller(q->userh, q->useru));
    return &result;
}

void* o_del_tebu_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* q = static_cast<o_del_tebu_i*>(argument);
    result = FALSE;
    if (!trusted(request, "o_del_tebu")) return &result;
    result = books.del(q->tbuchid, trusted_caller(q->userh, q->useru));
    return &result;
}

// ---- entries -----------------------------------------------------------------------

void* o_put_tebul_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* q = static_cast<o_put_tebul_i*>(argument);
    result = FALSE;
    if (!trusted(request, "o_put_tebul")) return &result;
    Caller c = trusted_caller(q->userh, q->useru);
    char line[256];
    snprintf(line, sizeof line, "o_put_tebul (%s,%s) : ", q->rec.tbuchid, q->rec.telid);
    o_tebu b;
    if (get_tebu(q->rec.tbuchid, &b, line)) { // else the lookup's text tells
        bool exists = find_entry(q->rec.tbuchid, q->rec.telid);
        const char* word = exists ? "(MODIFY)" : "(ADD)";
        if (may(c, exists ? MODIFY_ENTRY : ADD_ENTRY, b)) {
            result = db_put_o_tebul(&q->rec) ? TRUE : FALSE;
            strcat(line, ok_string(result));
        } else {
            sprintf(line + strlen(line), "permission denied %s", word);
        }
    }
    writelog(line);
    return &result;
}

void* o_get_tebul_1_svc(void* argument, struct svc_req* request) {
    static o_tebul result;
    auto* q = static_cast<o_get_tebul_i*>(argument);
    Caller c = caller_of(request, q->userh, q->useru);
    char line[256];
    snprintf(line, sizeof line, "o_get_tebul (%s,%s) : ", q->tbuchid, q->telid);
    memset(&result, 0, sizeof result);
    if (!books.allows(q->tbuchid, c, q->execute ? EXECUTE : READ_ENTRY, line,
                      "phonedir not found")) {
        // the line says why
    } else if (!find_entry(q->tbuchid, q->telid)) {
        strcat(line, "entry not found");
    } else {
        db_get_o_tebul(&result);
        strcat(line, "ok");
    }
    writelog(line);
    return &result;
}

void* o_get_tebul_ll_1_svc(void* argument, struct svc_req* request) {
    static o_get_tebul_ll_o result;
    free_previous(xdr_o_get_tebul_ll_o, &result);
    memset(&result, 0, sizeof result);
    auto* q = static_cast<o_get_tebul_ll_i*>(argument);
    Caller c = caller_of(request, q->userh, q->useru);
    char line[256];
    snprintf(line, sizeof line, "o_get_tebul_ll (%s) : ", q->tbuchid);
    if (books.allows(q->tbuchid, c, READ_ENTRY, line, "not found")) {
        ReplyList<o_get_tebul_ll_o> reply(&result);
        unsigned selection = (unsigned)q->selection;
        s_str(T.tele, "TBUCHID", 1, q->tbuchid);
        s_str(T.tele, "TELID", 1, q->startpos);
        block_list(
            T.tele, 1, q->count,
            [&] { return above_texts(T.tele, "TBUCHID", q->tbuchid, "TELID", q->startpos); },
            [&] { return text_is(T.tele, "TBUCHID", q->tbuchid); },
            [&](bool backward) {
                o_tebul e;
                db_get_o_tebul(&e);
                if (!selected(selection, e.nettype)) return false;
                reply.add(backward)->rec = e;
                return true;
            });
        sprintf(line + strlen(line), "%ld entries", (long)result.count);
    }
    writelog(line);
    return &result;
}

void* o_del_tebul_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* q = static_cast<o_del_tebul_i*>(argument);
    result = FALSE;
    if (!trusted(request, "o_del_tebul")) return &result;
    Caller c = trusted_caller(q->userh, q->useru);
    char line[256];
    snprintf(line, sizeof line, "o_del_tebul (%s,%s) : ", q->tbuchid, q->telid);
    if (!books.allows(q->tbuchid, c, DELETE_ENTRY, line, "")) {
        // the line says why
    } else if (!find_entry(q->tbuchid, q->telid)) {
        strcat(line, "not found");
    } else {
        result = delete_current(T.tele) ? TRUE : FALSE;
        strcat(line, ok_string(result));
    }
    writelog(line);
    return &result;
}

void* o_check_perm_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* q = static_cast<o_check_perm_i*>(argument);
    Caller c = caller_of(request, q->userh, q->useru);
    char line[256];
    snprintf(line, sizeof line, "o_check_perm (%s@%s,%s,", q->useru, q->userh, q->tbuchid);
    if (q->permission >= 0 && q->permission <= 5) strcat(line, kind_names[q->permission]);
    strcat(line, ") : ");
    o_tebu b;
    if (get_tebu(q->tbuchid, &b, line))
        result = may(c, q->permission, b) ? TRUE : FALSE;
    else
        result = q->permission == CHANGE_PERM ? TRUE : FALSE; // the caller may create it
    strcat(line, result ? "allowed" : "denied");
    writelog(line);
    return &result;
}

// ---- entry groups ------------------------------------------------------------------

void* o_get_tgroup_1_svc(void* argument, struct svc_req* request) {
    static o_tgroup result;
    auto* q = static_cast<o_get_tgroup_i*>(argument);
    return entry_groups.get(q->groupid, caller_of(request, q->userh, q->useru), &result);
}

void* o_get_tgroup_ll_1_svc(void* argument, struct svc_req* request) {
    static o_get_tgroup_ll_o result;
    free_previous(xdr_o_get_tgroup_ll_o, &result);
    memset(&result, 0, sizeof result);
    auto* q = static_cast<o_get_tgroup_ll_i*>(argument);
    Caller c = caller_of(request, q->userh, q->useru);
    list_all(T.tgroup, &result, readable<o_tgroup, db_get_o_tgroup>(c));
    writelogf("o_get_tgroup_ll : %ld entries", (long)result.count);
    return &result;
}

void* o_get_tgroup_llb_1_svc(void* argument, struct svc_req* request) {
    static o_get_tgroup_llb_o result;
    free_previous(xdr_o_get_tgroup_llb_o, &result);
    memset(&result, 0, sizeof result);
    auto* q = static_cast<o_get_tgroup_llb_i*>(argument);
    text_key_block(T.tgroup, "GROUPID", q->startpos, q->count, &result,
                   readable<o_tgroup, db_get_o_tgroup>(caller_of(request, q->userh, q->useru)));
    writelogf("o_get_tgroup_llb (%s) : %ld entries", q->startpos, (long)result.count);
    return &result;
}

void* o_put_tgroup_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* q = static_cast<o_put_tgroup_i*>(argument);
    result = FALSE;
    if (!trusted(request, "o_put_tgroup")) return &result;
    result = entry_groups.put(q->rec, q->rec.groupid, trusted_caller(q->userh, q->useru));
    return &result;
}

void* o_del_tgroup_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* q = static_cast<o_del_tgroup_i*>(argument);
    result = FALSE;
    if (!trusted(request, "o_del_tgroup")) return &result;
    result = entry_groups.del(q->groupid, trusted_caller(q->userh, q->useru));
    return &result;
}

void* o_put_tgroupl_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* q = static_cast<o_put_tgroupl_i*>(argument);
    result = FALSE;
    if (!trusted(request, "o_put_tgroupl")) return &result;
    Caller c = trusted_caller(q->userh, q->useru);
    char line[256];
    snprintf(line, sizeof line, "o_put_tgroupl (%s) : ", q->rec.groupid);
    o_tgroup g;
    if (get_tgroup(q->rec.groupid, &g, line)) {
        if (may(c, ADD_ENTRY, g)) {
            result = db_put_o_tgroupl(&q->rec) ? TRUE : FALSE;
        } else {
            strcat(line, "permission denied, ");
        }
    }
    writelogf("%s%s", line, ok_string(result));
    return &result;
}

void* o_get_tgroupl_ll_1_svc(void* argument, struct svc_req* request) {
    static o_get_tgroupl_ll_o result;
    free_previous(xdr_o_get_tgroupl_ll_o, &result);
    memset(&result, 0, sizeof result);
    auto* q = static_cast<o_get_tgroupl_ll_i*>(argument);
    Caller c = caller_of(request, q->userh, q->useru);
    char line[256];
    snprintf(line, sizeof line, "o_get_tgroupl_ll (%s) : ", q->groupid);
    if (entry_groups.allows(q->groupid, c, READ_ENTRY, line, "not found")) {
        ReplyList<o_get_tgroupl_ll_o> reply(&result);
        s_str(T.tgroupl, "GROUPID", 1, q->groupid);
        s_str(T.tgroupl, "TBUCHID", 1, "");
        s_str(T.tgroupl, "TELID", 1, "");
        for (DatResult rc = ReadGen(T.tgroupl, 1); rc == 0; rc = ReadNext(T.tgroupl, 1)) {
            o_tgroupl m;
            db_get_o_tgroupl(&m);
            if (strcmp(m.groupid, q->groupid) != 0) break;
            reply.add()->rec = m;
        }
        sprintf(line + strlen(line), "%ld entries", (long)result.count);
    }
    writelog(line);
    return &result;
}

void* o_get_tgroupl_llb_1_svc(void* argument, struct svc_req* request) {
    static o_get_tgroupl_llb_o result;
    free_previous(xdr_o_get_tgroupl_llb_o, &result);
    memset(&result, 0, sizeof result);
    auto* q = static_cast<o_get_tgroupl_llb_i*>(argument);
    Caller c = caller_of(request, q->userh, q->useru);
    char line[256];
    snprintf(line, sizeof line, "o_get_tgroupl_llb (%s:%s,%s %d) : ", q->groupid, q->startbook,
             q->startentry, q->count);
    if (entry_groups.allows(q->groupid, c, READ_ENTRY, line, "not found")) {
        ReplyList<o_get_tgroupl_llb_o> reply(&result);
        s_str(T.tgroupl, "GROUPID", 1, q->groupid);
        s_str(T.tgroupl, "TBUCHID", 1, q->startbook);
        s_str(T.tgroupl, "TELID", 1, q->startentry);
        block_list(
            T.tgroupl, 1, q->count,
            [&] {
                o_tgroupl m;
                db_get_o_tgroupl(&m);
                int cmp = strcmp(m.groupid, q->groupid);
                if (cmp == 0) cmp = strcmp(m.tbuchid, q->startbook);
                if (cmp == 0) cmp = strcmp(m.telid, q->startentry);
                return cmp > 0;
            },
            [&] { return text_is(T.tgroupl, "GROUPID", q->groupid); },
            [&](bool backward) {
                db_get_o_tgroupl(&reply.add(backward)->rec);
                return true;
            });
        sprintf(line + strlen(line), "%ld entries", (long)result.count);
    }
    writelog(line);
    return &result;
}

void* o_del_tgroupl_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* q = static_cast<o_del_tgroupl_i*>(argument);
    result = FALSE;
    if (!trusted(request, "o_del_tgroupl")) return &result;
    Caller c = trusted_caller(q->userh, q->useru);
    char line[256];
    snprintf(line, sizeof line, "o_del_tgroupl (%s,%s) : ", q->groupid, q->telid);
    if (!entry_groups.allows(q->groupid, c, DELETE_ENTRY, line, "not found ",
                             "permission denied ")) {
        // the line says why
    } else if (!find_member(q->groupid, q->tbuchid, q->telid)) {
        strcat(line, "not found ");
    } else {
        result = delete_current(T.tgroupl) ? TRUE : FALSE;
        strcat(line, ok_string(result));
    }
    writelog(line);
    return &result;
}

// ---- the public phone book of the first generation -------------------------------

void* o_put_tele_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* rec = static_cast<o_tele*>(argument);
    result = FALSE;
    writelog("anachronistic procedure : o_put_tele");
    if (!trusted(request, "o_put_tele")) return &result;
    result = db_put_o_tele(rec) ? TRUE : FALSE;
    writelogf("o_put_tele (%s) : %s", rec->telid, ok_string(result));
    return &result;
}

void* o_get_tele_1_svc(void* argument, struct svc_req*) {
    static o_tele result;
    const char* id = static_cast<const char*>(argument);
    writelog("anachronistic procedure : o_get_tele");
    bool found = find_entry("common", id);
    db_get_o_tele(&result);
    if (!found) result.telid[0] = '\0';
    writelogf("o_get_tele (%s) : %s", id, ok_string(found));
    return &result;
}

void* o_get_tele_ll_1_svc(void* argument, struct svc_req*) {
    static o_get_tele_ll_o result;
    free_previous(xdr_o_get_tele_ll_o, &result);
    memset(&result, 0, sizeof result);
    unsigned mask = (unsigned)*static_cast<int*>(argument);
    writelog("anachronistic procedure : o_get_tele_ll");
    ReplyList<o_get_tele_ll_o> reply(&result);
    s_str(T.tele, "TBUCHID", 1, "common");
    s_str(T.tele, "TELID", 1, "");
    for (DatResult rc = ReadGen(T.tele, 1); rc == 0; rc = ReadNext(T.tele, 1)) {
        if (!text_is(T.tele, "TBUCHID", "common")) break;
        o_tele e;
        db_get_o_tele(&e);
        if (!selected(mask, e.nettype)) continue;
        reply.add()->rec = e;
    }
    writelogf("o_get_tele_ll (%lx) : %ld entries", (unsigned long)mask, (long)result.count);
    return &result;
}

void* o_del_tele_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    const char* id = static_cast<const char*>(argument);
    result = FALSE;
    writelog("anachronistic procedure : o_del_tele");
    if (!trusted(request, "o_del_tele")) return &result;
    if (find_entry("common", id)) {
        result = delete_current(T.tele) ? TRUE : FALSE;
        writelogf("o_del_tele (%s) : %s", id, ok_string(result));
    } else {
        writelogf("o_del_tele (%s) : entry not found", id);
    }
    return &result;
}

// ---- station-identification search -----------------------------------------------

void* o_search_tsi_1_svc(void* argument, struct svc_req*) {
    static o_tele result;
    const char* tsi = static_cast<const char*>(argument);
    bool found = find_tsi("common", tsi);
    db_get_o_tele(&result);
    if (!found) memset(&result, 0, sizeof result);
    writelogf("o_search_tsi (%s) : %s", tsi, ok_string(found));
    return &result;
}

void* o_lookup_tsi_1_svc(void* argument, struct svc_req*) {
    static o_lookup_tsi_o result;
    auto* q = static_cast<o_lookup_tsi_i*>(argument);
    memset(&result, 0, sizeof result);
    result.retcode = LOOKUP_NOT_FOUND;
    bool found = find_tsi(q->phonedir, q->tsi) || find_tsi("common", q->tsi);
    if (!found && q->checkall) found = find_tsi_anywhere(q->tsi);
    if (found) {
        db_get_o_tebul(&result.rec);
        result.retcode = LOOKUP_FOUND;
    }
    writelogf("o_lookup_tsi (%s,%s,%s) : %s", q->tsi, q->phonedir, bool_string(q->checkall),
              ok_string(found));
    return &result;
}

} // namespace omega
