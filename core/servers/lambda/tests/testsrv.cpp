// A server for lambda's tests, installed under a server's name (the name
// of the program file, e.g. FAXROOT/nue/nue).  It prints a line, leaves a
// child ("sleep 300") in its process group and notes its pid in
// "child.pid", serves the null procedure of that server's program, and
// announces itself to lambda.  Then it ends with the code in TESTSRV_EXIT
// when that is set, or serves until SIGTERM and ends with 0.
// TESTSRV_NOREG set: it does not announce itself.  TESTSRV_STUBBORN set:
// SIGTERM does not end it (it notes "SIGTERM ignored" in its output).
#include <rpc/pmap_clnt.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/rpcsettings.h"
#include "proto/lambda.h"
#include "stdenv/srvreg.h"

namespace {

volatile std::sig_atomic_t stop = 0;

bool stubborn = false;

void on_term(int) {
    if (stubborn) {
        static const char text[] = "SIGTERM ignored\n";
        (void)!write(STDOUT_FILENO, text, sizeof text - 1);
        return;
    }
    stop = 1;
}

void dispatch(struct svc_req* rq, SVCXPRT* transp) {
    if (rq->rq_proc == NULLPROC)
        svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
    else
        svcerr_noproc(transp);
}

long base_of(const std::string& name) {
    if (name == "nue") return NUE_PROG_BASE;
    if (name == "omega") return OMEGA_PROG_BASE;
    if (name == "alpha") return ALPHA_PROG_BASE;
    if (name == "sigma") return SIGMA_PROG_BASE;
    if (name == "theta") return THETA_PROG_BASE;
    return GAMMA_PROG_BASE;
}

} // namespace

int main(int, char** argv) {
    std::string name = argv[0];
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name == "gamma_server") name = "gamma";
    std::printf("testsrv %s started\n", name.c_str());
    std::fflush(stdout);

    pid_t child = fork();
    if (child == 0) {
        execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
        _exit(127);
    }
    FILE* f = std::fopen("child.pid", "w");
    if (f != nullptr) {
        std::fprintf(f, "%d\n", static_cast<int>(child));
        std::fclose(f);
    }

    stubborn = std::getenv("TESTSRV_STUBBORN") != nullptr;
    struct sigaction sa {};
    sa.sa_handler = on_term;
    sigaction(SIGTERM, &sa, nullptr);

    long base = base_of(name);
    unsigned long prognum = static_cast<unsigned long>(rpc_prog_nr(base));
    if (!RegisterServer(prognum, 1, rpc_port_offset(base), dispatch)) {
        pmap_unset(prognum, 1);
        SVCXPRT* tcp = svctcp_create(RPC_ANYSOCK, 0, 0);
        if (tcp == nullptr || !svc_register(tcp, prognum, 1, dispatch, IPPROTO_TCP)) return 2;
    }
    if (std::getenv("TESTSRV_NOREG") == nullptr) {
        CLIENT* lambda = qx_clnt_create(localhost(), LAMBDA_PROG_BASE, 1);
        if (lambda == nullptr) return 2;
        l_regserver_i reg{};
        std::strncpy(reg.name, name.c_str(), sizeof(reg.name) - 1);
        reg.ok = TRUE;
        l_regserver_1(&reg, lambda);
        qx_clnt_destroy(lambda);
    }
    const char* code = std::getenv("TESTSRV_EXIT");
    if (code != nullptr) {
        usleep(500000);
        pmap_unset(prognum, 1);
        return std::atoi(code);
    }
    while (!stop) {
        fd_set ready = svc_fdset;
        timeval wait{1, 0};
        if (select(svc_maxfd + 1, &ready, nullptr, nullptr, &wait) > 0) svc_getreqset(&ready);
    }
    pmap_unset(prognum, 1);
    std::printf("testsrv %s stopped\n", name.c_str());
    return 0;
}
