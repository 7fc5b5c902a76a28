// linekernel's calls to lambda, alpha, theta, sigma and nue: one creation
// function per server (with one retry after 1000 ms) and one wrapper per
// remote procedure.  Every wrapper clears its result record, calls under the
// handle's own lock with a 25-second time-out and answers 0 or 0x10000005;
// it traces nothing, the callers trace the RPC error text.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>

#include "proto/alpha.h"
#include "proto/lambda.h"
#include "proto/nue.h"
#include "proto/omega.h"
#include "proto/sigma.h"
#include "proto/theta.h"

// Client handles; null when both attempts failed, `error` (at least 256
// bytes) then holds the client-creation error text for the host.
CLIENT* create_lambda_client(const char* host, char* error);
CLIENT* create_alpha_client_r1(const char* host, char* error);
CLIENT* create_theta_client(const char* host, char* error);
CLIENT* create_sigma_client(const char* host, char* error);
CLIENT* create_nue_client(const char* host, char* error);
void destroy_client(CLIENT* handle);
// The status of the last call on the handle.
enum clnt_stat client_status(CLIENT* handle);
// The RPC error text of the handle's last call after "name"; text holds at
// least 256 bytes.
char* rpc_error_text(char* text, CLIENT* handle, const char* name);

// One wrapper per procedure in use.
uint32_t l_log_r1(CLIENT* c, l_log_rec* in);
uint32_t a_del_dok_r1(CLIENT* c, a_del_dok_i* in, bool_t* out);
uint32_t a_put_log_r1(CLIENT* c, a_put_log_i* in, bool_t* out);
uint32_t a_get_config_r1(CLIENT* c, a_get_config_i* in, char* out /* str80 */);
uint32_t a_get_compat_r1(CLIENT* c, compat_o* out);
uint32_t a_apply_route_new_r1(CLIENT* c, o_apply_route_new_i* in, o_apply_route_new_o* out);
uint32_t a_put_s_stat_r1(CLIENT* c, a_put_s_stat_i* in, bool_t* out);
uint32_t a_put_s_stat_new_r1(CLIENT* c, a_put_s_stat_new_i* in, short* out);
uint32_t t_put_trstat_r1(CLIENT* c, t_put_trstat_i* in, bool_t* out);
uint32_t t_get_trstat_r1(CLIENT* c, char* lineid /* str10 */, t_status* out);
uint32_t t_get_sendjob_ll_r1(CLIENT* c, a_get_sendjob_ll_i* in, a_get_sendjob_ll_o* out);
uint32_t s_get_inf_r1(CLIENT* c, s_get_inf_i* in, s_get_inf_o* out);
uint32_t s_open_page_r1(CLIENT* c, s_open_page_i* in, s_open_page_o* out);
uint32_t s_close_page_r1(CLIENT* c, s_handle* in, short* out);
uint32_t s_get_block_r1(CLIENT* c, s_get_block_i* in, s_get_block_o* out);
uint32_t n_get_nr_r1(CLIENT* c, int* out);

// Frees the allocated parts of a result with its routine.
void free_result(xdrproc_t routine, void* result);
