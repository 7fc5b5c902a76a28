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
constexpr unsigned long PROC_LIST = 1;  // a list argument, answers true
constexpr unsigned long PROC_BIG = 2;   // an int argument, answers 1 MB
constexpr unsigned long PROC_HEAP = 3;  // no argument, answers the heap in use (kB)
constexpr unsigned long PROC_SUM = 4;   // a byte string, answers its weighted sum
constexpr unsigned long PROC_TRUST = 5; // no argument, answers what the caller is (Caller)

enum Caller : int { UNTRUSTED = 0, TRUSTED = 1, ORDINARY = 2 };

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

// The sum the server and the test both make of a byte string: every byte
// counts with its place, so that a byte lost, doubled or moved shows.
u_int weighted_sum(const char* data, size_t n) {
    u_int sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum +=
            static_cast<u_int>(static_cast<unsigned char>(data[i])) * static_cast<u_int>(i % 7 + 1);
    return sum;
}
u_int sum_answer = 0;
void* serve_sum(void* argument, struct svc_req*) {
    auto* bytes = static_cast<page_dat*>(argument);
    sum_answer = weighted_sum(bytes->page_dat_val, bytes->page_dat_len);
    return &sum_answer;
}

int caller_answer = 0;
void* serve_trust(void*, struct svc_req* request) {
    caller_answer = srv_caller_trusted(request)    ? TRUSTED
                    : srv_caller_ordinary(request) ? ORDINARY
                                                   : UNTRUSTED;
    return &caller_answer;
}

const SrvProcEntry table[] = {
    {PROC_LIST, "list", reinterpret_cast<xdrproc_t>(xdr_a_g_dok_ll), sizeof(a_g_dok_ll),
     reinterpret_cast<xdrproc_t>(xdr_bool)},
    {PROC_BIG, "big", reinterpret_cast<xdrproc_t>(xdr_int), sizeof(int),
     reinterpret_cast<xdrproc_t>(xdr_page_dat)},
    {PROC_HEAP, "heap", reinterpret_cast<xdrproc_t>(xdr_empty), 0,
     reinterpret_cast<xdrproc_t>(xdr_int)},
    {PROC_SUM, "sum", reinterpret_cast<xdrproc_t>(xdr_page_dat), sizeof(page_dat),
     reinterpret_cast<xdrproc_t>(xdr_u_int)},
    {PROC_TRUST, "trust", reinterpret_cast<xdrproc_t>(xdr_empty), 0,
     reinterpret_cast<xdrproc_t>(xdr_int)},
};

SrvServe serve_of(unsigned long number) {
    switch (number) {
    case PROC_LIST:
        return serve_list;
    case PROC_BIG:
        return serve_big;
    case PROC_SUM:
        return serve_sum;
    case PROC_TRUST:
        return serve_trust;
    default:
        return serve_heap;
    }
}

void dispatch(struct svc_req* request, SVCXPRT* transp) {
    srv_dispatch(request, transp, table, sizeof(table) / sizeof(table[0]), serve_of);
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

// The call of PROC_SUM over `data`, its record cut into fragments of at
// most `fragment` bytes.
std::string sum_call(uint32_t xid, const std::string& data, size_t fragment) {
    std::string body;
    for (uint32_t w :
         {xid, 0u, 2u, static_cast<uint32_t>(PROG), 1u, static_cast<uint32_t>(PROC_SUM), 0u, 0u, 0u,
          0u, static_cast<uint32_t>(data.size())})
        put(body, w);
    body += data;
    body.append((4 - data.size() % 4) % 4, '\0');
    std::string rec;
    for (size_t at = 0; at < body.size(); at += fragment) {
        size_t n = std::min(fragment, body.size() - at);
        put(rec, (at + n == body.size() ? 0x80000000u : 0u) | static_cast<uint32_t>(n));
        rec.append(body, at, n);
    }
    return rec;
}

// Reads the record-marked replies of one connection, one at a time.
struct Replies {
    int s;
    std::string got;
    // The next reply's last word, or -1 when none came whole in time.
    long next(double seconds) {
        auto t0 = std::chrono::steady_clock::now();
        char buf[4096];
        for (;;) {
            if (got.size() >= 4) {
                auto b = [&](size_t i) { return uint32_t(uint8_t(got[i])); };
                size_t n = ((b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3)) & 0x7fffffffu;
                if (got.size() >= 4 + n && n >= 4) {
                    long word = static_cast<long>((b(n) << 24) | (b(n + 1) << 16) |
                                                  (b(n + 2) << 8) | b(n + 3));
                    got.erase(0, 4 + n);
                    return word;
                }
            }
            if (seconds_since(t0) >= seconds) return -1;
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            ssize_t n = recv(s, buf, sizeof(buf), MSG_DONTWAIT);
            if (n <= 0) return -1;
            got.append(buf, static_cast<size_t>(n));
        }
    }
};

// The most a socket's receive buffer may be made on this host.
size_t receive_buffer_ceiling() {
    std::string text = sim::read_file("/proc/sys/net/core/rmem_max");
    long v = std::atol(text.c_str());
    return v > 0 ? static_cast<size_t>(v) : (4u << 20);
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
    size_t close_wait_count() {
        return sim::close_wait_on(port);
    }
};

TEST_F(Frame, SlowAndSilentPeersDoNotHoldTheServer) {
    start({{"QX_RPC_REQUEST_TIMEOUT", "2"},
           {"QX_RPC_WRITE_TIMEOUT", "2"},
           {"QX_RPC_IDLE_TIMEOUT", "60"}});
    std::string whole = call_record(7, NULLPROC, "");
    // Fifty connections holding half a request.
    std::vector<int> half;
    for (int i = 0; i < 50; ++i) {
        int s = connect_one();
        ASSERT_GE(s, 0);
        ASSERT_EQ(send(s, whole.data(), whole.size() / 2, 0),
                  static_cast<ssize_t>(whole.size() / 2));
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

// A request larger than any receive buffer the host allows, sent in part
// and then held: the server reads what comes without waiting for the rest,
// goes on serving everybody else, and closes the connection at its request
// limit.  A large request of many fragments that does arrive whole, behind
// a small one on the same connection and in slow pieces, is decoded intact.
TEST_F(Frame, RequestsLargerThanTheReceiveBufferDoNotHoldTheServer) {
    size_t size = 2 * receive_buffer_ceiling() + (1u << 20);
    std::string limit = std::to_string(size + (1u << 20));
    start({{"QX_RPC_MAX_RECORD", limit.c_str()}, {"QX_RPC_REQUEST_TIMEOUT", "3"}});
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    std::string big = sum_call(21, data, 1u << 20);

    // Half of it, pushed as far as the connection takes it in two seconds.
    int stalled = connect_one();
    ASSERT_GE(stalled, 0);
    size_t sent = 0;
    auto t0 = std::chrono::steady_clock::now();
    while (sent < big.size() / 2 && seconds_since(t0) < 2) {
        ssize_t n =
            send(stalled, big.data() + sent, big.size() / 2 - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(sent, receive_buffer_ceiling() / 2);

    // The same request whole, in pieces with pauses, behind a small call.
    int slow = connect_one();
    ASSERT_GE(slow, 0);
    std::string small = sum_call(20, "abc", 1u << 20);
    ASSERT_EQ(send(slow, small.data(), small.size(), 0), static_cast<ssize_t>(small.size()));
    Replies slow_replies{slow, {}};
    EXPECT_EQ(slow_replies.next(5), static_cast<long>(weighted_sum("abc", 3)));
    std::atomic<bool> slow_sent{false};
    std::thread feeder([&] {
        size_t at = 0;
        while (at < big.size()) {
            size_t n = std::min<size_t>(big.size() - at, 256 * 1024);
            ssize_t w = send(slow, big.data() + at, n, MSG_NOSIGNAL);
            if (w <= 0) break;
            at += static_cast<size_t>(w);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        slow_sent = at == big.size();
    });

    CLIENT* c = client();
    ASSERT_NE(c, nullptr);
    double slowest = 0;
    int failed = 0;
    for (int i = 0; i < 300 && failed < 3; ++i) {
        double t = null_call(c);
        if (t < 0) ++failed;
        slowest = std::max(slowest, t);
    }
    clnt_destroy(c);
    feeder.join();
    EXPECT_EQ(failed, 0);
    EXPECT_LT(slowest, 0.8);
    ASSERT_TRUE(slow_sent);
    EXPECT_EQ(slow_replies.next(10), static_cast<long>(weighted_sum(data.data(), data.size())));
    // The held one ends at its request limit.
    EXPECT_TRUE(closed_by_server(stalled, std::max(8 - seconds_since(t0), 2.0)));
}

// Requests sent back to back on one connection are all answered, in order,
// also when their client reads nothing until it has sent them all.
TEST_F(Frame, PipelinedRequestsAreAllAnswered) {
    start({});
    int s = connect_one();
    ASSERT_GE(s, 0);
    std::string calls;
    std::vector<u_int> sums;
    for (int i = 0; i < 50; ++i) {
        std::string data(static_cast<size_t>(i * 37 + 1), static_cast<char>('a' + i % 26));
        calls += sum_call(static_cast<uint32_t>(i), data, 64);
        sums.push_back(weighted_sum(data.data(), data.size()));
    }
    ASSERT_EQ(send(s, calls.data(), calls.size(), 0), static_cast<ssize_t>(calls.size()));
    Replies replies{s, {}};
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(replies.next(5), static_cast<long>(sums[static_cast<size_t>(i)])) << i;
}

// A caller under another account, in a child of its own: told by a byte
// on a pipe what to call, it answers the server's word on another.
struct OtherAccount {
    pid_t pid = -1;
    int ask = -1, tell = -1;

    OtherAccount(uid_t uid, gid_t gid, int port) {
        int to[2], from[2];
        if (pipe(to) != 0 || pipe(from) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(to[1]);
            close(from[0]);
            if (setgid(gid) != 0 || setuid(uid) != 0) _exit(99);
            int held = -1;
            char what;
            uint32_t xid = 1;
            while (read(to[0], &what, 1) == 1) {
                int32_t word = -1;
                std::string rec = call_record(++xid, PROC_TRUST, "");
                if (what == 'u') {
                    int u = socket(AF_INET, SOCK_DGRAM, 0);
                    sockaddr_in a{};
                    a.sin_family = AF_INET;
                    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    a.sin_port = htons(static_cast<uint16_t>(port));
                    timeval limit{5, 0};
                    setsockopt(u, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
                    sendto(u, rec.data() + 4, rec.size() - 4, 0, reinterpret_cast<sockaddr*>(&a),
                           sizeof(a));
                    unsigned char reply[256];
                    ssize_t n = recv(u, reply, sizeof(reply), 0);
                    if (n >= 28)
                        word = static_cast<int32_t>((uint32_t(reply[n - 4]) << 24) |
                                                    (uint32_t(reply[n - 3]) << 16) |
                                                    (uint32_t(reply[n - 2]) << 8) | reply[n - 1]);
                    close(u);
                } else {
                    // 'n': a new connection (kept), 'h': the one kept.
                    if (what == 'n') {
                        if (held >= 0) close(held);
                        held = sim::connect_loopback(port);
                    }
                    if (held >= 0 &&
                        send(held, rec.data(), rec.size(), 0) == static_cast<ssize_t>(rec.size())) {
                        Replies r{held, {}};
                        word = static_cast<int32_t>(r.next(5));
                    }
                }
                if (write(from[1], &word, sizeof(word)) != sizeof(word)) break;
            }
            _exit(0);
        }
        close(to[0]);
        close(from[1]);
        ask = to[1];
        tell = from[0];
    }
    ~OtherAccount() {
        if (ask >= 0) close(ask);
        if (tell >= 0) close(tell);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
    int call(char what) {
        int32_t word = -1;
        if (write(ask, &what, 1) != 1 || read(tell, &word, sizeof(word)) != sizeof(word)) return -1;
        return word;
    }
};

// A group of the host made for the test, and gone after it.
struct TestGroup {
    std::string name = "qxadm" + std::to_string(getpid());
    bool made = sim::run({"groupadd", name}).first == 0;
    ~TestGroup() {
        if (made) sim::run({"groupdel", name});
    }
};

// Root is trusted, another account is an ordinary caller until it joins the
// admin group; once it has left, its next connection is ordinary again.
TEST_F(Frame, TheAdminGroupTrustsAnAccountFromItsNextConnection) {
    if (geteuid() != 0) GTEST_SKIP() << "[  SKIPPED ] another account needs root to make";
    TestGroup group;
    if (!group.made) GTEST_SKIP() << "[  SKIPPED ] groupadd failed";
    start({{"QX_ADMIN_GROUP", group.name.c_str()}});
    OtherAccount self(0, 0, port);
    EXPECT_EQ(self.call('n'), TRUSTED);
    EXPECT_EQ(self.call('u'), TRUSTED);

    OtherAccount nobody(65534, 65534, port);
    EXPECT_EQ(nobody.call('n'), ORDINARY);
    EXPECT_EQ(nobody.call('u'), ORDINARY);
    ASSERT_EQ(sim::run({"gpasswd", "-a", "nobody", group.name}).first, 0);
    EXPECT_EQ(nobody.call('h'), ORDINARY) << "a connection keeps what it was";
    EXPECT_EQ(nobody.call('n'), TRUSTED);
    EXPECT_EQ(nobody.call('u'), TRUSTED);
    ASSERT_EQ(sim::run({"gpasswd", "-d", "nobody", group.name}).first, 0);
    EXPECT_EQ(nobody.call('h'), TRUSTED);
    EXPECT_EQ(nobody.call('n'), ORDINARY);
    EXPECT_EQ(nobody.call('u'), ORDINARY);
}

} // namespace
