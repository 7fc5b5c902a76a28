// Lines and line groups (FAXL, FAXG).
#include <cstdio>
#include <cstring>

#include "base/qxutil.h"
#include "clients/omega_versions.h"
#include "datlib/dat_file.h"
#include "db.h"
#include "family.h"
#include "omega.h"
#include "procs.h"

namespace omega {

namespace {

// Status codes of the versioned line procedures.
constexpr short LINE_OK = 0;
constexpr short LINE_NOT_FOUND = 25;
constexpr short WRITE_FAILED = 10; // the change did not reach the storage
constexpr short CALLER_NOT_ALLOWED = 30;

const TableFamily<o_faxg, o_get_faxg_ll_o> line_groups{
    .name = "faxg",
    .table = &Tables::faxg,
    .key = "TYPID",
    .get = db_get_o_faxg,
    .put = db_put_o_faxg,
    .key_of = [](o_faxg* r) { return r->typeid_; },
    .xdr_list = xdr_o_get_faxg_ll_o};

bool find_faxl(const char* lineid) {
    s_str(T.faxl, "LINEID", 1, lineid);
    return ReadKey(T.faxl, 1, 0) == 0;
}

} // namespace

// ---- line groups ----------------------------------------------------------------

void* o_put_faxg_1_svc(void* a, struct svc_req* r) {
    static bool_t res;
    return line_groups.do_put(static_cast<o_faxg*>(a), r, &res);
}

void* o_get_faxg_1_svc(void* argument, struct svc_req*) {
    static o_faxg result;
    const char* typid = static_cast<const char*>(argument);
    if (find_key(T.faxg, "TYPID", typid)) {
        db_get_o_faxg(&result);
        writelogf("o_get_faxg (%s,%s) : ok", typid, long2hex(result.hwfeat));
    } else {
        db_get_o_faxg(&result);
        result.typeid_[0] = '\0';
        writelogf("o_get_faxg (%s) : not ok", typid);
    }
    return &result;
}

void* o_get_faxg_ll_1_svc(void*, struct svc_req*) {
    static o_get_faxg_ll_o res;
    return line_groups.do_list(&res);
}

void* o_del_faxg_1_svc(void* a, struct svc_req* r) {
    static bool_t res;
    return line_groups.do_del(static_cast<const char*>(a), r, &res);
}

// ---- the first protocol generation's lines: no longer served -------------------

void* o_put_faxl_1_svc(void* argument, struct svc_req*) {
    static bool_t result;
    writelogf("o_put_faxl (%s) : NOT SUPPORTED!", static_cast<o_faxl*>(argument)->lineid);
    result = FALSE;
    return &result;
}

void* o_get_faxl_1_svc(void* argument, struct svc_req*) {
    static o_faxl result;
    writelogf("o_get_faxl (%s) : NOT SUPPORTED!", static_cast<const char*>(argument));
    memset(&result, 0, sizeof result);
    strcpy(result.comment, "function no longer supported!");
    return &result;
}

void* o_get_faxl_ll_1_svc(void* argument, struct svc_req*) {
    static o_get_faxl_ll_o result;
    free_previous(xdr_o_get_faxl_ll_o, &result);
    memset(&result, 0, sizeof result);
    char hex[16];
    snprintf(hex, sizeof hex, "%lx", (unsigned long)(unsigned)*static_cast<int*>(argument));
    writelogf("o_get_faxl_ll (%s) : NOT SUPPORTED!", hex);
    return &result;
}

void* o_del_faxl_1_svc(void* argument, struct svc_req*) {
    static bool_t result;
    writelogf("o_del_faxl (%s) : NOT SUPPORTED!", static_cast<const char*>(argument));
    result = FALSE;
    return &result;
}

// ---- versioned lines ------------------------------------------------------------

void* o_put_faxl_new_1_svc(void* argument, struct svc_req* request) {
    static short result;
    auto* rec = static_cast<o_faxl_new*>(argument);
    result = CALLER_NOT_ALLOWED;
    if (!trusted(request, "o_put_faxl_new")) return &result;
    o_faxl_new line;
    line.vers = 1;
    o_faxl_new_as_v1(rec, &line.o_faxl_new_u.v1);
    const char* id = line.o_faxl_new_u.v1.lineid;
    bool exists = find_faxl(id);
    bool stored = db_put_o_faxl_new(&line);
    writelogf("o_put_faxl_new (%d,%s) : %s%s", rec->vers, id, exists ? "change, " : "new, ",
              ok_string(stored));
    result = stored ? LINE_OK : WRITE_FAILED;
    return &result;
}

void* o_get_faxl_new_1_svc(void* argument, struct svc_req*) {
    static o_get_faxl_new_o result;
    auto* req = static_cast<o_get_faxl_new_i*>(argument);
    memset(&result, 0, sizeof result);
    const char* lineid = req->vers == 0 ? req->o_get_faxl_new_i_u.v0.lineid
                                        : req->o_get_faxl_new_i_u.v1.lineid;
    int out = 0;
    if (!answer_version(req->vers, req->vers == 1 ? req->o_get_faxl_new_i_u.v1.outversion : 0, &out,
                        &result.retcode, "o_get_faxl_new"))
        return &result;
    o_faxl_new stored;
    if (find_faxl(lineid)) {
        db_get_o_faxl_new(&stored);
        result.retcode = LINE_OK;
    } else {
        db_get_o_faxl_new(&stored);
        stored.o_faxl_new_u.v1.lineid[0] = '\0';
        result.retcode = LINE_NOT_FOUND;
    }
    o_faxl_new_from_v1(&stored.o_faxl_new_u.v1, out, &result.rec);
    writelogf("o_get_faxl_new (%d,%s) : %s", out, lineid, ok_string(result.retcode == LINE_OK));
    return &result;
}

void* o_get_faxl_new_ll_1_svc(void* argument, struct svc_req*) {
    static o_get_faxl_new_ll_o result;
    free_previous(xdr_o_get_faxl_new_ll_o, &result);
    memset(&result, 0, sizeof result);
    auto* req = static_cast<o_get_faxl_new_ll_i*>(argument);
    int mask = req->vers == 0 ? req->o_get_faxl_new_ll_i_u.v0.hwfeat
                              : req->o_get_faxl_new_ll_i_u.v1.hwfeat;
    int out = 0;
    if (!answer_version(req->vers, req->vers == 1 ? req->o_get_faxl_new_ll_i_u.v1.outversion : 0,
                        &out, &result.retcode, "o_get_faxl_new"))
        return &result;
    list_all(T.faxl, &result, [mask, out](o_faxl_new& rec) {
        o_faxl_new line;
        db_get_o_faxl_new(&line);
        if ((line.o_faxl_new_u.v1.hwallow & mask) != mask) return false;
        o_faxl_new_from_v1(&line.o_faxl_new_u.v1, out, &rec);
        return true;
    });
    writelogf("o_get_faxl_new_ll (%d,%s) : %ld entries", out, long2hex(mask), (long)result.count);
    return &result;
}

void* o_del_faxl_new_1_svc(void* argument, struct svc_req* request) {
    static short result;
    auto* req = static_cast<o_del_faxl_new_i*>(argument);
    result = CALLER_NOT_ALLOWED;
    if (!trusted(request, "o_del_faxl_new")) return &result;
    const char* lineid = req->o_del_faxl_new_i_u.v0.lineid;
    char prefix[64];
    snprintf(prefix, sizeof prefix, "o_del_faxl_new (%d,%s) : ", req->vers, lineid);
    if (!find_faxl(lineid)) {
        result = LINE_NOT_FOUND;
        writelogf("%snot ok", prefix);
    } else if (delete_current(T.faxl)) {
        result = LINE_OK;
        writelogf("%sok", prefix);
    } else {
        result = WRITE_FAILED;
        writelogf("%snot ok", prefix);
    }
    return &result;
}

} // namespace omega
