// The special-parameter parser on the cases a line's string can hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qxtrace.h"
#include "sim/drvhost/drvsim.h"
#include "specialparm.h"

namespace {

struct Params {
    int32_t ecm = 1;
    uint16_t bs = 0;
    char* me = nullptr;
    uint32_t speed = 9600;
    uint8_t contr = 7;
    uint32_t b9600 = 5;
    char* pin = nullptr;
    tagSPECIALPARMDESC table[8] = {
        {"ecm", SP_BOOL, &ecm, 0},     {"bs", SP_WORD, &bs, 0},
        {"me", SP_TEXT, &me, 0},       {"speed", SP_DWORD, &speed, 0},
        {"contr", SP_BYTE, &contr, 0}, {"b9600", SP_DWORD, &b9600, 0},
        {"PIN", SP_TEXT, &pin, 1},     {nullptr, 0, nullptr, 0},
    };
    ~Params() {
        std::free(me);
        std::free(pin);
    }
};

struct Parse {
    Params p;
    std::string trace;
    uint32_t rc;
    explicit Parse(const char* s) {
        drvsim::StdioSession session(nullptr);
        g_pSession = &session;
        rc = ParseSpecialParameters(s, p.table);
        g_pSession = nullptr;
        trace = session.Text();
    }
    bool says(const std::string& t) const { return trace.find(t) != std::string::npos; }
};

} // namespace

TEST(SpecialParameters, ValuesAndFaults) {
    {
        Parse r("ecm=0 bs=h400");
        EXPECT_EQ(r.p.ecm, 0);
        EXPECT_EQ(r.p.bs, 1024);
        EXPECT_TRUE(r.says("bs = 0x0400\n"));
        EXPECT_TRUE(r.says("ecm = FALSE\n"));
    }
    {
        Parse r("me=\"0711 123\"");
        ASSERT_NE(r.p.me, nullptr);
        EXPECT_STREQ(r.p.me, "0711 123");
    }
    {
        Parse r("me=\"a\\\"b\" me=\"later\"");
        EXPECT_STREQ(r.p.me, "later");
        Parse q("me=\"a\\\"b\"");
        EXPECT_STREQ(q.p.me, "a\"b");
    }
    {
        Parse r("speed=d14400 foo=1");
        EXPECT_EQ(r.p.speed, 14400u);
        EXPECT_TRUE(r.says("[--]1 [specialparm.cpp,"));
        EXPECT_TRUE(r.says("SPECIALPAR: 'foo' is unknown\n"));
        EXPECT_TRUE(r.says("SPECIALPAR: unexpected char: '1'\n"));
    }
    {
        Parse r("contr=");
        EXPECT_EQ(r.p.contr, 0);
    }
    {
        Parse r("ecm");
        EXPECT_EQ(r.p.ecm, 1);
        EXPECT_TRUE(r.says("SPECIALPAR: near 'ecm': = sign expected\n"));
    }
    {
        Parse r("b9600=x");
        EXPECT_EQ(r.p.b9600, 0u);
        EXPECT_TRUE(r.says("SPECIALPAR: near 'b9600': unexpected mode 'x'\n"));
    }
    {
        Parse r("speed=b1010 contr=o777 bs=h1FFFF");
        EXPECT_EQ(r.p.speed, 10u);
        EXPECT_EQ(r.p.contr, 0xFF); // 511 cut to its low byte
        EXPECT_EQ(r.p.bs, 0xFFFF);
    }
    {
        Parse r("me=x me=\"open");
        EXPECT_EQ(r.p.me, nullptr);
        EXPECT_TRUE(r.says("SPECIALPAR: near 'me': \" expected\n"));
        EXPECT_TRUE(r.says("SPECIALPAR: near 'me': unterminated string\n"));
    }
}

TEST(SpecialParameters, EmptyStringListsEveryDefault) {
    Parse r("");
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(
        r.trace,
        "addinfo = \nSpecial Parameters:\n===================\necm = TRUE\nbs = 0x0000\n"
        "me = (null)\nspeed = 0x00002580\ncontr = 0x07\nb9600 = 0x00000005\nPIN = (null)\n\n");
}

TEST(SpecialParameters, SecretRowsNeverReachTheTrace) {
    for (const char* s : {"PIN=\"4711\" ecm=0", "PIN=\"4711", "ecm=1 PIN=\"47\\\"11\""}) {
        Parse r(s);
        EXPECT_EQ(r.trace.find("4711"), std::string::npos) << r.trace;
        EXPECT_EQ(r.trace.find("47"), std::string::npos) << r.trace;
        EXPECT_TRUE(r.says("PIN=****")) << r.trace;
    }
    Parse r("PIN=\"4711\"");
    ASSERT_NE(r.p.pin, nullptr);
    EXPECT_STREQ(r.p.pin, "4711");
    EXPECT_TRUE(r.says("PIN = ****\n"));
}
