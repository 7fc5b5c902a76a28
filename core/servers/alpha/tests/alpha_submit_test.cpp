// Send-job submission and control in one process on alpha's own tables,
// with nue and a real omega that knows the users: the new job's row,
// journal and send parameters, the priority on the user's scale, the
// refusals, cancel, restart, changes and status bits.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "send_env.h"
#include "base/qxutil.h"
#include "procs.h"
#include "routeinfo.h"
#include "sendjob.h"
#include "server.h"

namespace {

using alphatest::with_tables;
using sendtest::journal;
using sendtest::kzg_has;
using sendtest::row;

bool make_pool(long faxid, const char* user, bool is_public, const std::vector<uint32_t>& words,
               int seiten) {
    for (size_t i = 0; i < words.size(); i++)
        for (int code = 0; code <= 16; code++)
            if (words[i] & (1u << code)) {
                char page[256];
                make_topf_page_name(2, faxid, user, static_cast<int>(i + 1), code, page);
                alphatest::write_file(page, "page");
            }
    char inf[256];
    make_topf_inf_name(2, faxid, user, inf);
    int ok = 0;
    write_inf(inf, words.data(), static_cast<int>(words.size()), &ok);
    if (faxid == 0) return ok;
    a_p_rec p{};
    p.faxid = static_cast<int>(faxid);
    my_strncpy(p.userid, user, 10);
    p.public_ = is_public;
    p.seiten = static_cast<short>(seiten);
    return ok && db_put_a_p_rec(&p) == 0;
}

// A request of the newer form for a fax to 0891234.
a_send_new_i request(const char* user, long pool, int prio) {
    a_send_new_i in{};
    in.vers = 1;
    a_send_new_i_v1& v = in.a_send_new_i_u.v1;
    my_strncpy(v.userid, user, 10);
    v.poolfaxid = static_cast<int>(pool);
    v.s.prio = static_cast<short>(prio);
    v.s.nettype = 1;
    strcpy(v.s.empfnr, "0891234");
    return in;
}

a_send_new_o_v0 submit(a_send_new_i in) {
    auto* r = static_cast<a_send_new_o*>(alpha::a_send_new_1_svc(&in, nullptr));
    return r->a_send_new_o_u.v0;
}

bool set_errstat(long faxid, int errstat, int istrepc = 0) {
    a_s_rec_new r{};
    char msg[256] = "";
    if (db_attach_s_rec(faxid, "FAXADM", &r, msg, sizeof msg) != 0) return false;
    r.a_s_rec_new_u.v1.errstat = static_cast<short>(errstat);
    r.a_s_rec_new_u.v1.istrepc = static_cast<short>(istrepc);
    return db_put_a_s_rec_new(&r) == 0;
}

bool cancel(long faxid, const char* user = "hans") {
    a_cancel_s_i in{};
    my_strncpy(in.userid, user, 10);
    in.faxid = static_cast<int>(faxid);
    return *static_cast<bool_t*>(alpha::a_cancel_s_1_svc(&in, nullptr));
}

bool restart(long faxid) {
    a_restart_s_i in{};
    strcpy(in.userid, "hans");
    in.faxid = static_cast<int>(faxid);
    return *static_cast<bool_t*>(alpha::a_restart_s_1_svc(&in, nullptr));
}

a_exc_status_o exc(int topf, long faxid, int bit, bool flag) {
    a_exc_status_i in{};
    strcpy(in.userid, "hans");
    in.topf = static_cast<short>(topf);
    in.faxid = static_cast<int>(faxid);
    in.statusbit = static_cast<short>(bit);
    in.flag = flag;
    return *static_cast<a_exc_status_o*>(alpha::a_exc_status_1_svc(&in, nullptr));
}

class Submit : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    void TearDown() override { inst.teardown(); }
    void SetUp() override {
        ASSERT_TRUE(inst.start_all(true));
        for (auto [u, prio] : {std::pair{"hans", 16384}, std::pair{"klein", 100}})
            ASSERT_TRUE(inst.put_user(u, prio));
        ASSERT_TRUE(inst.put_config("DEST0", "FAX:A0891,1"));
    }
    std::string dir() const { return inst.root + "/alpha"; }
};

TEST_F(Submit, ANewJobItsRowJournalAndParameters) {
    ASSERT_EQ(
        with_tables(dir(),
                    [] {
                        init_config_cache();
                        SetupNumberAssignment();
                        CHECK(make_pool(1, "hans", false, {1, 1}, 2));
                        a_send_new_i in = request("hans", 1, 32767);
                        a_send_new_i_v1& v = in.a_send_new_i_u.v1;
                        long before = jetzt();
                        v.s.sollzeit = static_cast<int>(before - 1000);
                        strcpy(v.headline, "Invoice\nPINCODE=9");
                        strcpy(v.tsi, "+49 89 1");
                        strcpy(v.pincode, "1234");
                        a_send_new_o_v0 out = submit(in);
                        CHECK(out.retcode == 0 && out.faxid > 0);
                        a_s_rec_v1 s = row(out.faxid);
                        CHECK(s.faxid == out.faxid && strcmp(s.userid, "hans") == 0);
                        CHECK(s.prio == 16384 && s.seiten == 2 && s.res == 1 && s.sollrepc == 8);
                        // A wanted time in the past is now.
                        CHECK(s.sollzeit >= before && s.sollzeit <= jetzt());
                        CHECK(s.nextzeit == s.sollzeit && s.errstat == 0);
                        CHECK(strcmp(s.alphaid_src, "alphahost") == 0);
                        std::string j = journal(out.faxid);
                        CHECK(j.find(": $a_sending_request_for_desktop_document: : 1, ntFax") !=
                              std::string::npos);
                        CHECK(j.find(", $prio: := 100% = 16384") != std::string::npos);
                        CHECK(j.find("  $desired_sending_time: : $time ") != std::string::npos);
                        CHECK(j.find("  $earliest_sending_time: : $time ") != std::string::npos);
                        CHECK(j.find("1234") == std::string::npos);
                        // A line feed of the headline does not make a second entry.
                        ControlList c = GetControlInfo(0, out.faxid, "");
                        CHECK(c.size() == 3);
                        CHECK(control_value(c, "HEADLINE") == "Invoice PINCODE=9");
                        CHECK(control_value(c, "PINCODE") == "1234");
                        SendPar p = get_send_par(out.faxid, "hans");
                        CHECK(p.tsi == "+49 89 1" && p.pincode == "1234");
                        char page[256];
                        make_topf_page_name(0, out.faxid, "", 2, 0, page);
                        CHECK(access(page, F_OK) == 0);

                        // The smallest priority on a small scale; the older form.
                        CHECK(make_pool(2, "klein", false, {2}, 1));
                        a_sende_i old{};
                        strcpy(old.userid, "klein");
                        old.poolfaxid = 2;
                        old.s.prio = 1;
                        old.s.nettype = 1;
                        int id = *static_cast<int*>(alpha::a_sende_1_svc(&old, nullptr));
                        CHECK(id > 0);
                        CHECK(row(id).prio == 1 && row(id).res == 2);
                        CHECK(journal(id).find(", $prio: := 0% = 1") != std::string::npos);
                        old.poolfaxid = 99;
                        CHECK(*static_cast<int*>(alpha::a_sende_1_svc(&old, nullptr)) == 0);
                        return true;
                    }),
        0);
}

TEST_F(Submit, RefusalsLeaveNoFilesBehind) {
    ASSERT_EQ(with_tables(dir(),
                          [] {
                              init_config_cache();
                              CHECK(make_pool(1, "hans", false, {1, 1}, 2));
                              CHECK(make_pool(3, "klein", false, {1}, 1));
                              CHECK(make_pool(4, "klein", true, {1}, 1));
                              CHECK(make_pool(5, "hans", false, {1, 1}, 3));
                              CHECK(make_pool(6, "hans", false, {1, 0x40}, 2));
                              struct Case {
                                  const char* what;
                                  a_send_new_i in;
                                  int status;
                              };
                              a_send_new_i sel2 = request("hans", 1, 100);
                              sel2.vers = 2;
                              a_send_new_i internal = request("hans", 1, 100);
                              internal.a_send_new_i_u.v1.s.nettype = 3;
                              const Case cases[] = {
                                  {"selection 2", sel2, 23},
                                  {"private document of another", request("hans", 3, 100), 30},
                                  {"public document of another", request("hans", 4, 100), 0},
                                  {"user unknown to omega", request("fremd", 0, 100), 6},
                                  {"list and SEITEN apart", request("hans", 5, 100), 32},
                                  {"telex-only page 2", request("hans", 6, 100), 75},
                                  {"internal user", internal, 75},
                                  {"no such document", request("hans", 99, 100), 29},
                                  {"empty scratch document", request("hans", 0, 100), 34},
                              };
                              for (const Case& c : cases) {
                                  a_send_new_o_v0 out = submit(c.in);
                                  if (out.retcode != c.status)
                                      fprintf(stderr, "%s: %d\n", c.what, out.retcode);
                                  CHECK(out.retcode == c.status);
                                  CHECK((out.faxid != 0) == (c.status == 0));
                              }
                              CHECK(kzg_has("missing conversion for page 2, "));
                              CHECK(kzg_has("check_pct : illegal nettype (3), "));
                              // The next job's control info cannot be written: the
                              // submission fails with 10 and takes its files along.
                              long next = nextSnr;
                              char n1[256];
                              make_topf_page_name(0, next, "", 1, 13, n1);
                              CHECK(mkdir(n1, 0755) == 0);
                              a_send_new_i in = request("hans", 1, 100);
                              strcpy(in.a_send_new_i_u.v1.tsi, "x");
                              CHECK(submit(in).retcode == 10);
                              char inf[256], page[256];
                              make_topf_inf_name(0, next, "", inf);
                              make_topf_page_name(0, next, "", 1, 0, page);
                              CHECK(access(inf, F_OK) != 0 && access(page, F_OK) != 0);
                              a_s_rec_new r{};
                              char msg[256] = "";
                              CHECK(db_attach_s_rec(next, "FAXADM", &r, msg, sizeof msg) == 25);
                              return true;
                          }),
              0);
}

TEST_F(Submit, CancelRestartChangeAndStatusBits) {
    ASSERT_EQ(with_tables(
                  dir(),
                  [] {
                      init_config_cache();
                      CHECK(make_pool(1, "hans", false, {1}, 1));
                      long a = submit(request("hans", 1, 100)).faxid;
                      long b = submit(request("hans", 1, 100)).faxid;
                      long c = submit(request("hans", 1, 100)).faxid;
                      CHECK(a > 0 && b > 0 && c > 0);
                      CHECK(set_errstat(a, 1));
                      CHECK(cancel(a));
                      a_s_rec_v1 s = row(a);
                      CHECK(s.errstat == 4 && s.nextzeit == NEVER);
                      CHECK((s.status & (1 << 30)) && (s.status & (1 << 6)));
                      CHECK(journal(a).find("$a_cancelled_by_user: : hans") != std::string::npos);
                      CHECK(cancel(a));
                      CHECK(kzg_has("already canceled, "));
                      CHECK(!cancel(a, "klein"));
                      // In transmission: refused, and no further attempt.
                      CHECK(set_errstat(b, 2, 0));
                      CHECK(!cancel(b));
                      CHECK(row(b).errstat == 2 && row(b).sollrepc == 1 && row(b).istrepc == 1);
                      CHECK(journal(b).find("$a_cancel_no_further_retries:") != std::string::npos);
                      CHECK(set_errstat(b, 5));
                      CHECK(!cancel(b));

                      // A job that reached its repeat limit starts again at least a
                      // minute ahead.
                      CHECK(set_errstat(c, 3, 8));
                      long now = jetzt();
                      CHECK(restart(c));
                      s = row(c);
                      CHECK(s.errstat == 0 && s.istrepc == 0 && s.sollzeit >= now + 60);
                      CHECK(s.nextzeit == s.sollzeit);
                      CHECK(!restart(c)); // idle
                      CHECK(set_errstat(c, 2));
                      CHECK(!restart(c));
                      CHECK(set_errstat(c, 0));

                      // A priority above the user's maximum stores the maximum.
                      a_cha_s_rec_new_i ch{};
                      ch.vers = 1;
                      a_cha_s_rec_i_v1& q = ch.a_cha_s_rec_new_i_u.v1;
                      q.faxid = static_cast<int>(c);
                      strcpy(q.userid, "hans");
                      q.prio = 30000;
                      q.sollrepc = 3;
                      q.timeout = 123456789;
                      CHECK(*static_cast<short*>(alpha::a_cha_s_rec_new_1_svc(&ch, nullptr)) == 0);
                      s = row(c);
                      CHECK(s.prio == 16384 && s.sollrepc == 3 && s.timeout == 123456789);
                      CHECK(journal(c).find("  $prio: := 16384") != std::string::npos);
                      a_cha_s_rec_i older{};
                      older.faxid = static_cast<int>(c);
                      strcpy(older.userid, "hans");
                      older.prio = -200;
                      strcpy(older.comment, "changed");
                      CHECK(*static_cast<bool_t*>(alpha::a_cha_s_rec_1_svc(&older, nullptr)));
                      CHECK(row(c).prio == 200 && strcmp(row(c).comment, "changed") == 0);
                      ch.vers = 2;
                      CHECK(*static_cast<short*>(alpha::a_cha_s_rec_new_1_svc(&ch, nullptr)) == 23);
                      ch.vers = 1;
                      CHECK(set_errstat(c, 2));
                      CHECK(*static_cast<short*>(alpha::a_cha_s_rec_new_1_svc(&ch, nullptr)) == 34);
                      q.faxid = 999;
                      CHECK(*static_cast<short*>(alpha::a_cha_s_rec_new_1_svc(&ch, nullptr)) == 25);

                      for (auto [topf, faxid, bit] : {std::tuple{0, c, 11}, std::tuple{0, c, -1},
                                                      std::tuple{5, c, 1}, std::tuple{2, 0L, 1}}) {
                          int expect = faxid == 0 ? 29 : 24;
                          CHECK(exc(topf, faxid, bit, true).retcode == expect);
                      }
                      a_exc_status_o first = exc(2, 1, 3, true);
                      CHECK(first.retcode == 0 && !first.oldflag);
                      CHECK(exc(2, 1, 3, true).oldflag);
                      CHECK(exc(2, 1, 3, false).oldflag);
                      CHECK(!exc(2, 1, 3, false).oldflag);
                      CHECK(exc(0, c, 4, true).retcode == 0 && (row(c).status & (1 << 4)));

                      int max = 0;
                      alpha::a_dump_job_list_1_svc(&max, nullptr);
                      std::string dump = sim::read_file("dump_job_list");
                      CHECK(dump.rfind("dump_job_list: (", 0) == 0);
                      CHECK(dump.find(") finished\n") != std::string::npos);
                      CHECK(dump_count == 100000);
                      return true;
                  }),
              0);
}

} // namespace

namespace {

bool send_row(long faxid, const char* user, int nettype, int pages) {
    a_s_rec_v1 s{};
    s.faxid = static_cast<int>(faxid);
    my_strncpy(s.userid, user, 10);
    s.nettype = static_cast<short>(nettype);
    s.seiten = static_cast<short>(pages);
    s.errstat = 1;
    return db_put_a_s_rec_v1(&s) == 0;
}

bool about(long deadline, long seconds) {
    long left = deadline - jetzt();
    return left > seconds - 60 && left <= seconds;
}

TEST_F(Submit, RouteTimeoutsAndTheWayBack) {
    ASSERT_EQ(with_tables(dir(),
                          [this] {
                              init_config_cache();
                              CHECK(send_row(1, "hans", 1, 10));
                              CHECK(send_row(2, "hans", 4, 0));
                              CHECK(about(GetRouteTimeout(1), 28800));
                              CHECK(about(GetRouteTimeout(2), 86400));
                              CHECK(inst.put_config("ROUTE_TIME", "50"));
                              CHECK(inst.put_config("RTO_VOICE", ""));
                              init_config_cache();
                              CHECK(about(GetRouteTimeout(1), 14400));
                              CHECK(about(GetRouteTimeout(2), 43200));
                              CHECK(GetRouteTimeout(99) == 0);

                              // A job that came by routing goes back to the last host of its
                              // list, where omega must know the user ".routing".
                              CHECK(send_row(3, ".routing", 1, 1));
                              alphatest::write_file("s/3.1a", "page");
                              uint32_t w = 1 | BIT_ROUTE;
                              int ok = 0;
                              write_inf("s/3.inf", &w, 1, &ok);
                              alphatest::write_file("s/3.1m", "hostA\nhans\n5\n1000\n\n\n\n\n" +
                                                                  std::string(ROUTE_MARKER) +
                                                                  "\nalphahost\n");
                              CHECK(GetRouteTimeout(3) == 1000);
                              char log[512] = "";
                              CHECK(!CheckRouteIncoming(0, 3, "", log, sizeof log));
                              CHECK(strstr(log, ", return route undefined, "));
                              CHECK(journal(3).find("  $a_return_route_undefined:") !=
                                    std::string::npos);
                              CLIENT* c = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
                              CHECK(c != nullptr);
                              o_user ou{};
                              strcpy(ou.alphaid, "alphahost");
                              strcpy(ou.userid, ".routing");
                              bool_t* put = o_put_user_1(&ou, c);
                              qx_clnt_destroy(c);
                              CHECK(put && *put);
                              CHECK(CheckRouteIncoming(0, 3, "", log, sizeof log));
                              return true;
                          }),
              0);
}

} // namespace
