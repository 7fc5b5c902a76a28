#include "base/termsignal.h"
#include "frame.h"

#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rpcsettings.h"
#include "docs.h"
#include "proto/alpha.h"
#include "proto/logclient.h"
#include "server.h"
#include "stdenv/envfile.h"
#include "stdenv/srvreg.h"
#include "stdenv/storemode.h"

#ifndef QX_BUILD_VERSION
#define QX_BUILD_VERSION "dev"
#endif

namespace {

const AlphaProcEntry proc_table[] = {
#include "alpha_proctab.inc"
};
constexpr size_t proc_count = sizeof(proc_table) / sizeof(proc_table[0]);

} // namespace

const AlphaProcEntry* alpha_proc_table(size_t* count) {
    *count = proc_count;
    return proc_table;
}

const AlphaProcEntry* alpha_proc_entry(unsigned long number) {
    return srv_proc_entry(proc_table, proc_count, number);
}

timeval alpha_loop_wait(bool work_pending) {
    if (work_pending) return timeval{0, 50000};
    return timeval{5, 0};
}

namespace alpha {

namespace {

} // namespace

void usage(int, char** argv) {
    std::fprintf(stderr, "usage: %s\n   %s\n", argv[0],
                 "BUILD: " QX_BUILD_VERSION "; DATE: " __DATE__);
}

void server_exit(int status) {
    closeA(nullptr);
    std::exit(status);
}

int alpha_main(int argc, char** argv) {
    // "?" is the one option; any option, known or not, shows the usage.
    opterr = 0;
    while (getopt(argc, argv, "?") != -1) {
        usage(argc, argv);
        std::exit(1);
    }
    SetStdEnv(argc, argv);
    // Pages, page lists, journals and the call log are the installation's own.
    set_store_umask();
    if (srv_instance_running(ALPHA_PROG_BASE, ALPHA_VERSION)) {
        std::fprintf(stderr, "alpha server already running (program %lu).\n",
                     static_cast<unsigned long>(rpc_prog_nr(ALPHA_PROG_BASE)));
        std::exit(1);
    }
    // A terminate signal (lambda's stop without its command) ends the
    // server as a_exit_1 does: the loop sees it after the current round and
    // shuts down; a signal during the start is kept until then.
    term_signal_watch();
    initA();
    if (store_unusable) {
        closeA("start failed");
        std::exit(1);
    }
    svc_main(argc, argv);
    return 0;
}

void svc_main(int argc, char** argv) {
    unsigned long prognum = static_cast<unsigned long>(rpc_prog_nr(ALPHA_PROG_BASE));
    if (RegisterServer(prognum, ALPHA_VERSION, 0, alpha_program_1, server_exit))
        svc_run();
    else
        their_main(argc, argv);
}

void their_main(int, char**) {
    unsigned long prognum = static_cast<unsigned long>(rpc_prog_nr(ALPHA_PROG_BASE));
    srv_register_transports("alpha", prognum, ALPHA_VERSION, 0, alpha_program_1, server_exit);
    svc_run();
    std::fprintf(stderr, "svc_run returned\n");
    std::exit(1);
}

void svc_run() {
    register_server("alpha");
    writelog("registered at lambda");
    AlphaTick tick;
    while (true) {
        bool pending = forward_list_pending() || event_queue_count() > 0 || speed_dispatch;
        timeval wait = alpha_loop_wait(pending);
        // The round ends at once on the stop flag or the terminate signal
        // (its pipe wakes the wait).
        if (term_signal_pending()) break;
        int n = srv_serve_round(static_cast<int>(wait.tv_sec * 1000 + wait.tv_usec / 1000), nullptr,
                                &stop_alpha);
        if (n < 0) {
            if (errno != EINTR) {
                std::perror("alpha: poll in svc_run()");
                return;
            }
        } else if (n == 0) {
            // Idle: pages written in blocks go to the disk.
            sync_page_files();
            if (tick.timed_out()) AlphaDispatch();
        } else {
            if (tick.served()) AlphaDispatch();
        }
        if (stop_alpha || term_signal_pending()) break;
    }
    // Forwards still pending are finished before the end.
    finish_forwards();
    endA(nullptr);
}

void alpha_program_1(struct svc_req* request, SVCXPRT* transp) {
    srv_dispatch(request, transp, proc_table, proc_count, alpha_serve_of);
}

} // namespace alpha
