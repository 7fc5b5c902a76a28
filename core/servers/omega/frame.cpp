// omega's process: start-up, the serving loop, dispatch and shut-down.
#include <netdb.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/termsignal.h"
#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "datlib/dat_start.h"
#include "db.h"
#include "omega.h"
#include "proto/logclient.h"
#include "proto/omega.h"
#include "stdenv/envfile.h"
#include "stdenv/srvreg.h"

namespace omega {

int stop_omega = 0;
extern FILE* logfile;

namespace {

const SrvProcEntry proc_table[] = {
#include "omega_proctab.inc"
};
constexpr size_t proc_count = sizeof(proc_table) / sizeof(proc_table[0]);

int wanted_logging = 0;

} // namespace

const SrvProcEntry* omega_proc_table(size_t* count) {
    *count = proc_count;
    return proc_table;
}

int tables_unusable = 0;

void initO() {
    init_log("omega", 5);
    wanted_logging = srvLogCheckLogging();
    stop_omega = 0;
    logon = 1;
    line_counter = 0;
    srvLogLinkLogFiles(SRV_KIND_OMEGA, &logfile, 1);
    if (write_ss_file(SS_CONVERTING) != 0) writelog("error writing server status file (converting)");
    if (!OpenDat()) {
        stop_omega = 1;
        tables_unusable = 1;
        return;
    }
    mvk_check_convert();
    if (write_ss_file(SS_RUNNING) != 0) writelog("error writing server status file (running)");
    if (wanted_logging) {
        writelog("LOGGING ON");
    } else {
        writelog("LOGGING OFF");
        writelog("...");
    }
    logon = wanted_logging;
}

void endO(const char* text) {
    if (!logon) {
        logon = 1;
        writelog("LOGGING ON");
    }
    CloseDat();
    if (text && *text) writelog(text);
    writelog("server halted");
    if (logfile) fclose(logfile);
    logfile = nullptr;
    write_ss_file(SS_STOPPED);
    exit_log();
    EndProg();
}

void server_exit(int status) {
    exit_log();
    std::exit(status);
}

int omega_main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    if (srv_instance_running(OMEGA_PROG_BASE, OMEGA_VERSION)) {
        std::fprintf(stderr, "omega server already running (program %lu).\n",
                     static_cast<unsigned long>(rpc_prog_nr(OMEGA_PROG_BASE)));
        std::exit(1);
    }
    // A terminate signal (lambda's stop without its command) ends the
    // server like o_exit: the serving loop sees it after the request in
    // progress and closes the tables; a signal during the start is kept
    // until then.
    term_signal_watch();
    initO();
    if (tables_unusable) {
        // Nothing is served from tables that could not be opened whole.
        if (!logon) logon = 1;
        CloseDat();
        writelog("server halted");
        write_ss_file(SS_STOPPED);
        exit_log();
        std::exit(1);
    }
    unsigned long prognum = static_cast<unsigned long>(rpc_prog_nr(OMEGA_PROG_BASE));
    srv_register_transports("omega", prognum, OMEGA_VERSION, rpc_port_offset(OMEGA_PROG_BASE),
                            omega_program_1, server_exit);
    svc_run();
    return 1;
}

void svc_run() {
    register_server("omega");
    writelog("registered at lambda");
    if (!srv_serve_until(&stop_omega, "omega")) return;
    endO(nullptr);
}

void omega_program_1(struct svc_req* request, SVCXPRT* transp) {
    srv_dispatch(request, transp, proc_table, proc_count, omega_serve_of);
}

bool hostcheck(const char* host) {
    if (!host || !*host) return false;
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0) return false;
    freeaddrinfo(res);
    return true;
}

} // namespace omega
