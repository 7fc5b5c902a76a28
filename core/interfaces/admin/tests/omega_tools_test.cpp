// costroute_setup, groupclean and capiswitch against omega started by
// lambda in a fresh installation.
#include <fstream>

#include "admin_env.h"

namespace {

using admin_test::Admin;
using admin_test::exists;

// Runs each tool on prepared input or omega entries, then compares exit status, messages and the
// entries left in omega. costroute_setup gets the tariff files, a small hand-written tariff and a
// row of broken ones on its standard input; groupclean and capiswitch work on groups and lines the
// test stores first. Each test calls start() and goes on only if that had no fatal failure. Inside
// a test the steps build on the state the earlier ones left, so their order matters.
TEST_F(Admin, EveryTariffLoads) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* name : {"lcr_49", "lcr_41", "lcr_43", "lcr_defa"}) {
        put_config("DEST9", "FAX:A9,9"); // beyond every tariff's list: removed at its end
        sim::Ran r =
            tool("costroute_setup", {}, sim::read_file(std::string(QX_TARIFFS) + "/" + name));
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.err, "") << name;
        sim::Ran dest0 = o_ctl({"get_config", "DEST0"}), rate = o_ctl({"get_config", "RATE0a0"});
        EXPECT_EQ(dest0.out, "FAX:N0,0\n") << name;
        EXPECT_EQ(dest0.status, 0) << name;
        // A rate is stored as days, comma, start and end, so ",0" matches a start before ten
        // o'clock, as in 12345,0800-2400.
        EXPECT_NE(rate.out.find(",0"), std::string::npos) << name << rate.out;
        EXPECT_EQ(config("INT_PREFIX"), "00") << name;
        EXPECT_EQ(config("ROUTE0"), "(none)") << name << ": ROUTE LOCAL writes nothing";
    }
    // omega now holds what the last file, lcr_defa, left. A second zone name here would mean that
    // the tool overwrites old entries without clearing those beyond its own.
    EXPECT_EQ(config("ROUTEC0"), "DEFAULT");
    EXPECT_EQ(config("ROUTEC1"), "(none)") << "the earlier tariffs' zones are gone";
}

TEST_F(Admin, CostrouteEntriesAndZones) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    // Leftovers to be replaced. The new tariff gives zone 0 two rates, a0 and a1, so RATE0a2 lies
    // just behind them and disappears only if the tool clears past its last rate.
    put_config("DEST0", "FAX:A1,1");
    put_config("RATE0a2", "1,0000-0100");
    // Keywords come in either case, strings in either kind of quotes, with blanks around the
    // separators. Unquoted words are stored in capitals (city becomes CITY), quoted ones as
    // written. ILLEGAL and reject get no zone number from the count but the fixed numbers -4 and
    // -3.
    sim::Ran r = tool("costroute_setup", {},
                      "# a comment\n"
                      "int_prefix '+'\n"
                      "ZONE city\n"
                      "  dest fax:n089 \"Munich\"   \n"
                      "RATE 12345,0800-2400\n"
                      "RATE 67 , 0000 - 0800\n"
                      "ROUTE \"hostA\", \"hostB\"\n"
                      "zone \"Mixed Case\"\n"
                      "DEST VOICE:A0, national\n"
                      "ROUTE 'hostC'\n"
                      "ZONE ILLEGAL\n"
                      "DEST PAGER:A0900, premium\n"
                      "RATE 1,1AH-2\n"
                      "ROUTE \"nowhere\"\n"
                      "ZONE reject\n"
                      "DEST TELEX:A0137 'vote'\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // DEST and DESTC are numbered by destination through the whole input, ROUTEC, RATE and ROUTE
    // by zone. The third destination, PAGER:A0900 in zone ILLEGAL, is therefore DEST2 with the
    // value PAGER:A0900,-4, while its rate is RATE-4a0. In that rate 1AH is read as hexadecimal,
    // 26, and both times are filled up to four digits: 0026-0002.
    const std::pair<const char*, const char*> want[] = {
        {"INT_PREFIX", "+"},
        {"ROUTEC0", "CITY"},
        {"DEST0", "FAX:N089,0"},
        {"DESTC0", "Munich"},
        {"RATE0a0", "12345,0800-2400"},
        {"RATE0a1", "67,0000-0800"},
        {"RATE0a2", "(none)"},
        {"ROUTE0", "hostA"},
        {"ROUTE0A", "hostB"},
        {"ROUTEC1", "Mixed Case"},
        {"DEST1", "VOICE:A0,1"},
        {"DESTC1", "NATIONAL"},
        {"ROUTE1", "hostC"},
        {"ROUTE1A", "(none)"},
        {"DEST2", "PAGER:A0900,-4"},
        {"RATE-4a0", "1,0026-0002"},
        {"ROUTE-4", "nowhere"},
        {"ROUTEC2", "(none)"},
        {"DEST3", "TELEX:A0137,-3"},
        {"DESTC3", "vote"},
        {"DEST4", "(none)"},
    };
    // The "(none)" rows check where a list ends, such as ROUTEC2 behind the two counted zones.
    for (const auto& [key, value] : want)
        EXPECT_EQ(config(key), value) << key;

    // No destination at all removes DEST0, so the list is empty.
    r = tool("costroute_setup", {}, "INT_PREFIX \"00\"\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(config("DEST0"), "(none)");
    EXPECT_EQ(config("ROUTEC0"), "(none)");
}

// Each expectation with its caret under the scan position; an error
// changes nothing, not even the zone names.
TEST_F(Admin, CostrouteSyntaxErrorsChangeNothing) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    put_config("ROUTEC0", "keep");
    put_config("DEST0", "FAX:A1,5");
    // The caret stands under the last character of the word that did not fit: in "DEST MAIL:A1 x"
    // MAIL fills columns 6 to 9, hence 9. Of the times, 2360 fails because minutes end at 59, and
    // 2401 because 2400 is the latest end.
    const struct {
        const char* line;
        int caret; // column of the "^", from 1
        const char* expected;
    } cases[] = {
        {"INT PREFIX '0'", 10, "_PREFIX"},
        {"INT_SUFFIX '0'", 10, "PREFIX"},
        {"INT_PREFIX 00", 13, "Prefix [string]!"},
        {"INT_PREFIX '00' x", 17, "End of line"},
        {"ZONE 12", 7, "Zonename"},
        {"DEST FAX:A1 x", 4, "ZONE"},
        {"ZONE a\nZONE b", 4, "DEST"},
        {"ZONE a\nDEST MAIL:A1 x", 9, "FAX | VOICE | TELEX | PAGER | VIDEO"},
        {"ZONE a\nDEST FAX A1 x", 11, ":"},
        {"ZONE a\nDEST FAX:B1 x", 11, "(A | N) Number"},
        {"ZONE a\nDEST FAX:A1,", 12, "comment"},
        {"ZONE a\nDEST FAX:A1 x\nRATE x", 6, "days of week ('123..')"},
        {"ZONE a\nDEST FAX:A1 x\nRATE 1 0800", 11, "comma"},
        {"ZONE a\nDEST FAX:A1 x\nRATE 1,2360-2400", 11, "startime  hhmm"},
        {"ZONE a\nDEST FAX:A1 x\nRATE 1,0800/0900", 12, "-"},
        {"ZONE a\nDEST FAX:A1 x\nRATE 1,0800-2401", 16, "endtime  hhmm"},
        {"ZONE a\nDEST FAX:A1 x\nROUTE host", 10, "Route 'hostname'"},
        {"ZONE a\nDEST FAX:A1 x\nROUTE 'h1', comment", 19, "2nd Route  'hostname'"},
        {"ZONE a\nDEST FAX:A1 x\nROUTE 'h1' 'h2' 'h3'", 20, "End of line"},
        {"ZONE a\nDEST FAX:A1 x\nPRICE 5", 5, "Zone | Dest | Rate | Route"},
    };
    for (const auto& c : cases) {
        // The tool quotes only the faulty line, the last one of each case. For a case of one line
        // rfind() gives npos, and npos + 1 wraps to 0, which selects the whole text.
        std::string input = c.line, last = input.substr(input.rfind('\n') + 1);
        if (input.find('\n') == std::string::npos) last = input;
        // Correct lines follow the faulty one, so the run also shows that nothing behind the error
        // is stored.
        sim::Ran r = tool("costroute_setup", {}, input + "\nZONE later\nDEST FAX:A2 y\n");
        EXPECT_EQ(r.status, 2) << c.line;
        // The whole of stderr is compared, so a second message would fail the case too. A caret of
        // 9 means eight blanks before the "^".
        EXPECT_EQ(r.err, "\nError in line:\n" + last + "\n" + std::string(c.caret - 1, ' ') +
                             "^\n" + c.expected + " expected\n")
            << c.line;
    }
    // One look after all cases is enough, because an entry written by any of them would still be
    // there.
    EXPECT_EQ(config("ROUTEC0"), "keep");
    EXPECT_EQ(config("DEST0"), "FAX:A1,5");
    EXPECT_EQ(config("ROUTEC1"), "(none)");
}

TEST_F(Admin, GroupcleanKeepsTheSupportedTypes) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    const char* kept[] = {"capi",        "faxmodem",     "fm-auto",    "fm-datatr",  "fm-elsa",
                          "fm-lanier",   "fm-multi",     "fm-multi56", "fm-usrobot", "gd-brookt",
                          "gd-capiline", "gd-modemline", "gd-sbxdrv",  "gd-smsline", "gd-telexline",
                          "hasler",      "telex",        "gd-capi",    "gd-modem",   "gd-sms",
                          "gd-telex"};
    for (const char* k : kept)
        put_group(k);
    // With only supported types stored there is nothing to report; the empty output is the proof
    // that none was deleted.
    sim::Ran r = tool("groupclean");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    put_group("brick");
    put_group("old-modem");
    r = tool("groupclean");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "brick deleted\nold-modem deleted\n");
    o_get_faxg_ll_o list{};
    ASSERT_EQ(o_get_faxg_ll_lib(o, &list), OCL_OK);
    // The number of names in kept. It also shows that the two deletions took nothing else along.
    EXPECT_EQ(list.count, 21);
    o_get_faxg_ll_free(&list);
}

TEST_F(Admin, CapiswitchConvertsAndRestores) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    std::string faxg = in.path("etc/brick_faxg.sav"), faxl = in.path("etc/brick_faxl.sav");
    // Nothing to convert: 25 and no file.
    sim::Ran r = tool("ziriz2ovov", {}, "", "capiswitch");
    EXPECT_EQ(r.status, 25);
    EXPECT_EQ(r.err, "no faxgroup brick, do nothing.\n");
    EXPECT_FALSE(exists(faxg) || exists(faxl));
    r = tool("ruzu2daduv", {}, "", "capiswitch");
    EXPECT_EQ(r.status, 25);
    EXPECT_EQ(r.err, "do nothing\n");

    put_group("brick");
    // L1 and L2 share the box L1, so the conversion keeps L1 as the capi line number 1 and removes
    // L2. The device is cut at its first blank, "host extra" becoming "host". M1 belongs to
    // another group and has to keep its full device.
    put_line("L1", "L1", "brick", 3, "host extra");
    put_line("L2", "L1", "brick", 4, "host extra");
    put_line("L3", "L3", "brick", 2, "single");
    put_line("M1", "M1", "gd-modem", 1, "ttyS0 fast");
    // The reference for both restores below, which have to bring back exactly this listing.
    sim::Ran before = o_ctl({"get_fxl_ll", "0"});
    ASSERT_EQ(before.status, 0) << before.err;

    r = tool("ziriz2ovov");
    EXPECT_EQ(r.status, 0) << r.err;
    o_faxl_v0 l{};
    ASSERT_TRUE(line("L1", &l));
    EXPECT_STREQ(l.typid, "capi");
    EXPECT_EQ(l.linenr, 1);
    EXPECT_STREQ(l.device, "host");
    ASSERT_TRUE(line("L3", &l));
    EXPECT_STREQ(l.device, "single");
    EXPECT_FALSE(line("L2", &l));
    ASSERT_TRUE(line("M1", &l));
    EXPECT_STREQ(l.device, "ttyS0 fast");
    o_faxg g{};
    EXPECT_EQ(o_get_faxg_lib(o, "brick", &g), OCL_NOTFOUND);
    std::string saved = sim::read_file(faxl);
    for (const char* id : {"L1", "L2", "L3"})
        EXPECT_NE(saved.find(std::string(id) + " "), std::string::npos) << id;
    EXPECT_EQ(saved.find("M1"), std::string::npos);
    // The marker exists only while a conversion is unfinished.
    EXPECT_FALSE(exists(in.path("etc/brick_switch.run")));
    EXPECT_NE(r.out.find("brick"), std::string::npos);

    r = tool("ruzu2daduv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Group brick ok\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("L2 ok\n"), std::string::npos) << r.err;
    EXPECT_EQ(o_ctl({"get_fxl_ll", "0"}).out, before.out);
    EXPECT_EQ(o_get_faxg_lib(o, "brick", &g), OCL_OK);

    // A run that fails half way keeps the group and its marker; the rerun
    // keeps the save files, which hold the lines as they were before any
    // change, and finishes the work.
    std::string old_faxl = sim::read_file(faxl);
    // Offset 5 is omega. The option makes the storing of a line fail with 34, which the tool
    // passes on as its exit status, while other calls go through; that is why L2 is already
    // deleted when L1 fails.
    start_filters(5, {"-f", "102:34"});
    ASSERT_FALSE(HasFatalFailure());
    r = tool("ziriz2ovov");
    EXPECT_EQ(r.status, 34) << r.err;
    EXPECT_NE(r.err.find("ERROR: o_put_faxl_new L1 errorcode 34\n"), std::string::npos) << r.err;
    EXPECT_EQ(o_get_faxg_lib(o, "brick", &g), OCL_OK) << "the group is deleted last";
    EXPECT_TRUE(exists(in.path("etc/brick_switch.run")));
    EXPECT_FALSE(line("L2", &l));
    // Takes the filter's port out again, so the rerun reaches omega directly.
    env.pop_back();
    r = tool("ziriz2ovov");
    EXPECT_EQ(r.status, 0) << r.err;
    // L2 was already gone when the rerun began. Save files written anew would lack it, and the
    // restore below could not bring it back.
    EXPECT_EQ(sim::read_file(faxl), old_faxl);
    EXPECT_FALSE(exists(in.path("etc/brick_switch.run")));
    ASSERT_TRUE(line("L1", &l));
    EXPECT_STREQ(l.typid, "capi");
    EXPECT_EQ(o_get_faxg_lib(o, "brick", &g), OCL_NOTFOUND);
    r = tool("ruzu2daduv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(o_ctl({"get_fxl_ll", "0"}).out, before.out);

    // A line save file cut short: 12, nothing stored from the bad record on.
    ASSERT_EQ(o_del_faxl_new_lib(o, "L1"), OCL_OK);
    ASSERT_EQ(o_del_faxl_new_lib(o, "L2"), OCL_OK);
    ASSERT_EQ(o_del_faxl_new_lib(o, "L3"), OCL_OK);
    // Finds where the record of L2 begins, its id padded with blanks. Cutting 60 characters behind
    // that point leaves the record of L1 whole and breaks off the one of L2.
    size_t second = old_faxl.find("\nL2        \n");
    ASSERT_NE(second, std::string::npos) << old_faxl;
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the tool reads it.
    std::ofstream(faxl) << old_faxl.substr(0, second + 60);
    r = tool("ruzu2daduv");
    EXPECT_EQ(r.status, 12) << r.err;
    EXPECT_TRUE(line("L1", &l));
    EXPECT_FALSE(line("L2", &l));
    EXPECT_FALSE(line("L3", &l));
}

} // namespace
