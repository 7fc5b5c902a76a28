// The hand-out and the booking over RPC with a running alpha, as the broker
// and a line call them: the PIN code reaches the line and no log; a report
// from a host that does not have the job's line books nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "alpha_env.h"
#include "base/qxutil.h"
#include "send_env.h"
#include "server.h"
#include "sim/netns.h"
#include "stdenv/mvk_crypt.h"

namespace {

class HandOutRpc : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    sim::Proc alpha;
    CLIENT* clnt = nullptr;

    void TearDown() override {
        if (clnt) {
            a_exit_1(nullptr, clnt);
            alpha.wait_exit(20);
            qx_clnt_destroy(clnt);
        }
        alpha.stop();
        inst.teardown();
    }
    std::string dir() const { return inst.root + "/alpha"; }
    std::string logbuch() const { return sim::read_file(dir() + "/logbuch"); }

    std::vector<std::string> extra_env;
    // omega's settings alpha reads at start.
    std::vector<std::pair<const char*, const char*>> omega_config;

    void start(const std::string& trusted) {
        ASSERT_TRUE(inst.start_all(true));
        ASSERT_TRUE(inst.put_user("hans", 16384));
        for (auto [name, value] : omega_config)
            ASSERT_TRUE(inst.put_config(name, value));
        CLIENT* c = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        ASSERT_NE(c, nullptr);
        o_faxl_new line{};
        line.vers = 1;
        strcpy(line.o_faxl_new_u.v1.lineid, "L1");
        strcpy(line.o_faxl_new_u.v1.thetaid, "alphahost");
        strcpy(line.o_faxl_new_u.v1.alphaid, "alphahost");
        short* put = o_put_faxl_new_1(&line, c);
        ASSERT_TRUE(put && *put == 0);
        qx_clnt_destroy(c);
        ASSERT_TRUE(inst.put_config("DEST0", "FAX:A0891,1"));
        alphatest::write_file(inst.root + "/etc/config",
                              "FAXROOT=" + inst.root + "\nQX_TRUSTED_HOSTS=" + trusted + "\n");
        ASSERT_EQ(alphatest::with_tables(dir(),
                                         [] {
                                             alphatest::write_file("p/1.1a", "page");
                                             uint32_t w = 1;
                                             int ok = 0;
                                             write_inf("p/1.inf", &w, 1, &ok);
                                             a_user_rec u{};
                                             strcpy(u.userid, "hans");
                                             mvk_cryptpw("hans", "alphahost", "geheim",
                                                         u.password);
                                             if (db_put_a_user_rec(&u) != 0) return false;
                                             a_p_rec p{};
                                             p.faxid = 1;
                                             strcpy(p.userid, "hans");
                                             p.seiten = 1;
                                             return ok && db_put_a_p_rec(&p) == 0;
                                         }),
                  0);
        std::vector<std::string> env = inst.env;
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        alpha = sim::start({dir() + "/alpha"}, env, dir(), "alpha");
        ASSERT_TRUE(sim::wait_for(
            [&] { return logbuch().find("registered at lambda") != std::string::npos; },
            alphatest::kStartSeconds))
            << alpha.err() << logbuch();
        clnt = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        ASSERT_NE(clnt, nullptr);
    }

    int submit() {
        a_send_new_i in{};
        in.vers = 1;
        a_send_new_i_v1& v = in.a_send_new_i_u.v1;
        strcpy(v.userid, "hans");
        v.poolfaxid = 1;
        v.s.prio = 100;
        v.s.nettype = 1;
        strcpy(v.s.empfnr, "0891234");
        strcpy(v.pincode, "7319");
        strcpy(v.tsi, "HANS");
        a_send_new_o* r = a_send_new_1(&in, clnt);
        return r && r->a_send_new_o_u.v0.retcode == 0 ? r->a_send_new_o_u.v0.faxid : -1;
    }

    a_s_rec_v1 row(int faxid) {
        a_get_s_rec_new_i q{};
        q.vers = 1;
        strcpy(q.a_get_s_rec_new_i_u.v1.userid, "hans");
        q.a_get_s_rec_new_i_u.v1.faxid = faxid;
        a_get_s_rec_new_o* g = a_get_s_rec_new_1(&q, clnt);
        return g ? g->rec.a_s_rec_new_u.v1 : a_s_rec_v1{};
    }
};

a_put_s_stat_new_i done_report(int faxid) {
    a_put_s_stat_new_i in{};
    in.vers = 1;
    in.a_put_s_stat_new_i_u.v1.faxid = faxid;
    in.a_put_s_stat_new_i_u.v1.errstat = 5;
    in.a_put_s_stat_new_i_u.v1.istrepc = 1;
    return in;
}

TEST_F(HandOutRpc, TheLineGetsThePinAndOnlyItsHostBooksTheResult) {
    sim::NetNs far(sim::free_port_base(), 0);
    if (!far.ok) GTEST_SKIP() << "no network namespace (needs root and ip netns)";
    start(far.ns_ip);
    int faxid = submit();
    ASSERT_GT(faxid, 0);
    a_get_sendjob_ll_i ask = sendtest::fax_request("L1");
    // The dispatch pass releases the job within its 5-second round.
    a_get_sendjob_ll_o got{};
    ASSERT_TRUE(sim::wait_for(
        [&] {
            a_get_sendjob_ll_o* o = a_get_sendjob_ll_1(&ask, clnt);
            if (!o || o->count != 1) return false;
            got = *o;
            return true;
        },
        20))
        << logbuch();
    const a_sendjob_v0& j = got.list->job.a_sendjob_u.v0;
    EXPECT_EQ(j.s.faxid, faxid);
    EXPECT_STREQ(j.pincode, "7319");
    EXPECT_STREQ(j.tsi, "HANS");
    EXPECT_STREQ(j.s.empfnr, "A0891234");
    EXPECT_EQ(row(faxid).errstat, 2);

    // A trusted host that does not have the line: refused, nothing booked.
    std::string host = far.host_ip;
    std::string answer = far.in([&] {
        CLIENT* c = qx_clnt_create(host.c_str(), ALPHA_PROG_BASE, 1);
        if (c == nullptr) return std::string("<no client>");
        a_put_s_stat_new_i in = done_report(faxid);
        short* r = a_put_s_stat_new_1(&in, c);
        std::string out = r ? std::to_string(*r) : "<none>";
        qx_clnt_destroy(c);
        return out;
    });
    EXPECT_EQ(answer, "25");
    EXPECT_EQ(row(faxid).errstat, 2);
    EXPECT_NE(logbuch().find("job not in transmission by the caller's line"), std::string::npos);

    // The line's own host books it once; a second report changes nothing.
    a_put_s_stat_new_i in = done_report(faxid);
    short* r = a_put_s_stat_new_1(&in, clnt);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, 0);
    EXPECT_EQ(row(faxid).errstat, 5);
    in.a_put_s_stat_new_i_u.v1.errstat = 1;
    r = a_put_s_stat_new_1(&in, clnt);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, 25);
    EXPECT_EQ(row(faxid).errstat, 5);

    EXPECT_NE(logbuch().find("pincode=set"), std::string::npos);
    EXPECT_EQ(logbuch().find("7319"), std::string::npos);
    a_exit_1(nullptr, clnt);
    EXPECT_EQ(alpha.wait_exit(20), 0);
    qx_clnt_destroy(clnt);
    clnt = nullptr;
    EXPECT_EQ(alphatest::with_tables(dir(),
                                     [faxid] {
                                         char path[256];
                                         make_topf_log_name(0, faxid, "", path);
                                         std::string j = sim::read_file(path);
                                         return j.find("user_specific_pincode: ****") !=
                                                    std::string::npos &&
                                                j.find("sending_via_line:: L1") !=
                                                    std::string::npos &&
                                                j.find("7319") == std::string::npos;
                                     }),
              0);
}

// Run level 2 under a clock moved with libfaketime: alpha holds while the
// job is on the line, refuses hand-outs, looks again a minute later and
// ends once the job is booked.
TEST_F(HandOutRpc, ShutdownWaitsForTheJobInTransmission) {
    if (sim::clock_set_from_outside()) GTEST_SKIP() << sim::kOwnClock;
    signal(SIGPIPE, SIG_IGN); // a server that ends fails the test, not the process
    std::string clock = sim::make_temp_dir() + "/clock";
    alphatest::write_file(clock, "+0s\n");
    extra_env = {"LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                 "FAKETIME_TIMESTAMP_FILE=" + clock, "FAKETIME_NO_CACHE=1"};
    start("");
    int faxid = submit();
    ASSERT_GT(faxid, 0);
    a_get_sendjob_ll_i ask = sendtest::fax_request("L1");
    ASSERT_TRUE(sim::wait_for(
        [&] {
            a_get_sendjob_ll_o* o = a_get_sendjob_ll_1(&ask, clnt);
            return o && o->count == 1;
        },
        20));
    a_init_i level{};
    level.vers = 0;
    level.a_init_i_u.v0.runlevel = 2;
    level.a_init_i_u.v0.graceperiod = 0;
    short* r = a_init_1(&level, clnt);
    ASSERT_TRUE(r && *r == 0);
    ASSERT_TRUE(sim::wait_for(
        [&] {
            return logbuch().find("server shutdown requested, jobs still active") !=
                   std::string::npos;
        },
        20))
        << logbuch();
    a_get_sendjob_ll_o* o = a_get_sendjob_ll_1(&ask, clnt);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->retcode, 28);
    a_put_s_stat_new_i in = done_report(faxid);
    r = a_put_s_stat_new_1(&in, clnt);
    ASSERT_TRUE(r && *r == 0);
    // Every fifth served call runs a pass: without the minute passing
    // alpha stays.
    for (int i = 0; i < 10; i++)
        ASSERT_NE(a_get_jetzt_1(nullptr, clnt), nullptr);
    EXPECT_TRUE(alpha.running());
    alphatest::write_file(clock, "+65s\n");
    int status = -1;
    for (int i = 0; i < 100 && status == -1 && alpha.pid > 0; i++) {
        a_get_jetzt_1(nullptr, clnt);
        status = alpha.wait_exit(0.3);
    }
    EXPECT_EQ(status, 0) << logbuch();
    EXPECT_NE(logbuch().find("server exit now"), std::string::npos);
    qx_clnt_destroy(clnt);
    clnt = nullptr;
}

// Idle logins under a clock moved with libfaketime and LOGTIMEOUT 2: an
// hour before the end the first warning (60 minutes), ten minutes before the
// end the second, then the login is gone. Only the clock file moves; alpha's
// own passes (every fifth served call) do the checking.
TEST_F(HandOutRpc, IdleLoginIsWarnedThenRemovedAsTheClockMoves) {
    if (sim::clock_set_from_outside()) GTEST_SKIP() << sim::kOwnClock;
    std::string clock = sim::make_temp_dir() + "/clock";
    alphatest::write_file(clock, "+0s\n");
    extra_env = {"LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                 "FAKETIME_TIMESTAMP_FILE=" + clock, "FAKETIME_NO_CACHE=1"};
    omega_config = {{"LOGTIMEOUT", "2"}};
    start("");
    a_login_i in{};
    strcpy(in.userid, "hans");
    strcpy(in.password, "geheim");
    a_login_o* lo = a_login_1(&in, clnt);
    ASSERT_TRUE(lo && lo->retcode == 0 && lo->loginid != 0);
    int id = lo->loginid;
    // A subscriber to hans's logout notices on the loopback.
    int fd = -1;
    a_subscribe_i sub = alphatest::loopback_subscription(id, &fd);
    ASSERT_GE(fd, 0);
    sub.trigger.kind = 4;
    strcpy(sub.trigger.a_trigger_u.logout_msg.userid, "hans");
    ASSERT_EQ(*a_subscribe_1(&sub, clnt), 0);
    // kind, warning, minutes, reason of the next notice.
    auto notice = [&] {
        unsigned char buf[256];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        std::vector<int32_t> units;
        for (ssize_t i = 0; i + 4 <= n; i += 4)
            units.push_back(static_cast<int32_t>(uint32_t{buf[i]} << 24 |
                                                 uint32_t{buf[i + 1]} << 16 |
                                                 uint32_t{buf[i + 2]} << 8 | buf[i + 3]));
        return units;
    };
    // Served calls that do not touch the login, so that passes run.
    auto passes_until = [&](const char* line) {
        return sim::wait_for(
            [&] {
                for (int i = 0; i < 5; i++)
                    a_get_jetzt_1(nullptr, clnt);
                return logbuch().find(line) != std::string::npos;
            },
            20);
    };
    auto passes = [&] {
        for (int i = 0; i < 20; i++)
            ASSERT_NE(a_get_jetzt_1(nullptr, clnt), nullptr);
    };
    // 55 minutes idle: nothing yet.
    alphatest::write_file(clock, "+3300s\n");
    passes();
    EXPECT_EQ(logbuch().find("logout warning #1 for user hans"), std::string::npos);

    // 1 h 5 min: the first warning.
    alphatest::write_file(clock, "+3900s\n");
    ASSERT_TRUE(passes_until("logout warning #1 for user hans")) << logbuch();
    EXPECT_EQ(notice(), (std::vector<int32_t>{4, 1, 60, 27}));
    EXPECT_EQ(logbuch().find("login timed out (hans)"), std::string::npos);

    // 2 h 1 min: the warning set the end an hour after it, so now the
    // second one comes (ten minutes) and the login stays.
    alphatest::write_file(clock, "+7260s\n");
    ASSERT_TRUE(passes_until("logout warning #2 for user hans")) << logbuch();
    EXPECT_EQ(notice(), (std::vector<int32_t>{4, 2, 10, 27}));
    EXPECT_EQ(logbuch().find("login timed out (hans)"), std::string::npos);

    // Past that end: removed, and the id no longer checks.
    alphatest::write_file(clock, "+7900s\n");
    ASSERT_TRUE(passes_until("login timed out (hans)")) << logbuch();
    bool_t* alive = a_check_login_1(&id, clnt);
    ASSERT_NE(alive, nullptr);
    EXPECT_FALSE(*alive);
    close(fd);
}

} // namespace
