// Headline texts from their templates and the headline bitmap.
#include "mh/mh_headline.h"

#include "bitmap/bm_font.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Traces {
    std::vector<std::pair<int, std::string>> lines;
    static void take(void* ctx, int level, const char* text) {
        static_cast<Traces*>(ctx)->lines.emplace_back(level, text);
    }
    bool has(int level, const std::string& text) const {
        for (auto& l : lines)
            if (l.first == level && l.second == text) return true;
        return false;
    }
};

HeadlineBlock block(const std::string& tmpl) {
    HeadlineBlock b;
    memset(&b, 0, sizeof b);
    strncpy(b.headline, tmpl.c_str(), sizeof b.headline - 1);
    b.faxid = 4711;
    strcpy(b.host, "alpha1");
    strcpy(b.userid, "ops");
    strcpy(b.stationid, "+49 89 1234");
    strcpy(b.lineid, "fax1");
    strcpy(b.empfnr, "0891234");
    return b;
}

class Headline : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    const time_t now = 1797669600; // Sat 19 Dec 2026 08:40:00 UTC
};

TEST_F(Headline, TemplateExpansion) {
    struct {
        const char* tmpl;
        const char* text;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"$$", "$"},
        {"$$$", "$$"},
        {"$", "$"},
        {"5$X", "5$X"},
        {"from $H", "from $H"},
        {"$Hx$", "$Hx$"},
        {"$p$/$P$", "  2/  3"},
        {"$D$", "08:40 19.12.26"},
        {"$D%Y$", "2026"},
        {"$D%d %B %Y$ $N$", "19 December 2026 4711"},
        {"$D%Y", "$D%Y"},
        {"$H$ $U$ $T$ $L$ $R$ $N$", "alpha1 ops +49 89 1234 fax1 0891234 4711"},
        {"$U$$U$", "opsops"},
        {"$u$", "$u$"},
    };
    for (auto& c : cases)
        EXPECT_EQ(mh_HeadlineText(block(c.tmpl), 2, 3, now), c.text) << c.tmpl;
}

TEST_F(Headline, LongTextsAreCut) {
    Traces t;
    std::string tmpl(80, 'x');
    std::string text = mh_HeadlineText(block(tmpl), 1, 1, now, Traces::take, &t);
    EXPECT_EQ(text, std::string(77, 'x'));
    EXPECT_TRUE(t.has(3, "Headline = " + tmpl + "\n"));
    EXPECT_TRUE(t.has(1, "Headline truncated.\n"));
    Traces quiet;
    mh_HeadlineText(block(std::string(77, 'x')), 1, 1, now, Traces::take, &quiet);
    EXPECT_FALSE(quiet.has(1, "Headline truncated.\n"));

    // A date text is cut to 1024 characters, a failing one leaves the dollar.
    EXPECT_EQ(mh_ExpandTemplate(block("$D%3000Y$"), "", "", now).size(), 1024u);
    EXPECT_EQ(mh_ExpandTemplate(block("$D%999999Y$"), "", "", now, Traces::take, &t),
              "$D%999999Y$");
    EXPECT_EQ(t.lines.back().second.rfind("strftime() failed: ", 0), 0u);
}

TEST_F(Headline, FieldsWithoutTheirNulStayInTheirWidth) {
    HeadlineBlock b = block("$H$|$U$");
    memset(b.host, 'h', sizeof b.host);
    memset(b.userid, 'u', sizeof b.userid);
    memset(b.stationid, 's', sizeof b.stationid);
    EXPECT_EQ(mh_ExpandTemplate(b, "", "", now), std::string(36, 'h') + "|" + std::string(11, 'u'));
    memset(b.headline, '$', sizeof b.headline);
    EXPECT_EQ(mh_ExpandTemplate(b, "", "", now), std::string(42, '$'));
}

TEST_F(Headline, BitmapOfTheHeadline) {
    Bitmap* bm = nullptr;
    int height = -1;
    Traces t;
    ASSERT_EQ(mh_BuildHeadline(block("ABC"), 0, 1, 1, now, &bm, &height, Traces::take, &t), 0u);
    ASSERT_TRUE(bm);
    EXPECT_EQ(height, 33);
    EXPECT_EQ(bm->width, 1728);
    EXPECT_EQ(bm->height, 37);
    EXPECT_TRUE(t.has(3, "len=3,w=66,h=33\n"));
    Bitmap* want = bm_CreateBitmap(1728, 37);
    bm_PrintToBitmap(want, 28, 0, 0, 0, 0, "ABC");
    EXPECT_EQ(memcmp(bm_row(bm, 0), bm_row(want, 0), 216u * 37), 0);
    long black = 0;
    for (int y = 0; y < 37; y++)
        for (int x = 0; x < 1728; x++)
            if (bm_GetPixel(bm, x, y)) {
                black++;
                EXPECT_TRUE(x >= 28 && x < 28 + 66 && y < 33) << x << "," << y;
            }
    EXPECT_GT(black, 0);
    bm_DeleteBitmap(want);

    // Switched off: no bitmap, no height; the previous one is freed.
    for (unsigned off : {0x01u, 0x10u, 0x15u}) {
        if (!bm) {
            ASSERT_EQ(mh_BuildHeadline(block("ABC"), 0, 1, 1, now, &bm, &height), 0u);
        }
        EXPECT_EQ(mh_BuildHeadline(block("ABC"), off, 1, 1, now, &bm, &height), 0u);
        EXPECT_FALSE(bm) << off;
        EXPECT_EQ(height, 0) << off;
    }
    // An empty template: a white strip and height 0.
    ASSERT_EQ(mh_BuildHeadline(block(""), 0, 1, 1, now, &bm, &height), 0u);
    EXPECT_EQ(height, 0);
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->height, 4);
    bm_DeleteBitmap(bm);
}

} // namespace
