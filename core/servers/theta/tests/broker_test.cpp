// The broker in this process with its clock in the test's hand, against
// document-server doubles on 127.0.0.2 and 127.0.0.3 at alpha's fixed port
// and an omega double on 127.0.0.1 that lists them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>

#include "base/rpcsettings.h"
#include "sim/simproc.h"
#include "stdenv/srvlife.h"
#include "theta.h"

namespace {

long fake_now = 100000;
long fake_clock() {
    return fake_now;
}

class Broker : public ::testing::Test {
  protected:
    std::string root;
    std::vector<sim::Proc> doubles;

    void SetUp() override {
        root = sim::make_temp_dir();
        int base = sim::free_port_base();
        ASSERT_GT(base, 0);
        for (std::string e :
             {"QUORIXRPCOFFSET=" + std::to_string(sim::private_offset()),
              "QUORIXRPCPORT=" + std::to_string(base), std::string("OMEGAHOST=127.0.0.1"),
              std::string("ALPHAHOST=127.0.0.2"), std::string("LAMBDAHOST=127.0.0.1")})
            putenv(strdup(e.c_str()));
        srv_set_clock(fake_clock);
        theta::broker_reset();
        theta::shutdown_pending = 0;
        fake_now = 100000;
    }
    void TearDown() override {
        theta::broker_reset();
        for (auto& d : doubles)
            d.stop();
        sim::remove_tree(root);
    }
    // A double on the address with its settings; its calls go to
    // <root>/<address>.
    void start(const std::string& address, std::vector<std::string> settings) {
        std::vector<std::string> argv = {QX_ALPHADOUBLE, address, root + "/" + address};
        argv.insert(argv.end(), settings.begin(), settings.end());
        doubles.push_back(sim::start(argv, {}, root, "double-" + address));
        sim::Proc& p = doubles.back();
        ASSERT_TRUE(
            sim::wait_for([&] { return sim::read_file(p.err_path).empty() && probe(address); }, 10))
            << p.err();
    }
    static bool probe(const std::string& address) {
        CLIENT* c = qx_clnt_create(address.c_str(), ALPHA_PROG_BASE, 1);
        if (c != nullptr) qx_clnt_destroy(c);
        return c != nullptr;
    }
    // The send-job calls a double received.
    std::vector<std::string> calls(const std::string& address) {
        std::istringstream in(sim::read_file(root + "/" + address));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("sendjob|", 0) == 0) out.push_back(line);
        return out;
    }
    static a_get_sendjob_ll_o ask(int nettype, int request = 1, int action = 0) {
        a_get_sendjob_ll_i rq{};
        rq.vers = 0;
        auto& v = rq.a_get_sendjob_ll_i_u.v0;
        v.nettype = static_cast<short>(nettype);
        v.count = 5;
        v.request = static_cast<short>(request);
        v.action = action;
        snprintf(v.lineid, sizeof v.lineid, "L1");
        return *theta::broker_request(&rq);
    }
    static const theta::AlphaEntry& entry(const std::string& host) {
        for (const auto& e : theta::broker_list())
            if (e.host == host) return e;
        static theta::AlphaEntry none;
        ADD_FAILURE() << host << " not in the list";
        return none;
    }
};

TEST_F(Broker, ASingleServerIsAlwaysAsked) {
    start("127.0.0.1", {"omega=127.0.0.2"});
    start("127.0.0.2", {"jobs=1"});
    EXPECT_EQ(ask(1).count, 1);
    EXPECT_EQ(ask(1).count, 1);
    EXPECT_EQ(calls("127.0.0.2").size(), 2u);
}

// A served last: the next request examines B first, then A; both waiting
// after their answers of no jobs leave the request unanswered and B the
// last served.
TEST_F(Broker, TurnsAndTheWaitAfterNoJobs) {
    start("127.0.0.1", {"omega=127.0.0.2,127.0.0.3"});
    start("127.0.0.2", {});
    start("127.0.0.3", {});
    EXPECT_EQ(ask(1).retcode, 0);
    ASSERT_EQ(theta::broker_list().size(), 2u);
    std::string first = theta::broker_list()[static_cast<size_t>(theta::broker_last_served())].host;
    std::string second = first == "127.0.0.2" ? "127.0.0.3" : "127.0.0.2";
    fake_now += 1;
    EXPECT_EQ(ask(1).retcode, 0);
    EXPECT_EQ(theta::broker_list()[static_cast<size_t>(theta::broker_last_served())].host, second);
    fake_now += 1;
    EXPECT_EQ(ask(1).retcode, 25) << "the other one waits 10 s after no jobs";
    EXPECT_EQ(theta::broker_list()[static_cast<size_t>(theta::broker_last_served())].host, second);
    EXPECT_EQ(calls(first).size(), 1u);
    EXPECT_EQ(calls(second).size(), 1u);
    // The wait is for fax only: voice is asked at once, under the newer
    // feature scheme (levels 1 and 13).
    EXPECT_EQ(ask(4, 1, 0x18).retcode, 0);
    ASSERT_EQ(calls(first).size(), 2u);
    EXPECT_EQ(calls(first)[1], "sendjob|4|5|1|256|L1");
    fake_now += 10;
    EXPECT_EQ(ask(1).retcode, 0) << "after 10 s fax is asked again";
}

// One server of the list unreachable (127.0.0.3: nothing listens): after
// its failed connection it waits, and every request meanwhile still reaches
// the live one, which was served last; the dead one is tried again after
// its back-off only.
TEST_F(Broker, ADeadServerDelaysOnlyItsOwnJobs) {
    start("127.0.0.1", {"omega=127.0.0.2,127.0.0.3"});
    start("127.0.0.2", {"jobs=1"});
    for (int request = 1; request <= 5; ++request) {
        EXPECT_EQ(ask(1).count, 1) << "request " << request;
        fake_now += 1;
    }
    EXPECT_EQ(calls("127.0.0.2").size(), 5u);
    EXPECT_EQ(entry("127.0.0.3").failures, 1);
    fake_now = entry("127.0.0.3").wait_until[0] + 1;
    EXPECT_EQ(ask(1).count, 1);
    EXPECT_EQ(entry("127.0.0.3").failures, 2) << "tried again after its wait";
    EXPECT_EQ(calls("127.0.0.2").size(), 6u);
}

// A server that does not answer at all (127.0.0.3: a listener whose queue
// is full drops the connection's first packet, as a host gone from the net
// does): its connection gives up after a few seconds, not the kernel's two
// minutes, and the request goes on to the live server.
TEST_F(Broker, AServerThatDoesNotAnswerHoldsTheBrokerOnlyBriefly) {
    start("127.0.0.1", {"omega=127.0.0.2,127.0.0.3"});
    start("127.0.0.2", {"jobs=1"});
    int port = static_cast<int>(rpc_fixed_port_base()) + rpc_port_offset(ALPHA_PROG_BASE);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.3", &at.sin_addr);
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << strerror(errno);
    ASSERT_EQ(listen(listener, 0), 0);
    int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(1).count, 1);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, 30.0) << "the connection waited for the kernel";
    EXPECT_EQ(entry("127.0.0.3").failures, 1);
    EXPECT_EQ(calls("127.0.0.2").size(), 1u);
    close(filler);
    close(listener);
}

// An alpha whose own level is 10 serves fax, but never voice, video or
// pager: those wait an hour without a call; telex gets the older bits.
TEST_F(Broker, OlderAlphaGetsNoNewNetworkTypes) {
    start("127.0.0.1", {"omega=127.0.0.2"});
    start("127.0.0.2", {"compat=1,10", "jobs=1"});
    EXPECT_EQ(ask(5).retcode, 25);
    EXPECT_TRUE(calls("127.0.0.2").empty());
    const auto& e = entry("127.0.0.2");
    for (int type = 4; type <= 6; ++type)
        EXPECT_EQ(e.wait_until[type - 1], fake_now + 3600) << type;
    EXPECT_EQ(e.wait_until[0], 0);
    EXPECT_EQ(ask(2).count, 1);
    ASSERT_EQ(calls("127.0.0.2").size(), 1u);
    EXPECT_EQ(calls("127.0.0.2")[0], "sendjob|2|5|1|24|L1");
    fake_now += 10;
    EXPECT_EQ(ask(6).retcode, 25);
    EXPECT_EQ(calls("127.0.0.2").size(), 1u);
}

TEST_F(Broker, IncompatibleAlphaWaitsAnHour) {
    start("127.0.0.1", {"omega=127.0.0.2"});
    start("127.0.0.2", {"compat=11,13"});
    EXPECT_EQ(ask(1).retcode, 25);
    EXPECT_EQ(entry("127.0.0.2").wait_until[0], fake_now + 3600);
    EXPECT_EQ(entry("127.0.0.2").handle, nullptr);
    EXPECT_TRUE(calls("127.0.0.2").empty());
}

// Consecutive failures wait 60 s up to the third, 600 s from the fourth to
// the eighth, an hour from the ninth.
TEST_F(Broker, FailuresBackOff) {
    start("127.0.0.1", {"omega=127.0.0.4"});
    for (int failure = 1; failure <= 10; ++failure) {
        EXPECT_EQ(ask(1).retcode, 25);
        const auto& e = entry("127.0.0.4");
        long expected = failure <= 3 ? 60 : failure <= 8 ? 600 : 3600;
        EXPECT_EQ(e.failures, failure);
        EXPECT_EQ(e.wait_until[0] - fake_now, expected) << failure;
        EXPECT_EQ(e.wait_until[3] - fake_now, expected) << "every type waits";
        fake_now = e.wait_until[0] + 1;
    }
}

TEST_F(Broker, CallWithoutAnswerDropsTheHandle) {
    start("127.0.0.1", {"omega=127.0.0.2"});
    start("127.0.0.2", {"sendjob=error"});
    EXPECT_EQ(ask(1).retcode, 25);
    EXPECT_EQ(calls("127.0.0.2").size(), 1u);
    EXPECT_EQ(entry("127.0.0.2").failures, 1);
    EXPECT_EQ(entry("127.0.0.2").handle, nullptr);
    EXPECT_EQ(entry("127.0.0.2").wait_until[1], fake_now + 60);
}

// theta's own refusals reach no document server.
TEST_F(Broker, OwnAnswers) {
    start("127.0.0.1", {"omega=127.0.0.2"});
    start("127.0.0.2", {"jobs=1"});
    EXPECT_EQ(ask(1, 2).retcode, 24);
    a_get_sendjob_ll_i rq{};
    rq.vers = 1;
    EXPECT_EQ(theta::broker_request(&rq)->retcode, 23);
    EXPECT_EQ(ask(7).retcode, 25);
    theta::shutdown_pending = 1;
    EXPECT_EQ(ask(1).retcode, 28);
    EXPECT_TRUE(calls("127.0.0.2").empty());
    EXPECT_TRUE(theta::broker_list().empty()) << "not even omega was asked";
}

TEST_F(Broker, WithoutOmegaTheAlphaHost) {
    start("127.0.0.2", {"jobs=2"});
    EXPECT_EQ(ask(1).count, 2);
    ASSERT_EQ(theta::broker_list().size(), 1u);
    EXPECT_EQ(theta::broker_list()[0].host, "127.0.0.2");
    EXPECT_EQ(calls("127.0.0.2").size(), 1u);
}

// Without omega the emergency entry serves; the first refresh that reads
// omega's list (an hour later) replaces it by the servers listed.
TEST_F(Broker, RefreshReplacesTheEmergencyEntry) {
    start("127.0.0.2", {"jobs=1"});
    start("127.0.0.3", {"jobs=1"});
    EXPECT_EQ(ask(1).count, 1);
    ASSERT_EQ(theta::broker_list().size(), 1u);
    EXPECT_EQ(theta::broker_list()[0].host, "127.0.0.2");
    start("127.0.0.1", {"omega=127.0.0.3"});
    fake_now += 3599;
    EXPECT_EQ(ask(1).count, 1);
    EXPECT_EQ(theta::broker_list()[0].host, "127.0.0.2") << "no refresh within the hour";
    fake_now += 2;
    EXPECT_EQ(ask(1).count, 1);
    ASSERT_EQ(theta::broker_list().size(), 1u);
    EXPECT_EQ(theta::broker_list()[0].host, "127.0.0.3");
    EXPECT_EQ(calls("127.0.0.3").size(), 1u);
    EXPECT_EQ(calls("127.0.0.2").size(), 2u);
}

} // namespace
