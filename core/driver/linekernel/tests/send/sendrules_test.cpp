// The send job's dial strings, statuses, charges and script names.
#include <gtest/gtest.h>

#include "qxdriver.h"
#include "sendrules.h"

TEST(SendRules, DialStrings) {
    struct Case {
        const char* number;
        bool templates;
        const char* external;
        const char* internal;
        bool brackets;
        const char* dial;
        // The dial string with an asterisk for each PIN digit: XZX with PIN 4711 and number 12
        // dials 4711124711 and shows ****12****.
        const char* shown;
        bool polling;
    };
    const Case cases[] = {
        {"A0301234", true, "0Z", "", false, "00301234", "00301234", false},
        {"A0301234", true, "0", "", false, "00301234", "00301234", false},
        {"A0301234", false, "0Z", "", false, "0301234", "0301234", false},
        {"I0891234", true, "0Z", "9,Z", false, "9,0891234", "9,0891234", false},
        {"A0301234", true, "0Z", "", true, "0[0301234]", "0[0301234]", false},
        {"A0891234R", true, "0Z", "", false, "00891234", "00891234", true},
        // The PIN goes to the driver, never to the log or the trace.
        {"A0301234", true, "*X#0Z", "", false, "*4711#00301234", "*****#00301234", false},
        {"A12", true, "XZX", "", false, "4711124711", "****12****", false},
        {"", true, "0Z", "9Z", false, "9", "9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " " + c.external);
        DialString d =
            BuildDialString(c.number, c.templates, c.external, c.internal, "4711", c.brackets);
        EXPECT_EQ(d.dial, c.dial);
        EXPECT_EQ(d.shown, c.shown);
        EXPECT_EQ(d.polling, c.polling);
    }
}

TEST(SendRules, StatusOfResults) {
    const std::pair<uint32_t, uint16_t> table[] = {
        {0, 5},
        {QXERR_RE_BUSY, 1},
        {QXERR_RE_NOLINE, 1},
        {QXERR_RE_UNASSIGNED, 4},
        {QXERR_RE_REJECTED, 4},
        {QXERR_CH_NOTCONNECTED, 6},
        {QXERR_RE_NOFAX, 8},
        {QXERR_RE_NOTONLINE, 8},
        {QXERR_T30_TIMEOUT, 7},
        {QXERR_TR_QUALITY, 7},
        {QXERR_TR_POLLING, 10},
        {QXERR_SMS_CHECKSUM, 7},
        {QXERR_SMS_TOOLONG, 10},
        {QXERR_FAILED, 10},
        // A time-out of the line ("QX4: Timeout.") is no busy remote end: a
        // device error, which alpha books final unless ERR2BUSY turns it
        // into a retry.
        {QXERR_TIMEOUT, 10},
    };
    for (auto [code, status] : table)
        EXPECT_EQ(DriverErrorToStatus(code), status) << std::hex << code;
    // Tries left: the result's status; none left: 3; success: always 5.
    EXPECT_EQ(FinalStatus(QXERR_RE_BUSY, 1, 3), 1);
    // The arguments are the result, the tries made and the tries allowed. The third of three
    // leaves none, so busy turns from 1 into 3.
    EXPECT_EQ(FinalStatus(QXERR_RE_BUSY, 3, 3), 3);
    EXPECT_EQ(FinalStatus(0, 1, 3), 5);
    EXPECT_EQ(FinalStatus(0, 0, 0), 5);
    // Zero tries allowed also counts as none left, so a failure is final at once.
    EXPECT_EQ(FinalStatus(QXERR_FAILED, 0, 0), 3);
}

TEST(SendRules, Charges) {
    // Type 1 charges the last value times the factor: 12 * 1200 = 14400. The result counts
    // ten-thousandths of the currency unit, hence 1.4400.
    EXPECT_EQ(ChargeOf({1, 0, 12}, 1200), 14400);
    EXPECT_EQ(CashLine(14400, "EUR"), "$cdr_cash: : 1.4400 EUR");
    // Type 2 multiplies both values and the factor, then divides by 10000: 100 * 250 * 10000 /
    // 10000 = 25000.
    EXPECT_EQ(ChargeOf({2, 100, 250}, 10000), 25000);
    EXPECT_EQ(ChargeOf({2, 3, 7}, 1000), 2); // 21000 / 10000, cut
    // Types 0 and 3 yield no charge, even with values and a factor given.
    EXPECT_EQ(ChargeOf({0, 5, 5}, 1200), 0);
    EXPECT_EQ(ChargeOf({3, 5, 5}, 1200), 0);
    EXPECT_EQ(CashLine(5, "DM"), "$cdr_cash: : 0.0005 DM");
}

TEST(SendRules, ScriptNames) {
    struct Case {
        std::string line;
        bool ok;
        // Null stands for the longest accepted name, 127 letters, which the loop compares on its
        // own, and for refused lines, whose name isn't checked.
        const char* name;
    };
    // A name runs from the @ to the first CR or LF, and a line without @ falls back to snd.vdl.
    // Two dots in a row are refused even without a path separator, as in a..b.
    const Case cases[] = {
        {"@welcome.vdl\n", true, "welcome.vdl"},
        {"@welcome.vdl\r\nplay x", true, "welcome.vdl"},
        {"play greeting\n", true, "snd.vdl"},
        {"", true, "snd.vdl"},
        {"@" + std::string(127, 'a'), true, nullptr},
        {"@" + std::string(128, 'a'), false, nullptr},
        {"@../etc/passwd", false, nullptr},
        {"@sub/x.vdl", false, nullptr},
        {"@sub\\x.vdl", false, nullptr},
        {"@a..b", false, nullptr},
        {"@\n", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // No case expects this value, so a success that leaves the name unwritten fails the
        // comparison.
        std::string name = "unset";
        EXPECT_EQ(ScriptName(c.line, &name), c.ok);
        if (c.ok && c.name != nullptr) EXPECT_EQ(name, c.name);
        if (c.ok && c.name == nullptr) EXPECT_EQ(name, std::string(127, 'a'));
    }
}
