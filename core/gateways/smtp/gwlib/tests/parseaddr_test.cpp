// The fax address syntax over its edge cases in the three forms, and many
// threads parsing at once.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "gwlib/parseaddr.h"

namespace {

constexpr int PLAIN = 0, SAP = 1, EITHER = -1;

struct Case {
    int form;
    std::string mailbox;
    PARSESTAT result;
    const char* number = "";
    const char* type = "";
    unsigned resolution = 0;
    int night = 0;
    const char* costunit = "";
    int retries = 0;
    int sap = 0;
};

TEST(ParseAddr, TableOfAddressesInTheThreeForms) {
    const std::string n25(25, '7'), cost26 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::vector<Case> cases = {
        {PLAIN, "4711@gw.test", PARSE_OK, "4711", "default"},
        {PLAIN, "fax/+1(55)1234-5/fine@gw.test", PARSE_OK, "+1(55)1234-5", "fax", 1},
        {PLAIN, "SMS_01701234567_Night@gw.test", PARSE_OK, "01701234567", "sms", 0, 1},
        {PLAIN, "VOICE/0815/Normal@x", PARSE_OK, "0815", "voice", 2},
        {PLAIN, "telex/0815/video@x", PARSE_OK, "0815", "video"},
        {PLAIN, "4711/retries=3/costunit=K42@x", PARSE_OK, "4711", "default", 0, 0, "K42", 3},
        {PLAIN, "4711/costunit_" + cost26 + "@x", PARSE_OK, "4711", "default", 0, 0, "ABCDEFGHIJ"},
        {PLAIN, "fax/4711@x", PARSE_OK, "4711", "fax"},
        {PLAIN, "fax/4711/0815@x", PARSE_OK, "0815", "fax"}, // a later number wins
        {PLAIN, "4711=fax@x", PARSE_OK, "4711", "default"},  // the rest is not examined
        {PLAIN, "4711fine@x", PARSE_OK, "4711", "default", 0},
        {PLAIN, "4711=,@x", PARSE_OK, "4711", "default"},
        {PLAIN, "<4711@x>", PARSE_OK, "4711", "default"},
        {PLAIN, "   <fax/4711@x> trailing", PARSE_OK, "4711", "fax"},
        {PLAIN, "a@b@4711@x", PARSE_INVALID}, // only the last "@" cuts
        {PLAIN, "r4711@x", PARSE_OK, "r4711", "default"},
        {PLAIN, "fax=4711@x", PARSE_INVALID},
        {PLAIN, "4711/@x", PARSE_INVALID},
        {PLAIN, "@x", PARSE_INVALID},
        {PLAIN, "", PARSE_INVALID},
        {PLAIN, "4711,5@x", PARSE_INVALID},
        {PLAIN, "abc@x", PARSE_INVALID},
        {PLAIN, "fax/fine@x", PARSE_INVALID},       // no number
        {PLAIN, "4711/costunit=@x", PARSE_INVALID}, // the key cut short
        {PLAIN, "4711/\xe4@x", PARSE_INVALID},      // an 8-bit byte
        {PLAIN, "4711*@x", PARSE_INVALID},          // the lookahead is no token
        {PLAIN, "4711/*@x", PARSE_INVALID},
        {PLAIN, "12345678901234567890@x", PARSE_OK, "12345678901234567890", "default"},
        // A number longer than the field is refused, not cut to another one.
        {PLAIN, n25 + "@x", PARSE_INVALID},
        {PLAIN, "123456789012345678901@x", PARSE_INVALID},
        {PLAIN, "+1(555)123-456-789-01@x", PARSE_INVALID},
        {PLAIN, "4711/retries=99@x", PARSE_OK, "4711", "default", 0, 0, "", 99},
        {PLAIN, "4711/retries=100@x", PARSE_INVALID},
        {PLAIN, "4711/date=31.2@x", PARSE_INVALID},
        {PLAIN, "4711/date=45.13@x", PARSE_INVALID},
        {PLAIN, "4711/date=1.13@x", PARSE_INVALID},
        {PLAIN, "4711/date=0.1@x", PARSE_INVALID},
        {PLAIN, "4711/date=31.4.30@x", PARSE_INVALID},
        {PLAIN, "4711/time=25@x", PARSE_INVALID},
        {PLAIN, "4711/time=8.60@x", PARSE_INVALID},
        {PLAIN, "4711/date=24@x", PARSE_INVALID},
        {PLAIN, "umgw@x", PARSE_ADMIN},
        {SAP, "umgw@x", PARSE_ADMIN},
        {EITHER, "umgw", PARSE_ADMIN},
        {PLAIN, "UMGW@x", PARSE_INVALID},
        {SAP, "FAX=+15551234@x", PARSE_OK, "+15551234", "fax", 0, 0, "", 0, 1},
        {SAP, "fax=4711/fine@x", PARSE_OK, "4711", "fax", 1, 0, "", 0, 1},
        {SAP, "sms=0170_night@x", PARSE_OK, "0170", "sms", 0, 1, "", 0, 1},
        {SAP, "4711@x", PARSE_INVALID},
        {SAP, "fax/4711@x", PARSE_INVALID},
        {SAP, "fax=fine@x", PARSE_INVALID},
        {SAP, "fax=" + n25 + "@x", PARSE_INVALID},
        {EITHER, "fax=4711@x", PARSE_OK, "4711", "fax", 0, 0, "", 0, 1},
        {EITHER, "fax/4711@x", PARSE_OK, "4711", "fax"},
        {EITHER, "4711/fine@x", PARSE_OK, "4711", "default", 1},
        {EITHER, "4711@x", PARSE_OK, "4711", "default"},
        {EITHER, "4711fine@x", PARSE_INVALID},
        {EITHER, "=4711@x", PARSE_INVALID},
        {PLAIN, "IMCEAFAX-+2B1+20555+201234@x", PARSE_OK, "+15551234", "fax"},
        {SAP, "IMCEASMS-user+40+2B49+20170@x", PARSE_OK, "+49170", "sms"},
        {EITHER, "IMCEAVOICE-R12ab3@x", PARSE_OK, "R123", "voice"},
        {PLAIN, "IMCEAFAX-abc+4+2B1@x", PARSE_INVALID},
        {PLAIN, "IMCEAFAX-12+@x", PARSE_INVALID},
        {PLAIN, "IMCEAPAGER-123@x", PARSE_INVALID},
        {PLAIN, "IMCEAFAX@x", PARSE_INVALID},
        {PLAIN, "IMCEAFAX-123456789012345678901@x", PARSE_INVALID},
        {PLAIN, "IMCEAFAX-1234567890+2D1234567890@x", PARSE_OK, "12345678901234567890", "fax"},
        {PLAIN, std::string(1024, '1'), PARSE_INVALID},
        {PLAIN, std::string(1023, ' ') + "1", PARSE_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("form " + std::to_string(c.form) + " " + c.mailbox.substr(0, 60));
        tagJOBADDR a;
        memset(&a, 0x55, sizeof a);
        ASSERT_EQ(parseaddr(c.mailbox.c_str(), &a, c.form), c.result);
        if (c.result == PARSE_ADMIN) {
            tagJOBADDR zero{};
            EXPECT_EQ(memcmp(&a, &zero, sizeof a), 0);
        }
        if (c.result != PARSE_OK) continue;
        EXPECT_STREQ(a.szNumber, c.number);
        EXPECT_STREQ(a.szAddrType, c.type);
        EXPECT_EQ(a.dwResolution, c.resolution);
        EXPECT_EQ(a.bNight, c.night);
        EXPECT_STREQ(a.szCostUnit, c.costunit);
        EXPECT_EQ(a.dwRetries, c.retries);
        EXPECT_EQ(a.bSapAddr, c.sap);
        EXPECT_EQ(a.bImceaAddr, c.mailbox.rfind("IMCEA", 0) == 0 ? 1 : 0);
        EXPECT_EQ(a.time, 0);
    }
}

time_t local(int year, int mon, int day, int hour, int min, int sec) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

TEST(ParseAddr, DatesAndTimesBecomeLocalCalendarTimes) {
    // Parsed within one second; the seconds of a date come from now.
    for (int attempt = 0; attempt < 3; attempt++) {
        time_t now = time(nullptr);
        struct tm t;
        localtime_r(&now, &t);
        int year = t.tm_year + 1900;
        struct Expect {
            const char* local;
            time_t at;
        } const expect[] = {
            {"4711/date=24.12/time=8.30", local(year, 12, 24, 8, 30, 0)},
            {"4711/time=14", local(year, t.tm_mon + 1, t.tm_mday, 14, 0, 0)},
            {"4711/date=1.2.10", local(2010, 2, 1, t.tm_hour, t.tm_min, t.tm_sec)},
            {"4711/date=1.2.2010", local(2010, 2, 1, t.tm_hour, t.tm_min, t.tm_sec)},
            {"4711/date=1.2.9", local(2009, 2, 1, t.tm_hour, t.tm_min, t.tm_sec)},
            {"4711/date=1.2.98", local(1998, 2, 1, t.tm_hour, t.tm_min, t.tm_sec)},
            {"4711/date=29.2.2028/time=23.59", local(2028, 2, 29, 23, 59, 0)},
            {"4711/time=0.0", local(year, t.tm_mon + 1, t.tm_mday, 0, 0, 0)},
        };
        bool same_second = true;
        for (const auto& e : expect) {
            tagJOBADDR a;
            ASSERT_EQ(parseaddr((std::string(e.local) + "@x").c_str(), &a, PLAIN), PARSE_OK)
                << e.local;
            if (a.time != static_cast<int32_t>(e.at)) same_second = false;
        }
        if (time(nullptr) != now) continue; // the second turned over: again
        EXPECT_TRUE(same_second);
        for (const auto& e : expect) {
            tagJOBADDR a;
            parseaddr((std::string(e.local) + "@x").c_str(), &a, PLAIN);
            EXPECT_EQ(a.time, static_cast<int32_t>(e.at)) << e.local;
        }
        tagJOBADDR a;
        EXPECT_EQ(parseaddr("4711/date=29.2.2027@x", &a, PLAIN), PARSE_INVALID);
        return;
    }
}

TEST(ParseAddr, SixteenThreadsEachGetTheirOwnResults) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(16, 0);
    for (int t = 0; t < 16; t++)
        threads.emplace_back([t, &wrong] {
            std::string number = "0" + std::to_string(1000 + t * 37);
            std::string box = (t % 2 ? "fax/" : "sms_") + number + (t % 3 ? "/fine" : "_night") +
                              "/retries=" + std::to_string(t) + "@gw.test";
            for (int i = 0; i < 10000; i++) {
                tagJOBADDR a;
                if (parseaddr(box.c_str(), &a, PLAIN) != PARSE_OK || number != a.szNumber ||
                    strcmp(a.szAddrType, t % 2 ? "fax" : "sms") != 0 ||
                    a.dwResolution != (t % 3 ? 1u : 0u) || a.bNight != (t % 3 ? 0 : 1) ||
                    a.dwRetries != t)
                    wrong[t]++;
            }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 16; t++)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(ParseAddr, StripltgtTakesTheBareMailboxAndRefusesWhatDoesNotFit) {
    char out[16];
    EXPECT_EQ(stripltgt("  <a@b> c", out, sizeof out), 0u);
    EXPECT_STREQ(out, "a@b");
    EXPECT_EQ(stripltgt("\ta@b\nc", out, sizeof out), 0u);
    EXPECT_STREQ(out, "a@b");
    EXPECT_EQ(stripltgt("123456789012345", out, sizeof out), 0u);
    EXPECT_EQ(stripltgt("1234567890123456", out, sizeof out), 0x20000000u);
}

} // namespace

// One mail's recipients as the mail receiver takes them at RCPT TO and the
// gateway takes them from the receiver's envelope: in order, each against
// those before it.
TEST(RcptRules, TheReceiversRulesInOrder) {
    struct Step {
        const char* address;
        const char* why; // nullptr: taken
    };
    const std::vector<std::vector<Step>> mails = {
        {{"<fax/5551002@gw.test>", nullptr},
         {"fax/5551003@GW.TEST", nullptr},  // the domain in any case
         {"sms/0170123", nullptr},          // no domain: the gateway's
         {"fax/5550001@evil.example", "relaying denied"},
         {"victim@external.example", "malformed address"},
         {"IMCEAFAX-5550000@gw.test", nullptr},
         {"umgw@gw.test", "can not send to gateway and admin"}},
        {{"umgw@gw.test", nullptr}, {"fax/5551002@gw.test", "can not send to gateway and admin"}},
        {{"FAX=5551002@gw.test", "malformed address"}}, // not the plain form
    };
    for (const auto& mail : mails) {
        RcptRules rules("gw.test", PLAIN);
        for (const Step& s : mail) {
            tagJOBADDR a{};
            PARSESTAT st = PARSE_INVALID;
            const char* why = rules.Take(s.address, &a, &st);
            EXPECT_STREQ(why, s.why) << s.address;
        }
    }
    RcptRules many("gw.test", PLAIN);
    tagJOBADDR a{};
    PARSESTAT st;
    for (size_t i = 0; i < RcptRules::kMax; i++)
        ASSERT_EQ(many.Take(("fax/" + std::to_string(5550000 + i) + "@gw.test").c_str(), &a, &st), nullptr) << i;
    EXPECT_STREQ(many.Take("fax/5551000@gw.test", &a, &st), "too many recipients");
}
