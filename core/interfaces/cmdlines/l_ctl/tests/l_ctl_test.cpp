// l_ctl against a real lambda in a fresh installation: the process table,
// files read and followed, the log, refusals and the whole-system stop
// through each server's own stop command.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tool_run.h"

namespace {

using tools_test::Result;
using tools_test::ToolRoot;

// Drives l_ctl as a separate process and judges it by exit status, standard output and standard
// error. Commands that end by themselves go through in.tool, which hands back the finished result;
// the ones that follow a file or the log are started with sim::start, polled with sim::wait_for
// and stopped by the test. The LctlTest cases share a fixture that starts lambda first and leaves
// the servers to the test. The two plain tests build their own ToolRoot, because one needs lambda
// absent and the other needs the servers to come up without being asked for.
std::string bytes(size_t n, char seed) {
    std::string s;
    // The pattern repeats every 23 bytes, and 512 is not a multiple of 23 (22 * 23 = 506), so a
    // 512-byte block that is repeated, dropped or shifted by one block shows up as a difference.
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>(seed + i % 23);
    return s;
}

struct LctlTest : testing::Test {
    ToolRoot in;
    void SetUp() override {
        // An ASSERT that fails in SetUp keeps the test body from running, so the tests can rely on
        // a running lambda.
        ASSERT_GT(in.base, 0);
        ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    }
};

TEST_F(LctlTest, ProcessTableAndDispatch) {
    ASSERT_TRUE(in.up("nue"));
    ASSERT_TRUE(in.up("omega"));
    Result ps = in.tool("l_ctl", {"ps"});
    ASSERT_EQ(ps.status, 0) << ps.err;
    ASSERT_EQ(ps.out.substr(0, ps.out.find('\n')),
              "PID SYSPID     STATUS  DIR                  CMD");
    int active = 0;
    std::istringstream lines(ps.out);
    std::string line;
    std::getline(lines, line);
    // The header line has been consumed above, so each pass sees one slot. Only active rows must
    // carry a live system process id, which ps -p confirms with status 0.
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        int slot = 0, pid = 0;
        std::string state;
        f >> slot >> pid >> state;
        if (state != "active") continue;
        ++active;
        EXPECT_EQ(sim::run({"ps", "-p", std::to_string(pid)}).first, 0) << line;
    }
    // nue and omega were started above, so at least these two slots are active.
    EXPECT_GE(active, 2) << ps.out;

    // The first argument gets the prefix l_ before the lookup: ps finds l_ps, while l_ps becomes
    // l_l_ps and is refused with status 1.
    Result wrong = in.tool("l_ctl", {"l_ps"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("unknown command name : l_l_ps"), std::string::npos) << wrong.err;
    // Under a command's own name.
    EXPECT_EQ(in.tool("l_ps").out, ps.out);

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {{"startserver"}, 35, "usage: startserver <id>\n"},
        {{"startserver", "-?"}, 35, "usage: startserver <serverid>\n"},
        {{"startserver", "a", "b"}, 35, "usage: startserver <id>\n"},
        {{"startserver", "nosuch"}, 19, "cannot start server nosuch\n"},
        // Eleven characters would reach lambda as another id.
        {{"stopserver", "omegaxxxxxx"}, 35, "usage: stopserver <id>\n"},
        {{"regserver", "pi"}, 19, "cannot register server pi\n"},
        {{"catfile", "etc/config"}, 19, "cannot stat file etc/config\n"},
        {{"readfile", "x"}, 35, "usage: readfile <filename> <offset> <len, max 512>\n"},
        {{"readfile", "lambda/logbuch", "x", "10"}, 35, "usage: readfile <filename>"},
        {{"stopdriver", "L9"}, 19, "cannot stop driver L9\n"},
    };
    for (const auto& c : cases) {
        Result r = in.tool("l_ctl", c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
        // The expected text is searched for within the error stream, so a case may give just the
        // start of a longer message, as the readfile case with a bad offset does.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[0] << ": " << r.err;
    }
    // The server whose stop was refused for its id still runs.
    EXPECT_EQ(in.listed(), (std::vector<std::string>{"nue", "omega"}));
}

TEST_F(LctlTest, FilesAreCopiedWholeAndFollowed) {
    // The sizes cover an empty file, exactly one block of 512, and two full blocks with a rest:
    // 1300 = 2 * 512 + 276.
    for (size_t n : {0u, 512u, 1300u}) {
        std::string name = "logging/f" + std::to_string(n);
        std::string data = bytes(n, 'a');
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the tool reads it.
        std::ofstream(in.path(name), std::ios::binary) << data;
        Result r = in.tool("l_ctl", {"catfile", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, data) << n;
        EXPECT_EQ(in.tool("l_statfile", {name}).out, std::to_string(n) + "\n");
    }
    // 2000 bytes are asked for and 1200 are there from offset 100, but one call yields no more
    // than 512: bytes 100 to 611.
    Result part = in.tool("l_ctl", {"readfile", "logging/f1300", "100", "2000"});
    EXPECT_EQ(part.out, bytes(1300, 'a').substr(100, 512));

    std::string big = bytes(10000, 'A');
    std::ofstream(in.path("logging/tail"), std::ios::binary) << big;
    sim::Proc tail =
        sim::start({in.path("cmdline/l_ctl"), "tailfile", "logging/tail"}, {}, in.root, "tail");
    // Following begins with the last 512 bytes of the 10000, from offset 9488. From here each wait
    // is for a running total: 512, then 520 with the 8 bytes of "appended", then 523 with the 3 of
    // "new".
    ASSERT_TRUE(sim::wait_for([&] { return tail.out().size() >= 512; }, 10)) << tail.err();
    EXPECT_EQ(tail.out(), big.substr(10000 - 512));
    std::ofstream(in.path("logging/tail"), std::ios::binary | std::ios::app) << "appended";
    // The appended text must have been copied before the file is truncated below, otherwise it
    // would be gone before the tool could read it.
    ASSERT_TRUE(sim::wait_for([&] { return tail.out().size() >= 520; }, 10));
    EXPECT_EQ(tail.out().substr(512), "appended");
    // A truncation starts the copy again at 0.
    std::ofstream(in.path("logging/tail"), std::ios::binary | std::ios::trunc) << "new";
    ASSERT_TRUE(sim::wait_for([&] { return tail.out().size() >= 523; }, 10)) << tail.out().size();
    EXPECT_EQ(tail.out().substr(520), "new");
    tail.stop();
}

// The file shrinks between the size query and the reads: the copy ends
// with what is there instead of asking for the same block for ever.
TEST_F(LctlTest, CatfileEndsWhenTheFileShrinks) {
    std::string name = in.path("logging/shrink");
    std::ofstream(name, std::ios::binary) << bytes(400000, 'x');
    sim::Proc cat =
        sim::start({in.path("cmdline/l_ctl"), "catfile", "logging/shrink"}, {}, in.root, "cat");
    // The first output proves that the size has been queried and the copy is under way, so the
    // truncation falls into the middle of it. The file is large to leave time for that.
    ASSERT_TRUE(sim::wait_for([&] { return cat.out().size() > 0; }, 10));
    truncate(name.c_str(), 1024);
    EXPECT_EQ(cat.wait_exit(20), 0) << "still reading after the file shrank";
    cat.stop();
}

TEST_F(LctlTest, LogPrintedRawTranslatedAndFollowed) {
    Result raw = in.tool("l_ctl", {"catlog"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    for (const char* key : {"TS:", "OI:", "OC:", "MC:", "SE:", "MS:"})
        EXPECT_NE(raw.out.find(key), std::string::npos) << key << raw.out;
    Result tr = in.tool("l_ctl", {"translog"});
    EXPECT_EQ(tr.status, 0);
    EXPECT_NE(tr.out.find("MS:"), std::string::npos);
    // std::stoi throws when the output does not begin with a number, so a failed l_get_nr_recs
    // fails the test here as well.
    int before = std::stoi(in.tool("l_get_nr_recs").out);
    EXPECT_GT(before, 0);

    sim::Proc follow = sim::start({in.path("cmdline/l_ctl"), "catlog", "1"}, {}, in.root, "log");
    // Old records must have appeared before the new one is provoked; what is found afterwards then
    // comes from following the log.
    ASSERT_TRUE(sim::wait_for([&] { return follow.out().find("MS:") != std::string::npos; }, 10));
    // A new record: a refused start is logged by lambda.
    in.tool("l_ctl", {"startserver", "nosuch"});
    EXPECT_TRUE(sim::wait_for(
        [&] { return follow.out().find("l_startserver: nosuch unknown.") != std::string::npos; },
        10))
        << follow.out();
    follow.stop();
}

TEST(Lctl, UnreachableLambdaIs19) {
    // in.start is not called, so nothing listens for lambda and each command must end with 19 and
    // a message.
    ToolRoot in;
    ASSERT_GT(in.base, 0);
    for (const char* cmd : {"ps", "stopfax", "startfax", "statfile"}) {
        std::vector<std::string> args = {cmd};
        if (std::string(cmd) == "statfile") args.push_back("lambda/logbuch");
        Result r = in.tool("l_ctl", args);
        EXPECT_EQ(r.status, 19) << cmd << r.err;
        EXPECT_FALSE(r.err.empty()) << cmd;
    }
    // A peer on lambda's port that takes the connection and closes it: the
    // client is made, the call gets no answer.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(in.base + 3));
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(s, 8);
    // The loop ends when accept fails, which the shutdown below brings about. Until the join the
    // test uses only EXPECT: an ASSERT would return early and destroy a joinable std::thread,
    // which ends the whole test program.
    std::thread closer([s] {
        for (int c; (c = accept(s, nullptr, nullptr)) >= 0;)
            close(c);
    });
    for (const char* cmd : {"stopfax", "startfax", "ps"}) {
        Result r = in.tool("l_ctl", {cmd});
        // With the connection made but no answer to the call, ps ends with 1, while stopfax and
        // startfax keep 19. The message names the remote procedure, such as l_ps_1.
        EXPECT_EQ(r.status, std::string(cmd) == "ps" ? 1 : 19) << cmd << r.err;
        EXPECT_NE(r.err.find(std::string("l_") + cmd + "_1"), std::string::npos) << r.err;
    }
    // Closing a listening socket does not reliably wake a thread blocked in accept; shutting it
    // down first does on Linux, so the join cannot hang.
    shutdown(s, SHUT_RDWR);
    close(s);
    closer.join();
}

// Every server ends through its own stop command from the cmdline folder.
TEST(WholeSystem, StopfaxEndsEveryServerThroughItsStopCommand) {
    ToolRoot in;
    ASSERT_GT(in.base, 0);
    in.add_gamma();
    sys_test::seed_omega(in, true, true, {});
    ASSERT_TRUE(in.start()) << in.lambda.err();
    // The list must match exactly, order included. gamma is asked for separately because listed()
    // does not report it.
    ASSERT_TRUE(sim::wait_for(
        [&] {
            return in.listed() ==
                       std::vector<std::string>{"nue", "omega", "alpha", "sigma", "theta"} &&
                   in.gamma_listed();
        },
        90))
        << testing::PrintToString(in.listed()) << in.tool("l_ctl", {"translog"}).out;
    Result stop = in.tool("l_ctl", {"stopfax"});
    ASSERT_EQ(stop.status, 0) << stop.err;
    // The return of stopfax is not taken as the end of the servers; the port mapper is polled
    // until none of them is registered.
    EXPECT_TRUE(sim::wait_for([&] { return in.listed().empty() && !in.gamma_listed(); }, 60))
        << testing::PrintToString(in.listed());
    // lambda itself must still be running after stopfax, since the log and its output file are
    // fetched through it.
    Result log = in.tool("l_ctl", {"translog"});
    EXPECT_EQ(log.out.find("does not want to go down."), std::string::npos) << log.out;
    // The stop commands ran: their messages land in lambda's output file.
    std::string err = in.tool("l_ctl", {"catfile", "lambda/nohup.out"}).out;
    for (const char* said : {"t_exit_1 called", "g_stop_1 called", "n_exit called !"})
        EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << err;
    for (const char* s : {"theta/theta terminated.", "sigma/sigma terminated.",
                          "alpha/alpha terminated.", "nue/nue terminated."})
        EXPECT_NE(log.out.find(s), std::string::npos) << s;
}

} // namespace
