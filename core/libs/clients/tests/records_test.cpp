#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "clients/faxl_text.h"
#include "clients/omega_versions.h"

namespace {

o_faxl_v1 sample_line() {
    o_faxl_v1 l;
    memset(&l, 0, sizeof l);
    strcpy(l.lineid, "FAX1");
    strcpy(l.thetaid, "thetahost");
    strcpy(l.headline, "Quorix Fax Headline with blanks");
    strcpy(l.rcv_prefix, "0049123456789012345"); // 19 of 20
    strcpy(l.csi_prefix, "+49 30 1234");
    l.linenr = -3;
    l.hwallow = (int)0x80000003;
    l.voice_silence_timeout = 2147483647;
    return l;
}

std::string text_of(const o_faxl_new& rec, const char* sep) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    fprint_o_faxl_new(f, &rec, sep);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

TEST(FaxlText, RoundTripInBothVersions) {
    o_faxl_v1 line = sample_line();
    for (int version : {0, 1}) {
        o_faxl_new rec;
        o_faxl_new_from_v1(&line, version, &rec);
        std::string text = text_of(rec, "\n");
        EXPECT_EQ(text.substr(0, 6), "    " + std::to_string(version) + "\n");
        FILE* f = fmemopen(text.data(), text.size(), "r");
        o_faxl_new back;
        ASSERT_EQ(frd_o_faxl_new(f, &back), 1);
        fclose(f);
        EXPECT_EQ(back.vers, version);
        EXPECT_EQ(text_of(back, "\n"), text);

        f = fmemopen(text.data(), text.size(), "r");
        o_faxl_v1 v1;
        ASSERT_EQ(frd_o_faxl_new_v1(f, &v1), 1);
        fclose(f);
        EXPECT_STREQ(v1.headline, line.headline);
        EXPECT_EQ(v1.hwallow, line.hwallow);
        EXPECT_EQ(v1.linenr, -3);
        // Version 0 carries a 10-character receive prefix and no CSI.
        EXPECT_STREQ(v1.rcv_prefix, version ? "0049123456789012345" : "0049123456");
        EXPECT_STREQ(v1.csi_prefix, version ? "+49 30 1234" : "");
    }
}

TEST(FaxlText, ShortOrMalformedTextsAreRefused) {
    o_faxl_v1 line = sample_line();
    o_faxl_new rec;
    o_faxl_new_from_v1(&line, 1, &rec);
    std::string good = text_of(rec, "\n");
    std::string cases[] = {
        "",                                   // nothing
        "2\n" + good.substr(2),               // unknown version
        good.substr(0, good.size() / 2),      // cut in the middle
        good.substr(0, good.rfind('\n', good.size() - 2) + 1), // last field missing
    };
    // A number field holding text.
    std::string bad_number = good;
    size_t pos = 0;
    for (int i = 0; i < 5; i++) pos = bad_number.find('\n', pos) + 1; // the linenr line
    bad_number.replace(pos, 2, "xx");
    for (auto& t : {cases[0], cases[1], cases[2], cases[3], bad_number}) {
        std::string copy = t;
        FILE* f = fmemopen(copy.empty() ? (void*)"" : copy.data(), copy.size(), "r");
        o_faxl_new back;
        EXPECT_EQ(f ? frd_o_faxl_new(f, &back) : 0, 0) << t.size();
        if (f) fclose(f);
    }
}

TEST(OmegaVersions, WidenedFieldsAreCutGoingDown) {
    o_route_v1 r;
    memset(&r, 0, sizeof r);
    strcpy(r.lineid, "LINE-WITH-20-CHARS-X");
    strcpy(r.routeid, "R1");
    r.pollfaxid = 77;
    o_route_new down;
    o_route_new_from_v1(&r, 0, &down);
    EXPECT_STREQ(down.o_route_new_u.v0.lineid, "LINE-WITH-");
    o_route_v1 up;
    ASSERT_TRUE(o_route_new_as_v1(&down, &up));
    EXPECT_STREQ(up.lineid, "LINE-WITH-");
    EXPECT_EQ(up.pollfaxid, 77);

    o_gwuser_v1 g;
    memset(&g, 0, sizeof g);
    strcpy(g.mailaddr, "someone@example.org");
    strcpy(g.lineid, "12345678901234567890");
    o_gwuser gv;
    o_gwuser_from_v1(&g, 0, &gv);
    EXPECT_STREQ(gv.o_gwuser_u.v0.lineid, "1234567890");
    gv.vers = 5;
    EXPECT_FALSE(o_gwuser_as_v1(&gv, &g));
}

} // namespace
