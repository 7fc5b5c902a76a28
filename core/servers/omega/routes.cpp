// Routes for received documents (ROUTE) and their application: to whom a
// document received on a line from a sender goes.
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

constexpr short ROUTE_OK = 0;
constexpr short REQUEST_VERSION = 23;
constexpr short ROUTE_NOT_FOUND = 25;
constexpr short WRITE_FAILED = 10; // the change did not reach the storage
constexpr short CALLER_NOT_ALLOWED = 30;
constexpr short ROUTE_COLLISION = 31;

bool find_route(const char* routeid) {
    s_str(T.route, "ROUTEID", 1, routeid);
    return ReadKey(T.route, 1, 0) == 0;
}

const TableFamily<o_route, o_get_route_ll_o> routes{.name = "route",
                                                    .table = &Tables::route,
                                                    .key = "ROUTEID",
                                                    .get = db_get_o_route,
                                                    .put = db_put_o_route,
                                                    .key_of = [](o_route* r) { return r->routeid; },
                                                    .xdr_list = xdr_o_get_route_ll_o};

bool find_pair(const char* lineid, const char* sender) {
    s_str(T.route, "LINEID", 1, lineid);
    s_str(T.route, "ABSENDER", 1, sender);
    return ReadKey(T.route, 2, 0) == 0;
}

// The route of line L and sender S: the pair, then any sender on the line,
// then the sender on any line, then the default route.  Exact comparison.
bool apply_routes(const char* lineid, const char* sender, o_route_v1* out) {
    if (find_pair(lineid, sender) || find_pair(lineid, "") || find_pair("", sender) ||
        find_pair("", "")) {
        o_route_new r;
        db_get_o_route_new(&r);
        *out = r.o_route_new_u.v1;
        return true;
    }
    memset(out, 0, sizeof *out);
    return false;
}

// The collision test of a route to store: appends "new, ", "changed, " or
// "collision with %s, "; false on a collision.
bool check_collision(const o_route_v1& r, char* line) {
    if (!find_pair(r.lineid, r.absender)) {
        strcat(line, "new, ");
        return true;
    }
    char other[16];
    l_str(T.route, "ROUTEID", 1, other);
    if (strcmp(other, r.routeid) == 0) {
        strcat(line, "changed, ");
        return true;
    }
    sprintf(line + strlen(line), "collision with %s, ", other);
    return false;
}

} // namespace

// ---- application -----------------------------------------------------------------

void* o_apply_route_1_svc(void* argument, struct svc_req*) {
    static o_apply_route_o result;
    auto* q = static_cast<o_apply_route_i*>(argument);
    memset(&result, 0, sizeof result);
    char line[256];
    snprintf(line, sizeof line, "o_apply_route (%s,%s) : ", q->lineid, q->tsi);
    o_route_v1 r;
    if (apply_routes(q->lineid, q->tsi, &r)) {
        copy_text(result.alphaid, r.alphaid);
        copy_text(result.userid, r.userid);
        copy_text(result.groupid, r.groupid);
        sprintf(line + strlen(line), "%s@%s,%s (%s)", r.userid, r.alphaid, r.groupid, r.routeid);
    } else {
        strcat(line, " no match, ");
    }
    writelog(line);
    return &result;
}

void* o_apply_route_new_1_svc(void* argument, struct svc_req*) {
    static o_apply_route_new_o result;
    auto* q = static_cast<o_apply_route_new_i*>(argument);
    memset(&result, 0, sizeof result);
    o_apply_route_new_o_v0& out = result.o_apply_route_new_o_u.v0;
    const char *lineid, *sender;
    if (q->vers == 0) {
        lineid = q->o_apply_route_new_i_u.v0.lineid;
        sender = q->o_apply_route_new_i_u.v0.tsi;
    } else if (q->vers == 1) {
        lineid = q->o_apply_route_new_i_u.v1.lineid;
        sender = q->o_apply_route_new_i_u.v1.tsi;
    } else {
        out.retcode = REQUEST_VERSION;
        writelogf("o_apply_route_new (%d) : version not supported, not ok", q->vers);
        return &result;
    }
    char line[256];
    snprintf(line, sizeof line, "o_apply_route_new (%d,%s,%s) : ", q->vers, lineid, sender);
    o_route_v1 r;
    if (apply_routes(lineid, sender, &r)) {
        copy_text(out.alphaid, r.alphaid);
        copy_text(out.userid, r.userid);
        copy_text(out.groupid, r.groupid);
        copy_text(out.pollalphaid, r.pollalphaid);
        out.pollfaxid = r.pollfaxid;
        sprintf(line + strlen(line), "%s@%s,%s (%s)", r.userid, r.alphaid, r.groupid, r.routeid);
    } else {
        strcat(line, "no match");
        out.retcode = ROUTE_NOT_FOUND;
    }
    writelog(line);
    return &result;
}

// ---- storing -----------------------------------------------------------------------

void* o_put_route_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* rec = static_cast<o_route*>(argument);
    result = FALSE;
    if (!trusted(request, "o_put_route")) return &result;
    o_route_v1 r;
    memset(&r, 0, sizeof r);
    copy_text(r.routeid, rec->routeid);
    snprintf(r.lineid, sizeof r.lineid, "%s", rec->lineid);
    copy_text(r.absender, rec->absender);
    char line[256];
    snprintf(line, sizeof line, "o_put_route (%s) : ", rec->routeid);
    if (check_collision(r, line)) {
        result = db_put_o_route(rec) ? TRUE : FALSE;
    }
    writelogf("%s%s", line, ok_string(result));
    return &result;
}

void* o_put_route_new_1_svc(void* argument, struct svc_req* request) {
    static short result;
    auto* rec = static_cast<o_route_new*>(argument);
    result = CALLER_NOT_ALLOWED;
    if (!trusted(request, "o_put_route_new")) return &result;
    o_route_new route;
    route.vers = 1;
    o_route_v1& r = route.o_route_new_u.v1;
    o_route_new_as_v1(rec, &r);
    if (!r.pollalphaid[0]) r.pollfaxid = 0;
    char line[256];
    snprintf(line, sizeof line, "o_put_route_new (%d,%s) : ", rec->vers, r.routeid);
    if (check_collision(r, line)) {
        result = db_put_o_route_new(&route) ? ROUTE_OK : WRITE_FAILED;
    } else {
        result = ROUTE_COLLISION;
    }
    writelogf("%s%s", line, ok_string(result == ROUTE_OK));
    return &result;
}

// ---- reading -----------------------------------------------------------------------

void* o_get_route_1_svc(void* a, struct svc_req*) {
    static o_route res;
    return routes.do_get(static_cast<const char*>(a), &res);
}

void* o_get_route_ll_1_svc(void*, struct svc_req*) {
    static o_get_route_ll_o res;
    return routes.do_list(&res);
}

void* o_get_route_new_1_svc(void* argument, struct svc_req*) {
    static o_get_route_new_o result;
    auto* q = static_cast<o_get_route_new_i*>(argument);
    memset(&result, 0, sizeof result);
    const char* id =
        q->vers == 1 ? q->o_get_route_new_i_u.v1.routeid : q->o_get_route_new_i_u.v0.routeid;
    int requested = q->vers == 1 ? q->o_get_route_new_i_u.v1.outversion : 0;
    int out = 0;
    if (!answer_version(q->vers, requested, &out, &result.retcode, "o_get_route_new"))
        return &result;
    char line[256];
    snprintf(line, sizeof line, "o_get_route_new (%d,%s) : ", out, id);
    o_route_new stored;
    bool found = find_route(id);
    db_get_o_route_new(&stored);
    if (!found) {
        memset(&stored.o_route_new_u.v1, 0, sizeof stored.o_route_new_u.v1);
        result.retcode = ROUTE_NOT_FOUND;
    }
    o_route_new_from_v1(&stored.o_route_new_u.v1, out, &result.rec);
    writelogf("%s%s", line, ok_string(found));
    return &result;
}

void* o_get_route_new_ll_1_svc(void* argument, struct svc_req*) {
    static o_get_route_new_ll_o result;
    free_previous(xdr_o_get_route_new_ll_o, &result);
    memset(&result, 0, sizeof result);
    auto* q = static_cast<o_get_route_new_ll_i*>(argument);
    const char* start = q->vers == 1 ? q->o_get_route_new_ll_i_u.v1.startpos
                                     : q->o_get_route_new_ll_i_u.v0.startpos;
    int count =
        q->vers == 1 ? q->o_get_route_new_ll_i_u.v1.count : q->o_get_route_new_ll_i_u.v0.count;
    int requested = q->vers == 1 ? q->o_get_route_new_ll_i_u.v1.outversion : 0;
    int out = 0;
    if (!answer_version(q->vers, requested, &out, &result.retcode, nullptr)) {
        writelogf("o_get_route_new_ll (%d,%s,%ld) : not ok", requested, start, (long)count);
        return &result;
    }
    text_key_block(T.route, "ROUTEID", start, count, &result, [out](o_route_new& rec) {
        o_route_new r;
        db_get_o_route_new(&r);
        o_route_new_from_v1(&r.o_route_new_u.v1, out, &rec);
        return true;
    });
    writelogf("o_get_route_new_ll (%d,%s,%ld) : %ld entries", out, start, (long)count,
              (long)result.count);
    return &result;
}

// ---- deleting ----------------------------------------------------------------------

void* o_del_route_1_svc(void* a, struct svc_req* r) {
    static bool_t res;
    return routes.do_del(static_cast<const char*>(a), r, &res);
}

void* o_del_route_new_1_svc(void* argument, struct svc_req* request) {
    static short result;
    auto* q = static_cast<o_del_route_new_i*>(argument);
    result = CALLER_NOT_ALLOWED;
    if (!trusted(request, "o_del_route_new")) return &result;
    const char* id = q->o_del_route_new_i_u.v0.routeid;
    result = !find_route(id) ? ROUTE_NOT_FOUND : delete_current(T.route) ? ROUTE_OK : WRITE_FAILED;
    writelogf("o_del_route_new (%s) : %s", id, result == ROUTE_OK ? "ok" : "entry not found");
    return &result;
}

} // namespace omega
