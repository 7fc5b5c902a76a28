// Destinations of send jobs: the number tree, the entries of omega's
// configuration (DEST, RATE, ROUTE, SPECDIAL), mapping, zones, cheap-tariff
// times and routes against a real omega, and what changes when omega stops.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "send_env.h"
#include "base/qxutil.h"
#include "numtree.h"
#include "server.h"

namespace {

using sendtest::local;

TEST(NumberTree, LongestPrefixInBothInsertionOrders) {
    struct Case {
        const char* key;
        int value;
    };
    // The key is the net name, a colon, A or N, and the digits; blanks and "+" are skipped and the
    // net name ignores case. -1 means that nothing fits, -2 that the number ends where a longer
    // entry could still follow. So A493 gives -2 although A49 is stored, because A4930 begins with
    // it, while A4989123 has left that path and gets 1.
    const Case lookups[] = {{"FAX:A 49 89 123", 1}, {"FAX:A 49 30 1234", 2}, {"FAX:A4", -2},
                            {"FAX:A493", -2},       {"FAX:A5", -1},          {"TELEX:A49", -1},
                            {"fax:A+49 89", 1},     {"FAX:N49", -1}};
    // In reverse order the short key ends on a path that the longer one has already built, so its
    // value has to fill nodes that exist.
    for (bool reverse : {false, true}) {
        NumberTree t = EmptyNumberTree();
        EXPECT_TRUE(IsEmptyNumberTree(t));
        if (!reverse) {
            EXPECT_TRUE(InsertNumber(&t, "FAX:A49", 1));
            EXPECT_TRUE(InsertNumber(&t, "FAX:A4930", 2));
        } else {
            EXPECT_TRUE(InsertNumber(&t, "FAX:A4930", 2));
            EXPECT_TRUE(InsertNumber(&t, "FAX:A49", 1));
        }
        for (const Case& c : lookups)
            EXPECT_EQ(LookupNumber(t, c.key), c.value) << c.key << (reverse ? " reversed" : "");
        DeleteNumberTree(&t);
        EXPECT_TRUE(IsEmptyNumberTree(t));
    }
    NumberTree t = EmptyNumberTree();
    // Stored values may be negative themselves: -3 has to come back like any other value and must
    // not be covered by the 4 of the shorter prefix.
    EXPECT_TRUE(InsertNumber(&t, "FAX:A0190", -3));
    EXPECT_TRUE(InsertNumber(&t, "FAX:A0", 4));
    EXPECT_EQ(LookupNumber(t, "FAX:A0190123"), -3);
    EXPECT_EQ(LookupNumber(t, "FAX:A0211"), 4);
    EXPECT_EQ(LookupNumber(t, "FAX:A0195"), 4); // the gaps deep below the shorter prefix
    // Separators insert the same digits.
    EXPECT_TRUE(InsertNumber(&t, "voice:A 0(89)-12/3", 7));
    // The entry went in with a lower-case net name, blank, brackets, dash and slash, and it is
    // found by its bare digits 089123.
    EXPECT_EQ(LookupNumber(t, "VOICE:A089123"), 7);
    // Refused are a lower-case or wrong letter before the digits, the net name NULL, a missing
    // colon, nothing behind the colon, a letter among the digits and a net name that is too long.
    for (const char* bad :
         {"FAX:a49", "FAX:B49", "NULL:A49", "FAXA49", "FAX:", "FAX:A4x9", "VERYLONGNETWORK:A1"})
        EXPECT_FALSE(InsertNumber(&t, bad, 1)) << bad;
    EXPECT_EQ(LookupNumber(t, "FAX:B0"), -1);
    DeleteNumberTree(&t);
}

TEST(SendEntries, MalformedEntriesAreRefusedWithTheirText) {
    struct Dest {
        const char* value;
        const char* reason; // "" accepted
    };
    // The length limit is tested on both sides: 26 digits are too many, 25 are accepted. Zone 100
    // is out of range and "1a" is no number, but -3 is a valid entry.
    const Dest dests[] = {{"FAX:A0891,1", ""},
                          {"FAX:A0891", "missing zone, "},
                          {"FAX:A12345678901234567890123456,1", "number too long, "},
                          {"FAX:A1234567890123456789012345,1", ""},
                          {"FAX:A0891,100", "illegal zone, "},
                          {"FAX:A0891,1a", "zone number format error, "},
                          {"FAX:A0190,-3", ""}};
    for (const Dest& d : dests) {
        std::string key, reason;
        int zone = 0;
        bool ok = parse_dest_entry(d.value, &key, &zone, &reason);
        // Result and reason have to agree: an accepted entry leaves the reason empty, a refused
        // one gives exactly its text.
        EXPECT_EQ(ok, d.reason[0] == '\0') << d.value;
        EXPECT_EQ(reason, d.reason) << d.value;
    }
    struct Rate {
        const char* value;
        bool ok;
        std::vector<int> days;
        int first_start, first_end; // minutes of the first interval
        size_t count;
    };
    // Builds an entry with 21 intervals, each fine by itself, so that only their number can be the
    // reason for the refusal.
    std::string many = "1";
    for (int i = 0; i < 21; i++)
        many += ",0000-0100";
    // An interval across midnight is turned into the day between: 2200-0600 becomes 0600-2200,
    // which is 360 to 1320 minutes. Day digit 7 becomes 0, the others keep their value. 2400 is
    // accepted as an end but not as a start.
    const Rate rates[] = {{"12345,0000-0800,1800-2400", true, {1, 2, 3, 4, 5}, 0, 480, 2},
                          {"1,2200-0600", true, {1}, 360, 1320, 1},
                          {"7, 0800 - 0900", true, {0}, 480, 540, 1},
                          {"8,0000-0100", false, {}, 0, 0, 0},
                          {"1,2500-2600", false, {}, 0, 0, 0},
                          {"1,2400-2430", false, {}, 0, 0, 0},
                          {"1,0800-09", false, {}, 0, 0, 0},
                          {"10000-0800", false, {}, 0, 0, 0},
                          {",0000-0800", false, {}, 0, 0, 0},
                          {many.c_str(), false, {}, 0, 0, 0}};
    for (const Rate& r : rates) {
        std::vector<int> days;
        std::vector<RateInterval> iv;
        std::string reason;
        ASSERT_EQ(parse_rate_entry(r.value, &days, &iv, &reason), r.ok) << r.value;
        if (!r.ok) {
            EXPECT_FALSE(reason.empty()) << r.value;
            continue;
        }
        EXPECT_EQ(days, r.days) << r.value;
        // The count has to be right before the first interval is read, since an empty vector has
        // no element 0.
        ASSERT_EQ(iv.size(), r.count) << r.value;
        EXPECT_EQ(iv[0].sh * 60 + iv[0].sm, r.first_start) << r.value;
        EXPECT_EQ(iv[0].eh * 60 + iv[0].em, r.first_end) << r.value;
    }
    int v = 0;
    // Blanks are allowed before the sign and between sign and digits. A sign without digits,
    // trailing letters and a value beyond the range of int are refused.
    EXPECT_TRUE(str2int(&v, " - 3"));
    EXPECT_EQ(v, -3);
    for (const char* bad : {"", "-", "1a", "99999999999"})
        EXPECT_FALSE(str2int(&v, bad)) << bad;
}

// Local time of a date in the test's zone.
class SendNumbers : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    void TearDown() override { inst.teardown(); }

    // Every call puts the book "common" again and then one entry into it. The intern flag makes
    // MapNumber build an N number, and nettype 4 is what it hands back for such an entry.
    bool put_book_entry(const char* id, const char* phone, bool intern) {
        CLIENT* c = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        if (!c) return false;
        o_put_tebu_i b{};
        strcpy(b.userh, "alphahost");
        strcpy(b.useru, "hans");
        strcpy(b.rec.tbuchid, "common");
        strcpy(b.rec.ownerh, "alphahost");
        strcpy(b.rec.owneru, "hans");
        b.rec.perms[0] = b.rec.perms[1] = b.rec.perms[2] = 63;
        bool_t* r = o_put_tebu_1(&b, c);
        o_put_tebul_i q{};
        strcpy(q.userh, "alphahost");
        strcpy(q.useru, "hans");
        strcpy(q.rec.tbuchid, "common");
        strcpy(q.rec.telid, id);
        strcpy(q.rec.phone, phone);
        q.rec.intern = intern;
        q.rec.nettype = 4;
        bool_t* e = o_put_tebul_1(&q, c);
        bool ok = r && *r && e && *e;
        qx_clnt_destroy(c);
        return ok;
    }

    void SetUp() override {
        // The expected times are local ones and depend on this zone's clock change, so it is set
        // before the servers start and before any time is computed.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        ASSERT_TRUE(inst.start_all(true));
        // Valid and malformed entries are mixed on purpose: a bad one must be left out without
        // harming its neighbours. DEST2, DEST3, DEST5 and DEST6 are refused, so their numbers have
        // no zone, and SPECDIAL2 must not stop rules 3 and 4.
        const std::pair<const char*, const char*> config[] = {
            {"INT_PREFIX", "00"},
            {"SPECDIAL1", "N48=X"},
            {"SPECDIAL2", "broken"},
            {"SPECDIAL3", "A004=A0"},
            {"SPECDIAL4", "A0999=V1"},
            {"DEST0", "FAX:A0891,1"},
            {"DEST1", "FAX:A0190,-3"},
            {"DEST2", "FAX:A0891"},
            {"DEST3", "FAX:A0892,100"},
            {"DEST4", "FAX:A0444,4"},
            {"DEST5", "FAX:A0893,1a"},
            {"DEST6", "FAX:A1234567890123456789012345678,1"},
            {"DEST7", "FAX:A0222,2"},
            {"RATE1a0", "12345,0000-0800,1800-2400"},
            {"RATE2a0", "1,2200-0600"},
            {"RATE2a1", "8,0000-0100"},
            {"RATE2a2", "2,0000-0100"},
            {"RATE4a0", "1234567,0000-2400"},
            {"ROUTE4", "hostb"},
            {"ROUTE7", "sales@hostb"},
            {"ROUTE7A", "hostc"},
            {"ROUTE8A", "hostc"},
            {"ROUTE10", "h23456789012345678901234567890123456"},
            {"ROUTE11", "@"},
            {"ROUTE12", "averylonguser@hostd"},
        };
        for (auto [name, value] : config)
            ASSERT_TRUE(inst.put_config(name, value)) << name;
        ASSERT_TRUE(put_book_entry("intern", " 4711", true));
        ASSERT_TRUE(put_book_entry("nonumber", "", false));
        // The order matters: the cache is emptied after all entries are stored, and only then are
        // the rates and the number tree read from the configuration.
        init_config_cache();
        InitRates();
        SetupNumberAssignment();
    }
};

TEST_F(SendNumbers, MappingZonesTariffsAndRoutesAgainstOmega) {
    struct Map {
        const char* dest;
        MapResult result;
        const char* mapped;
        const char* tebu;
        int nettype;
    };
    // In the first line "+" becomes the prefix 00 and the separators go, which gives A004567;
    // SPECDIAL3 then turns A004 into A0, so A0567 is left. In the last one A099912 becomes V112 by
    // SPECDIAL4. Names are looked up in the phone book, with or without the book's name in front.
    const Map maps[] = {{"+4 (5) 6-7", MapResult::mapped, "A0567", "", 1},
                        {"0891", MapResult::mapped, "A0891", "", 1},
                        {"intern", MapResult::mapped, "N4711", "N4711", 4},
                        {"common:intern", MapResult::mapped, "N4711", "N4711", 4},
                        {"nonumber", MapResult::missing, "", "", 1},
                        {"nobody", MapResult::missing, "", "", 1},
                        {"", MapResult::missing, "", "", 1},
                        {"0999 12", MapResult::mapped, "V112", "", 1}};
    for (const Map& m : maps) {
        char tebu[31], mapped[31], log[1024] = "";
        // The net type is passed in and may be overwritten, so it starts at 1 each time and a 4
        // can only come from the book entry.
        int nettype = 1;
        EXPECT_EQ(MapNumber("hans", m.dest, tebu, mapped, log, sizeof log, &nettype), m.result)
            << m.dest << ": " << log;
        EXPECT_STREQ(mapped, m.mapped) << m.dest;
        EXPECT_STREQ(tebu, m.tebu) << m.dest;
        EXPECT_EQ(nettype, m.nettype) << m.dest;
        if (std::string(m.dest) == "nonumber") {
            EXPECT_NE(std::string(log).find("missing number, "), std::string::npos) << log;
        }
        if (std::string(m.dest) == "0891") {
            EXPECT_NE(std::string(log).find("SPECDIAL2 : format error (broken), "),
                      std::string::npos)
                << log;
        }
    }

    struct Zone {
        const char* key;
        int zone;
        bool pass;
        const char* text;
    };
    // 0892 and 0893 have no zone because their DEST entries were refused. 089 is only the
    // beginning of 0891 and so incomplete. A number without a zone passes with a note, while a
    // rejected or incomplete one is held back.
    const Zone zones[] = {{"FAX:A0891234", 1, true, ""},
                          {"FAX:A0190123", -3, false, "=> rejected number, "},
                          {"FAX:A0892", -1, true, "=> no zone specified, "},
                          {"FAX:A0893", -1, true, "=> no zone specified, "},
                          {"FAX:A089", -2, false, "=> incomplete number, "},
                          {"FAXUSER:A0891", -1, true, "=> no zone specified, "}};
    for (const Zone& z : zones) {
        int zone = GetNumberAssignment(z.key);
        EXPECT_EQ(zone, z.zone) << z.key;
        char log[256] = "";
        EXPECT_EQ(CheckZone(zone, log, sizeof log), z.pass) << z.key;
        EXPECT_STREQ(log, z.text) << z.key;
    }
    // No entry of this fixture leads to these zones, so they are given to CheckZone directly.
    for (auto [zone, text] :
         {std::pair{-4, "=> illegal number, "}, std::pair{-7, "=> illegal zone function, "},
          std::pair{100, "=> illegal zone, "}}) {
        char log[256] = "";
        EXPECT_FALSE(CheckZone(zone, log, sizeof log));
        EXPECT_STREQ(log, text);
    }

    // Zone 1, Monday to Friday 0000-0800 and 1800-2400, in January and
    // across the spring change of 2026 (29 March).
    struct Night {
        long at, expect;
    };
    // Tuesday 10:15 lies between the cheap intervals and moves to 18:00. A time inside an interval
    // stays but loses its seconds, so 19:30:20 becomes 19:30. Saturday has no interval and moves
    // to Monday at midnight.
    const Night nights[] = {
        {local(2026, 1, 6, 10, 15), local(2026, 1, 6, 18, 0)},      // Tue
        {local(2026, 1, 6, 19, 30, 20), local(2026, 1, 6, 19, 30)}, // inside
        {local(2026, 1, 9, 23, 0), local(2026, 1, 9, 23, 0)},       // Fri
        {local(2026, 1, 10, 12, 0), local(2026, 1, 12, 0, 0)},      // Sat
        {local(2026, 3, 28, 12, 0), local(2026, 3, 30, 0, 0)},      // Sat before the change
        {local(2026, 3, 24, 10, 15), local(2026, 3, 24, 18, 0)},
        {local(2026, 3, 31, 10, 15), local(2026, 3, 31, 18, 0)},
    };
    for (const Night& n : nights)
        EXPECT_EQ(GetNightTime(1, n.at), n.expect) << n.at;
    long mon = local(2026, 3, 30, 0, 0);
    struct tm lt;
    time_t tt = mon;
    localtime_r(&tt, &lt);
    EXPECT_EQ(lt.tm_hour, 0);
    EXPECT_EQ(lt.tm_isdst, 1);
    // Saturday noon to Monday midnight is 36 hours by the calendar, but the Sunday of the change
    // has only 23, so 35 hours really pass.
    EXPECT_EQ(local(2026, 3, 30, 0, 0) - local(2026, 3, 28, 12, 0), 36 * 3600 - 3600);

    // "1,2200-0600" is the day 0600-2200; a bad day digit ends the zone's
    // reading, so Tuesday's entry behind it is not read.
    const std::vector<RateInterval>* monday = GetRate(2, 0, 1);
    ASSERT_NE(monday, nullptr);
    ASSERT_EQ(monday->size(), 1u);
    EXPECT_EQ((*monday)[0].sh, 6);
    EXPECT_EQ((*monday)[0].eh, 22);
    // A valid day without rates gives an empty list. A null pointer is kept for arguments out of
    // range, such as zone 100 or day 7 below, as days run from 0 to 6.
    EXPECT_TRUE(GetRate(2, 0, 2)->empty());
    EXPECT_EQ(GetRate(100, 0, 1), nullptr);
    EXPECT_EQ(GetRate(1, 1, 1), nullptr);
    EXPECT_EQ(GetRate(1, 0, 7), nullptr);

    long t = local(2026, 1, 6, 10, 15);
    EXPECT_EQ(GetNightTime(3, t), t); // no rates
    // The whole path in one call: 0891234 is mapped to A0891234, falls into zone 1 through DEST0
    // and so waits for 18:00.
    EXPECT_EQ(GetNightTimeWithMappingNew("hans", "0891234", 1, t), local(2026, 1, 6, 18, 0));
    EXPECT_EQ(GetNightTimeWithMappingNew("hans", "0777", 1, t), t);   // zone -1
    EXPECT_EQ(GetNightTimeWithMappingNew("hans", "nobody", 1, t), t); // not mapped
    EXPECT_EQ(GetNightTimeWithMappingNew("hans", "0190", 1, t), t);   // rejected
    // SPECDIAL4 makes this V112, and such a number comes back one minute later than asked.
    EXPECT_EQ(GetNightTimeWithMappingNew("hans", "099912", 1, t), t + 60);
    // Zone 4 is routed and always cheap: the routing second only beyond
    // 60 seconds from now.
    long later = jetzt() + 7200;
    // The time is cut to the full minute, and the extra second marks the routed job: 10:15:25
    // would become 10:15:01.
    EXPECT_EQ(GetNightTime(4, later), later - later % 60 + 1);
    long soon = jetzt() + 30;
    EXPECT_EQ(GetNightTime(4, soon), soon - soon % 60);

    // Room for 10 and 35 characters and the closing zero. A longer user is cut, so "averylonguser"
    // becomes "averylongu", but a host that is too long makes the route invalid.
    char user[11], host[36];
    EXPECT_TRUE(GetRoute(7, false, user, host));
    EXPECT_STREQ(user, "sales");
    EXPECT_STREQ(host, "hostb");
    EXPECT_TRUE(GetRoute(7, true, user, host));
    // ROUTE7A names only a host, and ".routing" is filled in as the user.
    EXPECT_STREQ(user, ".routing");
    EXPECT_STREQ(host, "hostc");
    EXPECT_TRUE(GetRoute(12, false, user, host));
    EXPECT_STREQ(user, "averylongu");
    EXPECT_FALSE(GetRoute(10, false, user, host)); // host of 36 characters
    EXPECT_FALSE(GetRoute(11, false, user, host)); // "@" alone
    // Zone 8 has only the ROUTE8A entry. It counts for requested routing, as CheckRouteRequested
    // shows below, but not as an ordinary route.
    EXPECT_FALSE(GetRoute(8, false, user, host));
    EXPECT_FALSE(GetRoute(100, false, user, host));
    EXPECT_TRUE(CheckRouteRequested(8));
    EXPECT_TRUE(CheckRouteRequested(7));
    EXPECT_FALSE(CheckRouteRequested(9));
    EXPECT_FALSE(CheckRouteRequested(100));
    // The second is added only when zone 4 with its route, the argument 32 and a time well ahead
    // come together; each of the next three lines drops one of them. Unlike GetNightTime, this
    // leaves the seconds of the given time alone.
    EXPECT_EQ(GetTimeWithRoutingDelayNew("hans", "0444", 1, 32, later), later + 1);
    EXPECT_EQ(GetTimeWithRoutingDelayNew("hans", "0444", 1, 0, later), later);
    EXPECT_EQ(GetTimeWithRoutingDelayNew("hans", "0444", 1, 32, soon), soon);
    EXPECT_EQ(GetTimeWithRoutingDelayNew("hans", "0891", 1, 32, later), later);
}

// The special dialling rules rewrite a number once: the first rule whose
// pattern begins the number, and what it makes is not matched again, by
// later rules nor by earlier ones.
TEST_F(SendNumbers, SpecialDiallingRewritesOnceByTheFirstRuleThatMatches) {
    // Behind SPECDIAL1 to 4 of the fixture.
    for (auto [name, value] : {std::pair{"SPECDIAL5", "A05=A9"}, std::pair{"SPECDIAL6", "A0=A7"},
                               std::pair{"SPECDIAL7", "A78=A3"}, std::pair{"SPECDIAL8", "N47=N48"}})
        ASSERT_TRUE(inst.put_config(name, value)) << name;
    // The fixture has already read the configuration, so the cache is emptied to make the rules
    // added here visible.
    init_config_cache();
    const struct {
        const char* dest;
        const char* mapped;
    } cases[] = {
        {"+4567", "A0567"},  // rule 3; its A0567 would match rules 5 and 6
        {"0999 12", "V112"}, // rule 4, before rule 6 that matches as well
        {"0891", "A7891"},   // rule 6; its A7891 would match rule 7
        {"0512", "A912"},    // rule 5, before rule 6
        {"intern", "N4811"}, // rule 8; its N4811 would match rule 1
        {"7777", "A7777"},   // no rule
    };
    for (const auto& c : cases) {
        char tebu[31], mapped[31], log[1024] = "";
        int nettype = 1;
        EXPECT_EQ(MapNumber("hans", c.dest, tebu, mapped, log, sizeof log, &nettype),
                  MapResult::mapped)
            << c.dest << ": " << log;
        EXPECT_STREQ(mapped, c.mapped) << c.dest << ": " << log;
    }
}

// Separates a destination that doesn't exist from one that can't be judged at present. The second
// must not be reported as missing, because the answer may change as soon as omega is back.
TEST_F(SendNumbers, WithOmegaStoppedDestinationsAreUnknownNotMissing) {
    char tebu[31], mapped[31], log[1024] = "";
    int nettype = 1;
    // The rules are in the cache now.
    ASSERT_EQ(MapNumber("hans", "0891", tebu, mapped, log, sizeof log, &nettype),
              MapResult::mapped);
    inst.stop_omega();
    log[0] = '\0';
    // A name needs the phone book in omega, so the cached rules are no help, and the mapped number
    // has to come back empty.
    EXPECT_EQ(MapNumber("hans", "intern", tebu, mapped, log, sizeof log, &nettype),
              MapResult::unreachable)
        << log;
    EXPECT_STREQ(mapped, "");
    // With the cache empty, plain digits can't be mapped either, because a rule that would rewrite
    // them might exist and can't be read.
    init_config_cache();
    EXPECT_EQ(MapNumber("hans", "+49 89", tebu, mapped, log, sizeof log, &nettype),
              MapResult::unreachable);
    EXPECT_EQ(MapNumber("hans", "0891", tebu, mapped, log, sizeof log, &nettype),
              MapResult::unreachable);

    // A DEST table read while omega is away is incomplete: its numbers are
    // unknown, not without zone, until omega answers again.
    ClearNumberAssignment();
    SetupNumberAssignment();
    EXPECT_TRUE(NumberAssignmentIncomplete());
    int zone = GetNumberAssignment("FAX:A0190123");
    // The full table would give -3 here. Any definite answer from a table with gaps could be
    // wrong, so the zone stays unknown and CheckZone holds the number back.
    EXPECT_EQ(zone, ZONE_UNKNOWN);
    char zlog[256] = "";
    EXPECT_FALSE(CheckZone(zone, zlog, sizeof zlog));
    EXPECT_EQ(GetNightTimeWithMappingNew("hans", "0190", 1, 1000), 1000);

    ASSERT_TRUE(inst.start_omega());
    // After the failures the next attempt may lie in the future; clearing time and count lets the
    // following lookup connect at once.
    omega_next_try = 0;
    omega_err_count = 0;
    // SetupNumberAssignment isn't called again: the lookup itself reads an incomplete table anew
    // once omega answers.
    EXPECT_EQ(GetNumberAssignment("FAX:A0190123"), -3);
    EXPECT_FALSE(NumberAssignmentIncomplete());
}

} // namespace
