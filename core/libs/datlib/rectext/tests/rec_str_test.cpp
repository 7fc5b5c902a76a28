/*
 * Fills records with known values, passes them to the formatters and compares the returned lines
 * with texts written out by hand. The template helpers give the same content to record layouts
 * that share field names, so two versions of a record can be held to one expected text. The words
 * for codes and the default formats are global variables, which some tests overwrite; the fixture
 * resets them around each test. Further tests cover column widths, codes without a word, unknown
 * letters, version numbers and text fields without a terminator.
 */
#include "datlib/rectext/rec_str.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "datlib/cvt_str.h"

namespace {

// The expected texts spell these moments out in UTC. They match because the fixture fixes the time
// zone; in another zone the same seconds would print other hours.
const int t1 = 1766050200; // 18.12.25 09:30 UTC
const int t2 = 1766136600; // 19.12.25 09:30 UTC
const int t3 = 1700000000; // 14.11.23 22:13 UTC

// Fills a text field, cut to its width as a peer's record would be.
template <size_t N> void put(char (&field)[N], const char* text) {
    // Looking at N - 1 characters at most leaves the last byte for the terminator: an 11-letter
    // text put into a field of 11 bytes keeps 10 letters.
    size_t n = strnlen(text, N - 1);
    memcpy(field, text, n);
    field[n] = '\0';
}

// Gives the tests one time zone, date format and set of texts, so that a result depends neither on
// the machine nor on what an earlier test assigned.
class RecordText : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        init_cvt_str();
        // Dates in this format are 14 characters long, the width that blanks fill for a time of
        // zero.
        date_fmt = "%d.%m.%y %H:%M";
    }
    // Drops the words and formats a test has assigned, such as es_erledigt or a_e_rec_fmt, which
    // are globals and would otherwise outlive it.
    void TearDown() override { init_cvt_str(); }
};

// A receive record as alpha answers it, in both layouts.
template <typename R> R receive_record(const char* lineid) {
    R r{};
    r.faxid = 4711;
    put(r.userid, "mueller");
    r.status = 65;
    r.errstat = 5;
    r.seiten = 3;
    put(r.comment, "Rechnung 117/2025");
    put(r.absender, "+49 30 1234567");
    r.empfzeit = t1;
    // Shown as minutes and seconds: 125 = 2 * 60 + 5, with the minutes padded to two places, gives
    // a blank and 2:05.
    r.dauer = 125;
    put(r.lineid, lineid);
    put(r.abscomm, "Buchhaltung");
    return r;
}

// Takes a reference, so it can fill a plain send record as well as the version 1 member inside the
// union of a_s_rec_new.
template <typename R> void fill_send(R& r) {
    r.faxid = 815;
    put(r.userid, "schmidt");
    r.prio = 3;
    r.status = 6;
    r.seiten = 4;
    put(r.comment, "Angebot");
    r.crezeit = t1;
    r.sollzeit = t2;
    r.nachtkz = 1;
    r.istzeit = t3;
    r.dauer = 61;
    r.seitenok = 2;
    r.nextzeit = t2;
    r.sollrepc = 5;
    r.istrepc = 1;
    put(r.empftsi, "+49 89 555");
    put(r.empfnr, "0089555");
    r.nettype = 1;
    r.res = 196;
    r.errstat = 1;
}

// The letters stand in the order of the texts in send_text, with the same bars between them. The
// version 1 case appends its further letters to this list.
const char send_letters[] = "%f|%u|%P|%s|%p|%c|%C|%S|%n|%I|%d|%O|%N|%r|%R|%T|%E|%l|%m|%e";
const char send_text[] = "815|schmidt|3|6|4|Angebot|18.12.25 09:30|19.12.25 09:30|"
                         "transmissiontype_timedelayed|14.11.23 22:13| 1:01|2|19.12.25 09:30|5|1|"
                         "+49 89 555|0089555|nettype_fax|196|es_besetzt";

// The test gives version 1 a longer rcv_prefix than version 0. No letter in faxl_new_letters
// prints that field, so both versions are expected to give the same line.
template <typename R> R faxl_new_record(const char* rcv_prefix) {
    R r{};
    put(r.lineid, "fax1");
    put(r.thetaid, "theta.example");
    put(r.alphaid, "alpha.example");
    put(r.typid, "CAPI");
    r.linenr = 2;
    put(r.boxid, "box7");
    put(r.localtsi, "+49 30 999");
    r.postconf = 17;
    put(r.external_prefix, "0");
    put(r.internal_prefix, "9");
    r.hwallow = 255;
    r.scan_res = 1;
    put(r.comment, "Zentrale");
    put(r.scan_reserveh, "scanhost");
    put(r.scan_reserveu, "scanner");
    r.scan_timeout = 30;
    put(r.rcv_prefix, rcv_prefix);
    return r;
}
const char faxl_new_letters[] = "%l|%t|%a|%y|%i|%b|%o|%p|%g|%G|%h|%r|%c|%z|%x|%>";
const char faxl_new_text[] = "fax1|theta.example|alpha.example|CAPI|2|box7|+49 30 999|17|0|9|255|1|"
                             "Zentrale|scanhost|scanner|30";

// Version 1 gets a line name of 19 characters, capi-line-number-20, where version 0 gets fax1; the
// expected text shows the long name uncut.
template <typename R> R route_new_record(const char* lineid) {
    R r{};
    put(r.routeid, "r1");
    put(r.comment, "Vertrieb");
    put(r.lineid, lineid);
    put(r.absender, "+49 40 1");
    put(r.alphaid, "alpha.example");
    put(r.userid, "vertrieb");
    put(r.groupid, "sales");
    put(r.pollalphaid, "alpha2.example");
    r.pollfaxid = 99;
    return r;
}

// The text is a function, so a formatter runs when its case is checked. Its result becomes a
// std::string at once, before the next call overwrites the shared buffer.
struct Case {
    const char* record;
    std::function<std::string()> text;
    std::string want;
};

// Every letter of every record type, each on a field of its own value, so
// that a wrong place, width or converter shows as a wrong text.
TEST_F(RecordText, EveryLetterShowsItsField) {
    a_e_rec e = receive_record<a_e_rec>("isdn1");
    a_e_rec_v1 e1 = receive_record<a_e_rec_v1>("capi-line-number-20");
    a_p_rec p{};
    p.faxid = 12;
    put(p.userid, "schmidt");
    // Flags print as a sign: 1 gives + here, and 0 gives - for v.ready below.
    p.public_ = 1;
    p.status = 4;
    p.seiten = 2;
    put(p.comment, "Vorlage");
    p.crezeit = t2;
    a_s_rec s{};
    fill_send(s);
    a_s_rec_new sn{};
    // The version number tells the formatter which member of the union to read, so it has to agree
    // with the member filled next.
    sn.vers = 1;
    a_s_rec_v1& v = sn.a_s_rec_new_u.v1;
    fill_send(v);
    v.timeout = 3600;
    v.ready = 0;
    put(v.charge_unit, "EUR");
    v.charge_value = 42;
    put(v.gw_type, "SMTP");
    put(v.mailaddr, "a@example.org");
    put(v.lineid_xmt, "fax2");
    put(v.error_string, "no answer");
    put(v.alphaid_src, "src.example");
    put(v.userid_src, "meier");
    put(v.costunit_src, "K100");
    put(v.alphaid_xmt, "xmt.example");
    put(v.costunit_xmt, "K200");
    o_tele tele{};
    put(tele.telid, "t1");
    put(tele.comment, "Kunde");
    put(tele.tsi, "+49 1");
    put(tele.phone, "0301");
    tele.intern = 1;
    // Network types print as words: 4 is nettype_voice here, 6 is nettype_pager in the next record
    // and 1 is nettype_fax in the send records.
    tele.nettype = 4;
    o_tebul tebul{};
    put(tebul.tbuchid, "book");
    put(tebul.telid, "t2");
    put(tebul.comment, "Lieferant");
    put(tebul.tsi, "+49 2");
    put(tebul.phone, "0302");
    tebul.intern = 0;
    tebul.nettype = 6;
    o_tebu tebu{};
    put(tebu.tbuchid, "book");
    put(tebu.comment, "Kunden");
    put(tebu.ownerh, "host");
    put(tebu.owneru, "mueller");
    put(tebu.ownerg, "sales");
    o_user user{};
    put(user.alphaid, "alpha.example");
    put(user.userid, "mueller");
    put(user.name, "Hans Mueller");
    put(user.vertreth, "x");
    put(user.barcode, "4711");
    user.prio = 7;
    o_group group{};
    put(group.groupid, "sales");
    put(group.comment, "Vertrieb");
    o_printer printer{};
    put(printer.printid, "lp1");
    put(printer.comment, "Flur");
    printer.typ = 2;
    put(printer.piid, "pi.example");
    put(printer.lpfilter, "lpr -P flur");
    printer.paper = 9;
    o_faxl faxl{};
    put(faxl.lineid, "fax1");
    put(faxl.thetaid, "theta.example");
    put(faxl.alphaid, "alpha.example");
    put(faxl.typid, "MODEM");
    faxl.linenr = 1;
    put(faxl.boxid, "box1");
    put(faxl.localtsi, "+49 30 998");
    faxl.postconf = 3;
    put(faxl.getamt, "0");
    faxl.hwallow = 15;
    // Cut to 16 bits this would print as 4464, which is 70000 - 65536.
    faxl.res = 70000; // a full word
    put(faxl.comment, "Modem");
    put(faxl.reserveh, "rhost");
    put(faxl.reserveu, "ruser");
    faxl.timeout = 45;
    o_faxl_new fn0{};
    fn0.vers = 0;
    fn0.o_faxl_new_u.v0 = faxl_new_record<o_faxl_v0>("12");
    o_faxl_new fn1{};
    fn1.vers = 1;
    fn1.o_faxl_new_u.v1 = faxl_new_record<o_faxl_v1>("0049301234567");
    o_alpha alpha{};
    put(alpha.alphaid, "alpha.example");
    put(alpha.net, "lan");
    put(alpha.comment, "Haupthaus");
    o_pi pi{};
    put(pi.piid, "pi.example");
    o_theta theta{};
    put(theta.thetaid, "theta.example");
    o_route route{};
    put(route.routeid, "r0");
    put(route.comment, "Zentrale");
    put(route.lineid, "fax1");
    put(route.absender, "+49 40 0");
    put(route.alphaid, "alpha.example");
    put(route.userid, "zentrale");
    put(route.groupid, "all");
    o_route_new rn0{};
    rn0.vers = 0;
    rn0.o_route_new_u.v0 = route_new_record<o_route_v0>("fax1");
    o_route_new rn1{};
    rn1.vers = 1;
    rn1.o_route_new_u.v1 = route_new_record<o_route_v1>("capi-line-number-20");
    o_faxg faxg{};
    put(faxg.typeid_, "CAPI");
    put(faxg.comment, "ISDN");
    faxg.linesmin = 1;
    faxg.linesmax = 8;
    faxg.hwfeat = 3;
    faxg.postfeat = 5;
    o_group_member member{};
    put(member.alphaid, "alpha.example");
    put(member.userid, "mueller");
    put(member.name, "Hans Mueller");
    o_tgroup tgroup{};
    put(tgroup.groupid, "kunden");
    put(tgroup.comment, "Kundenbuecher");
    o_tgroupl tgroupl{};
    put(tgroupl.groupid, "kunden");
    put(tgroupl.tbuchid, "book");
    put(tgroupl.telid, "t1");
    l_log_rec log{};
    put(log.origin_id, "alpha");
    log.ogigin_class = 2;
    // The log line does not follow date_fmt: this time appears in the long form with weekday and
    // seconds.
    log.time_stamp = t3;
    log.message_class = 11;
    log.severity = 3;
    put(log.data, "line fax1 down");

    const Case cases[] = {
        {"a_e_rec", [&] { return a_e_rec_str(&e, "%f|%u|%s|%e|%p|%c|%C|%a|%t|%d|%l"); },
         "4711|mueller|65|es_erledigt|3|Rechnung 117/2025|Buchhaltung|+49 30 1234567|"
         "18.12.25 09:30| 2:05|isdn1"},
        {"a_e_rec_v1", [&] { return a_e_rec_new_str(&e1, "%f|%u|%s|%e|%p|%c|%C|%a|%t|%d|%l"); },
         "4711|mueller|65|es_erledigt|3|Rechnung 117/2025|Buchhaltung|+49 30 1234567|"
         "18.12.25 09:30| 2:05|capi-line-number-20"},
        {"a_p_rec", [&] { return a_p_rec_str(&p, "%f|%u|%P|%s|%p|%c|%C"); },
         "12|schmidt|+|4|2|Vorlage|19.12.25 09:30"},
        {"a_s_rec", [&] { return a_s_rec_str(&s, send_letters); }, send_text},
        {"a_s_rec_new",
         [&] {
             // The joined format is a temporary string that lasts until the call has returned.
             // That is enough, because the result points into the formatter's buffer and not into
             // the format.
             return a_s_rec_new_str(
                 &sn,
                 (std::string(send_letters) + "|%o|%y|%W|%t|%G|%M|%L|%x|%A|%U|%Z|%a|%z").c_str());
         },
         std::string(send_text) + "|3600|-|EUR|42|SMTP|a@example.org|fax2|no answer|"
                                  "src.example|meier|K100|xmt.example|K200"},
        {"o_tele", [&] { return o_tele_str(&tele, "%t|%c|%s|%p|%i|%n"); },
         "t1|Kunde|+49 1|0301|+|nettype_voice"},
        {"o_tebul", [&] { return o_tebul_str(&tebul, "%t|%c|%s|%p|%i|%n"); },
         "t2|Lieferant|+49 2|0302|-|nettype_pager"},
        {"o_tebu", [&] { return o_tebu_str(&tebu, "%p|%c|%u|%g"); }, "book|Kunden|mueller|sales"},
        {"o_user", [&] { return o_user_rec_str(&user, "%a|%u|%n|%b|%p"); },
         "alpha.example|mueller|Hans Mueller|4711|7"},
        {"o_group", [&] { return o_group_str(&group, "%g|%c"); }, "sales|Vertrieb"},
        {"o_printer", [&] { return o_printer_str(&printer, "%p|%c|%t|%h|%l"); },
         "lp1|Flur|2|pi.example|lpr -P flur"},
        {"o_faxl",
         [&] { return o_faxl_str(&faxl, "%l|%t|%a|%y|%i|%b|%o|%p|%g|%h|%r|%c|%z|%x|%>"); },
         "fax1|theta.example|alpha.example|MODEM|1|box1|+49 30 998|3|0|15|70000|Modem|rhost|"
         "ruser|45"},
        {"o_faxl_new 0", [&] { return o_faxl_new_str(&fn0, faxl_new_letters); }, faxl_new_text},
        {"o_faxl_new 1", [&] { return o_faxl_new_str(&fn1, faxl_new_letters); }, faxl_new_text},
        {"o_alpha", [&] { return o_alpha_str(&alpha, "%a|%c|%n"); }, "alpha.example|Haupthaus|lan"},
        {"o_pi", [&] { return o_pi_str(&pi, "<%p>"); }, "<pi.example>"},
        {"o_theta", [&] { return o_theta_str(&theta, "<%t>"); }, "<theta.example>"},
        {"o_route", [&] { return o_route_str(&route, "%r|%c|%l|%a|%A|%u|%g"); },
         "r0|Zentrale|fax1|+49 40 0|alpha.example|zentrale|all"},
        {"o_route_new 0", [&] { return o_route_new_str(&rn0, "%r|%c|%l|%a|%A|%u|%g|%p|%f"); },
         "r1|Vertrieb|fax1|+49 40 1|alpha.example|vertrieb|sales|alpha2.example|99"},
        {"o_route_new 1", [&] { return o_route_new_str(&rn1, "%r|%c|%l|%a|%A|%u|%g|%p|%f"); },
         "r1|Vertrieb|capi-line-number-20|+49 40 1|alpha.example|vertrieb|sales|alpha2.example|"
         "99"},
        {"o_faxg", [&] { return o_faxg_str(&faxg, "%t|%c|%m|%M|%h|%p"); }, "CAPI|ISDN|1|8|3|5"},
        {"o_group_member", [&] { return o_group_member_str(&member, "%a|%n|%u"); },
         "alpha.example|Hans Mueller|mueller"},
        {"o_tgroup", [&] { return o_tgroup_str(&tgroup, "%p|%c"); }, "kunden|Kundenbuecher"},
        {"o_tgroupl", [&] { return o_tgroupl_str(&tgroupl, "%p|%t"); }, "book|t1"},
        {"l_log_rec", [&] { return l_log_rec_str(&log, "%o|%c|%t|%m|%s|%d"); },
         "alpha|2|Tue Nov 14 22:13:20 2023|11|3|line fax1 down"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text(), c.want) << c.record;
}

// A receive list as a client shows it: aligned columns, cut texts, words for
// the codes, and blanks in the width of a date for a reception without time.
TEST_F(RecordText, ReceiveListLines) {
    // A width both pads and cuts, and a minus sign puts the text at the left. With %-12a the 14
    // characters of +49 30 1234567 become +49 30 12345; with %6f the number 4711 gets two blanks
    // in front.
    const char* format = "%6f %-8u %-12a %3p %-11e %t %d %-10c|";
    a_e_rec e = receive_record<a_e_rec>("isdn1");
    es_erledigt = "erledigt"; // as a program with application texts has it
    EXPECT_STREQ(a_e_rec_str(&e, format),
                 "  4711 mueller  +49 30 12345   3 erledigt    18.12.25 09:30  2:05 Rechnung 1|");
    e.faxid = 4712;
    e.empfzeit = 0;
    e.errstat = 7;
    // 4000 seconds are 66 minutes and 40 seconds; the minutes run past 59 and no hours are split
    // off.
    e.dauer = 4000;
    // put cuts these 11 characters to a-very-lon, the 10 that userid holds besides its zero; %-8u
    // then cuts the column to a-very-l.
    put(e.userid, "a-very-long");
    EXPECT_STREQ(a_e_rec_str(&e, format),
                 "  4712 a-very-l +49 30 12345   3 es_stoerung                66:40 Rechnung 1|");
    EXPECT_STREQ(a_e_rec_str(&e, "%u|%f"), "a-very-lon|4712"); // cut only by a width
}

// A code need not have a word. Here 17 and 6 still have one, while 18 and 7 just behind them, the
// network type 0, the negative numbers and 999 print as plain numbers.
TEST_F(RecordText, CodesWithoutTextShowTheirNumber) {
    a_s_rec s{};
    fill_send(s);
    struct Code {
        short errstat;
        short nettype;
        const char* want;
    } codes[] = {
        {17, 6, "es_route2_failed/nettype_pager"},
        {18, 0, "18/0"},
        {-1, 7, "-1/7"},
        {999, -2, "999/-2"},
    };
    for (const Code& c : codes) {
        s.errstat = c.errstat;
        s.nettype = c.nettype;
        EXPECT_STREQ(a_s_rec_str(&s, "%e/%l"), c.want) << c.errstat << " " << c.nettype;
    }
    a_e_rec e = receive_record<a_e_rec>("isdn1");
    // The width applies to the number too: five digits are padded to six places.
    e.errstat = 30000;
    EXPECT_STREQ(a_e_rec_str(&e, "[%-6e]"), "[30000 ]");
}

TEST_F(RecordText, UnknownLetterIsReportedAndSkipped) {
    a_p_rec p{};
    p.faxid = 12;
    testing::internal::CaptureStderr();
    EXPECT_STREQ(a_p_rec_str(&p, "%q"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nbad format `%q' at character nr. 1 (q)\nvalid formats are:\n"
              "%f : faxid\n%u : userid\n%P : public\n%s : status\n%p : seiten\n"
              "%c : comment\n%C : crezeit\n");

    a_e_rec e = receive_record<a_e_rec>("isdn1");
    testing::internal::CaptureStderr();
    // The item %-3X disappears but the blanks on both sides of it stay, which makes two blanks
    // before 4711.
    EXPECT_STREQ(a_e_rec_str(&e, "%u %-3X %f"), "mueller  4711");
    std::string err = testing::internal::GetCapturedStderr();
    // Characters of the format count from 0, so the X is number 6. Calling rfind with position 0
    // tests that the message begins with this text.
    EXPECT_EQ(err.rfind("\nbad format `%u %-3X %f' at character nr. 6 (X)\n", 0), 0u) << err;
    EXPECT_NE(err.find("%C : abscomm\n%a : absender\n"), std::string::npos) << err;

    o_faxg g{};
    testing::internal::CaptureStderr();
    EXPECT_STREQ(o_faxg_str(&g, "%T"), ""); // letters are case-sensitive
    EXPECT_NE(testing::internal::GetCapturedStderr().find("%t : typeid\n"), std::string::npos);
}

TEST_F(RecordText, DefaultFormatsAndVersions) {
    a_e_rec e = receive_record<a_e_rec>("isdn1");
    a_e_rec_v1 e1 = receive_record<a_e_rec_v1>("isdn1");
    a_s_rec_new sn{};
    fill_send(sn.a_s_rec_new_u.v1);
    o_faxl_new fn{};
    fn.o_faxl_new_u.v0 = faxl_new_record<o_faxl_v0>("");
    o_route_new rn{};
    rn.o_route_new_u.v0 = route_new_record<o_route_v0>("fax1");
    o_tgroupl tl{};
    put(tl.telid, "t9");

    // Without application texts a default format is its own key.
    EXPECT_STREQ(a_e_rec_str(&e, nullptr), "a_e_rec_fmt");
    EXPECT_STREQ(o_tgroupl_str(&tl, nullptr), "o_tgroupl_fmt");
    // The two receive layouts get opposite orders, so a formatter that took the default of the
    // other would show.
    a_e_rec_fmt = "%u:%f";
    a_e_rec_v1_fmt = "%f:%u";
    a_s_rec_v1_fmt = "%u %E";
    o_faxl_new_fmt = "%l/%y";
    o_route_new_fmt = "%r->%p";
    EXPECT_STREQ(a_e_rec_str(&e, nullptr), "mueller:4711");
    EXPECT_STREQ(a_e_rec_new_str(&e1, nullptr), "4711:mueller");
    EXPECT_STREQ(a_e_rec_str(&e, ""), ""); // an empty format is a format

    // One row for each version number with the three expected lines. Version 0 exists for the line
    // and the route but not for the send record; 2 and -1 are refused by all three.
    struct Version {
        int vers;
        const char* send;
        const char* line;
        const char* route;
    } versions[] = {
        {0, "version not supported", "fax1/CAPI", "r1->alpha2.example"},
        {1, "schmidt 0089555", "fax1/CAPI", "r1->alpha2.example"},
        {2, "version not supported", "version not supported", "version not supported"},
        {-1, "version not supported", "version not supported", "version not supported"},
    };
    for (const Version& v : versions) {
        sn.vers = fn.vers = rn.vers = v.vers;
        // v0 and v1 share the storage of the union, so the v1 members have to be filled before
        // version 1 is read.
        if (v.vers == 1) {
            fn.o_faxl_new_u.v1 = faxl_new_record<o_faxl_v1>("");
            rn.o_route_new_u.v1 = route_new_record<o_route_v1>("fax1");
        }
        EXPECT_STREQ(a_s_rec_new_str(&sn, nullptr), v.send) << v.vers;
        EXPECT_STREQ(o_faxl_new_str(&fn, nullptr), v.line) << v.vers;
        EXPECT_STREQ(o_route_new_str(&rn, nullptr), v.route) << v.vers;
    }
}

// Records come from peers; a text without its terminator ends with its
// field and never runs on into the next fields or past the record.
TEST_F(RecordText, TextsEndWithTheirField) {
    a_e_rec e = receive_record<a_e_rec>("isdn1");
    memset(e.comment, 'c', sizeof e.comment); // the sender's text follows at once
    EXPECT_EQ(std::string(a_e_rec_str(&e, "%c|%a")), std::string(31, 'c') + "|+49 30 1234567");
    l_log_rec log;
    memset(&log, 'r', sizeof log); // no zero anywhere behind the last text
    // Two fill letters tell the fields apart: running on past data would add an r to the 121
    // letters d.
    memset(log.data, 'd', sizeof log.data);
    EXPECT_EQ(std::string(l_log_rec_str(&log, "%d|")), std::string(121, 'd') + "|");
}

} // namespace
