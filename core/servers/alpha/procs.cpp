#include "frame.h"
#include "procs.h"

namespace {

using namespace alpha;

struct Served {
    unsigned long number;
    AlphaServe serve;
};

// The procedures this server provides, by number.  Every other number of
// the protocol decodes its arguments and answers "procedure unavailable";
// among them the transfer sets and the directory relay, which come with their own modules.
const Served served[] = {
    {1, a_exit_1_svc},
    {3, a_mk_dok_1_svc},
    {4, a_put_page_1_svc},
    {5, a_cp_dok_1_svc},
    {6, a_del_dok_1_svc},
    {7, a_get_e_1_svc},
    {8, a_get_p_1_svc},
    {9, a_get_s_1_svc},
    {10, a_bif_1_svc},
    {11, a_login_1_svc},
    {12, a_logout_1_svc},
    {14, a_get_page_1_svc},
    {15, a_del_page_1_svc},
    {16, a_cp_page_1_svc},
    {17, a_get_e_rec_1_svc},
    {18, a_get_p_rec_1_svc},
    {19, a_get_s_rec_1_svc},
    {20, a_get_inf_1_svc},
    {21, a_get_log_1_svc},
    {22, a_put_log_1_svc},
    {23, a_put_comment_1_svc},
    {24, a_put_public_1_svc},
    {25, a_sende_1_svc},
    {30, a_get_user_1_svc},
    {31, a_put_user_1_svc},
    {36, a_cancel_s_1_svc},
    {37, a_restart_s_1_svc},
    {38, a_ins_page_1_svc},
    {39, a_get_kzg_1_svc},
    {40, a_get_sig_1_svc},
    {41, a_put_sig_1_svc},
    {42, a_put_bif_1_svc},
    {54, a_cha_s_rec_1_svc},
    {55, a_check_login_1_svc},
    {57, a_str2zeit_1_svc},
    {58, a_get_logb_1_svc},
    {59, a_get_pageb_1_svc},
    {60, a_put_pageb_1_svc},
    {61, a_get_sigb_1_svc},
    {62, a_put_sigb_1_svc},
    {70, a_cha_pw_1_svc},
    {71, a_put_u_perm_1_svc},
    {72, a_get_logl_1_svc},
    {73, a_tra_str_1_svc},
    {74, a_get_config_1_svc},
    {75, a_get_compat_1_svc},
    {76, a_exc_bif_1_svc},
    {85, a_get_eb_1_svc},
    {86, a_get_pb_1_svc},
    {87, a_get_sb_1_svc},
    {88, a_fetch_result_1_svc},
    {89, a_get_tzenv_1_svc},
    {90, a_query_tebu_1_svc},
    {105, a_get_usrconf_1_svc},
    {106, a_put_usrconf_1_svc},
    {107, a_del_usrconf_1_svc},
    {108, a_mult_login_1_svc},
    {112, a_get_usrconf_ll_1_svc},
    {113, a_exc_status_1_svc},
    {114, a_subscribe_1_svc},
    {115, a_unsubscribe_1_svc},
    {124, a_write_log_1_svc},
    {129, a_reload_srvconf_1_svc},
    {132, a_send_new_1_svc},
    {135, a_bif_new_1_svc},
    {136, a_cha_userid_1_svc},
    {137, a_get_s_rec_new_1_svc},
    {138, a_cha_s_rec_new_1_svc},
    {139, a_get_s_rec_new_ll_1_svc},
    {140, a_dump_job_list_1_svc},
    {141, a_get_e_rec_new_1_svc},
    {142, a_get_e_rec_new_ll_1_svc},
    {143, a_del_usrconf_new_1_svc},
    {144, a_get_usrconf_new_1_svc},
    {145, a_put_usrconf_new_1_svc},
    {146, a_get_usrconf_new_ll_1_svc},
    {1001, a_a_log_1_svc},
    {1002, a_get_jetzt_1_svc},
    {1003, a_zeitstring_1_svc},
    {1004, a_put_s_stat_1_svc},
    {1005, a_put_board_1_svc},
    {1006, a_get_board_1_svc},
    {1007, a_get_boardl_1_svc},
    {1008, a_get_nue_nr_1_svc},
    {1009, a_get_sendjob_ll_1_svc},
    {1010, a_put_s_stat_new_1_svc},
    {1011, a_init_1_svc},
};

} // namespace

AlphaServe alpha_serve_of(unsigned long number) {
    for (const auto& s : served)
        if (s.number == number && s.serve != nullptr) return s.serve;
    return nullptr;
}
