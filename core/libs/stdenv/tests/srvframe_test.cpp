// The serving loop against peers that misbehave: half requests, trickling
// bytes, answers never read, more connections than select could watch, a
// flood above the cap and decodes that fail.  The server is a child process
// on the shared frame with a small table of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes in use.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define QX_HEAP_BYTES 1
#endif

#include "base/rpcsettings.h"
#include "proto/alpha.h"
#include "sim/badpeers.h"
#include "sim/simproc.h"
#include "stdenv/srvframe.h"
#include "stdenv/srvreg.h"

namespace {

constexpr unsigned long PROG = 0x31000123;
constexpr unsigned long PROC_LIST = 1; // a list argument, answers true
constexpr unsigned long PROC_BIG = 2;  // an int argument, answers 1 MB
constexpr unsigned long PROC_HEAP = 3; // no argument, answers the heap in use (kB)

bool_t answer_true = TRUE;
std::vector<char> big_bytes(1 << 20, 'b');
page_dat big_answer{static_cast<u_int>(big_bytes.size()), big_bytes.data()};

void* serve_list(void*, struct svc_req*) {
    return &answer_true;
}
void* serve_big(void*, struct svc_req*) {
    return &big_answer;
}
int heap_kb = 0;
void* serve_heap(void*, struct svc_req*) {
#ifdef QX_HEAP_BYTES
    heap_kb = static_cast<int>(__sanitizer_get_current_allocated_bytes() / 1024);
#endif
    return &heap_kb;
}

const SrvProcEntry table[] = {
    {PROC_LIST, "list", reinterpret_cast<xdrproc_t>(xdr_a_g_dok_ll), sizeof(a_g_dok_ll),
     reinterpret_cast<xdrproc_t>(xdr_bool)},
    {PROC_BIG, "big", reinterpret_cast<xdrproc_t>(xdr_int), sizeof(int),
     reinterpret_cast<xdrproc_t>(xdr_page_dat)},
    {PROC_HEAP, "heap", reinterpret_cast<xdrproc_t>(xdr_empty), 0,
     reinterpret_cast<xdrproc_t>(xdr_int)},
};

SrvServe serve_of(unsigned long number) {
    return number == PROC_LIST ? serve_list : number == PROC_BIG ? serve_big : serve_heap;
}

void dispatch(struct svc_req* request, SVCXPRT* transp) {
    srv_dispatch(request, transp, table, 3, serve_of);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void put(std::string& out, uint32_t word) {
    uint32_t be = htonl(word);
    out.append(reinterpret_cast<char*>(&be), 4);
}

// One record-marked call with the argument words given.
std::string call_record(uint32_t xid, unsigned long proc, const std::string& args) {
    std::string body;
    for (uint32_t w : {xid, 0u, 2u, static_cast<uint32_t>(PROG), 1u, static_cast<uint32_t>(proc),
                       0u, 0u, 0u, 0u})
        put(body, w);
    body += args;
    std::string rec;
    put(rec, 0x80000000u | static_cast<uint32_t>(body.size()));
    return rec + body;
}

class Frame : public ::testing::Test {
  protected:
    int port = 0;
    pid_t server = -1;
    std::string dir;
    std::vector<int> sockets;

    void start(std::vector<std::pair<const char*, const char*>> settings) {
        dir = sim::make_temp_dir();
        port = sim::free_port_base();
        ASSERT_GT(port, 0);
        rlimit r{};
        getrlimit(RLIMIT_NOFILE, &r);
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
        server = fork();
        if (server == 0) {
            setenv("QUORIXRPCPORT", std::to_string(port).c_str(), 1);
            for (auto& s : settings)
                setenv(s.first, s.second, 1);
            if (!freopen((dir + "/err").c_str(), "w", stderr)) _exit(2);
            setvbuf(stderr, nullptr, _IONBF, 0);
            RegisterServer(PROG, 1, 0, dispatch);
            int stop = 0;
            srv_serve_until(&stop, "frame");
            _exit(1);
        }
        ASSERT_TRUE(sim::wait_for([&] { return sim::tcp_answers(port); }, 10));
        // The probe's connection is gone on the server's side too.
        ASSERT_TRUE(sim::wait_for([&] { return close_wait_count() == 0; }, 10));
    }
    void TearDown() override {
        for (int s : sockets)
            close(s);
        if (server > 0) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
        if (!dir.empty()) sim::remove_tree(dir);
    }
    int connect_one() {
        int s = sim::connect_loopback(port);
        if (s >= 0) sockets.push_back(s);
        return s;
    }
    // True when the server has ended the connection: the end of the stream
    // (after any answers still queued) arrives within the seconds.
    static bool closed_by_server(int s, double seconds) {
        auto t0 = std::chrono::steady_clock::now();
        char buf[65536];
        while (seconds_since(t0) < seconds) {
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            ssize_t n = recv(s, buf, sizeof(buf), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        }
        return false;
    }
    // One null call through the runtime's client; its time in seconds, or
    // -1 when it failed.
    double null_call(CLIENT* c) {
        timeval wait{5, 0};
        auto t0 = std::chrono::steady_clock::now();
        clnt_stat st = clnt_call(c, NULLPROC, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr,
                                 reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, wait);
        return st == RPC_SUCCESS ? seconds_since(t0) : -1;
    }
    CLIENT* client() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        int sock = RPC_ANYSOCK;
        return clnttcp_create(&a, PROG, 1, &sock, 0, 0);
    }
    long server_rss_kb() {
        std::string status = sim::read_file("/proc/" + std::to_string(server) + "/status");
        size_t at = status.find("VmRSS:");
        return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
    }
    // The server's memory in use, in kB, read through a call of its own:
    // under the address sanitizer freed memory stays resident for a while,
    // so there the allocator's own count of live bytes is asked instead.
    long server_memory_kb(int s) {
#ifdef QX_HEAP_BYTES
        std::string rec = call_record(99, PROC_HEAP, "");
        if (send(s, rec.data(), rec.size(), 0) != static_cast<ssize_t>(rec.size())) return -1;
        unsigned char reply[64];
        ssize_t n = recv(s, reply, sizeof(reply), 0);
        if (n < 32) return -1;
        uint32_t kb = (uint32_t(reply[n - 4]) << 24) | (uint32_t(reply[n - 3]) << 16) |
                      (uint32_t(reply[n - 2]) << 8) | uint32_t(reply[n - 1]);
        return static_cast<long>(kb);
#else
        (void)s;
        return server_rss_kb();
#endif
    }
    size_t close_wait_count() { return sim::close_wait_on(port); }
};

TEST_F(Frame, SlowAndSilentPeersDoNotHoldTheServer) {
    start({{"QX_RPC_REQUEST_TIMEOUT", "2"}, {"QX_RPC_WRITE_TIMEOUT", "2"},
           {"QX_RPC_IDLE_TIMEOUT", "60"}});
    std::string whole = call_record(7, NULLPROC, "");
    // Fifty connections holding half a request.
    std::vector<int> half;
    for (int i = 0; i < 50; ++i) {
        int s = connect_one();
        ASSERT_GE(s, 0);
        ASSERT_EQ(send(s, whole.data(), whole.size() / 2, 0), static_cast<ssize_t>(whole.size() / 2));
        half.push_back(s);
    }
    // Three trickling a byte every half second, for longer than the limit.
    std::vector<int> trickle;
    for (int i = 0; i < 3; ++i)
        trickle.push_back(connect_one());
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        for (size_t at = 0; at < whole.size() && !done; ++at) {
            for (int s : trickle)
                send(s, whole.data() + at, 1, MSG_NOSIGNAL);
            for (int i = 0; i < 5 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // One that asks for large answers and never reads them.
    int deaf = connect_one();
    std::string asks;
    for (uint32_t i = 0; i < 4; ++i) {
        std::string arg;
        put(arg, i);
        asks += call_record(100 + i, PROC_BIG, arg);
    }
    ASSERT_EQ(send(deaf, asks.data(), asks.size(), 0), static_cast<ssize_t>(asks.size()));
    auto t0 = std::chrono::steady_clock::now();

    CLIENT* c = client();
    EXPECT_NE(c, nullptr);
    double slowest = 0;
    int failed = 0;
    for (int i = 0; i < 1000 && c != nullptr && failed < 3; ++i) {
        double t = null_call(c);
        if (t < 0) ++failed;
        slowest = std::max(slowest, t);
    }
    if (c) clnt_destroy(c);
    EXPECT_EQ(failed, 0);
    // Well under a second each, with room for a machine under load.
    EXPECT_LT(slowest, 0.8);

    // The bad connections end at their limits (two seconds, generous margin;
    // each still gets two seconds to be drained when the calls took long).
    for (int s : half)
        EXPECT_TRUE(closed_by_server(s, std::max(8 - seconds_since(t0), 2.0)));
    for (int s : trickle)
        EXPECT_TRUE(closed_by_server(s, std::max(8 - seconds_since(t0), 2.0)));
    // Reading the deaf one's answers would let the server's writes go on:
    // look only once its write limit has passed.
    std::this_thread::sleep_until(t0 + std::chrono::seconds(4));
    EXPECT_TRUE(closed_by_server(deaf, std::max(8 - seconds_since(t0), 2.0)));
    done = true;
    trickler.join();
    // The trickle had not ended when the server closed: the limit is on the
    // whole request, not on the gap between bytes.
    EXPECT_LT(seconds_since(t0), 12.0);
}

TEST_F(Frame, ConnectionsAboveTheSelectCeilingAreServedAndClosed) {
    start({});
    for (int i = 0; i < 1100; ++i)
        ASSERT_GE(connect_one(), 0) << i;
    // A normal client is served beside them, and so is the last of them,
    // whose descriptor in the server lies above 1023.
    CLIENT* c = client();
    ASSERT_NE(c, nullptr);
    EXPECT_GE(null_call(c), 0);
    clnt_destroy(c);
    int last = sockets.back();
    std::string rec = call_record(9, NULLPROC, "");
    ASSERT_EQ(send(last, rec.data(), rec.size(), 0), static_cast<ssize_t>(rec.size()));
    pollfd p{last, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 5000), 1);
    char reply[64];
    EXPECT_GT(recv(last, reply, sizeof(reply), 0), 0);
    for (int s : sockets)
        close(s);
    sockets.clear();
    EXPECT_TRUE(sim::wait_for([&] { return close_wait_count() == 0; }, 10))
        << close_wait_count() << " sockets left in CLOSE-WAIT";
}

TEST_F(Frame, ConnectionsAboveTheCapAreRefusedWithALogLine) {
    start({{"QX_RPC_MAX_CONNECTIONS", "10"}});
    for (int i = 0; i < 15; ++i)
        ASSERT_GE(connect_one(), 0);
    int refused = 0;
    for (int s : sockets)
        if (closed_by_server(s, 0.5)) ++refused;
    EXPECT_EQ(refused, 5);
    EXPECT_NE(sim::read_file(dir + "/err").find("refused: 10 connections open"), std::string::npos)
        << sim::read_file(dir + "/err");
    // Room again once some leave.
    for (int i = 0; i < 5; ++i) {
        close(sockets.front());
        sockets.erase(sockets.begin());
    }
    CLIENT* c = nullptr;
    EXPECT_TRUE(sim::wait_for(
        [&] {
            if (c) clnt_destroy(c);
            c = client();
            return c != nullptr && null_call(c) >= 0;
        },
        5));
    if (c) clnt_destroy(c);
}

TEST_F(Frame, OversizedAndIdleConnectionsAreClosed) {
    start({{"QX_RPC_MAX_RECORD", "65536"}, {"QX_RPC_IDLE_TIMEOUT", "1"}});
    int big = connect_one();
    std::string header;
    put(header, 0x80000000u | (1u << 20)); // a request of 1 MB announced
    ASSERT_EQ(send(big, header.data(), header.size(), 0), 4);
    EXPECT_TRUE(closed_by_server(big, 2));
    int idle = connect_one();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(closed_by_server(idle, 6));
    EXPECT_GT(seconds_since(t0), 0.5);
}

TEST_F(Frame, FailedDecodesKeepNoMemory) {
    start({});
    // Two hundred list nodes and no end: the decode fails after making them.
    std::string args;
    for (int node = 0; node < 200; ++node) {
        put(args, 1);
        for (int unit = 0; unit < 20; ++unit)
            put(args, 'x');
    }
    int s = connect_one();
    auto round = [&](int calls) {
        for (int i = 0; i < calls; ++i) {
            std::string rec = call_record(static_cast<uint32_t>(i), PROC_LIST, args);
            ASSERT_EQ(send(s, rec.data(), rec.size(), 0), static_cast<ssize_t>(rec.size()));
            char reply[256];
            ASSERT_GT(recv(s, reply, sizeof(reply), 0), 0);
        }
    };
    round(500);
    long before = server_memory_kb(s);
    round(10000);
    long after = server_memory_kb(s);
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 2048) << before << " kB before, " << after << " kB after";
}

} // namespace
