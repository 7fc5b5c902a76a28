// textclient's access to alpha: one wrapper per procedure that completes
// the request with the login's user name (and for phone books the alpha
// host and the directory), calls the stub on the process's alpha handle,
// ends the program through RpcError when the call fails, copies the result
// for the caller and frees what the stub decoded.
#pragma once

#include "proto/alpha.h"
#include "proto/omega.h"

#include <vector>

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
bool Put_A_o_tebul(const o_tebul* entry);
bool Del_A_o_tebul(const char* directory, const char* entry_id);
bool Put_A_o_tebu(const o_tebu* book);
bool Del_A_o_tebu(const char* directory);
o_tgroup* Get_A_o_tgroup(o_tgroup* target, o_get_tgroup_i* request);
bool Put_A_o_tgroup(o_put_tgroup_i* request);
bool Put_A_o_tgroupl(o_put_tgroupl_i* request);
bool Del_A_o_tgroup(o_del_tgroup_i* request);
bool Del_A_o_tgroupl(o_del_tgroupl_i* request);
// The members of a phone group in list order.
std::vector<o_tgroupl> Get_A_o_tgroupl_ll(const char* group_id);

// Users, groups and configuration.
bool Put_A_a_user_rec(a_user_rec* record);
o_user* Get_A_o_user_rec(o_user* target);
o_user* Get_A_o_user_rec_i(o_user* target, a_get_o_user_i* request);
bool Put_A_o_user_rec(o_user* record);
bool Get_A_a_check_groupl(o_groupl* request);
bool Get_A_a_check_perm(o_check_perm_i* request);
bool Put_A_a_check_cycle_i(a_check_cycle_i* request);
// The members of a group in nodes of their own, which the caller frees
// with Free_A_o_group.
struct GroupMember {
    GroupMember* next;
    o_group_member member;
};
struct GroupList {
    long count;
    GroupMember* first;
};
GroupList Get_A_o_group(const char* group_id);
void Free_A_o_group(GroupMember* first);

// Documents (kind 0 send job, 1 received, 2 private).
a_e_rec* Get_A_a_e_rec(a_e_rec* target, a_get_e_rec_i* request);
a_p_rec* Get_A_a_p_rec(a_p_rec* target, a_get_p_rec_i* request);
a_s_rec* Get_A_a_s_rec(a_s_rec* target, a_get_s_rec_i* request);
a_get_inf_o* Get_A_a_get_inf_o(a_get_inf_o* target, a_get_inf_i* request);
bool Put_A_a_forward_i(a_forward_i* request);
bool Put_A_a_put_public_i(a_put_public_i* request);
bool Del_A_a_del_dok_i(a_del_dok_i* request);
bool Del_A_a_del_page_i(a_del_page_i* request);
bool Put_A_a_ins_page_i(a_ins_page_i* request);
bool Put_A_a_cp_page_i(a_cp_page_i* request);
bool Put_A_a_cp_dok_i(a_cp_dok_i* request);
bool Put_A_a_cancel_s_i(a_cancel_s_i* request);
bool Put_A_a_restart_s_i(a_restart_s_i* request);
bool Put_A_a_print_dok_i(a_print_dok_i* request);
// The send interface and the page export fill the user and hand on; they
// report their own failures.
int Put_A_a_sende_i(a_sende_i* request);
struct ExportRequest {
    a_get_pageb_i page;
    const char* file;
    int type;
};
int Put_A_a_export_i(ExportRequest* request);
// Loads the page into the viewers' page store, turned by rotation
// quarters; 0 loaded, 1 not (tc_bitmap::AplInt_LoadError tells why).
int Put_A_a_display_i(a_get_page_i* request, int rotation);

} // namespace tc_access
