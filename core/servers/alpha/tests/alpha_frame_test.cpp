// The alpha request frame: its procedure table and loop timing, and the
// real program on fixed ports and, for the *Portmapper* tests, with rpcbind.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "frame.h"
#include "proto/alpha.h"
#include "alpha_env.h"
#include "sim/fullfields.h"
#include "sim/simproc.h"
#include "stdenv/srvreg.h"

namespace {

// A request body that holds fewer bytes than its record needs.
bool_t xdr_one_unit(XDR* xdrs, void*) {
    int v = 7;
    return xdr_int(xdrs, &v);
}

// The str10 argument of a_mk_dok_1, as a well-formed request.
bool_t xdr_user(XDR* xdrs, void*) {
    str10 user = "hans";
    return xdr_str10(xdrs, user);
}

// An older line report, as a well-formed request.
bool_t xdr_put_s_stat(XDR* xdrs, void*) {
    a_put_s_stat_i r{};
    return xdr_a_put_s_stat_i(xdrs, &r);
}

// A versioned union whose discriminant no arm accepts.
bool_t xdr_bad_version(XDR* xdrs, void*) {
    int v = 99;
    return xdr_int(xdrs, &v) && xdr_int(xdrs, &v);
}

clnt_stat call(CLIENT* clnt, unsigned long proc, bool_t (*args)(XDR*, void*)) {
    timeval wait{10, 0};
    return clnt_call(clnt, proc, reinterpret_cast<xdrproc_t>(args), nullptr,
                     reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, wait);
}

} // namespace

TEST(AlphaFrame, TableHoldsExactlyTheAssignedNumbers) {
    // The procedure numbers the server answers, as the protocol assigns them.
    std::set<unsigned long> want;
    for (unsigned long n = 1; n <= 146; ++n)
        want.insert(n);
    for (unsigned long n : {2, 13, 56, 116, 118, 119, 122, 123, 125})
        want.erase(n);
    for (unsigned long n = 1000; n <= 1011; ++n)
        want.insert(n);

    size_t count = 0;
    const AlphaProcEntry* table = alpha_proc_table(&count);
    std::set<unsigned long> got;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(got.insert(table[i].number).second) << "twice: " << table[i].number;
        EXPECT_NE(table[i].xdr_arg, nullptr);
        EXPECT_NE(table[i].xdr_res, nullptr);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(alpha_proc_entry(2), nullptr);
    EXPECT_EQ(alpha_proc_entry(0), nullptr);
    ASSERT_NE(alpha_proc_entry(1001), nullptr);
    EXPECT_STREQ(alpha_proc_entry(1001)->name, "a_a_log_1");
    EXPECT_STREQ(alpha_proc_entry(132)->name, "a_send_new_1");
}

TEST(AlphaFrame, LoopWaitsAndDispatchTicks) {
    timeval idle = alpha_loop_wait(false);
    EXPECT_EQ(idle.tv_sec, 5);
    EXPECT_EQ(idle.tv_usec, 0);
    timeval busy = alpha_loop_wait(true);
    EXPECT_EQ(busy.tv_sec, 0);
    EXPECT_EQ(busy.tv_usec, 50000);

    // A pass after every fifth round that served requests, and on every
    // time-out, which also starts the count again.
    AlphaTick tick;
    std::string passes;
    for (int i = 0; i < 12; ++i)
        passes += tick.served() ? 'P' : '.';
    EXPECT_EQ(passes, "....P....P..");
    EXPECT_TRUE(tick.timed_out());
    passes.clear();
    for (int i = 0; i < 5; ++i)
        passes += tick.served() ? 'P' : '.';
    EXPECT_EQ(passes, "....P");
}

namespace {

class AlphaServer : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = sim::make_temp_dir();
        ASSERT_FALSE(dir.empty());
        alphatest::prepare_root(dir);
        offset = sim::private_offset();
        prognum = ALPHA_PROG_BASE + offset;
        env = {"FAXROOT=" + dir,         "QUORIXRPCOFFSET=" + std::to_string(offset),
               "LAMBDAHOST=127.0.0.1",   "ALPHAHOST=127.0.0.1",
               "OMEGAHOST=127.0.0.1",    "LOCALHOST=127.0.0.1",
               "LOCALHOSTNAME=alphahost"};
        setenv("QUORIXRPCOFFSET", std::to_string(offset).c_str(), 1);
        unsetenv("QUORIXRPCPORT");
        alphatest::put_env(env);
        unsetenv("RPCTRANSPORT");
        // A port mapper that outlives test runs may still hold entries of an
        // earlier process with this number; they would point at dead ports.
        forget_programs();
    }
    void TearDown() override {
        for (auto* p : {&second, &alpha, &omega, &nue, &lambda})
            p->stop();
        forget_programs();
        sim::remove_tree(dir);
    }
    void forget_programs() {
        for (long prog : {ALPHA_PROG_BASE, LAMBDA_PROG_BASE, NUE_PROG_BASE, OMEGA_PROG_BASE})
            sim::run({"rpcinfo", "-d", std::to_string(prog + offset), "1"});
    }
    void use_fixed_port() {
        base = sim::free_port_base();
        ASSERT_GT(base, 0);
        env.push_back("QUORIXRPCPORT=" + std::to_string(base));
        setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
    }
    // The test lambda, and nue and omega, which alpha needs to start.
    void start_lambda() {
        lambda = sim::start({QX_TESTLAMBDA, dir + "/records"}, env, dir, "testlambda");
        wait_server(LAMBDA_PROG_BASE, 3, lambda);
        nue = sim::start({dir + "/nue/nue"}, env, dir + "/nue", "nue");
        wait_server(NUE_PROG_BASE, 4, nue);
        omega = sim::start({dir + "/omega/omega"}, env, dir + "/omega", "omega");
        wait_server(OMEGA_PROG_BASE, 5, omega);
        alphatest::Installation inst;
        inst.base = base;
        ASSERT_TRUE(inst.list_alpha());
    }
    void wait_server(long prog_base, int port_offset, const sim::Proc& p) {
        if (base > 0) {
            ASSERT_TRUE(sim::wait_for_tcp(base + port_offset, 20)) << p.err();
        } else {
            ASSERT_TRUE(sim::wait_for([&] { return answers(prog_base + offset); }, 20))
                << p.err();
        }
    }
    sim::Proc start_alpha(const std::string& tag) {
        return sim::start({dir + "/alpha/alpha"}, env, dir + "/alpha", tag);
    }
    void wait_alpha_registered() {
        ASSERT_TRUE(sim::wait_for(
            [&] {
                return sim::read_file(dir + "/records").find("regserver|alpha|1\n") !=
                       std::string::npos;
            },
            10))
            << alpha.err();
    }
    // The null call: through the port mapper with rpcinfo, or, on a fixed
    // port, straight to the port as the system's clients go (rpcinfo asks the
    // port mapper even when it is given the port).
    std::string ping(const char* transport) {
        if (base <= 0) {
            return sim::run({"rpcinfo", "-T", transport, "127.0.0.1", std::to_string(prognum), "1"})
                .second;
        }
        CLIENT* clnt = qx_clnt_create_on("127.0.0.1", ALPHA_PROG_BASE, 1, transport);
        if (clnt == nullptr) return clnt_spcreateerror("127.0.0.1");
        clnt_stat st = call(clnt, NULLPROC, xdr_empty);
        std::string text = st == RPC_SUCCESS ? ready() : clnt_sperror(clnt, "127.0.0.1");
        qx_clnt_destroy(clnt);
        return text;
    }
    std::string ready() {
        return "program " + std::to_string(prognum) + " version 1 ready and waiting\n";
    }
    // Through the port mapper, the null call answers on both transports (a
    // listed program is not enough: only one transport may be entered yet).
    bool answers(long prog) {
        for (const char* t : {"tcp", "udp"})
            if (sim::run({"rpcinfo", "-T", t, "127.0.0.1", std::to_string(prog), "1"}).first != 0)
                return false;
        return true;
    }
    // The port mapper's lines for a program: "<proto> <port>" each.
    std::set<std::string> portmap_entries(long prog) {
        std::set<std::string> out;
        std::string text = sim::run({"rpcinfo", "-p", "127.0.0.1"}).second;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            char proto[16] = {};
            long p = 0, v = 0;
            int port = 0;
            if (std::sscanf(text.substr(pos, end - pos).c_str(), "%ld %ld %15s %d", &p, &v, proto,
                            &port) == 4 &&
                p == prog)
                out.insert(std::string(proto) + " " + std::to_string(port));
            pos = end + 1;
        }
        return out;
    }
    // Unknown, unavailable and undecodable calls over one transport.
    void check_answers(const char* transport) {
        CLIENT* clnt = qx_clnt_create_on("127.0.0.1", ALPHA_PROG_BASE, 1, transport);
        ASSERT_NE(clnt, nullptr) << clnt_spcreateerror(transport);
        EXPECT_EQ(call(clnt, NULLPROC, xdr_empty), RPC_SUCCESS);
        for (unsigned long unknown : {2ul, 13ul, 116ul, 2000ul}) {
            clnt_stat st = call(clnt, unknown, xdr_empty);
            EXPECT_EQ(st, RPC_PROCUNAVAIL) << transport << " " << unknown;
        }
        EXPECT_STREQ(clnt_sperrno(call(clnt, 2, xdr_empty)), "RPC: Procedure unavailable");
        // Assigned but not yet served: decoded, then unavailable.
        EXPECT_EQ(call(clnt, 3, xdr_user), RPC_PROCUNAVAIL) << transport;
        EXPECT_EQ(call(clnt, 1004, xdr_put_s_stat), RPC_PROCUNAVAIL) << transport;
        // A page of 2 MB in one request arrives whole (TCP), and is decoded
        // with the record's own routine.
        if (std::strcmp(transport, "tcp") == 0) {
            std::vector<char> page(2 * 1024 * 1024, 'p');
            a_put_page_i big{};
            std::strcpy(big.userid, "hans");
            big.faxid = 12;
            big.page = 1;
            big.data.page_dat_len = static_cast<u_int>(page.size());
            big.data.page_dat_val = page.data();
            timeval wait{20, 0};
            EXPECT_EQ(clnt_call(clnt, 4, reinterpret_cast<xdrproc_t>(xdr_a_put_page_i),
                                reinterpret_cast<caddr_t>(&big),
                                reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, wait),
                      RPC_PROCUNAVAIL);
        }
        // Truncated and badly versioned arguments do not decode, also when a
        // longer request filled the server's datagram buffer just before.
        EXPECT_EQ(call(clnt, 3, xdr_user), RPC_PROCUNAVAIL) << transport;
        EXPECT_EQ(call(clnt, 3, xdr_one_unit), RPC_CANTDECODEARGS) << transport;
        EXPECT_EQ(call(clnt, 132, xdr_bad_version), RPC_CANTDECODEARGS) << transport;
        // The server goes on serving after all of these.
        EXPECT_EQ(call(clnt, NULLPROC, xdr_empty), RPC_SUCCESS);
        qx_clnt_destroy(clnt);
    }

    std::string dir;
    long offset = 0;
    long prognum = 0;
    int base = -1;
    bool portmapped = false;
    std::vector<std::string> env;
    sim::Proc lambda, nue, omega, alpha, second;
};

} // namespace

TEST_F(AlphaServer, FixedPortServesTcpAndUdp) {
    use_fixed_port();
    start_lambda();
    alpha = start_alpha("alpha");
    wait_alpha_registered();
    EXPECT_EQ(ping("tcp"), ready());
    EXPECT_EQ(ping("udp"), ready());
    check_answers("tcp");
    check_answers("udp");

    std::string sockets = sim::run({"ss", "-ltnu"}).second;
    std::string port = ":" + std::to_string(base) + " ";
    EXPECT_NE(sockets.find("tcp   LISTEN"), std::string::npos) << sockets;
    size_t tcp_line = sockets.find(port);
    ASSERT_NE(tcp_line, std::string::npos) << sockets;
    EXPECT_NE(sockets.find(port, tcp_line + 1), std::string::npos) << "one transport only\n"
                                                                   << sockets;
    EXPECT_NE(alpha.err().find("Port = " + std::to_string(base) + "\n"), std::string::npos);
    EXPECT_NE(sim::read_file(dir + "/records").find("log|alpha|0|2|1|15|$log_begin_log:\n"),
              std::string::npos);
}

TEST_F(AlphaServer, ClientLeavingBeforeItsRepliesDoesNotEndTheServer) {
    use_fixed_port();
    start_lambda();
    alpha = start_alpha("alpha");
    wait_alpha_registered();
    // Many null calls in one go, then the connection closes unread: the
    // server's later replies meet a reset connection.
    std::string burst;
    for (uint32_t xid = 1; xid <= 500; ++xid) {
        uint32_t words[] = {0x80000028u, xid, 0, 2, static_cast<uint32_t>(prognum), 1, 0,
                            0,           0,   0, 0};
        for (uint32_t w : words) {
            uint32_t be = htonl(w);
            burst.append(reinterpret_cast<char*>(&be), 4);
        }
    }
    for (int round = 0; round < 5; ++round) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(base));
        ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        ASSERT_EQ(send(s, burst.data(), burst.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(burst.size()));
        close(s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(alpha.running()) << alpha.err();
    EXPECT_EQ(ping("tcp"), ready());
}

TEST_F(AlphaServer, FixedPortSecondInstanceLeavesTheFirstServing) {
    use_fixed_port();
    start_lambda();
    alpha = start_alpha("alpha");
    wait_alpha_registered();
    std::string log_before = sim::read_file(dir + "/alpha/logbuch");
    second = start_alpha("second");
    EXPECT_EQ(second.wait_exit(20), 1);
    EXPECT_NE(second.err().find("alpha server already running"), std::string::npos)
        << second.err();
    EXPECT_TRUE(alpha.running());
    // The second one left the first one's files alone.
    EXPECT_NE(sim::read_file(dir + "/alpha/server.sta").find("running"), std::string::npos);
    EXPECT_EQ(access((dir + "/alpha/logbuch.old").c_str(), F_OK), -1);
    EXPECT_EQ(sim::read_file(dir + "/alpha/logbuch").substr(0, log_before.size()), log_before);
    EXPECT_EQ(ping("tcp"), ready());
    EXPECT_EQ(ping("udp"), ready());
}

TEST_F(AlphaServer, WithoutLambdaTheServerEnds) {
    use_fixed_port();
    alpha = start_alpha("alpha");
    EXPECT_EQ(alpha.wait_exit(20), 1);
    EXPECT_NE(alpha.err().find("cannot contact lambda!!!\n"), std::string::npos) << alpha.err();
}

TEST_F(AlphaServer, AnyOptionPrintsUsage) {
    for (const char* option : {"-?", "-x"}) {
        auto [rc, text] = sim::run({QX_ALPHA, option});
        EXPECT_EQ(rc, 1);
        EXPECT_TRUE(std::regex_match(
            text, std::regex(std::string("usage: ") + QX_ALPHA + "\n   BUILD: .*; DATE: .*\n")))
            << text;
    }
}

TEST_F(AlphaServer, PortmapperListsTcpAndUdp) {
    portmapped = true;
    start_lambda();
    alpha = start_alpha("alpha");
    wait_alpha_registered();
    std::set<std::string> entries = portmap_entries(prognum);
    ASSERT_EQ(entries.size(), 2u) << alpha.err();
    EXPECT_EQ(entries.begin()->rfind("tcp ", 0), 0u);
    EXPECT_EQ(entries.rbegin()->rfind("udp ", 0), 0u);
    EXPECT_EQ(ping("tcp"), ready());
    EXPECT_EQ(ping("udp"), ready());
    check_answers("tcp");
    check_answers("udp");

    // A second instance finds the first answering and leaves its entries.
    second = start_alpha("second");
    EXPECT_EQ(second.wait_exit(20), 1);
    EXPECT_NE(second.err().find("alpha server already running"), std::string::npos) << second.err();
    EXPECT_EQ(portmap_entries(prognum), entries);
    EXPECT_EQ(ping("tcp"), ready());
}

TEST_F(AlphaServer, PortmapperHoldsTheFixedPorts) {
    portmapped = true;
    use_fixed_port();
    start_lambda();
    alpha = start_alpha("alpha");
    wait_alpha_registered();
    std::set<std::string> want = {"tcp " + std::to_string(base), "udp " + std::to_string(base)};
    EXPECT_EQ(portmap_entries(prognum), want);
    for (const char* transport : {"tcp", "udp"}) {
        auto [rc, text] =
            sim::run({"rpcinfo", "-T", transport, "127.0.0.1", std::to_string(prognum), "1"});
        EXPECT_EQ(text, ready()) << transport;
    }

    second = start_alpha("second");
    EXPECT_EQ(second.wait_exit(20), 1);
    EXPECT_EQ(portmap_entries(prognum), want);
    auto [rc, text] = sim::run({"rpcinfo", "-T", "tcp", "127.0.0.1", std::to_string(prognum), "1"});
    EXPECT_EQ(text, ready());
    EXPECT_TRUE(alpha.running());
}

// Every procedure with every fixed text field full to its last unit: alpha
// answers each and stays up.
TEST_F(AlphaServer, EveryProcedureTakesFullTextFields) {
    use_fixed_port();
    start_lambda();
    alpha = start_alpha("alpha");
    wait_alpha_registered();
    CLIENT* c = qx_clnt_create_on("127.0.0.1", ALPHA_PROG_BASE, 1, "tcp");
    ASSERT_NE(c, nullptr);
    // All but a_exit, which would end the server.
    std::vector<unsigned long> numbers = sim::procedure_numbers(2, 140, {});
    for (unsigned long n = 1000; n <= 1010; ++n)
        numbers.push_back(n);
    EXPECT_TRUE(sim::call_with_full_fields(c, numbers).empty()) << alpha.err();
    qx_clnt_destroy(c);
}
