// The procedure bodies of omega, by family.
#pragma once

#include <rpc/rpc.h>

#include <cstring>

#include "proto/omega.h"

namespace omega {

// Frees the list of a procedure's previous reply: xdr_free of its record.
template <class R> void free_previous(bool_t (*xdr)(XDR*, R*), R* result) {
    xdr_free(reinterpret_cast<xdrproc_t>(xdr), reinterpret_cast<char*>(result));
}

// Copies a text of a request into a field, cut and ended.
template <size_t N> void copy_text(char (&to)[N], const char* from) {
    size_t n = strnlen(from, N - 1);
    memcpy(to, from, n);
    to[n] = '\0';
}

// The answer version of a versioned read: request version 0 is answered in
// version 0, version 1 in the output version it asks for (0 or 1).  False,
// with the status and the log line of the procedure `name` (none when it
// is null: the caller writes its own), for what cannot be answered.
bool answer_version(int request, int outversion, int* out, short* status, const char* name);

void* o_exit_1_svc(void* argument, struct svc_req* request);
void* o_get_kzg_1_svc(void* argument, struct svc_req* request);
void* o_get_compat_1_svc(void* argument, struct svc_req* request);
void* o_write_log_1_svc(void* argument, struct svc_req* request);

// Lines and line groups.
void* o_put_faxg_1_svc(void* argument, struct svc_req* request);
void* o_get_faxg_1_svc(void* argument, struct svc_req* request);
void* o_get_faxg_ll_1_svc(void* argument, struct svc_req* request);
void* o_del_faxg_1_svc(void* argument, struct svc_req* request);
void* o_put_faxl_1_svc(void* argument, struct svc_req* request);
void* o_get_faxl_1_svc(void* argument, struct svc_req* request);
void* o_get_faxl_ll_1_svc(void* argument, struct svc_req* request);
void* o_del_faxl_1_svc(void* argument, struct svc_req* request);
void* o_put_faxl_new_1_svc(void* argument, struct svc_req* request);
void* o_get_faxl_new_1_svc(void* argument, struct svc_req* request);
void* o_get_faxl_new_ll_1_svc(void* argument, struct svc_req* request);
void* o_del_faxl_new_1_svc(void* argument, struct svc_req* request);

// Servers, printers, configuration, host check and admin password.
void* o_put_printer_1_svc(void* argument, struct svc_req* request);
void* o_get_printer_1_svc(void* argument, struct svc_req* request);
void* o_get_printer_ll_1_svc(void* argument, struct svc_req* request);
void* o_get_printer_llb_1_svc(void* argument, struct svc_req* request);
void* o_del_printer_1_svc(void* argument, struct svc_req* request);
void* o_put_alpha_1_svc(void* argument, struct svc_req* request);
void* o_get_alpha_1_svc(void* argument, struct svc_req* request);
void* o_get_alpha_ll_1_svc(void* argument, struct svc_req* request);
void* o_del_alpha_1_svc(void* argument, struct svc_req* request);
void* o_put_theta_1_svc(void* argument, struct svc_req* request);
void* o_get_theta_1_svc(void* argument, struct svc_req* request);
void* o_get_theta_ll_1_svc(void* argument, struct svc_req* request);
void* o_del_theta_1_svc(void* argument, struct svc_req* request);
void* o_put_pi_1_svc(void* argument, struct svc_req* request);
void* o_get_pi_1_svc(void* argument, struct svc_req* request);
void* o_get_pi_ll_1_svc(void* argument, struct svc_req* request);
void* o_del_pi_1_svc(void* argument, struct svc_req* request);
void* o_put_config_1_svc(void* argument, struct svc_req* request);
void* o_get_config_1_svc(void* argument, struct svc_req* request);
void* o_del_config_1_svc(void* argument, struct svc_req* request);
void* o_get_config_ll_1_svc(void* argument, struct svc_req* request);
void* o_hostcheck_1_svc(void* argument, struct svc_req* request);
void* o_cha_admpw_1_svc(void* argument, struct svc_req* request);
void* o_check_admpw_1_svc(void* argument, struct svc_req* request);

// Users, groups, group members and substitutes.
void* o_put_user_1_svc(void* argument, struct svc_req* request);
void* o_get_user_1_svc(void* argument, struct svc_req* request);
void* o_get_user_ll_1_svc(void* argument, struct svc_req* request);
void* o_get_user_llb_1_svc(void* argument, struct svc_req* request);
void* o_del_user_1_svc(void* argument, struct svc_req* request);
void* o_search_bar_1_svc(void* argument, struct svc_req* request);
void* o_put_group_1_svc(void* argument, struct svc_req* request);
void* o_get_group_1_svc(void* argument, struct svc_req* request);
void* o_get_group_ll_1_svc(void* argument, struct svc_req* request);
void* o_del_group_1_svc(void* argument, struct svc_req* request);
void* o_put_groupl_1_svc(void* argument, struct svc_req* request);
void* o_get_groupl_ll_1_svc(void* argument, struct svc_req* request);
void* o_del_groupl_1_svc(void* argument, struct svc_req* request);
void* o_check_groupl_1_svc(void* argument, struct svc_req* request);
void* o_get_group_member_ll_1_svc(void* argument, struct svc_req* request);
void* o_check_v_cycle_1_svc(void* argument, struct svc_req* request);
void* o_make_verteiler_1_svc(void* argument, struct svc_req* request);

// Phone books, entries, entry groups, the public phone book and the TSI search.
void* o_get_tebu_1_svc(void* argument, struct svc_req* request);
void* o_get_tebu_ll_1_svc(void* argument, struct svc_req* request);
void* o_get_tebu_llb_1_svc(void* argument, struct svc_req* request);
void* o_put_tebu_1_svc(void* argument, struct svc_req* request);
void* o_del_tebu_1_svc(void* argument, struct svc_req* request);
void* o_put_tebul_1_svc(void* argument, struct svc_req* request);
void* o_get_tebul_1_svc(void* argument, struct svc_req* request);
void* o_get_tebul_ll_1_svc(void* argument, struct svc_req* request);
void* o_del_tebul_1_svc(void* argument, struct svc_req* request);
void* o_check_perm_1_svc(void* argument, struct svc_req* request);
void* o_get_tgroup_1_svc(void* argument, struct svc_req* request);
void* o_get_tgroup_ll_1_svc(void* argument, struct svc_req* request);
void* o_get_tgroup_llb_1_svc(void* argument, struct svc_req* request);
void* o_put_tgroup_1_svc(void* argument, struct svc_req* request);
void* o_del_tgroup_1_svc(void* argument, struct svc_req* request);
void* o_put_tgroupl_1_svc(void* argument, struct svc_req* request);
void* o_get_tgroupl_ll_1_svc(void* argument, struct svc_req* request);
void* o_get_tgroupl_llb_1_svc(void* argument, struct svc_req* request);
void* o_del_tgroupl_1_svc(void* argument, struct svc_req* request);
void* o_put_tele_1_svc(void* argument, struct svc_req* request);
void* o_get_tele_1_svc(void* argument, struct svc_req* request);
void* o_get_tele_ll_1_svc(void* argument, struct svc_req* request);
void* o_del_tele_1_svc(void* argument, struct svc_req* request);
void* o_search_tsi_1_svc(void* argument, struct svc_req* request);
void* o_lookup_tsi_1_svc(void* argument, struct svc_req* request);

// Routes and their application.
void* o_apply_route_1_svc(void* argument, struct svc_req* request);
void* o_apply_route_new_1_svc(void* argument, struct svc_req* request);
void* o_put_route_1_svc(void* argument, struct svc_req* request);
void* o_put_route_new_1_svc(void* argument, struct svc_req* request);
void* o_get_route_1_svc(void* argument, struct svc_req* request);
void* o_get_route_ll_1_svc(void* argument, struct svc_req* request);
void* o_get_route_new_1_svc(void* argument, struct svc_req* request);
void* o_get_route_new_ll_1_svc(void* argument, struct svc_req* request);
void* o_del_route_1_svc(void* argument, struct svc_req* request);
void* o_del_route_new_1_svc(void* argument, struct svc_req* request);

// Gateway users, mail users and reply addresses.
void* o_put_gwuser_1_svc(void* argument, struct svc_req* request);
void* o_del_gwuser_1_svc(void* argument, struct svc_req* request);
void* o_get_gwuser_1_svc(void* argument, struct svc_req* request);
void* o_get_gwuser_ll_1_svc(void* argument, struct svc_req* request);
void* o_get_muser_addr_1_svc(void* argument, struct svc_req* request);
void* o_get_muser_line_1_svc(void* argument, struct svc_req* request);
void* o_get_muser_addr_ll_1_svc(void* argument, struct svc_req* request);
void* o_get_muser_line_ll_1_svc(void* argument, struct svc_req* request);
void* o_put_muser_1_svc(void* argument, struct svc_req* request);
void* o_del_muser_1_svc(void* argument, struct svc_req* request);
void* o_get_reply_addr_1_svc(void* argument, struct svc_req* request);
void* o_put_reply_addr_1_svc(void* argument, struct svc_req* request);
void* o_del_reply_addr_1_svc(void* argument, struct svc_req* request);
void* o_get_reply_addr_ll_1_svc(void* argument, struct svc_req* request);

} // namespace omega
