// testlambda <record file>
//
// Serves the lambda program's null procedure, l_log_1, l_regserver_1,
// l_set_stat_1 and l_version_1 and appends one line per received record to the file:
//   log|<origin_id>|<class>|<message class>|<severity>|<text length>|<text>
//   regserver|<name>|<ok>
//   stat|<slot>|<pid>|<status>
// Other procedures get "procedure unavailable".  With QUORIXRPCPORT set it
// serves on the fixed port of lambda, otherwise on ports from the runtime,
// entered in the port mapper.  SIGTERM ends it and removes its port-mapper
// entry.
#include <rpc/pmap_clnt.h>
#include <sys/select.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "base/rpcsettings.h"
#include "proto/lambda.h"
#include "stdenv/srvreg.h"

namespace {

FILE* out = nullptr;
volatile std::sig_atomic_t stop = 0;
unsigned long prognum = 0;

void on_term(int) {
    stop = 1;
}

void note_log(const l_log_rec& rec) {
    char origin[12] = {};
    std::memcpy(origin, rec.origin_id, sizeof(rec.origin_id));
    char text[122] = {};
    std::memcpy(text, rec.data, sizeof(rec.data));
    std::fprintf(out, "log|%s|%d|%d|%d|%zu|%s\n", origin, rec.ogigin_class, rec.message_class,
                 rec.severity, std::strlen(text), text);
    std::fflush(out);
}

void dispatch(struct svc_req* rq, SVCXPRT* transp) {
    switch (rq->rq_proc) {
    case NULLPROC:
        svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
        return;
    case l_log: {
        l_log_rec rec{};
        if (!svc_getargs(transp, reinterpret_cast<xdrproc_t>(xdr_l_log_rec),
                         reinterpret_cast<caddr_t>(&rec))) {
            svcerr_decode(transp);
            return;
        }
        note_log(rec);
        svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
        return;
    }
    case l_regserver: {
        l_regserver_i arg{};
        if (!svc_getargs(transp, reinterpret_cast<xdrproc_t>(xdr_l_regserver_i),
                         reinterpret_cast<caddr_t>(&arg))) {
            svcerr_decode(transp);
            return;
        }
        char name[12] = {};
        std::memcpy(name, arg.name, sizeof(arg.name));
        std::fprintf(out, "regserver|%s|%d\n", name, arg.ok ? 1 : 0);
        std::fflush(out);
        bool_t res = TRUE;
        svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_bool),
                      reinterpret_cast<caddr_t>(&res));
        return;
    }
    case l_set_stat: {
        l_pstat st{};
        if (!svc_getargs(transp, reinterpret_cast<xdrproc_t>(xdr_l_pstat),
                         reinterpret_cast<caddr_t>(&st))) {
            svcerr_decode(transp);
            return;
        }
        std::fprintf(out, "stat|%d|%d|%d\n", st.slot, st.pid, st.status);
        std::fflush(out);
        svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
        return;
    }
    case l_version: {
        int res = 2;
        svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_int),
                      reinterpret_cast<caddr_t>(&res));
        return;
    }
    default:
        svcerr_noproc(transp);
        return;
    }
}

bool register_with_portmapper() {
    pmap_unset(prognum, LAMBDA_VERSION);
    SVCXPRT* udp = svcudp_create(RPC_ANYSOCK);
    if (udp == nullptr || !svc_register(udp, prognum, LAMBDA_VERSION, dispatch, IPPROTO_UDP))
        return false;
    SVCXPRT* tcp = svctcp_create(RPC_ANYSOCK, 0, 0);
    return tcp != nullptr && svc_register(tcp, prognum, LAMBDA_VERSION, dispatch, IPPROTO_TCP);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <record file>\n", argv[0]);
        return 1;
    }
    out = std::fopen(argv[1], "a");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_term;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    prognum = rpc_prog_nr(LAMBDA_PROG_BASE);
    if (!RegisterServer(prognum, LAMBDA_VERSION, 3, dispatch) && !register_with_portmapper()) {
        std::fprintf(stderr, "testlambda: cannot register\n");
        return 1;
    }
    while (!stop) {
        fd_set ready = svc_fdset;
        timeval wait{1, 0};
        int n = select(svc_maxfd + 1, &ready, nullptr, nullptr, &wait);
        if (n > 0) svc_getreqset(&ready);
    }
    pmap_unset(prognum, LAMBDA_VERSION);
    return 0;
}
