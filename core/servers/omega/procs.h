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

// Appends a node at the tail (forward) or puts it in front (backward), so
// that a block listing replies in ascending key order either way.
template <class N> void link_node(N** head, N*** tail, N* node, bool in_front) {
    if (in_front) {
        node->next = *head;
        *head = node;
        if (*tail == head) *tail = &node->next;
    } else {
        **tail = node;
        *tail = &node->next;
    }
}

// Copies a text of a request into a field, cut and ended.
template <size_t N> void copy_text(char (&to)[N], const char* from) {
    size_t n = strnlen(from, N - 1);
    memcpy(to, from, n);
    to[n] = '\0';
}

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

} // namespace omega
