// alpha's one connection to omega: the call wrapper that reconnects once
// after a lost connection, the back-off while omega is away (which also
// rests the dispatch cycle), the ten-minute cache of omega's configuration
// entries and the wrappers of the omega procedures alpha needs itself.
#include <cstring>
#include <string>
#include <vector>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "proto/logclient.h"
#include "server.h"

CLIENT* omega_clnt_var = nullptr;
long omega_version = 0;
long omega_low = 0;
int omega_err_count = 0;
long omega_next_try = 0;
long omega_next_msg = 0;
int omega_first_failure_reported = 0;
long (*omega_clock)() = jetzt;

namespace {

struct CacheEntry {
    std::string name;
    char value[81];
    long expiry;
};
std::vector<CacheEntry> config_cache;

void both(int severity, const char* text) {
    writelog(text);
    write_log(severity, 14, text);
}

bool lost_connection(clnt_stat st) {
    switch (st) {
    case RPC_CANTSEND:
    case RPC_CANTRECV:
    case RPC_TIMEDOUT:
    case RPC_SYSTEMERROR:
    case RPC_PMAPFAILURE:
    case RPC_PROGNOTREGISTERED:
    case RPC_FAILED:
        return true;
    default:
        return false;
    }
}

void append_rpc_error(CLIENT* c, char* log, size_t logsize) {
    rpc_err e;
    clnt_geterr(c, &e);
    logcat(log, logsize, "%s (%d),", clnt_sperrno(e.re_status), static_cast<int>(e.re_status));
}

void drop_handle() {
    if (omega_clnt_var) qx_clnt_destroy(omega_clnt_var);
    omega_clnt_var = nullptr;
}

template <size_t N> void copy_id(char (&to)[N], const char* from) {
    my_strncpy(to, from ? from : "", (N) - 1);
}

} // namespace

CLIENT* OpenOmega(const char* host) {
    return qx_clnt_create(host, OMEGA_PROG_BASE, 1);
}

CLIENT* OpenNue() {
    return qx_clnt_create(localhost(), NUE_PROG_BASE, 1);
}

CLIENT* omega_clnt() {
    if (omega_clnt_var) return omega_clnt_var;
    const char* host = omegahost();
    omega_clnt_var = OpenOmega(host);
    long now = omega_clock();
    char text[256];
    if (omega_clnt_var) {
        snprintf(text, sizeof text, "$a_reconnecting_omega:: %s", host);
        both(1, text);
        snprintf(text, sizeof text, "$again_responding:: OMEGA@%s", host);
        both(0, text);
        omega_first_failure_reported = 0;
        return omega_clnt_var;
    }
    if (now >= omega_next_msg) {
        snprintf(text, sizeof text, "$a_reconnecting_omega:: %s", host);
        both(1, text);
        snprintf(text, sizeof text, "$still_not_responding: : OMEGA@%s", host);
        both(3, text);
        omega_next_msg = now + (omega_first_failure_reported ? 600 : 60);
        omega_first_failure_reported = 1;
    }
    return nullptr;
}

int provide_omega(char* log, size_t logsize) {
    bool ok = omega_clnt_var != nullptr;
    long now = omega_clock();
    if (!ok) {
        if (omega_next_try == 0 || omega_next_try <= now) {
            ok = omega_clnt() != nullptr;
            if (!ok) {
                logcat(log, logsize, "no omega connection, ");
                if (omega_err_count < 10) omega_err_count++;
                if (omega_err_count == 5) {
                    put_board(0, "FAXADM", "$a_no_omega_connection:");
                    CreateBoardEvents(0);
                }
                if (omega_err_count < 5)
                    omega_next_try = 0;
                else if (omega_err_count < 10)
                    omega_next_try = now + 10;
                else
                    omega_next_try = now + 60;
            }
        } else {
            logcat(log, logsize, "no omega connection, ");
        }
    }
    if (ok) {
        omega_next_try = 0;
        omega_err_count = 0;
        omega_next_msg = 0;
        dispatch_active = dispatch_active_copy;
    } else {
        dispatch_active = 0;
    }
    if (debug_level >= 10)
        writelogf("provide_omega : error count = %d, %s", omega_err_count, ok_string(ok));
    return ok ? 1 : 0;
}

int o_call_raw(void** result, void* (*stub)(void*, CLIENT*), void* arg, char* log, size_t logsize) {
    *result = nullptr;
    if (omega_clnt_var) {
        *result = stub(arg, omega_clnt_var);
        if (!*result) {
            rpc_err e;
            clnt_geterr(omega_clnt_var, &e);
            append_rpc_error(omega_clnt_var, log, logsize);
            if (lost_connection(e.re_status)) drop_handle();
        }
    }
    if (!omega_clnt_var) {
        if (omega_clnt()) {
            *result = stub(arg, omega_clnt_var);
            if (!*result) append_rpc_error(omega_clnt_var, log, logsize);
        }
    }
    if (!omega_clnt_var) logcat(log, logsize, "omega connection lost, ");
    return omega_clnt_var && *result ? 1 : 0;
}

void init_config_cache() {
    config_cache.clear();
}

int get_config(const char* name, char* value, char* log, size_t logsize) {
    if (!provide_omega(log, logsize)) return 0;
    str10 key;
    copy_id(key, name);
    char* r = nullptr;
    if (!o_call(&r, o_get_config_1, static_cast<char*>(key), log, logsize)) return 0;
    my_strncpy(value, r, (81) - 1);
    return 1;
}

int get_config_cached(const char* name, int force, char* value, char* log, size_t logsize) {
    std::string key = std::string(name).substr(0, 10);
    CacheEntry* e = nullptr;
    for (CacheEntry& c : config_cache)
        if (c.name == key) e = &c;
    if (!e) {
        config_cache.push_back(CacheEntry{key, "", 0});
        e = &config_cache.back();
    }
    int rc = 1;
    if (force || e->expiry <= jetzt()) {
        char fresh[81];
        if (get_config(key.c_str(), fresh, log, logsize)) {
            my_strncpy(e->value, fresh, (sizeof e->value) - 1);
            e->expiry = jetzt() + 600;
        } else {
            rc = 0;
        }
    }
    my_strncpy(value, e->value, (81) - 1);
    return rc;
}

bool get_config_bool(const char* name, char* log, size_t logsize) {
    char value[81];
    char err[256] = "";
    if (!get_config_cached(name, 0, value, err, sizeof err)) {
        logcat(log, logsize, "%s", err);
        return false;
    }
    return value[0] == 'J' || value[0] == 'j' || value[0] == 'Y' || value[0] == 'y';
}

int get_o_compat(long* low, long* high, char* log, size_t logsize) {
    if (!provide_omega(log, logsize)) return 0;
    compat_o* r = nullptr;
    if (!o_call(&r, o_get_compat_1, static_cast<void*>(nullptr), log, logsize)) return 0;
    *low = r->low;
    *high = r->high;
    return 1;
}

int get_o_alpha(const char* host, o_alpha* out, char* log, size_t logsize) {
    if (!provide_omega(log, logsize)) return 0;
    str35 key;
    copy_id(key, host);
    o_alpha* r = nullptr;
    if (!o_call(&r, o_get_alpha_1, static_cast<char*>(key), log, logsize)) return 0;
    *out = *r;
    if (!out->alphaid[0]) {
        logcat(log, logsize, "unknown alpha (%s), ", key);
        return 0;
    }
    return 1;
}

int get_o_user(const char* host, const char* user, o_user* out, char* log, size_t logsize) {
    if (!provide_omega(log, logsize)) return 0;
    o_get_user_i q;
    memset(&q, 0, sizeof q);
    copy_id(q.alphaid, host);
    copy_id(q.userid, user);
    o_user* r = nullptr;
    if (!o_call(&r, o_get_user_1, &q, log, logsize)) return 0;
    if (!r->userid[0]) {
        logcat(log, logsize, "unknown user (%s@%s), ", user, host);
        return 0;
    }
    *out = *r;
    return 1;
}

int get_faxl(const char* line, o_faxl* out, char* log, size_t logsize) {
    if (!provide_omega(log, logsize)) return 0;
    str10 key;
    copy_id(key, line);
    o_faxl* r = nullptr;
    if (!o_call(&r, o_get_faxl_1, static_cast<char*>(key), log, logsize)) return 0;
    *out = *r;
    return 1;
}

int get_faxl_new(const char* line, o_faxl_new* out, char* log, size_t logsize) {
    if (!provide_omega(log, logsize)) return 0;
    o_get_faxl_new_i q;
    memset(&q, 0, sizeof q);
    q.vers = 0;
    copy_id(q.o_get_faxl_new_i_u.v0.lineid, line);
    o_get_faxl_new_o* r = nullptr;
    if (!o_call(&r, o_get_faxl_new_1, &q, log, logsize)) return 0;
    if (r->retcode != 0) return 0;
    *out = r->rec;
    return 1;
}

bool check_adm_pw(const char* password, char* log, size_t logsize) {
    if (!provide_omega(log, logsize)) return false;
    str20 key;
    copy_id(key, password);
    int* r = nullptr;
    if (!o_call(&r, o_check_admpw_1, static_cast<char*>(key), log, logsize)) return false;
    if (*r != 0) {
        logcat(log, logsize, "wrong ADM password, ");
        return false;
    }
    return true;
}

int get_config_ll_base(const char* name, int first, int count, int flag, o_get_config_ll_o* out,
                       char* log, size_t logsize) {
    if (!provide_omega(log, logsize)) return 0;
    o_get_config_ll_i q;
    memset(&q, 0, sizeof q);
    q.vers = 0;
    copy_id(q.o_get_config_ll_i_u.v0.basename, name);
    q.o_get_config_ll_i_u.v0.pos = static_cast<short>(first);
    q.o_get_config_ll_i_u.v0.anz = static_cast<short>(count);
    q.o_get_config_ll_i_u.v0.skipempty = flag != 0;
    char err[256] = "";
    o_get_config_ll_o* r = nullptr;
    if (!o_call(&r, o_get_config_ll_1, &q, err, sizeof err)) {
        writelogf("get_config_ll_base : %s", err);
        logcat(log, logsize, "%s", err);
        return 0;
    }
    *out = *r;
    return 1;
}

int get_config_ll_all(const char* name, int count, int flag, o_get_config_ll_o* out, char* log,
                      size_t logsize) {
    if (!provide_omega(log, logsize)) return 0;
    o_get_config_ll_i q;
    memset(&q, 0, sizeof q);
    q.vers = 1;
    copy_id(q.o_get_config_ll_i_u.v1.startpos, name);
    q.o_get_config_ll_i_u.v1.anz = static_cast<short>(count);
    q.o_get_config_ll_i_u.v1.protect = flag != 0;
    char err[256] = "";
    o_get_config_ll_o* r = nullptr;
    if (!o_call(&r, o_get_config_ll_1, &q, err, sizeof err)) {
        writelogf("get_config_ll_all : %s", err);
        logcat(log, logsize, "%s", err);
        return 0;
    }
    *out = *r;
    return 1;
}

int get_tebul(const char* user, const char* book, const char* entry, o_tebul* out, char* log,
              size_t logsize, bool* unreachable) {
    if (unreachable) *unreachable = true;
    if (!provide_omega(log, logsize)) return 0;
    o_get_tebul_i q;
    memset(&q, 0, sizeof q);
    copy_id(q.userh, localhostname());
    copy_id(q.useru, user);
    copy_id(q.tbuchid, book);
    copy_id(q.telid, entry);
    q.execute = true;
    o_tebul* r = nullptr;
    if (!o_call(&r, o_get_tebul_1, &q, log, logsize)) return 0;
    if (unreachable) *unreachable = false;
    if (!r->telid[0]) {
        logcat(log, logsize, "tebul not found, ");
        return 0;
    }
    *out = *r;
    return 1;
}

int put_tebul(const char* host, const char* user, const o_tebul* entry, char* log, size_t logsize) {
    if (!provide_omega(log, logsize)) return 0;
    o_put_tebul_i q;
    memset(&q, 0, sizeof q);
    copy_id(q.userh, host);
    copy_id(q.useru, user);
    q.rec = *entry;
    bool_t* r = nullptr;
    if (!o_call(&r, o_put_tebul_1, &q, log, logsize)) return 0;
    return *r ? 1 : 0;
}

int lookup_tsi(const char* tsi, const char* selection, int checkall, o_tebul* hit, char* log,
               size_t logsize) {
    if (!provide_omega(log, logsize)) return 0;
    o_lookup_tsi_i q;
    memset(&q, 0, sizeof q);
    copy_id(q.tsi, tsi);
    copy_id(q.phonedir, selection);
    q.checkall = checkall != 0;
    o_lookup_tsi_o* r = nullptr;
    if (!o_call(&r, o_lookup_tsi_1, &q, log, logsize)) return 0;
    if (r->retcode != 0) return 0;
    *hit = r->rec;
    return 1;
}

int put_reply_addr(int nettype, const char* tsi, const char* user, const char* host,
                   const char* direntry, const char* phone, int barred, char* log, size_t logsize) {
    if (!provide_omega(log, logsize)) return 0;
    o_put_reply_addr_i q;
    memset(&q, 0, sizeof q);
    q.vers = 0;
    o_put_reply_addr_i_v0& v = q.o_put_reply_addr_i_u.v0;
    v.nettype = static_cast<short>(nettype);
    copy_id(v.tsi, tsi);
    copy_id(v.userid, user);
    copy_id(v.alphaid, host);
    copy_id(v.direntry, direntry);
    copy_id(v.phone, phone);
    v.barred = barred != 0;
    short* r = nullptr;
    if (!o_call(&r, o_put_reply_addr_1, &q, log, logsize)) return 0;
    return *r == 0 ? 1 : 0;
}

int search_barcode(const char* barcode, o_user* out, char* log, size_t logsize,
                   bool* answered) {
    if (answered) *answered = false;
    if (!provide_omega(log, logsize)) return 0;
    str20 key;
    copy_id(key, barcode);
    o_user* r = nullptr;
    if (!o_call(&r, o_search_bar_1, static_cast<char*>(key), log, logsize)) return 0;
    if (answered) *answered = true;
    *out = *r;
    return out->userid[0] ? 1 : 0;
}

int apply_route(const char* line, const char* called, o_apply_route_new_o_v0* route, char* log,
                size_t logsize) {
    if (!provide_omega(log, logsize)) return 0;
    o_apply_route_new_i q;
    memset(&q, 0, sizeof q);
    if (omega_version > 6) {
        q.vers = 1;
        copy_id(q.o_apply_route_new_i_u.v1.lineid, line);
        copy_id(q.o_apply_route_new_i_u.v1.tsi, called);
    } else {
        if (strlen(line) > 10) {
            logcat(log, logsize, "unsupported long lineid (old omega), ");
            return 0;
        }
        q.vers = 0;
        copy_id(q.o_apply_route_new_i_u.v0.lineid, line);
        copy_id(q.o_apply_route_new_i_u.v0.tsi, called);
    }
    o_apply_route_new_o* r = nullptr;
    if (!o_call(&r, o_apply_route_new_1, &q, log, logsize)) return 0;
    if (r->vers != 0) return 0;
    *route = r->o_apply_route_new_o_u.v0;
    return route->retcode == 0 ? 1 : 0;
}
