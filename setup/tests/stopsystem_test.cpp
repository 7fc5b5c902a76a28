// The stop of a running system against stand-in lambdas in this process:
// they answer every call and list no process; one never ends, the other
// answers l_exit and then hangs without ending.
#include "stopsystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "proto/lambda.h"
#include "setupkit/setupkit.h"
#include "sim/rpcthread.h"
#include "sim/simproc.h"

namespace {

constexpr unsigned long kStuck = 0x20005501, kHanging = 0x20005502;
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

// Answers l_exit, then serves nobody for a while: a lambda busy at its
// end, whose calls time out, has not ended.
void hanging_lambda(struct svc_req* rq, SVCXPRT* transp) {
    stuck_lambda(rq, transp);
    if (rq->rq_proc == l_exit) std::this_thread::sleep_for(std::chrono::seconds(6));
}

// The port of a stand-in; both are registered before the one serving
// thread starts.
int port_of(unsigned long program) {
    static const std::pair<int, int> ports = [] {
        int p = sim::free_port_base(2);
        if (p <= 0 || !sim::serve_program(p, kStuck, 1, stuck_lambda) ||
            !sim::serve_program(p + 1, kHanging, 1, hanging_lambda))
            return std::pair{0, 0};
        sim::start_serving();
        return std::pair{p, p + 1};
    }();
    return program == kStuck ? ports.first : ports.second;
}

struct Case {
    unsigned long program;
    const char* what;
} const cases[] = {{kStuck, "never ends"}, {kHanging, "hangs after l_exit"}};

TEST(StopSystem, ALambdaThatDoesNotEndIsNoSuccess) {
    setupkit::INSTReadAplDef(QX_SOURCE_DIR "/setup/texts/english.lng");
    for (const Case& c : cases) {
        int port = port_of(c.program);
        ASSERT_NE(port, 0);
        console.clear();
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(static_cast<uint16_t>(port));
        int sock = RPC_ANYSOCK;
        CLIENT* l = clnttcp_create(&at, c.program, 1, &sock, 0, 0);
        ASSERT_NE(l, nullptr) << clnt_spcreateerror("stand-in lambda");
        setupkit::ConsoleSink([](const char* text) { console += text; });
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(setup::terminate_system(l, 2)) << c.what;
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        setupkit::ConsoleSink(nullptr);
        clnt_destroy(l);
        EXPECT_LT(took, 10.0) << c.what << ": the wait is bounded";
        EXPECT_EQ(console, "lambda was told to end and still runs after (2 s)\n") << c.what;
    }
}

} // namespace
