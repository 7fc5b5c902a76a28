// lambda stops omega through cmdline/o_exit, the o_ctl command.
#include <gtest/gtest.h>

#include "system/installation.h"

namespace {

TEST(OctlLambda, StopOfOmegaRunsOExit) {
    sys_test::Installation in(false);
    auto [rc, text] = sim::run({QX_INSTALL_TOOLS, in.root, QX_O_CTL});
    ASSERT_EQ(rc, 0) << text;
    // The installed stop command, watched: lambda runs cmdline/o_exit,
    // which hands over to o_ctl's exit command.
    std::string stop = in.path("cmdline/o_exit"), seen = in.path("o_exit.out");
    unlink(stop.c_str());
    std::ofstream(stop) << "#!/bin/sh\nexec \"$(dirname \"$0\")/o_ctl\" exit > " << seen << " 2>&1\n";
    chmod(stop.c_str(), 0755);
    ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    LambdaCmdId omega = "omega";
    bool_t* ok = l_startserver_1(omega, in.clnt);
    ASSERT_TRUE(ok != nullptr && *ok);
    ASSERT_TRUE(sim::wait_for_tcp(in.base + 5, 15));
    ok = l_stopserver_1(omega, in.clnt);
    ASSERT_TRUE(ok != nullptr && *ok);
    // omega goes down on its own stop procedure, well before lambda would
    // end it.
    EXPECT_TRUE(sim::wait_for([&] { return in.logged("omega/omega terminated."); }, 10));
    EXPECT_EQ(sim::read_file(seen), "o_exit_1 called\n");
    EXPECT_EQ(in.stop(), 0);
    for (const std::string& line : in.central_log())
        EXPECT_EQ(line.find("does not want to go down."), std::string::npos) << line;
}

} // namespace
