// The directory procedures: clients reach omega's lines, users, groups,
// phone books, printers, routes, gateway users, reply addresses and
// configuration through alpha, which relays each request over its own
// omega handle.  Phone books and groups are those of this host: the
// request's host field is overwritten with this host's name.  An omega of
// compatibility 6 or less gets the older request versions.
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "logins.h"
#include "proto/alpha_text.h"
#include "procs.h"
#include "server.h"
#include "stdenv/dbopen.h"
#include "stdenv/nettype.h"

namespace alpha {

namespace {

constexpr size_t TEXT = 1024;

// Results of one relay: omega answered, could not be reached, or the call
// failed.  The status procedures answer these numbers.
enum { REACHED = 0, UNREACHABLE = 1, FAILED = 22, NOT_ALLOWED = 30 };

template <size_t N> void stamp(char (&field)[N]) {
    my_strncpy(field, localhostname(), N - 1);
}

// A text field of a request need not end within its width on the wire.
template <size_t N> char* field(char (&f)[N]) {
    f[N - 1] = '\0';
    return f;
}

void start(char* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void start(char* text, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, TEXT, format, ap);
    va_end(ap);
    WriteEntryPointLog(text);
}

void add(char* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(char* text, const char* format, ...) {
    size_t n = strlen(text);
    if (n + 1 >= TEXT) return;
    va_list ap;
    va_start(ap, format);
    vsnprintf(text + n, TEXT - n, format, ap);
    va_end(ap);
}

// A client names this host the way it reaches it: an address of this host
// or "localhost", while this host's users, phone books and groups are stored
// under its own name.  A question that finds nothing for the host as sent
// is asked again under that name; another host's name stays as sent.
template <size_t N> bool ask_as_own_name(char (&field)[N], char* text) {
    field[N - 1] = '\0';
    if (!names_this_host(field)) return false;
    stamp(field);
    add(text, "asked as %s, ", field);
    return true;
}

template <class R, class A> int ask(R* (*stub)(A*, CLIENT*), A* arg, R* out, char* text) {
    if (!provide_omega(text, TEXT)) return UNREACHABLE;
    R* r = nullptr;
    if (!o_call(&r, stub, arg, text, TEXT)) return FAILED;
    // The answer's lists move into the procedure's own result; the stub
    // clears its copy before its next call.
    *out = *r;
    return REACHED;
}

template <class R> void release(R* r, xdrproc_t proc) {
    xdr_free(proc, reinterpret_cast<char*>(r));
    memset(r, 0, sizeof *r);
}
#define RELEASE(type, var) release(&(var), reinterpret_cast<xdrproc_t>(xdr_##type))

// The writes act for a user: the request's, or for the tables that belong
// to nobody in particular the administrator.
bool may_write(svc_req* request, const char* user, const char* procedure, char* text) {
    const char* who = user && *user ? user : "FAXADM";
    if (!id_ok(who) || !caller_acts_for(request, who, procedure)) {
        add(text, "caller not allowed, ");
        return false;
    }
    return true;
}

bool id_checked(const char* id, char* text) {
    if (legal_id_str(id)) return true;
    add(text, "illegal id, ");
    return false;
}

bool_t* end_bool(bool_t* result, const char* text) {
    writelogf("%s%s", text, ok_string(*result));
    return result;
}
template <class L> L* end_list(L* result, const char* text) {
    writelogf("%s%d entries", text, static_cast<int>(result->count));
    return result;
}
void end_status(short status, const char* text) {
    writelogf("%s%s", text, ok_string(status == 0));
}

// A plain boolean relay.
template <class A>
bool_t* relay_bool(bool_t* result, bool_t* (*stub)(A*, CLIENT*), A* arg, char* text) {
    if (ask(stub, arg, result, text) != REACHED) *result = FALSE;
    return end_bool(result, text);
}

// A plain list relay: the previous answer is released first.
template <class L, class A>
L* relay_list(L* result, xdrproc_t proc, L* (*stub)(A*, CLIENT*), A* arg, char* text) {
    release(result, proc);
    if (ask(stub, arg, result, text) != REACHED) memset(result, 0, sizeof *result);
    return end_list(result, text);
}

// A plain record relay: an empty key is "not found".
template <class R, class A, size_t N>
R* relay_record(R* result, char (R::*key)[N], R* (*stub)(A*, CLIENT*), A* arg, char* text) {
    memset(result, 0, sizeof *result);
    if (ask(stub, arg, result, text) != REACHED) memset(result, 0, sizeof *result);
    writelogf("%s%s", text, ok_string((result->*key)[0] != '\0'));
    return result;
}

const char* right_name(int n) {
    static const char* const names[] = {"READ_ENTRY",   "EXECUTE",      "ADD_ENTRY",
                                        "MODIFY_ENTRY", "DELETE_ENTRY", "CHANGE_PERM"};
    return n >= 0 && n <= 5 ? names[n] : "";
}

bool older_omega() {
    return omega_version <= 6;
}

// A 20-character line id for an older omega, which takes 10.
bool fits_old(const char* line, char* text) {
    if (strlen(line) <= 10) return true;
    add(text, ") unsupported long lineid (old omega), ");
    return false;
}

bool is_system_user(const char* user) {
    return strcmp(user, "FAXADM") == 0 || strcmp(user, ".winpr") == 0 ||
           strcmp(user, ".routing") == 0 ||
           (emergency_user[0] && strcmp(user, emergency_user) == 0);
}

bool delete_alpha_user(const char* user) {
    s_str(UserFd, "USERID", 1, user);
    if (ReadKey(UserFd, 1, 0) != DAT_OK) return false;
    return DeleteKey(UserFd) == DAT_OK;
}

} // namespace

// ---- phone numbers ------------------------------------------------------

void* a_get_tele_1_svc(void* argument, svc_req*) {
    static a_get_tele_o result;
    char text[TEXT];
    start(text, "a_get_tele_1 : ");
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_tele_ll_o), o_get_tele_ll_1,
                      static_cast<int*>(argument), text);
}

void* a_put_tele_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<o_tele*>(argument);
    char text[TEXT];
    start(text, "a_put_tele (%s) : ", field(in->telid));
    if (!id_checked(in->telid, text) || !may_write(request, nullptr, "a_put_tele", text))
        return end_bool(&result, text);
    return relay_bool(&result, o_put_tele_1, in, text);
}

void* a_del_tele_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    char* id = static_cast<char*>(argument);
    id[10] = '\0';
    char text[TEXT];
    start(text, "a_del_tele (%s) : ", id);
    if (!may_write(request, nullptr, "a_del_tele", text)) return end_bool(&result, text);
    return relay_bool(&result, o_del_tele_1, id, text);
}

void* a_search_tele_1_svc(void* argument, svc_req*) {
    static o_tele result;
    char* id = static_cast<char*>(argument);
    id[10] = '\0';
    char text[TEXT];
    start(text, "a_search_tele (%s) : ", id);
    return relay_record(&result, &o_tele::telid, o_get_tele_1, id, text);
}

// ---- users and groups ---------------------------------------------------

void* a_get_system_userlist_1_svc(void*, svc_req*) {
    static a_get_system_userlist_o result;
    char text[TEXT];
    start(text, "a_get_system_userlist : ");
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_user_ll_o), o_get_user_ll_1,
                      static_cast<void*>(nullptr), text);
}

void* a_get_groups_1_svc(void*, svc_req*) {
    static a_get_groups_o result;
    char text[TEXT];
    start(text, "a_get_groups_1 : ");
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_group_ll_o), o_get_group_ll_1,
                      static_cast<void*>(nullptr), text);
}

void* a_get_group_1_svc(void* argument, svc_req*) {
    static o_get_group_member_ll_o result;
    char* id = static_cast<char*>(argument);
    id[10] = '\0';
    char text[TEXT];
    start(text, "a_get_group (%s) : ", id);
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_group_member_ll_o),
                      o_get_group_member_ll_1, id, text);
}

void* a_get_o_user_1_svc(void* argument, svc_req*) {
    static o_user result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_o_user_i*>(argument);
    char host[36];
    my_strncpy(host, field(in->alphaid)[0] ? in->alphaid : localhostname(), 35);
    char text[TEXT];
    start(text, "a_get_o_user (%s,%s) : ", host, field(in->userid));
    bool found = get_o_user(host, in->userid, &result, text, TEXT);
    if (!found && ask_as_own_name(host, text))
        found = get_o_user(host, in->userid, &result, text, TEXT);
    if (found)
        add(text, "ok");
    else
        result.userid[0] = '\0';
    writelog(text);
    return &result;
}

void* a_del_user_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    char* user = static_cast<char*>(argument);
    user[10] = '\0';
    char text[TEXT];
    start(text, "a_del_user (%s) : ", user);
    if (is_system_user(user)) {
        add(text, "cannot delete system users, ");
    } else if (!user_exists(user)) {
        add(text, "not found, ");
    } else if (may_write(request, user, "a_del_user", text)) {
        o_del_user_i q;
        memset(&q, 0, sizeof q);
        stamp(q.alphaid);
        my_strncpy(q.userid, user, 10);
        bool_t agreed = FALSE;
        // Only a user that omega has let go leaves alpha's table.
        if (ask(o_del_user_1, &q, &agreed, text) == REACHED && agreed) {
            if (delete_alpha_user(user)) {
                add(text, "deleted, ");
                result = TRUE;
            } else {
                add(text, "cannot delete from USER, ");
            }
        } else if (!agreed) {
            add(text, "refused by omega, ");
        }
    }
    return end_bool(&result, text);
}

void* a_put_o_user_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<o_user*>(argument);
    char text[TEXT];
    start(text, "a_put_o_user (%s) : ", field(in->userid));
    stamp(in->alphaid);
    if (!id_checked(in->userid, text) || !may_write(request, in->userid, "a_put_o_user", text))
        return end_bool(&result, text);
    return relay_bool(&result, o_put_user_1, in, text);
}

void* a_check_cycle_1_svc(void* argument, svc_req*) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<a_check_cycle_i*>(argument);
    char text[TEXT];
    start(text, "a_check_cycle (%s,%s,%s) : ", field(in->userid), field(in->vertreth),
          field(in->vertretu));
    o_check_v_cycle_i q;
    memset(&q, 0, sizeof q);
    stamp(q.x_host);
    my_strncpy(q.x_user, in->userid, 10);
    my_strncpy(q.v_host, in->vertreth, 35);
    my_strncpy(q.v_user, in->vertretu, 10);
    return relay_bool(&result, o_check_v_cycle_1, &q, text);
}

// ---- printers and lines -------------------------------------------------

void* a_get_printer_ll_1_svc(void*, svc_req*) {
    static a_get_printer_ll_o result;
    char text[TEXT];
    start(text, "a_get_printer_ll : ");
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_printer_ll_o),
                      o_get_printer_ll_1, static_cast<void*>(nullptr), text);
}

void* a_get_printer_llb_1_svc(void* argument, svc_req*) {
    static a_get_printer_llb_o result;
    auto* in = static_cast<o_get_printer_llb_i*>(argument);
    char text[TEXT];
    start(text, "a_get_printer_llb (%s,%d) : ", field(in->startpos), in->count);
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_printer_ll_o),
                      o_get_printer_llb_1, in, text);
}

void* a_get_printer_1_svc(void* argument, svc_req*) {
    static o_printer result;
    char* id = static_cast<char*>(argument);
    id[10] = '\0';
    char text[TEXT];
    start(text, "a_get_printer (%s) : ", id);
    return relay_record(&result, &o_printer::printid, o_get_printer_1, id, text);
}

void* a_get_faxl_ll_1_svc(void* argument, svc_req*) {
    static a_get_faxl_ll_o result;
    int* features = static_cast<int*>(argument);
    char text[TEXT];
    start(text, "a_get_fax_ll (%s) : ", long2hex(*features));
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_faxl_ll_o), o_get_faxl_ll_1,
                      features, text);
}

void* a_get_faxl_1_svc(void* argument, svc_req*) {
    static o_faxl result;
    memset(&result, 0, sizeof result);
    char* id = static_cast<char*>(argument);
    id[10] = '\0';
    char text[TEXT];
    start(text, "a_get_faxl (%s) : ", id);
    if (!get_faxl(id, &result, text, TEXT)) result.lineid[0] = '\0';
    writelogf("%s%s", text, ok_string(result.lineid[0] != '\0'));
    return &result;
}

void* a_get_frei_ll_1_svc(void* argument, svc_req*) {
    static a_get_frei_ll_o result;
    char text[TEXT];
    start(text, "a_get_frei_ll (%s) : ", long2hex(*static_cast<int*>(argument)));
    add(text, "NOT SUPPORTED! ");
    memset(&result, 0, sizeof result);
    return end_list(&result, text);
}

void* a_put_scan_1_svc(void* argument, svc_req*) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<a_put_scan_i*>(argument);
    char text[TEXT];
    start(text, "a_put_scan (%s,%s,%s) : ", field(in->lineid), field(in->userid),
          long2hex(in->res));
    add(text, "NOT SUPPORTED! ");
    return end_bool(&result, text);
}

// ---- phone-book groups --------------------------------------------------

void* a_put_tgroup_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<o_put_tgroup_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_put_tgroup (%s) : ", field(in->rec.groupid));
    if (!id_checked(in->rec.groupid, text) ||
        !may_write(request, field(in->useru), "a_put_tgroup", text))
        return end_bool(&result, text);
    return relay_bool(&result, o_put_tgroup_1, in, text);
}

void* a_get_tgroup_1_svc(void* argument, svc_req*) {
    static o_tgroup result;
    auto* in = static_cast<o_get_tgroup_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_get_tgroup (%s) : ", field(in->groupid));
    return relay_record(&result, &o_tgroup::groupid, o_get_tgroup_1, in, text);
}

void* a_get_tgroup_ll_1_svc(void* argument, svc_req*) {
    static o_get_tgroup_ll_o result;
    auto* in = static_cast<o_get_tgroup_ll_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_get_tgroup_ll (%s) : ", field(in->useru));
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_tgroup_ll_o),
                      o_get_tgroup_ll_1, in, text);
}

void* a_get_tgroup_llb_1_svc(void* argument, svc_req*) {
    static o_get_tgroup_llb_o result;
    auto* in = static_cast<o_get_tgroup_llb_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_get_tgroup_llb (%s,%s,%d) : ", field(in->useru), field(in->startpos), in->count);
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_tgroup_llb_o),
                      o_get_tgroup_llb_1, in, text);
}

void* a_del_tgroup_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<o_del_tgroup_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_del_tgroup (%s) : ", field(in->groupid));
    if (!may_write(request, field(in->useru), "a_del_tgroup", text)) return end_bool(&result, text);
    return relay_bool(&result, o_del_tgroup_1, in, text);
}

void* a_put_tgroupl_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<o_put_tgroupl_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_put_tgroupl (%s,%s,%s) : ", field(in->rec.groupid), field(in->rec.tbuchid),
          field(in->rec.telid));
    if (!may_write(request, field(in->useru), "a_put_tgroupl", text))
        return end_bool(&result, text);
    return relay_bool(&result, o_put_tgroupl_1, in, text);
}

void* a_get_tgroupl_ll_1_svc(void* argument, svc_req*) {
    static o_get_tgroupl_ll_o result;
    auto* in = static_cast<o_get_tgroupl_ll_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_get_tgroupl_ll (%s) : ", field(in->groupid));
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_tgroupl_ll_o),
                      o_get_tgroupl_ll_1, in, text);
}

void* a_get_tgroupl_llb_1_svc(void* argument, svc_req*) {
    static o_get_tgroupl_llb_o result;
    auto* in = static_cast<o_get_tgroupl_llb_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_get_tgroupl_llb (%s,%s) : ", field(in->groupid), field(in->startbook));
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_tgroupl_llb_o),
                      o_get_tgroupl_llb_1, in, text);
}

void* a_del_tgroupl_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<o_del_tgroupl_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_del_tgroupl (%s) : ", field(in->groupid));
    if (!may_write(request, field(in->useru), "a_del_tgroupl", text))
        return end_bool(&result, text);
    return relay_bool(&result, o_del_tgroupl_1, in, text);
}

void* a_check_perm_1_svc(void* argument, svc_req*) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<o_check_perm_i*>(argument);
    char text[TEXT];
    start(text, "a_check_perm (%s@%s,%s,%s) : ", field(in->useru), field(in->userh),
          field(in->tbuchid), right_name(in->permission));
    int reached = ask(o_check_perm_1, in, &result, text);
    if (reached == REACHED && !result && ask_as_own_name(in->userh, text))
        reached = ask(o_check_perm_1, in, &result, text);
    if (reached != REACHED) result = FALSE;
    return end_bool(&result, text);
}

void* a_check_groupl_1_svc(void* argument, svc_req*) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<o_groupl*>(argument);
    char text[TEXT];
    start(text, "a_check_groupl (%s,%s,%s) : ", field(in->groupid), field(in->alphaid),
          field(in->userid));
    return relay_bool(&result, o_check_groupl_1, in, text);
}

// ---- phone books --------------------------------------------------------

void* a_put_tebu_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<o_put_tebu_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_put_tebu (%s) : ", field(in->rec.tbuchid));
    if (!id_checked(in->rec.tbuchid, text) ||
        !may_write(request, field(in->useru), "a_put_tebu", text))
        return end_bool(&result, text);
    return relay_bool(&result, o_put_tebu_1, in, text);
}

void* a_get_tebu_1_svc(void* argument, svc_req*) {
    static o_tebu result;
    auto* in = static_cast<o_get_tebu_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_get_tebu (%s) : ", field(in->tbuchid));
    return relay_record(&result, &o_tebu::tbuchid, o_get_tebu_1, in, text);
}

void* a_get_tebu_ll_1_svc(void* argument, svc_req*) {
    static o_get_tebu_ll_o result;
    auto* in = static_cast<o_get_tebu_ll_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_get_tebu_ll (%s@%s) : ", field(in->useru), in->userh);
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_tebu_ll_o), o_get_tebu_ll_1,
                      in, text);
}

void* a_get_tebu_llb_1_svc(void* argument, svc_req*) {
    static o_get_tebu_llb_o result;
    auto* in = static_cast<o_get_tebu_llb_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_get_tebu_llb (%s,%s,%s,%d) : ", field(in->useru), in->userh, field(in->startpos),
          in->count);
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_tebu_llb_o), o_get_tebu_llb_1,
                      in, text);
}

void* a_del_tebu_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<o_del_tebu_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_del_tebu (%s) : ", field(in->tbuchid));
    if (!may_write(request, field(in->useru), "a_del_tebu", text)) return end_bool(&result, text);
    return relay_bool(&result, o_del_tebu_1, in, text);
}

void* a_put_tebul_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<o_put_tebul_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_put_tebul (%s,%s) : ", field(in->rec.tbuchid), field(in->rec.telid));
    if (!id_checked(in->rec.telid, text) ||
        !may_write(request, field(in->useru), "a_put_tebul", text))
        return end_bool(&result, text);
    return relay_bool(&result, o_put_tebul_1, in, text);
}

void* a_get_tebul_1_svc(void* argument, svc_req*) {
    static o_tebul result;
    auto* in = static_cast<o_get_tebul_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_get_tebul (%s,%s) : ", field(in->tbuchid), field(in->telid));
    return relay_record(&result, &o_tebul::tbuchid, o_get_tebul_1, in, text);
}

void* a_get_tebul_ll_1_svc(void* argument, svc_req*) {
    static o_get_tebul_ll_o result;
    auto* in = static_cast<o_get_tebul_ll_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_get_tebul_ll (%s,%s,%s,%d) : ", field(in->tbuchid), long2hex(in->selection),
          field(in->startpos), in->count);
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_tebul_ll_o), o_get_tebul_ll_1,
                      in, text);
}

void* a_del_tebul_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<o_del_tebul_i*>(argument);
    stamp(in->userh);
    char text[TEXT];
    start(text, "a_del_tebul (%s,%s) : ", field(in->tbuchid), field(in->telid));
    if (!may_write(request, field(in->useru), "a_del_tebul", text)) return end_bool(&result, text);
    return relay_bool(&result, o_del_tebul_1, in, text);
}

// ---- mail users ---------------------------------------------------------

void* a_get_muser_addr_1_svc(void* argument, svc_req*) {
    static o_muser result;
    char* addr = static_cast<char*>(argument);
    addr[80] = '\0';
    char text[TEXT];
    start(text, "a_get_muser_addr (%.30s) : ", addr);
    return relay_record(&result, &o_muser::mailaddr, o_get_muser_addr_1, addr, text);
}

void* a_get_muser_line_1_svc(void* argument, svc_req*) {
    static o_muser result;
    char* line = static_cast<char*>(argument);
    line[10] = '\0';
    char text[TEXT];
    start(text, "a_get_muser_line (%s) : ", line);
    return relay_record(&result, &o_muser::mailaddr, o_get_muser_line_1, line, text);
}

void* a_put_muser_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<o_muser*>(argument);
    char text[TEXT];
    start(text, "a_put_muser (%.30s) : ", field(in->mailaddr));
    if (!may_write(request, nullptr, "a_put_muser", text)) return end_bool(&result, text);
    return relay_bool(&result, o_put_muser_1, in, text);
}

void* a_del_muser_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    char* addr = static_cast<char*>(argument);
    addr[80] = '\0';
    char text[TEXT];
    start(text, "a_del_muser (%.30s) : ", addr);
    if (!may_write(request, nullptr, "a_del_muser", text)) return end_bool(&result, text);
    return relay_bool(&result, o_del_muser_1, addr, text);
}

void* a_get_muser_addr_ll_1_svc(void* argument, svc_req*) {
    static o_get_mu_ll_o result;
    auto* in = static_cast<o_get_mu_addr_ll_i*>(argument);
    char text[TEXT];
    start(text, "a_get_muser_addr_ll (%.30s,%d) : ", field(in->startpos), in->count);
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_mu_ll_o),
                      o_get_muser_addr_ll_1, in, text);
}

void* a_get_muser_line_ll_1_svc(void* argument, svc_req*) {
    static o_get_mu_ll_o result;
    auto* in = static_cast<o_get_mu_line_ll_i*>(argument);
    char text[TEXT];
    start(text, "a_get_muser_line_ll (%s,%d) : ", field(in->startpos), in->count);
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_mu_ll_o),
                      o_get_muser_line_ll_1, in, text);
}

void* a_get_system_userlistb_1_svc(void* argument, svc_req*) {
    static a_get_system_userlistb_o result;
    auto* in = static_cast<o_get_user_llb_i*>(argument);
    char text[TEXT];
    start(text, "a_get_system_userlistb (%s,%s,%d) : ", field(in->startuser), field(in->startalpha),
          in->count);
    return relay_list(&result, reinterpret_cast<xdrproc_t>(xdr_o_get_user_ll_o), o_get_user_llb_1,
                      in, text);
}

// ---- routes -------------------------------------------------------------

void* a_apply_route_1_svc(void* argument, svc_req*) {
    static o_apply_route_o result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<o_apply_route_i*>(argument);
    char text[TEXT];
    start(text, "a_apply_route (%s,%s) : ", field(in->lineid), field(in->tsi));
    if (ask(o_apply_route_1, in, &result, text) != REACHED) {
        memset(&result, 0, sizeof result);
        writelogf("%snot ok", text);
        return &result;
    }
    if (result.userid[0]) add(text, "%s@%s, ", result.userid, result.alphaid);
    if (result.groupid[0]) add(text, "%s, ", result.groupid);
    writelogf("%sok", text);
    return &result;
}

void* a_apply_route_new_1_svc(void* argument, svc_req*) {
    static o_apply_route_new_o result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<o_apply_route_new_i*>(argument);
    short& status = result.o_apply_route_new_o_u.v0.retcode;
    char text[TEXT];
    o_apply_route_new_i q = *in;
    if (in->vers == 0) {
        auto& v = q.o_apply_route_new_i_u.v0;
        snprintf(text, TEXT, "a_apply_route_new (%d,%s,%s) : ", in->vers, field(v.lineid),
                 field(v.tsi));
    } else if (in->vers == 1) {
        auto& v = q.o_apply_route_new_i_u.v1;
        snprintf(text, TEXT, "a_apply_route_new (%d,%s,%s", in->vers, field(v.lineid),
                 field(v.tsi));
        if (older_omega()) {
            if (!fits_old(v.lineid, text)) {
                status = 25;
                end_status(status, text);
                return &result;
            }
            o_apply_route_new_i_v0 old;
            memset(&old, 0, sizeof old);
            my_strncpy(old.lineid, v.lineid, 10);
            my_strncpy(old.tsi, v.tsi, 20);
            q.vers = 0;
            q.o_apply_route_new_i_u.v0 = old;
            add(text, ") mapped to (0,%s,%s) : ", old.lineid, old.tsi);
        } else {
            add(text, ") : ");
        }
    } else {
        snprintf(text, TEXT, "a_apply_route_new (%d) : illegal selection, ", in->vers);
        status = 23;
        end_status(status, text);
        return &result;
    }
    WriteEntryPointLog(text);
    int reached = ask(o_apply_route_new_1, &q, &result, text);
    if (reached != REACHED) {
        memset(&result, 0, sizeof result);
        status = static_cast<short>(reached);
    } else if (result.vers != 0) {
        memset(&result, 0, sizeof result);
        status = 32;
    } else {
        const o_apply_route_new_o_v0& r = result.o_apply_route_new_o_u.v0;
        if (r.userid[0] || r.alphaid[0]) add(text, "%s@%s, ", r.userid, r.alphaid);
        if (r.groupid[0]) add(text, "%s, ", r.groupid);
    }
    end_status(status, text);
    return &result;
}

void* a_get_route_new_ll_1_svc(void* argument, svc_req*) {
    static o_get_route_new_ll_o result;
    RELEASE(o_get_route_new_ll_o, result);
    auto* in = static_cast<o_get_route_new_ll_i*>(argument);
    char text[TEXT];
    o_get_route_new_ll_i q = *in;
    if (in->vers == 0) {
        auto& v = q.o_get_route_new_ll_i_u.v0;
        snprintf(text, TEXT, "a_get_route_new_ll (%d,%s,%d) : ", in->vers, field(v.startpos),
                 v.count);
    } else if (in->vers == 1) {
        auto& v = q.o_get_route_new_ll_i_u.v1;
        snprintf(text, TEXT, "a_get_route_new_ll (%d,%s,%d", in->vers, field(v.startpos), v.count);
        if (older_omega()) {
            o_get_route_new_ll_i_v0 old;
            memset(&old, 0, sizeof old);
            my_strncpy(old.startpos, v.startpos, 10);
            old.count = v.count;
            q.vers = 0;
            q.o_get_route_new_ll_i_u.v0 = old;
            add(text, ") mapped to (0,%s,%d) : ", old.startpos, old.count);
        } else {
            add(text, ") : ");
        }
    } else {
        snprintf(text, TEXT, "a_get_route_new_ll (%d) illegal selection, ", in->vers);
        result.retcode = 23;
        return end_list(&result, text);
    }
    WriteEntryPointLog(text);
    int reached = ask(o_get_route_new_ll_1, &q, &result, text);
    if (reached != REACHED) {
        memset(&result, 0, sizeof result);
        result.retcode = static_cast<short>(reached);
    }
    return end_list(&result, text);
}

void* a_get_faxl_new_1_svc(void* argument, svc_req*) {
    static o_get_faxl_new_o result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<o_get_faxl_new_i*>(argument);
    char text[TEXT];
    o_get_faxl_new_i q = *in;
    if (in->vers == 0) {
        snprintf(text, TEXT, "a_get_faxl_new (%d,%s) : ", in->vers,
                 field(q.o_get_faxl_new_i_u.v0.lineid));
    } else if (in->vers == 1) {
        auto& v = q.o_get_faxl_new_i_u.v1;
        snprintf(text, TEXT, "a_get_faxl_new (%d,%s", in->vers, field(v.lineid));
        if (older_omega()) {
            o_get_faxl_new_i_v0 old;
            memset(&old, 0, sizeof old);
            my_strncpy(old.lineid, v.lineid, 10);
            q.vers = 0;
            q.o_get_faxl_new_i_u.v0 = old;
            add(text, ") mapped to (0,%s) : ", old.lineid);
        } else {
            add(text, ") : ");
        }
    } else {
        snprintf(text, TEXT, "a_get_faxl_new (%d) : illegal selection, ", in->vers);
        result.retcode = 23;
        end_status(result.retcode, text);
        return &result;
    }
    WriteEntryPointLog(text);
    int reached = ask(o_get_faxl_new_1, &q, &result, text);
    if (reached != REACHED) {
        memset(&result, 0, sizeof result);
        result.retcode = static_cast<short>(reached);
    }
    end_status(result.retcode, text);
    return &result;
}

// ---- gateway users ------------------------------------------------------

void* a_get_gwuser_1_svc(void* argument, svc_req*) {
    static o_get_gwuser_o result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<o_get_gwuser_i*>(argument);
    char text[TEXT];
    o_get_gwuser_i q = *in;
    auto& u = q.o_get_gwuser_i_u;
    switch (in->vers) {
    case 0:
        snprintf(text, TEXT, "a_get_gwuser (%d,%s,%.30s,%s) : ", in->vers, field(u.v0.gw_type),
                 field(u.v0.mailaddr), bool_string(u.v0.touch));
        break;
    case 1:
        snprintf(text, TEXT, "a_get_gwuser (%d,%s,%s,%s) : ", in->vers, field(u.v1.gw_type),
                 field(u.v1.lineid), bool_string(u.v1.touch));
        break;
    case 2: {
        o_get_gwuser_i_v2 v = u.v2;
        snprintf(text, TEXT, "a_get_gwuser (%d,%s,%s,%s", in->vers, field(v.gw_type),
                 field(v.lineid), bool_string(v.touch));
        if (older_omega()) {
            if (!fits_old(v.lineid, text)) {
                result.retcode = 25;
                end_status(result.retcode, text);
                return &result;
            }
            q.vers = 1;
            memset(&u.v1, 0, sizeof u.v1);
            my_strncpy(u.v1.gw_type, v.gw_type, 10);
            my_strncpy(u.v1.lineid, v.lineid, 10);
            u.v1.touch = v.touch;
            add(text, ") mapped to (1,%s,%s,%s) : ", u.v1.gw_type, u.v1.lineid,
                bool_string(u.v1.touch));
        } else {
            add(text, ") : ");
        }
        break;
    }
    case 3: {
        o_get_gwuser_i_v3 v = u.v3;
        snprintf(text, TEXT, "a_get_gwuser (%d,%s,%.30s,%s", in->vers, field(v.gw_type),
                 field(v.mailaddr), bool_string(v.touch));
        if (older_omega()) {
            q.vers = 0;
            memset(&u.v0, 0, sizeof u.v0);
            my_strncpy(u.v0.gw_type, v.gw_type, 10);
            my_strncpy(u.v0.mailaddr, v.mailaddr, 80);
            u.v0.touch = v.touch;
            add(text, ") mapped to (0,%s,%.30s,%s) : ", u.v0.gw_type, u.v0.mailaddr,
                bool_string(u.v0.touch));
        } else {
            add(text, ") : ");
        }
        break;
    }
    default:
        snprintf(text, TEXT, "a_get_gwuser (%d) : illegal selection, ", in->vers);
        result.retcode = 23;
        end_status(result.retcode, text);
        return &result;
    }
    WriteEntryPointLog(text);
    int reached = ask(o_get_gwuser_1, &q, &result, text);
    if (reached != REACHED) {
        memset(&result, 0, sizeof result);
        result.retcode = static_cast<short>(reached);
    }
    end_status(result.retcode, text);
    return &result;
}

void* a_get_gwuser_ll_1_svc(void* argument, svc_req*) {
    static o_get_gwuser_ll_o result;
    RELEASE(o_get_gwuser_ll_o, result);
    auto* in = static_cast<o_get_gwuser_ll_i*>(argument);
    char text[TEXT];
    o_get_gwuser_ll_i q = *in;
    auto& u = q.o_get_gwuser_ll_i_u;
    switch (in->vers) {
    case 0:
        snprintf(text, TEXT, "a_get_gwuser_ll (%d,%s,%.30s,%d) : ", in->vers, field(u.v0.gw_type),
                 field(u.v0.startpos), u.v0.count);
        break;
    case 1:
        snprintf(text, TEXT, "a_get_gwuser_ll (%d,%s,%s,%d) : ", in->vers, field(u.v1.gw_type),
                 field(u.v1.startpos), u.v1.count);
        break;
    case 2: {
        o_get_gwuser_ll_i_v2 v = u.v2;
        snprintf(text, TEXT, "a_get_gwuser_ll (%d,", in->vers);
        if (older_omega()) {
            q.vers = 1;
            memset(&u.v1, 0, sizeof u.v1);
            my_strncpy(u.v1.gw_type, v.gw_type, 10);
            my_strncpy(u.v1.startpos, field(v.startpos), 10);
            u.v1.count = v.count;
            add(text, "%s,%s,%d) mapped to (1,%s,%s,%d) : ", field(v.gw_type), v.startpos, v.count,
                u.v1.gw_type, u.v1.startpos, u.v1.count);
        } else {
            add(text, "%s,%s,%d) : ", field(v.gw_type), field(v.startpos), v.count);
        }
        break;
    }
    case 3: {
        o_get_gwuser_ll_i_v3 v = u.v3;
        snprintf(text, TEXT, "a_get_gwuser_ll (%d,", in->vers);
        if (older_omega()) {
            q.vers = 0;
            memset(&u.v0, 0, sizeof u.v0);
            my_strncpy(u.v0.gw_type, v.gw_type, 10);
            my_strncpy(u.v0.startpos, field(v.startpos), 80);
            u.v0.count = v.count;
            add(text, "%s,%.30s,%d) mapped to (0,%s,%.30s,%d) : ", field(v.gw_type), v.startpos,
                v.count, u.v0.gw_type, u.v0.startpos, u.v0.count);
        } else {
            add(text, "%s,%.30s,%d) : ", field(v.gw_type), field(v.startpos), v.count);
        }
        break;
    }
    default:
        snprintf(text, TEXT, "a_get_gwuser_ll (%d) : illegal selection, ", in->vers);
        result.retcode = 23;
        return end_list(&result, text);
    }
    WriteEntryPointLog(text);
    int reached = ask(o_get_gwuser_ll_1, &q, &result, text);
    if (reached != REACHED) {
        memset(&result, 0, sizeof result);
        result.retcode = static_cast<short>(reached);
    }
    return end_list(&result, text);
}

void* a_put_gwuser_1_svc(void* argument, svc_req* request) {
    static short result;
    auto* in = static_cast<o_gwuser*>(argument);
    char text[TEXT];
    o_gwuser q = *in;
    if (in->vers == 0) {
        snprintf(text, TEXT, "a_put_gwuser (%d,%s,%.30s) : ", in->vers,
                 field(q.o_gwuser_u.v0.gw_type), field(q.o_gwuser_u.v0.mailaddr));
    } else if (in->vers == 1) {
        o_gwuser_v1 v = in->o_gwuser_u.v1;
        snprintf(text, TEXT, "a_put_gwuser (%d,%s,%.30s", in->vers, field(v.gw_type),
                 field(v.mailaddr));
        if (older_omega()) {
            if (!fits_old(field(v.lineid), text)) {
                result = 24;
                end_status(result, text);
                return &result;
            }
            q.vers = 0;
            memset(&q.o_gwuser_u.v0, 0, sizeof q.o_gwuser_u.v0);
            my_strncpy(q.o_gwuser_u.v0.gw_type, v.gw_type, 10);
            my_strncpy(q.o_gwuser_u.v0.mailaddr, v.mailaddr, 80);
            my_strncpy(q.o_gwuser_u.v0.lineid, v.lineid, 10);
            q.o_gwuser_u.v0.lastacc = v.lastacc;
            add(text, ") mapped to (0,%s,%.30s) : ", q.o_gwuser_u.v0.gw_type,
                q.o_gwuser_u.v0.mailaddr);
        } else {
            add(text, ") : ");
        }
    } else {
        snprintf(text, TEXT, "a_put_gwuser (%d): illegal selection, ", in->vers);
        result = 23;
        end_status(result, text);
        return &result;
    }
    WriteEntryPointLog(text);
    if (!may_write(request, nullptr, "a_put_gwuser", text)) {
        result = NOT_ALLOWED;
    } else {
        short answer = 0;
        int reached = ask(o_put_gwuser_1, &q, &answer, text);
        result = reached == REACHED ? answer : static_cast<short>(reached);
    }
    end_status(result, text);
    return &result;
}

void* a_del_gwuser_1_svc(void* argument, svc_req* request) {
    static short result;
    auto* in = static_cast<o_del_gwuser_i*>(argument);
    char text[TEXT];
    if (in->vers != 0) {
        snprintf(text, TEXT, "a_del_gwuser (%d) : illegal selection, ", in->vers);
        result = 23;
        end_status(result, text);
        return &result;
    }
    auto& v = in->o_del_gwuser_i_u.v0;
    start(text, "a_del_gwuser (%d,%s,%.30s) : ", in->vers, field(v.gw_type), field(v.mailaddr));
    if (!may_write(request, nullptr, "a_del_gwuser", text)) {
        result = NOT_ALLOWED;
    } else {
        short answer = 0;
        int reached = ask(o_del_gwuser_1, in, &answer, text);
        result = reached == REACHED ? answer : static_cast<short>(reached);
    }
    end_status(result, text);
    return &result;
}

// ---- reply addresses ----------------------------------------------------

namespace {

// "%d,%s:%s," then "%s@%s" when a user is given.
void reply_head(char* text, const char* procedure, int vers, int nettype, const char* tsi,
                const char* user, const char* host) {
    snprintf(text, TEXT, "%s (%d,%s:%s,", procedure, vers, utNtGetNtStr(nettype), tsi);
    if (user[0]) add(text, "%s@%s", user, host);
}

} // namespace

void* a_get_reply_addr_1_svc(void* argument, svc_req*) {
    static o_get_reply_addr_o result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<o_get_reply_addr_i*>(argument);
    char text[TEXT];
    if (in->vers != 0) {
        snprintf(text, TEXT, "a_get_reply_addr (%d) : illegal selection, ", in->vers);
        result.retcode = 23;
        end_status(result.retcode, text);
        return &result;
    }
    auto& v = in->o_get_reply_addr_i_u.v0;
    reply_head(text, "a_get_reply_addr", in->vers, v.nettype, field(v.tsi), field(v.userid),
               field(v.alphaid));
    add(text, ") : ");
    WriteEntryPointLog(text);
    int reached = ask(o_get_reply_addr_1, in, &result, text);
    if (reached != REACHED) {
        memset(&result, 0, sizeof result);
        result.retcode = static_cast<short>(reached);
    }
    end_status(result.retcode, text);
    return &result;
}

void* a_put_reply_addr_1_svc(void* argument, svc_req* request) {
    static short result;
    auto* in = static_cast<o_put_reply_addr_i*>(argument);
    char text[TEXT];
    if (in->vers != 0) {
        snprintf(text, TEXT, "a_put_reply_addr (%d) : illegal selection, ", in->vers);
        result = 23;
        end_status(result, text);
        return &result;
    }
    auto& v = in->o_put_reply_addr_i_u.v0;
    reply_head(text, "a_put_reply_addr", in->vers, v.nettype, field(v.tsi), field(v.userid),
               field(v.alphaid));
    add(text, ",%s,%s) : ", field(v.direntry), field(v.phone));
    WriteEntryPointLog(text);
    if (!may_write(request, v.userid, "a_put_reply_addr", text)) {
        result = NOT_ALLOWED;
    } else {
        short answer = 0;
        int reached = ask(o_put_reply_addr_1, in, &answer, text);
        result = reached == REACHED ? answer : static_cast<short>(reached);
    }
    end_status(result, text);
    return &result;
}

void* a_del_reply_addr_1_svc(void* argument, svc_req* request) {
    static short result;
    auto* in = static_cast<o_del_reply_addr_i*>(argument);
    char text[TEXT];
    if (in->vers != 0) {
        snprintf(text, TEXT, "a_del_reply_addr (%d) : illegal selection, ", in->vers);
        result = 23;
        end_status(result, text);
        return &result;
    }
    auto& v = in->o_del_reply_addr_i_u.v0;
    reply_head(text, "a_del_reply_addr", in->vers, v.nettype, field(v.tsi), field(v.userid),
               field(v.alphaid));
    add(text, ") : ");
    WriteEntryPointLog(text);
    if (!may_write(request, v.userid, "a_del_reply_addr", text)) {
        result = NOT_ALLOWED;
    } else {
        short answer = 0;
        int reached = ask(o_del_reply_addr_1, in, &answer, text);
        result = reached == REACHED ? answer : static_cast<short>(reached);
    }
    end_status(result, text);
    return &result;
}

void* a_get_reply_addr_ll_1_svc(void* argument, svc_req*) {
    static o_get_reply_addr_ll_o result;
    RELEASE(o_get_reply_addr_ll_o, result);
    auto* in = static_cast<o_get_reply_addr_ll_i*>(argument);
    auto& u = in->o_get_reply_addr_ll_i_u;
    char text[TEXT];
    snprintf(text, TEXT, "a_get_reply_addr_ll (%d,", in->vers);
    switch (in->vers) {
    case 0:
        add(text, "%s:%s,", utNtGetNtStr(u.v0.nettype), field(u.v0.tsi));
        if (field(u.v0.userid)[0]) add(text, "%s@%s", u.v0.userid, field(u.v0.alphaid));
        add(text, ",%d) : ", u.v0.count);
        break;
    case 1:
        add(text, "%s,%s,%s,%d) : ", utNtGetNtStr(u.v1.nettype), long2dez(u.v1.lastaccess),
            field(u.v1.tsi), u.v1.count);
        break;
    case 2:
        add(text, "%s,%s,%s,%d) : ", utNtGetNtStr(u.v2.nettype), bool_string(u.v2.barred),
            field(u.v2.tsi), u.v2.count);
        break;
    default:
        add(text, ") : illegal selection, ");
        result.retcode = 23;
        return end_list(&result, text);
    }
    WriteEntryPointLog(text);
    int reached = ask(o_get_reply_addr_ll_1, in, &result, text);
    if (reached != REACHED) {
        memset(&result, 0, sizeof result);
        result.retcode = static_cast<short>(reached);
    }
    return end_list(&result, text);
}

void* a_lookup_tsi_1_svc(void* argument, svc_req*) {
    static o_lookup_tsi_o result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<o_lookup_tsi_i*>(argument);
    char text[TEXT];
    start(text, "a_lookup_tsi (%s,%s,%s) : ", field(in->tsi), field(in->phonedir),
          bool_string(in->checkall));
    int reached = ask(o_lookup_tsi_1, in, &result, text);
    if (reached != REACHED) {
        memset(&result, 0, sizeof result);
        result.retcode = static_cast<short>(reached);
    }
    end_status(result.retcode, text);
    return &result;
}

// ---- the destination zones ----------------------------------------------

void* a_reload_dest_1_svc(void*, svc_req*) {
    static char nothing;
    writelog("a_reload_dest_1 : ");
    ClearNumberAssignment();
    SetupNumberAssignment();
    return &nothing;
}

// ---- print jobs ---------------------------------------------------------

namespace {

// A text line of the print job's control file: control characters would
// add lines that pi reads as the job's next items.
void kom_line(FILE* f, const char* text, size_t width) {
    for (size_t i = 0; i < width && text[i]; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        fputc(c < 0x20 || c == 0x7f ? ' ' : c, f);
    }
    fputc('\n', f);
}

bool write_print_kom(const char* path, const o_printer& printer, int first, int last, int copies,
                     const Doc& d) {
    FILE* f = fopen(path, "w");
    if (!f) return false;
    kom_line(f, printer.piid, 35);
    fprintf(f, "pi\n");
    kom_line(f, printer.printid, 10);
    fprintf(f, "%12d\n%12d\n%12d\n", first, last, copies);
    kom_line(f, printer.lpfilter, 80);
    kom_line(f, localhostname(), 35);
    fprintf(f, "%d\n", d.topf);
    if (d.topf == 0) {
        // The print server reads the older send record.
        a_s_rec older;
        static_assert(offsetof(a_s_rec_v1, res) == offsetof(a_s_rec, res));
        memcpy(&older, &d.s.a_s_rec_new_u.v1, sizeof older);
        if (d.s.vers == 0) older = d.s.a_s_rec_new_u.v0;
        fprint_a_s_rec(f, &older, "\n");
    } else if (d.topf == 1) {
        fprint_a_e_rec(f, &d.e, "\n");
    } else {
        fprint_a_p_rec(f, &d.p, "\n");
    }
    bool ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
    return fclose(f) == 0 && ok;
}

long page_limit() {
    char value[81] = "";
    char ignore[256] = "";
    if (!get_config_cached("PR_PAG_LIM", 0, value, ignore, sizeof ignore) || !value[0]) return 100;
    long n = 0;
    return str2long(value, &n) ? n : 0;
}

} // namespace

void* a_print_dok_1_svc(void* argument, svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* in = static_cast<a_print_dok_i*>(argument);
    char user[11];
    my_strncpy(user, field(in->userid), 10);
    char text[TEXT];
    char area = topf_char(in->topf);
    start(text, "a_print_dok (%c,%ld) : %d-%d*%d>%s : ", area ? area : '?',
          static_cast<long>(in->faxid), in->firstpage, in->lastpage, in->copies,
          field(in->printid));
    if (!legal_topf(in->topf)) {
        add(text, "illegal store, ");
        return end_bool(&result, text);
    }
    if (!acting(request, user, "a_print_dok")) return end_bool(&result, text);
    Doc d;
    if (open_doc(&d, in->topf, in->faxid, user, Access::read, "", text, TEXT) != 0)
        return end_bool(&result, text);
    o_printer printer;
    memset(&printer, 0, sizeof printer);
    if (ask(o_get_printer_1, static_cast<char*>(in->printid), &printer, text) != REACHED)
        return end_bool(&result, text);
    if (!printer.printid[0]) {
        add(text, "unknown printer -> %s, ", in->printid);
        return end_bool(&result, text);
    }
    d.count = read_doc_list(d.topf, d.faxid, user, d.inf, d.words);
    if (d.count <= 0) {
        add(text, ".inf file not found : %s, ", d.inf);
        return end_bool(&result, text);
    }
    int first = in->firstpage < 1 ? 1 : in->firstpage;
    int last = in->lastpage > d.count ? d.count : in->lastpage;
    if (last < first) {
        add(text, "empty region %d-%d", first, last);
        return end_bool(&result, text);
    }
    long limit = page_limit();
    if (last - first + 1 > limit) {
        add(text, "limit of %ld pages exeeded, print job rejected, ", limit);
        return end_bool(&result, text);
    }
    unsigned long mask = setformat(d.words, first, last, printer.typ, text, TEXT);
    if (mask == 0) return end_bool(&result, text);
    long nr = Nue_Nr();
    if (nr < 0) {
        add(text, "nue error, cannot print, ");
        return end_bool(&result, text);
    }
    // The pages under their own numbers in the outgoing spool; a failed
    // step takes the copy away again, so that pi never sees half a job.
    uint32_t spool[INF_MAX_PAGES] = {};
    bool ok = true;
    for (int p = first; p <= last && ok; p++) {
        uint32_t want = d.words[p - 1] & static_cast<uint32_t>(mask);
        uint32_t got = 0;
        cp_page(d.topf, d.faxid, p, want, user, 3, nr, p, &got);
        spool[p - 1] = got;
        if (got != want) {
            add(text, "cannot copy page %d, ", p);
            ok = false;
        }
    }
    char path[256];
    int written = 0;
    if (ok) {
        write_inf(make_topf_inf_name(3, nr, user, path), spool, last, &written);
        if (!written) add(text, "error writing %s, ", path);
        ok = written != 0;
    }
    if (ok && !write_print_kom("kom.tmp", printer, first, last, in->copies, d)) {
        add(text, "error writing kom.tmp, ");
        ok = false;
    }
    if (ok) {
        char dir[256], name[128], kom[512];
        topf_pfad(dir, 3);
        a_long2fn(3, nr, name);
        snprintf(kom, sizeof kom, "%s%s.kom", dir, name);
        if (Move_File("kom.tmp", kom) != 0) {
            add(text, "cannot move .kom file to %s, ", kom);
            ok = false;
        }
    }
    if (!ok) {
        int ignore = 0;
        rm_file("kom.tmp", &ignore);
        del_dok(3, nr, user);
    }
    result = ok ? TRUE : FALSE;
    return end_bool(&result, text);
}

} // namespace alpha
