// omega's record text forms: faxl.sys line by line, the widths of the
// other records, the readers' refusals, and the host check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/textio/memtext.h"

#include "clients/faxl_text.h"
#include "clients/omega_text.h"
#include "clients/omega_versions.h"

namespace {

using sim::printed;
using sim::reading;

size_t lines_of(const std::string& s) {
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

std::string line(const std::string& text, int n) { // 1-based
    size_t pos = 0;
    for (int i = 1; i < n; i++)
        pos = text.find('\n', pos) + 1;
    return text.substr(pos, text.find('\n', pos) - pos);
}

o_faxl_new sample(int version) {
    o_faxl_v1 l;
    memset(&l, 0, sizeof l);
    strcpy(l.lineid, "L2");
    strcpy(l.thetaid, "thetahost");
    strcpy(l.typid, "capi");
    l.linenr = 3;
    l.postconf = 0x1234;
    l.hwallow = static_cast<int>(0x80000003);
    strcpy(l.headline, "Headline");
    strcpy(l.rcv_prefix, "0049123456789012345");
    l.chargefactor = 7;
    l.voice_silence_timeout = 9;
    strcpy(l.csi_prefix, "+49");
    o_faxl_new rec;
    o_faxl_new_from_v1(&l, version, &rec);
    return rec;
}

TEST(FaxlSys, OneFieldPerLineInFixedWidths) {
    for (int version : {0, 1}) {
        o_faxl_new rec = sample(version);
        std::string t = printed([&](FILE* f) { fprint_o_faxl_new(f, &rec, "\n"); });
        EXPECT_EQ(lines_of(t), version == 0 ? 34u : 35u);
        EXPECT_EQ(line(t, 1), "    " + std::to_string(version));
        EXPECT_EQ(line(t, 2), "L2        ");
        EXPECT_EQ(line(t, 6), "    3");
        EXPECT_EQ(line(t, 9), "    1234");
        EXPECT_EQ(line(t, 12), "80000003");
        EXPECT_EQ(line(t, 20).size(), version == 0 ? 10u : 20u);
        EXPECT_EQ(line(t, 21), "       7");
        // CR LF reads as LF.
        std::string crlf;
        for (char c : t)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        for (const std::string& text : {t, crlf}) {
            o_faxl_new back;
            ASSERT_EQ(reading(text, [&](FILE* f) { return frd_o_faxl_new(f, &back); }), 1);
            EXPECT_EQ(back.vers, version);
            EXPECT_EQ(printed([&](FILE* f) { fprint_o_faxl_new(f, &back, "\n"); }), t);
            o_faxl_v1 v1;
            ASSERT_EQ(reading(text, [&](FILE* f) { return frd_o_faxl_new_v1(f, &v1); }), 1);
            EXPECT_STREQ(v1.lineid, "L2");
            EXPECT_EQ(v1.hwallow, static_cast<int>(0x80000003));
            EXPECT_STREQ(v1.rcv_prefix, version ? "0049123456789012345" : "0049123456");
            EXPECT_STREQ(v1.csi_prefix, version ? "+49" : "");
        }
        // A file that ends after line 20.
        std::string cut = t.substr(0, t.find(line(t, 21)));
        o_faxl_new back;
        o_faxl_v1 v1;
        EXPECT_EQ(reading(cut, [&](FILE* f) { return frd_o_faxl_new(f, &back); }), 0);
        EXPECT_EQ(reading(cut, [&](FILE* f) { return frd_o_faxl_new_v1(f, &v1); }), 0);
    }
    o_faxl_new other = sample(1);
    other.vers = 2;
    EXPECT_EQ(printed([&](FILE* f) { fprint_o_faxl_new(f, &other, ";"); }), "    2;");
    o_faxl_new back;
    EXPECT_EQ(reading("    2\n", [&](FILE* f) { return frd_o_faxl_new(f, &back); }), 0);
}

TEST(FaxlSys, LongAndBrokenLinesStayOnTheirField) {
    o_faxl_new rec = sample(1);
    std::string t = printed([&](FILE* f) { fprint_o_faxl_new(f, &rec, "\n"); });
    // A headline of more than 80 characters is cut, the next field read
    // from the next line.
    std::string longer = t;
    size_t at = longer.find("Headline");
    longer.insert(at, std::string(100, 'H'));
    o_faxl_new back;
    ASSERT_EQ(reading(longer, [&](FILE* f) { return frd_o_faxl_new(f, &back); }), 1);
    EXPECT_EQ(std::string(back.o_faxl_new_u.v1.headline), std::string(80, 'H'));
    EXPECT_EQ(back.o_faxl_new_u.v1.mindigits, 0);
    EXPECT_EQ(back.o_faxl_new_u.v1.chargefactor, 7);
    // A headline holding line breaks leaves the file its line count.
    strcpy(rec.o_faxl_new_u.v1.headline, "one\ntwo\r\nthree");
    std::string broken = printed([&](FILE* f) { fprint_o_faxl_new(f, &rec, "\n"); });
    EXPECT_EQ(lines_of(broken), 35u);
    EXPECT_EQ(line(broken, 15).substr(0, 15), "one two  three ");
    // A number that does not scan.
    std::string bad = t;
    bad.replace(bad.find("    3\n"), 5, "three");
    EXPECT_EQ(reading(bad, [&](FILE* f) { return frd_o_faxl_new(f, &back); }), 0);
}

TEST(OmegaText, RecordsInTheirWidths) {
    o_printer p;
    memset(&p, 0, sizeof p);
    strcpy(p.printid, "P1");
    strcpy(p.comment, "floor 2");
    p.typ = 1;
    strcpy(p.piid, "pihost");
    strcpy(p.lpfilter, "lpr -P p1");
    p.paper = 4;
    EXPECT_EQ(printed([&](FILE* f) { fprint_o_printer(f, &p, ";"); }),
              "P1        ;floor 2                       ;    1;pihost" + std::string(29, ' ') +
                  ";lpr -P p1" + std::string(71, ' ') + ";    4;    0\n");
    o_printer back;
    memset(&back, 0, sizeof back);
    std::string t = printed([&](FILE* f) { fprint_o_printer(f, &p, "\n"); });
    ASSERT_EQ(reading(t, [&](FILE* f) { return frd_o_printer(f, &back); }), 1);
    EXPECT_EQ(memcmp(&p, &back, sizeof p), 0);

    o_user u;
    memset(&u, 0, sizeof u);
    strcpy(u.alphaid, "h");
    strcpy(u.userid, "hans");
    u.kopie = TRUE;
    u.prio = 3;
    std::string ut = printed([&](FILE* f) { fprint_o_user(f, &u, ";"); });
    EXPECT_NE(ut.find(";hans      ;"), std::string::npos);
    EXPECT_EQ(ut.substr(ut.size() - 30), ";J;" + std::string(20, ' ') + ";    3\n");

    o_gwuser g;
    memset(&g, 0, sizeof g);
    g.vers = 1;
    strcpy(g.o_gwuser_u.v1.gw_type, "smtp");
    strcpy(g.o_gwuser_u.v1.lineid, "LINE-WITH-20-CHARS-X");
    g.o_gwuser_u.v1.lastacc = 5;
    std::string gt = printed([&](FILE* f) { fprint_o_gwuser(f, &g, ";"); });
    EXPECT_NE(gt.find(";LINE-WITH-20-CHARS-X;5              \n"), std::string::npos) << gt;
    // The input form of a gateway user.
    o_gwuser in;
    memset(&in, 0, sizeof in);
    EXPECT_EQ(reading("1\nsmtp\na@b\nLINE-WITH-20-CHARS-X\n",
                      [&](FILE* f) { return frd_o_gwuser(f, &in); }),
              1);
    EXPECT_STREQ(in.o_gwuser_u.v1.lineid, "LINE-WITH-20-CHARS-X");
    EXPECT_EQ(reading("0\nsmtp\na@b\nLINE-WITH-20-CHARS-X\n",
                      [&](FILE* f) { return frd_o_gwuser(f, &in); }),
              1);
    EXPECT_STREQ(in.o_gwuser_u.v0.lineid, "LINE-WITH-");
    EXPECT_EQ(reading("2\nsmtp\na@b\nL\n", [&](FILE* f) { return frd_o_gwuser(f, &in); }), 0);

    o_route_new r;
    memset(&r, 0, sizeof r);
    r.vers = 2;
    EXPECT_EQ(printed([&](FILE* f) { fprint_o_route_new(f, &r, ";"); }), "");
    r.vers = 0;
    r.o_route_new_u.v0.pollfaxid = 12;
    EXPECT_EQ(lines_of(printed([&](FILE* f) { fprint_o_route_new(f, &r, "\n"); })), 9u);
}

TEST(OmegaText, PhoneBookReaders) {
    o_tebul e;
    memset(&e, 0, sizeof e);
    std::string entry = "TB\nE1\ncomment\ntsi\n0301234\n";
    EXPECT_EQ(reading(entry + "y\n   2\n", [&](FILE* f) { return frd_o_tebul(f, &e); }), 1);
    EXPECT_TRUE(e.intern);
    EXPECT_EQ(e.nettype, 2);
    EXPECT_EQ(reading(entry + "\n2\n", [&](FILE* f) { return frd_o_tebul(f, &e); }), 1);
    EXPECT_FALSE(e.intern);
    EXPECT_EQ(reading(entry + "J\n", [&](FILE* f) { return frd_o_tebul(f, &e); }), 0);

    o_tebu b;
    memset(&b, 0, sizeof b);
    strcpy(b.tbuchid, "TB");
    b.perms[0] = 0x3f;
    b.perms[2] = 1;
    b.tbtyp = 2;
    strcpy(b.par[9], "last");
    std::string t = printed([&](FILE* f) { fprint_o_tebu(f, &b, "\n"); });
    EXPECT_EQ(lines_of(t), 21u);
    EXPECT_EQ(line(t, 6), "3f");
    o_tebu back;
    memset(&back, 0, sizeof back);
    ASSERT_EQ(reading(t, [&](FILE* f) { return frd_o_tebu(f, &back); }), 1);
    EXPECT_EQ(memcmp(&b, &back, sizeof b), 0);
    std::string too_big = t;
    too_big.replace(too_big.find("\n3f\n") + 1, 2, "100");
    EXPECT_EQ(reading(too_big, [&](FILE* f) { return frd_o_tebu(f, &back); }), 0);

    o_tgroup g;
    EXPECT_EQ(reading("G\nc\nh\nu\ng\n1\n2\nff\n", [&](FILE* f) { return frd_o_tgroup(f, &g); }),
              1);
    EXPECT_EQ(static_cast<unsigned char>(g.perms[2]), 0xff);
    o_tgroupl gl;
    EXPECT_EQ(reading("G\nTB\n", [&](FILE* f) { return frd_o_tgroupl(f, &gl); }), 0);
}

TEST(OmegaText, HostCheckAsksTheResolver) {
    EXPECT_EQ(hostcheck("localhost"), 1);
    EXPECT_EQ(hostcheck("127.0.0.1"), 1);
    EXPECT_EQ(hostcheck("no-such-host.invalid"), 0);
    EXPECT_EQ(hostcheck(""), 0);
}

} // namespace
