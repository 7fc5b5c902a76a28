// o_ctl_spec: the command table and the start.
#include <cstdio>
#include <cstdlib>

#include "cmdsel.h"
#include "dbcheck.h"
#include "octl_spec.h"
#include "stdenv/envfile.h"

namespace {

void o_dbcheck_al_p(int argc, char** argv) {
    octl::dbcheck_al(argc, argv, octl::spec_texts);
}
void o_dbcheck_faxl_p(int argc, char** argv) {
    octl::dbcheck_faxl(argc, argv, octl::spec_texts);
}
void o_dbcheck_grl_p(int argc, char** argv) {
    octl::dbcheck_grl(argc, argv, octl::spec_texts);
}
void o_dbcheck_pi_p(int argc, char** argv) {
    octl::dbcheck_pi(argc, argv, octl::spec_texts);
}
void o_dbcheck_pr_p(int argc, char** argv) {
    octl::dbcheck_pr(argc, argv, octl::spec_texts);
}
void o_dbcheck_ro_p(int argc, char** argv) {
    octl::dbcheck_ro(argc, argv, octl::spec_texts);
}
void o_dbcheck_user_p(int argc, char** argv) {
    octl::dbcheck_user(argc, argv, octl::spec_texts);
}

// A line of test text for the terminal's character set.
void o_get_woso_p(int argc, char** argv) {
    if (argc != 1) {
        fprintf(stderr, "usage : %s\n", argv[0]);
        exit(35);
    }
    printf("Falsches \xc3\x9c" "ben von Xylophonmusik qu\xc3\xa4lt jeden gr\xc3\xb6\xc3\x9f" "eren Zwerg\n");
}

void o_mir_tgroup_p(int, char** argv) {
    fprintf(stderr, "%s : Change Request CR24\n", argv[0]);
    fprintf(stderr, "  This command does not work. \n");
    exit(71);
}

const utCmdEntry commands[] = {
    {"o_dbcheck_al", o_dbcheck_al_p},
    {"o_dbcheck_faxl", o_dbcheck_faxl_p},
    {"o_dbcheck_grl", o_dbcheck_grl_p},
    {"o_dbcheck_pi", o_dbcheck_pi_p},
    {"o_dbcheck_pr", o_dbcheck_pr_p},
    {"o_dbcheck_ro", o_dbcheck_ro_p},
    {"o_dbcheck_user", o_dbcheck_user_p},
    {"o_get_woso", o_get_woso_p},
    {"o_gwu_to_route", o_gwu_to_route_p},
    {"o_mir_alpha", o_mir_alpha_p},
    {"o_mir_faxg", o_mir_faxg_p},
    {"o_mir_faxl", o_mir_faxl_p},
    {"o_mir_group", o_mir_group_p},
    {"o_mir_pi", o_mir_pi_p},
    {"o_mir_printer", o_mir_printer_p},
    {"o_mir_route", o_mir_route_p},
    {"o_mir_tele", o_mir_tele_p},
    {"o_mir_tgroup", o_mir_tgroup_p},
    {"o_mir_theta", o_mir_theta_p},
    {"o_mir_user", o_mir_user_p},
    {"o_put_faxg_fl", o_put_faxg_fl_p},
};

} // namespace

int main(int argc, char** argv) {
    utCmdTable table{commands, static_cast<int16_t>(sizeof commands / sizeof commands[0]), nullptr,
                     nullptr};
    SetStdEnv(argc, argv);
    utSelectCmd(&table, argc, argv);
}
