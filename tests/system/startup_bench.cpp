// startup_bench: the time from lambda's start to the first answer of each
// server of a whole host, beside the time one server alone takes from its
// start to its first answer.
#include <chrono>
#include <cstdio>

#include "installation.h"
#include "stdenv/srvreg.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool answers(long base) {
    CLIENT* c = qx_clnt_create("127.0.0.1", base, 1);
    if (c == nullptr) return false;
    timeval tv{1, 0};
    bool ok = clnt_call(c, NULLPROC, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr,
                        reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, tv) == RPC_SUCCESS;
    qx_clnt_destroy(c);
    return ok;
}

} // namespace

TEST(StartupBench, WholeHostBesideOneServer) {
    struct S {
        const char* name;
        long base;
        double ms;
    };
    std::vector<S> servers = {{"nue", NUE_PROG_BASE, -1},
                              {"omega", OMEGA_PROG_BASE, -1},
                              {"alpha", ALPHA_PROG_BASE, -1},
                              {"sigma", SIGMA_PROG_BASE, -1},
                              {"theta", THETA_PROG_BASE, -1}};
    double alone = -1;
    {
        sys_test::Installation in;
        sim::Proc lambda = sim::start({QX_TESTLAMBDA, in.path("records")}, {}, in.root, "tl");
        ASSERT_TRUE(sim::wait_for_tcp(in.base + 3, 10));
        auto t0 = Clock::now();
        sim::Proc theta = sim::start({in.path("theta/theta")}, {}, in.path("theta"), "theta");
        while (!answers(THETA_PROG_BASE) && ms_since(t0) < 10000) {
        }
        alone = ms_since(t0);
        theta.stop();
        lambda.stop();
    }
    sys_test::Installation in;
    sys_test::seed_omega(in, true, true, {});
    auto t0 = Clock::now();
    ASSERT_TRUE(in.start()) << in.lambda.err();
    for (size_t done = 0; done < servers.size() && ms_since(t0) < 20000;)
        for (auto& s : servers)
            if (s.ms < 0 && answers(s.base)) {
                s.ms = ms_since(t0);
                ++done;
            }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("first answer after lambda's start (load %.2f):\n", load[0]);
    for (const auto& s : servers) {
        std::printf("  %-6s %8.1f ms\n", s.name, s.ms);
        EXPECT_GE(s.ms, 0) << s.name << " never answered";
    }
    std::printf("theta started alone: %8.1f ms\n", alone);
    EXPECT_EQ(in.stop(), 0);
}
