#include "frame.h"

#include <rpc/pmap_clnt.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rpcsettings.h"
#include "proto/alpha.h"
#include "proto/logclient.h"
#include "server.h"
#include "stdenv/srvreg.h"

#ifndef QX_BUILD_VERSION
#define QX_BUILD_VERSION "dev"
#endif

namespace {

const AlphaProcEntry proc_table[] = {
#include "alpha_proctab.inc"
};
constexpr size_t proc_count = sizeof(proc_table) / sizeof(proc_table[0]);

size_t largest_argument() {
    size_t n = 1;
    for (const auto& e : proc_table)
        n = std::max(n, e.arg_size);
    return n;
}

// One buffer for the arguments of every procedure, cleared before each
// decode so that the runtime allocates what a record's pointers need.
struct ArgumentBuffer {
    std::vector<std::max_align_t> words;
    size_t size;
    ArgumentBuffer()
        : words((largest_argument() + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)),
          size(words.size() * sizeof(std::max_align_t)) {}
    caddr_t clear() {
        std::memset(words.data(), 0, size);
        return reinterpret_cast<caddr_t>(words.data());
    }
};

} // namespace

const AlphaProcEntry* alpha_proc_table(size_t* count) {
    *count = proc_count;
    return proc_table;
}

const AlphaProcEntry* alpha_proc_entry(unsigned long number) {
    for (const auto& e : proc_table)
        if (e.number == number) return &e;
    return nullptr;
}

timeval alpha_loop_wait(bool work_pending) {
    if (work_pending) return timeval{0, 50000};
    return timeval{5, 0};
}

namespace alpha {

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
    initA();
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
    // A running server keeps its entries: a second one started by mistake
    // must not take them over and leave the first unreachable.
    if (server_already_serving(prognum, ALPHA_VERSION)) {
        std::fprintf(stderr, "alpha server already running (program %lu).\n", prognum);
        server_exit(1);
    }
    pmap_unset(prognum, ALPHA_VERSION);
    SVCXPRT* udp = svcudp_create(RPC_ANYSOCK);
    if (udp == nullptr) {
        std::fprintf(stderr, "cannot create udp service.\n");
        server_exit(1);
    }
    if (!svc_register(udp, prognum, ALPHA_VERSION, alpha_program_1, IPPROTO_UDP)) {
        std::fprintf(stderr, "unable to register (ALPHA_PROGRAM, ALPHA_VERSION, udp).\n");
        server_exit(1);
    }
    SVCXPRT* tcp = svctcp_create(RPC_ANYSOCK, 0, 0);
    if (tcp == nullptr) {
        std::fprintf(stderr, "cannot create tcp service.\n");
        server_exit(1);
    }
    if (!svc_register(tcp, prognum, ALPHA_VERSION, alpha_program_1, IPPROTO_TCP)) {
        std::fprintf(stderr, "unable to register (ALPHA_PROGRAM, ALPHA_VERSION, tcp).\n");
        server_exit(1);
    }
    svc_run();
    std::fprintf(stderr, "svc_run returned\n");
    std::exit(1);
}

void svc_run() {
    register_server("alpha");
    AlphaTick tick;
    while (true) {
        bool pending = forward_list_pending() || event_queue_count() > 0 || speed_dispatch;
        timeval wait = alpha_loop_wait(pending);
        lockXPRT();
        fd_set ready = svc_fdset;
        int maxfd = svc_maxfd;
        unlockXPRT();
        int n = select(maxfd + 1, &ready, nullptr, nullptr, &wait);
        if (n < 0) {
            if (errno != EINTR) {
                std::perror("alpha: select in svc_run()");
                return;
            }
        } else if (n == 0) {
            if (tick.timed_out()) AlphaDispatch();
        } else {
            srv_note_datagrams(&ready, maxfd);
            svc_getreqset(&ready);
            if (tick.served()) AlphaDispatch();
        }
        if (stop_alpha) break;
    }
    // Forwards still pending are finished before the end; each pass forwards
    // one document to one destination.
    while (forward_list_pending())
        AlphaDispatch();
    endA(nullptr);
}

void alpha_program_1(struct svc_req* request, SVCXPRT* transp) {
    if (request->rq_proc == NULLPROC) {
        adis_svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
        return;
    }
    const AlphaProcEntry* entry = alpha_proc_entry(request->rq_proc);
    if (entry == nullptr) {
        svcerr_noproc(transp);
        return;
    }
    static ArgumentBuffer buffer;
    caddr_t argument = buffer.clear();
    if (!svc_getargs(transp, entry->xdr_arg, argument)) {
        svcerr_decode(transp);
        return;
    }
    AlphaServe serve = alpha_serve_of(entry->number);
    if (!srv_arguments_complete(transp)) {
        svcerr_decode(transp);
    } else if (serve == nullptr) {
        // Known to the protocol, not yet served here: the caller falls back
        // as it would against an older server.
        svcerr_noproc(transp);
    } else {
        void* result = serve(argument, request);
        if (result != nullptr && !adis_svc_sendreply(transp, entry->xdr_res, result))
            svcerr_systemerr(transp);
    }
    if (!svc_freeargs(transp, entry->xdr_arg, argument)) {
        std::fprintf(stderr, "unable to free arguments\n");
        std::exit(1);
    }
}

} // namespace alpha
