// textclient's access to alpha: one wrapper per procedure that completes
// the request with the login's user name (and for phone books the alpha
// host and the directory), calls the stub on the process's alpha handle,
// ends the program through RpcError when the call fails, copies the result
// for the caller and frees what the stub decoded.
#pragma once

#include "proto/alpha.h"
#include "proto/omega.h"

namespace tc_access {

// The login of the run.
extern long LoginID;
extern char SessionUserName[11];
extern char SessionPassword[21];

struct LoginResult {
    long id;
    long code;
};
LoginResult Get_A_a_login(const a_login_i* values);
int Update_A_a_login(long login_id);
bool Get_A_a_check_login(long login_id);
void Do_A_a_logout(long login_id);
long Get_A_a_cha_pw(a_cha_pw_i* request);
struct BoardState {
    int present;
    long change;
};
BoardState Get_A_a_get_boardl_o(const a_get_boardl_i* request);
a_user_rec* Get_A_a_user_rec(a_user_rec* target);
char* Get_A_o_config(char* target, const a_get_config_i* request);
char* Get_A_a_usrconf(char* target, a_usrconf_i* request);
bool Get_A_a_bif_i(a_bif_i* request);
bool Put_A_a_put_bif_i(a_put_bif_i* request);
bool Put_A_a_put_comment_i(a_put_comment_i* request);
long Get_A_a_mk_dok();
o_tebul* Get_A_o_tebul(o_tebul* target, const char* directory, const char* entry_id);
o_tebu* Get_A_o_tebu(o_tebu* target, const char* directory);

} // namespace tc_access
