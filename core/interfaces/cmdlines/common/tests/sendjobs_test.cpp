// The send-job list as t_get_sjob_ll and a_ctl's get_sjob_ll print it: a
// job, a message-waiting command and a form neither tool knows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "proto/alpha_text.h"
#include "sendjobs.h"

namespace {

std::string printed(const a_get_sendjob_ll_o& r, const char* d, const char* tool) {
    testing::internal::CaptureStdout();
    print_sendjob_ll(&r, d, tool);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::string s_rec_line(const a_s_rec& s, const char* d) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    fprint_a_s_rec(f, &s, d);
    std::fclose(f);
    std::string line(text, size);
    std::free(text);
    return line;
}

TEST(SendJobList, EachFormAsTheToolsPrintIt) {
    a_sendjob_ll nodes[3] = {};
    nodes[0].job.vers = 0;
    a_sendjob_v0& j = nodes[0].job.a_sendjob_u.v0;
    j.s.faxid = 4711;
    std::snprintf(j.s.userid, sizeof j.s.userid, "root");
    std::snprintf(j.alphaid, sizeof j.alphaid, "alphahost");
    std::snprintf(j.tsi, sizeof j.tsi, "+49 30 1234");
    std::snprintf(j.headline, sizeof j.headline, "head");
    std::snprintf(j.cpi, sizeof j.cpi, "cpi");
    std::snprintf(j.pincode, sizeof j.pincode, "99");
    nodes[1].job.vers = 1;
    std::snprintf(nodes[1].job.a_sendjob_u.v1.command, sizeof nodes[1].job.a_sendjob_u.v1.command,
                  "MWI on");
    nodes[2].job.vers = 7;
    nodes[0].next = &nodes[1];
    nodes[1].next = &nodes[2];
    a_get_sendjob_ll_o r{&nodes[0], 3, 0};

    std::string job = std::string("alphahost") + std::string(26, ' ') + ";\n" +
                      s_rec_line(j.s, ";") + "+49 30 1234" + std::string(19, ' ') + ";head" +
                      std::string(76, ' ') + ";cpi" + std::string(17, ' ') + ";99" +
                      std::string(28, ' ') + "\n";
    std::string command = "MWI on" + std::string(74, ' ') + "\n";
    std::string head = "entries: 3\nerror code: 0\n";
    EXPECT_NE(s_rec_line(j.s, ";").find("4711"), std::string::npos);
    // theta's tool passes over a form it does not know; a_ctl names it.
    EXPECT_EQ(printed(r, ";", nullptr), head + job + command);
    EXPECT_EQ(printed(r, ";", "get_sjob_ll"),
              head + job + command + "get_sjob_ll: unknown data.selection 7");

    a_get_sendjob_ll_o none{nullptr, 0, 5};
    EXPECT_EQ(printed(none, " ", nullptr), "entries: 0\nerror code: 5\n");
}

} // namespace
