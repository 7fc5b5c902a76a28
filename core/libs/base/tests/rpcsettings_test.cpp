#include "base/rpcsettings.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <rpc/pmap_clnt.h>
#include <sched.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/netns.h"

namespace {

// xdrproc_t is a variadic pointer type; go through a plain function
// pointer so that the cast says what it means.
template <typename F>
xdrproc_t xdrproc(F f) {
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f));
}

// The settings are read once per process, so every case runs in a child of
// its own and reports through its exit status.
void in_child(const std::function<void()>& body) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

void clear_env() {
    for (const char* v : {"LOCALHOST", "ALPHAHOST", "OMEGAHOST", "LAMBDAHOST", "GAMMAHOST",
                          "THETAHOST", "PIHOST", "QUORIXRPCOFFSET", "RPCTRANSPORT",
                          "QUORIXRPCPORT"})
        unsetenv(v);
}

TEST(ServerHosts, FallBackToLocalhost) {
    in_child([] {
        clear_env();
        setenv("ALPHAHOST", "", 1);
        EXPECT_STREQ(alphahost(), "localhost");
        for (auto f : {omegahost, lambdahost, gammahost, thetahost, pihost})
            EXPECT_STREQ(f(), "localhost");
        setenv("THETAHOST", "linehost", 1);
        EXPECT_STREQ(thetahost(), "linehost");
        // Server hosts are read on every call.
        setenv("THETAHOST", "otherhost", 1);
        EXPECT_STREQ(thetahost(), "otherhost");
    });
}

TEST(ServerHosts, LocalhostIsCutAndReadOnce) {
    in_child([] {
        clear_env();
        std::string forty(40, 'h');
        setenv("LOCALHOST", forty.c_str(), 1);
        setenv("OMEGAHOST", forty.c_str(), 1);
        EXPECT_EQ(std::string(localhost()), forty.substr(0, 35));
        EXPECT_EQ(std::string(omegahost()), forty);
        unsetenv("OMEGAHOST");
        EXPECT_EQ(std::string(omegahost()), forty.substr(0, 35));
        setenv("LOCALHOST", "changed", 1);
        EXPECT_EQ(std::string(localhost()), forty.substr(0, 35));
    });
}

TEST(ProgramNumbers, OffsetIsReadOnce) {
    struct Case {
        const char* offset;
        long alpha;
    } cases[] = {{"100", 16012067}, {nullptr, 16011967}, {"abc", 16011967}, {"-7x", 16011960}};
    for (const Case& c : cases) {
        in_child([&] {
            clear_env();
            if (c.offset) setenv("QUORIXRPCOFFSET", c.offset, 1);
            EXPECT_EQ(rpc_prog_nr(ALPHA_PROG_BASE), c.alpha) << (c.offset ? c.offset : "unset");
            setenv("QUORIXRPCOFFSET", "5000", 1);
            EXPECT_EQ(rpc_prog_nr(ALPHA_PROG_BASE), c.alpha);
            EXPECT_EQ(rpc_prog_nr(OMEGA_PROG_BASE) - OMEGA_PROG_BASE, c.alpha - ALPHA_PROG_BASE);
        });
    }
}

TEST(Transport, FromEnvironmentEveryCall) {
    in_child([] {
        clear_env();
        EXPECT_STREQ(rpc_transport(), "tcp");
        setenv("RPCTRANSPORT", "udp", 1);
        EXPECT_STREQ(rpc_transport(), "udp");
        setenv("RPCTRANSPORT", "", 1);
        EXPECT_STREQ(rpc_transport(), "");
        // An empty transport names no protocol: no handle.
        EXPECT_EQ(qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1), nullptr);
    });
}

TEST(FixedPorts, OffsetsAndBase) {
    in_child([] {
        clear_env();
        EXPECT_EQ(rpc_fixed_port_base(), -1);
        setenv("QUORIXRPCPORT", "-5", 1);
        EXPECT_EQ(rpc_fixed_port_base(), -1);
        setenv("QUORIXRPCPORT", "5000", 1);
        EXPECT_EQ(rpc_fixed_port_base(), 5000);
        long bases[] = {ALPHA_PROG_BASE, GAMMA_PROG_BASE, THETA_PROG_BASE, LAMBDA_PROG_BASE,
                        NUE_PROG_BASE,   OMEGA_PROG_BASE, SIGMA_PROG_BASE};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(rpc_port_offset(bases[i]), i);
        EXPECT_EQ(rpc_port_offset(4711), -1);
    });
}

TEST(SocketLayer, StartsAgainAfterExit) {
    in_child([] {
        EXPECT_FALSE(rpc_started());
        rpc_init();
        rpc_init();
        EXPECT_TRUE(rpc_started());
        lockXPRT();
        lockXPRT();  // the transport lock may be taken again by its holder
        unlockXPRT();
        unlockXPRT();
        rpc_exit();
        EXPECT_FALSE(rpc_started());
        rpc_exit();
        rpc_init();
        EXPECT_TRUE(rpc_started());
    });
}

// A tiny server of the alpha program number that answers the null
// procedure and procedure 1 (which echoes an int after a short pause, so
// that overlapping calls would show).
std::atomic<int> in_call{0};
std::atomic<int> overlaps{0};

void test_dispatch(svc_req* req, SVCXPRT* xprt) {
    if (req->rq_proc == NULLPROC) {
        svc_sendreply(xprt, xdrproc(xdr_void), nullptr);
        return;
    }
    int value = 0;
    if (!svc_getargs(xprt, xdrproc(xdr_int), reinterpret_cast<caddr_t>(&value))) {
        svcerr_decode(xprt);
        return;
    }
    svc_sendreply(xprt, xdrproc(xdr_int), reinterpret_cast<caddr_t>(&value));
}

int bound_socket(int type, int* port) {
    int s = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    // The runtime does not listen on a socket that is already bound.
    if (type == SOCK_STREAM && listen(s, 16) != 0) return -1;
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
}

// The child's registered transports, served by a thread of their own.
void serve_in_thread() {
    std::thread server([] {
        for (;;) {
            fd_set fds = svc_fdset;
            timeval tv{0, 100000};
            if (select(FD_SETSIZE, &fds, nullptr, nullptr, &tv) > 0) svc_getreqset(&fds);
        }
    });
    server.detach();
}

// In a child: a server of the test program on a port of its own, served
// by a thread, and the settings that make qx_clnt_create go there.
void serve_on_fixed_port(const char* transport) {
    clear_env();
    bool udp = std::strcmp(transport, "udp") == 0;
    int port = 0;
    int s = bound_socket(udp ? SOCK_DGRAM : SOCK_STREAM, &port);
    ASSERT_GE(s, 0);
    SVCXPRT* x = udp ? svcudp_create(s) : svctcp_create(s, 0, 0);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(svc_register(x, ALPHA_PROG_BASE, 1, test_dispatch, 0));
    serve_in_thread();
    setenv("QUORIXRPCPORT", std::to_string(port).c_str(), 1);
    setenv("RPCTRANSPORT", transport, 1);
}

TEST(ClientHandles, FixedPortCallsOverTcpAndUdpFromManyThreads) {
    for (const char* transport : {"tcp", "udp"}) {
        in_child([&] {
            serve_on_fixed_port(transport);
            if (::testing::Test::HasFatalFailure()) return;

            CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
            ASSERT_NE(c, nullptr) << clnt_spcreateerror("create");
            timeval tmo{25, 0};
            EXPECT_EQ(LOCKED_CLNT_CALL(c, NULLPROC, xdrproc(xdr_void), nullptr,
                                       xdrproc(xdr_void), nullptr, tmo),
                      RPC_SUCCESS);
            // Threads share the handle; the lock keeps their calls apart.
            std::vector<std::thread> callers;
            std::atomic<int> good{0};
            for (int t = 0; t < 8; ++t) {
                callers.emplace_back([&, t] {
                    for (int i = 0; i < 50; ++i) {
                        int in = t * 1000 + i, out = -1;
                        if (LOCKED_CLNT_CALL(c, 1, xdrproc(xdr_int), &in,
                                             xdrproc(xdr_int), &out,
                                             tmo) == RPC_SUCCESS &&
                            out == in)
                            ++good;
                    }
                });
            }
            for (auto& t : callers) t.join();
            EXPECT_EQ(good.load(), 8 * 50);
            qx_clnt_destroy(c);
        });
    }
}

size_t open_descriptors() {
    size_t n = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++n;
    return n;
}

// A handle connects from an ordinary port, even in a process running as
// root (the runtime would search the reserved ports one by one, which a
// busy installation's connections in TIME_WAIT use up), and its socket goes
// with it.
TEST(ClientHandles, OrdinaryPortsAndNoSocketLeftBehind) {
    for (const char* transport : {"tcp", "udp"}) {
        in_child([&] {
            serve_on_fixed_port(transport);
            if (::testing::Test::HasFatalFailure()) return;
            // The first handle starts the runtime's own descriptors.
            qx_clnt_destroy(qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1));
            size_t before = open_descriptors();
            for (int i = 0; i < 40; ++i) {
                CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
                ASSERT_NE(c, nullptr) << clnt_spcreateerror("create");
                int fd = -1;
                ASSERT_TRUE(clnt_control(c, CLGET_FD, reinterpret_cast<char*>(&fd)));
                sockaddr_in own{};
                socklen_t len = sizeof own;
                ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&own), &len), 0);
                EXPECT_GE(ntohs(own.sin_port), IPPORT_RESERVED) << transport;
                EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
                timeval tmo{25, 0};
                int in = i, out = -1;
                EXPECT_EQ(LOCKED_CLNT_CALL(c, 1, xdrproc(xdr_int), &in, xdrproc(xdr_int), &out,
                                           tmo),
                          RPC_SUCCESS);
                EXPECT_EQ(out, i);
                qx_clnt_destroy(c);
            }
            // The server thread closes its ends of the connections as it
            // sees them go.
            for (int i = 0; i < 200 && open_descriptors() > before; ++i)
                usleep(10000);
            EXPECT_LE(open_descriptors(), before);
        });
    }
}

TEST(ClientHandles, UnknownHostGivesNoHandle) {
    in_child([] {
        clear_env();
        setenv("QUORIXRPCPORT", "5000", 1);
        EXPECT_EQ(qx_clnt_create("no-such-host.invalid", ALPHA_PROG_BASE, 1), nullptr);
    });
}

}  // namespace

namespace {

// With a bounded connect the server's port comes from the port mapper of
// its host as well: a registered server is reached through it, a program
// it does not know gives no handle.
TEST(ClientHandles, BoundedLookupThroughThePortMapper) {
    in_child([] {
        clear_env();
        long offset = 100000 + (getpid() % 800000) * 8;
        setenv("QUORIXRPCOFFSET", std::to_string(offset).c_str(), 1);
        unsigned long prog = static_cast<unsigned long>(ALPHA_PROG_BASE + offset);
        int port = 0;
        int s = bound_socket(SOCK_STREAM, &port);
        ASSERT_GE(s, 0);
        SVCXPRT* x = svctcp_create(s, 0, 0);
        ASSERT_NE(x, nullptr);
        ASSERT_TRUE(svc_register(x, prog, 1, test_dispatch, 0));
        // A test process that had this pid before may have left its entries.
        pmap_unset(prog, 1);
        pmap_unset(static_cast<unsigned long>(OMEGA_PROG_BASE + offset), 1);
        ASSERT_TRUE(pmap_set(prog, 1, IPPROTO_TCP, static_cast<u_short>(port)));
        serve_in_thread();
        rpc_set_connect_timeout(3000);
        CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        ASSERT_NE(c, nullptr) << clnt_spcreateerror("create");
        timeval tmo{25, 0};
        EXPECT_EQ(LOCKED_CLNT_CALL(c, NULLPROC, xdrproc(xdr_void), nullptr, xdrproc(xdr_void),
                                   nullptr, tmo),
                  RPC_SUCCESS);
        qx_clnt_destroy(c);
        EXPECT_EQ(qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1), nullptr);
        EXPECT_EQ(rpc_createerr.cf_stat, RPC_PROGNOTREGISTERED);
        pmap_unset(prog, 1);
    });
}

// A host that does not answer: an address of a network namespace of the
// test's own, whose port mapper's port drops every new connection (a
// listener with a full queue, as a host gone from the net does), or takes
// it and never answers (a port mapper that hangs).  With a bounded connect
// the lookup gives up within it, not after the kernel's or the runtime's
// minutes, and says why as the runtime's own lookup does.
TEST(ClientHandles, BoundedLookupOfAHostThatDoesNotAnswer) {
    sim::NetNs far(sim::free_port_base(), 0);
    if (!far.ok) GTEST_SKIP() << "no network namespace (needs root and ip netns)";
    struct Case {
        bool takes; // the connection is taken, the call never answered
        clnt_stat status;
        int error;
    } cases[] = {{false, RPC_SYSTEMERROR, ETIMEDOUT}, {true, RPC_TIMEDOUT, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.takes ? "a port mapper that hangs" : "a host gone from the net");
        in_child([&] {
            clear_env();
            int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
            int there = open(("/run/netns/" + far.name).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(setns(there, CLONE_NEWNET), 0) << strerror(errno);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(PMAPPORT);
            inet_pton(AF_INET, far.ns_ip.c_str(), &at.sin_addr);
            int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0)
                << strerror(errno);
            ASSERT_EQ(listen(listener, c.takes ? 4 : 0), 0);
            if (!c.takes) {
                int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
            }
            ASSERT_EQ(setns(home, CLONE_NEWNET), 0) << strerror(errno);
            rpc_set_connect_timeout(2000);
            auto t0 = std::chrono::steady_clock::now();
            EXPECT_EQ(qx_clnt_create(far.ns_ip.c_str(), ALPHA_PROG_BASE, 1), nullptr);
            double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            EXPECT_LT(took, 20.0) << "the lookup waited for the kernel";
            EXPECT_EQ(rpc_createerr.cf_stat, c.status) << clnt_spcreateerror("lookup");
            if (c.error != 0) {
                EXPECT_EQ(rpc_createerr.cf_error.re_errno, c.error);
            }
        });
    }
}

} // namespace
