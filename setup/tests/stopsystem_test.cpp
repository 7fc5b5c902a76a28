// The stop of a running system against a stand-in lambda in this process:
// it answers every call, lists no process, and never ends.
#include "stopsystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "proto/lambda.h"
#include "setupkit/setupkit.h"
#include "sim/rpcthread.h"
#include "sim/simproc.h"

namespace {

constexpr unsigned long kProgram = 0x20005501;
std::string console;

void stuck_lambda(struct svc_req* rq, SVCXPRT* transp) {
    if (rq->rq_proc == l_ps) {
        l_ptable none{0, nullptr};
        svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_l_ptable),
                      reinterpret_cast<char*>(&none));
        return;
    }
    // The null procedure, l_stopfax and l_exit: answered, and nothing ends.
    svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_void), nullptr);
}

TEST(StopSystem, ALambdaThatDoesNotEndIsNoSuccess) {
    setupkit::INSTReadAplDef(QX_SOURCE_DIR "/setup/texts/english.lng");
    console.clear();
    // Registered once: the serving thread sees no program added later.
    static const int port = [] {
        int p = sim::free_port_base(1);
        if (!sim::serve_program(p, kProgram, 1, stuck_lambda)) return 0;
        sim::start_serving();
        return p;
    }();
    ASSERT_NE(port, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<uint16_t>(port));
    int sock = RPC_ANYSOCK;
    CLIENT* l = clnttcp_create(&at, kProgram, 1, &sock, 0, 0);
    ASSERT_NE(l, nullptr) << clnt_spcreateerror("stand-in lambda");
    setupkit::ConsoleSink([](const char* text) { console += text; });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(setup::terminate_system(l, 2));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    setupkit::ConsoleSink(nullptr);
    clnt_destroy(l);
    EXPECT_LT(took, 10.0) << "the wait is bounded";
    EXPECT_EQ(console, "lambda was told to end and still runs after (2 s)\n");
}

} // namespace
