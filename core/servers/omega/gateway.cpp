// Gateway users (MAILUSER), the mail users of the first protocol generation
// mapped onto them, and the reply addresses learnt from traffic (REPLYADD).
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/qxutil.h"
#include "clients/omega_versions.h"
#include "datlib/dat_file.h"
#include "db.h"
#include "omega.h"
#include "procs.h"
#include "stdenv/nettype.h"

namespace omega {

namespace {

constexpr short DONE = 0;
constexpr short REQUEST_VERSION = 23;
constexpr short OUTPUT_VERSION = 24; // also: the TSI of a reply address is invalid
constexpr short NOT_FOUND = 25;
constexpr short WRITE_FAILED = 10; // the change did not reach the storage
constexpr short CALLER_NOT_ALLOWED = 30;
constexpr short NUMBER_MISSING = 33;
constexpr short NOT_LEARNT = 34;

// Score of TSI and number needed to learn a new pair.
constexpr int MATCH_NEEDED = 300;
// Barring reports below this count bar the TSI.
constexpr int BARRED_BELOW = -10;

// Copies a field of a request into a wider one.
template <size_t N> void widen(char (&to)[N], const char* from) {
    snprintf(to, N, "%s", from);
}

template <size_t N> void lower(char (&text)[N]) {
    for (size_t i = 0; i < N && text[i]; i++)
        text[i] = (char)std::tolower((unsigned char)text[i]);
}

bool find_gwuser(const char* type, const char* address) {
    s_str(T.mailuser, "TYPEID", 1, type);
    s_str(T.mailuser, "MAILADDR", 1, address);
    return ReadKey(T.mailuser, 1, 0) == 0;
}

// Of the addresses of a line, the one accessed longest ago.
bool find_gwuser_line(const char* type, const char* lineid) {
    s_str(T.mailuser, "TYPEID", 1, type);
    s_str(T.mailuser, "LINEID", 1, lineid);
    s_time(T.mailuser, "LASTACC", 1, 0);
    if (ReadGen(T.mailuser, 2) != 0) return false;
    return text_is(T.mailuser, "TYPEID", type) && text_is(T.mailuser, "LINEID", lineid);
}

// A gateway-user request: the search field, the answer version, touch.
struct GwQuery {
    const char* type;
    char key[81];
    bool by_line;
    bool touch;
    int requested; // output version asked for (versions 2 and 3), else 0
    bool has_out;
    int count;
};

// One version of a gateway-user request: its fields say what it asks (the
// search field, the count of a listing, touch, an output version).
template <class V> GwQuery query_of(const V& v, bool by_line) {
    GwQuery g{};
    g.type = v.gw_type;
    g.by_line = by_line;
    if constexpr (requires { v.startpos; })
        widen(g.key, v.startpos);
    else if constexpr (requires { v.lineid; })
        widen(g.key, v.lineid);
    else
        widen(g.key, v.mailaddr);
    if constexpr (requires { v.touch; }) g.touch = v.touch;
    if constexpr (requires { v.count; }) g.count = v.count;
    if constexpr (requires { v.outversion; }) {
        g.requested = v.outversion;
        g.has_out = true;
    }
    if (!g.by_line) lower(g.key);
    return g;
}

// Versions 1 and 2 search by line, 0 and 3 (and any later) by address.
GwQuery gw_query(const o_get_gwuser_i* q) {
    const auto& u = q->o_get_gwuser_i_u;
    switch (q->vers) {
    case 0:
        return query_of(u.v0, false);
    case 1:
        return query_of(u.v1, true);
    case 2:
        return query_of(u.v2, true);
    default:
        return query_of(u.v3, false);
    }
}

GwQuery gw_query(const o_get_gwuser_ll_i* q) {
    const auto& u = q->o_get_gwuser_ll_i_u;
    switch (q->vers) {
    case 0:
        return query_of(u.v0, false);
    case 1:
        return query_of(u.v1, true);
    case 2:
        return query_of(u.v2, true);
    default:
        return query_of(u.v3, false);
    }
}

short put_gwuser(const o_gwuser* rec) {
    o_gwuser user;
    user.vers = 1;
    o_gwuser_v1& u = user.o_gwuser_u.v1;
    o_gwuser_as_v1(rec, &u);
    lower(u.mailaddr);
    char line[256];
    snprintf(line, sizeof line, "o_put_gwuser (%d,%s,%.30s,%s) : ", user.vers, u.gw_type,
             u.mailaddr, u.lineid);
    u.lastacc = (int)jetzt();
    strcat(line, find_gwuser(u.gw_type, u.mailaddr) ? "changed, " : "new, ");
    bool stored = db_put_o_gwuser(&user);
    writelogf("%s%s", line, ok_string(stored));
    return stored ? DONE : WRITE_FAILED;
}

short del_gwuser(const o_del_gwuser_i* q) {
    char address[81];
    copy_text(address, q->o_del_gwuser_i_u.v0.mailaddr);
    lower(address);
    const char* type = q->o_del_gwuser_i_u.v0.gw_type;
    short status = NOT_FOUND;
    if (find_gwuser(type, address)) status = delete_current(T.mailuser) ? DONE : WRITE_FAILED;
    writelogf("o_del_gwuser (%d,%s,%.30s) : %s", q->vers, type, address,
              status == DONE ? "ok" : status == NOT_FOUND ? "entry not found" : "not ok");
    return status;
}

void get_gwuser(const o_get_gwuser_i* q, o_get_gwuser_o* result) {
    memset(result, 0, sizeof *result);
    GwQuery g = gw_query(q);
    int out = g.has_out ? g.requested : 0;
    if (out != 0 && out != 1) {
        result->retcode = OUTPUT_VERSION;
        writelogf("o_get_gwuser(%d) : illegal outputversion, not ok", out);
        return;
    }
    char line[256];
    snprintf(line, sizeof line, "o_get_gwuser(%d,%s,%s,%s) : ", q->vers, g.type, g.key,
             bool_string(g.touch));
    bool found = g.by_line ? find_gwuser_line(g.type, g.key) : find_gwuser(g.type, g.key);
    o_gwuser stored;
    db_get_o_gwuser(&stored);
    if (found) {
        result->retcode = DONE;
        if (g.touch) {
            // Stored with the new time; the reply keeps the time before, so
            // that lookups by line cycle through the line's addresses.
            o_gwuser touched = stored;
            touched.o_gwuser_u.v1.lastacc = (int)jetzt();
            db_put_o_gwuser(&touched);
        }
    } else {
        memset(&stored.o_gwuser_u.v1, 0, sizeof stored.o_gwuser_u.v1);
        result->retcode = NOT_FOUND;
    }
    o_gwuser_from_v1(&stored.o_gwuser_u.v1, out, &result->rec);
    writelogf("%s%s", line, ok_string(found));
}

void get_gwuser_ll(const o_get_gwuser_ll_i* q, o_get_gwuser_ll_o* result) {
    free_previous(xdr_o_get_gwuser_ll_o, result);
    memset(result, 0, sizeof *result);
    GwQuery g = gw_query(q);
    int out = g.has_out ? g.requested : 0;
    if (out != 0 && out != 1) {
        result->retcode = OUTPUT_VERSION;
        writelogf("o_get_gwuser_ll(%d) : illegal outputversion", out);
        return;
    }
    ReplyList<o_get_gwuser_ll_o> reply(result);
    s_str(T.mailuser, "TYPEID", 1, g.type);
    if (g.by_line) {
        s_str(T.mailuser, "LINEID", 1, g.key);
        s_time(T.mailuser, "LASTACC", 1, 0);
    } else {
        s_str(T.mailuser, "MAILADDR", 1, g.key);
    }
    block_list(
        T.mailuser, g.by_line ? 2 : 1, g.count,
        [&] {
            return above_texts(T.mailuser, "TYPEID", g.type, g.by_line ? "LINEID" : "MAILADDR",
                               g.key);
        },
        [&] { return text_is(T.mailuser, "TYPEID", g.type); },
        [&](bool backward) {
            o_gwuser u;
            db_get_o_gwuser(&u);
            o_gwuser_from_v1(&u.o_gwuser_u.v1, out, &reply.add(backward)->rec);
            return true;
        });
    result->retcode = result->count ? DONE : NOT_FOUND;
    writelogf("o_get_gwuser_ll (%d,%s,%.30s,%ld) : %ld entries", q->vers, g.type, g.key,
              (long)g.count, (long)result->count);
}

} // namespace

// ---- gateway users ------------------------------------------------------------------

void* o_put_gwuser_1_svc(void* argument, struct svc_req* request) {
    static short result;
    result = CALLER_NOT_ALLOWED;
    if (!trusted(request, "o_put_gwuser")) return &result;
    result = put_gwuser(static_cast<o_gwuser*>(argument));
    return &result;
}

void* o_del_gwuser_1_svc(void* argument, struct svc_req* request) {
    static short result;
    result = CALLER_NOT_ALLOWED;
    if (!trusted(request, "o_del_gwuser")) return &result;
    result = del_gwuser(static_cast<o_del_gwuser_i*>(argument));
    return &result;
}

void* o_get_gwuser_1_svc(void* argument, struct svc_req*) {
    static o_get_gwuser_o result;
    get_gwuser(static_cast<o_get_gwuser_i*>(argument), &result);
    return &result;
}

void* o_get_gwuser_ll_1_svc(void* argument, struct svc_req*) {
    static o_get_gwuser_ll_o result;
    get_gwuser_ll(static_cast<o_get_gwuser_ll_i*>(argument), &result);
    return &result;
}

// ---- mail users of the first generation ---------------------------------------------

namespace {

void muser_from(const o_get_gwuser_o& g, o_muser* out) {
    memset(out, 0, sizeof *out);
    if (g.retcode != DONE) return;
    copy_text(out->mailaddr, g.rec.o_gwuser_u.v0.mailaddr);
    copy_text(out->lineid, g.rec.o_gwuser_u.v0.lineid);
    out->lastacc = g.rec.o_gwuser_u.v0.lastacc;
}

void muser_list(o_get_gwuser_ll_o& g, o_get_mu_ll_o* out) {
    free_previous(xdr_o_get_mu_ll_o, out);
    memset(out, 0, sizeof *out);
    if (g.retcode != DONE) return;
    ReplyList<o_get_mu_ll_o> reply(out);
    for (o_gwuser_ll* l = g.list; l; l = l->next) {
        auto* node = reply.add();
        copy_text(node->rec.mailaddr, l->rec.o_gwuser_u.v0.mailaddr);
        copy_text(node->rec.lineid, l->rec.o_gwuser_u.v0.lineid);
        node->rec.lastacc = l->rec.o_gwuser_u.v0.lastacc;
    }
}

// A first-generation lookup is the gateway-user request of version 0 (by
// address) or 1 (by line) for the gateway type "OMGW".
template <class V, size_t N> void omgw_version(V& v, char (&field)[N], const char* key) {
    strcpy(v.gw_type, "OMGW");
    copy_text(field, key);
}

void muser_get(int vers, const char* key, bool touch, o_muser* result) {
    static o_get_gwuser_o g;
    o_get_gwuser_i q;
    memset(&q, 0, sizeof q);
    q.vers = vers;
    auto& u = q.o_get_gwuser_i_u;
    if (vers == 0) {
        omgw_version(u.v0, u.v0.mailaddr, key);
        u.v0.touch = touch;
    } else {
        omgw_version(u.v1, u.v1.lineid, key);
        u.v1.touch = touch;
    }
    get_gwuser(&q, &g);
    muser_from(g, result);
}

void muser_get_ll(int vers, const char* start, int count, o_get_mu_ll_o* result) {
    static o_get_gwuser_ll_o g;
    o_get_gwuser_ll_i q;
    memset(&q, 0, sizeof q);
    q.vers = vers;
    auto& u = q.o_get_gwuser_ll_i_u;
    if (vers == 0) {
        omgw_version(u.v0, u.v0.startpos, start);
        u.v0.count = count;
    } else {
        omgw_version(u.v1, u.v1.startpos, start);
        u.v1.count = count;
    }
    get_gwuser_ll(&q, &g);
    muser_list(g, result);
}

} // namespace

void* o_get_muser_addr_1_svc(void* argument, struct svc_req*) {
    static o_muser result;
    writelog("o_get_muser_addr mapped to o_get_gwuser");
    muser_get(0, static_cast<const char*>(argument), true, &result);
    return &result;
}

void* o_get_muser_line_1_svc(void* argument, struct svc_req*) {
    static o_muser result;
    writelog("o_get_muser_line mapped to o_get_gwuser");
    muser_get(1, static_cast<const char*>(argument), false, &result);
    return &result;
}

void* o_get_muser_addr_ll_1_svc(void* argument, struct svc_req*) {
    static o_get_mu_ll_o result;
    auto* req = static_cast<o_get_mu_addr_ll_i*>(argument);
    writelog("o_get_muser_addr_ll mapped to o_get_gwuser_ll");
    muser_get_ll(0, req->startpos, req->count, &result);
    return &result;
}

void* o_get_muser_line_ll_1_svc(void* argument, struct svc_req*) {
    static o_get_mu_ll_o result;
    auto* req = static_cast<o_get_mu_line_ll_i*>(argument);
    writelog("o_get_muser_line_ll mapped to o_get_gwuser_ll");
    muser_get_ll(1, req->startpos, req->count, &result);
    return &result;
}

void* o_put_muser_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* rec = static_cast<o_muser*>(argument);
    result = FALSE;
    writelog("o_put_muser mapped to o_put_gwuser");
    if (!trusted(request, "o_put_muser")) return &result;
    o_gwuser u;
    memset(&u, 0, sizeof u);
    u.vers = 0;
    strcpy(u.o_gwuser_u.v0.gw_type, "OMGW");
    copy_text(u.o_gwuser_u.v0.mailaddr, rec->mailaddr);
    copy_text(u.o_gwuser_u.v0.lineid, rec->lineid);
    u.o_gwuser_u.v0.lastacc = rec->lastacc;
    result = put_gwuser(&u) == DONE ? TRUE : FALSE;
    return &result;
}

void* o_del_muser_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = FALSE;
    writelog("o_del_muser mapped to o_del_gwuser");
    if (!trusted(request, "o_del_muser")) return &result;
    o_del_gwuser_i q;
    memset(&q, 0, sizeof q);
    q.vers = 0;
    strcpy(q.o_del_gwuser_i_u.v0.gw_type, "OMGW");
    copy_text(q.o_del_gwuser_i_u.v0.mailaddr, static_cast<const char*>(argument));
    result = del_gwuser(&q) == DONE ? TRUE : FALSE;
    return &result;
}

// ---- reply addresses ------------------------------------------------------------------

namespace {

bool find_reply(int nettype, const char* tsi, const char* userid, const char* alphaid) {
    s_int(T.replyadd, "NETTYPE", 1, nettype);
    s_str(T.replyadd, "TSI", 1, tsi);
    s_str(T.replyadd, "USERID", 1, userid);
    s_str(T.replyadd, "ALPHAID", 1, alphaid);
    return ReadKey(T.replyadd, 1, 0) == 0;
}

// "user@server" when a user is named.
void append_user(char* line, const char* userid, const char* alphaid) {
    if (userid[0]) sprintf(line + strlen(line), "%s@%s", userid, alphaid);
}

} // namespace

void* o_get_reply_addr_1_svc(void* argument, struct svc_req*) {
    static o_get_reply_addr_o result;
    auto* q = static_cast<o_get_reply_addr_i*>(argument);
    const o_get_reply_addr_i_v0& r = q->o_get_reply_addr_i_u.v0;
    memset(&result, 0, sizeof result);
    result.retcode = NOT_FOUND;
    char line[256];
    snprintf(line, sizeof line, "o_get_reply_addr (%u%s%s,", (unsigned)q->vers,
             utNtGetNtStr(r.nettype), r.tsi);
    append_user(line, r.userid, r.alphaid);
    strcat(line, ") : ");
    if (find_reply(r.nettype, r.tsi, r.userid, r.alphaid)) {
        db_get_o_reply_addr(&result.rec);
        o_reply_addr touched = result.rec;
        touched.o_reply_addr_u.v0.lastaccess = (int)jetzt();
        db_put_o_reply_addr(&touched);
        result.retcode = DONE;
    }
    writelogf("%s%s", line, ok_string(result.retcode == DONE));
    return &result;
}

void* o_put_reply_addr_1_svc(void* argument, struct svc_req* request) {
    static short result;
    result = CALLER_NOT_ALLOWED;
    if (!trusted(request, "o_put_reply_addr")) return &result;
    auto* q = static_cast<o_put_reply_addr_i*>(argument);
    o_put_reply_addr_i_v0 r = q->o_put_reply_addr_i_u.v0;
    if (!r.userid[0]) r.alphaid[0] = '\0';
    char line[512];
    snprintf(line, sizeof line, "o_put_reply_addr (%d,%s%s,", q->vers, utNtGetNtStr(r.nettype),
             r.tsi);
    append_user(line, r.userid, r.alphaid);
    sprintf(line + strlen(line), ",%s,%s) : ", r.phone, bool_string(r.barred));
    bool with_user = r.userid[0] && r.direntry[0];
    result = DONE;
    bool store = false;
    o_reply_addr rec;
    memset(&rec, 0, sizeof rec);
    o_reply_addr_v0& a = rec.o_reply_addr_u.v0;
    if (!r.barred && !r.phone[0] && !with_user) {
        strcat(line, "missing phone, ");
        result = NUMBER_MISSING;
    } else if (!check_tsi_valid(r.tsi, line)) {
        result = OUTPUT_VERSION;
    } else {
        long now = jetzt();
        bool known = find_reply(r.nettype, r.tsi, r.userid, r.alphaid);
        if (known) {
            db_get_o_reply_addr(&rec);
        } else {
            a.nettype = r.nettype;
            copy_text(a.tsi, r.tsi);
            copy_text(a.userid, r.userid);
            copy_text(a.alphaid, r.alphaid);
        }
        a.lastaccess = (int)now;
        const char* number = with_user ? r.direntry : r.phone;
        a.barred = FALSE;
        if (!known && r.barred) {
            strcat(line, "barred, ");
            a.match = 0;
            a.count = -1;
            store = true;
        } else if (!known) {
            int score = check_tsi_match(r.tsi, r.phone);
            writelogf("o_put_reply_addr : %s => match = %d", r.phone, score);
            a.match = (short)score;
            if (score >= MATCH_NEEDED) {
                strcat(line, "new, ");
                a.count = 1;
                store = true;
            } else {
                strcat(line, "ignore bad match, ");
                result = NOT_LEARNT;
            }
        } else if (r.barred) {
            strcat(line, "barred, ");
            a.count = a.count <= 0 ? a.count - 1 : -1;
            a.barred = a.count < BARRED_BELOW ? TRUE : FALSE;
            a.match = 0;
            store = true;
        } else if ((with_user && strcmp(a.phone, r.direntry) == 0) ||
                   strcmp(a.phone, r.phone) == 0) {
            strcat(line, "inc count, ");
            if (a.count < 0) {
                a.count = 1;
                a.match = (short)check_tsi_match(r.tsi, r.phone);
            } else {
                a.count++;
            }
            store = true;
        } else {
            int score = check_tsi_match(r.tsi, r.phone);
            writelogf("o_put_reply_addr : %s, match=%d => %s, match=%d", a.phone, a.match,
                      r.phone, score);
            if (a.match < score) {
                sprintf(line + strlen(line), "overwrite (%s), ", a.phone);
                a.count = 1;
                a.match = (short)score;
                store = true;
            } else {
                strcat(line, "ignore lower match, ");
                result = NOT_LEARNT;
            }
        }
        if (store) {
            copy_text(a.phone, number);
            db_put_o_reply_addr(&rec);
        }
    }
    writelogf("%s%s", line, ok_string(store));
    return &result;
}

void* o_del_reply_addr_1_svc(void* argument, struct svc_req* request) {
    static short result;
    result = CALLER_NOT_ALLOWED;
    if (!trusted(request, "o_del_reply_addr")) return &result;
    auto* q = static_cast<o_del_reply_addr_i*>(argument);
    o_del_reply_addr_i_v0 r = q->o_del_reply_addr_i_u.v0;
    if (!r.userid[0]) r.alphaid[0] = '\0';
    char line[256];
    snprintf(line, sizeof line, "o_del_reply_addr (%d%s%s,", q->vers, utNtGetNtStr(r.nettype),
             r.tsi);
    append_user(line, r.userid, r.alphaid);
    strcat(line, ") : ");
    result = NOT_FOUND;
    if (find_reply(r.nettype, r.tsi, r.userid, r.alphaid) && DeleteKey(T.replyadd) == 0)
        result = DONE;
    writelogf("%s%s", line, result == DONE ? "ok" : "entry not found");
    return &result;
}

namespace {

// The start of a listing of reply addresses, by the key of its version.
struct ReplyStart {
    int vers;
    int nettype;
    const char* tsi;
    const char* userid;
    const char* alphaid;
    long lastacc;
    char barred;
};

// Whether the current record lies above the start of the listing's key.
bool reply_above_start(const ReplyStart* ctx) {
    int nt = l_int(T.replyadd, "NETTYPE", 1);
    if (nt != ctx->nettype) return nt > ctx->nettype;
    char tsi[32];
    l_str(T.replyadd, "TSI", 1, tsi);
    if (ctx->vers == 1) {
        long t = l_time(T.replyadd, "LASTACC", 1);
        if (t != ctx->lastacc) return t > ctx->lastacc;
        return strcmp(tsi, ctx->tsi) > 0;
    }
    if (ctx->vers == 2) {
        char b = l_char(T.replyadd, "BARRED", 1);
        if (b != ctx->barred) return (unsigned char)b > (unsigned char)ctx->barred;
        return strcmp(tsi, ctx->tsi) > 0;
    }
    int cmp = strcmp(tsi, ctx->tsi);
    if (cmp != 0) return cmp > 0;
    char u[16], a[64];
    l_str(T.replyadd, "USERID", 1, u);
    l_str(T.replyadd, "ALPHAID", 1, a);
    cmp = strcmp(u, ctx->userid);
    if (cmp != 0) return cmp > 0;
    return strcmp(a, ctx->alphaid) > 0;
}

} // namespace

void* o_get_reply_addr_ll_1_svc(void* argument, struct svc_req*) {
    static o_get_reply_addr_ll_o result;
    free_previous(xdr_o_get_reply_addr_ll_o, &result);
    memset(&result, 0, sizeof result);
    auto* q = static_cast<o_get_reply_addr_ll_i*>(argument);
    ReplyStart ctx{};
    ctx.vers = q->vers;
    ctx.userid = "";
    ctx.alphaid = "";
    int count = 0, key = 1;
    char line[256];
    snprintf(line, sizeof line, "o_get_reply_addr_ll (%d,", q->vers);
    if (q->vers == 0) {
        const auto& r = q->o_get_reply_addr_ll_i_u.v0;
        ctx.nettype = r.nettype;
        ctx.tsi = r.tsi;
        ctx.userid = r.userid;
        ctx.alphaid = r.userid[0] ? r.alphaid : "";
        count = r.count;
        sprintf(line + strlen(line), "%s%s,", utNtGetNtStr(r.nettype), r.tsi);
        append_user(line, r.userid, r.alphaid);
        sprintf(line + strlen(line), ",%d", count);
        s_int(T.replyadd, "NETTYPE", 1, ctx.nettype);
        s_str(T.replyadd, "TSI", 1, ctx.tsi);
        s_str(T.replyadd, "USERID", 1, ctx.userid);
        s_str(T.replyadd, "ALPHAID", 1, ctx.alphaid);
    } else if (q->vers == 1) {
        const auto& r = q->o_get_reply_addr_ll_i_u.v1;
        ctx.nettype = r.nettype;
        ctx.lastacc = r.lastaccess;
        ctx.tsi = r.tsi;
        count = r.count;
        key = 2;
        sprintf(line + strlen(line), "%s,%ld,%s,%d", utNtGetNtStr(r.nettype), (long)r.lastaccess,
                r.tsi, count);
        s_int(T.replyadd, "NETTYPE", 1, ctx.nettype);
        s_time(T.replyadd, "LASTACC", 1, ctx.lastacc);
        s_str(T.replyadd, "TSI", 1, ctx.tsi);
    } else {
        const auto& r = q->o_get_reply_addr_ll_i_u.v2;
        ctx.nettype = r.nettype;
        ctx.barred = j_n(r.barred);
        ctx.tsi = r.tsi;
        count = r.count;
        key = 3;
        sprintf(line + strlen(line), "%s,%c,%s,%d", utNtGetNtStr(r.nettype), ctx.barred, r.tsi,
                count);
        s_int(T.replyadd, "NETTYPE", 1, ctx.nettype);
        s_Char(T.replyadd, "BARRED", 1, ctx.barred);
        s_str(T.replyadd, "TSI", 1, ctx.tsi);
    }
    strcat(line, ") : ");
    ReplyList<o_get_reply_addr_ll_o> reply(&result);
    block_list(
        T.replyadd, key, count, [&] { return reply_above_start(&ctx); }, [] { return true; },
        [&](bool backward) {
            db_get_o_reply_addr(&reply.add(backward)->rec);
            return true;
        });
    result.retcode = result.count ? DONE : NOT_FOUND;
    writelogf("%s%ld entries", line, (long)result.count);
    return &result;
}

} // namespace omega
