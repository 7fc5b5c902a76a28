// The SMS channel's operations one by one, on a channel that is created but
// not started, against the SendSMS stand-in in a temporary root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "qxtrace.h"
#include "sim/drvhost/drvsim.h"
#include "smchannel.h"

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class SmsChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/smschannel.XXXXXX";
        root = mkdtemp(tmpl);
        sms = root + "/etc/SendSMS";
        ASSERT_EQ(std::system(("mkdir -p " + sms + " && cp " QX_SENDSMS " " + sms).c_str()), 0);
        ASSERT_EQ(chdir(root.c_str()), 0);
        std::ofstream("faxl.sys") << "1\nLINE1\n";
        setenv("FAXROOT", root.c_str(), 1);
        setenv("QX_DRV_TIMESCALE", "50", 1);
        g_pSession = &session;
        std::memset(&g_conf, 0, sizeof(g_conf));
        std::snprintf(g_conf.szDevices, sizeof(g_conf.szDevices), "gsmCOM2");
        ch = new SMChannel;
        ASSERT_EQ(ch->Init(0), 0u);
    }
    void TearDown() override {
        ch->Stop();
        g_pSession = nullptr;
        ASSERT_EQ(chdir("/"), 0);
        std::system(("rm -rf " + root).c_str());
    }
    std::string cfg() { return Read(sms + "/LINE10.cfg"); }
    int receive_runs() {
        std::string argv = Read(sms + "/sendsms.argv");
        int n = 0;
        for (size_t at = 0; (at = argv.find("-aRECEIVE", at)) != std::string::npos; ++at) ++n;
        return n;
    }

    drvsim::StdioSession session{stderr, 0};
    std::string root, sms;
    SMChannel* ch = nullptr;
};

TEST_F(SmsChannel, DialSplitsTheBracketedNumberAndKeepsPrefixAndSuffix) {
    EXPECT_EQ(ch->Dial("00[123]99", QXCR_SMS, 0), 0u);
    EXPECT_NE(cfg().find("DIALPREFIX=00\nDIALSUFFIX=99\n"), std::string::npos) << cfg();
    EXPECT_EQ(ch->Dial("456", QXCR_SMS, 0), 0u);
    EXPECT_NE(cfg().find("DIALPREFIX=00\nDIALSUFFIX=99\n"), std::string::npos) << cfg();
    EXPECT_EQ(ch->Dial("[7]", QXCR_SMS, 0), 0u);
    EXPECT_NE(cfg().find("DIALPREFIX=\nDIALSUFFIX=\n"), std::string::npos) << cfg();
    for (QXCONNREQUEST k : {QXCR_FAX, QXCR_FAXFINE, QXCR_TELEX, QXCR_VOICE, QXCR_VIDEO})
        EXPECT_EQ(ch->Dial("[1]", k, 0), QXERR_NOTIMPL);
    // A line break in the number would add lines to the file.
    EXPECT_EQ(ch->Dial("0\nPIN=1[2]", QXCR_SMS, 0), QXERR_FAILED);
}

TEST_F(SmsChannel, NoReceiveRunWhileAMessageWaits) {
    std::ofstream(sms + "/sendsms.ctl")
        << R"([{"mode": "receive", "received": [["m1", "+491", "hi"]]},)"
        << R"( {"mode": "receive", "received": [["m2", "+492", "ho"]]}])";
    EXPECT_EQ(ch->PollMessages(0), 1);
    EXPECT_EQ(receive_runs(), 1);
    EXPECT_EQ(ch->PollMessages(0), 1);
    EXPECT_EQ(ch->PollMessages(0), 1);
    EXPECT_EQ(receive_runs(), 1);
    // Given up, the message leaves the table and the next due poll runs.
    EXPECT_EQ(ch->RejectCall(), 0u);
    EXPECT_EQ(ch->RejectCall(), 0u);
    EXPECT_EQ(ch->PollMessages(0), 0); // the due time of the next run passes
    EXPECT_EQ(ch->PollMessages(0), 1);
    EXPECT_EQ(receive_runs(), 2);
}

TEST_F(SmsChannel, EventsAndTimes) {
    tagQXEVENT ev{99, 'x'};
    EXPECT_EQ(ch->GetEvent(10, &ev), 0u);
    EXPECT_EQ(ev.type, static_cast<uint32_t>(QXEV_TIMEOUT));
    EXPECT_EQ(ev.ch, static_cast<uint32_t>('x'));
    EXPECT_EQ(ch->Dial("[1]", QXCR_SMS, 0), 0u);
    uint32_t secs = 77;
    EXPECT_EQ(ch->GetConnectionTime(&secs), QXERR_FAILED);
    EXPECT_EQ(secs, 77u);
    EXPECT_EQ(ch->Hangup(), 0u);
    EXPECT_EQ(ch->GetConnectionTime(&secs), 0u);
    EXPECT_LE(secs, 2u);
    EXPECT_EQ(ch->ReceiveSMS(nullptr), QXERR_CH_PANIC);
}

} // namespace
