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

} // namespace alpha
