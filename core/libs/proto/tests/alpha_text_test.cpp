// alpha's record text forms: fixed widths, the keyword form, the control
// files, and readers that refuse short or malformed texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/textio/memtext.h"

#include "proto/alpha_text.h"

namespace {

using sim::printed;
using sim::reading;

std::string file_text(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    std::string s;
    if (!f) return s;
    for (int c; (c = fgetc(f)) != EOF;)
        s += static_cast<char>(c);
    fclose(f);
    return s;
}

size_t lines_of(const std::string& s) {
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

a_s_rec_v1 sample_send() {
    a_s_rec_v1 s;
    memset(&s, 0, sizeof s);
    s.faxid = 70000;
    strcpy(s.userid, "hans");
    s.prio = -2;
    s.status = 0x40000041;
    s.seiten = 3;
    strcpy(s.comment, "quarterly report");
    s.crezeit = 1700000000;
    s.sollzeit = 1700003600;
    s.nachtkz = TRUE;
    s.nextzeit = 1700010000;
    s.errstat = 5;
    strcpy(s.empftsi, "+49 30 1234");
    strcpy(s.empfnr, "0049301234567890123456789"); // 25 characters
    s.nettype = 1;
    s.res = 0x1f;
    s.timeout = 1700007200;
    s.ready = TRUE;
    strcpy(s.charge_unit, "EUR");
    s.charge_value = -12;
    strcpy(s.mailaddr, "hans@example.org");
    strcpy(s.alphaid_src, "alphahost");
    strcpy(s.costunit_xmt, "K1");
    return s;
}

TEST(AlphaText, EveryRecordReadsBackAsWritten) {
    a_e_rec_new e;
    memset(&e, 0, sizeof e);
    e.vers = 1;
    auto& ev = e.a_e_rec_new_u.v1;
    ev.faxid = 12;
    strcpy(ev.userid, "grete");
    ev.status = 0x7;
    ev.errstat = 5;
    ev.seiten = 2;
    strcpy(ev.absender, "+49 40 555");
    ev.empfzeit = 0; // an empty time line, read back as 0
    strcpy(ev.lineid, "LINE-WITH-20-CHARS-X");
    strcpy(ev.abscomm, "from the gateway");
    a_e_rec_new e2;
    memset(&e2, 0, sizeof e2);
    std::string et = printed([&](FILE* f) { fprint_a_e_rec(f, &e, "\n"); });
    EXPECT_EQ(reading(et, [&](FILE* f) { return frd_a_e_rec(f, &e2); }), 1);
    EXPECT_EQ(memcmp(&e, &e2, sizeof e), 0) << et;

    a_p_rec p;
    memset(&p, 0, sizeof p);
    p.faxid = 9;
    strcpy(p.userid, "hans");
    p.public_ = TRUE;
    p.seiten = 4;
    strcpy(p.comment, "draft");
    p.crezeit = 1700000000;
    a_p_rec p2;
    memset(&p2, 0, sizeof p2);
    std::string pt = printed([&](FILE* f) { fprint_a_p_rec(f, &p, "\n"); });
    EXPECT_EQ(reading(pt, [&](FILE* f) { return frd_a_p_rec(f, &p2); }), 1);
    EXPECT_EQ(memcmp(&p, &p2, sizeof p), 0) << pt;

    // The send record in both variants, times as texts and as seconds; the
    // whole number of 25 characters comes back (a cut one would be dialled).
    a_s_rec_new s;
    memset(&s, 0, sizeof s);
    s.vers = 1;
    s.a_s_rec_new_u.v1 = sample_send();
    for (int flags : {0, A_TEXT_SECONDS}) {
        a_s_rec_new back;
        memset(&back, 0, sizeof back);
        std::string st = printed([&](FILE* f) { fprint_a_s_rec_new(f, flags, &s, "\n"); });
        EXPECT_EQ(lines_of(st), 34u) << flags;
        EXPECT_EQ(reading(st, [&](FILE* f) { return frd_a_s_rec_new(f, flags, &back); }), 0);
        EXPECT_EQ(memcmp(&s, &back, sizeof s), 0) << st;
        EXPECT_STREQ(back.a_s_rec_new_u.v1.empfnr, "0049301234567890123456789");
    }
    a_s_rec old;
    memcpy(&old, &s.a_s_rec_new_u.v1, sizeof old);
    a_s_rec old2;
    memset(&old2, 0, sizeof old2);
    std::string ot = printed([&](FILE* f) { fprint_a_s_rec(f, &old, "\n"); });
    EXPECT_EQ(reading(ot, [&](FILE* f) { return frd_a_s_rec(f, &old2); }), 1);
    EXPECT_EQ(memcmp(&old, &old2, sizeof old), 0);
}

TEST(AlphaText, FixedWidthsAndTheKeywordForm) {
    a_p_rec p;
    memset(&p, 0, sizeof p);
    p.faxid = 42;
    strcpy(p.userid, "hans");
    p.status = 0x41;
    p.seiten = 3;
    strcpy(p.comment, "hello");
    EXPECT_EQ(printed([&](FILE* f) { fprint_a_p_rec(f, &p, ";"); }),
              "        42;hans      ;N;      41;   3;hello                         ;" +
                  std::string(17, ' ') + "\n");

    a_send_new_o o;
    memset(&o, 0, sizeof o);
    o.a_send_new_o_u.v0.faxid = 77;
    o.a_send_new_o_u.v0.retcode = 24;
    EXPECT_EQ(printed([&](FILE* f) { fprint_a_send_new_o(f, &o, ";"); }), "    0;77;24\n");
    o.vers = 1;
    EXPECT_EQ(printed([&](FILE* f) { fprint_a_send_new_o(f, &o, ";"); }), "");

    a_s_rec_new s;
    memset(&s, 0, sizeof s);
    s.vers = 1;
    s.a_s_rec_new_u.v1 = sample_send();
    s.a_s_rec_new_u.v1.comment[0] = '\0';
    std::string k = printed([&](FILE* f) { fprint_a_s_rec_new(f, A_TEXT_KEYWORDS, &s, " "); });
    for (const char* want : {"--selection=1 ", "--faxid=70000 ", "--usrId=\"hans\" ",
                             "--status=40000041 ", "--comment=\"\" ", "--atNight=\"J\" ",
                             "--errorStatus=\"5\" ", "--rxNo=\"0049301234567890123456789\" ",
                             "--ready=J ", "--chargeValue=-12 ", "--txCostUnit=\"K1\"\n"})
        EXPECT_NE(k.find(want), std::string::npos) << want << "\n" << k;
    EXPECT_EQ(k.rfind("--selection=", 0), 0u);

    // Variant 0 has no text form of its own here: nothing is written.
    s.vers = 0;
    EXPECT_EQ(printed([&](FILE* f) { fprint_a_s_rec_new(f, 0, &s, "\n"); }), "");

    a_user_rec u;
    memset(&u, 0, sizeof u);
    strcpy(u.userid, "hans");
    u.hinterg[9] = 7;
    u.allow = 0xff;
    std::string ut = printed([&](FILE* f) { fprint_a_user(f, &u, ";"); });
    EXPECT_EQ(ut.substr(0, 44), "hans      ;          ;          ;    0;     ");
    EXPECT_NE(ut.find(";         7;    0;       0;      ff;"), std::string::npos) << ut;
}

TEST(AlphaText, ControlFilesKeepTheirLines) {
    char dir[] = "/tmp/alphatextXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string kom = std::string(dir) + "/x.kom";
    a_s_rec_new s;
    memset(&s, 0, sizeof s);
    s.vers = 1;
    s.a_s_rec_new_u.v1 = sample_send();
    text_ll extra2{nullptr, "second extra"};
    text_ll extra1{&extra2, "first extra"};
    int err = -1;
    EXPECT_EQ(write_s_kom(&s, "otherhost", kom.c_str(), &extra1, &err), 0);
    EXPECT_EQ(err, 0);
    std::string t = file_text(kom);
    EXPECT_EQ(t.rfind("otherhost\nalpha\n\nweiter\n0\n    1\n     70000\n", 0), 0u) << t;
    EXPECT_EQ(lines_of(t), 5u + 34u + 2u);
    EXPECT_NE(t.find("\n1700000000       \n"), std::string::npos); // times as seconds
    EXPECT_EQ(t.substr(t.size() - 25), "first extra\nsecond extra\n");

    // Variant 0: the file ends after the tray line.
    s.vers = 0;
    write_s_kom(&s, "otherhost", kom.c_str(), nullptr, &err);
    EXPECT_EQ(file_text(kom), "otherhost\nalpha\n\nweiter\n0\n");

    // A comment or sender text with line breaks cannot add lines that the
    // receiving host would act on.
    a_e_rec_new e;
    memset(&e, 0, sizeof e);
    e.vers = 1;
    strcpy(e.a_e_rec_new_u.v1.comment, "one\ntwo\rthree");
    strcpy(e.a_e_rec_new_u.v1.absender, "x\nreply_dest");
    text_ll evil{nullptr, "extra\nline"};
    write_e_kom(&e, "h\nost", kom.c_str(), &evil, &err);
    t = file_text(kom);
    EXPECT_EQ(lines_of(t), 5u + 11u + 1u) << t;
    EXPECT_NE(t.find("one two three"), std::string::npos);
    EXPECT_EQ(t.rfind("h ost\nalpha\n\nweiter\n1\n", 0), 0u);

    a_p_rec p;
    memset(&p, 0, sizeof p);
    write_p_kom(&p, "otherhost", kom.c_str(), nullptr, &err);
    EXPECT_EQ(file_text(kom).substr(0, 25), "otherhost\nalpha\n\nweiter\n2");
    s.vers = 1;
    EXPECT_EQ(write_reply_kom(&s, "otherhost", kom.c_str(), 1), 0);
    EXPECT_EQ(file_text(kom).rfind("otherhost\nalpha\n\nreply_dest\n    1\n", 0), 0u);
    write_reply_kom(&s, "otherhost", kom.c_str(), 0);
    EXPECT_EQ(file_text(kom).rfind("otherhost\nalpha\n\nreply_pass\n", 0), 0u);

    // A file that cannot be created.
    std::string nowhere = std::string(dir) + "/missing/x.kom";
    EXPECT_EQ(write_e_kom(&e, "h", nowhere.c_str(), nullptr, &err), 9);
    EXPECT_EQ(err, 9);
    EXPECT_EQ(write_reply_kom(&s, "h", nowhere.c_str(), 0), 9);
    unlink(kom.c_str());
    rmdir(dir);
}

TEST(AlphaText, ReadersRefuseShortAndMalformedTexts) {
    a_s_rec_new s;
    memset(&s, 0, sizeof s);
    s.vers = 1;
    s.a_s_rec_new_u.v1 = sample_send();
    std::string good = printed([&](FILE* f) { fprint_a_s_rec_new(f, 1, &s, "\n"); });
    std::string crlf;
    for (char c : good)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string no_number = good;
    no_number.replace(no_number.find("     70000"), 10, "seventy   ");
    struct Case {
        std::string text;
        int want;
    } cases[] = {
        {good, 0},       {crlf, 0}, {good.substr(0, good.size() / 2), 35},
        {no_number, 35}, {"", 35},  {"    2\n" + good.substr(6), 23},
    };
    for (const Case& c : cases) {
        a_s_rec_new back;
        memset(&back, 0, sizeof back);
        EXPECT_EQ(reading(c.text, [&](FILE* f) { return frd_a_s_rec_new(f, 1, &back); }), c.want)
            << c.text.size();
        if (c.want == 0) {
            EXPECT_EQ(memcmp(&s, &back, sizeof s), 0);
        }
        if (c.want == 23) {
            EXPECT_EQ(back.vers, 0x7fff);
        }
    }
    a_e_rec_new e;
    EXPECT_EQ(reading("12\nhans\n", [&](FILE* f) { return frd_a_e_rec(f, &e); }), 0);
    a_p_rec p;
    EXPECT_EQ(reading("x\n", [&](FILE* f) { return frd_a_p_rec(f, &p); }), 0);

    // A long text line is cut to its field; the next field is on the next line.
    a_p_rec pr;
    memset(&pr, 0, sizeof pr);
    std::string long_user = "5\n" + std::string(40, 'u') + "\nJ\n1\n2\nc\n\n";
    EXPECT_EQ(reading(long_user, [&](FILE* f) { return frd_a_p_rec(f, &pr); }), 1);
    EXPECT_EQ(std::string(pr.userid), std::string(10, 'u'));
    EXPECT_TRUE(pr.public_);
    EXPECT_EQ(pr.seiten, 2);

    // The send request: the caller names the variant.
    a_send_new_i in;
    memset(&in, 0, sizeof in);
    in.vers = 0;
    a_s_rec old;
    memcpy(&old, &s.a_s_rec_new_u.v1, sizeof old);
    std::string req = "33\n" + printed([&](FILE* f) { fprint_a_s_rec(f, &old, "\n"); }) +
                      "Headline\nTSI\nCPI\n1234\n";
    EXPECT_EQ(reading(req, [&](FILE* f) { return frd_a_send_new_i(f, &in); }), 1);
    EXPECT_EQ(in.a_send_new_i_u.v0.poolfaxid, 33);
    EXPECT_STREQ(in.a_send_new_i_u.v0.pincode, "1234");
    EXPECT_STREQ(in.a_send_new_i_u.v0.s.empfnr, "0049301234567890123456789");
    in.vers = 2;
    EXPECT_EQ(reading(req, [&](FILE* f) { return frd_a_send_new_i(f, &in); }), 0);

    a_get_sendjob_ll_i q;
    memset(&q, 0, sizeof q);
    EXPECT_EQ(
        reading("0\n1\n5\n2\n3\nLINE1\n", [&](FILE* f) { return frd_a_get_sendjob_ll_i(f, &q); }),
        1);
    EXPECT_EQ(q.a_get_sendjob_ll_i_u.v0.count, 5);
    EXPECT_STREQ(q.a_get_sendjob_ll_i_u.v0.lineid, "LINE1");
    EXPECT_EQ(
        reading("1\n1\n5\n2\n3\nLINE1\n", [&](FILE* f) { return frd_a_get_sendjob_ll_i(f, &q); }),
        0);
}

TEST(AlphaText, AddressesAndTrays) {
    char user[11], host[36];
    struct Case {
        const char* address;
        int want;
        const char* user;
        const char* host;
    } cases[] = {
        {"hans@alphahost", 1, "hans", "alphahost"},
        {"abcdefghijkl@h@x", 1, "abcdefghij", "h@x"},
        {"@h", 1, "", "h"},
        {"nohost", 0, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_u_h(c.address, user, host), c.want) << c.address;
        EXPECT_STREQ(user, c.user);
        EXPECT_STREQ(host, c.host);
    }
    for (int t = -1; t <= 4; t++)
        EXPECT_EQ(legal_topf(t), t >= 0 && t <= 2 ? 1 : 0) << t;
}

} // namespace
