// The gateway's alpha session and its reachability checks against a real
// alpha (behind the RPC double where alpha must misbehave) and the mail
// receiver.
#include <cstring>

#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/utils.h"
#include "smtp_env.h"
#include "utils.h"

namespace {

class GwSession : public smtptest::Host {
  protected:
    sim::Proc daemon;
    int smtp = 0, pop3 = 0;
    void SetUp() override {
        a.tables = smtptest::pool_document("nobody");
        Host::SetUp();
        if (HasFatalFailure()) return;
        int base = sim::free_port_base(2);
        smtp = base;
        pop3 = base + 1;
        std::string gw = a.inst.root + "/gateway/smtp";
        sim::run({"/bin/mkdir", "-p", gw});
        for (auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
                 {"SG_GWPWD", "pw"},
                 {"SG_LDE", "0"},
                 {"SG_DMNU", "1"},
                 {"SG_MYDOM", "gw.test"},
                 {"SG_DMSPA", "127.0.0.1"},
                 {"SG_DMP3A", "127.0.0.1"},
                 {"SG_DMSPP", std::to_string(smtp)},
                 {"SG_DMP3P", std::to_string(pop3)},
                 {"SG_DMH", "127.0.0.1"},
                 {"SG_MAHOST", "127.0.0.1"},
                 {"SG_GWSPP", std::to_string(smtp)},
                 {"SG_MBPWD", "box-Pw9"}})
            put(k, v, "nobody");
        if (HasFatalFailure()) return;
        daemon = sim::start({QX_DAEMON}, {"SG_USER=nobody"}, gw, "daemon");
        ASSERT_TRUE(sim::wait_for_tcp(pop3, 20)) << daemon.err();
        setenv("SG_USER", "nobody", 1);
        unsetenv("QX_SMINST");
        ResetGWConfig();
        ASSERT_EQ(GetGWConfig(), 0u);
        ASSERT_STREQ(conf.GwUser, "nobody");
    }
    void TearDown() override {
        a_clnt_destroy();
        unsetenv("QUORIXRPCPORT");
        daemon.stop();
        Host::TearDown();
    }
};

TEST_F(GwSession, LoginHeaderAndReachability) {
    int id1 = 0, id2 = 0;
    ASSERT_EQ(AlphaLogin(&id1), 0u) << a.logbuch();
    EXPECT_NE(id1, 0);
    // still logged in from before: logged out and in again
    ASSERT_EQ(AlphaLogin(&id2), 0u) << a.logbuch();
    EXPECT_NE(id2, id1);
    EXPECT_NE(a.logbuch().find("user already logged in"), std::string::npos);
    bool isNew = true;
    EXPECT_EQ(CheckNew(1, &isNew), 0u);
    EXPECT_FALSE(isNew);

    // the mail header travels with the pool document into its send job
    std::string header = "From: anna@example.test\r\nSubject: offer\r\n";
    ASSERT_EQ(Hdr2Doc(1, header), 0u) << a.logbuch();
    int job = smtptest::submit_job("nobody", "5550123");
    ASSERT_GT(job, 0) << a.logbuch();
    char buf[32768];
    EXPECT_EQ(Doc2Hdr(job, buf, sizeof buf), 0u);
    EXPECT_EQ(std::string(buf), header);
    EXPECT_EQ(Doc2Hdr(9999, buf, sizeof buf), 0u);
    EXPECT_EQ(std::string(buf), "");

    // the mail receiver and the mail host: a refused login backs off
    std::string right = conf.SG_MBPWD;
    strcpy(conf.SG_MBPWD, "wrong");
    EXPECT_EQ(CheckDaemon(), 0);
    strcpy(conf.SG_MBPWD, right.c_str());
    EXPECT_EQ(CheckDaemon(), 0); // not asked again yet
    EXPECT_TRUE(sim::wait_for([] { return CheckDaemon() == 1; }, 15));
    EXPECT_EQ(CheckSmtp(), 1);
}

TEST_F(GwSession, ALoginHeldElsewhereEndsAfterThreeRounds) {
    int id = 0;
    ASSERT_EQ(AlphaLogin(&id), 0u);
    // logouts that never reach alpha
    actltest::Filter f;
    ASSERT_TRUE(f.start(a, {"-f", "12"}));
    a_clnt_destroy();
    setenv("QUORIXRPCPORT", std::to_string(f.base).c_str(), 1);
    EXPECT_EQ(AlphaLogin(&id), AlphaStatus(4));
    std::string calls = f.calls();
    size_t logins = 0;
    for (size_t at = 0; (at = calls.find("11\n", at)) != std::string::npos; at++)
        if (at == 0 || calls[at - 1] == '\n') logins++;
    EXPECT_EQ(logins, 3u) << calls;
    f.stop();
}

} // namespace
