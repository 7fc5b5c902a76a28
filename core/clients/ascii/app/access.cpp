#include "access.h"

#include "base/qxutil.h"
#include "c_bitmap.h"
#include "base/rpcsettings.h"
#include "clients/rpchandles.h"
#include "list.h"
#include "proto/alpha_cmdlib.h"
#include "pageexport/a_export.h"
#include "proto/alpha_doklib.h"
#include "util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tc_access {

using asc_util::alpha_clnt;
using asc_util::RpcError;

long LoginID = 0;
char SessionUserName[11] = "";
char SessionPassword[21] = "";

namespace {

template <typename T> T* must(T* result, const char* procedure) {
    if (result == nullptr) RpcError(alpha_clnt, procedure);
    return result;
}

template <size_t N> void user_into(char (&field)[N]) {
    snprintf(field, N, "%s", SessionUserName);
}

template <size_t N> void text_into(char (&field)[N], const char* text) {
    snprintf(field, N, "%s", text);
}

// The members whose request starts with the user and answers a bool.
template <typename Req>
bool user_bool(Req* request, bool_t* (*stub)(Req*, CLIENT*), const char* procedure) {
    user_into(request->userid);
    return *must(stub(request, alpha_clnt), procedure) != 0;
}

// The same for the phone-book and phone-group requests (the user after
// the host); the host is filled only when `host` is set.
template <typename Req>
bool owner_bool(Req* request, bool_t* (*stub)(Req*, CLIENT*), const char* procedure, bool host) {
    if (host) text_into(request->userh, alphahost());
    user_into(request->useru);
    return *must(stub(request, alpha_clnt), procedure) != 0;
}

// A record result copied for the caller, the stub's copy freed.
template <typename Req, typename Rec>
Rec* record(Rec* target, Req* request, Rec* (*stub)(Req*, CLIENT*), xdrproc_t routine,
            const char* procedure) {
    Rec* r = must(stub(request, alpha_clnt), procedure);
    *target = *r;
    XDR_FrEE(routine, nullptr, r);
    return target;
}

template <typename Req, typename Rec>
Rec* user_record(Rec* target, Req* request, Rec* (*stub)(Req*, CLIENT*), xdrproc_t routine,
                 const char* procedure) {
    user_into(request->userid);
    return record(target, request, stub, routine, procedure);
}

#define QX_XDR(type) reinterpret_cast<xdrproc_t>(xdr_##type)

// An empty directory name means the common phone book.
const char* directory_or_common(const char* directory) {
    return directory != nullptr && directory[0] != '\0' ? directory : "common";
}

} // namespace

LoginResult Get_A_a_login(const a_login_i* values) {
    a_login_i q = *values;
    a_login_o* r = must(a_login_1(&q, alpha_clnt), "a_login_1");
    LoginResult out{r->loginid, r->retcode};
    XDR_FrEE(reinterpret_cast<xdrproc_t>(xdr_a_login_o), nullptr, r);
    return out;
}

int Update_A_a_login(long) {
    return a_logtime_update_lib(alpha_clnt, LoginID) == 0 ? 1 : 0;
}

bool Get_A_a_check_login(long login_id) {
    int id = static_cast<int>(login_id);
    bool_t* r = must(a_check_login_1(&id, alpha_clnt), "a_check_login_1");
    return *r != 0;
}

void Do_A_a_logout(long login_id) {
    a_logout_i q{};
    user_into(q.userid);
    q.loginid = static_cast<int>(login_id);
    must(a_logout_1(&q, alpha_clnt), "a_logout_1");
}

long Get_A_a_cha_pw(a_cha_pw_i* request) {
    user_into(request->userid);
    request->adminpw = 0;
    int* r = must(a_cha_pw_1(request, alpha_clnt), "a_cha_pw_1");
    return *r;
}

BoardState Get_A_a_get_boardl_o(const a_get_boardl_i* request) {
    a_get_boardl_i q = *request;
    a_get_boardl_o* r = must(a_get_boardl_1(&q, alpha_clnt), "a_get_boardl_1");
    BoardState out{r->list != nullptr ? 1 : 0, r->lastchange};
    XDR_FrEE(reinterpret_cast<xdrproc_t>(xdr_a_get_boardl_o), nullptr, r);
    return out;
}

a_user_rec* Get_A_a_user_rec(a_user_rec* target) {
    char user[11];
    snprintf(user, sizeof user, "%s", SessionUserName);
    a_user_rec* r = must(a_get_user_1(user, alpha_clnt), "a_get_user_1");
    *target = *r;
    XDR_FrEE(reinterpret_cast<xdrproc_t>(xdr_a_user_rec), nullptr, r);
    return target;
}

char* Get_A_o_config(char* target, const a_get_config_i* request) {
    a_get_config_i q = *request;
    char* r = must(a_get_config_1(&q, alpha_clnt), "a_get_config_1");
    snprintf(target, 81, "%s", r);
    return target;
}

char* Get_A_a_usrconf(char* target, a_usrconf_i* request) {
    user_into(request->userid);
    char* r = must(a_get_usrconf_1(request, alpha_clnt), "a_get_usrconf_1");
    snprintf(target, 81, "%s", r);
    return target;
}

bool Get_A_a_bif_i(a_bif_i* request) {
    return user_bool(request, a_bif_1, "a_bif_1");
}

bool Put_A_a_put_bif_i(a_put_bif_i* request) {
    return user_bool(request, a_put_bif_1, "a_put_bif_1");
}

bool Put_A_a_put_comment_i(a_put_comment_i* request) {
    return user_bool(request, a_put_comment_1, "a_put_comment_1");
}

bool Put_A_a_forward_i(a_forward_i* request) {
    return user_bool(request, a_forward_1, "a_forward_1");
}

bool Put_A_a_put_public_i(a_put_public_i* request) {
    return user_bool(request, a_put_public_1, "a_put_public_1");
}

bool Del_A_a_del_dok_i(a_del_dok_i* request) {
    return user_bool(request, a_del_dok_1, "a_del_dok_1");
}

bool Del_A_a_del_page_i(a_del_page_i* request) {
    return user_bool(request, a_del_page_1, "a_del_page_1");
}

bool Put_A_a_ins_page_i(a_ins_page_i* request) {
    return user_bool(request, a_ins_page_1, "a_ins_page_1");
}

bool Put_A_a_cp_page_i(a_cp_page_i* request) {
    return user_bool(request, a_cp_page_1, "a_cp_page_1");
}

bool Put_A_a_cp_dok_i(a_cp_dok_i* request) {
    return user_bool(request, a_cp_dok_1, "a_cp_dok_1");
}

bool Put_A_a_cancel_s_i(a_cancel_s_i* request) {
    return user_bool(request, a_cancel_s_1, "a_cancel_s_1");
}

bool Put_A_a_restart_s_i(a_restart_s_i* request) {
    return user_bool(request, a_restart_s_1, "a_restart_s_1");
}

bool Put_A_a_print_dok_i(a_print_dok_i* request) {
    return user_bool(request, a_print_dok_1, "a_print_dok_1");
}

int Put_A_a_sende_i(a_sende_i* request) {
    user_into(request->userid);
    return AplInt_Put_A_a_sende_i(request, alpha_clnt);
}

int Put_A_a_export_i(ExportRequest* request) {
    user_into(request->page.userid);
    return AplInt_Put_A_a_export_i(&request->page, alpha_clnt, request->file, request->type);
}

int Put_A_a_display_i(a_get_page_i* request, int rotation) {
    user_into(request->userid);
    return tc_bitmap::AplInt_ReadOrigBitmap(request, alpha_clnt, rotation);
}

a_e_rec* Get_A_a_e_rec(a_e_rec* target, a_get_e_rec_i* request) {
    return user_record(target, request, a_get_e_rec_1, QX_XDR(a_e_rec), "a_get_e_rec_1");
}

a_p_rec* Get_A_a_p_rec(a_p_rec* target, a_get_p_rec_i* request) {
    return user_record(target, request, a_get_p_rec_1, QX_XDR(a_p_rec), "a_get_p_rec_1");
}

a_s_rec* Get_A_a_s_rec(a_s_rec* target, a_get_s_rec_i* request) {
    return user_record(target, request, a_get_s_rec_1, QX_XDR(a_s_rec), "a_get_s_rec_1");
}

a_get_inf_o* Get_A_a_get_inf_o(a_get_inf_o* target, a_get_inf_i* request) {
    return user_record(target, request, a_get_inf_1, QX_XDR(a_get_inf_o), "a_get_inf_1");
}

bool Put_A_a_user_rec(a_user_rec* rec) {
    return *must(a_put_user_1(rec, alpha_clnt), "a_put_user_1") != 0;
}

o_user* Get_A_o_user_rec(o_user* target) {
    a_get_o_user_i q{};
    char host[36];
    text_into(q.alphaid, alpha_host_net(host));
    user_into(q.userid);
    return Get_A_o_user_rec_i(target, &q);
}

o_user* Get_A_o_user_rec_i(o_user* target, a_get_o_user_i* request) {
    return record(target, request, a_get_o_user_1, QX_XDR(o_user), "a_get_o_user_1");
}

bool Put_A_o_user_rec(o_user* rec) {
    return *must(a_put_o_user_1(rec, alpha_clnt), "a_put_o_user_1") != 0;
}

bool Get_A_a_check_groupl(o_groupl* request) {
    return *must(a_check_groupl_1(request, alpha_clnt), "a_check_groupl_1") != 0;
}

bool Get_A_a_check_perm(o_check_perm_i* request) {
    return *must(a_check_perm_1(request, alpha_clnt), "a_check_perm_1") != 0;
}

bool Put_A_a_check_cycle_i(a_check_cycle_i* request) {
    return *must(a_check_cycle_1(request, alpha_clnt), "a_check_cycle_1") != 0;
}

GroupList Get_A_o_group(const char* group_id) {
    char id[11];
    snprintf(id, sizeof id, "%s", group_id);
    a_get_group_o* r = must(a_get_group_1(id, alpha_clnt), "a_get_group_1");
    GroupList out{r->count, nullptr};
    GroupMember** tail = &out.first;
    if (r->count > 0)
        for (const o_group_member_ll* m = r->list; m != nullptr; m = m->next) {
            auto* n = static_cast<GroupMember*>(calloc(1, sizeof(GroupMember)));
            if (n == nullptr) asc_list::OutMem();
            n->member = m->rec;
            *tail = n;
            tail = &n->next;
        }
    XDR_FrEE(QX_XDR(a_get_group_o), nullptr, r);
    return out;
}

void Free_A_o_group(GroupMember* first) {
    while (first != nullptr) {
        GroupMember* next = first->next;
        free(first);
        first = next;
    }
}

long Get_A_a_mk_dok() {
    char user[11];
    snprintf(user, sizeof user, "%s", SessionUserName);
    int* r = must(a_mk_dok_1(user, alpha_clnt), "a_mk_dok_1");
    return *r;
}

o_tebul* Get_A_o_tebul(o_tebul* target, const char* directory, const char* entry_id) {
    o_get_tebul_i q{};
    text_into(q.userh, alphahost());
    user_into(q.useru);
    text_into(q.tbuchid, directory_or_common(directory));
    text_into(q.telid, entry_id);
    q.execute = 0;
    o_tebul* r = must(a_get_tebul_1(&q, alpha_clnt), "a_get_tebul_1");
    *target = *r;
    XDR_FrEE(reinterpret_cast<xdrproc_t>(xdr_o_tebul), nullptr, r);
    // Not found, no permission or no such directory all come back empty.
    if (target->tbuchid[0] == '\0') target->telid[0] = '\0';
    return target;
}

o_tebu* Get_A_o_tebu(o_tebu* target, const char* directory) {
    o_get_tebu_i q{};
    text_into(q.userh, alphahost());
    user_into(q.useru);
    text_into(q.tbuchid, directory_or_common(directory));
    o_tebu* r = must(a_get_tebu_1(&q, alpha_clnt), "a_get_tebu_1");
    *target = *r;
    XDR_FrEE(reinterpret_cast<xdrproc_t>(xdr_o_tebu), nullptr, r);
    return target;
}

bool Put_A_o_tebul(const o_tebul* entry) {
    o_put_tebul_i q{};
    q.rec = *entry;
    return owner_bool(&q, a_put_tebul_1, "a_put_tebul_1", true);
}

bool Del_A_o_tebul(const char* directory, const char* entry_id) {
    o_del_tebul_i q{};
    text_into(q.tbuchid, directory_or_common(directory));
    text_into(q.telid, entry_id);
    return owner_bool(&q, a_del_tebul_1, "a_del_tebul_1", true);
}

bool Put_A_o_tebu(const o_tebu* book) {
    o_put_tebu_i q{};
    q.rec = *book;
    return owner_bool(&q, a_put_tebu_1, "a_put_tebu_1", true);
}

bool Del_A_o_tebu(const char* directory) {
    // Its entries first; whatever that answers, the book itself goes next.
    a_clear_tebu_lib(alpha_clnt, SessionUserName, alphahost(), directory_or_common(directory));
    o_del_tebu_i q{};
    text_into(q.tbuchid, directory_or_common(directory));
    return owner_bool(&q, a_del_tebu_1, "a_del_tebu_1", true);
}

o_tgroup* Get_A_o_tgroup(o_tgroup* target, o_get_tgroup_i* request) {
    user_into(request->useru);
    return record(target, request, a_get_tgroup_1, QX_XDR(o_tgroup), "a_get_tgroup_1");
}

bool Put_A_o_tgroup(o_put_tgroup_i* request) {
    return owner_bool(request, a_put_tgroup_1, "a_put_tgroup_1", false);
}

bool Put_A_o_tgroupl(o_put_tgroupl_i* request) {
    return owner_bool(request, a_put_tgroupl_1, "a_put_tgroupl_1", false);
}

bool Del_A_o_tgroup(o_del_tgroup_i* request) {
    return owner_bool(request, a_del_tgroup_1, "a_del_tgroup_1", false);
}

std::vector<o_tgroupl> Get_A_o_tgroupl_ll(const char* group_id) {
    o_get_tgroupl_ll_i q{};
    text_into(q.userh, alphahost());
    user_into(q.useru);
    text_into(q.groupid, group_id);
    q.flag = 0;
    o_get_tgroupl_ll_o* r = must(a_get_tgroupl_ll_1(&q, alpha_clnt), "a_get_tgroupl_ll_1");
    std::vector<o_tgroupl> out;
    for (o_tgroupl_ll* n = r->list; n != nullptr; n = n->next)
        out.push_back(n->rec);
    XDR_FrEE(QX_XDR(o_get_tgroupl_ll_o), nullptr, r);
    return out;
}

bool Del_A_o_tgroupl(o_del_tgroupl_i* request) {
    return owner_bool(request, a_del_tgroupl_1, "a_del_tgroupl_1", false);
}

} // namespace tc_access
