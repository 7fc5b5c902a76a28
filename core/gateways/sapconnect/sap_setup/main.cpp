// sap_setup: connects the fax system to SAP in a console dialogue, either
// through SAPcomm (its side information, sapcomm.cfg and fax user) or
// through SAPconnect (destination pairs in saprfc.ini, the id files, the
// gateway users and the settings the gateway programs read).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datlib/dat_env.h"
#include "datlib/systexte.h"
#include "datlib/textdb.h"
#include "dialog.h"
#include "gwtools.h"
#include "inilines.h"
#include "proto/logclient.h"
#include "stdenv/envfile.h"

using namespace sapsetup;

namespace {

const char kVersion[] = "V2.1.8  19.07.00";

void version_box() {
    fprintf(stderr, "\n**********************************************************\n");
    fprintf(stderr, "*                                                        *\n");
    fprintf(stderr, "* %s    *\n", kVersion);
    fprintf(stderr, "*                                                        *\n");
    fprintf(stderr, "*               %s                        *\n", "Options:    none ");
    fprintf(stderr, "**********************************************************\n\n");
}

bool is_dir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string sapcomm_root() {
    const char* r = getenv("SAPCOMMROOT");
    if (r && *r) {
        write_log(1, 1, "init_scom: sapcommroot_set");
        return r;
    }
    write_log(1, 1, "init_scom: no_sapcommroot_set");
    write_log(1, 1, "init_scom: default_used_to_proceed");
    return "/usr/sap/com";
}

int init_scon() {
    if (faxroot.empty()) {
        write_log(3, 1, "init_scon: no_faxroot_set");
        write_log(3, 1, "init_scon: installation_aborted");
        return -2;
    }
    std::string gwdir = faxroot + "/gateway/sapconnect";
    std::string logdir;
    if (set_etc_config(&logdir, gwdir) == -9) {
        write_log(3, 1, "init_scon: set_gw_environment_failed");
        write_log(3, 1, "init_scon: set_gw_environment_failed");
        return -9;
    }
    write_log(1, 1, "init_scon: gw_environment_set");
    writef_log(1, 1, "init_scon: gw_logdir %s", logdir.c_str());
    mkdir(logdir.c_str(), 0755);
    std::string logfile = logdir + "/sap_setup.log";
    if (!open_install_log(logfile)) {
        write_log(3, 1, "init_scon: open_install_log_not_ok");
        return -6;
    }
    log("init_scon: open_install_log_ok %s\n", logfile.c_str());
    if (!is_dir(gwdir)) {
        log("init_scon: open_sap_rootdir_not_ok %s\n", faxroot.c_str());
        return -4;
    }
    log("init_scon: open_sap_confdir_ok %s\n", gwdir.c_str());
    if (!sap_set_qxconfig("SAPconnect")) {
        log("init_scon: sap_set_qxconfig_failed\n");
        return 0;
    }
    log(SetEnv("SETUSER", "FAXADM") ? "init_scon: putenv ok\n" : "init_scon: putenv not ok\n");
    return 5;
}

int init_scom() {
    if (faxroot.empty()) {
        write_log(3, 1, "init_scom: no_faxroot_set");
        write_log(3, 1, "init_scom: installation_aborted");
        return -2;
    }
    std::string faxside = faxroot + "/gateway/sap";
    std::string root = sapcomm_root();
    if (!open_install_log(root + "/sap_setup.log")) return -6;
    if (!is_dir(faxside)) {
        log("init_scom: open_fax_confdir_not_ok %s\n", faxside.c_str());
        return -3;
    }
    std::string archive = faxside + "/sapcomm.tar.Z";
    bool have_archive = access(archive.c_str(), F_OK) == 0;
    log(have_archive ? "init_scom: open_sapcomm_file_ok \n"
                     : "init_scom: open_sapcomm_file_not_ok \n");
    if (!is_dir(root)) {
        log("init_scom: open_sap_rootdir_not_ok %s\n", root.c_str());
        return -4;
    }
    bool installed = access((root + "/SYS/exe/opt/scmimvk").c_str(), R_OK) == 0;
    log(installed ? "init_scom: sapcomm_already_installed \n"
                  : "init_scom: sapcomm_not_yet_installed \n");
    if (have_archive && !installed) {
        show("sapcomm.inst");
        if (!saptools::unpack_z(archive, root)) {
            log("init_scom: sapcomm_unpack_not_ok\n");
            return -7;
        }
        log("init_scom: sapcomm_unpack_ok\n");
    } else {
        log("init_scom: sapcomm_unpack_not_performed\n");
        if (!is_dir(root + "/SYS/profile")) {
            log("init_scom: open_sap_confdir_not_ok %s\n", (root + "/SYS/profile").c_str());
            return -5;
        }
    }
    SetEnv("SETUSER", "FAXADM");
    return 4;
}

// The o_put_config command by its name on the search path, else the
// installation's own.
void put_log_level(const char* name) {
    char found[1024] = "";
    searchonpath("o_put_config", "PATH", found);
    std::string cmd = found[0] ? found : faxroot + "/cmdline/o_put_config";
    if (run(cmd, {name, "4"}) != 0) log("SapInit: o_put_config %s not_ok\n", name);
}

int SapInit() {
    if (!sap_a_clnt()) {
        fprintf(stderr,
                "\n\nSapInit: a_fun_check not ok\nSapInit: installation program aborted !!\n\n\n");
        return 0;
    }
    init_log("SAP-Gateway", 17);
    printf("\033[H\033[2J");
    printf("\n**********************************************\n");
    printf("Installation program sap_setup %s\n", kVersion);
    printf("**********************************************\n");
    for (;;) {
        printf("\n**********************************************\n\n");
        printf("Please select the installation language \n");
        printf("1 - Deutsch    (german)\n");
        printf("2 - Englisch   (english)\n");
        printf("q - Abbruch    (abort)\n");
        std::string a = ask(9);
        if (letter(a) == 'Q') return -8;
        if (a == "1" || a == "2") {
            bool german = a == "1";
            SetEnv("LANGUAGE_IDENTIFIER", german ? "german_germany.8859" : "english_us.8859");
            InitEnvironmentFlags();
            init_sys_texte();
            read_apl_def("sapinst");
            show("lang.answer", german ? "deutsch" : "english");
            break;
        }
        printf("not a valid_range\n");
    }
    show("choose");
    show("choose.one");
    show("choose.two");
    show("choose.cancel");
    char kind = 0;
    for (;;) {
        std::string a = ask(7);
        if (letter(a) == 'Q') return -8;
        if (a == "1" || a == "2") {
            kind = a[0];
            break;
        }
        show("choose.txt");
    }
    // The gateway users get their passwords with the administrator's.
    admin_password = ask_secret(20, [] { show("admin.passwd"); });
    int rc;
    if (kind == '2') {
        put_log_level("GW_LOG");
        rc = init_scon();
    } else {
        put_log_level("SAP_LOG");
        rc = init_scom();
    }
    write_log(1, 1, "SapInit: a_fun_check ok");
    return rc;
}

int fail(const char* line) {
    write_log(4, 64, line);
    log("%s", line);
    close_install_log();
    return -1;
}

int scom(const std::string& root) {
    std::string profile = root + "/SYS/profile";
    if (!write_sideinfo(profile)) return fail("main: write_sideinfo_aborted\n");
    bool check = false;
    if (!write_sapcommcfg(profile, &check)) return fail("main: write_sapcommcfg_aborted\n");
    if (check) check_configuration(root, profile);
    std::string user, password;
    int typed = 0;
    if (!create_qx_user(profile, &user, &password, &typed))
        return fail("main: create_qx_user_aborted\n");
    log(typed ? "main: qx_user_inserted\n" : "main: qx_user_not_inserted\n");
    if (!put_user("scom_put_user", user, password)) return fail("main: sap_put_user_aborted\n");
    close_install_log();
    return 0;
}

int dialogue() {
    int rc = SapInit();
    struct {
        int rc;
        const char* key;
    } const shown[] = {{0, "start"},
                       {-2, "inst.fax.root"},
                       {-3, "inst.fax.inst"},
                       {-4, "inst.sap.root"},
                       {-5, "inst.sap.config"},
                       {-6, "inst.log.create"},
                       {-7, "inst.sap.aborted"},
                       {-9, "inst.gw.root"}};
    if (rc == 5) {
        show("sapconn.config");
        config_scon(faxroot + "/gateway/sapconnect/saprfc.ini");
        close_install_log();
        return 0;
    }
    if (rc == 4) {
        show("sapcomm.config");
        return scom(sapcomm_root());
    }
    printf("\n");
    if (rc == -8) {
        printf("Installation program aborted\n");
    } else {
        const char* key = "inst.unkn.aborted";
        for (const auto& s : shown)
            if (s.rc == rc) key = s.key;
        show(key);
        if (rc == -6) show("inst.log.hint", faxroot.c_str());
    }
    printf("\n");
    close_install_log();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (strcmp(argv[1], "-v") == 0) {
            version_box();
            return 1;
        }
        fprintf(stderr, "\nusage:\n\t%s [-v]\n", argv[0]);
        fprintf(stderr, "Options :\n");
        fprintf(stderr, "\t-v: prints version of interface \n\n");
        return 1;
    }
    saptools::load_config(argv[0]);
    if (const char* r = getenv("FAXROOT")) faxroot = r;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        return dialogue();
    } catch (const EndOfInput&) {
        printf("\nInstallation program aborted\n");
        close_install_log();
        return -1;
    }
}
