// Users, groups, group members and substitutes (USER, GROUP, GROUPL), and
// the expansion of a user or group into the final recipients.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "db.h"
#include "family.h"
#include "omega.h"
#include "procs.h"

namespace omega {

namespace {

// A substitute chain longer than this many users without meeting its end
// or the user asked about runs in a circle of its own.
constexpr size_t CHAIN_LIMIT = 1000;
// Substitutes without copy followed in a row before the expansion gives up.
constexpr int HOPS_WITHOUT_COPY = 10;

bool find_user(const char* alphaid, const char* userid) {
    s_str(T.user, "ALPHAID", 1, alphaid);
    s_str(T.user, "USERID", 1, userid);
    return ReadKey(T.user, 1, 0) == 0;
}

bool find_group(const char* groupid) {
    s_str(T.group, "GROUPID", 1, groupid);
    return ReadKey(T.group, 1, 0) == 0;
}

const TableFamily<o_group, o_get_group_ll_o> groups{.name = "group",
                                                    .table = &Tables::group,
                                                    .key = "GROUPID",
                                                    .get = db_get_o_group,
                                                    .put = db_put_o_group,
                                                    .key_of = [](o_group* r) { return r->groupid; },
                                                    .xdr_list = xdr_o_get_group_ll_o};

// The installation's owner: the first 10 characters of "LOGOID", or
// "quorix" when that is empty.
void owner_name(char (&owner)[11]) {
    o_config c;
    get_config("LOGOID", &c);
    copy_text(owner, c.value[0] ? c.value : "quorix");
}

bool system_user(const char* userid) {
    if (!strcmp(userid, "FAXADM") || !strcmp(userid, ".winpr") || !strcmp(userid, ".routing"))
        return true;
    char owner[11];
    owner_name(owner);
    return strcmp(userid, owner) == 0;
}

// Users named with a leading "." are internal: lists leave them out.
bool get_visible_user(o_user& u) {
    db_get_o_user(&u);
    return u.userid[0] != '.';
}

void free_groupl(o_groupl_ll* list) {
    o_get_groupl_ll_o chain;
    memset(&chain, 0, sizeof chain);
    chain.list = list;
    free_previous(xdr_o_get_groupl_ll_o, &chain);
}

} // namespace

// ---- users -------------------------------------------------------------------------

void* o_put_user_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* rec = static_cast<o_user*>(argument);
    result = FALSE;
    if (!trusted(request, "o_put_user")) return &result;
    char line[160];
    snprintf(line, sizeof line, "o_put_user (%s@%s) : ", rec->userid, rec->alphaid);
    if (find_user(rec->alphaid, rec->userid)) {
        strcat(line, "change, ");
    } else {
        strcat(line, "new, ");
        if (!strcmp(rec->userid, ".winpr") || !strcmp(rec->userid, ".routing"))
            strcat(line, "system, ");
        else
            strcat(line, check_alpha_local(rec->alphaid) ? "local, " : "remote, ");
    }
    result = db_put_o_user(rec) ? TRUE : FALSE;
    writelogf("%s%s", line, ok_string(result));
    return &result;
}

void* o_get_user_1_svc(void* argument, struct svc_req*) {
    static o_user result;
    auto* req = static_cast<o_get_user_i*>(argument);
    bool found = find_user(req->alphaid, req->userid);
    db_get_o_user(&result);
    if (!found) result.userid[0] = '\0';
    writelogf("o_get_user (%s@%s) : %s", req->userid, req->alphaid, ok_string(found));
    return &result;
}

void* o_get_user_ll_1_svc(void*, struct svc_req*) {
    static o_get_user_ll_o result;
    free_previous(xdr_o_get_user_ll_o, &result);
    memset(&result, 0, sizeof result);
    list_all(T.user, &result, get_visible_user);
    writelogf("o_get_user_ll : %ld entries", (long)result.count);
    return &result;
}

void* o_get_user_llb_1_svc(void* argument, struct svc_req*) {
    static o_get_user_llb_o result;
    free_previous(xdr_o_get_user_llb_o, &result);
    memset(&result, 0, sizeof result);
    auto* req = static_cast<o_get_user_llb_i*>(argument);
    ReplyList<o_get_user_llb_o> reply(&result);
    s_str(T.user, "ALPHAID", 1, req->startalpha);
    s_str(T.user, "USERID", 1, req->startuser);
    block_list(
        T.user, 1, req->count,
        [&] { return above_texts(T.user, "ALPHAID", req->startalpha, "USERID", req->startuser); },
        [] { return true; },
        [&](bool backward) {
            o_user u;
            if (!get_visible_user(u)) return false;
            reply.add(backward)->rec = u;
            return true;
        });
    writelogf("o_get_user_llb (%s@%s) : %ld entries", req->startuser, req->startalpha,
              (long)result.count);
    return &result;
}

void* o_del_user_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* req = static_cast<o_del_user_i*>(argument);
    result = FALSE;
    if (!trusted(request, "o_del_user")) return &result;
    result = TRUE;
    char line[160];
    snprintf(line, sizeof line, "o_del_user (%s@%s) : ", req->userid, req->alphaid);
    bool local = check_alpha_local(req->alphaid);
    if (system_user(req->userid) && local) {
        strcat(line, "cannot delete system users, ");
        result = FALSE;
    } else if (!find_user(req->alphaid, req->userid)) {
        result = FALSE;
    } else {
        strcat(line, local ? "local, " : "remote, ");
        result = delete_current(T.user) ? TRUE : FALSE;
    }
    writelogf("%s%s", line, ok_string(result));
    return &result;
}

void* o_search_bar_1_svc(void* argument, struct svc_req*) {
    static o_user result;
    const char* barcode = static_cast<const char*>(argument);
    // An empty code is no bar code: it would name every user without one.
    bool found = false;
    if (barcode[0]) {
        s_str(T.user, "BARCODE", 1, barcode);
        found = ReadKey(T.user, 2, 0) == 0;
    }
    db_get_o_user(&result);
    if (found) {
        writelogf("o_search_bar (%s) : %s@%s", barcode, result.userid, result.alphaid);
    } else {
        result.userid[0] = '\0';
        result.barcode[0] = '\0';
        writelogf("o_search_bar (%s) : not found", barcode);
    }
    return &result;
}

// ---- groups ------------------------------------------------------------------------

void* o_put_group_1_svc(void* a, struct svc_req* r) {
    static bool_t res;
    return groups.do_put(static_cast<o_group*>(a), r, &res);
}

void* o_get_group_1_svc(void* argument, struct svc_req*) {
    static o_group result;
    const char* id = static_cast<const char*>(argument);
    bool found = find_group(id);
    db_get_o_group(&result);
    if (!found) {
        result.groupid[0] = '\0';
        result.comment[0] = '\0';
    }
    writelogf("o_get_group (%s) : %s", id, ok_string(found));
    return &result;
}

void* o_get_group_ll_1_svc(void*, struct svc_req*) {
    static o_get_group_ll_o res;
    return groups.do_list(&res);
}

void* o_del_group_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    const char* id = static_cast<const char*>(argument);
    result = FALSE;
    if (!trusted(request, "o_del_group")) return &result;
    if (!find_group(id)) {
        writelogf("o_del_group (%s) : entry not found", id);
        return &result;
    }
    long deleted = delete_all(T.groupl, "GROUPID", id, "ALPHAID", "USERID");
    find_group(id);
    result = delete_current(T.group) ? TRUE : FALSE;
    writelogf("o_del_group (%s) : %s, %ld entries", id, ok_string(result), deleted);
    return &result;
}

void* o_put_groupl_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* rec = static_cast<o_groupl*>(argument);
    result = FALSE;
    if (!trusted(request, "o_put_groupl")) return &result;
    result = db_put_o_groupl(rec) ? TRUE : FALSE;
    writelogf("o_put_groupl (%s,%s@%s) : %s", rec->groupid, rec->userid, rec->alphaid,
              ok_string(result));
    return &result;
}

void* o_get_groupl_ll_1_svc(void* argument, struct svc_req*) {
    static o_get_groupl_ll_o result;
    free_previous(xdr_o_get_groupl_ll_o, &result);
    memset(&result, 0, sizeof result);
    const char* id = static_cast<const char*>(argument);
    get_groupl_ll(id, &result.list, &result.count);
    writelogf("o_get_groupl_ll (%s) : %ld entries", id, (long)result.count);
    return &result;
}

void* o_del_groupl_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* rec = static_cast<o_groupl*>(argument);
    result = FALSE;
    if (!trusted(request, "o_del_groupl")) return &result;
    if (group_member(rec->groupid, rec->alphaid, rec->userid)) {
        result = delete_current(T.groupl) ? TRUE : FALSE;
        writelogf("o_del_groupl (%s,%s@%s) : %s", rec->groupid, rec->userid, rec->alphaid,
                  ok_string(result));
    } else {
        writelogf("o_del_groupl (%s,%s@%s) : entry not found", rec->groupid, rec->userid,
                  rec->alphaid);
    }
    return &result;
}

void* o_check_groupl_1_svc(void* argument, struct svc_req*) {
    static bool_t result;
    auto* rec = static_cast<o_groupl*>(argument);
    result = group_member(rec->groupid, rec->alphaid, rec->userid) ? TRUE : FALSE;
    writelogf("o_check_groupl (%s,%s@%s) : %smember", rec->groupid, rec->userid, rec->alphaid,
              result ? "" : "not ");
    return &result;
}

void* o_get_group_member_ll_1_svc(void* argument, struct svc_req*) {
    static o_get_group_member_ll_o result;
    free_previous(xdr_o_get_group_member_ll_o, &result);
    memset(&result, 0, sizeof result);
    const char* id = static_cast<const char*>(argument);
    o_groupl_ll* members = nullptr;
    int n = 0;
    get_groupl_ll(id, &members, &n);
    ReplyList<o_get_group_member_ll_o> reply(&result);
    for (o_groupl_ll* m = members; m; m = m->next) {
        auto* node = reply.add();
        copy_text(node->rec.alphaid, m->rec.alphaid);
        copy_text(node->rec.userid, m->rec.userid);
        o_user u;
        char text[128] = "";
        if (get_user(m->rec.alphaid, m->rec.userid, &u, text))
            copy_text(node->rec.name, u.name);
        else
            copy_text(node->rec.name, "unknown user");
    }
    free_groupl(members);
    writelogf("o_get_group_member_ll (%s) : %ld entries", id, (long)result.count);
    return &result;
}

// ---- substitutes -------------------------------------------------------------------

namespace {

// Whether making S the substitute of U creates a cycle: follows the stored
// chain from S.  Stored substitutes are not checked on writing, so the
// chain may also run into a circle that U is not part of; a user met twice
// ends the walk as a cycle.
bool check_v_cycle(const o_check_v_cycle_i* q, char* text) {
    std::vector<std::pair<std::string, std::string>> seen;
    std::string host = q->v_host, user = q->v_user;
    for (;;) {
        if (host.empty()) return true;
        if (host == q->x_host && user == q->x_user) {
            strcat(text, "cycle, ");
            return false;
        }
        for (const auto& s : seen) {
            if (s.first == host && s.second == user) {
                sprintf(text + strlen(text), "cycle at %s@%s, ", user.c_str(), host.c_str());
                return false;
            }
        }
        if (seen.size() >= CHAIN_LIMIT) {
            strcat(text, "chain too long, ");
            return false;
        }
        seen.emplace_back(host, user);
        o_user u;
        if (!get_user(host.c_str(), user.c_str(), &u, text)) return false;
        host = u.vertreth;
        user = u.vertretu;
    }
}

} // namespace

void* o_check_v_cycle_1_svc(void* argument, struct svc_req*) {
    static bool_t result;
    auto* q = static_cast<o_check_v_cycle_i*>(argument);
    char text[512] = "";
    result = check_v_cycle(q, text) ? TRUE : FALSE;
    writelogf("o_check_v_cycle (%s@%s : %s@%s) : %s%s", q->x_user, q->x_host, q->v_user,
              q->v_host, text, ok_string(result));
    return &result;
}

namespace {

// Adds a user to the distribution list: servers and names each go in
// front of their chain.  False when the name was already there.
bool add_to_list(o_verteiler_alpha** list, const char* alphaid, const char* userid) {
    o_verteiler_alpha* server = *list;
    while (server && strcmp(server->alphaid, alphaid) != 0)
        server = server->next;
    if (!server) {
        server = static_cast<o_verteiler_alpha*>(list_node(sizeof(o_verteiler_alpha)));
        copy_text(server->alphaid, alphaid);
        server->next = *list;
        *list = server;
    }
    for (str10_ll* n = server->users; n; n = n->next)
        if (strcmp(n->id, userid) == 0) return false;
    auto* name = static_cast<str10_ll*>(list_node(sizeof(str10_ll)));
    copy_text(name->id, userid);
    name->next = server->users;
    server->users = name;
    return true;
}

// Adds one user and follows its substitutes: a substitute with copy keeps
// the user in the list, one without copy takes the user's place.
void add_vertreter_liste(o_verteiler_alpha** list, const char* alphaid, const char* userid) {
    char host[36], user[11];
    copy_text(host, alphaid);
    copy_text(user, userid);
    int hops = 0;
    for (;;) {
        o_user u;
        char text[128] = "";
        if (!get_user(host, user, &u, text)) {
            writelogf("add_vertreter_liste (%s,%s) : %s", alphaid, userid, text);
            return;
        }
        if (!u.vertreth[0]) {
            add_to_list(list, host, user);
            return;
        }
        if (u.kopie) {
            if (!add_to_list(list, host, user)) return;
            hops = 0;
        } else if (++hops > HOPS_WITHOUT_COPY) {
            writelogf("add_vertreter_liste (%s,%s) : limit \"without copy\" reached", alphaid,
                      userid);
            return;
        }
        copy_text(host, u.vertreth);
        copy_text(user, u.vertretu);
    }
}

} // namespace

void* o_make_verteiler_1_svc(void* argument, struct svc_req*) {
    static o_make_verteiler_o result;
    free_previous(xdr_o_make_verteiler_o, &result);
    memset(&result, 0, sizeof result);
    auto* q = static_cast<o_make_verteiler_i*>(argument);
    if (q->alphaid[0]) add_vertreter_liste(&result.list, q->alphaid, q->userid);
    if (q->groupid[0]) {
        o_groupl_ll* members = nullptr;
        int n = 0;
        get_groupl_ll(q->groupid, &members, &n);
        for (o_groupl_ll* m = members; m; m = m->next)
            add_vertreter_liste(&result.list, m->rec.alphaid, m->rec.userid);
        free_groupl(members);
    }
    result.ok = result.list ? TRUE : FALSE;
    writelogf("o_make_verteiler (%s@%s,%s)", q->userid, q->alphaid, q->groupid);
    return &result;
}

} // namespace omega
