// Texts of the line side's codes, as both the host and the drivers show them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qxtrace.h"
#include "sim/drvhost/drvsim.h"

namespace {
void hw_name(uint32_t code, char* buf, uint32_t len) {
    std::snprintf(buf, len, "board says %x", code & 0xFFFF);
}
std::string text(uint32_t code, uint32_t len = 2048) {
    char b[2049];
    std::memset(b, 'x', sizeof(b));
    ErrorText(code, b, len);
    EXPECT_LT(std::strlen(b), len);
    EXPECT_EQ(b[len], 'x') << "written past the length";
    return b;
}
} // namespace

TEST(ErrorText, ClassesAndTable) {
    SetErrorNameHook(nullptr);
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0, "OK."},
        {0x10000005, "QX5: RPC Error."},
        {0x10001007, "QX1007: PageStream is corrupted (corrupted g3 data)."},
        {0x20002005, "DR2005: Can not receive - Remote end is polling."},
        {0x20003002, "DR3002: transmission error."},
        {0x20009999, "DR9999: Unknown Error."},
        {0x30003301, "HW3301: (Driver not loaded)"},
        {0x40000002, "SY2: No such file or directory"},
        {0x50000001, "Unknown Error 50000001. "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(c.code), c.text) << std::hex << c.code;
    SetErrorNameHook(hw_name);
    EXPECT_EQ(text(0x30003301), "HW3301: board says 3301");
    SetErrorNameHook(nullptr);
}

TEST(ErrorText, CutToTheBuffer) {
    EXPECT_EQ(text(0x10000005, 10), "QX5: RPC ");
    EXPECT_EQ(text(0x10000005, 1), "");
}

TEST(ErrObj, ThroughTheSessionOrPlain) {
    g_pSession = nullptr;
    EXPECT_STREQ(ErrObj(0x10000001).GetStr(), "Error 10000001");
    drvsim::StdioSession s(nullptr);
    g_pSession = &s;
    EXPECT_STREQ(ErrObj(0x10000001).GetStr(), "QX1: Failed.");
    g_pSession = nullptr;
}

TEST(TraceScopes, EntryAndExitLines) {
    drvsim::StdioSession s(nullptr);
    g_pSession = &s;
    {
        uint32_t rc = 0;
        _TT t("Good", 2, &rc);
    }
    {
        uint32_t rc = 0;
        _TT t("Bad", 2, &rc);
        rc = 0x20001000;
    }
    { _TV v("Plain", QXTRACE_GENERAL); }
    g_pSession = nullptr;
    { _TV v("Unseen", 0); }
    EXPECT_EQ(
        s.Text(),
        "-->Good()\n[02]3 <--Good()=ok\n-->Bad()\n[02]3 <--Bad()=DR1000: The remote end is busy.\n"
        "-->Plain()\n[--]3 <--Plain()\n");
}

TEST(DriverConf, UnterminatedTextsAreCutAtTheirFields) {
    tagDRIVERCONF in;
    std::memset(&in, 'A', sizeof(in));
    tagDRIVERCONF copy;
    QXCopyDriverConf(&copy, &in);
    EXPECT_EQ(std::strlen(copy.szDevices), 127u);
    EXPECT_EQ(std::strlen(copy.szCountry), 15u);
    EXPECT_EQ(std::strlen(copy.szSpecialParms), 255u);
    EXPECT_EQ(copy.bReceiveDisabled, in.bReceiveDisabled);
}
