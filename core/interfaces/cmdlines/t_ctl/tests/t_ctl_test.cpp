// theta's tools, n_ctl and the small server tools against real servers
// started through lambda; hostcheck and p_log_put on their own.
#include <sys/stat.h>

#include "tool_run.h"

namespace {

using tools_test::Result;
using tools_test::ToolRoot;

// Each test gets its own installation with lambda, nue and theta running. The assertions in SetUp
// keep a test body from running when one of them did not come up.
struct ThetaTools : testing::Test {
    ToolRoot in;
    void SetUp() override {
        ASSERT_GT(in.base, 0);
        // omega names this host as theta's; lambda asks it at the start.
        sys_test::seed_omega(in, false, true, {});
        ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
        ASSERT_TRUE(in.up("nue"));
        ASSERT_TRUE(in.up("theta")) << in.tool("l_ctl", {"translog"}).out;
    }
};

TEST_F(ThetaTools, FlagsStoredShownAndDeleted) {
    Result put = in.tool("t_ctl", {"put_flag", "grp", "7", "12:00", "hello"});
    ASSERT_EQ(put.status, 0) << put.err;
    Result got = in.tool("t_ctl", {"get_flag", "grp", "7"});
    EXPECT_EQ(got.status, 0) << got.err;
    // Group, id, the time of today at noon, the text.
    ASSERT_EQ(got.out.size(), std::string("grp                 7 dd.mm.yy 12:00:00 hello\n").size())
        << got.out;
    // Characters 22 to 30 hold today's date and a blank and are left out of the comparison. The
    // size was asserted first, since substr(31) throws on a shorter string.
    EXPECT_EQ(got.out.substr(0, 22), "grp                 7 ");
    EXPECT_EQ(got.out.substr(31), "12:00:00 hello\n");

    // Run under the command's own name this time, while the calls above go through t_ctl.
    Result none = in.tool("t_get_flag", {"grp", "8"});
    EXPECT_EQ(none.status, 5);
    // The empty flag: id 0, time 0, no text.
    EXPECT_EQ(none.out.substr(10, 12), "          0 ") << none.out;
    EXPECT_EQ(none.out.substr(none.out.size() - 2), " \n") << none.out;

    ASSERT_EQ(in.tool("t_put_flag", {"grp", "9", "13"}).status, 0);
    // Flags 7 and 9 make two; asking for the unknown flag 8 must not have created one. The time
    // "13" alone means the full hour.
    Result list = in.tool("t_get_fl_ll", {"grp"});
    EXPECT_EQ(list.out.substr(0, list.out.find('\n')), "2 flags set!");
    // Three arguments store a line feed as the text.
    EXPECT_NE(list.out.find("13:00:00 \n\n"), std::string::npos) << list.out;

    // The usage texts are expected to name the command word, not t_ctl. The message is searched
    // for within the error output, so further usage lines may follow it.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {{"del_flag", "grp", "x"}, 4, "t_del_flag : illegal ID\n"},
        {{"del_flag", "grp", "77"}, 5, "t_del_flag : unknown flag!\n"},
        {{"del_flag", "grp"}, 35, "usage : del_flag group flagid\n"},
        {{"put_flag", "grp", "1", "noon"}, 5, "illegal time!\n"},
        {{"get_flag", "-?"}, 35, "usage : get_flag group flagid\n"},
    };
    for (const auto& c : cases) {
        Result r = in.tool("t_ctl", c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[0] << ": " << r.err;
    }
    EXPECT_EQ(in.tool("t_ctl", {"del_flag", "grp", "7"}).status, 0);
    // A deleted flag has to look the same as one that was never stored.
    EXPECT_EQ(in.tool("t_ctl", {"get_flag", "grp", "7"}).status, 5);
}

TEST_F(ThetaTools, NewsFlagsAndSendJobRequests) {
    Result news = in.tool("t_set_new", {"grp", "1", "a", "33", "b"});
    ASSERT_EQ(news.status, 0) << news.err;
    Result flags = in.tool("t_get_fl_ll", {"grp"});
    EXPECT_EQ(flags.out.substr(0, flags.out.find('\n')), "2 flags set!") << flags.out;
    Result announced = in.tool("t_get_fl_ll", {"news"});
    // Ids 1 and 33 share bit 1, so the mask is 2 although the group holds two flags.
    EXPECT_NE(announced.out.find(" grp^2\n"), std::string::npos) << announced.out;

    Result bad = in.tool("t_set_new", {"grp2", "4", "c", "123", "d"});
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find("error : <id> = '123'"), std::string::npos);
    // Flag 4 went in before 123 was refused for having three characters, which leaves exactly one
    // flag in the group.
    EXPECT_EQ(in.tool("t_get_fl_ll", {"grp2"}).out.substr(0, 12), "1 flags set!");
    // "x" passes the length check but is no number, hence 2 and not 3.
    EXPECT_EQ(in.tool("t_set_new", {"grp2", "x", "c"}).status, 2);

    Result sj = in.tool("t_get_sjob_ll", {}, "1\n");
    EXPECT_EQ(sj.status, 35);
    EXPECT_NE(sj.err.find("illegal input syntax !"), std::string::npos);
    EXPECT_EQ(in.tool("t_get_sjob_ll", {"-?"}).status, 35);
    // Six lines in the order of the usage text: version 0, nettype 1, count 5, request 1 (driver),
    // action 8 (send normal) and line L1. Only the start of the answer is compared, so the number
    // of entries is left open.
    Result asked = in.tool("t_get_sjob_ll", {}, "0\n1\n5\n1\n8\nL1\n");
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.out.rfind("entries: ", 0), 0u) << asked.out;
}

TEST_F(ThetaTools, LineStatesLogAndStop) {
    // theta knows only the lines it started; a report from another is refused.
    Result put = in.tool("t_put_trstat", {"L1", "1f"});
    EXPECT_TRUE(put.status == 0 || put.status == 4) << put.err;
    Result state = in.tool("t_get_trstat", {"L1"});
    EXPECT_EQ(state.status, 0) << state.err;
    // Ten columns of hexadecimal digits and the line feed, whatever the state is.
    EXPECT_EQ(state.out.size(), 11u) << state.out;
    // The input stops after two of the five lines, so the tool ends before it contacts theta.
    Result scan = in.tool("t_put_scan", {}, "L1\nhost\n");
    EXPECT_EQ(scan.status, 2);
    Result kzg = in.tool("t_get_kzg");
    EXPECT_EQ(kzg.status, 0) << kzg.err;
    EXPECT_NE(kzg.out.find("first = "), std::string::npos);
    EXPECT_EQ(in.tool("t_write_log", {"n"}).status, 0);

    // The extra argument is refused before a call is made, so theta is still running for the real
    // t_exit below.
    EXPECT_EQ(in.tool("t_exit", {"now"}).status, 35);
    Result ex = in.tool("t_exit");
    EXPECT_EQ(ex.status, 0);
    // t_exit returning does not mean that theta has left lambda's list yet, so the list is polled.
    // The exact comparison also checks that nue and omega stay.
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return in.listed() == std::vector<std::string>{"nue", "omega"};
        },
        30))
        << testing::PrintToString(in.listed());
}

TEST_F(ThetaTools, NumbersFromNueAndItsStop) {
    Result three = in.tool("n_ctl", {"get_nr", "3"});
    ASSERT_EQ(three.status, 0) << three.err;
    std::istringstream lines(three.out);
    std::string line;
    long last = -1;
    int count = 0;
    while (std::getline(lines, line)) {
        // Nine or fewer digits are padded: each number fills ten columns.
        EXPECT_EQ(line.size(), 10u) << line;
        long n = std::stol(line);
        EXPECT_GT(n, last);
        last = n;
        ++count;
    }
    EXPECT_EQ(count, 3);
    Result hex = in.tool("n_get_nr", {"-h"});
    // The exact value last + 1 holds only as long as nothing else draws a number from nue between
    // these two calls.
    EXPECT_EQ(hex.out, [&] {
        char b[32];
        snprintf(b, sizeof b, "%lx\n", last + 1);
        return std::string(b);
    }());
    // A count of 0 is valid and prints nothing, whereas a word that is no number is a usage error.
    EXPECT_EQ(in.tool("n_get_nr", {"0"}).out, "");
    EXPECT_EQ(in.tool("n_get_nr", {"three"}).status, 35);
    EXPECT_EQ(in.tool("n_exit", {"x"}).status, 35);
    Result ex = in.tool("n_exit");
    EXPECT_EQ(ex.status, 0);
    EXPECT_NE(ex.err.find("n_exit called !"), std::string::npos);
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return in.listed() == std::vector<std::string>{"omega", "theta"};
        },
        30))
        << testing::PrintToString(in.listed());
    // With nue gone the tool has to fail; the exact code is left open.
    EXPECT_NE(in.tool("n_get_nr").status, 0);
}

// The first half runs before lambda is started and checks the exit codes without servers; the
// second half repeats the tools against running ones. The order matters, since the expected 42 and
// 17 depend on sigma and gamma being absent.
TEST(SmallTools, SigmaAndGamma) {
    ToolRoot in;
    ASSERT_GT(in.base, 0);
    in.add_gamma();
    sys_test::seed_omega(in, true, false, {});
    // No sigma yet: its host does not answer.
    Result down = in.tool("s_log_put", {"y"});
    EXPECT_EQ(down.status, 42) << down.err;
    EXPECT_NE(down.err.find("s_log_put : error code 42"), std::string::npos);
    EXPECT_EQ(in.tool("s_stop", {"x"}).status, 35);
    // s_log_tail ends with 1 after its usage text, where g_log_tail uses 35.
    EXPECT_EQ(in.tool("s_log_tail", {"-?"}).status, 1);
    EXPECT_EQ(in.tool("g_log_tail", {"1", "2"}).status, 35);
    EXPECT_EQ(in.tool("g_stop").status, 17);

    ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    ASSERT_TRUE(in.up("nue"));
    ASSERT_TRUE(in.up("omega"));
    ASSERT_TRUE(in.up("alpha"));
    ASSERT_TRUE(in.up("sigma"));
    EXPECT_EQ(in.tool("s_log_put", {"n"}).status, 0);
    Result st = in.tool("s_log_tail");
    EXPECT_EQ(st.status, 0) << st.err;
    EXPECT_NE(st.out.find("first = "), std::string::npos) << st.out;
    Result ss = in.tool("s_stop");
    EXPECT_EQ(ss.status, 0) << ss.err;
    // Sigma must disappear from the list while alpha stays on it.
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return in.listed() == std::vector<std::string>{"nue", "omega", "alpha"};
        },
        30));

    ASSERT_EQ(in.tool("l_ctl", {"startserver", "gamma"}).status, 0);
    ASSERT_TRUE(sim::wait_for([&] { return in.gamma_listed(); }, 30));
    EXPECT_EQ(in.tool("g_log_put", {"n"}).status, 0);
    Result gt = in.tool("g_log_tail");
    EXPECT_EQ(gt.status, 0) << gt.err;
    EXPECT_NE(gt.out.find("first = "), std::string::npos) << gt.out;
    Result gs = in.tool("g_stop");
    EXPECT_EQ(gs.status, 0);
    EXPECT_NE(gs.err.find("g_stop_1 called"), std::string::npos);
    // Gamma's end is polled too, as g_stop may return before gamma is off the list.
    EXPECT_TRUE(sim::wait_for([&] { return !in.gamma_listed(); }, 30));
}

// Starts no servers: both tools have to work on their own.
TEST(SmallTools, HostcheckAndPiLogSwitch) {
    ToolRoot in;
    EXPECT_EQ(in.tool("hostcheck", {"localhost"}).status, 0);
    Result bad = in.tool("hostcheck", {"nosuch.invalid"});
    EXPECT_EQ(bad.status, 25);
    EXPECT_EQ(bad.err, "hostcheck : nosuch.invalid  is  illegal !\n");
    EXPECT_EQ(in.tool("hostcheck").status, 35);
    EXPECT_EQ(in.tool("hostcheck", {"a", "b"}).status, 35);

    // Has to run before the mkdir below, because it is the missing folder that gives 37.
    Result nodir = in.tool("p_log_put", {"y"});
    EXPECT_EQ(nodir.status, 37);
    EXPECT_EQ(nodir.err, "Cannot access directory '" + in.root + "/pi'\n");
    mkdir(in.path("pi").c_str(), 0755);
    // With the mask cleared, the mode 0600 checked below can come only from the tool and not from
    // the mask of the test process. The old mask is put back right after the call.
    mode_t old = umask(0);
    EXPECT_EQ(in.tool("p_log_put", {"y"}).status, 0);
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(in.path("pi/logging.on").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The content serves as a trace: switching on a second time must not rewrite a marker that is
    // already there. The capital Y checks that case does not matter.
    std::ofstream(in.path("pi/logging.on")) << "kept";
    EXPECT_EQ(in.tool("p_log_put", {"Y"}).status, 0);
    EXPECT_EQ(sim::read_file(in.path("pi/logging.on")), "kept");
    EXPECT_EQ(in.tool("p_log_put", {"n"}).status, 0);
    EXPECT_NE(access(in.path("pi/logging.on").c_str(), F_OK), 0);
    EXPECT_EQ(in.tool("p_log_put").status, 35);
}

} // namespace
