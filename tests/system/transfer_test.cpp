// Transfer sets between real servers: a received fax committed in gamma/s
// is carried by gamma_client to gamma_server and taken by alpha into its
// receive area; a bar code beats the route; with omega away the set waits
// and arrives once omega is back; hostile names from a probe move nothing.
#include <regex>
#include <sstream>

#include "transferhost.h"

namespace {

using sys_test::TransferHost;

std::string receive_kom(const std::string& host, const std::string& barcode = "") {
    std::string k = host + "\nalpha\n\nempfang\n\n0\n5\n1\n\n+49 30 1234\n12\nL1\n1700000000\n";
    return barcode.empty() ? k : k + barcode + "\n";
}

std::vector<std::pair<std::string, std::string>> fax(const std::string& page) {
    return {{".1a", page}, {".inf", std::string("\0\0\0\1", 4)}};
}

bool set_left(const TransferHost& h, const std::string& dir, const std::string& id) {
    for (const std::string& n : h.names(dir))
        if (n.rfind(id + ".", 0) == 0) return true;
    return false;
}

// The receive area's page with these bytes: its path, or "".
std::string page_in(const TransferHost& h, const std::string& bytes) {
    for (const std::string& n : h.names("alpha/e"))
        if (n.size() > 3 && n.substr(n.size() - 3) == ".1a" &&
            sim::read_file(h.path("alpha/e/" + n)) == bytes)
            return h.path("alpha/e/" + n);
    return "";
}

std::string journal_of(const std::string& page) {
    return sim::read_file(page.substr(0, page.size() - 3) + ".log");
}

TEST(TransferOneHost, ReceivedFaxReachesAlphaAndWaitsWhileOmegaIsAway) {
    TransferHost h("localhost", sim::free_port_base(8));
    ASSERT_TRUE(h.start()) << h.failure;
    ASSERT_EQ(h.put_route("R1", "localhost", "anna"), "");
    ASSERT_EQ(h.put_user("localhost", "otto", "4711"), "");
    h.commit("1a2b", fax("route page"), receive_kom("localhost"));
    h.commit("1a2c", fax("barcode page"), receive_kom("localhost", "4711"));
    h.commit("1a2e", fax("unknown code"), receive_kom("localhost", "999"));
    ASSERT_TRUE(sim::wait_for(
        [&] {
            return !set_left(h, "gamma/s", "1a2b") && !set_left(h, "gamma/s", "1a2c") &&
                   !set_left(h, "gamma/s", "1a2e");
        },
        25))
        << testing::PrintToString(h.names("gamma/s")) << h.logbuch("gamma/e");

    std::string routed = page_in(h, "route page");
    ASSERT_FALSE(routed.empty()) << testing::PrintToString(h.names("alpha/e")) << h.logbuch();
    std::string expected = h.path("expected.1a");
    std::ofstream(expected) << "route page";
    EXPECT_EQ(sim::run({"cmp", expected, routed}).first, 0);
    EXPECT_TRUE(
        std::regex_search(h.logbuch(), std::regex(R"(ag_Receive \([0-9a-f]+\.kom\) : .*ok\n)")))
        << h.logbuch();
    EXPECT_NE(journal_of(routed).find("$a_gamma.routed_to: : anna@localhost"), std::string::npos);
    std::string barcode = page_in(h, "barcode page");
    ASSERT_FALSE(barcode.empty());
    EXPECT_NE(journal_of(barcode).find("$a_gamma.routed_to: : otto@localhost"), std::string::npos)
        << journal_of(barcode);
    std::string unknown = journal_of(page_in(h, "unknown code"));
    EXPECT_NE(unknown.find("$a_barcode_not_registered: : 999"), std::string::npos) << unknown;
    EXPECT_NE(unknown.find("$a_gamma.routed_to: : anna@localhost"), std::string::npos);
    for (const std::string& n : h.names("gamma/e"))
        EXPECT_EQ(n.find(".kom"), std::string::npos) << n << " left in gamma/e";

    // omega away: the sender hands the set over, gamma keeps it marked.
    ASSERT_EQ(h.lambda_server(false, "omega"), "");
    h.commit("1a2d", fax("late page"), receive_kom("localhost"));
    ASSERT_TRUE(sim::wait_for([&] { return !set_left(h, "gamma/s", "1a2d"); }, 25));
    auto marked = [&] {
        for (const std::string& n : h.names("gamma/e"))
            if (n.size() > 6 && n.substr(n.size() - 6) == ".again") return true;
        return false;
    };
    EXPECT_TRUE(marked()) << testing::PrintToString(h.names("gamma/e"));
    EXPECT_EQ(page_in(h, "late page"), "");
    // omega back: the next offer (here the start of gamma) brings it in.
    ASSERT_EQ(h.lambda_server(true, "omega"), "");
    ASSERT_EQ(h.lambda_server(false, "gamma"), "");
    ASSERT_EQ(h.lambda_server(true, "gamma"), "");
    EXPECT_TRUE(sim::wait_for([&] { return !page_in(h, "late page").empty(); }, 20))
        << h.logbuch("gamma/e") << h.logbuch();
    // gamma clears its mark once alpha has answered for the set, which may
    // be just after the page shows in alpha.
    EXPECT_TRUE(sim::wait_for([&] { return !marked(); }, 10))
        << testing::PrintToString(h.names("gamma/e"));
}

TEST(TransferOneHost, HostileSetNamesFromAProbeChangeNothing) {
    TransferHost h("localhost", sim::free_port_base(8));
    ASSERT_TRUE(h.start()) << h.failure;
    std::string e = h.path("gamma/e/");
    std::ofstream(e + "1b.kom") << receive_kom("localhost");
    std::ofstream(e + "1b.1a") << "page";
    std::ofstream(e + "1b.inf") << std::string("\0\0\0\1", 4);
    std::string sums = "cd " + e + " && sha1sum $(ls | grep -Ev '^(logbuch|.*\\.(out|err))$') " +
                       h.path("etc/config") + " && ls " + h.path("alpha/e");
    std::string before = sim::run({"sh", "-c", sums}).second;
    std::string outside = sim::outside_address();
    auto [status, out] = sim::run({"python3", QX_INTAKE_PROBE, std::to_string(h.base),
                                   std::to_string(ALPHA_PROG_BASE + h.offset), "1b",
                                   outside.empty() ? "-" : outside});
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(sim::run({"sh", "-c", sums}).second, before);
    EXPECT_NE(h.logbuch().find("a_gamma (1b.kom) : illegal file name (../../etc/config), not ok"),
              std::string::npos)
        << h.logbuch();
}

} // namespace
