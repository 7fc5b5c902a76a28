#include "alphadouble.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "base/rpcsettings.h"
#include "proto/alpha.h"
#include "sim/simproc.h"
#include "stdenv/srvreg.h"

namespace {

AlphaDouble* the_double = nullptr;

void dispatch(struct svc_req* request, SVCXPRT* transp) {
    if (request->rq_proc == 0) {
        svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
        return;
    }
    if (request->rq_proc != 1000) {
        svcerr_noproc(transp);
        return;
    }
    a_g_dok_ll list{};
    if (!svc_getargs(transp, reinterpret_cast<xdrproc_t>(xdr_a_g_dok_ll),
                     reinterpret_cast<char*>(&list))) {
        svcerr_decode(transp);
        return;
    }
    AlphaCall call;
    for (a_g_dok_ll* n = &list; n != nullptr; n = n->next) {
        call.names.push_back(n->ctlfile);
        call.contents.push_back(sim::read_file(the_double->spool + n->ctlfile));
    }
    bool_t answer = the_double->answer ? TRUE : FALSE;
    if (answer)
        for (auto& name : call.names) unlink((the_double->spool + name).c_str());
    {
        std::lock_guard<std::mutex> g(the_double->lock);
        the_double->calls.push_back(call);
    }
    svc_freeargs(transp, reinterpret_cast<xdrproc_t>(xdr_a_g_dok_ll),
                 reinterpret_cast<char*>(&list));
    svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_bool), reinterpret_cast<char*>(&answer));
}

} // namespace

bool AlphaDouble::start(int port) {
    the_double = this;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0) return false;
    SVCXPRT* x = svctcp_create(s, 0, 0);
    if (x == nullptr) return false;
    svc_register(x, static_cast<rpcprog_t>(rpc_prog_nr(ALPHA_PROG_BASE)), ALPHA_VERSION, dispatch, 0);
    std::thread([] { svc_run(); }).detach();
    return true;
}

std::vector<AlphaCall> AlphaDouble::taken() {
    std::lock_guard<std::mutex> g(lock);
    return calls;
}
