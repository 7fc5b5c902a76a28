// textadmin: the text-terminal administration client of omega.
#include "admlogin.h"
#include "admmenu.h"
#include "admutil.h"
#include "faxlmask.h"
#include "parammask.h"
#include "routemask.h"
#include "util.h"

#include "clients/rpchandles.h"
#include "stdenv/envfile.h"
#include "datlib/dat_env.h"
#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "datlib/print/help.h"
#include "datlib/print/lpr.h"
#include "datlib/textdb.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_start.h"
#include "proto/initapp.h"
#include "proto/logclient.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The installation's environment file: etc/config beside the program's
// directory etc/app, else the one of FAXROOT.
bool read_config(const char* program) {
    char dir[4096];
    StdEnvProgramDir(program, dir, sizeof dir);
    std::string config = std::string(dir) + "/../config";
    if (MergeEnvFile(config.c_str())) return true;
    const char* root = getenv("FAXROOT");
    return root != nullptr && MergeEnvFile((std::string(root) + "/etc/config").c_str());
}

} // namespace

int main(int, char** argv) {
    if (!read_config(argv[0])) {
        fprintf(stderr, "config not found!!\n");
        return 1;
    }
    // The creation mask is the administrator's own: exported lists are
    // files of the person who wrote them.
    init_log("quorixadm", 10);
    asc_util::log_prefix = "quorixadm";
    InitApp(IAR_OMEGACLNT | IAR_LAMBDACLNT | IAR_LOGO, IA_REPORT, 6);
    const char* version = getenv("QXVERSION");
    wi_install_start_hooks();
    print_register();
    StartProg2("./", "QXFAXADM", 1, 0, 0, 0);
    // Ctrl-C and a hang-up end through the library's watch as SIGTERM
    // does: the terminal is put back.
    struct sigaction sa {};
    sigaction(SIGTERM, nullptr, &sa);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    size_t n = strlen(LanguageSearchPath);
    snprintf(LanguageSearchPath + n, sizeof LanguageSearchPath - n, "%s./%%N", n > 0 ? ";" : "");
    snprintf(HelpNFileName, sizeof HelpNFileName, "helpn_adm");
    snprintf(HelpRFileName, sizeof HelpRFileName, "helpr_adm");
    snprintf(HelpTxTFileName, sizeof HelpTxTFileName, "helpt_adm");
    read_apl_def("quorixadm");
    set_kopfcenter(version != nullptr && version[0] != '\0' ? version : "Version 5.6.0.0");
    PadBlank(1);
    adm::MessageClass |= 64;
    adm_menu::param_menue = adm_param::param_menue;
    adm_menu::RouteMask = adm_route::RouteMask;
    adm_menu::FaxlMask = adm_faxl::FaxlMask;
    char error[256];
    adm::omega_clnt = create_omega_client(error);
    if (adm::omega_clnt == nullptr) {
        asc_util::ErrorMessage(error, "common.omega_not_available.labelString");
    } else {
        char buffer[81];
        piaLogoId(buffer);
        adm::put(adm::logoid, buffer[0] ? buffer : "quorix");
        piaLogoString(buffer);
        adm::put(adm::logostr, buffer[0] ? buffer : "Quorix");
        asc_util::copyright(adm::logoid, adm::logostr);
        if (adm_login::AdmLogin() == 1) {
            // Omega takes an empty password while it stores none: the
            // first login sets one before anything else opens.
            if (adm::AdmPassword[0] != '\0' || adm_login::password()) adm_menu::haupt_menue();
        }
        memset(adm::AdmPassword, 0, sizeof adm::AdmPassword);
    }
    exit_log();
    EndProg();
}
