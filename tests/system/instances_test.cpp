// Mail, SAP, daemon and line instances: lambda without its local omega,
// against an omega double on 127.0.0.1 and a document-server double on
// 127.0.0.2 that answers the placement entries; recording stubs stand where
// procwatch runs the gateways, daemons and line programs.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "installation.h"

namespace {

using sys_test::Installation;

struct Instances : ::testing::Test {
    Installation in{false};
    std::vector<sim::Proc> doubles;

    void SetUp() override {
        ASSERT_GT(in.base, 0);
        // omega is elsewhere: lambda only asks it.
        unlink(in.path("omega/omega").c_str());
        setenv("OMEGAHOST", "127.0.0.1", 1);
        setenv("ALPHAHOST", "127.0.0.2", 1);
    }
    void TearDown() override {
        in.stop();
        for (auto& d : doubles)
            d.stop();
        unsetenv("OMEGAHOST");
        unsetenv("ALPHAHOST");
    }
    void double_on(const std::string& address, std::vector<std::string> settings) {
        std::vector<std::string> argv = {QX_ALPHADOUBLE, address, in.path(address + ".calls")};
        argv.insert(argv.end(), settings.begin(), settings.end());
        doubles.push_back(sim::start(argv, {}, in.root, "double-" + address));
        ASSERT_TRUE(sim::wait_for(
            [&] {
                CLIENT* c = qx_clnt_create(address.c_str(), ALPHA_PROG_BASE, 1);
                if (c) qx_clnt_destroy(c);
                return c != nullptr;
            },
            10))
            << doubles.back().err();
    }
    std::vector<std::string> alive() {
        std::vector<std::string> out;
        l_ptable* t = l_ps_1(nullptr, in.clnt);
        for (u_int i = 0; t && i < t->l_ptable_len; ++i)
            if (t->l_ptable_val[i].status < 0 && t->l_ptable_val[i].pid > 0)
                out.push_back(std::string(t->l_ptable_val[i].dir) + "|" + t->l_ptable_val[i].cmd);
        std::sort(out.begin(), out.end());
        return out;
    }
    bool call(bool_t* (*proc)(char*, CLIENT*), const char* name) {
        LambdaCmdId id = {};
        snprintf(id, sizeof id, "%s", name);
        bool_t* r = proc(id, in.clnt);
        EXPECT_NE(r, nullptr) << name;
        return r != nullptr && *r;
    }
};

// A daemon placed here starts with QX_DAEMON naming its user and alpha; a
// directory that leaves FAXROOT is refused; an unknown command is false.
TEST_F(Instances, Daemons) {
    in.recording_stub("daemons/d1/dmprog");
    double_on("127.0.0.1", {"omega=-", "config=DAEMON1=dmuserlongername@127.0.0.2",
                            "config=DAEMON2=bad@127.0.0.2", "config=DAEMON2x=x@127.0.0.2",
                            "config=DAEMON3=never@127.0.0.2"});
    double_on("127.0.0.2", {"usrconf=DM_HOST=localhost", "usrconf=DM_DIR=daemons/d1",
                            "usrconf=DM_CMD=dmprog", "usrconf=bad/DM_DIR=../../etc"});
    ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    EXPECT_TRUE(call(l_startdaemon_1, "dmprog"));
    ASSERT_TRUE(sim::wait_for(
        [&] { return !sim::read_file(in.path("daemons/d1/dmprog.record")).empty(); }, 10));
    std::string record = sim::read_file(in.path("daemons/d1/dmprog.record"));
    EXPECT_NE(record.find("QX_DAEMON=dmuserlong@127.0.0.2\n"), std::string::npos)
        << "the user cut to 10 characters: " << record;
    EXPECT_FALSE(call(l_startdaemon_1, "nosuch"));
    EXPECT_TRUE(in.logged("DM_DIR '../../etc' refused: not a name below FAXROOT."));
    std::string calls = sim::read_file(in.path("127.0.0.2.calls"));
    EXPECT_EQ(calls.find("usrconf|never|"), std::string::npos) << "the scan ends at DAEMON2x";
    EXPECT_TRUE(call(l_stopdaemon_1, "dmprog"));
    EXPECT_FALSE(call(l_stopdaemon_1, "dmprog"));
}

// "SMTPnative", 1 and 3 on an alpha whose users receive here and send
// elsewhere: only the receivers start; "SMTPnative" ends the scan.
TEST_F(Instances, MailReceiversOnlyWhereTheyArePlaced) {
    in.recording_stub("gateway/smtp/daemon");
    in.recording_stub("gateway/smtp/gateway");
    double_on("127.0.0.1", {"omega=-", "config=SMTP1=u1@127.0.0.2", "config=SMTP3=u3@127.0.0.2",
                            "config=SMTPnative=un@127.0.0.2"});
    double_on("127.0.0.2", {"usrconf=SG_DMH=localhost", "usrconf=SG_GWH=otherhost"});
    ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    ASSERT_NE(l_startgateways_1(nullptr, in.clnt), nullptr);
    EXPECT_EQ(alive(),
              (std::vector<std::string>{"gateway/smtp/dm|../daemon", "gateway/smtp/smdm1|smdm1",
                                        "gateway/smtp/smdm3|smdm3"}));
    std::string calls = sim::read_file(in.path("127.0.0.1.calls"));
    EXPECT_NE(calls.find("o_get_config_ll|SMTP0"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("o_get_config_ll|SMTP4"), std::string::npos) << calls;
    EXPECT_NE(sim::read_file(in.path("gateway/smtp/smdm1/nohup.out")).size(), 1u);
    EXPECT_TRUE(call(l_stopgateway_1, "smdm1"));
    EXPECT_FALSE(call(l_stopgateway_1, "smgw1"));
}

// An omega that serves only the older line request gets it after the
// newer one failed to decode; an unknown line starts nothing.
TEST_F(Instances, LinesFromAnOlderOmega) {
    in.recording_stub("driver/capi/etc/linestart");
    double_on("127.0.0.1", {"omega=v0only", "line=L1:localhost", "line=L2:otherhost"});
    ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    EXPECT_TRUE(call(l_startdriver_1, "L1"));
    EXPECT_FALSE(call(l_startdriver_1, "L9"));
    EXPECT_FALSE(call(l_startdriver_1, "../x"));
    std::string calls = sim::read_file(in.path("127.0.0.1.calls"));
    EXPECT_NE(calls.find("o_get_faxl_new|refused version 1"), std::string::npos) << calls;
    EXPECT_NE(calls.find("o_get_faxl_new|0|L1"), std::string::npos) << calls;
    EXPECT_NE(calls.find("o_get_faxl_new|0|L9"), std::string::npos) << "old from then on";
    ASSERT_TRUE(sim::wait_for(
        [&] { return !sim::read_file(in.path("driver/capi/etc/linestart.record")).empty(); }, 10));
    EXPECT_NE(sim::read_file(in.path("driver/capi/etc/linestart.record")).find("QX_DR_LINEID=L1"),
              std::string::npos);
    EXPECT_EQ(sim::read_file(in.path("theta/L1/faxl.sys")).substr(0, 5), "0\nL1\n");
    // All lines of this host, with the older list request.
    ASSERT_NE(l_startdrivers_1(nullptr, in.clnt), nullptr);
    EXPECT_EQ(sim::read_file(in.path("theta/LINEIDS")), "L1\n");
}

// A line whose faxl.sys cannot be written is logged and neither listed nor
// started.
TEST_F(Instances, UnwritableLineFile) {
    in.recording_stub("driver/capi/etc/linestart");
    double_on("127.0.0.1", {"omega=-", "line=L1:localhost", "line=L3:localhost"});
    mkdir(in.path("theta/L1").c_str(), 0755);
    mkdir(in.path("theta/L1/faxl.sys").c_str(), 0755);
    ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    ASSERT_NE(l_startdrivers_1(nullptr, in.clnt), nullptr);
    EXPECT_EQ(sim::read_file(in.path("theta/LINEIDS")), "L3\n");
    EXPECT_TRUE(in.logged("error in startdrivers: fopen " + in.path("theta/L1/faxl.sys") +
                          " returns Is a directory"));
    EXPECT_EQ(alive(), (std::vector<std::string>{"theta/L3|L3"}));
}

// A line list that cannot be written is logged and no line starts.
TEST_F(Instances, UnwritableLineList) {
    in.recording_stub("driver/capi/etc/linestart");
    double_on("127.0.0.1", {"omega=-", "line=L1:localhost"});
    mkdir(in.path("theta").c_str(), 0755);
    mkdir(in.path("theta/LINEIDS").c_str(), 0755);
    ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    ASSERT_NE(l_startdrivers_1(nullptr, in.clnt), nullptr);
    EXPECT_TRUE(in.logged("error in startdrivers: fopen " + in.path("theta/LINEIDS") +
                          " returns Is a directory"));
    EXPECT_EQ(alive(), std::vector<std::string>{});
    EXPECT_TRUE(sim::read_file(in.path("driver/capi/etc/linestart.record")).empty());
}

// Each SAP destination id becomes a directory: one that leaves it is
// refused; a good one starts the SAP starter with its id.
TEST_F(Instances, SapDestinations) {
    in.recording_stub("gateway/sapconnect/sap_starter");
    std::ofstream(in.path("gateway/sapconnect/SVRIDS")) << "../bad good\n";
    double_on("127.0.0.1", {"omega=-", "config=SAPconnect=on"});
    ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    ASSERT_NE(l_startgateways_1(nullptr, in.clnt), nullptr)
        << clnt_sperror(in.clnt, "l_startgateways");
    EXPECT_EQ(alive(), (std::vector<std::string>{"gateway/sapconnect|good"}));
    EXPECT_TRUE(in.logged("SAP destination '../bad' refused: not a name below FAXROOT."));
    ASSERT_TRUE(sim::wait_for(
        [&] { return !sim::read_file(in.path("gateway/sapconnect/sap_starter.record")).empty(); },
        10));
    EXPECT_NE(
        sim::read_file(in.path("gateway/sapconnect/sap_starter.record")).find("SAP_CON_DEST=good"),
        std::string::npos);
    EXPECT_FALSE(call(l_startgateway_1, "other"));
    EXPECT_TRUE(call(l_stopgateway_1, "good"));
}

// After alpha is up, the pool documents of ".winpr" are deleted through a
// login without password over the loopback.
TEST_F(Instances, WinprPoolCleanedAfterAlphasStart) {
    unsetenv("OMEGAHOST"); // omega here, but not installed: the run file decides
    std::ofstream(in.path("alpha/ALPHA_TRUE"));
    std::ofstream(in.path("alpha/alpha")) << "#!/bin/sh\nexec " << QX_ALPHADOUBLE << " 127.0.0.1 "
                                          << in.path("alpha.calls") << " pool=5,7 register=alpha\n";
    chmod(in.path("alpha/alpha").c_str(), 0755);
    ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    // The double logs every call to lambda while lambda waits for its answer.
    auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(call(l_startserver_1, "alpha"));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(),
              10.0);
    EXPECT_TRUE(in.logged("alphadouble: get_pb|42"));
    EXPECT_EQ(sim::read_file(in.path("alpha.calls")),
              "login|.winpr|0\nget_pb|42\ndel_dok|.winpr|2|5\ndel_dok|.winpr|2|7\nlogout|.winpr\n");
}

} // namespace
