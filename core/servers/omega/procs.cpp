// The procedures of the server process itself, the trust check of the
// writing procedures and the table of the bodies this server provides.
#include "procs.h"

#include <cstdlib>
#include <cstring>

#include "db.h"
#include "datlib/dat_file.h"
#include "omega.h"
#include "proto/logclient.h"
#include "stdenv/srvreg.h"

namespace omega {

namespace {

// The hosts of a server table, checked against the caller.
bool caller_in_table(FileDes* table, const char* field, struct svc_req* request) {
    if (!table) return false;
    char host[64];
    for (DatResult rc = ReadFirst(table, 1); rc == 0; rc = ReadNext(table, 1)) {
        l_str(table, field, 1, host);
        if (host[0] && srv_caller_is_host(request, host)) return true;
    }
    return false;
}

} // namespace

bool trusted(struct svc_req* request, const char* procedure) {
    // The loopback, the hosts of QX_TRUSTED_HOSTS and the servers this
    // installation lists: alpha relays for its users, theta and pi run the
    // lines and printers.
    if (srv_caller_trusted(request) || caller_in_table(T.alpha, "ALPHAID", request) ||
        caller_in_table(T.theta, "THETAID", request) || caller_in_table(T.pi, "PIID", request))
        return true;
    writelogf("%s : caller %s not allowed", procedure, srv_caller_text(request));
    writef_log(3, 8, "omega: %s refused to %s", procedure, srv_caller_text(request));
    return false;
}

void* o_exit_1_svc(void*, struct svc_req* request) {
    static char result;
    if (!trusted(request, "o_exit")) return &result;
    writelog("o_exit");
    stop_omega = 1;
    return &result;
}

void* o_get_kzg_1_svc(void* argument, struct svc_req*) {
    static o_get_kzg_o result;
    free_previous(xdr_o_get_kzg_o, &result);
    memset(&result, 0, sizeof result);
    long first = *static_cast<int*>(argument);
    long n = line_counter;
    text_ll** tail = &result.lines;
    if (first < n) {
        if (first < n - RING_SLOTS) first = n - RING_SLOTS;
        if (first < 0) first = 0;
        for (long i = first; i < n; i++) {
            auto* node = static_cast<text_ll*>(list_node(sizeof(text_ll)));
            strcpy(node->text, ring[i % RING_SLOTS]);
            *tail = node;
            tail = &node->next;
        }
    } else {
        first = n - 1;
    }
    result.first = (int)first;
    result.end = (int)n;
    return &result;
}

void* o_get_compat_1_svc(void*, struct svc_req*) {
    static compat_o result;
    result.low = 1;
    result.high = 7;
    return &result;
}

void* o_write_log_1_svc(void* argument, struct svc_req* request) {
    static short result;
    result = 0;
    if (!trusted(request, "o_write_log")) return &result;
    set_logging(*static_cast<bool_t*>(argument) ? 1 : 0);
    return &result;
}

namespace {

struct Served {
    unsigned long number;
    SrvServe serve;
};

// The procedures this server provides, by number.  The directory's users,
// phone books, routes and gateway users come with their own families.
const Served served[] = {
    {1, o_exit_1_svc},
    {2, o_get_kzg_1_svc},
    {71, o_get_compat_1_svc},
    {101, o_write_log_1_svc},
    {7, o_put_faxg_1_svc},
    {8, o_get_faxg_1_svc},
    {9, o_get_faxg_ll_1_svc},
    {10, o_del_faxg_1_svc},
    {11, o_put_faxl_1_svc},
    {12, o_get_faxl_1_svc},
    {13, o_get_faxl_ll_1_svc},
    {14, o_del_faxl_1_svc},
    {102, o_put_faxl_new_1_svc},
    {103, o_get_faxl_new_1_svc},
    {104, o_get_faxl_new_ll_1_svc},
    {105, o_del_faxl_new_1_svc},
    {15, o_put_printer_1_svc},
    {16, o_get_printer_1_svc},
    {17, o_get_printer_ll_1_svc},
    {87, o_get_printer_llb_1_svc},
    {18, o_del_printer_1_svc},
    {19, o_put_alpha_1_svc},
    {20, o_get_alpha_1_svc},
    {21, o_get_alpha_ll_1_svc},
    {22, o_del_alpha_1_svc},
    {23, o_put_theta_1_svc},
    {24, o_get_theta_1_svc},
    {25, o_get_theta_ll_1_svc},
    {26, o_del_theta_1_svc},
    {27, o_put_pi_1_svc},
    {28, o_get_pi_1_svc},
    {29, o_get_pi_ll_1_svc},
    {30, o_del_pi_1_svc},
    {48, o_put_config_1_svc},
    {49, o_get_config_1_svc},
    {50, o_del_config_1_svc},
    {106, o_get_config_ll_1_svc},
    {55, o_hostcheck_1_svc},
    {65, o_cha_admpw_1_svc},
    {66, o_check_admpw_1_svc},
};

} // namespace

SrvServe omega_serve_of(unsigned long number) {
    for (const auto& s : served)
        if (s.number == number) return s.serve;
    return nullptr;
}

} // namespace omega
