#include "omegadouble.h"

#include <cstring>

#include "base/rpcsettings.h"
#include "sim/rpcthread.h"
#include "stdenv/srvreg.h"

namespace {

OmegaDouble* the_double = nullptr;

void dispatch(struct svc_req* request, SVCXPRT* transp) {
    if (request->rq_proc == 0) {
        svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
        return;
    }
    if (request->rq_proc != 16) {
        svcerr_noproc(transp);
        return;
    }
    str10 id{};
    if (!svc_getargs(transp, reinterpret_cast<xdrproc_t>(xdr_str10), reinterpret_cast<char*>(id))) {
        svcerr_decode(transp);
        return;
    }
    o_printer rec{};
    {
        std::lock_guard<std::mutex> g(the_double->lock);
        auto it = the_double->printers.find(id);
        if (it != the_double->printers.end()) rec = it->second;
    }
    svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_o_printer),
                  reinterpret_cast<char*>(&rec));
}

} // namespace

void OmegaDouble::put(const std::string& id, int type, const std::string& filter, int paper) {
    o_printer p{};
    std::strncpy(p.printid, id.c_str(), 10);
    p.typ = static_cast<short>(type);
    std::strncpy(p.lpfilter, filter.c_str(), 80);
    p.paper = static_cast<short>(paper);
    std::lock_guard<std::mutex> g(lock);
    printers[id] = p;
}

bool OmegaDouble::start(int port) {
    the_double = this;
    return sim::serve_program(port, static_cast<unsigned long>(rpc_prog_nr(OMEGA_PROG_BASE)),
                              OMEGA_VERSION, dispatch);
}
