#include "alphadouble.h"

#include <unistd.h>

#include <cstring>

#include "base/rpcsettings.h"
#include "sim/rpcthread.h"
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
    if (the_double->delay > 0) sleep(static_cast<unsigned>(the_double->delay.load()));
    bool_t answer = the_double->answer ? TRUE : FALSE;
    if (answer)
        for (auto& name : call.names)
            unlink((the_double->spool + name).c_str());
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
    if (!sim::serve_program(port, static_cast<unsigned long>(rpc_prog_nr(ALPHA_PROG_BASE)),
                            ALPHA_VERSION, dispatch))
        return false;
    sim::start_serving();
    return true;
}

std::vector<AlphaCall> AlphaDouble::taken() {
    std::lock_guard<std::mutex> g(lock);
    return calls;
}
