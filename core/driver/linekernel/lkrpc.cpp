#include "lkrpc.h"

#include <cstdio>
#include <cstring>

#include "base/rpclock.h"
#include "base/rpcsettings.h"
#include "clients/rpchandles.h"
#include "os/os.h"
#include "qxdriver.h"

namespace {

#define X(f) reinterpret_cast<xdrproc_t>(f)

// The empty record of procedures without argument or result.
bool_t no_data(XDR*, void*) {
    return TRUE;
}

CLIENT* create_with_retry(const char* host, long base, char* error) {
    CLIENT* c = CreateClient(host, base, 1, error);
    if (c == nullptr) {
        OSSleepMS(1000);
        c = CreateClient(host, base, 1, error);
    }
    // The runtime's text ends with a line break; the trace lines add theirs.
    size_t n = std::strlen(error);
    while (n > 0 && (error[n - 1] == '\n' || error[n - 1] == '\r'))
        error[--n] = '\0';
    return c;
}

uint32_t call(CLIENT* c, rpcproc_t proc, xdrproc_t xargs, void* in, xdrproc_t xres, void* out,
              size_t size) {
    if (out != nullptr) std::memset(out, 0, size);
    if (c == nullptr) return QXERR_RPC;
    timeval timeout{25, 0};
    return LOCKED_CLNT_CALL(c, proc, xargs, in, xres, out, timeout) == RPC_SUCCESS ? 0 : QXERR_RPC;
}

} // namespace

CLIENT* create_lambda_client(const char* host, char* error) {
    return create_with_retry(host, LAMBDA_PROG_BASE, error);
}
CLIENT* create_alpha_client_r1(const char* host, char* error) {
    return create_with_retry(host, ALPHA_PROG_BASE, error);
}
CLIENT* create_theta_client(const char* host, char* error) {
    return create_with_retry(host, THETA_PROG_BASE, error);
}
CLIENT* create_sigma_client(const char* host, char* error) {
    return create_with_retry(host, SIGMA_PROG_BASE, error);
}
CLIENT* create_nue_client(const char* host, char* error) {
    return create_with_retry(host, NUE_PROG_BASE, error);
}

void destroy_client(CLIENT* handle) {
    if (handle != nullptr) qx_clnt_destroy(handle);
}

enum clnt_stat client_status(CLIENT* handle) {
    if (handle == nullptr) return RPC_FAILED;
    rpc_err e{};
    clnt_geterr(handle, &e);
    return e.re_status;
}

char* rpc_error_text(char* text, CLIENT* handle, const char* name) {
    return ClientRpcError(text, handle, name);
}

void free_result(xdrproc_t routine, void* result) {
    xdr_free(routine, static_cast<char*>(result));
}

uint32_t l_log_r1(CLIENT* c, l_log_rec* in) {
    return call(c, l_log, X(xdr_l_log_rec), in, X(no_data), nullptr, 0);
}
uint32_t a_del_dok_r1(CLIENT* c, a_del_dok_i* in, bool_t* out) {
    return call(c, A_DEL_DOK, X(xdr_a_del_dok_i), in, X(xdr_bool), out, sizeof(*out));
}
uint32_t a_put_log_r1(CLIENT* c, a_put_log_i* in, bool_t* out) {
    return call(c, A_PUT_LOG, X(xdr_a_put_log_i), in, X(xdr_bool), out, sizeof(*out));
}
uint32_t a_get_config_r1(CLIENT* c, a_get_config_i* in, char* out) {
    return call(c, A_GET_CONFIG, X(xdr_a_get_config_i), in, X(xdr_str80), out, sizeof(str80));
}
uint32_t a_get_compat_r1(CLIENT* c, compat_o* out) {
    return call(c, A_GET_COMPAT, X(no_data), nullptr, X(xdr_compat_o), out, sizeof(*out));
}
uint32_t a_apply_route_new_r1(CLIENT* c, o_apply_route_new_i* in, o_apply_route_new_o* out) {
    return call(c, A_APPLY_ROUTE_NEW, X(xdr_o_apply_route_new_i), in, X(xdr_o_apply_route_new_o),
                out, sizeof(*out));
}
uint32_t a_put_s_stat_r1(CLIENT* c, a_put_s_stat_i* in, bool_t* out) {
    return call(c, A_PUT_S_STAT, X(xdr_a_put_s_stat_i), in, X(xdr_bool), out, sizeof(*out));
}
uint32_t a_put_s_stat_new_r1(CLIENT* c, a_put_s_stat_new_i* in, short* out) {
    return call(c, A_PUT_S_STAT_NEW, X(xdr_a_put_s_stat_new_i), in, X(xdr_short), out,
                sizeof(*out));
}
uint32_t t_put_trstat_r1(CLIENT* c, t_put_trstat_i* in, bool_t* out) {
    return call(c, T_PUT_TRSTAT, X(xdr_t_put_trstat_i), in, X(xdr_bool), out, sizeof(*out));
}
uint32_t t_get_trstat_r1(CLIENT* c, char* lineid, t_status* out) {
    return call(c, T_GET_TRSTAT, X(xdr_str10), lineid, X(xdr_t_status), out, sizeof(*out));
}
uint32_t t_get_sendjob_ll_r1(CLIENT* c, a_get_sendjob_ll_i* in, a_get_sendjob_ll_o* out) {
    return call(c, T_GET_SENDJOB_LL, X(xdr_a_get_sendjob_ll_i), in, X(xdr_a_get_sendjob_ll_o), out,
                sizeof(*out));
}
uint32_t s_get_inf_r1(CLIENT* c, s_get_inf_i* in, s_get_inf_o* out) {
    return call(c, S_GET_INF, X(xdr_s_get_inf_i), in, X(xdr_s_get_inf_o), out, sizeof(*out));
}
uint32_t s_open_page_r1(CLIENT* c, s_open_page_i* in, s_open_page_o* out) {
    return call(c, S_OPEN_PAGE, X(xdr_s_open_page_i), in, X(xdr_s_open_page_o), out, sizeof(*out));
}
uint32_t s_close_page_r1(CLIENT* c, s_handle* in, short* out) {
    return call(c, S_CLOSE_PAGE, X(xdr_s_handle), in, X(xdr_short), out, sizeof(*out));
}
uint32_t s_get_block_r1(CLIENT* c, s_get_block_i* in, s_get_block_o* out) {
    return call(c, S_GET_BLOCK, X(xdr_s_get_block_i), in, X(xdr_s_get_block_o), out, sizeof(*out));
}
uint32_t n_get_nr_r1(CLIENT* c, int* out) {
    return call(c, n_get_nr, X(no_data), nullptr, X(xdr_int), out, sizeof(*out));
}
