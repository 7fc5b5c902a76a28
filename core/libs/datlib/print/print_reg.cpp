/*
 * Hooks the printing and help routines into function pointers that other libraries call.
 */
#include "datlib/dat_start.h"
#include "datlib/print/help.h"
#include "datlib/print/lp1.h"
#include "datlib/print/lpr.h"
#include "datlib/screen/wi_accept.h"

namespace {

int help_check(const char* description_dir, const char* help_id) {
    int edit = 0;
    CHECKHelp(description_dir, help_id, &edit);
    // The result is CHECKHelp's flag turned round: 1 when edit stays 0, otherwise 0.
    return !edit;
}

void start_printer() {
    initlpr();
    Lp1Init();
}

} // namespace

void print_register() {
    dat_start_hooks.start_printer = start_printer;
    dat_start_hooks.close_printer = exitlpr;
    help_viewer.check = help_check;
    help_viewer.show = do_help;
}
