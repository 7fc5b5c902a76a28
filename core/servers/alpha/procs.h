// The bodies of the procedures this server provides.
#pragma once

#include <rpc/rpc.h>

// Kept apart from the runtime's declarations of the same names.
namespace alpha {

void* a_exit_1_svc(void* argument, struct svc_req* request);
void* a_get_kzg_1_svc(void* argument, struct svc_req* request);
void* a_get_compat_1_svc(void* argument, struct svc_req* request);
void* a_get_tzenv_1_svc(void* argument, struct svc_req* request);
void* a_str2zeit_1_svc(void* argument, struct svc_req* request);
void* a_tra_str_1_svc(void* argument, struct svc_req* request);
void* a_query_tebu_1_svc(void* argument, struct svc_req* request);
void* a_fetch_result_1_svc(void* argument, struct svc_req* request);
void* a_write_log_1_svc(void* argument, struct svc_req* request);
void* a_reload_srvconf_1_svc(void* argument, struct svc_req* request);
void* a_get_user_1_svc(void* argument, struct svc_req* request);
void* a_bif_1_svc(void* argument, struct svc_req* request);
void* a_bif_new_1_svc(void* argument, struct svc_req* request);
void* a_exc_bif_1_svc(void* argument, struct svc_req* request);
void* a_put_bif_1_svc(void* argument, struct svc_req* request);
void* a_a_log_1_svc(void* argument, struct svc_req* request);
void* a_get_jetzt_1_svc(void* argument, struct svc_req* request);
void* a_zeitstring_1_svc(void* argument, struct svc_req* request);
void* a_put_board_1_svc(void* argument, struct svc_req* request);
void* a_get_board_1_svc(void* argument, struct svc_req* request);
void* a_get_boardl_1_svc(void* argument, struct svc_req* request);
void* a_get_nue_nr_1_svc(void* argument, struct svc_req* request);
void* a_init_1_svc(void* argument, struct svc_req* request);
void* a_get_config_1_svc(void* argument, struct svc_req* request);
void* a_mk_dok_1_svc(void* argument, struct svc_req* request);
void* a_put_page_1_svc(void* argument, struct svc_req* request);
void* a_cp_dok_1_svc(void* argument, struct svc_req* request);
void* a_del_dok_1_svc(void* argument, struct svc_req* request);
void* a_get_e_1_svc(void* argument, struct svc_req* request);
void* a_get_p_1_svc(void* argument, struct svc_req* request);
void* a_get_s_1_svc(void* argument, struct svc_req* request);
void* a_login_1_svc(void* argument, struct svc_req* request);
void* a_logout_1_svc(void* argument, struct svc_req* request);
void* a_get_page_1_svc(void* argument, struct svc_req* request);
void* a_del_page_1_svc(void* argument, struct svc_req* request);
void* a_cp_page_1_svc(void* argument, struct svc_req* request);
void* a_get_e_rec_1_svc(void* argument, struct svc_req* request);
void* a_get_p_rec_1_svc(void* argument, struct svc_req* request);
void* a_get_s_rec_1_svc(void* argument, struct svc_req* request);
void* a_get_inf_1_svc(void* argument, struct svc_req* request);
void* a_get_log_1_svc(void* argument, struct svc_req* request);
void* a_put_log_1_svc(void* argument, struct svc_req* request);
void* a_put_comment_1_svc(void* argument, struct svc_req* request);
void* a_put_public_1_svc(void* argument, struct svc_req* request);
void* a_put_user_1_svc(void* argument, struct svc_req* request);
void* a_ins_page_1_svc(void* argument, struct svc_req* request);
void* a_get_sig_1_svc(void* argument, struct svc_req* request);
void* a_put_sig_1_svc(void* argument, struct svc_req* request);
void* a_check_login_1_svc(void* argument, struct svc_req* request);
void* a_get_logb_1_svc(void* argument, struct svc_req* request);
void* a_get_pageb_1_svc(void* argument, struct svc_req* request);
void* a_put_pageb_1_svc(void* argument, struct svc_req* request);
void* a_get_sigb_1_svc(void* argument, struct svc_req* request);
void* a_put_sigb_1_svc(void* argument, struct svc_req* request);
void* a_cha_pw_1_svc(void* argument, struct svc_req* request);
void* a_put_u_perm_1_svc(void* argument, struct svc_req* request);
void* a_get_logl_1_svc(void* argument, struct svc_req* request);
void* a_get_eb_1_svc(void* argument, struct svc_req* request);
void* a_get_pb_1_svc(void* argument, struct svc_req* request);
void* a_get_sb_1_svc(void* argument, struct svc_req* request);
void* a_get_usrconf_1_svc(void* argument, struct svc_req* request);
void* a_put_usrconf_1_svc(void* argument, struct svc_req* request);
void* a_del_usrconf_1_svc(void* argument, struct svc_req* request);
void* a_mult_login_1_svc(void* argument, struct svc_req* request);
void* a_get_usrconf_ll_1_svc(void* argument, struct svc_req* request);
void* a_subscribe_1_svc(void* argument, struct svc_req* request);
void* a_unsubscribe_1_svc(void* argument, struct svc_req* request);
void* a_cha_userid_1_svc(void* argument, struct svc_req* request);
void* a_get_s_rec_new_1_svc(void* argument, struct svc_req* request);
void* a_get_s_rec_new_ll_1_svc(void* argument, struct svc_req* request);
void* a_get_e_rec_new_1_svc(void* argument, struct svc_req* request);
void* a_get_e_rec_new_ll_1_svc(void* argument, struct svc_req* request);
void* a_del_usrconf_new_1_svc(void* argument, struct svc_req* request);
void* a_get_usrconf_new_1_svc(void* argument, struct svc_req* request);
void* a_put_usrconf_new_1_svc(void* argument, struct svc_req* request);
void* a_get_usrconf_new_ll_1_svc(void* argument, struct svc_req* request);

void* a_send_new_1_svc(void* argument, struct svc_req* request);
void* a_sende_1_svc(void* argument, struct svc_req* request);
void* a_cancel_s_1_svc(void* argument, struct svc_req* request);
void* a_restart_s_1_svc(void* argument, struct svc_req* request);
void* a_cha_s_rec_1_svc(void* argument, struct svc_req* request);
void* a_cha_s_rec_new_1_svc(void* argument, struct svc_req* request);
void* a_exc_status_1_svc(void* argument, struct svc_req* request);
void* a_dump_job_list_1_svc(void* argument, struct svc_req* request);

void* a_get_sendjob_ll_1_svc(void* argument, struct svc_req* request);
void* a_put_s_stat_new_1_svc(void* argument, struct svc_req* request);
void* a_put_s_stat_1_svc(void* argument, struct svc_req* request);

} // namespace alpha
