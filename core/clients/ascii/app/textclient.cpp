// textclient: the text-terminal client of the document server alpha.
#include "login.h"
#include "mainmenu.h"
#include "actions.h"
#include "doclists.h"
#include "funcmenus.h"
#include "multiple.h"
#include "password.h"
#include "phoneentry.h"
#include "tgroup.h"
#include "prefs.h"
#include "util.h"

#include "datlib/dat_env.h"
#include "datlib/dat_start.h"
#include "datlib/print/help.h"
#include "datlib/print/lpr.h"
#include "datlib/textdb.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_start.h"
#include "proto/initapp.h"
#include "proto/logclient.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The screen needs 80 by 24 cells; false (with the message) when the
// terminal is smaller.
bool terminal_fits() {
    winsize ws{};
    int fd = isatty(STDIN_FILENO) ? STDIN_FILENO : STDOUT_FILENO;
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return true;
    if (ws.ws_col >= 80 && ws.ws_row >= 24) return true;
    fprintf(stderr, "textclient: terminal too small: 80x24 needed, %dx%d found\n", ws.ws_col,
            ws.ws_row);
    return false;
}

// Why the program gave up, for the line after its end.
std::string last_words;

void say_last_words() {
    fprintf(stderr, "%s\n", last_words.c_str());
}

} // namespace

int main() {
    // The inherited creation mask stays: exports are the user's files.
    if (!terminal_fits()) return 1;
    init_log("quorixasc", 9);
    // Alpha check with compatibility 6, logo settings, user name and the
    // change-login right; a failure only reports.
    InitApp(IAR_ALPHACLNT | IAR_USERNAME | IAR_CHANGELOGIN | IAR_LOGO, IA_REPORT, 6);
    tc_login::SpecialTerminalType = tc_login::terminal_type(getenv("QUORIX_TERMINALTYPE"));
    const char* version = getenv("QX_VERSION_str");
    wi_install_start_hooks();
    print_register();
    StartProg2("./", "DERARODE", 1, 0, 0, 0);
    tc_login::watch_session_end();
    // The help files lie beside the program.
    size_t n = strlen(LanguageSearchPath);
    snprintf(LanguageSearchPath + n, sizeof LanguageSearchPath - n, "%s./%%N", n > 0 ? ";" : "");
    snprintf(HelpNFileName, sizeof HelpNFileName, "helpn_asc");
    snprintf(HelpRFileName, sizeof HelpRFileName, "helpr_asc");
    snprintf(HelpTxTFileName, sizeof HelpTxTFileName, "helpt_asc");
    read_apl_def("quorixasc");
    set_kopfcenter(version != nullptr && version[0] != '\0' ? version : "Version 5.6.0.0");
    tc_mainmenu::MessageClass |= 64;
    char error[256];
    if (asc_util::create_alpha_client(error) == nullptr) {
        asc_util::ErrorMessage(error);
        exit_log();
        EndProg();
    }
    char buffer[81];
    piaLogoId(buffer);
    snprintf(tc_mainmenu::logoid, sizeof tc_mainmenu::logoid, "%s", buffer[0] ? buffer : "quorix");
    piaLogoString(buffer);
    snprintf(tc_mainmenu::logostr, sizeof tc_mainmenu::logostr, "%s",
             buffer[0] ? buffer : "Quorix");
    asc_util::copyright(tc_mainmenu::logoid, tc_mainmenu::logostr);
    tc_doclists::select_multiple = tc_multiple::select_multiple;
    tc_doclists::function_menus[0] = tc_funcmenus::acc_sdoc_functions;
    tc_doclists::function_menus[1] = tc_funcmenus::acc_edoc_functions;
    tc_doclists::function_menus[2] = tc_funcmenus::acc_pdoc_functions;
    tc_mainmenu::fax_actions[2] = tc_doclists::edoc_proc;
    tc_mainmenu::fax_actions[3] = tc_doclists::pdoc_proc;
    tc_mainmenu::fax_actions[4] = tc_doclists::sdoc_proc;
    tc_mainmenu::generaldata_actions[2] = tc_phoneentry::phonebook_action;
    tc_mainmenu::generaldata_actions[3] = tc_tgroup::tgroup_action;
    tc_mainmenu::generaldata_actions[4] = tc_prefs::paper_proc;
    tc_mainmenu::generaldata_actions[5] = tc_actions::alias_proc;
    tc_mainmenu::generaldata_actions[6] = tc_prefs::printer_proc;
    tc_mainmenu::generaldata_actions[7] = tc_prefs::priority_proc;
    tc_mainmenu::generaldata_actions[8] = tc_actions::actions_proc;
    tc_mainmenu::generaldata_actions[9] = tc_password::password_proc;
    int status = tc_login::login_loop(&last_words);
    exit_log();
    // The reason comes after the screen is put back, on the terminal the
    // user started from.
    if (!last_words.empty()) atexit(say_last_words);
    EndProg(status);
}
