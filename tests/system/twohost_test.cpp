// Two hosts of one installation in network namespaces, sharing hostA's
// omega: a received fax that hostA's spool names for hostB reaches hostB's
// alpha by the route of hostB's line, and hostB's reply to a job that hostA
// routed books that job at hostA.
#include "alpha_env.h"
#include "send_env.h"
#include "base/qxutil.h"
#include "proto/alpha_text.h"
#include "routeinfo.h"
#include "server.h"
#include "nethosts.h"

namespace {

using sys_test::TransferHost;
using sys_test::NetHosts;

std::string page_in(const TransferHost& h, const std::string& bytes) {
    for (const std::string& n : h.names("alpha/e"))
        if (n.size() > 3 && n.substr(n.size() - 3) == ".1a" &&
            sim::read_file(h.path("alpha/e/" + n)) == bytes)
            return n;
    return "";
}

bool spool_empty(const TransferHost& h) {
    for (const std::string& n : h.names("gamma/s"))
        if (n.find(".kom") != std::string::npos || n.find(".1") != std::string::npos) return false;
    return true;
}

// A job of hans at hostA, routed away and waiting for its reply.
bool waiting_job(const TransferHost& a) {
    return alphatest::with_tables(a.path("alpha"), [] {
               a_s_rec_v1 s{};
               s.faxid = 5;
               my_strncpy(s.userid, "hans", 10);
               s.seiten = 1;
               s.errstat = 12;
               s.sollrepc = 3;
               s.nextzeit = static_cast<int>(jetzt() + 3600);
               return db_put_a_s_rec_v1(&s) == 0;
           }) == 0;
}

// The reply set as hostB's routing writes it once the job was sent there.
void commit_reply(const TransferHost& b, const std::string& id) {
    std::string s = b.path("gamma/s/");
    long number = strtol(id.c_str(), nullptr, 16);
    RouteInfo info;
    info.origin = "hostA";
    info.user = "hans";
    info.source = 5;
    info.timeout = jetzt() + 600;
    char name[64];
    MakePageFn(name, number, 1, CODE_ROUTE);
    write_route_info((s + name).c_str(), info);
    uint32_t w = BIT_ROUTE;
    int ok = 0;
    write_inf((s + id + ".inf").c_str(), &w, 1, &ok);
    alphatest::write_file(s + id + ".log", "sent by hostB\n");
    a_s_rec_new r{};
    r.vers = 1;
    a_s_rec_v1& v = r.a_s_rec_new_u.v1;
    v.faxid = 3;
    my_strncpy(v.userid, ".routing", 10);
    v.errstat = 5;
    v.seitenok = 1;
    v.dauer = 30;
    my_strncpy(v.alphaid_xmt, "hostB", 35);
    my_strncpy(v.lineid_xmt, "L1", 10);
    write_reply_kom(&r, "hostA", (s + id + ".tmp").c_str(), 1);
    rename((s + id + ".tmp").c_str(), (s + id + ".kom").c_str());
}

TEST(TwoHost, ASetReachesTheOtherAlphaAndItsReplyBooksTheJob) {
    NetHosts two({"hostA", "hostB"});
    if (!two.usable()) GTEST_SKIP() << "network namespaces need root";
    TransferHost& a = two[0];
    TransferHost& b = two[1];
    // One omega for both, on hostA; each host with a line of its own.
    b.line = "L2";
    b.omega_name = "hostA";
    b.omega_addr = two.net.ips[0];
    ASSERT_TRUE(waiting_job(a));
    ASSERT_TRUE(two.start()) << a.failure << b.failure;
    ASSERT_EQ(b.put_route("R1", "hostB", "anna"), "");

    a.commit("3f1", {{".1a", "for hostB"}, {".inf", std::string("\0\0\0\1", 4)}},
             "hostB\nalpha\n\nempfang\n\n0\n5\n1\n\n+49 30 1234\n12\nL2\n1700000000\n");
    commit_reply(b, "4a1");
    ASSERT_TRUE(sim::wait_for([&] { return spool_empty(a) && spool_empty(b); }, 45))
        << testing::PrintToString(a.names("gamma/s")) << testing::PrintToString(b.names("gamma/s"))
        << b.logbuch("gamma/e") << a.logbuch("gamma/e");
    EXPECT_NE(page_in(b, "for hostB"), "") << b.logbuch();
    EXPECT_NE(b.logbuch().find("ag_Receive ("), std::string::npos);
    EXPECT_NE(a.logbuch().find("ag_Reply ("), std::string::npos) << a.logbuch();

    a.stop();
    EXPECT_EQ(alphatest::with_tables(a.path("alpha"),
                                     [] {
                                         a_s_rec_new r{};
                                         char msg[256] = "";
                                         CHECK(db_attach_s_rec(5, "FAXADM", &r, msg, sizeof msg) ==
                                               0);
                                         const a_s_rec_v1& s = r.a_s_rec_new_u.v1;
                                         CHECK(s.errstat == 5);
                                         CHECK(strcmp(s.alphaid_xmt, "hostB") == 0);
                                         return true;
                                     }),
              0);
}

} // namespace
