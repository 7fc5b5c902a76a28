// The start and stop of a whole host: lambda -debug without LAMBDANOSTART
// in a fresh FAXROOT brings up every server that is built, writes the line
// directories, and stops everything in reverse on SIGTERM.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "installation.h"

namespace {

using sys_test::Installation;

std::vector<std::string> all_servers() {
    return {"nue", "omega", "alpha", "sigma", "theta"};
}

size_t index_of(const std::vector<std::string>& log, const std::string& text) {
    auto it = std::find(log.begin(), log.end(), text);
    return it == log.end() ? std::string::npos : static_cast<size_t>(it - log.begin());
}

TEST(Startup, WholeHostStartsInOrderAndStopsInReverse) {
    Installation in;
    ASSERT_GT(in.base, 0);
    in.recording_stub("driver/capi/etc/linestart");
    sys_test::seed_omega(in, true, true, {{"L1", "localhost"}, {"L2", "otherhost"}});
    ASSERT_TRUE(in.start()) << in.lambda.err();
    ASSERT_TRUE(sim::wait_for([&] { return in.listed() == all_servers(); }, 60))
        << sim::read_file(in.path("lambda/nohup.out")) << testing::PrintToString(in.central_log())
        << testing::PrintToString(in.listed()) << sim::read_file(in.path("theta/nohup.out"));
    ASSERT_TRUE(sim::wait_for(
        [&] { return !sim::read_file(in.path("driver/capi/etc/linestart.record")).empty(); }, 20));

    std::vector<std::string> log = in.central_log();
    size_t at = 0;
    for (const char* step :
         {"*** starting fax server(s). ***", "starting nue/nue.", "starting omega/omega.",
          "starting alpha/alpha.", "starting sigma/sigma.", "starting theta/theta.",
          "starting theta/L1."}) {
        size_t found = index_of(log, step);
        ASSERT_NE(found, std::string::npos) << step;
        EXPECT_GE(found, at) << step << " out of order";
        at = found;
    }
    EXPECT_EQ(index_of(log, "starting theta/L2."), std::string::npos);
    EXPECT_EQ(sim::read_file(in.path("theta/LINEIDS")), "L1\n") << "only this host's lines";
    struct stat st {};
    EXPECT_NE(stat(in.path("theta/L2").c_str(), &st), 0);
    EXPECT_NE(sim::read_file(in.path("theta/L1/faxl.sys")).find("L1"), std::string::npos);
    std::string record = sim::read_file(in.path("driver/capi/etc/linestart.record"));
    EXPECT_NE(record.find("QX_DR_LINEID=L1"), std::string::npos) << record;
    EXPECT_NE(sim::read_file(in.path("alpha/ALPHA_TRUE")).size(), 1u);
    EXPECT_EQ(access(in.path("alpha/ALPHA_TRUE").c_str(), F_OK), 0);
    EXPECT_EQ(access(in.path("theta/THETA_TRUE").c_str(), F_OK), 0);

    // An unknown line is not started; a known one that runs is stopped.
    LambdaCmdId unknown = "L7";
    bool_t* ok = l_startdriver_1(unknown, in.clnt);
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(*ok);
    LambdaCmdId l1 = "L1";
    EXPECT_TRUE(*l_stopdriver_1(l1, in.clnt));
    EXPECT_FALSE(*l_stopdriver_1(l1, in.clnt)) << "no longer alive";
    EXPECT_TRUE(*l_startdriver_1(l1, in.clnt));

    ASSERT_EQ(in.stop(), 0);
    EXPECT_TRUE(in.listed().empty());
    log = in.central_log();
    size_t stopping = index_of(log, "*** stopping fax server(s). ***");
    ASSERT_NE(stopping, std::string::npos);
    at = stopping;
    for (const char* step :
         {"theta/theta terminated.", "sigma/sigma terminated.", "alpha/alpha terminated.",
          "omega/omega terminated.", "nue/nue terminated.", "*** stopping lambda ***"}) {
        size_t found = index_of(log, step);
        ASSERT_NE(found, std::string::npos) << step;
        EXPECT_GT(found, at) << step << " out of order";
        at = found;
    }
}

// omega names another host as alpha's: the run file goes, and neither
// alpha nor sigma starts here.
TEST(Startup, AlphaOfAnotherHost) {
    Installation in;
    std::ofstream(in.path("alpha/ALPHA_TRUE"));
    sys_test::seed_omega(in, false, true, {});
    ASSERT_TRUE(in.start()) << in.lambda.err();
    ASSERT_TRUE(sim::wait_for([&] { return in.logged("starting theta/theta."); }, 60));
    ASSERT_TRUE(sim::wait_for(
        [&] {
            return in.listed() == std::vector<std::string>{"nue", "omega", "theta"};
        },
        20));
    EXPECT_NE(access(in.path("alpha/ALPHA_TRUE").c_str(), F_OK), 0);
    EXPECT_FALSE(in.logged("starting alpha/alpha."));
    EXPECT_FALSE(in.logged("starting sigma/sigma."));
    EXPECT_EQ(in.stop(), 0);
}

// Without omega the run files decide: THETA_TRUE starts theta.
TEST(Startup, OmegaDownAndTheRunFile) {
    Installation in(false);
    unlink(in.path("omega/omega").c_str());
    std::ofstream(in.path("theta/THETA_TRUE"));
    ASSERT_TRUE(in.start()) << in.lambda.err();
    ASSERT_TRUE(sim::wait_for([&] { return in.logged("starting theta/theta."); }, 60))
        << sim::read_file(in.path("lambda/nohup.out"));
    EXPECT_FALSE(in.logged("starting alpha/alpha."));
    EXPECT_EQ(in.stop(), 0);
}

// After omega was killed its database is checked at the next start, with
// dcheck's report in lambda's output; after a clean stop it is not.
TEST(Startup, DatabaseCheckAfterAnUncleanEnd) {
    Installation in(false);
    ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    LambdaCmdId omega = "omega";
    ASSERT_TRUE(*l_startserver_1(omega, in.clnt));
    l_ptable* t = l_ps_1(nullptr, in.clnt);
    ASSERT_NE(t, nullptr);
    int pid = 0;
    for (u_int i = 0; i < t->l_ptable_len; ++i)
        if (std::string(t->l_ptable_val[i].dir) == "omega") pid = t->l_ptable_val[i].pid;
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    ASSERT_TRUE(sim::wait_for([&] { return in.logged("omega/omega exit code 9."); }, 10));
    ASSERT_EQ(in.stop(), 0);
    EXPECT_EQ(sim::read_file(in.path("omega/server.sta")).find("stopped"), std::string::npos);

    ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    ASSERT_TRUE(*l_startserver_1(omega, in.clnt));
    EXPECT_TRUE(in.logged("omega needs dcheck."));
    std::string out = sim::read_file(in.path("lambda/nohup.out"));
    EXPECT_NE(out.find("dcheck: "), std::string::npos) << out;
    EXPECT_NE(access(in.path("lambda/dcheck.log").c_str(), F_OK), 0);
    ASSERT_EQ(in.stop(), 0);
    EXPECT_NE(sim::read_file(in.path("omega/server.sta")).find("stopped"), std::string::npos);

    unlink(in.path("lambda/logbuch").c_str());
    ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    ASSERT_TRUE(*l_startserver_1(omega, in.clnt));
    EXPECT_TRUE(in.logged("starting omega/omega."));
    EXPECT_FALSE(in.logged("omega needs dcheck."));
    EXPECT_EQ(in.stop(), 0);
}

// The lambda directory on a 20 MB file system of its own, filled to 99 %:
// the first test of the free space stops the system and ends lambda.
TEST(Startup, FullFileSystemStopsEverything) {
    Installation in(false);
    if (sim::run({"unshare", "-m", "--propagation", "private", "true"}).first != 0)
        GTEST_SKIP() << "no mount namespace of our own";
    std::string dir = in.path("lambda");
    std::string script = "set -e; mount -t tmpfs -o size=20m tmpfs '" + dir + "'; cd '" + dir +
                         "'; "
                         "ln -s '" QX_LAMBDA "' lambda; ln -s '" QX_PROCWATCH "' procwatch; "
                         "fallocate -l 20758528 filler; "
                         "rc=0; LAMBDANOSTART=1 '" +
                         dir +
                         "/lambda' -debug || rc=$?; "
                         "cp nohup.out logbuch '" +
                         in.root + "/'; exit $rc";
    auto begun = std::chrono::steady_clock::now();
    sim::Proc p =
        sim::start({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script},
                   {}, in.root, "tmpfs");
    int rc = p.wait_exit(100);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_EQ(rc, 0) << p.err();
    EXPECT_LT(took, 70.0);
    EXPECT_GT(took, 55.0) << "the test runs every 60 s";
    EXPECT_NE(
        sim::read_file(in.path("nohup.out")).find("lambda filesystem full, emergency shutdown"),
        std::string::npos)
        << sim::read_file(in.path("nohup.out")) << p.err();
}

} // namespace
