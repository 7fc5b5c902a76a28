#include "stdenv/srvframe.h"

#include "base/termsignal.h"

#include <rpc/pmap_clnt.h>
#include <sys/select.h>

#include "base/rpcsettings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void end_with(ServerExit server_exit, int status) {
    if (server_exit) server_exit(status);
    std::exit(status);
}

std::string upper(const char* name) {
    std::string s(name);
    for (char& c : s)
        c = (char)std::toupper((unsigned char)c);
    return s;
}

// One buffer for the arguments of every procedure, cleared before each
// decode so that the runtime allocates what a record's pointers need.
caddr_t argument_buffer(const SrvProcEntry* table, size_t count) {
    static std::vector<std::max_align_t> words;
    size_t need = 1;
    for (size_t i = 0; i < count; i++)
        need = std::max(need, table[i].arg_size);
    size_t n = (need + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    if (words.size() < n) words.resize(n);
    std::memset(words.data(), 0, words.size() * sizeof(std::max_align_t));
    return reinterpret_cast<caddr_t>(words.data());
}

} // namespace

const SrvProcEntry* srv_proc_entry(const SrvProcEntry* table, size_t count, unsigned long number) {
    for (size_t i = 0; i < count; i++)
        if (table[i].number == number) return &table[i];
    return nullptr;
}

bool srv_instance_running(long prog_base, unsigned long version) {
    if (rpc_fixed_port_base() < 0)
        return server_already_serving(static_cast<unsigned long>(rpc_prog_nr(prog_base)), version);
    // A running server serves TCP and UDP on its port; TCP tells at once.
    CLIENT* c = qx_clnt_create_on("127.0.0.1", prog_base, version, "tcp");
    if (c == nullptr) return false;
    timeval wait{3, 0};
    clnt_stat st = clnt_call(c, NULLPROC, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr,
                             reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, wait);
    qx_clnt_destroy(c);
    return st == RPC_SUCCESS;
}

void srv_register_transports(const char* name, unsigned long prognum, unsigned long version,
                             int port_offset, ServerDispatch dispatch, ServerExit server_exit) {
    if (RegisterServer(prognum, version, port_offset, dispatch, server_exit)) return;
    std::string up = upper(name);
    // A running server keeps its entries: a second one started by mistake
    // must not take them over and leave the first unreachable.
    if (server_already_serving(prognum, version)) {
        std::fprintf(stderr, "%s server already running (program %lu).\n", name, prognum);
        end_with(server_exit, 1);
    }
    pmap_unset(prognum, version);
    SVCXPRT* udp = svcudp_create(RPC_ANYSOCK);
    if (udp == nullptr) {
        std::fprintf(stderr, "cannot create udp service.\n");
        end_with(server_exit, 1);
    }
    if (!svc_register(udp, prognum, version, dispatch, IPPROTO_UDP)) {
        std::fprintf(stderr, "unable to register (%s_PROGRAM, %s_VERSION, udp).\n", up.c_str(),
                     up.c_str());
        end_with(server_exit, 1);
    }
    SVCXPRT* tcp = svctcp_create(RPC_ANYSOCK, 0, 0);
    if (tcp == nullptr) {
        std::fprintf(stderr, "cannot create tcp service.\n");
        end_with(server_exit, 1);
    }
    if (!svc_register(tcp, prognum, version, dispatch, IPPROTO_TCP)) {
        std::fprintf(stderr, "unable to register (%s_PROGRAM, %s_VERSION, tcp).\n", up.c_str(),
                     up.c_str());
        end_with(server_exit, 1);
    }
}

bool srv_serve_until(const int* stop, const char* name) {
    // The terminate signal ends the loop as the stop flag does: its pipe
    // wakes the select, the flag is looked at every round.
    while (!*stop && !term_signal_pending()) {
        lockXPRT();
        fd_set ready = svc_fdset;
        int maxfd = svc_maxfd;
        unlockXPRT();
        int wake = term_signal_fd();
        if (wake >= 0 && wake < FD_SETSIZE) {
            FD_SET(wake, &ready);
            if (wake > maxfd) maxfd = wake;
        }
        int n = select(maxfd + 1, &ready, nullptr, nullptr, nullptr);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string what = std::string(name) + ": select in svc_run()";
            std::perror(what.c_str());
            return false;
        }
        if (wake >= 0 && wake < FD_SETSIZE) FD_CLR(wake, &ready);
        srv_note_datagrams(&ready, maxfd);
        svc_getreqset(&ready);
    }
    return true;
}

void srv_dispatch(struct svc_req* request, SVCXPRT* transp, const SrvProcEntry* table,
                  size_t count, SrvServe (*serve_of)(unsigned long number)) {
    if (request->rq_proc == NULLPROC) {
        adis_svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
        return;
    }
    const SrvProcEntry* entry = srv_proc_entry(table, count, request->rq_proc);
    if (entry == nullptr) {
        svcerr_noproc(transp);
        return;
    }
    caddr_t argument = argument_buffer(table, count);
    if (!svc_getargs(transp, entry->xdr_arg, argument)) {
        svcerr_decode(transp);
        return;
    }
    SrvServe serve = serve_of(entry->number);
    if (!srv_arguments_complete(transp)) {
        svcerr_decode(transp);
    } else if (serve == nullptr) {
        // Known to the protocol, not served here: the caller falls back as
        // it would against an older server.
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
