// Document, line and print servers, printers, the configuration table, the
// host check and the admin password.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "db.h"
#include "family.h"
#include "omega.h"
#include "procs.h"
#include "proto/logclient.h"
#include "stdenv/mvk_crypt.h"
#include "stdenv/srvreg.h"

namespace omega {

namespace {

const TableFamily<o_alpha, o_get_alpha_ll_o> alphas{.name = "alpha",
                                                    .table = &Tables::alpha,
                                                    .key = "ALPHAID",
                                                    .get = db_get_o_alpha,
                                                    .put = db_put_o_alpha,
                                                    .key_of = [](o_alpha* r) { return r->alphaid; },
                                                    .xdr_list = xdr_o_get_alpha_ll_o,
    .changed = refresh_trusted_tables};
const TableFamily<o_theta, o_get_theta_ll_o> thetas{.name = "theta",
                                                    .table = &Tables::theta,
                                                    .key = "THETAID",
                                                    .get = db_get_o_theta,
                                                    .put = db_put_o_theta,
                                                    .key_of = [](o_theta* r) { return r->thetaid; },
                                                    .xdr_list = xdr_o_get_theta_ll_o,
    .changed = refresh_trusted_tables};
const TableFamily<o_pi, o_get_pi_ll_o> pis{.name = "pi",
                                           .table = &Tables::pi,
                                           .key = "PIID",
                                           .get = db_get_o_pi,
                                           .put = db_put_o_pi,
                                           .key_of = [](o_pi* r) { return r->piid; },
                                           .xdr_list = xdr_o_get_pi_ll_o,
    .changed = refresh_trusted_tables};

} // namespace

void* o_put_alpha_1_svc(void* a, struct svc_req* r) {
    static bool_t res;
    return alphas.do_put(static_cast<o_alpha*>(a), r, &res);
}
void* o_get_alpha_1_svc(void* a, struct svc_req*) {
    static o_alpha res;
    return alphas.do_get(static_cast<const char*>(a), &res);
}
void* o_get_alpha_ll_1_svc(void*, struct svc_req*) {
    static o_get_alpha_ll_o res;
    return alphas.do_list(&res);
}
void* o_del_alpha_1_svc(void* a, struct svc_req* r) {
    static bool_t res;
    return alphas.do_del(static_cast<const char*>(a), r, &res);
}
void* o_put_theta_1_svc(void* a, struct svc_req* r) {
    static bool_t res;
    return thetas.do_put(static_cast<o_theta*>(a), r, &res);
}
void* o_get_theta_1_svc(void* a, struct svc_req*) {
    static o_theta res;
    return thetas.do_get(static_cast<const char*>(a), &res);
}
void* o_get_theta_ll_1_svc(void*, struct svc_req*) {
    static o_get_theta_ll_o res;
    return thetas.do_list(&res);
}
void* o_del_theta_1_svc(void* a, struct svc_req* r) {
    static bool_t res;
    return thetas.do_del(static_cast<const char*>(a), r, &res);
}
void* o_put_pi_1_svc(void* a, struct svc_req* r) {
    static bool_t res;
    return pis.do_put(static_cast<o_pi*>(a), r, &res);
}
void* o_get_pi_1_svc(void* a, struct svc_req*) {
    static o_pi res;
    return pis.do_get(static_cast<const char*>(a), &res);
}
void* o_get_pi_ll_1_svc(void*, struct svc_req*) {
    static o_get_pi_ll_o res;
    return pis.do_list(&res);
}
void* o_del_pi_1_svc(void* a, struct svc_req* r) {
    static bool_t res;
    return pis.do_del(static_cast<const char*>(a), r, &res);
}

// ---- printers ----------------------------------------------------------------

namespace {

// Printers named with a leading "." are internal: lists leave them out.
bool get_visible_printer(o_printer& p) {
    db_get_o_printer(&p);
    return p.printid[0] != '.';
}

const TableFamily<o_printer, o_get_printer_ll_o> printers{
    .name = "printer",
    .table = &Tables::printer,
    .key = "PRINTID",
    .get = db_get_o_printer,
    .put = db_put_o_printer,
    .key_of = [](o_printer* r) { return r->printid; },
    .xdr_list = xdr_o_get_printer_ll_o,
    .hidden = [](const o_printer* r) { return r->printid[0] == '.'; }};

} // namespace

void* o_put_printer_1_svc(void* a, struct svc_req* r) {
    static bool_t res;
    return printers.do_put(static_cast<o_printer*>(a), r, &res);
}

void* o_get_printer_1_svc(void* a, struct svc_req*) {
    static o_printer res;
    return printers.do_get(static_cast<const char*>(a), &res);
}

void* o_get_printer_ll_1_svc(void*, struct svc_req*) {
    static o_get_printer_ll_o res;
    return printers.do_list(&res);
}

void* o_get_printer_llb_1_svc(void* argument, struct svc_req*) {
    static o_get_printer_llb_o result;
    free_previous(xdr_o_get_printer_llb_o, &result);
    memset(&result, 0, sizeof result);
    auto* req = static_cast<o_get_printer_llb_i*>(argument);
    text_key_block(T.printer, "PRINTID", req->startpos, req->count, &result, get_visible_printer);
    writelogf("o_get_printer_llb (%s) : %ld entries", req->startpos, (long)result.count);
    return &result;
}

void* o_del_printer_1_svc(void* a, struct svc_req* r) {
    static bool_t res;
    return printers.do_del(static_cast<const char*>(a), r, &res);
}

// ---- configuration -------------------------------------------------------------

void* o_get_config_1_svc(void* argument, struct svc_req*) {
    static str80 result;
    char name[11];
    config_name(static_cast<const char*>(argument), name);
    o_config c;
    get_config_cached(name, &c);
    strcpy(result, c.value);
    writelogf("o_get_config (%s) : ok", name);
    return result;
}

void* o_put_config_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* rec = static_cast<o_config*>(argument);
    result = FALSE;
    if (!trusted(request, "o_put_config")) return &result;
    o_config c;
    memset(&c, 0, sizeof c);
    config_name(rec->name, c.name);
    char line[128];
    snprintf(line, sizeof line, "o_put_config (%s) : ", c.name);
    o_config stored;
    get_config(c.name, &stored);
    if (stored.protect) {
        strcat(line, "protected, ");
    } else {
        copy_text(c.value, rec->value);
        c.protect = FALSE; // omega never sets the flag itself
        result = db_put_o_config(&c) ? TRUE : FALSE;
    }
    writelogf("%s%s", line, ok_string(result));
    return &result;
}

void* o_del_config_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = FALSE;
    if (!trusted(request, "o_del_config")) return &result;
    char name[11];
    config_name(static_cast<const char*>(argument), name);
    char text[64];
    snprintf(text, sizeof text, "o_del_config (%s)", name);
    writelog(text);
    write_log(1, 8, text);
    o_config stored;
    get_config(name, &stored);
    if (stored.protect) {
        // Protected entries stay, emptied; the caller counts that as done.
        stored.value[0] = '\0';
        result = db_put_o_config(&stored) ? TRUE : FALSE;
    } else if (find_key(T.config, "NAME", name)) {
        result = delete_current(T.config) ? TRUE : FALSE;
    }
    return &result;
}

void* o_get_config_ll_1_svc(void* argument, struct svc_req*) {
    static o_get_config_ll_o result;
    free_previous(xdr_o_get_config_ll_o, &result);
    memset(&result, 0, sizeof result);
    result.retcode = 25;
    auto* req = static_cast<o_get_config_ll_i*>(argument);
    char prefix[128];
    ReplyList<o_get_config_ll_o> reply(&result);
    if (req->vers == 0) {
        const o_get_config_ll_i_v0& q = req->o_get_config_ll_i_u.v0;
        char base[11];
        config_name(q.basename, base);
        snprintf(prefix, sizeof prefix, "o_get_config_ll (%d,%s,%d,%d,%s) : ", req->vers, base,
                 q.pos, q.anz, bool_string(q.skipempty));
        for (long i = q.pos; i < (long)q.pos + q.anz; i++) {
            char name[32];
            snprintf(name, sizeof name, "%s%ld", base, i);
            if (strlen(name) > 10) break;
            o_config c;
            get_config(name, &c);
            if (!q.skipempty && !c.value[0]) break;
            reply.add()->rec = c;
        }
    } else if (req->vers == 1) {
        const o_get_config_ll_i_v1& q = req->o_get_config_ll_i_u.v1;
        char start[11];
        config_name(q.startpos, start);
        char protect = j_n(q.protect);
        snprintf(prefix, sizeof prefix, "o_get_config_ll (%d,%s,%d,%s) : ", req->vers, start, q.anz,
                 bool_string(q.protect));
        s_Char(T.config, "PROTECT", 1, protect);
        s_str(T.config, "NAME", 1, start);
        block_list(
            T.config, 2, q.anz,
            [&] {
                char name[16];
                l_str(T.config, "NAME", 1, name);
                return l_char(T.config, "PROTECT", 1) != protect || strcmp(name, start) > 0;
            },
            [&] { return l_char(T.config, "PROTECT", 1) == protect; },
            [&](bool backward) {
                // Internal entries ("_admpw" holds the password hash) never
                // leave omega.
                o_config c;
                db_get_o_config(&c);
                if (c.name[0] == '_') return false;
                reply.add(backward)->rec = c;
                return true;
            });
    } else {
        snprintf(prefix, sizeof prefix, "o_get_config_ll (%d) : ", req->vers);
    }
    if (result.count > 0) result.retcode = 0;
    writelogf("%s%d entries", prefix, result.count);
    return &result;
}

// ---- host check and admin password -----------------------------------------------

void* o_hostcheck_1_svc(void* argument, struct svc_req*) {
    static bool_t result;
    const char* host = static_cast<const char*>(argument);
    result = hostcheck(host) ? TRUE : FALSE;
    writelogf("o_hostcheck (%s) : %c", host, j_n(result));
    return &result;
}

namespace {

constexpr int PW_OK = 0;
constexpr int PW_WRONG = 8;
const char ADMPW[] = "_admpw";

// Failed password checks per caller: after PW_FAILS_PER_MINUTE failures
// within a minute the caller's further checks fail unexamined until the
// minute is over, so that a dictionary cannot be run against the server.
constexpr int PW_FAILS_PER_MINUTE = 5;
constexpr time_t PW_WINDOW = 60;
struct Failures {
    time_t since = 0;
    int count = 0;
};
std::map<std::string, Failures> pw_failures;

bool pw_blocked(const char* caller) {
    auto it = pw_failures.find(caller);
    if (it == pw_failures.end()) return false;
    if (time(nullptr) - it->second.since >= PW_WINDOW) {
        pw_failures.erase(it);
        return false;
    }
    return it->second.count >= PW_FAILS_PER_MINUTE;
}

void pw_failed(const char* procedure, const char* caller) {
    Failures& f = pw_failures[caller];
    time_t now = time(nullptr);
    if (f.count == 0 || now - f.since >= PW_WINDOW) f = Failures{now, 0};
    f.count++;
    writef_log(3, 8, "omega: %s : wrong password from %s", procedure, caller);
}

void admpw_hash(const char* password, char* out) {
    char pw[21];
    copy_text(pw, password);
    mvk_cryptpw(mvk_key_word(), localhostname(), pw, out);
}

bool store_admpw(const o_config& stored, const char* hash) {
    o_config c = stored;
    strcpy(c.name, ADMPW);
    copy_text(c.value, hash);
    return db_put_o_config(&c);
}

} // namespace

void* o_cha_admpw_1_svc(void* argument, struct svc_req* request) {
    static int result;
    result = PW_WRONG;
    auto* req = static_cast<o_cha_admpw_i*>(argument);
    std::string caller = srv_caller_text(request);
    o_config stored;
    get_config(ADMPW, &stored);
    char empty_hash[12];
    admpw_hash("", empty_hash);
    bool unset = !stored.value[0] || strcmp(stored.value, empty_hash) == 0;
    if (unset && !trusted(request, "o_cha_admpw")) {
        // The first password of an installation (none, or the empty one a
        // first check stored) is set from its own hosts only.
        writelog("o_cha_admpw : not allowed");
        return &result;
    }
    if (pw_blocked(caller.c_str())) {
        writelog("o_cha_admpw : wrong password");
        writef_log(3, 8, "omega: o_cha_admpw : too many wrong passwords from %s", caller.c_str());
        return &result;
    }
    char old_hash[12];
    admpw_hash(req->oldpw, old_hash);
    if (strcmp(old_hash, stored.value) != 0 && (stored.value[0] || req->oldpw[0])) {
        writelog("o_cha_admpw : wrong password");
        pw_failed("o_cha_admpw", caller.c_str());
        return &result;
    }
    char new_hash[12];
    admpw_hash(req->newpw, new_hash);
    if (!store_admpw(stored, new_hash)) {
        writelog("o_cha_admpw : not ok");
        return &result;
    }
    writelog("o_cha_admpw : ok");
    result = PW_OK;
    return &result;
}

void* o_check_admpw_1_svc(void* argument, struct svc_req* request) {
    static int result;
    const char* password = static_cast<const char*>(argument);
    std::string caller = srv_caller_text(request);
    if (pw_blocked(caller.c_str())) {
        writelog("o_check_admpw : :wrong password");
        writef_log(3, 8, "omega: o_check_admpw : too many wrong passwords from %s",
                   caller.c_str());
        result = PW_WRONG;
        return &result;
    }
    o_config stored;
    get_config(ADMPW, &stored);
    char hash[12];
    admpw_hash(password, hash);
    if (strcmp(hash, stored.value) == 0) {
        writelog("o_check_admpw : ok");
        result = PW_OK;
    } else if (stored.value[0] || password[0]) {
        writelog("o_check_admpw : :wrong password");
        pw_failed("o_check_admpw", caller.c_str());
        result = PW_WRONG;
    } else {
        // No password set and none given: the empty one is stored, by a
        // caller of the installation's own hosts only.
        if (caller_trusted(request)) store_admpw(stored, hash);
        writelog("o_check_admpw : ok");
        result = PW_OK;
    }
    return &result;
}

} // namespace omega
