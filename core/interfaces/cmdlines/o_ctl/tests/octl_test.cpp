// o_ctl as a real process from FAXROOT/cmdline against a real omega (and
// testlambda) in a fresh installation; rpcfilter stands in for an older
// omega.
#include "octl_fixture.h"

namespace {

using namespace octl_test;


// Run under its own name without arguments, o_ctl looks for a command called o_ctl, finds none and
// prints its listing with status 1. A known command can be reached in two ways, as the first
// argument or through the name of a link to the program, and both are tried here with the same
// lookup.
TEST_F(Octl, FrameListsTheTableAndChoosesByNameOrArgument) {
    Result r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unknown command name : o_ctl\n\n"), std::string::npos) << r.err;
    std::vector<std::string> names = listed(r.err);
    // listed() keeps just the lines indented by five blanks, so this is the exact size of the
    // command table: adding or removing a command in o_ctl means changing the number here.
    EXPECT_EQ(names.size(), 113u);
    // The order is by byte value, in which capitals precede small letters; that is why O_TEST
    // comes first although the other names start with a small o.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "O_TEST");
    EXPECT_NE(std::find(names.begin(), names.end(), "o_get_kzg"), names.end());

    // Asking for help gives the same listing and the same status 1, but without the complaint
    // about an unknown name.
    r = run({"-?"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("unknown command"), std::string::npos);
    EXPECT_NE(r.err.find("     o_write_log\n"), std::string::npos);

    // A command given as an argument gets "o_" put in front and is compared with its case kept:
    // GET_USER becomes o_GET_USER, which is not in the table.
    r = run({"GET_USER", "h", "u"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unknown command name : o_GET_USER"), std::string::npos) << r.err;

    // The link's target is relative, so it resolves inside cmdline. Unlike an argument, the name
    // of a link is accepted in capitals and with .EXE behind it.
    ASSERT_EQ(symlink("o_ctl", cmdline("O_GET_USER.EXE").c_str()), 0);
    // With the command chosen by the link, the arguments start directly with its own parameters;
    // the result must equal that of get_user as an argument below.
    r = run({"nohost", "nouser"}, "", cmdline("O_GET_USER.EXE"));
    EXPECT_EQ(r.status, 25);
    EXPECT_EQ(r.err, "o_get_user_1 entry not found !\n");
    r = run({"get_user", "nohost", "nouser"});
    EXPECT_EQ(r.status, 25);

    // The usage of a command: 35, no call.
    r = run({"get_alpha", "-?"});
    EXPECT_EQ(r.status, 35);
    EXPECT_NE(r.err.find("usage : get_alpha <alphaid> [ <delimiter> ]"), std::string::npos) << r.err;
}

// A record as it is typed (one field a line) and as it is printed: a text
// field is printed at its width, cut to it when typed longer.
const std::string TIME = "\x01"; // a time value omega sets
// The calls append in order, so a record's chain must follow both the order in which the fields
// are read and the order in which they are printed. The two lists may differ in length, since
// typed() and shown() each fill just one of them.
struct Rec {
    std::vector<std::string> in, out;
    // The whole value is typed, while the expected text is cut and then padded: 31 characters at
    // width 30 are expected as 30, and "first" at width 30 as the word and 25 blanks.
    Rec& t(const std::string& v, size_t width) {
        in.push_back(v);
        out.push_back(pad(v.substr(0, width), width));
        return *this;
    }
    // For fields whose printed spelling is not the typed one, mostly numbers set to the right:
    // "20" is typed and "   20" expected, "y" is typed and "J" expected.
    Rec& f(const std::string& v, const std::string& printed) {
        in.push_back(v);
        out.push_back(printed);
        return *this;
    }
    Rec& typed(const std::string& v) { // read, not printed
        in.push_back(v);
        return *this;
    }
    Rec& shown(const std::string& printed) { // printed, not typed
        out.push_back(printed);
        return *this;
    }
    // Each value ends its own line, so an empty value still takes up a line; the commands count
    // lines, and a dropped one would shift all fields behind it.
    std::string input() const {
        std::string s;
        for (const std::string& l : in)
            s += l + "\n";
        return s;
    }
    // The separator is left out as long as s is empty, so the first printed field must have some
    // text. The padded fields and numbers that start the records here see to that.
    std::string form() const {
        std::string s;
        for (const std::string& o : out)
            s += (s.empty() ? "" : ";") + o;
        return s + "\n";
    }
};

// The printed text against its form, TIME standing for any number.
bool matches(const std::string& form, const std::string& text) {
    // j is the place reached in the text. A TIME in the form takes all digits, blanks and minus
    // signs that follow, possibly none, so what comes after it in the form must start with
    // something else. In the records here that is the closing newline or a separator: form "a;"
    // TIME newline accepts "a;-12 " with its newline.
    size_t j = 0;
    for (char c : form) {
        if (c == TIME[0]) {
            while (j < text.size() && (isdigit((unsigned char)text[j]) || text[j] == ' ' || text[j] == '-')) j++;
            continue;
        }
        if (j >= text.size() || text[j] != c) return false;
        j++;
    }
    // Text left over after the form is used up is a mismatch too, so surplus output of a command
    // does not go unnoticed.
    return j == text.size();
}

// A line of the listing matches the form.
bool lists(const std::string& form, const std::string& listing) {
    // getline removes the newline that each form ends with, hence it is put back before comparing.
    // A form can be found only if the record stands on one line, so the list's delimiter must not
    // be a newline.
    std::istringstream in(listing);
    for (std::string l; std::getline(in, l);)
        if (matches(form, l + "\n")) return true;
    return false;
}

// One row per record family: the input of its put, the get arguments, the
// ";" form expected, and the delete.
struct Family {
    // The rows of the table fill these members by position and leave out the trailing ones that
    // keep their defaults. A new member therefore belongs at the end with a default; put in the
    // middle it would shift the values of the existing rows.
    std::string put, input;
    // Kept without a delimiter, because the test runs it both ways and appends the delimiter
    // itself for the first run.
    std::vector<std::string> get;
    std::string form; // with ';' as the delimiter
    // May be empty: the test then skips all the checks on deletion, and the record stays in omega.
    // The pi row uses this, and the list checks after the table rely on pi1 still being there.
    std::vector<std::string> del;
    struct {
        std::vector<std::string> args;
        std::string input = "";
        char delim = ';';
    } list;                                     // the family's list, printing the record in it
    std::string get_input = "", del_input = ""; // the get's and delete's standard input
    bool option_l = false;                     // the delimiter goes with "-l"
    char plain = '\n';                         // the delimiter when none is given
    int gone = 25;                             // a get after the delete (0: prints nothing)
    // Kept apart from gone because the two can differ: reading a deleted member of a phone group
    // is an empty list with status 0, but deleting it again still gives 25.
    int again = 25;                            // the delete repeated
    // For commands that take the record from their arguments instead of standard input, such as
    // put_theta and put_mu; input is then empty.
    std::vector<std::string> put_args = {};
};

std::string chars(size_t count, char c) { return std::string(count, c); }

// The versioned line record, every field at its width or its limit.
Rec line_record(int version, const std::string& id) {
    // Version 1 is typed as 35 lines, version 0 as 34, because the last field exists in version 1
    // alone. Another difference is the field filled with 'r': 25 characters are typed, of which 20
    // are expected back in version 1 and 10 in version 0.
    Rec r;
    // Here the version is part of the printed record, set to the right in five places, whereas
    // route_record types it without expecting it back.
    r.f(std::to_string(version), "    " + std::to_string(version));
    r.t(id, 10).t(chars(35, 't'), 35).t(chars(35, 'a'), 35).t("TYPID_MX10", 10).f("32767", "32767");
    r.t("BOXID_MX10", 10).t(chars(20, 'T'), 20).f("ffffffff", "ffffffff").t(chars(30, 'e'), 30);
    r.t(chars(30, 'i'), 30).f("1f", "      1f").t(chars(31, 'c'), 30).t(chars(30, 'd'), 30).t(chars(80, 'h'), 80);
    r.f("65535", "65535").f("20", "   20").f("0", "    0").f("3", "    3");
    r.t(chars(25, 'r'), version == 1 ? 20 : 10).f("2147483647", "2147483647").t("UNIT_MAX10", 10);
    r.t(chars(80, 'x'), 80).t(chars(35, 'H'), 35).t("RESERVE_10", 10).f("600", "  600").f("60", "   60");
    r.f("3", "       3").t(chars(20, '1'), 20).t(chars(20, '2'), 20).t(chars(20, '3'), 20).t(chars(20, '4'), 20);
    r.f("4294967295", "4294967295").f("0", "       0");
    if (version == 1) r.t(chars(20, 'C'), 20);
    return r;
}

Rec route_record(int version, const std::string& id) {
    // The line field is typed one character too long for its version: 21 characters are cut to 20
    // in version 1, and 11 to 10 in version 0. The field after it holds 'S' or 's', so the two
    // routes of the table differ there as well.
    Rec r;
    r.typed(std::to_string(version)).t(id, 10).t(chars(30, 'c'), 30).t(chars(version ? 21 : 11, 'L'), version ? 20 : 10);
    r.t(chars(20, version ? 'S' : 's'), 20).t(chars(35, 'a'), 35).t("USERID_M10", 10).t("GROUPID_10", 10);
    r.t(chars(35, 'p'), 35).f("2147483647", "2147483647");
    return r;
}

// Each family is stored, read with and without a delimiter, found in its list, deleted, looked for
// again and deleted once more. The expected texts come from the same Rec as the typed input, so
// cutting and padding are checked along the way.
TEST_F(Octl, RecordsGoRoundTrip) {
    // The book, entry and phone group that the members below refer to.
    const std::string book0 = "BOOK0_MX10", entry0 = "ENTRY0_M10", group0 = "TGRP0_MX10";
    // The twelve newlines at the end are the ten par fields and the two long texts, all left
    // empty. With the nine lines before them they make the 21 lines put_tebu reads.
    ASSERT_EQ(run({"put_tebu"}, book0 + "\nc\n127.0.0.1\nroot\n\n3f\n0\n0\n0\n" + chars(12, '\n')).status, 0);
    ASSERT_EQ(run({"put_tebul"}, book0 + "\n" + entry0 + "\nc\nTSI0\n0300\nn\n2\n").status, 0);
    ASSERT_EQ(run({"put_tgroup"}, group0 + "\nc\n127.0.0.1\nroot\n\n3f\n0\n0\n").status, 0);

    // Phone book: permission bytes from ff to 0, the tenth par typed too long.
    Rec tebu;
    tebu.t("BOOK_MAX10", 10).t(chars(30, 'c'), 30).t(chars(35, 'o'), 35).t("OWNERU_M10", 10).t("OWNERG_M10", 10);
    tebu.f("ff", "ff").f("0", " 0").f("3f", "3f").f("1", " 1");
    // The ten fields cover three cases: the first fills its width of 30 exactly, the second to
    // ninth are short and get padded, and the tenth is typed with 35 characters and cut.
    for (int i = 1; i <= 10; i++)
        tebu.t(i == 1 ? chars(30, 'p') : i == 10 ? chars(35, 'q') : "par " + std::to_string(i), 30);
    tebu.t(chars(80, 's'), 80).t(chars(80, 'l'), 80);
    Rec tebul;
    tebul.t(book0, 10).t("TELID_MX10", 10).t(chars(30, 'c'), 30).t(chars(20, 'T'), 20).t(chars(30, '9'), 30);
    tebul.f("y", "J").f("2", "    2");
    Rec tgroup;
    tgroup.t("TGROUP_M10", 10).t(chars(30, 'c'), 30).t("127.0.0.1", 35).t("root", 10).t("OWNERG_M10", 10);
    tgroup.f("ff", "ff").f("0", " 0").f("11", "11");
    Rec tgroupl;
    // The identity of the user is read first but is not part of the printed member, hence typed()
    // for the two lines.
    tgroupl.typed("127.0.0.1").typed("root").t(group0, 10).t(book0, 10).t(entry0, 10);
    // Reply address: with a user and a reply number, that number is kept;
    // omega scores the station id against the remote number.
    const std::string tsi = chars(20, '7'), reply_key = "0\n1\n" + tsi + "\nUSERID_M10\n" + chars(35, 'a') + "\n";
    // The fields up to the host are also the key: reply_key repeats these five lines for the get
    // and the delete, so a change to one of them must be made in both.
    Rec ra;
    ra.typed("0").f("1", "1    ").t(tsi, 20).t("USERID_M10", 10).t(chars(35, 'a'), 35);
    // Three lines are read here: the reply number, the remote number and the barred flag. Just the
    // reply number is expected back. When it is left empty the remote number takes its place, as
    // LinesAndReplyAddresses shows with 0305.
    ra.typed(chars(30, 'R')).typed(tsi).typed("n");
    ra.shown(chars(30, 'R')).shown("N").shown(pad("1000", 6)).shown(pad("1", 15)).shown(TIME);
    // Gateway users in both versions, mail users.
    const std::string mail = chars(80, 'm'), gw = "GWTYPE_M10";
    Rec gwu0, gwu1, mu;
    gwu0.typed("0").t(gw, 10).t(mail, 80).t("LINEID_M10", 10).shown(TIME);
    // The address is typed with 79 characters and expected with one blank behind it, next to the
    // full 80 of the version 0 record. The line id is 20 wide here against 10 there.
    gwu1.typed("1").t(gw, 10).t(chars(79, 'w'), 80).t(chars(20, 'l'), 20).shown(TIME);
    // Used for its form alone, since put_mu takes its values from the arguments; the 85 characters
    // must match those in put_args, of which 80 are expected back.
    mu.t(chars(85, 'u'), 80).t("MULINE_M10", 10).shown(TIME);

    const std::string semi = ";";
    // The rows run in this order against one omega, so what a row leaves behind is there for the
    // later ones. No value may contain a semicolon, because the test replaces each one in the form
    // when it expects another delimiter.
    const std::vector<Family> families = {
        {"put_alpha", "h1\nrpc\nfirst\n", {"get_alpha", "h1"},
         pad("h1", 35) + ";" + pad("rpc", 10) + ";" + pad("first", 30) + "\n", {"del_alpha", "h1"},
         {{"get_al_ll"}, "", ' '}},
        {"put_theta", "", {"get_theta", chars(35, 't')}, chars(35, 't') + "\n", {"del_theta", chars(35, 't')},
         {{"get_th_ll"}}, "", "", false, '\n', 25, 25, {chars(35, 't')}},
        {"put_pi", "pi1\nnet\n", {"get_pi", "pi1"}, pad("pi1", 35) + ";" + pad("net", 10) + "\n",
         {}, {{"get_pi_ll", semi}}},
        {"put_faxg", "G1\nline group\n1\n4\n1f\nA0\n", {"get_faxg", "G1"},
         pad("G1", 10) + ";" + pad("line group", 30) + ";    1;    4;      1f;      a0\n",
         {"del_faxg", "G1"}, {{"get_faxg_ll"}, "", ' '}},
        {"put_user", "127.0.0.1\nu1\nUser One\n\n\ny\nBAR1\n300\n", {"get_user", "127.0.0.1", "u1"},
         pad("127.0.0.1", 35) + ";" + pad("u1", 10) + ";" + pad("User One", 30) + ";" + pad("", 35) +
             ";" + pad("", 10) + ";J;" + pad("BAR1", 20) + ";  300\n",
         {"del_user", "127.0.0.1", "u1"}, {{"get_u_ll", semi}}},
        {"put_pr", "P1\nprinter\n2\npi1\nlp -d x\n1\n0\n", {"get_pr", "P1"},
         pad("P1", 10) + ";" + pad("printer", 30) + ";    2;" + pad("pi1", 35) + ";" +
             pad("lp -d x", 80) + ";    1;    0\n",
         {"del_pr", "P1"}, {{"get_pr_ll", semi}}},
        {"put_route", "R1\nroute\nL1\n0301234\n127.0.0.1\nu1\n\n", {"get_route", "R1"},
         pad("R1", 10) + ";" + pad("route", 30) + ";" + pad("L1", 10) + ";" + pad("0301234", 20) +
             ";" + pad("127.0.0.1", 35) + ";" + pad("u1", 10) + ";" + pad("", 10) + "\n",
         {"del_route", "R1"}, {{"get_ro_ll", semi}}},
        {"put_tele", "T1\nstation\nTSI1\n0301\nY\n1\n", {"get_tele", "T1"},
         pad("T1", 10) + ";" + pad("station", 30) + ";" + pad("TSI1", 20) + ";" + pad("0301", 30) +
             ";N;    1\n",
         {"del_tele", "T1"}, {{"get_te_ll"}, "", ' '}},
        {"put_tebu", tebu.input(), {"get_tebu", "BOOK_MAX10"}, tebu.form(), {"del_tebu", "BOOK_MAX10"},
         {{"get_tebu_ll", semi}}},
        {"put_tebul", tebul.input(), {"get_tebul", book0, "TELID_MX10"}, tebul.form(),
         {"del_tebul", book0, "TELID_MX10"}, {{"get_tebul_ll", book0, "6", "", "10", semi}}},
        {"put_tgroup", tgroup.input(), {"get_tgroup", "127.0.0.1", "root", "TGROUP_M10"}, tgroup.form(),
         {"del_tgroup", "TGROUP_M10"}, {{"get_tgr_ll", "127.0.0.1", "root", semi}}},
        {"put_tgroupl", tgroupl.input(), {"get_tgrl_ll", group0}, tgroupl.form(),
         {"del_tgroupl", group0, book0, entry0}, {{"get_tgrl_llb", group0, "", "", "10", semi}}, "", "",
         false, ' ', 0},
        {"put_fxln", line_record(0, "LINE0_MX10").input(), {"get_fxln", "-f", "LINE0_MX10", "-s", "0"},
         line_record(0, "LINE0_MX10").form(), {"del_fxln"}, {{"get_fxln_ll", "-s", "0", "-u", "-l", semi}},
         "", "0\nLINE0_MX10\n", true},
        {"put_fxln", line_record(1, "LINE1_MX10").input(), {"get_fxln", "-f", "LINE1_MX10"},
         line_record(1, "LINE1_MX10").form(), {"del_fxln"}, {{"get_fxln_ll", "-u", "-l", semi}}, "",
         "0\nLINE1_MX10\n", true},
        {"put_ron", route_record(0, "ROUTE0_M10").input(), {"get_ron", "-r", "ROUTE0_M10", "-s", "0"},
         route_record(0, "ROUTE0_M10").form(), {"del_ron"}, {{"get_ron_ll", "-s", "0", "-u", "-l", semi}},
         "", "0\nROUTE0_M10\n", true},
        {"put_ron", route_record(1, "ROUTE1_M10").input(), {"get_ron", "-r", "ROUTE1_M10"},
         route_record(1, "ROUTE1_M10").form(), {"del_ron"}, {{"get_ron_ll", "-u", "-l", semi}}, "",
         "0\nROUTE1_M10\n", true},
        {"put_ra", ra.input(), {"get_ra"}, ra.form(), {"del_ra"}, {{"get_ra_ll", "1", "1", "", "", "", "10", semi}},
         reply_key, reply_key},
        {"put_gwu", gwu0.input(), {"get_gwu"}, gwu0.form(), {"del_gwu"},
         {{"get_gwu_ll", semi}, "0\n" + gw + "\n\n10\nn\n"}, "0\n" + gw + "\n" + mail + "\nn\n",
         "0\n" + gw + "\n" + mail + "\n"},
        {"put_gwu", gwu1.input(), {"get_gwu", "-g", gw, "-f", chars(20, 'l')}, gwu1.form(), {"del_gwu"},
         {{"get_gwu_ll", "-g", gw, "-u", "-l", semi}}, "", "0\n" + gw + "\n" + chars(79, 'w') + "\n", true},
        {"put_mu", "", {"get_mu_addr", chars(85, 'u')}, mu.form(), {"del_mu", chars(85, 'u')},
         {{"get_mu_a_ll", "", "10", semi}}, "", "", false, '\n', 4, 4, {chars(85, 'u'), "MULINE_M10"}},
    };
    for (const Family& f : families) {
        // The arguments of the get go into the trace, cut to 12 characters each, since the put
        // alone does not tell the row: put_fxln, put_ron and put_gwu each occur twice.
        std::string trace = f.put;
        for (const std::string& a : f.get)
            trace += " " + a.substr(0, 12);
        SCOPED_TRACE(trace);
        std::vector<std::string> put = {f.put};
        put.insert(put.end(), f.put_args.begin(), f.put_args.end());
        Result r = run(put, f.input);
        // A failed store ends the whole test and not just this row, as the reads and deletes after
        // it would fail for the same reason.
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> get = f.get;
        // Commands with options want the delimiter behind "-l", as in "get_fxln -f LINE1_MX10 -l
        // ;", while the others take it as their last argument.
        if (f.option_l) get.push_back("-l");
        get.push_back(";");
        r = run(get, f.get_input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(matches(f.form, r.out)) << r.out << "expected:\n" << f.form;
        // Without a delimiter each field stands on a line of its own.
        r = run(f.get, f.get_input);
        std::string lines = f.form;
        std::replace(lines.begin(), lines.end(), ';', f.plain);
        EXPECT_TRUE(matches(lines, r.out)) << r.out << "expected:\n" << lines;
        r = run(f.list.args, f.list.input);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string listed = f.form;
        std::replace(listed.begin(), listed.end(), ';', f.list.delim);
        // The list may hold further records, such as the book, entry and group stored at the
        // start, so the record is searched for among its lines instead of comparing the whole
        // output.
        EXPECT_TRUE(lists(listed, r.out)) << r.out << "expected among them:\n" << listed;
        if (f.del.empty()) continue;
        r = run(f.del, f.del_input);
        EXPECT_EQ(r.status, 0) << r.err;
        r = run(f.get, f.get_input);
        EXPECT_EQ(r.status, f.gone) << r.err;
        // A get that is really a list reports no error for an empty result, so its status proves
        // nothing; the empty output shows that the record is gone.
        if (f.gone == 0) {
            EXPECT_EQ(r.out, "");
        }
        r = run(f.del, f.del_input);
        EXPECT_EQ(r.status, f.again) << r.err;
    }
    // Lists: one record per line with a blank, "\n" turns into a newline.
    run({"put_pi"}, "pi2\nnet2\n");
    Result r = run({"get_pi_ll"});
    EXPECT_NE(r.out.find(pad("pi1", 35) + " " + pad("net", 10) + "\n"), std::string::npos) << r.out;
    // The shell is not involved: the argument consists of a backslash and an n, and the command
    // itself turns the two characters into a newline.
    r = run({"get_pi_ll", "\\n"});
    EXPECT_NE(r.out.find(pad("pi2", 35) + "\n" + pad("net2", 10) + "\n"), std::string::npos);
    // Configuration and groups from arguments (a value typed too long is cut
    // to its 80 characters).
    EXPECT_EQ(run({"put_config", "KEY_MAX_10", chars(85, 'v')}).status, 0);
    r = run({"get_config", "KEY_MAX_10"});
    EXPECT_EQ(r.out, chars(80, 'v') + "\n");
    r = run({"get_cf_ll", "1", "KEY_MAX_10", "5", "n"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The key fills its ten characters, so no padding stands between it and the blank that
    // separates the fields.
    EXPECT_TRUE(lists("KEY_MAX_10 " + chars(80, 'v') + "\n", r.out)) << r.out;
    EXPECT_EQ(run({"del_config", "KEY_MAX_10"}).status, 0);
    EXPECT_EQ(run({"get_config", "KEY_MAX_10"}).status, 25);
    EXPECT_EQ(run({"del_config", "KEY_MAX_10"}).status, 25);
    // A name longer than its 10 characters would name another entry once
    // cut: refused before any call, and the entry of its first 10 stays.
    EXPECT_EQ(run({"put_config", "NEWCOMER_T", "kept"}).status, 0);
    // The first element spells out its type because a braced list of plain braces has no element
    // type to deduce; the other two are converted to it.
    for (std::vector<std::string> args : {std::vector<std::string>{"put_config", "NEWCOMER_TEST", "x"},
                                          {"get_config", "NEWCOMER_TEST"},
                                          {"del_config", "NEWCOMER_TEST"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 35) << args[0];
        EXPECT_EQ(r.err, "configuration name longer than 10 characters: NEWCOMER_TEST\n") << args[0];
    }
    // NEWCOMER_TEST cut to ten characters is NEWCOMER_T. Had one of the three commands cut the
    // name and gone on, this entry would now read "x" or be gone.
    EXPECT_EQ(run({"get_config", "NEWCOMER_T"}).out, "kept\n");
    EXPECT_EQ(run({"del_config", "NEWCOMER_T"}).status, 0);
    EXPECT_EQ(run({"put_group", "GR1", "group one"}).status, 0);
    EXPECT_EQ(run({"get_group", "GR1", ";"}).out, pad("GR1", 10) + ";" + pad("group one", 30) + "\n");
    EXPECT_TRUE(lists(pad("GR1", 10) + " " + pad("group one", 30) + "\n", run({"get_gr_ll"}).out));
    EXPECT_EQ(run({"put_groupl"}, "GR1\n127.0.0.1\nu2\n").status, 0);
    EXPECT_EQ(run({"get_grl_ll", "GR1"}).out, pad("GR1", 10) + " " + pad("127.0.0.1", 35) + " " + pad("u2", 10) + "\n");
    EXPECT_EQ(run({"check_groupl", "GR1", "127.0.0.1", "u2"}).out,
              "'u2@127.0.0.1' is member of group 'GR1'\n");
    // Not being a member is an answer and not an error: it goes to standard output, just like the
    // positive one.
    EXPECT_EQ(run({"check_groupl", "GR1", "127.0.0.1", "u3"}).out,
              "'u3@127.0.0.1' is not member of group 'GR1'\n");
    EXPECT_EQ(run({"del_groupl"}, "GR1\n127.0.0.1\nu2\n").status, 0);
    EXPECT_EQ(run({"del_groupl"}, "GR1\n127.0.0.1\nu2\n").status, 25);
    EXPECT_EQ(run({"get_grl_ll", "GR1"}).out, "");
    EXPECT_EQ(run({"del_group", "GR1"}).status, 0);
    EXPECT_EQ(run({"get_group", "GR1"}).status, 25);
}

TEST_F(Octl, BadInputEndsBeforeAnyCall) {
    struct Case {
        std::vector<std::string> args;
        std::string input, message;
        int status;
    };
    // Too few lines (put_user gets seven of eight), letters in place of a number, and values out
    // of range. The permissions are hexadecimal bytes, so 1FF (511) and 100 (256) are both
    // refused; put_tebu also prints the line that follows the bad one. A wrong version ends with
    // 23 in put_ron and get_cf_ll, but with 35 in put_gwu and put_fxln.
    const std::vector<Case> cases = {
        {{"put_user"}, "h\nu\nname\n\n\ny\nBAR\n", "illegal input syntax !\n", 35},
        {{"put_alpha"}, "h1\n", "syntax error in input!\n", 35},
        {{"put_faxg"}, "G\nc\nx\n1\n0\n0\n", "illegal input syntax !\n", 35},
        {{"put_ron"}, "2\n", "illegal version !\n", 23},
        {{"get_cf_ll", "2", "a", "0", "1"}, "", "illegal version (allowed: 0,1)\n", 23},
        {{"get_cf_ll", "0", "a", "x", "1"}, "", "illegal syntax (parameter pos)\n", 35},
        {{"get_u_llb", "h", "u", "many"}, "", "illegal syntax\n", 35},
        {{"del_ra"}, "1\n0\nTSI\nu\nh\n", "illegal input syntax !\n", 35},
        {{"get_fxln_ll"}, "", "illegal input syntax !\n", 35},
        {{"put_tebu"}, "B1\nc\nh\nu\n\n1FF\n0\n0\n0\n", "illegal syntax !\nnext line :\n0\n", 35},
        {{"put_tgroup"}, "TG\nc\n127.0.0.1\nroot\n\n100\n0\n0\n", "illegal syntax !\n", 35},
        {{"put_tebul"}, "B1\nE1\nc\nTSI\n0301\nn\nfax\n", "illegal input syntax !\n", 35},
        {{"get_tebul_ll", "B1", "xyz", "", "10"}, "", "illegal syntax\n", 35},
        {{"put_gwu"}, "2\nSMTP\na@b.c\n4711\n", "illegal input syntax !\n", 35},
        {{"get_gwu"}, "4\nSMTP\na@b.c\nn\n", "illegal input syntax !\n", 35},
        {{"put_fxln"}, "2\nL1\n", "illegal input syntax !\n", 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Result r = run(c.args, c.input);
        EXPECT_EQ(r.status, c.status);
        // The message must be all that reaches standard error, so a second complaint, for instance
        // from a call made in spite of the bad input, would fail the case.
        EXPECT_EQ(r.err, c.message);
    }
    // The rights are numbered up to 5, so 6 is refused and the command prints the list of
    // permitted numbers.
    Result r = run({"check_perm", "B1", "6"});
    EXPECT_EQ(r.status, 35);
    EXPECT_NE(r.err.find("5 : change permissions"), std::string::npos);
    // An alphaid longer than its field asks for the first 35 characters.
    std::string longid(40, 'a');
    ASSERT_EQ(run({"put_alpha"}, longid + "\nnet\nc\n").status, 0);
    r = run({"get_alpha", longid, ";"});
    EXPECT_EQ(r.status, 0);
    // The put and the get are both given 40 characters. The 36th character printed is already the
    // delimiter, which shows that the field ends after 35.
    EXPECT_EQ(r.out.substr(0, 36), std::string(35, 'a') + ";");
}

TEST_F(Octl, RpcFailuresAndStoppedOmega) {
    start_filter({"-u", "76"});
    // The status 76 is not taken from the procedure number given to the filter: dbcheck_pi ends
    // with the same status when procedure 29 is the one concerned.
    Result r = run({"check_perm", "B1", "0"});
    EXPECT_EQ(r.status, 76);
    EXPECT_NE(r.err.find(" (10)\n"), std::string::npos) << r.err;
    filter.stop();
    stop_omega();
    // The environment still points at the filter's ports, where nothing listens any more. Failing
    // to connect ends with 1, unlike a call that reached its server and failed there.
    r = run({"get_alpha", "h1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
}

TEST_F(Octl, VersionedRoutesFallBackAndPage) {
    ASSERT_EQ(run({"put_ron"}, "1\nR1\nroute one\nLINE20CHARACTERS_XY\nTSI\n127.0.0.1\nu1\n\n\n0\n").status, 0);
    for (int i = 2; i <= 40; i++) {
        // Room for the ten characters of a route id and the closing zero. The ids run from R02 to
        // R40 with two digits, so sorting them as text also sorts them by number.
        char id[11];
        snprintf(id, sizeof id, "R%02d", i);
        Result p = run({"put_ron"}, std::string("0\n") + id + "\nc\nL1\nTSI" + id + "\nh\nu\n\n\n0\n");
        ASSERT_EQ(p.status, 0) << p.err;
    }
    Result r = run({"get_ron", "-r", "R1", "-l", ";"});
    EXPECT_EQ(r.status, 0) << r.err;
    // 63 characters are compared: 10, 30 and 20 for the fields and one for each delimiter. The
    // line field being 20 wide shows that the route was read as version 1, as version 0 has 10.
    EXPECT_EQ(r.out.substr(0, 11 + 31 + 21), pad("R1", 10) + ";" + pad("route one", 30) + ";" +
                                                  pad("LINE20CHARACTERS_XY", 20) + ";");
    // A block of 17 by default: 40 routes in three calls.
    start_filter({"-g", "92:1,93:1,103:1,104:1,111:1,112:1,94:1"});
    // The blocks hold 17, 17 and 6 routes. Together with the refused attempt the record must
    // therefore show procedure 93 four times, once as filtered and three times as passed on.
    r = run({"get_ron_ll", "-l", " "});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_lines(r.out, "40 entries found"), 1) << r.out;
    // The first version-1 call is refused; the pages go as version 0.
    EXPECT_EQ(count_lines(sim::read_file(record), "93 filtered"), 1) << sim::read_file(record);
    // count_lines compares whole lines, so "93 filtered" is not counted among these three.
    EXPECT_EQ(count_lines(sim::read_file(record), "93"), 3) << sim::read_file(record);
    // The older omega: version 0 read; a chosen version 1 fails with 4.
    r = run({"get_ron", "-r", "R1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 11), pad("R1", 10) + "\n");
    // Falling back is reserved for a version the user did not choose. With "-s 1", or with a 1 as
    // the first line of the input below, the refusal is reported with status 4 instead.
    r = run({"get_ron", "-r", "R1", "-s", "1"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("o_get_ron_p : "), std::string::npos);
    EXPECT_NE(r.err.find("(11)"), std::string::npos) << r.err;
    r = run({"get_ron"}, "1\nR1\n");
    EXPECT_EQ(r.status, 4);
    // Backwards from the end: the last five (in omega's order).
    extra.clear();
    // Emptying extra sends the command straight to omega again, although the filter is still
    // running. The negative number counts from the end of the table.
    r = run({"get_ron_ll", "-n", "-5", "-u"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::vector<std::string> first;
    // Each field stands on its own line here. Only a route id is an R with two more characters and
    // nothing but blanks behind them, so other fields are passed over.
    for (std::string l; std::getline(in, l);)
        if (l.size() >= 3 && l[0] == 'R' && l.find_first_not_of(' ', 3) == std::string::npos) first.push_back(l.substr(0, 3));
    // Sorting makes the comparison independent of the order in which omega returns the five.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"R36", "R37", "R38", "R39", "R40"})) << r.out;
    EXPECT_EQ(r.out.find("entries found"), std::string::npos);
}

TEST_F(Octl, LinesAndReplyAddresses) {
    // omega no longer stores the older line record: a refusal, 4.
    std::string faxl = "L1\nth1\nal1\nG1\n1\nbox\nTSI1\n1f\n0\n3\n1\nline one\n\n\n60\n/dev/x\n5\nHEAD\n";
    Result r = run({"put_faxl"}, faxl);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "o_put_faxl_1 returned not ok\n");
    // The versioned line record, version 1 (35 lines).
    std::string fxln = "1\nL1\nth1\nal1\nG1\n1\nbox\nTSI1\n1f\n\n\n3\nline one\n/dev/x\nHEAD\n"
                       "0\n0\n0\n0\nRCVPREFIX_OF_20CHARS\n0\n\n\n\n\n0\n0\n0\n\n\n\n\n0\n0\nCSI\n";
    r = run({"put_fxln"}, fxln);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run({"get_fxl_ll", "xyz"}).status, 35);
    // The versioned form of the same line, version 0 and 1.
    r = run({"get_fxln", "-f", "L1", "-l", ";"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 17), "    1;" + pad("L1", 10) + ";") << r.out;
    // The line was stored as version 1 and is read here as version 0, so the version asked for
    // decides the form of the answer, not the one it was stored with.
    r = run({"get_fxln", "-f", "L1", "-s", "0", "-l", ";"});
    EXPECT_EQ(r.out.substr(0, 6), "    0;") << r.out;
    r = run({"get_fxln_ll", "-h", "0", "-u"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("entries"), std::string::npos);
    // "-u" drops the closing count, but the rule of 53 dashes is still printed, exactly once.
    EXPECT_EQ(count_lines(r.out, std::string(53, '-')), 1);
    r = run({"del_fxln"}, "0\nL1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The line was stored in version 1 and deleted with a 0 as the first line of the input; the
    // older read command no longer finds it either.
    EXPECT_EQ(run({"get_faxl", "L1"}).status, 25);

    // Reply addresses, version 0 only.
    r = run({"put_ra"}, "0\n1\n0305555\nu1\n127.0.0.1\n\n0305\ny\n");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"get_ra", ";"}, "0\n1\n0305555\nu1\n127.0.0.1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 6 + 21 + 11 + 36 + 31),
              pad("1", 5) + ";" + pad("0305555", 20) + ";" + pad("u1", 10) + ";" + pad("127.0.0.1", 35) +
                  ";" + pad("0305", 30) + ";") << r.out;
    // The address was reported barred: omega counts the reports and bars it
    // only below -10, so the flag reads "N" until the eleventh.
    const std::string barred = "0\n1\n0305555\nu1\n127.0.0.1\n\n0305\ny\n", key = "0\n1\n0305555\nu1\n127.0.0.1\n";
    // The five fields before the flag take 5, 20, 10, 35 and 30 characters and a delimiter each,
    // 105 in all. The 25 characters read from there are the flag (2), the score (7) and the
    // counter (16), again with their delimiters.
    const size_t flag_at = 6 + 21 + 11 + 36 + 31;
    EXPECT_EQ(r.out.substr(flag_at, 25), "N;" + pad("0", 6) + ";" + pad("-1", 15) + ";") << r.out;
    for (int i = 2; i <= 10; i++)
        ASSERT_EQ(run({"put_ra"}, barred).status, 0);
    // One report before the loop and nine in it bring the counter to -10, which is not yet below
    // the limit, so the flag is still "N".
    EXPECT_EQ(run({"get_ra", ";"}, key).out.substr(flag_at, 25), "N;" + pad("0", 6) + ";" + pad("-10", 15) + ";");
    ASSERT_EQ(run({"put_ra"}, barred).status, 0);
    // The eleventh report takes the counter to -11, and this is the first read that shows "J".
    EXPECT_EQ(run({"get_ra", ";"}, key).out.substr(flag_at, 25), "J;" + pad("0", 6) + ";" + pad("-11", 15) + ";");
    r = run({"get_ra_ll", "1", "1", "", "", "", "10"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The count of entries goes to standard error and the records to standard output, so the list
    // can be piped without it.
    EXPECT_NE(r.err.find("entries: "), std::string::npos);
    EXPECT_NE(r.out.find("0305555"), std::string::npos);
    r = run({"get_ra_ll", "4"});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err.substr(0, 21), "illegal selection: 4\n");
    EXPECT_EQ(run({"get_ra_ll", "2", "1", "0", "TSI"}).status, 35);
    EXPECT_EQ(run({"del_ra"}, "0\n1\n0305555\nu1\n127.0.0.1\n").status, 0);
    r = run({"get_ra"}, "0\n1\n0305555\nu1\n127.0.0.1\n");
    EXPECT_EQ(r.status, 25) << r.err;
}

TEST_F(Octl, GatewayUsersByLineNeedANumber) {
    ASSERT_EQ(run({"put_gwu"}, "1\nSMTP\na@b.c\n4711\n").status, 0);
    ASSERT_EQ(run({"put_gwu"}, "1\nSMTP\nd@e.f\n4712\n").status, 0);
    Result r = run({"get_gwu_ll", "-g", "SMTP", "-f", "4711"});
    // The missing number is reported, yet the status stays 0; a caller who looks at the status
    // alone takes this for an empty list.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "search by lineid needs number (lineid is ambiguous)\n");
    EXPECT_EQ(r.out, "");
    r = run({"get_gwu_ll", "-g", "SMTP", "-f", "4711", "-n", "5", "-l", ";"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(pad("SMTP", 10) + ";" + pad("a@b.c", 80) + ";" + pad("4711", 20) + ";"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 entries found"), std::string::npos);
    // An older omega: versions 1 and 0 carry on.
    start_filter({"-g", "111:2,111:3"});
    r = run({"get_gwu_ll", "-g", "SMTP", "-u", "-l", ";"});
    EXPECT_EQ(r.status, 0) << r.err;
    // "-u" removes the closing count and each record takes one line, so the number of newlines is
    // the number of users.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_EQ(run({"put_mu", "m@x.y", "L7"}).status, 0);
    r = run({"get_mu_line", "L7"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 81), pad("m@x.y", 80) + "\n");
    EXPECT_EQ(run({"del_mu", "m@x.y"}).status, 0);
    // A missing mail user gives 4, where most other records give 25; the put_mu row of the round
    // trip expects the same.
    EXPECT_EQ(run({"get_mu_line", "L7"}).status, 4);
}

TEST_F(Octl, PhoneBookRightsOfTwoUsers) {
    // root's book: the others may read (1) and execute (2), nothing more.
    std::string book = "B1\nbook\n127.0.0.1\nroot\n\n3f\n0\n3\n0\n";
    for (int i = 0; i < 10; i++)
        book += "\n";
    book += "\n\n";
    Result r = run({"put_tebu"}, book);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run({"check_perm", "B1", "3"}).out, "allowed\n");
    // The argument is the number of a right and not a mask: right 3 is denied to daemon although
    // the byte for the others is 3, which grants just the two rights named above.
    r = as_daemon({"check_perm", "B1", "3"});
    EXPECT_EQ(r.out, "denied\n") << r.err;
    EXPECT_EQ(as_daemon({"check_perm", "B1", "0"}).out, "allowed\n");
    // Entries: "Y" is true for the entry reader, false for the station table.
    ASSERT_EQ(run({"put_tebul"}, "B1\nE1\nentry\nTSI1\n0301\nY\n1\n").status, 0);
    ASSERT_EQ(run({"put_tebul"}, "B1\nE2\nentry\nTSI2\n0302\nn\n2\n").status, 0);
    r = run({"get_tebul", "B1", "E1", ";"});
    EXPECT_EQ(r.out, pad("B1", 10) + ";" + pad("E1", 10) + ";" + pad("entry", 30) + ";" +
                         pad("TSI1", 20) + ";" + pad("0301", 30) + ";J;    1\n");
    // Another user's identity is refused before any call.
    r = as_daemon({"put_tgroup", "127.0.0.1", "root"}, "TG\nc\n127.0.0.1\nroot\n\n3f\n0\n0\n");
    // The identity given in the arguments is root's while the process runs as daemon. Without
    // these two arguments, as in the put by root further down, the command runs for the caller.
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "identity of another user only for FAXADM\n");
    r = as_daemon({"get_tgr_ll", "127.0.0.1", "root"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(run({"put_tgroup"}, "TG\nc\n127.0.0.1\nroot\n\n3f\n0\n0\n").status, 0);
    EXPECT_EQ(run({"get_tgroup", "127.0.0.1", "root", "TG", ";"}).out,
              pad("TG", 10) + ";" + pad("c", 30) + ";" + pad("127.0.0.1", 35) + ";" + pad("root", 10) +
                  ";" + pad("", 10) + ";3f; 0; 0\n");
    // daemon may read the entries but not delete them: the command ends.
    auto t0 = time(nullptr);
    r = as_daemon({"del_tebu", "B1"});
    EXPECT_EQ(r.status, 25);
    EXPECT_EQ(r.err, "o_del_tebu : not ok\n");
    // run() stops a command after 20 seconds. The tighter limit shows that del_tebu gives up by
    // itself when an entry cannot be deleted, instead of trying the same entry over and over.
    EXPECT_LE(time(nullptr) - t0, 10);
    EXPECT_EQ(run({"get_tebul", "B1", "E1"}).status, 0);
    // The owner deletes entries and book.
    EXPECT_EQ(run({"del_tebu", "B1"}).status, 0);
    // The book still held E1 and E2 when its owner deleted it, so the entries need not be deleted
    // beforehand.
    EXPECT_EQ(run({"get_tebu", "B1"}).status, 25);
    // The station table.
    ASSERT_EQ(run({"put_tele"}, "T2\nc\nTSI9\n0309\nj\n1\n").status, 0);
    EXPECT_EQ(run({"search_tsi", "TSI9", ";"}).out,
              pad("T2", 10) + ";" + pad("c", 30) + ";" + pad("TSI9", 20) + ";" + pad("0309", 30) + ";J;    1\n");
}

TEST_F(Octl, AdminPasswordStaysOutOfTheProcessList) {
    Result r = run({"cha_admpw", "", "adm1"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run({"check_admpw", "wrong"});
    // A wrong password has a status of its own, so it can be told from bad input (35) and from a
    // failed connection (1).
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.err, "wrong password!\n");
    EXPECT_EQ(run({"check_admpw", "adm1"}).status, 0);
    // While omega does not answer, the waiting command's argument vector
    // shows no password.
    kill(omega.pid, SIGSTOP);
    // The command is started by hand because run() returns only after the program has ended, and
    // its argument vector has to be read while it waits for the halted omega.
    pid_t pid = fork();
    if (pid == 0) {
        // putenv keeps the pointer it is given instead of copying the text, so each entry gets a
        // copy that is not freed; the exec that follows takes the environment over.
        for (const std::string& e : env)
            putenv(strdup(e.c_str()));
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        // The name of the link chooses the command, so the password is the first argument of the
        // process, and the check is made on a vector that really contained it at the start.
        std::string p = cmdline("o_check_admpw");
        execl(p.c_str(), p.c_str(), "secret42", nullptr);
        // Reached only when the exec fails. _exit leaves at once, so the child does not run the
        // cleanup of the test program it was forked from.
        _exit(127);
    }
    std::string args;
    bool waiting = sim::wait_for(
        [&] {
            // Until the exec the child still shows the command line of the test program, so the
            // command's name appearing here means that the new program is running.
            args = sim::read_file("/proc/" + std::to_string(pid) + "/cmdline");
            return args.find("o_check_admpw") != std::string::npos &&
                   sim::read_file("/proc/" + std::to_string(pid) + "/wchan") != "";
        },
        5);
    // The name is visible as soon as the program starts, which may be before it has cleared its
    // arguments. The pause gives it time to reach the call, and the vector is then read afresh.
    sleep(1);
    args = sim::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    // An args that was never filled would pass the search for the password without proving
    // anything, hence this check as well.
    EXPECT_TRUE(waiting);
    EXPECT_EQ(args.find("secret42"), std::string::npos) << args;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // omega has to run again before the fixture's teardown, as a halted process does not act on an
    // ordinary request to end. The checks above are EXPECT and not ASSERT, so a failure still gets
    // to this line.
    kill(omega.pid, SIGCONT);
}

TEST_F(Octl, ExitStopsOmegaAndKzgEnds) {
    Result r = run({"get_kzg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("first = "), std::string::npos);
    EXPECT_NE(r.out.find(", next = "), std::string::npos);
    EXPECT_EQ(run({"write_log", "n"}).status, 0);
    // The exit command is reached through its link, without arguments, just as lambda runs it.
    r = run({}, "", cmdline("o_exit"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "o_exit_1 called\n");
    // omega must end by itself and with status 0, so being killed by a signal would not pass.
    EXPECT_EQ(omega.wait_exit(10), 0);
    r = run({"write_log", "y"});
    EXPECT_EQ(r.status, 1);
}

// omega refusing a store (rpcfilter answers for it: false, or the error
// code of the versioned records): each command's message and status.
TEST_F(Octl, StoresRefusedByOmega) {
    // A bare number makes the filter answer false for that procedure, a number with a colon makes
    // it return the code behind it: 102:31 appears below as "error code 31".
    start_filter({"-f", "19,27,35,3,7,11,15,38,23,31,48,43,67,72,58,62,81,102:31,91:31,107:34,97:5"});
    // An ASSERT that fails inside start_filter leaves only that function, so the test has to ask
    // for itself whether to go on.
    if (HasFatalFailure()) return;
    struct Row {
        std::vector<std::string> command;
        std::string input, message;
        int status;
    };
    const std::string faxl = "L1\nth1\nal1\nG1\n1\nbox\nTSI1\n1f\n0\n3\n1\nline one\n\n\n60\n/dev/x\n5\nHEAD\n";
    const std::string book = "B1\nbook\n127.0.0.1\nroot\n\n3f\n0\n3\n0\n" + std::string(12, '\n');
    for (const Row& row : std::vector<Row>{
             {{"put_alpha"}, "a9\nrpc\nx\n", "o_put_alpha_1 returned not ok", 4},
             {{"put_pi"}, "pi9\nrpc\n", "o_put_pi returned not ok", 5},
             {{"put_groupl"}, "g\nh\nu\n", "o_put_groupl_1 returned not ok", 5},
             {{"put_user"}, "h\nu7\nname\n\n\nn\n\n0\n", "o_put_user_1 returned not ok", 4},
             {{"put_faxg"}, "G1\nc\n1\n4\n1f\n0\n", "o_put_faxg_1 returned not ok", 4},
             {{"put_faxl"}, faxl, "o_put_faxl_1 returned not ok", 4},
             {{"put_pr"}, "P1\nc\n2\npi1\nlp\n1\n0\n", "o_put_printer_1 returned not ok", 4},
             {{"put_route"}, "R1\nc\nL1\nTSI\nh\nu\n\n", "o_put_route_1 returned not ok", 4},
             {{"put_theta", "t9"}, "", "o_put_theta_1 returned not ok", 4},
             {{"put_group", "GR9", "c"}, "", "o_put_group_1 returned not ok", 4},
             {{"put_config", "KEY9", "v"}, "", "o_put_config_1 returned not ok", 4},
             {{"put_tele"}, "T1\nc\nTSI1\n0301\nn\n1\n", "o_put_tele_1 returned not ok", 4},
             {{"put_tebu"}, book, "o_put_tebu : not ok", 4},
             {{"put_tebul"}, "B1\nE1\nc\nTSI1\n0301\nn\n1\n", "o_put_tebul_1 returned not ok", 4},
             {{"put_tgroup"}, "TG\nc\n127.0.0.1\nroot\n\n3f\n0\n0\n", "o_put_tgroup : not ok", 4},
             {{"put_tgroupl"}, "127.0.0.1\nroot\nTG\nB1\nE1\n", "o_put_tgroupl returned not ok", 4},
             {{"put_mu", "m@x.y", "L7"}, "", "not ok", 4},
             {{"put_fxln"}, line_record(0, "L9").input(), "o_put_fxln_p : error code 31", 4},
             {{"put_ron"}, "0\nR1\nc\nL1\nTSI\nh\nu\n\n\n0\n", "o_put_route_new_p: error code 31", 4},
             {{"put_ra"}, "0\n1\n0305555\nu1\nh\n\n0305555\nn\n", "o_put_ra_p : error code 34", 34},
             {{"put_gwu"}, "1\nSMTP\na@b.c\n4711\n", "put_gwu : error code 5", 4},
         }) {
        SCOPED_TRACE(row.command[0]);
        Result r = run(row.command, row.input);
        // The statuses are not uniform: most refusals end with 4, put_pi and put_groupl with 5,
        // and put_ra hands on the error code itself, 34.
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.err, row.message + "\n");
    }
    // Only the named procedures: a read goes through to omega.
    EXPECT_EQ(run({"get_alpha", "a9"}).status, 25);
    // Procedure 19 is the store of put_alpha, called by a single row. The read above found
    // nothing, which also shows that the refused record did not reach omega.
    EXPECT_EQ(count_lines(sim::read_file(record), "19 filtered"), 1);
}

// An answer that never comes (the connection closes during the call): the
// RPC failure's text and 22.
TEST_F(Octl, CallWithoutAnswerEndsWith22) {
    // Procedure 20 is the call behind get_alpha. Losing the connection during the call ends with
    // 22, unlike the 1 of a server that cannot be reached at all.
    start_filter({"-x", "20"});
    if (HasFatalFailure()) return;
    Result r = run({"get_alpha", "h1"});
    EXPECT_EQ(r.status, 22) << r.err;
    EXPECT_NE(r.err.find(" (4)\n"), std::string::npos) << r.err;
}

} // namespace
