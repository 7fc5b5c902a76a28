// User configuration entries and the procedures on alpha's local user
// rows: store a user, set a user's rights, let a FAXADM session act as
// another user.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "docs.h"
#include "logins.h"
#include "procs.h"
#include "server.h"
#include "stdenv/dbopen.h"

namespace {

template <class R> void free_previous(bool_t (*xdr)(XDR*, R*), R* result) {
    xdr_free(reinterpret_cast<xdrproc_t>(xdr), reinterpret_cast<char*>(result));
}

struct Entry {
    std::string user, name, content;
};

template <size_t N> void ended(char (&field)[N]) {
    field[N - 1] = '\0';
}

std::string cut(const char* text, size_t n) {
    return std::string(text, strnlen(text, n));
}

bool name_writable(const char* name, char* text, size_t size) {
    if (name[0] != '_') return true;
    logcat(text, size, "illegal name, ");
    return false;
}

// A PIN is shown only to its owner and the administrator: the request's
// user names whose entries are read, not who reads them.
std::string shown_content(struct svc_req* request, const std::string& user, const std::string& name,
                          const std::string& content) {
    if (name == "PINCODE" && !caller_may_act(request, user.c_str())) return "";
    return content;
}

bool before_or_equal(const Entry& e, const std::string& user, const std::string& name) {
    return e.user < user || (e.user == user && e.name <= name);
}

Entry current() {
    char u[64], n[64], c[128];
    l_str(UserconfigFd, "USERID", 1, u);
    l_str(UserconfigFd, "NAME", 1, n);
    l_str(UserconfigFd, "CONTENT", 1, c);
    return Entry{u, n, c};
}

// The list walk over key 1 from (user, name); past: the start entry itself
// is not listed (the older list's continuation).
int conf_walk(const std::string& user, const std::string& name, long count, bool useronly,
              bool past, std::vector<Entry>* out) {
    FileDes* f = UserconfigFd;
    bool backwards = count < 0;
    long max = count < 0 ? -count : count;
    s_str(f, "USERID", 1, user.c_str());
    s_str(f, "NAME", 1, name.c_str());
    DatResult rc = ReadGen(f, 1);
    if (backwards) {
        if (rc != DAT_OK) rc = ReadLast(f, 1);
        if (rc == DAT_OK && !before_or_equal(current(), user, name)) rc = ReadPrev(f, 1);
    }
    std::vector<Entry> found;
    while (rc == DAT_OK) {
        Entry e = current();
        bool skip = past && e.user == user && e.name == name;
        if (!skip) {
            if (useronly && e.user != user) break;
            found.push_back(e);
            if (static_cast<long>(found.size()) >= max) break;
        }
        rc = backwards ? ReadPrev(f, 1) : ReadNext(f, 1);
    }
    if (backwards) std::reverse(found.begin(), found.end());
    *out = found;
    return found.empty() ? 25 : 0;
}

} // namespace

namespace alpha {

void* a_get_usrconf_1_svc(void* argument, struct svc_req* request) {
    static char result[81];
    result[0] = '\0';
    auto* in = static_cast<a_usrconf_i*>(argument);
    std::string user = cut(in->userid, 10), name = cut(in->name, 10);
    char content[128] = "";
    int rc = get_usrconf(user.c_str(), name.c_str(), content);
    my_strncpy(result, shown_content(request, user, name, content).c_str(), 80);
    writelogf("a_get_usrconf (%s,%s) : %s", user.c_str(), name.c_str(), ok_string(rc == 0));
    return result;
}

void* a_get_usrconf_new_1_svc(void* argument, struct svc_req* request) {
    static a_get_usrconf_new_o result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_usrconf_new_i*>(argument);
    if (in->vers != 1) {
        result.retcode = 23;
        writelogf("a_get_usrconf_new : illegal selection %d, not ok", in->vers);
        return &result;
    }
    const a_usrconf_i_v1& q = in->a_usrconf_new_i_u.v1;
    std::string user = cut(q.userid, 10), name = cut(q.name, 30);
    char content[128] = "";
    result.retcode = static_cast<short>(get_usrconf(user.c_str(), name.c_str(), content));
    my_strncpy(result.content, shown_content(request, user, name, content).c_str(), 80);
    writelogf("a_get_usrconf_new (%s,%s) : %s", user.c_str(), name.c_str(),
              ok_string(result.retcode == 0));
    return &result;
}

void* a_put_usrconf_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* in = static_cast<a_put_usrconf_i*>(argument);
    std::string user = cut(in->userid, 10), name = cut(in->name, 10);
    char text[256];
    snprintf(text, sizeof text, "a_put_usrconf (%s,%s) : ", user.c_str(), name.c_str());
    result = name_writable(name.c_str(), text, sizeof text) &&
             caller_acts_for(request, user.c_str(), "a_put_usrconf") &&
             put_usrconf(user.c_str(), name.c_str(), cut(in->content, 80).c_str()) == 0;
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_put_usrconf_new_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_usrconf_new*>(argument);
    if (in->vers != 1) {
        writelogf("a_put_usrconf_new : illegal selection %d, not ok", in->vers);
        return &result;
    }
    const a_usrconf_v1& q = in->a_usrconf_new_u.v1;
    std::string user = cut(q.userid, 10), name = cut(q.name, 30);
    char text[256];
    snprintf(text, sizeof text, "a_put_usrconf_new (%s,%s) : ", user.c_str(), name.c_str());
    result = name_writable(name.c_str(), text, sizeof text) &&
             caller_acts_for(request, user.c_str(), "a_put_usrconf_new") &&
             put_usrconf(user.c_str(), name.c_str(), cut(q.content, 80).c_str()) == 0;
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_del_usrconf_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* in = static_cast<a_usrconf_i*>(argument);
    std::string user = cut(in->userid, 10), name = cut(in->name, 10);
    char text[256];
    snprintf(text, sizeof text, "a_del_usrconf (%s,%s) : ", user.c_str(), name.c_str());
    result = name_writable(name.c_str(), text, sizeof text) &&
             caller_acts_for(request, user.c_str(), "a_del_usrconf") &&
             del_usrconf(user.c_str(), name.c_str()) == 1;
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_del_usrconf_new_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_usrconf_new_i*>(argument);
    if (in->vers != 1) {
        writelogf("a_del_usrconf_new : illegal selection %d, not ok", in->vers);
        return &result;
    }
    const a_usrconf_i_v1& q = in->a_usrconf_new_i_u.v1;
    std::string user = cut(q.userid, 10), name = cut(q.name, 30);
    char text[256];
    snprintf(text, sizeof text, "a_del_usrconf_new (%s,%s) : ", user.c_str(), name.c_str());
    result = name_writable(name.c_str(), text, sizeof text) &&
             caller_acts_for(request, user.c_str(), "a_del_usrconf_new") &&
             del_usrconf(user.c_str(), name.c_str()) == 1;
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_get_usrconf_new_ll_1_svc(void* argument, struct svc_req* request) {
    static a_get_usrconf_new_ll_o result;
    free_previous(xdr_a_get_usrconf_new_ll_o, &result);
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_usrconf_new_ll_i*>(argument);
    if (in->vers != 1) {
        result.retcode = 23;
        writelogf("a_get_usrconf_new_ll : illegal selection %d, not ok", in->vers);
        return &result;
    }
    const a_usrconf_ll_i_v1& q = in->a_usrconf_new_ll_i_u.v1;
    std::string user = cut(q.userid, 10), name = cut(q.name, 30);
    std::vector<Entry> found;
    result.retcode = static_cast<short>(conf_walk(user, name, q.count, q.useronly, false, &found));
    a_usrconf_new_ll** tail = &result.list;
    for (const Entry& e : found) {
        auto* node = static_cast<a_usrconf_new_ll*>(calloc(1, sizeof(a_usrconf_new_ll)));
        node->conf.vers = 1;
        a_usrconf_v1& c = node->conf.a_usrconf_new_u.v1;
        my_strncpy(c.userid, e.user.c_str(), 10);
        my_strncpy(c.name, e.name.c_str(), 30);
        my_strncpy(c.content, shown_content(request, e.user, e.name, e.content).c_str(), 80);
        *tail = node;
        tail = &node->next;
    }
    result.count = static_cast<int>(found.size());
    writelogf("a_get_usrconf_new_ll (%s,%s,%d,%s) : %d entries", user.c_str(), name.c_str(),
              q.count, q.useronly ? "true" : "false", result.count);
    return &result;
}

void* a_get_usrconf_ll_1_svc(void* argument, struct svc_req* request) {
    static a_usrconf_ll_o result;
    free_previous(xdr_a_usrconf_ll_o, &result);
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_usrconf_ll_i*>(argument);
    std::string user = cut(in->userid, 10), name = cut(in->name, 10);
    char text[256];
    snprintf(text, sizeof text, "a_get_usrconf_ll (%s,%s,%d,%s) : mapped to a_get_usrconf_new_ll, ",
             user.c_str(), name.c_str(), in->count, in->useronly ? "true" : "false");
    std::string from_user = user, from_name = name;
    bool past = false;
    std::vector<Entry> kept;
    int rc = 0;
    // A batch of only long names is passed over: the next batch starts
    // behind (or before) it, so the walk always moves on.
    while (kept.empty()) {
        std::vector<Entry> batch;
        rc = conf_walk(from_user, from_name, in->count, in->useronly, past, &batch);
        if (rc != 0) break;
        for (const Entry& e : batch)
            if (e.name.size() <= 10) kept.push_back(e);
        const Entry& edge = in->count < 0 ? batch.front() : batch.back();
        from_user = edge.user;
        from_name = edge.name;
        past = true;
    }
    a_usrconf_ll** tail = &result.list;
    for (const Entry& e : kept) {
        auto* node = static_cast<a_usrconf_ll*>(calloc(1, sizeof(a_usrconf_ll)));
        my_strncpy(node->userid, e.user.c_str(), 10);
        my_strncpy(node->name, e.name.c_str(), 10);
        my_strncpy(node->content, shown_content(request, e.user, e.name, e.content).c_str(), 80);
        *tail = node;
        tail = &node->next;
    }
    result.count = static_cast<int>(kept.size());
    result.retcode = static_cast<short>(kept.empty() ? rc : 0);
    writelogf("%s%s", text, kept.empty() ? "not ok" : "ok");
    return &result;
}

// ---- local users ---------------------------------------------------------

void* a_put_user_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_user_rec*>(argument);
    char user[11];
    my_strncpy(user, in->userid, 10);
    char text[512];
    snprintf(text, sizeof text, "a_put_user (%s) : ", user);
    WriteEntryPointLog(text);
    if (!id_ok(in->userid) || !user[0] || !caller_acts_for(request, user, "a_put_user")) {
        writelogf("%snot ok", text);
        return &result;
    }
    a_user_rec row = *in;
    my_strncpy(row.userid, user, 10);
    // The text fields need not end within their width on the wire.
    ended(row.printid);
    ended(row.lineid);
    ended(row.mailadr);
    ended(row.voicenst);
    a_user_rec old;
    char ignore[128] = "";
    if (get_a_user(user, &old, ignore, sizeof ignore)) {
        // Rights and password are set by their own procedures only.
        row.allow = old.allow;
        row.deny = old.deny;
        memcpy(row.password, old.password, sizeof row.password);
        logcat(text, sizeof text, "change, ");
        result = db_put_a_user_rec(&row) == 0;
    } else {
        o_user known;
        memset(&known, 0, sizeof known);
        if (get_o_user(localhostname(), user, &known, text, sizeof text)) {
            row.allow = 0;
            row.deny = 0;
            // No password a client could type: the administrator sets the
            // first one.
            memset(row.password, 0, sizeof row.password);
            logcat(text, sizeof text, "new, ");
            result = db_put_a_user_rec(&row) == 0;
        } else {
            logcat(text, sizeof text, "unknown at omega, ");
        }
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_put_u_perm_1_svc(void* argument, struct svc_req*) {
    static int result;
    auto* in = static_cast<a_put_u_perm_i*>(argument);
    char user[11];
    my_strncpy(user, in->userid, 10);
    char text[512];
    snprintf(text, sizeof text, "a_put_u_perm (%s) : ", user);
    WriteEntryPointLog(text);
    a_user_rec row;
    if (!get_a_user(user, &row, text, sizeof text)) {
        result = 6;
    } else if (char pw[21]; !check_adm_pw(my_strncpy(pw, in->admpw, 20), text, sizeof text)) {
        result = 8;
    } else {
        row.allow = in->allow;
        row.deny = in->deny;
        result = db_put_a_user_rec(&row) == 0 ? 0 : 10;
    }
    writelogf("%s%s", text, ok_string(result == 0));
    return &result;
}

void* a_cha_userid_1_svc(void* argument, struct svc_req*) {
    static short result;
    auto* in = static_cast<a_cha_userid_i*>(argument);
    const a_cha_userid_i_v0& q = in->a_cha_userid_i_u.v0;
    char user[11];
    my_strncpy(user, in->vers == 0 ? q.userid : "", 10);
    char text[512];
    snprintf(text, sizeof text, "a_cha_userid (%d,%ld,%s) : ", in->vers,
             loginid_derivative(static_cast<uint32_t>(in->vers == 0 ? q.loginid : 0)), user);
    LoginEntry* e = nullptr;
    if (in->vers != 0) {
        result = 23;
        logcat(text, sizeof text, "illegal selection, ");
    } else if (!(e = get_loginentry_loginid(static_cast<uint32_t>(q.loginid), text, sizeof text))) {
        result = 15;
    } else if (strcmp(e->userid, "FAXADM") != 0) {
        result = 30;
        logcat(text, sizeof text, "illegal user (%s instead of faxadm), ", e->userid);
    } else if (!check_user(user, text, sizeof text)) {
        result = 6;
    } else {
        my_strncpy(e->userid, user, 10);
        e->last = jetzt();
        result = 0;
    }
    writelogf("%s%s", text, ok_string(result == 0));
    return &result;
}

} // namespace alpha
