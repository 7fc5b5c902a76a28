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
#include "stdenv/trusthosts.h"

#include <string>
#include <vector>

namespace omega {

namespace {

void table_hosts(FileDes* table, const char* field, std::vector<std::string>* hosts) {
    if (!table) return;
    char host[64];
    for (DatResult rc = ReadFirst(table, 1); rc == 0; rc = ReadNext(table, 1)) {
        l_str(table, field, 1, host);
        if (host[0]) hosts->push_back(host);
    }
}

} // namespace

void refresh_trusted_tables() {
    // alpha relays for its users, theta and pi run the lines and printers:
    // the hosts of the three server tables are trusted.  Their names are
    // resolved in the background, never while a caller waits.
    std::vector<std::string> hosts;
    table_hosts(T.alpha, "ALPHAID", &hosts);
    table_hosts(T.theta, "THETAID", &hosts);
    table_hosts(T.pi, "PIID", &hosts);
    srv_trust_hosts("tables", hosts);
}

bool caller_trusted(struct svc_req* request) {
    return srv_caller_trusted(request);
}

bool trusted(struct svc_req* request, const char* procedure) {
    if (caller_trusted(request)) return true;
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

// The procedures this server provides, by number.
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
    {3, o_put_user_1_svc},
    {4, o_get_user_1_svc},
    {5, o_get_user_ll_1_svc},
    {85, o_get_user_llb_1_svc},
    {6, o_del_user_1_svc},
    {56, o_search_bar_1_svc},
    {31, o_put_group_1_svc},
    {32, o_get_group_1_svc},
    {33, o_get_group_ll_1_svc},
    {34, o_del_group_1_svc},
    {35, o_put_groupl_1_svc},
    {36, o_get_groupl_ll_1_svc},
    {37, o_del_groupl_1_svc},
    {77, o_check_groupl_1_svc},
    {47, o_get_group_member_ll_1_svc},
    {52, o_check_v_cycle_1_svc},
    {53, o_make_verteiler_1_svc},
    {68, o_get_tebu_1_svc},
    {69, o_get_tebu_ll_1_svc},
    {86, o_get_tebu_llb_1_svc},
    {67, o_put_tebu_1_svc},
    {70, o_del_tebu_1_svc},
    {72, o_put_tebul_1_svc},
    {73, o_get_tebul_1_svc},
    {74, o_get_tebul_ll_1_svc},
    {75, o_del_tebul_1_svc},
    {76, o_check_perm_1_svc},
    {59, o_get_tgroup_1_svc},
    {60, o_get_tgroup_ll_1_svc},
    {88, o_get_tgroup_llb_1_svc},
    {58, o_put_tgroup_1_svc},
    {61, o_del_tgroup_1_svc},
    {62, o_put_tgroupl_1_svc},
    {63, o_get_tgroupl_ll_1_svc},
    {78, o_get_tgroupl_llb_1_svc},
    {64, o_del_tgroupl_1_svc},
    {43, o_put_tele_1_svc},
    {44, o_get_tele_1_svc},
    {45, o_get_tele_ll_1_svc},
    {46, o_del_tele_1_svc},
    {54, o_search_tsi_1_svc},
    {89, o_lookup_tsi_1_svc},
    {42, o_apply_route_1_svc},
    {94, o_apply_route_new_1_svc},
    {38, o_put_route_1_svc},
    {91, o_put_route_new_1_svc},
    {39, o_get_route_1_svc},
    {40, o_get_route_ll_1_svc},
    {92, o_get_route_new_1_svc},
    {93, o_get_route_new_ll_1_svc},
    {41, o_del_route_1_svc},
    {110, o_del_route_new_1_svc},
    {97, o_put_gwuser_1_svc},
    {98, o_del_gwuser_1_svc},
    {112, o_get_gwuser_1_svc},
    {111, o_get_gwuser_ll_1_svc},
    {79, o_get_muser_addr_1_svc},
    {80, o_get_muser_line_1_svc},
    {83, o_get_muser_addr_ll_1_svc},
    {84, o_get_muser_line_ll_1_svc},
    {81, o_put_muser_1_svc},
    {82, o_del_muser_1_svc},
    {90, o_get_reply_addr_1_svc},
    {107, o_put_reply_addr_1_svc},
    {108, o_del_reply_addr_1_svc},
    {109, o_get_reply_addr_ll_1_svc},
};

} // namespace

SrvServe omega_serve_of(unsigned long number) {
    for (const auto& s : served)
        if (s.number == number) return s.serve;
    return nullptr;
}

bool answer_version(int request, int outversion, int* out, short* status, const char* name) {
    constexpr short REQUEST_VERSION = 23;
    constexpr short OUTPUT_VERSION = 24;
    if (request == 0) {
        *out = 0;
        return true;
    }
    if (request == 1 && (outversion == 0 || outversion == 1)) {
        *out = outversion;
        return true;
    }
    if (request == 1) {
        *status = OUTPUT_VERSION;
        if (name) writelogf("%s (%d) : illegal outputversion, not ok", name, outversion);
    } else {
        *status = REQUEST_VERSION;
        if (name) writelogf("%s (%d) : version not supported, not ok", name, request);
    }
    return false;
}

} // namespace omega
