#include "access.h"

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "clients/rpchandles.h"
#include "proto/alpha_doklib.h"
#include "util.h"

#include <cstdio>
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
    user_into(request->userid);
    bool_t* r = must(a_bif_1(request, alpha_clnt), "a_bif_1");
    return *r != 0;
}

bool Put_A_a_put_bif_i(a_put_bif_i* request) {
    user_into(request->userid);
    bool_t* r = must(a_put_bif_1(request, alpha_clnt), "a_put_bif_1");
    return *r != 0;
}

bool Put_A_a_put_comment_i(a_put_comment_i* request) {
    user_into(request->userid);
    bool_t* r = must(a_put_comment_1(request, alpha_clnt), "a_put_comment_1");
    return *r != 0;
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

} // namespace tc_access
