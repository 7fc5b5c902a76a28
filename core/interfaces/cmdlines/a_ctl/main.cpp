// a_ctl: the command table and the start.
#include "a_ctl.h"
#include "meta.h"
#include "proto/alpha_cmdlib.h"
#include "stdenv/envfile.h"

namespace {

const utCmdEntry commands[] = {
#define ACTL_HANDLER(name) {#name, name##_p},
#include "handlers.inc"
#undef ACTL_HANDLER
};

long block_size(CLIENT* clnt) {
    return actl::journal_block(clnt);
}

} // namespace

// The directory commands run the bodies a_ctl shares with o_ctl, over
// alpha's relaying procedures.
void a_apply_ron_p(int argc, char** argv) {
    meta_apply_ron(argc, argv, 'a', a_apply_route_new_1, a_ok_any);
}
void a_get_fxln_p(int argc, char** argv) {
    meta_get_fxln(argc, argv, 'a', a_get_faxl_new_1, a_ok_any);
}
void a_del_mu_p(int argc, char** argv) {
    meta_del_mu(argc, argv, 'a', a_del_muser_1, a_ok_any);
}
void a_get_mu_addr_p(int argc, char** argv) {
    meta_get_mu_addr(argc, argv, 'a', a_get_muser_addr_1, a_ok_any);
}
void a_get_mu_line_p(int argc, char** argv) {
    meta_get_mu_line(argc, argv, 'a', a_get_muser_line_1, a_ok_any);
}
void a_get_mu_a_ll_p(int argc, char** argv) {
    meta_get_mu_a_ll(argc, argv, 'a', a_get_muser_addr_ll_1, a_ok_any);
}
void a_get_mu_l_ll_p(int argc, char** argv) {
    meta_get_mu_l_ll(argc, argv, 'a', a_get_muser_line_ll_1, a_ok_any);
}
void a_put_mu_p(int argc, char** argv) {
    meta_put_mu(argc, argv, 'a', a_put_muser_1, a_ok_any);
}
void a_del_gwu_p(int argc, char** argv) {
    meta_del_gwu(argc, argv, 'a', a_del_gwuser_1, a_ok_any);
}
void a_get_gwu_p(int argc, char** argv) {
    meta_get_gwu(argc, argv, 'a', a_get_gwuser_1, a_ok_any);
}
void a_get_gwu_ll_p(int argc, char** argv) {
    meta_get_gwu_ll(argc, argv, 'a', a_get_gwuser_ll_1, a_ok_any, block_size);
}
void a_put_gwu_p(int argc, char** argv) {
    meta_put_gwu(argc, argv, 'a', a_put_gwuser_1, a_ok_any);
}
void a_get_ron_ll_p(int argc, char** argv) {
    meta_get_ron_ll(argc, argv, 'a', a_get_route_new_ll_1, a_ok_any, block_size);
}

int main(int argc, char** argv) {
    utCmdTable table{commands, static_cast<int16_t>(sizeof commands / sizeof commands[0]), nullptr,
                     nullptr};
    SetStdEnv(argc, argv);
    utSelectCmd(&table, argc, argv);
}
