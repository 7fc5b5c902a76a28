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
// among them the hand-out and booking of send jobs (1004, 1009, 1010) and
// the transfer sets (1000), which come with their own modules.
const Served served[] = {
    {1, a_exit_1_svc},          {10, a_bif_1_svc},          {30, a_get_user_1_svc},
    {39, a_get_kzg_1_svc},      {42, a_put_bif_1_svc},      {57, a_str2zeit_1_svc},
    {73, a_tra_str_1_svc},      {74, a_get_config_1_svc},   {75, a_get_compat_1_svc},
    {76, a_exc_bif_1_svc},      {88, a_fetch_result_1_svc}, {89, a_get_tzenv_1_svc},
    {90, a_query_tebu_1_svc},   {124, a_write_log_1_svc},   {129, a_reload_srvconf_1_svc},
    {135, a_bif_new_1_svc},     {1001, a_a_log_1_svc},      {1002, a_get_jetzt_1_svc},
    {1003, a_zeitstring_1_svc}, {1005, a_put_board_1_svc},  {1006, a_get_board_1_svc},
    {1007, a_get_boardl_1_svc}, {1008, a_get_nue_nr_1_svc}, {1011, a_init_1_svc},
};

} // namespace

AlphaServe alpha_serve_of(unsigned long number) {
    for (const auto& s : served)
        if (s.number == number && s.serve != nullptr) return s.serve;
    return nullptr;
}
