// Night jobs over RPC: a running alpha in Europe/Berlin, its clock set with
// libfaketime, schedules a cheap-tariff job at the start of its zone's next
// cheap period from omega's DEST and RATE entries.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "send_env.h"
#include "base/qxutil.h"
#include "server.h"

namespace {

using sendtest::local;

class SendRpc : public ::testing::Test {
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

    // omega with hans and the rate of zone 1; a pool document 1 of hans;
    // alpha under the prefix.
    void start(const char* rate, const std::vector<std::string>& prefix) {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        ASSERT_TRUE(inst.start_all(true));
        ASSERT_TRUE(inst.put_user("hans", 16384));
        ASSERT_TRUE(inst.put_config("DEST0", "FAX:A0891,1"));
        ASSERT_TRUE(inst.put_config("RATE1a0", rate));
        ASSERT_EQ(alphatest::with_tables(dir(),
                                         [] {
                                             alphatest::write_file("p/1.1a", "page");
                                             uint32_t w = 1;
                                             int ok = 0;
                                             write_inf("p/1.inf", &w, 1, &ok);
                                             a_p_rec p{};
                                             p.faxid = 1;
                                             strcpy(p.userid, "hans");
                                             p.seiten = 1;
                                             return ok && db_put_a_p_rec(&p) == 0;
                                         }),
                  0);
        std::vector<std::string> env = inst.env;
        env.push_back("TZ=Europe/Berlin");
        std::vector<std::string> argv = prefix;
        argv.push_back(dir() + "/alpha");
        alpha = sim::start(argv, env, dir(), "alpha");
        ASSERT_TRUE(sim::wait_for(
            [&] { return logbuch().find("registered at lambda") != std::string::npos; },
            alphatest::kStartSeconds))
            << alpha.err() << logbuch();
        clnt = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        ASSERT_NE(clnt, nullptr);
    }

    // A night job of hans to 0891234: its fax id and NEXTZEIT.
    std::pair<int, long> night_job() {
        a_send_new_i in{};
        in.vers = 1;
        a_send_new_i_v1& v = in.a_send_new_i_u.v1;
        strcpy(v.userid, "hans");
        v.poolfaxid = 1;
        v.s.prio = 100;
        v.s.nettype = 1;
        v.s.nachtkz = true;
        strcpy(v.s.empfnr, "0891234");
        a_send_new_o* r = a_send_new_1(&in, clnt);
        if (!r || r->a_send_new_o_u.v0.retcode != 0) return {-1, 0};
        int faxid = r->a_send_new_o_u.v0.faxid;
        a_get_s_rec_new_i q{};
        q.vers = 1;
        strcpy(q.a_get_s_rec_new_i_u.v1.userid, "hans");
        q.a_get_s_rec_new_i_u.v1.faxid = faxid;
        a_get_s_rec_new_o* g = a_get_s_rec_new_1(&q, clnt);
        if (!g || g->retcode != 0) return {faxid, 0};
        return {faxid, g->rec.a_s_rec_new_u.v1.nextzeit};
    }
};

TEST_F(SendRpc, ANightJobAtTuesdayMorningWaitsForTheEvening) {
    if (sim::clock_set_from_outside()) GTEST_SKIP() << sim::kOwnClock;
    ASSERT_NO_FATAL_FAILURE(
        start("12345,0000-0800,1800-2400", {"/usr/bin/faketime", "2026-01-06 10:15:00"}));
    auto [faxid, next] = night_job();
    ASSERT_GT(faxid, 0) << logbuch();
    EXPECT_EQ(next, local(2026, 1, 6, 18, 0)) << logbuch();
    std::string log = logbuch();
    EXPECT_NE(log.find("get cheapest rate: mapped (A0891234) "), std::string::npos) << log;
    EXPECT_NE(log.find("=> zone=1 : ok"), std::string::npos) << log;
    char journal[64];
    snprintf(journal, sizeof journal, "/s/%x.log", faxid);
    std::string j = sim::read_file(dir() + journal);
    EXPECT_NE(j.find("  $earliest_sending_time: : $time " + std::to_string(next) + ":"),
              std::string::npos)
        << j;
}

TEST_F(SendRpc, TomorrowsCheapHourIsTheJobsNextTime) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    time_t now = time(nullptr) + 86400;
    struct tm t;
    localtime_r(&now, &t);
    std::string rate = std::to_string(t.tm_wday == 0 ? 7 : t.tm_wday) + ",0300-0400";
    ASSERT_NO_FATAL_FAILURE(start(rate.c_str(), {}));
    auto [faxid, next] = night_job();
    ASSERT_GT(faxid, 0) << logbuch();
    EXPECT_EQ(next, local(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, 3, 0)) << logbuch();
}

} // namespace
