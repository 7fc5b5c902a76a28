// Logins and sessions: the login list, the login procedures, the password
// check and change, the login ids and the caller rule built on the logins.
#include <sys/random.h>

#include <cstring>
#include <string>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "logins.h"
#include "procs.h"
#include "proto/logclient.h"
#include "server.h"
#include "stdenv/dbopen.h"
#include "stdenv/mvk_crypt.h"
#include "stdenv/srvframe.h"
#include "stdenv/srvreg.h"

long login_counter = 1;

namespace {

// The list: its first entry, and the spare end entry.
LoginEntry* head = nullptr;
LoginEntry* end_entry = nullptr;

const char* shown(uint32_t id) {
    static char text[16];
    snprintf(text, sizeof text, "%ld", loginid_derivative(id));
    return text;
}

void copy_id(char* to, const char* from) {
    my_strncpy(to, from, 10);
}

bool same_user(const char* a, const char* b) {
    return strncmp(a, b, 10) == 0;
}

// The run-level gate of both login procedures.
bool runlevel_permits(const char* user, char* text, size_t size) {
    if (runlevel < 4 || (runlevel == 4 && strcmp(user, "FAXADM") != 0)) {
        logcat(text, size, "current runlevel does not permit login, ");
        return false;
    }
    return true;
}

// The search of the list: the key is copied into the end entry first.
LoginEntry* find_user(const char* user, int single) {
    if (!end_entry) init_login_list();
    copy_id(end_entry->userid, user);
    if (single >= 0) end_entry->single = single == 1;
    LoginEntry* e = head;
    while (!(same_user(e->userid, user) && (single < 0 || e->single == (single == 1))))
        e = e->next;
    return e;
}

// The whole-system start's clean-up logs in without a password, and only
// from a trusted account of this host.
bool passwordless_cleanup(struct svc_req* request, const char* user, const char* password) {
    if (strcmp(user, ".winpr") != 0 || password[0] != '\0' || request == nullptr) return false;
    netbuf* nb = svc_getrpccaller(request->rq_xprt);
    if (nb == nullptr || nb->buf == nullptr) return false;
    return peer_is_loopback(static_cast<const sockaddr*>(nb->buf)) && srv_caller_trusted(request);
}

// An ordinary account of this host acts only as the alpha user of its own
// name: the kernel vouches for the account, whatever the request names.
bool own_account(const std::string& account, const char* user) {
    return !account.empty() && account.size() <= 10 && same_user(account.c_str(), user);
}

// Steps shared by both login procedures: gate, user row, password.
int login_checks(struct svc_req* request, const char* user, const char* field, char* text,
                 size_t size) {
    // The field need not end within its 20 characters on the wire.
    char password[21];
    my_strncpy(password, field, 20);
    if (!runlevel_permits(user, text, size)) return 28;
    a_user_rec row;
    if (!get_a_user(user, &row, text, size)) return 6;
    if (passwordless_cleanup(request, user, password)) return 0;
    if (!check_pw(user, password, row.password, text, size)) return 8;
    return 0;
}

LoginEntry* new_login(struct svc_req* request, const char* user, bool single, char* id) {
    LoginEntry* e = end_entry;
    copy_id(e->userid, user);
    insert_loginentry(e, id, single);
    my_strncpy(e->caller, request ? srv_caller_text(request) : "", (sizeof e->caller) - 1);
    return e;
}

} // namespace

// ---- CRC and login ids ---------------------------------------------------

uint32_t ComputeCRC(const unsigned char* bytes, size_t length) {
    static uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        made = true;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; i++)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

long loginid_derivative(uint32_t loginid) {
    unsigned char b[4] = {
        static_cast<unsigned char>(loginid), static_cast<unsigned char>(loginid >> 8),
        static_cast<unsigned char>(loginid >> 16), static_cast<unsigned char>(loginid >> 24)};
    return static_cast<long>(static_cast<int32_t>(ComputeCRC(b, 4)));
}

uint32_t get_next_loginid() {
    // An id alone opens a login's lists and subscriptions, so it must not
    // be guessable from another: random, not counted.
    while (true) {
        uint32_t id = 0;
        if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) continue;
        if (id == 0) continue;
        bool taken = false;
        for (LoginEntry* e = head; e && e != end_entry; e = e->next)
            if (e->loginid == id) taken = true;
        if (!taken) return id;
    }
}

// ---- the list ------------------------------------------------------------

void init_login_list() {
    while (head && head != end_entry)
        remove_loginentry(head);
    if (!end_entry) end_entry = new LoginEntry;
    head = end_entry;
}

LoginEntry* login_list_head() {
    return head;
}

bool is_end_entry(const LoginEntry* e) {
    return e == nullptr || e == end_entry;
}

long live_logins() {
    long n = 0;
    for (LoginEntry* e = head; e && e != end_entry; e = e->next)
        n++;
    return n;
}

LoginEntry* insert_loginentry(LoginEntry* end, char* id, bool single) {
    if (nextlogcheck == NEVER) nextlogcheck = jetzt() + 3600;
    auto* spare = new LoginEntry;
    end->next = spare;
    end_entry = spare;
    end->subs = nullptr;
    end->last = jetzt();
    end->warnings = 0;
    end->loginid = get_next_loginid();
    end->single = single;
    end->caller[0] = '\0';
    snprintf(id, 16, "%s", shown(end->loginid));
    return end;
}

LoginEntry* get_loginentry_loginid(uint32_t loginid, char* text, size_t size) {
    if (!end_entry) init_login_list();
    end_entry->loginid = loginid;
    LoginEntry* e = head;
    while (e->loginid != loginid)
        e = e->next;
    end_entry->loginid = 0;
    if (e == end_entry || loginid == 0) {
        logcat(text, size, "no such login, ");
        return nullptr;
    }
    return e;
}

LoginEntry* get_loginentry_userid(const char* user, char* text, size_t size) {
    LoginEntry* e = find_user(user, -1);
    if (e == end_entry) {
        logcat(text, size, "no such login, ");
        return nullptr;
    }
    return e;
}

void remove_loginentry(LoginEntry* e) {
    release_subscriptions(e);
    LoginEntry* next = e->next;
    if (next == nullptr) return;
    *e = *next;
    if (next == end_entry) {
        end_entry = e;
        e->next = nullptr;
    }
    next->subs = nullptr;
    delete next;
}

// ---- passwords and users -------------------------------------------------

bool check_pw(const char* user, const char* password, char* stored, char* text, size_t size) {
    // An empty password never logs in, whatever is stored: new rows carry
    // none that a client could type.
    if (password && password[0]) {
        char hash[24];
        mvk_cryptpw(user, localhostname(), password, hash);
        if (stored[0] && strcmp(hash, stored) == 0) return true;
    }
    logcat(text, size, "%s : wrong password, ", user);
    return false;
}

bool check_user(const char* user, char* text, size_t size) {
    if (user_exists(user)) return true;
    logcat(text, size, "$a_user.unknown:: %s, ", user);
    return false;
}

// ---- the caller rule -----------------------------------------------------

namespace {

void refused_caller(struct svc_req* request, const char* user, const char* procedure) {
    char who[11];
    copy_id(who, user ? user : "");
    writelogf("%s (%s) : caller %s not allowed", procedure, who, srv_caller_text(request));
    writef_log(3, 8, "alpha: %s for %s refused to %s", procedure, who, srv_caller_text(request));
}

} // namespace

bool caller_may_act(struct svc_req* request, const char* user) {
    if (request == nullptr || srv_caller_trusted(request)) return true;
    std::string account;
    if (srv_caller_ordinary(request, &account)) return own_account(account, user);
    const char* from = srv_caller_text(request);
    for (LoginEntry* e = head; e && e != end_entry; e = e->next) {
        if (strcmp(e->caller, from) != 0) continue;
        if (same_user(e->userid, user) || strcmp(e->userid, "FAXADM") == 0) return true;
    }
    return false;
}

bool caller_acts_for(struct svc_req* request, const char* user, const char* procedure) {
    if (caller_may_act(request, user)) return true;
    refused_caller(request, user, procedure);
    return false;
}

// ---- procedures ----------------------------------------------------------

namespace alpha {

void* a_login_1_svc(void* argument, struct svc_req* request) {
    static a_login_o result;
    auto* in = static_cast<a_login_i*>(argument);
    char user[11];
    copy_id(user, in->userid);
    char text[512];
    snprintf(text, sizeof text, "a_login (%s) : ", user);
    WriteEntryPointLog(text);
    result.loginid = 0;
    result.retcode = login_checks(request, user, in->password, text, sizeof text);
    if (result.retcode == 0) {
        LoginEntry* e = find_user(user, 1);
        if (e != end_entry) {
            result.retcode = 4;
            logcat(text, sizeof text, "user already logged in, ");
        } else {
            char id[16];
            e = new_login(request, user, true, id);
            result.loginid = static_cast<int>(e->loginid);
            logcat(text, sizeof text, "%s, ", id);
        }
    }
    writelogf("%s%s", text, ok_string(result.retcode == 0));
    return &result;
}

void* a_mult_login_1_svc(void* argument, struct svc_req* request) {
    static a_mult_login_o result;
    auto* in = static_cast<a_mult_login_i*>(argument);
    char user[11];
    copy_id(user, in->userid);
    char text[512];
    snprintf(text, sizeof text, "a_mult_login (%s) : ", user);
    WriteEntryPointLog(text);
    result.loginid = 0;
    result.retcode = login_checks(request, user, in->password, text, sizeof text);
    if (result.retcode == 0) {
        LoginEntry* e = in->reuse ? find_user(user, 0) : end_entry;
        if (e != end_entry) {
            e->last = jetzt();
            e->warnings = 0;
            result.loginid = static_cast<int>(e->loginid);
            logcat(text, sizeof text, "using login %s", shown(e->loginid));
        } else if (in->reuse && in->reuse_only) {
            result.retcode = 15;
            logcat(text, sizeof text, "no such login!");
        } else {
            char id[16];
            e = new_login(request, user, false, id);
            result.loginid = static_cast<int>(e->loginid);
            logcat(text, sizeof text, "new login %s", id);
        }
    }
    writelog(text);
    return &result;
}

void* a_logout_1_svc(void* argument, struct svc_req* request) {
    static char result;
    auto* in = static_cast<a_logout_i*>(argument);
    char user[11];
    copy_id(user, in->userid);
    char entry[64];
    snprintf(entry, sizeof entry, "a_logout (%s) : ", user);
    WriteEntryPointLog(entry);
    uint32_t id = static_cast<uint32_t>(in->loginid);
    // Without a login id the user's single login ends: that is acting for
    // the user.
    if (id == 0 && !caller_acts_for(request, user, "a_logout")) return &result;
    long count = 0;
    char line[128] = "";
    if (!end_entry) init_login_list();
    LoginEntry* e = head;
    while (e != end_entry) {
        bool ends = same_user(e->userid, user) && (id != 0 ? e->loginid == id : e->single);
        if (!ends) {
            e = e->next;
            continue;
        }
        if (line[0]) writelog(line);
        snprintf(line, sizeof line, "a_logout (%s) : %s", user, shown(e->loginid));
        count++;
        remove_loginentry(e);
    }
    if (count == 0) snprintf(line, sizeof line, "a_logout (%s) : no such login", user);
    writelogf("%s, total %ld", line, count);
    return &result;
}

void* a_check_login_1_svc(void* argument, struct svc_req*) {
    static bool_t result;
    uint32_t id = static_cast<uint32_t>(*static_cast<int*>(argument));
    char text[256];
    snprintf(text, sizeof text, "a_check_login (%s) : ", shown(id));
    WriteEntryPointLog(text);
    LoginEntry* e = get_loginentry_loginid(id, text, sizeof text);
    result = e != nullptr;
    if (e) {
        e->last = jetzt();
        e->warnings = 0;
    }
    if (debug_level > 8) writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_cha_pw_1_svc(void* argument, struct svc_req* request) {
    static int result;
    auto* in = static_cast<a_cha_pw_i*>(argument);
    char user[11];
    copy_id(user, in->userid);
    char text[512];
    snprintf(text, sizeof text, "a_cha_pw (%s) : ", user);
    WriteEntryPointLog(text);
    char oldpw[21], newpw[21];
    my_strncpy(oldpw, in->oldpw, 20);
    my_strncpy(newpw, in->newpw, 20);
    a_user_rec row;
    std::string account;
    // Whatever password it knows, an ordinary account of this host changes
    // only its own user's.
    if (request != nullptr && srv_caller_ordinary(request, &account) &&
        !own_account(account, user)) {
        refused_caller(request, user, "a_cha_pw");
        logcat(text, sizeof text, "caller not allowed, ");
        result = 30;
    } else if (!get_a_user(user, &row, text, sizeof text)) {
        result = 6;
    } else {
        bool ok = in->adminpw ? check_adm_pw(oldpw, text, sizeof text)
                              : check_pw(user, oldpw, row.password, text, sizeof text);
        if (!ok) {
            result = 8;
        } else {
            char hash[24];
            mvk_cryptpw(user, localhostname(), newpw, hash);
            my_strncpy(row.password, hash, (sizeof row.password) - 1);
            // The row buffer of USER holds the row just read; a failed
            // write keeps the old password, and the client must know.
            if (db_put_a_user_rec(&row) == 0) {
                logcat(text, sizeof text, "password changed");
                result = 0;
            } else {
                logcat(text, sizeof text, "password not stored, ");
                result = 10;
            }
        }
    }
    writelog(text);
    return &result;
}

} // namespace alpha
