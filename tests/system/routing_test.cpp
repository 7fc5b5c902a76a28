// Routing between document servers on hosts in network namespaces: a job
// of hostA whose zone is routed goes to the next server, whose line (the
// test, through procedures 1009 and 1010) sends it; the result comes back
// hop by hop and ends hostA's job with the sending server's station id and
// journal.
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "base/qxutil.h"
#include "routeinfo.h"
#include "send_env.h"
#include "server.h"
#include "stdenv/pagelist.h"
#include "nethosts.h"

namespace {

using sys_test::NetHosts;
using sys_test::TransferHost;

// A fax job of hans at the host, due when it starts: one page
// to a number of zone 7.
bool seed_job(const TransferHost& h, long faxid, const char* number = "0701234") {
    return alphatest::with_tables(h.path("alpha"), [faxid, number] {
               a_s_rec_new r{};
               r.vers = 1;
               a_s_rec_v1& s = r.a_s_rec_new_u.v1;
               s.faxid = static_cast<int>(faxid);
               my_strncpy(s.userid, "hans", 10);
               s.seiten = 1;
               s.sollrepc = 3;
               s.nettype = 1;
               s.prio = 100;
               s.nextzeit = static_cast<int>(jetzt());
               s.timeout = static_cast<int>(jetzt() + 86400);
               my_strncpy(s.empfnr, number, 30);
               char path[256];
               uint32_t w = 1;
               int ok = 0;
               write_inf(make_topf_inf_name(0, faxid, "hans", path), &w, 1, &ok);
               alphatest::write_file(make_topf_page_name(0, faxid, "hans", 1, 0, path),
                                     "page of job " + std::to_string(faxid));
               return ok != 0 && db_put_a_s_rec_new(&r) == 0;
           }) == 0;
}

// omega's entries of a host: zone 7 and its route, and the routing users
// of the hosts it talks to.
void routes(TransferHost& h, const std::string& route7, std::vector<std::string> peers) {
    h.before_alpha = [&h, route7, peers] {
        std::string r = h.put_config("DEST0", "FAX:A07,7");
        if (r.empty() && !route7.empty()) r = h.put_config("ROUTE7", route7);
        for (const std::string& p : peers)
            if (r.empty()) r = h.put_user(p, ".routing");
        return r;
    };
}

// The host's line asks for a fax job: its number, 0 when none came.
long line_takes(const TransferHost& h) {
    std::string got = h.in([] {
        CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        if (!c) return std::string("0");
        a_get_sendjob_ll_i in = sendtest::fax_request("L1");
        a_get_sendjob_ll_o* o = a_get_sendjob_ll_1(&in, c);
        long faxid = 0;
        if (o && o->retcode == 0 && o->list && o->list->job.vers == 0)
            faxid = o->list->job.a_sendjob_u.v0.s.faxid;
        qx_clnt_destroy(c);
        return std::to_string(faxid);
    });
    return atol(got.c_str());
}

long wait_for_job(const TransferHost& h) {
    long faxid = 0;
    sim::wait_for([&] { return (faxid = line_takes(h)) > 0; }, 60);
    return faxid;
}

// The line reports the job sent, with its station id.
std::string line_reports(const TransferHost& h, long faxid, const char* tsi) {
    return h.call(ALPHA_PROG_BASE, [&](CLIENT* c) {
        a_put_s_stat_new_i in{};
        in.vers = 1;
        a_put_s_stat_i_v1& r = in.a_put_s_stat_new_i_u.v1;
        r.faxid = static_cast<int>(faxid);
        r.errstat = 5;
        r.seitenok = 1;
        r.istrepc = 1;
        r.dauer = 40;
        r.istzeit = static_cast<int>(time(nullptr));
        my_strncpy(r.empftsi, tsi, 20);
        short* ok = a_put_s_stat_new_1(&in, c);
        return ok != nullptr && *ok == 0;
    });
}

// The names of a send job's files at a host without buckets: "s/<number>"
// and the ending.
std::string send_file(const TransferHost& h, long faxid, const char* ending) {
    char name[64];
    MakePageFn(name, faxid, 1, CODE_ROUTE);
    std::string stem(name, strchr(name, '.'));
    return h.path("alpha/s/" + stem + ending);
}

std::string route_info_path(const TransferHost& h, long faxid) {
    return send_file(h, faxid, ".1m");
}

std::string journal(const TransferHost& h, long faxid) {
    return sim::read_file(send_file(h, faxid, ".log"));
}

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// The row of a job at the stopped host (errstat -1 when there is none).
a_s_rec_v1 row_at(const TransferHost& h, long faxid) {
    a_s_rec_v1 out{};
    out.errstat = -1;
    std::string file = h.path("row.out");
    alphatest::with_tables(h.path("alpha"), [&] {
        a_s_rec_new r{};
        char msg[256] = "";
        if (db_attach_s_rec(faxid, "FAXADM", &r, msg, sizeof msg) == 0)
            alphatest::write_file(file,
                                  std::string(reinterpret_cast<const char*>(&r.a_s_rec_new_u.v1),
                                              sizeof(a_s_rec_v1)));
        return true;
    });
    std::string bytes = sim::read_file(file);
    if (bytes.size() == sizeof out) memcpy(&out, bytes.data(), sizeof out);
    unlink(file.c_str());
    return out;
}

TEST(TwoHost, ARoutedJobIsSentByTheOtherServerAndItsReplyEndsTheJob) {
    NetHosts two({"hostA", "hostB"});
    if (!two.usable()) GTEST_SKIP() << "network namespaces need root";
    ASSERT_TRUE(seed_job(two[0], 5));
    ASSERT_TRUE(seed_job(two[0], 6, "0701235"));
    routes(two[0], "hostB", {"hostB"});
    routes(two[1], "", {"hostA"});
    ASSERT_TRUE(two.start()) << two[0].failure << two[1].failure;

    // Both jobs arrive at hostB as temporary jobs of its routing user.
    long first = wait_for_job(two[1]);
    long second = wait_for_job(two[1]);
    ASSERT_GT(first, 0) << two[0].logbuch() << two[1].logbuch();
    ASSERT_GT(second, 0) << two[1].logbuch();
    RouteInfo info1, info2;
    ASSERT_TRUE(read_route_info(route_info_path(two[1], first).c_str(), &info1))
        << route_info_path(two[1], first) << testing::PrintToString(two[1].names("alpha/s"));
    ASSERT_TRUE(read_route_info(route_info_path(two[1], second).c_str(), &info2));
    EXPECT_EQ(info1.origin, "hostA");
    long on_time = info1.source == 5 ? first : second;
    long late = on_time == first ? second : first;

    // The one sent in time ends job 5 at hostA.
    ASSERT_EQ(line_reports(two[1], on_time, "+49 30 999"), "");
    ASSERT_TRUE(sim::wait_for([&] { return has(journal(two[0], 5), "$a_quote_reply.end:"); }, 60))
        << journal(two[0], 5) << two[1].logbuch() << two[0].logbuch();
    std::string j = journal(two[0], 5);
    EXPECT_TRUE(has(j, ": $a_dispatch.routed_to:: .routing@hostB")) << j;
    size_t begin = j.find("$a_quote_reply.begin:"), end = j.find("$a_quote_reply.end:");
    ASSERT_LT(begin, end);
    // hostB's journal of the job, quoted.
    EXPECT_TRUE(has(j.substr(begin, end - begin), "$a_gamma.routed_doc_rcv: : hostB")) << j;
    EXPECT_TRUE(has(j.substr(begin, end - begin), "$a_dispatch.sending_via_line:: L1")) << j;

    // The other one reports after its deadline and the hour of grace.
    RouteInfo overdue;
    ASSERT_TRUE(read_route_info(route_info_path(two[1], late).c_str(), &overdue));
    overdue.timeout = time(nullptr) - 3700;
    ASSERT_TRUE(write_route_info(route_info_path(two[1], late).c_str(), overdue));
    ASSERT_EQ(line_reports(two[1], late, "+49 30 999"), "");
    ASSERT_TRUE(sim::wait_for([&] { return has(journal(two[0], 6), "$a_reply_too_late:"); }, 60))
        << journal(two[0], 6) << two[0].logbuch();

    two[0].stop();
    two[1].stop();
    a_s_rec_v1 s = row_at(two[0], 5);
    EXPECT_EQ(s.errstat, 5);
    EXPECT_STREQ(s.empftsi, "+49 30 999");
    EXPECT_STREQ(s.alphaid_xmt, "hostB");
    // The late answer books nothing: job 6 still waits.
    EXPECT_EQ(row_at(two[0], 6).errstat, 12);
    // hostB's temporary jobs are gone.
    EXPECT_EQ(row_at(two[1], on_time).errstat, -1);
    EXPECT_EQ(row_at(two[1], late).errstat, -1);
}

TEST(TwoHost, ThreeHostsAnswerHopByHopAndARouteBackIsACycle) {
    NetHosts three({"hostA", "hostB", "hostC"});
    if (!three.usable()) GTEST_SKIP() << "network namespaces need root";
    ASSERT_TRUE(seed_job(three[0], 5));
    routes(three[0], "hostB", {"hostB"});
    routes(three[1], "hostC", {"hostA", "hostC"});
    // hostC would send zone 7 back to where the job came from.
    routes(three[2], "hostA", {"hostA", "hostB"});
    ASSERT_TRUE(three.start()) << three[0].failure << three[1].failure << three[2].failure;

    long at_c = wait_for_job(three[2]);
    ASSERT_GT(at_c, 0) << three[0].logbuch() << three[1].logbuch() << three[2].logbuch();
    EXPECT_TRUE(has(three[2].logbuch(), "cycle detected, host=hostA")) << three[2].logbuch();
    EXPECT_TRUE(has(three[2].logbuch(), "route1 invalid, ")) << three[2].logbuch();
    ASSERT_EQ(line_reports(three[2], at_c, "+49 40 777"), "");
    ASSERT_TRUE(sim::wait_for([&] { return has(journal(three[0], 5), "$a_quote_reply.end:"); }, 90))
        << journal(three[0], 5) << three[1].logbuch() << three[2].logbuch();
    EXPECT_TRUE(has(three[1].logbuch(), "cancel temp job, ")) << three[1].logbuch();
    EXPECT_TRUE(has(three[1].logbuch(), "WriteRouteReply (e,")) << three[1].logbuch();

    three[0].stop();
    a_s_rec_v1 s = row_at(three[0], 5);
    EXPECT_EQ(s.errstat, 5);
    EXPECT_STREQ(s.empftsi, "+49 40 777");
    EXPECT_STREQ(s.alphaid_xmt, "hostC");
}

TEST(TransferOneHost, AJobToAnInternalNumberReachesTheUsersInTray) {
    TransferHost h("localhost", sim::free_port_base(8));
    ASSERT_TRUE(seed_job(h, 5, "0999123"));
    h.before_alpha = [&h] {
        std::string r = h.put_config("SPECDIAL1", "A0999=V1");
        if (!r.empty()) return r;
        // The incoming routes of the number: asked by the sender (as the
        // sender's address on any line) and by the receiving alpha (as the
        // routing address of the set).
        return h.call(OMEGA_PROG_BASE, [](CLIENT* c) {
            bool all = true;
            for (int i = 0; i < 2; i++) {
                o_route_new route{};
                route.vers = 1;
                o_route_v1& v = route.o_route_new_u.v1;
                my_strncpy(v.routeid, i == 0 ? "R8" : "R9", 10);
                my_strncpy(i == 0 ? v.absender : v.lineid, "1123", 20);
                my_strncpy(v.alphaid, "localhost", 35);
                my_strncpy(v.userid, "grete", 10);
                short* ok = o_put_route_new_1(&route, c);
                all = all && ok != nullptr && *ok == 0;
            }
            return all;
        });
    };
    ASSERT_TRUE(h.start()) << h.failure;
    std::string page;
    ASSERT_TRUE(sim::wait_for(
        [&] {
            for (const std::string& n : h.names("alpha/e"))
                if (n.size() > 3 && n.substr(n.size() - 3) == ".1a" &&
                    sim::read_file(h.path("alpha/e/" + n)) == "page of job 5")
                    page = h.path("alpha/e/" + n);
            return !page.empty();
        },
        60))
        << h.logbuch() << h.logbuch("gamma/e");
    std::string log = sim::read_file(page.substr(0, page.size() - 3) + ".log");
    EXPECT_TRUE(has(log, "$a_dispatch.internal_send")) << log;
    EXPECT_TRUE(has(log, "grete@localhost")) << log;
    EXPECT_TRUE(has(h.logbuch(), "SendInternal (1123) : gamma(")) << h.logbuch();
    h.stop();
    a_s_rec_v1 s = row_at(h, 5);
    EXPECT_EQ(s.errstat, 5);
    EXPECT_STREQ(s.empftsi, "<1123>");
}

} // namespace
