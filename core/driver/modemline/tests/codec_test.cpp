// The parts of a modem channel that read and write texts without a modem:
// the capability list, the SMS-SUBMIT built for sending, and received PDUs,
// well formed and broken.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "mdchannel.h"
#include "qxtrace.h"
#include "sim/drvhost/drvsim.h"
#include "smstab.h"

namespace {

class Codec : public ::testing::Test {
  protected:
    void SetUp() override {
        g_pSession = &session;
        SmsInitTables();
    }
    void TearDown() override { g_pSession = nullptr; }
    drvsim::StdioSession session{nullptr, 4};
    MDChannel ch;
};

TEST_F(Codec, CapabilityLists) {
    struct Case {
        const char* reply;
        uint32_t rc;
        uint16_t br_max, ec_max, st_max;
    } cases[] = {
        {"(0,1),(0-5),(0-4),(0-2),(0-3),(0-2),(0),(0-7)", 0, 5, 2, 7},
        {"+FCC=(0,1),(0-3),(0-4),(0-2),(0-3),(0-1),(0),(0-7),(0,1)", 0, 3, 1, 7},
        {"0,5,0,2,0,0,0,7", 0, 5, 0, 7},
        {"(0,1),(0-5),(0-4),(0-2),(0-3)", QXERR_FAILED, 0, 0, 0},
        {"(0,1,2),(0-5),(0-4),(0-2),(0-3),(0-2),(0),(0-7)", QXERR_FAILED, 0, 0, 0},
        {"(0-5", QXERR_FAILED, 0, 0, 0},
        {"(0;1),(0-5)", QXERR_FAILED, 0, 0, 0},
        {"", QXERR_FAILED, 0, 0, 0},
        {"(0,1),(0-99999999999),(0),(0),(0),(0),(0),(0)", 0, 65535, 0, 0},
    };
    for (const Case& c : cases) {
        MDChannel fresh;
        EXPECT_EQ(fresh.ParseDCC(c.reply), c.rc) << c.reply;
        if (c.rc != 0) continue;
        uint16_t r[6];
        fresh.Ranges(r);
        EXPECT_EQ(r[1], c.br_max) << c.reply;
        EXPECT_EQ(r[3], c.ec_max) << c.reply;
        EXPECT_EQ(r[5], c.st_max) << c.reply;
    }
    EXPECT_NE(session.Text().find("malformed DCC: ',' expected"), std::string::npos);
}

TEST_F(Codec, SubmitPdu) {
    ch.SetSmsNumber("+491711234567", 0);
    char pdu[512];
    int length = 0;
    time_t before = std::time(nullptr);
    ASSERT_EQ(ch.make_code("abc", pdu, sizeof(pdu), &length), 0u);
    EXPECT_EQ(length, 23);
    std::string p = pdu;
    ASSERT_EQ(p.size(), 48u);
    EXPECT_EQ(p.substr(0, 26), "0019000C9194711132547600"
                               "00");
    EXPECT_EQ(p.substr(38), "000361F118");
    struct tm t {};
    auto dd = [&](int at) { return (p[at + 1] - '0') * 10 + (p[at] - '0'); };
    t.tm_year = 100 + dd(26);
    t.tm_mon = dd(28) - 1;
    t.tm_mday = dd(30);
    t.tm_hour = dd(32);
    t.tm_min = dd(34);
    t.tm_sec = dd(36);
    t.tm_isdst = -1;
    EXPECT_LE(std::labs(static_cast<long>(std::mktime(&t) - (before + 259200))), 120L);

    ch.SetSmsNumber("01711234567", 1);
    ASSERT_EQ(ch.make_code("", pdu, sizeof(pdu), &length), 0u);
    EXPECT_EQ(std::string(pdu).substr(0, 24), "0019000B811017214365F700");
    EXPECT_EQ(std::string(pdu).substr(24, 2), "F0");
    ch.SetSmsNumber("491711234567", 0);
    EXPECT_EQ(ch.make_code("abc", pdu, sizeof(pdu), &length), QXERR_FAILED);
}

TEST_F(Codec, SeptetsBothWays) {
    std::string text;
    for (int k = 0; k < 160; ++k)
        text += static_cast<char>('A' + k % 26);
    char hex[400], back[200];
    MDChannel::PackSeptets(text.c_str(), hex);
    EXPECT_EQ(std::strlen(hex), 2u + 2 * 140);
    MDChannel::UnpackSeptets(hex, std::strlen(hex), back, sizeof(back));
    EXPECT_EQ(text, back);
    // A length beyond the line's octets yields what the line holds.
    MDChannel::UnpackSeptets("A061F118", 8, back, sizeof(back));
    EXPECT_EQ(std::string(back).substr(0, 3), "abc");
    EXPECT_LE(std::strlen(back), 4u);
}

TEST_F(Codec, ReceivedPdus) {
    struct Case {
        const char* pdu;
        bool kept;
        const char* number;
        const char* text;
    } cases[] = {
        // SMS-DELIVER, 11-digit sender: the filler goes
        {"07919471060040F0040B919471113254F70000622112910000400361F118", true, "49171123457",
         "abc"},
        // 25 digits: cut to 22
        {"00041991214365870921436587092143F5000062211291000040036"
         "1F118",
         true, "1234567890123456789012", "abc"},
        // 31 digits: not kept
        {"00041F912143658709214365870921436587092143F60000622112910000400361F118", false, "", ""},
        // odd length, non-hex, cut short
        {"00040B919471113254F7000062211291000040036", false, "", ""},
        {"00040B919471113254F70000622112910000400361G118", false, "", ""},
        {"00040B9194711132", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        MDChannel fresh;
        EXPECT_EQ(fresh.DecodeSmsPdu(c.pdu), c.kept) << c.pdu;
        EXPECT_STREQ(fresh.StoredSms(0).szNumber, c.number) << c.pdu;
        EXPECT_STREQ(fresh.StoredSms(0).szText, c.text) << c.pdu;
    }
    EXPECT_NE(session.Text().find("cut to 22"), std::string::npos);
    EXPECT_NE(session.Text().find("*** Error length=31"), std::string::npos);
}

} // namespace
