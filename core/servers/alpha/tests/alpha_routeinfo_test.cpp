// Routing info and control info on three document stores: a job passed
// from hostA to hostB to hostC, its result carried back hop by hop, a
// cycle refused, a late reply, truncated files and control lines.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "send_env.h"
#include "base/qxutil.h"
#include "routeinfo.h"
#include "server.h"

namespace {

using alphatest::with_tables;

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

// What the file transfer does with a set: the document's files under a new
// number in another store.
void carry(const std::string& from, long fromid, const std::string& to, long toid) {
    char fp[32], tp[32];
    snprintf(fp, sizeof fp, "%lx.", fromid);
    snprintf(tp, sizeof tp, "%lx.", toid);
    for (const std::string& n : names_in(from))
        if (n.rfind(fp, 0) == 0 && n.find(".kom") == std::string::npos)
            alphatest::copy_file(from + "/" + n, to + "/" + tp + n.substr(strlen(fp)));
}

bool make_job_row(long faxid, const char* user) {
    a_s_rec_v1 s{};
    s.faxid = static_cast<int>(faxid);
    my_strncpy(s.userid, user, 10);
    s.seiten = 1;
    s.nettype = 1;
    s.errstat = 1;
    return db_put_a_s_rec_v1(&s) == 0;
}

// A send job with one fax page.
bool make_job(long faxid, const char* user) {
    char page[256], inf[256];
    make_topf_page_name(0, faxid, "", 1, 0, page);
    alphatest::write_file(page, "page one");
    make_topf_inf_name(0, faxid, "", inf);
    uint32_t w = 1;
    int ok = 0;
    write_inf(inf, &w, 1, &ok);
    return ok && make_job_row(faxid, user);
}

bool copy_job(long from, long to, const char* user) {
    int count = 1;
    return cp_dok(0, from, "", &count, 0, to) && make_job_row(to, user);
}

bool kzg_has(const char* what, int times) {
    return sendtest::kzg_count(what) == times;
}

bool in_host(const char* host) {
    setenv("LOCALHOSTNAME", host, 1);
    return strcmp(localhostname(), host) == 0;
}

std::string kom_of(const std::string& spool, long* number) {
    for (const std::string& n : names_in(spool))
        if (n.size() > 4 && n.substr(n.size() - 4) == ".kom") {
            *number = strtol(n.c_str(), nullptr, 16);
            return sim::read_file(spool + "/" + n);
        }
    return "";
}

class RouteFiles : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    std::string b, c;
    void SetUp() override {
        ASSERT_TRUE(inst.setup(true));
        ASSERT_TRUE(inst.start_nue());
        for (std::string* r : {&b, &c}) {
            *r = sim::make_temp_dir();
            ASSERT_FALSE(r->empty());
            alphatest::prepare_root(*r);
        }
    }
    void TearDown() override {
        inst.teardown();
        sim::remove_tree(b);
        sim::remove_tree(c);
    }
    std::string a_dir() const { return inst.root + "/alpha"; }
};

TEST_F(RouteFiles, AJobGoesAToBToCAndItsReplyComesBackHopByHop) {
    std::string adir = a_dir(), bdir = b + "/alpha", cdir = c + "/alpha";
    ASSERT_EQ(with_tables(
                  adir,
                  [] {
                      CHECK(in_host("hostA"));
                      CHECK(make_job(5, "hans"));
                      // One entry and one syntax line.
                      alphatest::write_file("s/5.1n", "HEADLINE=Invoice\nno equals here\n");
                      uint32_t w = 1 | BIT_CONTROL;
                      int ok = 0;
                      write_inf("s/5.inf", &w, 1, &ok);
                      ControlList l = GetControlInfo(0, 5, "");
                      CHECK(l.size() == 1 && l[0].first == "HEADLINE" && l[0].second == "Invoice");
                      CHECK(kzg_has("syntax error in \"s/5.1n\" : no equals here", 1));
                      CHECK(copy_job(5, 6, "hans"));
                      Topf_Log("old journal", 0, "", 6);
                      WriteRouteInfo(6, 5, "hans", "hostB", &ok);
                      CHECK(ok == 1);
                      RouteInfo info;
                      CHECK(read_route_info("s/6.1m", &info));
                      CHECK(info.origin == "hostA" && info.user == "hans" && info.source == 5 &&
                            info.hosts.empty());
                      // No omega: the defaults, one page of 1800 s.
                      long left = info.timeout - jetzt();
                      CHECK(left > 5400 - 60 && left <= 5400);
                      CHECK(info.middle.size() == 4 && info.middle[1] == "Invoice");
                      CHECK(control_value(GetControlInfo(0, 6, ""), "HEADLINE") == "Invoice");
                      CHECK(access("s/6.log", F_OK) != 0);
                      CHECK(!CheckRouteTimeout(6));
                      return true;
                  }),
              0);
    carry(adir + "/s", 6, bdir + "/s", 32);
    ASSERT_EQ(with_tables(bdir,
                          [] {
                              CHECK(in_host("hostB"));
                              CHECK(make_job_row(32, ".routing"));
                              int ok = 0;
                              CHECK(copy_job(32, 33, ".routing"));
                              WriteRouteInfo(33, 32, ".routing", "hostC", &ok);
                              CHECK(ok == 1);
                              RouteInfo info;
                              CHECK(read_route_info("s/21.1m", &info));
                              CHECK(info.origin == "hostA" && info.hosts.size() == 1 &&
                                    info.hosts[0] == "hostB");
                              // Back to the origin, or to this host: a cycle.
                              CHECK(copy_job(32, 34, ".routing"));
                              WriteRouteInfo(34, 32, ".routing", "hostA", &ok);
                              CHECK(ok == 0);
                              WriteRouteInfo(34, 32, ".routing", "hostB", &ok);
                              CHECK(ok == 0);
                              CHECK(kzg_has("cycle detected, host=hostA, ", 1));
                              return true;
                          }),
              0);
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return sim::read_file(inst.root + "/records").find("$a_route_cycle:: hostA") !=
                   std::string::npos;
        },
        10));
    carry(bdir + "/s", 33, cdir + "/s", 48);
    ASSERT_EQ(with_tables(cdir,
                          [] {
                              CHECK(in_host("hostC"));
                              CHECK(make_job_row(48, ".routing"));
                              RouteInfo info;
                              CHECK(read_route_info("s/30.1m", &info));
                              CHECK(info.origin == "hostA" && info.hosts.size() == 1 &&
                                    info.hosts[0] == "hostB");
                              a_s_rec_new rec{};
                              rec.vers = 1;
                              rec.a_s_rec_new_u.v1.faxid = 48;
                              strcpy(rec.a_s_rec_new_u.v1.userid, ".routing");
                              rec.a_s_rec_new_u.v1.errstat = 5;
                              int ok = 0;
                              WriteRouteReply(&rec, 0, 48, &ok);
                              CHECK(ok == 1);
                              return true;
                          }),
              0);
    long n1 = 0;
    std::string kom = kom_of(c + "/gamma/s", &n1);
    ASSERT_EQ(kom.rfind("hostB\nalpha\n\nreply_pass\n    1\n        48\n.routing  \n", 0), 0u)
        << kom;
    ASSERT_TRUE(names_in(c + "/gamma/s").size() >= 3); // pages, list, routing info, log, kom
    carry(c + "/gamma/s", n1, b + "/gamma/e", n1);
    ASSERT_EQ(with_tables(bdir,
                          [n1] {
                              CHECK(in_host("hostB"));
                              RouteInfo info;
                              char path[256];
                              route_info_name(4, n1, "", path);
                              CHECK(read_route_info(path, &info));
                              CHECK(info.hosts.empty());
                              a_s_rec_new rec{};
                              rec.vers = 1;
                              rec.a_s_rec_new_u.v1.faxid = 48;
                              int ok = 0;
                              WriteRouteReply(&rec, 4, n1, &ok);
                              CHECK(ok == 1);
                              return true;
                          }),
              0);
    long n2 = 0;
    kom = kom_of(b + "/gamma/s", &n2);
    ASSERT_EQ(kom.rfind("hostA\nalpha\n\nreply_dest\n", 0), 0u) << kom;
    carry(b + "/gamma/s", n2, inst.root + "/gamma/e", n2);
    ASSERT_EQ(
        with_tables(adir,
                    [n2] {
                        CHECK(in_host("hostA"));
                        long src = 0;
                        char user[11];
                        bool late = true;
                        CHECK(AppendRouteReply(4, n2, &src, user, &late));
                        CHECK(src == 5 && strcmp(user, "hans") == 0 && !late);
                        std::string log = sim::read_file("s/5.log");
                        CHECK(log.find("$a_quote_reply.begin:") != std::string::npos);
                        CHECK(log.find("$a_route_return:: hostC --> hostB") != std::string::npos);
                        CHECK(log.find("$a_route_return:: hostB --> hostA") != std::string::npos);
                        CHECK(log.find("$a_reply_too_late:") == std::string::npos);
                        // Two hours after the time-out: late.
                        char path[256];
                        route_info_name(4, n2, "", path);
                        RouteInfo info;
                        CHECK(read_route_info(path, &info));
                        info.timeout = jetzt() - 7200;
                        CHECK(write_route_info(path, info));
                        CHECK(AppendRouteReply(4, n2, &src, user, &late));
                        CHECK(late);
                        CHECK(sim::read_file("s/5.log").find("$a_reply_too_late:") !=
                              std::string::npos);
                        // A reply for another origin is not ours.
                        info.origin = "hostX";
                        CHECK(write_route_info(path, info));
                        CHECK(!AppendRouteReply(4, n2, &src, user, &late));
                        return true;
                    }),
        0);
}

TEST_F(RouteFiles, TruncatedFilesAndControlValues) {
    ASSERT_EQ(with_tables(a_dir(),
                          [] {
                              CHECK(in_host("hostA"));
                              CHECK(make_job(7, "hans"));
                              char log[512] = "";
                              CHECK(!CheckRouteIncoming(0, 7, "", log, sizeof log));
                              CHECK(strstr(log, "missing route file \"s/7.1m\""));
                              alphatest::write_file("s/7.1m", "hostA\nhans\n5\n");
                              uint32_t w = 1 | BIT_ROUTE;
                              int ok = 0;
                              write_inf("s/7.inf", &w, 1, &ok);
                              CHECK(!CheckRouteCycle("s/7.1m", "hostX"));
                              CHECK(!CheckRouteTimeout(7));
                              CHECK(!CheckRouteIncoming(0, 7, "", log, sizeof log));
                              alphatest::write_file("s/7.1m", "hostA\nhans\n5\n100\nt\nh\nc\np\n" +
                                                                  std::string(ROUTE_MARKER) + "\n");
                              CHECK(CheckRouteTimeout(7));
                              CHECK(CheckRouteCycle("s/7.1m", "hostX"));
                              CHECK(!CheckRouteCycle("s/7.1m", "hostA"));

                              // Values cannot add lines; the file is replaced whole.
                              ControlList l;
                              CHECK(InsertControlEntry(&l, "HEADLINE", "a\nPINCODE=1", false));
                              CHECK(!InsertControlEntry(&l, "HEADLINE", "b", false));
                              CHECK(InsertControlEntry(&l, "TSI", "t", false));
                              CHECK(l[0].first == "TSI");
                              CHECK(WriteControlInfo(0, 7, "", l));
                              CHECK(sim::read_file("s/7.1n") == "TSI=t\nHEADLINE=a PINCODE=1\n");
                              ControlList back = GetControlInfo(0, 7, "");
                              CHECK(back.size() == 2 && control_value(back, "PINCODE").empty());
                              CHECK(names_in("s").size() ==
                                    4); // 7.1a 7.1m 7.1n 7.inf, no temporary file
                              std::string longline = "PINCODE=" + std::string(90, '9');
                              alphatest::write_file("s/7.1n", longline + "\nCPI=x\n");
                              back = GetControlInfo(0, 7, "");
                              CHECK(back.size() == 1 && back[0].first == "CPI");
                              CHECK(kzg_has("PINCODE=****", 1));
                              CHECK(!kzg_has("99999", 1));

                              ClearPagesExceptRouteInfo(0, 7);
                              uint32_t words[INF_MAX_PAGES];
                              int n = 0;
                              read_inf("s/7.inf", words, &n);
                              CHECK(n == 1 && words[0] == BIT_ROUTE);
                              CHECK(access("s/7.1a", F_OK) != 0 && access("s/7.1n", F_OK) != 0);
                              CHECK(access("s/7.1m", F_OK) == 0);
                              return true;
                          }),
              0);
}

} // namespace
