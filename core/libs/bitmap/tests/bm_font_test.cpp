// The built-in bitmap fonts and text drawn with them.
#include "bitmap/bm_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

long black_pixels(const Bitmap* bm) {
    long n = 0;
    for (int y = 0; y < bm->height; y++)
        for (int x = 0; x < bm->width; x++)
            n += bm_GetPixel(bm, x, y) != 0;
    return n;
}

bool same_glyph(const Bitmap* a, const Bitmap* b) {
    return a->width == b->width && a->height == b->height &&
           memcmp(bm_row(a, 0), bm_row(b, 0), static_cast<size_t>(bm_stride(a)) * a->height) == 0;
}

bool blank_code(int c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0xA0);
}

TEST(BmFont, EveryFontHasItsCellsBlankControlsAndShapedGlyphs) {
    for (int size = 0; size < 2; size++)
        for (int weight = 0; weight < 2; weight++)
            for (int slant = 0; slant < 2; slant++) {
                const BitmapFont* f = bm_AllFonts[size][weight][slant];
                ASSERT_TRUE(f);
                for (int c = 0; c < 256; c++) {
                    const Bitmap* g = f->glyph[c];
                    ASSERT_TRUE(g);
                    EXPECT_EQ(g->width, size ? 20 : 22);
                    EXPECT_EQ(g->height, size ? 28 : 33);
                    for (int x = 0; x < g->width; x++)
                        EXPECT_FALSE(bm_GetPixel(g, x, 0)) << "top row of char " << c;
                    if (c == 0xAD) continue; // the soft hyphen may be drawn or not
                    EXPECT_EQ(black_pixels(g) == 0, blank_code(c))
                        << "font " << size << weight << slant << " char " << c;
                }
            }
}

TEST(BmFont, TheEightFontsAreDistinctFaces) {
    const BitmapFont* fonts[8] = {&bm_BMS10, &bm_BMS10K, &bm_BMS10B, &bm_BMS10BK,
                                  &bm_BMS12, &bm_BMS12K, &bm_BMS12B, &bm_BMS12BK};
    EXPECT_EQ(bm_AllFonts[0][0][0], &bm_BMS10);
    EXPECT_EQ(bm_AllFonts[0][0][1], &bm_BMS10K);
    EXPECT_EQ(bm_AllFonts[0][1][0], &bm_BMS10B);
    EXPECT_EQ(bm_AllFonts[1][1][1], &bm_BMS12BK);
    for (int i = 0; i < 8; i++)
        for (int j = i + 1; j < 8; j++)
            EXPECT_FALSE(same_glyph(fonts[i]->glyph['A'], fonts[j]->glyph['A'])) << i << " " << j;
    // Bold is darker than regular; italic leans: its top row sits further right.
    EXPECT_GT(black_pixels(bm_BMS10B.glyph['l']), black_pixels(bm_BMS10.glyph['l']));
    auto first_black_x = [](const Bitmap* g) {
        for (int y = 0; y < g->height; y++)
            for (int x = 0; x < g->width; x++)
                if (bm_GetPixel(g, x, y)) return x;
        return -1;
    };
    EXPECT_GT(first_black_x(bm_BMS10K.glyph['l']), first_black_x(bm_BMS10.glyph['l']));
}

TEST(BmFont, LengthAndHeightOfTexts) {
    struct {
        int size, weight, slant;
        const char* text;
        int length, height;
    } cases[] = {
        {0, 0, 0, "abc", 66, 33}, {1, 0, 0, "abc", 60, 28}, {0, 1, 1, "abc", 66, 33},
        {1, 1, 0, "abc", 60, 28}, {0, 0, 0, "", 0, 0},      {1, 0, 1, "\x01 \xe9", 60, 28},
        {2, 0, 0, "abc", 0, 0},   {0, -1, 0, "abc", 0, 0},  {0, 0, 2, "abc", 0, 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(bm_PrintStringLength(c.size, c.weight, c.slant, c.text), c.length) << c.text;
        EXPECT_EQ(bm_PrintStringHeight(c.size, c.weight, c.slant, c.text), c.height) << c.text;
    }
    EXPECT_EQ(bm_PrintStringLength(0, 0, 0, nullptr), 0);
}

TEST(BmFont, PrintToBitmapMergesGlyphsSideBySide) {
    Bitmap* bm = bm_CreateBitmap(100, 50);
    bm_SetPixel(bm, 99, 49); // stays: glyphs are ORed in
    EXPECT_EQ(bm_PrintToBitmap(bm, 10, 5, 0, 0, 0, "AB"), 54);
    EXPECT_EQ(bm_errno, 0);
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 100; x++) {
            int want = 0;
            if (y >= 5 && y < 38 && x >= 10 && x < 32)
                want = bm_GetPixel(bm_BMS10.glyph['A'], x - 10, y - 5);
            if (y >= 5 && y < 38 && x >= 32 && x < 54)
                want = bm_GetPixel(bm_BMS10.glyph['B'], x - 32, y - 5);
            if (x == 99 && y == 49) want = 1;
            ASSERT_EQ(bm_GetPixel(bm, x, y) != 0, want != 0) << x << "," << y;
        }
    bm_DeleteBitmap(bm);
}

TEST(BmFont, PrintToBitmapClipsAndAnswersAtMostTheWidth) {
    Bitmap* bm = bm_CreateBitmap(100, 20);
    EXPECT_EQ(bm_PrintToBitmap(bm, 80, -10, 1, 1, 1, "WWWW"), 100);
    EXPECT_GT(black_pixels(bm), 0);
    EXPECT_EQ(bm_PrintToBitmap(bm, -30, 0, 0, 0, 0, "MM"), 14);
    EXPECT_EQ(bm_PrintToBitmap(bm, 500, 0, 0, 0, 0, "M"), 100);
    std::string longtext(200000, 'x');
    EXPECT_EQ(bm_PrintToBitmap(bm, 0, 0, 0, 0, 0, longtext.c_str()), 100);

    Bitmap* clean = bm_CreateBitmap(100, 20);
    EXPECT_EQ(bm_PrintToBitmap(clean, 7, 0, 2, 0, 0, "M"), 7);
    EXPECT_EQ(bm_errno, 22);
    EXPECT_EQ(black_pixels(clean), 0);
    EXPECT_EQ(bm_PrintToBitmap(nullptr, 7, 0, 0, 0, 0, "M"), 7);
    bm_DeleteBitmap(clean);
    bm_DeleteBitmap(bm);
}

} // namespace
