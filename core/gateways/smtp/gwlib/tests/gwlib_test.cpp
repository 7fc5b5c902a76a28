// Codes and texts, traces, names, filters and display names, cooked ids,
// attribute lists and the user add-on data.
#include <gtest/gtest.h>
#include <ldap.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/resolver.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"

namespace {

std::string text_of(uint32_t code, size_t length = 1024) {
    char buf[1024];
    GetErrorString(code, buf, length);
    return buf;
}

// What the library writes to the standard error stream while body runs.
template <class F> std::string stderr_of(F body) {
    fflush(stderr);
    char path[] = "/tmp/gwtraceXXXXXX";
    int fd = mkstemp(path);
    int saved = dup(2);
    dup2(fd, 2);
    body();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string out;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(path);
    return out;
}

TEST(GwError, TextsByClass) {
    EXPECT_EQ(text_of(0), "OK.");
    EXPECT_EQ(text_of(GW_NOTFOUND), "GW2: Not found");
    EXPECT_EQ(text_of(GW_NETERROR), "GW3: Network error");
    EXPECT_EQ(text_of(GW_NOFAXROOT), "GW6: FAXROOT not set\n");
    EXPECT_EQ(text_of(0x20000042u), "GW42: Unknown Error");
    EXPECT_EQ(text_of(SysError(2)), std::string("SY2: ") + strerror(2));
    EXPECT_EQ(text_of(LdapError(LDAP_INVALID_CREDENTIALS)),
              std::string("LD31: ") + ldap_err2string(LDAP_INVALID_CREDENTIALS));
    // The library's negative codes keep their own text.
    EXPECT_EQ(text_of(LdapError(LDAP_SERVER_DOWN)),
              std::string("LDfffffff: ") + ldap_err2string(LDAP_SERVER_DOWN));
    EXPECT_EQ(text_of(5), "Unknown Error 5. ");
    EXPECT_EQ(text_of(0x50000001u), "Unknown Error 50000001. ");
    EXPECT_EQ(text_of(GW_NOTFOUND, 10), "GW2: Not ");
    EXPECT_EQ(ErrObj(GW_TIMEOUT).GetStr(), std::string("GW1: Timeout"));
}

TEST(GwError, AlphaStatusWithoutAlphaIsTheMetaString) {
    // No alpha at this address: the status stays untranslated.
    snprintf(conf.AlphaHost, sizeof conf.AlphaHost, "%s", "127.0.0.1");
    setenv("QUORIXRPCPORT", "1", 1);
    std::string err = stderr_of([] { EXPECT_EQ(text_of(AlphaStatus(24)), "QX18: $EC_24:"); });
    unsetenv("QUORIXRPCPORT");
    EXPECT_NE(err.find("alpha at 127.0.0.1 unavailable"), std::string::npos) << err;
    EXPECT_EQ(AlphaStatus(0x7fffffff), 0x4fffffffu);
}

TEST(GwUtils, NetworkTypesAndStates) {
    EXPECT_EQ(Status2Net(0x480), NT_SMS);
    EXPECT_EQ(Status2Net(0x180), NT_VOICE);
    EXPECT_EQ(Status2Net(0x280), NT_VIDEO);
    EXPECT_EQ(Status2Net(0x80), NT_TELEX);
    EXPECT_EQ(Status2Net(0), NT_FAX);
    EXPECT_STREQ(Net2Str(NT_SMS), "sms");
    EXPECT_STREQ(Net2Str(3), "fax");
    EXPECT_STREQ(Errstat2Str(-1), "unknown");
    EXPECT_STREQ(Errstat2Str(18), "unknown");
    EXPECT_STREQ(Errstat2Str(15), "in process by lcr");
    EXPECT_STREQ(Errstat2Str(5), "done");
    EXPECT_STREQ(Errstat2Str(11), "unknown");
}

TEST(GwTrace, LevelsPrefixAndOneLinePerWrite) {
    int saved = GetTraceLevel();
    SetTraceLevel(2);
    std::string out = stderr_of([] {
        TRACE(3, "not shown\n");
        TRACE(2, "shown %d\n", 7);
        trace(nullptr, 0, 1, "bare\n");
        TRACEF(2, "plain\n");
        TRACEF(3, "plain hidden\n");
    });
    SetTraceLevel(saved);
    EXPECT_EQ(out.find("not shown"), std::string::npos);
    EXPECT_EQ(out.find("hidden"), std::string::npos);
    EXPECT_TRUE(std::regex_search(
        out, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\[--\]2 \[gwlib_test\.cpp,\d+\] shown 7\n)")))
        << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\[--\]1 bare\n)"))) << out;
    EXPECT_NE(out.find("\nplain\n"), std::string::npos) << out;
}

TEST(GwSubst, FiltersEscapeWhatComesFromOutside) {
    char out[2048];
    EXPECT_EQ(SubstArgs(out, sizeof out, SUBST_FILTER, 1, "rfc822Mailbox=%0", "a*(b)\\c@x"), 0u);
    EXPECT_STREQ(out, "rfc822Mailbox=a\\2a\\28b\\29\\5cc@x");
    EXPECT_EQ(SubstArgs(out, sizeof out, SUBST_FILTER, 2,
                        "(|(faxLineId=%1%0)(facsimileTelephoneNumber=%1%0))", "4711", "9"),
              0u);
    EXPECT_STREQ(out, "(|(faxLineId=94711)(facsimileTelephoneNumber=94711))");
    EXPECT_EQ(SubstArgs(out, sizeof out, SUBST_TEXT, 2, "%1, %0 (%x) 100%", "Anna", "*Berg*"), 0u);
    EXPECT_STREQ(out, "*Berg*, Anna (%x) 100%");
    EXPECT_EQ(SubstArgs(out, sizeof out, SUBST_FILTER, 1, "(x=%1)", "a"), GW_FAILED);
    // Too long: cut to the buffer.
    char small[8];
    EXPECT_EQ(SubstArgs(small, sizeof small, SUBST_TEXT, 1, "%0%0", "abcdef"), 0u);
    EXPECT_STREQ(small, "abcdefa");
    EXPECT_EQ(SubstArgs(small, sizeof small, SUBST_FILTER, 1, "(a=%0)", "abcdef"), GW_FAILED);
}

TEST(GwSubst, CookedIds) {
    struct {
        int skip;
        const char* prefix;
        const char* value;
        const char* out;
    } const cases[] = {
        {0, "", "5551234", "5551234"},
        {-4, "+1555", "5551234", "+15551234"},
        {-9, "+", "5551234", "+5551234"},
        {2, "0", "495551234", "05551234"},
        {7, "+", "5551234", ""},
        {0, "+", "", ""},
        {0, "+49", "123456789012345678901234", "+4912345678901234567"},
    };
    for (const auto& c : cases) {
        char out[21];
        Cook(c.skip, c.prefix, c.value, out);
        EXPECT_STREQ(out, c.out) << c.skip << " " << c.value;
    }
}

TEST(GwSubst, AttributeLists) {
    char** list = nullptr;
    int count = 0;
    ASSERT_EQ(ParseAttrList("givenName, sn,,faxLineId", &list, &count), 0u);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(list[1], "sn");
    EXPECT_STREQ(list[2], "faxLineId");
    EXPECT_EQ(list[3], nullptr);
    ASSERT_EQ(AddAttrList("", &list, &count), 0u);
    ASSERT_EQ(AddAttrList("faxOutPrefix", &list, &count), 0u);
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(list[3], "faxOutPrefix");
    FreeAttrList(list);
}

TEST(GwAddon, PairsQuotesEscapesAndErrors) {
    tagADDONDATA d;
    std::string err =
        stderr_of([&] { ParseUserAddonData("headline=\"Sales Team\" cover=3 pincode=12", &d); });
    EXPECT_STREQ(d.Headline, "Sales Team");
    EXPECT_EQ(d.CoverId, 3);
    EXPECT_STREQ(d.Pincode, "12");

    ParseUserAddonData("headline=\"say \\\"hi\\\"\" COVERID=7 tsi = +4930 cpi=0815", &d);
    EXPECT_STREQ(d.Headline, "say \"hi\"");
    EXPECT_EQ(d.CoverId, 7);
    EXPECT_STREQ(d.Tsi, "+4930");
    EXPECT_STREQ(d.Cpi, "0815");

    err = stderr_of([&] { ParseUserAddonData("tsi=1 junk", &d); });
    EXPECT_STREQ(d.Tsi, "1");
    EXPECT_NE(err.find("syntax error in extension attribute!\n"), std::string::npos) << err;
    EXPECT_NE(err.find("tsi=1 junk<--here!\n"), std::string::npos) << err;

    int saved = GetTraceLevel();
    SetTraceLevel(2);
    err = stderr_of([&] { ParseUserAddonData("cover=abc color=red", &d); });
    SetTraceLevel(saved);
    EXPECT_EQ(d.CoverId, 0);
    EXPECT_NE(err.find("bad value in extension attribute!"), std::string::npos) << err;
    EXPECT_NE(err.find("cover=abc\n"), std::string::npos) << err;
    EXPECT_NE(err.find("unknown extension attribute!"), std::string::npos) << err;

    for (const char* bad : {"headline=\"open", "tsi=12\\", "=3", "tsi", "tsi= ", "t-si=1"}) {
        err = stderr_of([&] { ParseUserAddonData(bad, &d); });
        EXPECT_NE(err.find("<--here!"), std::string::npos) << bad;
        EXPECT_STREQ(d.Tsi, "") << bad;
        EXPECT_STREQ(d.Headline, "") << bad;
    }
    // Over-long names and values and fields are cut, never overrun.
    std::string big = "headline=" + std::string(5000, 'h') + " " + std::string(2000, 'n') + "=1 " +
                      "pincode=" + std::string(3000, '9');
    err = stderr_of([&] { ParseUserAddonData(big.c_str(), &d); });
    EXPECT_EQ(strlen(d.Headline), 80u);
    EXPECT_EQ(strlen(d.Pincode), 20u);
}

TEST(GwUtils, CheckHostTellsNamesApart) {
    EXPECT_EQ(CheckHost("localhost"), 0u);
    EXPECT_EQ(CheckHost("127.0.0.1"), 0u);
    uint32_t rc = CheckHost("no-such-host.invalid");
    EXPECT_TRUE(rc == GW_NOTFOUND || rc == GW_TIMEOUT) << std::hex << rc;
}

} // namespace
