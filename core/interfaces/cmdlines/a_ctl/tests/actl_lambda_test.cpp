// lambda stops alpha by running cmdline/a_exit: a real lambda supervising
// omega, nue and alpha in a fresh installation with a_ctl installed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "alpha_env.h"
#include "proto/lambda.h"

namespace {

std::string lambda_texts(const std::string& root) {
    std::string all;
    for (const char* f :
         {"/lambda/nohup.out", "/lambda/logbuch", "/lambda/lambda.out", "/lambda/lambda.err"})
        all += sim::read_file(root + f);
    return all;
}

TEST(ActlUnderLambda, AlphaStopsThroughCmdlineAExit) {
    std::string root = sim::make_temp_dir();
    ASSERT_FALSE(root.empty());
    alphatest::prepare_root(root);
    for (const char* d : {"/lambda", "/cmdline", "/bin"})
        mkdir((root + d).c_str(), 0755);
    alphatest::write_file(root + "/etc/config",
                          "FAXROOT=" + root + "\nLOCALHOSTNAME=localhost\nQUORIXLOG=ON\n");
    ASSERT_EQ(symlink(QX_LAMBDA, (root + "/lambda/lambda").c_str()), 0);
    ASSERT_EQ(symlink(QX_PROCWATCH, (root + "/lambda/procwatch").c_str()), 0);
    auto [rc, text] = sim::run({QX_INSTALL_TOOLS, root, QX_A_CTL});
    ASSERT_EQ(rc, 0) << text;
    ASSERT_EQ(access((root + "/cmdline/a_exit").c_str(), X_OK), 0);
    int port = sim::free_port_base(8);
    ASSERT_GT(port, 0);
    setenv("QUORIXRPCPORT", std::to_string(port).c_str(), 1);
    setenv("QUORIXRPCOFFSET", std::to_string(sim::private_offset()).c_str(), 1);
    setenv("LOCALHOSTNAME", "localhost", 1);
    for (const char* v : {"OMEGAHOST", "LOCALHOST", "LAMBDAHOST", "ALPHAHOST"})
        unsetenv(v);
    sim::Proc lambda =
        sim::start({root + "/lambda/lambda", "-debug"}, {"LAMBDANOSTART=1"}, root, "lambda");
    CLIENT* l = nullptr;
    ASSERT_TRUE(sim::wait_for(
        [&] {
            l = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
            return l != nullptr;
        },
        15))
        << lambda.err();
    LambdaCmdId omega_id = "omega";
    ASSERT_NE(l_startserver_1(omega_id, l), nullptr);
    CLIENT* o = qx_clnt_create("localhost", OMEGA_PROG_BASE, 1);
    ASSERT_NE(o, nullptr);
    o_alpha a{};
    strcpy(a.alphaid, "localhost");
    strcpy(a.net, "rpc");
    ASSERT_NE(o_put_alpha_1(&a, o), nullptr);
    qx_clnt_destroy(o);
    LambdaCmdId nue_id = "nue";
    ASSERT_NE(l_startserver_1(nue_id, l), nullptr);
    LambdaCmdId alpha_id = "alpha";
    bool_t* ok = l_startserver_1(alpha_id, l);
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(*ok) << lambda_texts(root);

    ok = l_stopserver_1(alpha_id, l);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return sim::read_file(root + "/alpha/server.sta").find("stopped") != std::string::npos;
        },
        10))
        << sim::read_file(root + "/alpha/server.sta");
    // The stop came through alpha's stop procedure, not the terminate
    // signal lambda falls back to.
    std::string log = sim::read_file(root + "/alpha/logbuch");
    EXPECT_NE(log.find("a_exit"), std::string::npos) << log;
    std::string supervisor = lambda_texts(root) + lambda.err();
    EXPECT_NE(supervisor.find("cmdline/a_exit"), std::string::npos) << supervisor;
    EXPECT_EQ(supervisor.find("does not want to go down."), std::string::npos) << supervisor;
    qx_clnt_destroy(l);
    lambda.stop();
    for (const char* v : {"QUORIXRPCPORT", "QUORIXRPCOFFSET", "LOCALHOSTNAME"})
        unsetenv(v);
    sim::remove_tree(root);
}

} // namespace
