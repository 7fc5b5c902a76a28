#include "bitmap/bm_barcode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/bm_font.h"

namespace {

// Reads the bars of one row back: black runs of 4 are narrow, of 12 wide,
// each followed by 4 white; start 110, five bars a digit, stop 101.  The
// digits read include the check digit; empty when the row is no barcode.
std::vector<int> decode(const Bitmap* bm, int y) {
    std::string bars;
    int x = 0;
    while (x < bm->width && bm_GetPixel(bm, x, y)) {
        int run = 0;
        while (x < bm->width && bm_GetPixel(bm, x, y))
            ++run, ++x;
        int gap = 0;
        while (x < bm->width && !bm_GetPixel(bm, x, y) && gap < 4)
            ++gap, ++x;
        if (gap != 4 || (run != 4 && run != 12)) return {};
        bars += run == 12 ? '1' : '0';
    }
    static const char* const pat[10] = {"00110", "10001", "01001", "11000", "00101",
                                        "10100", "01100", "00011", "10010", "01010"};
    if (bars.size() < 6 || bars.compare(0, 3, "110") || bars.compare(bars.size() - 3, 3, "101") ||
        (bars.size() - 6) % 5)
        return {};
    std::vector<int> digits;
    for (size_t i = 3; i + 3 < bars.size(); i += 5) {
        int d = -1;
        for (int k = 0; k < 10; ++k)
            if (bars.compare(i, 5, pat[k]) == 0) d = k;
        if (d < 0) return {};
        digits.push_back(d);
    }
    return digits;
}

int bars_width(int n) {
    return 16 * (2 * (n + 1) + 4) + 8 * (3 * (n + 1) + 2);
}

TEST(Barcode, NumbersReadBackWithTheirCheckDigit) {
    struct {
        long number;
        std::vector<int> want; // data digits and check digit
    } cases[] = {
        {123, {1, 2, 3, 6}}, {0, {0, 0}}, {19, {1, 9, 2}},
        {55, {5, 5, 0}},     {7, {7, 9}}, {4660, {4, 6, 6, 0, 2}},
    };
    for (auto& c : cases) {
        Bitmap* bm = bm_CreateBarcodeBitmapFromLong(c.number, nullptr);
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(decode(bm, 0), c.want) << c.number;
        EXPECT_EQ(decode(bm, 49), c.want) << c.number;
        std::string line = std::to_string(c.number) + "-" + std::to_string(c.want.back());
        int th = bm_PrintStringHeight(0, 1, 0, line.c_str());
        EXPECT_EQ(bm->height, 50 + th);
        EXPECT_EQ(bm->width, std::max(bars_width(static_cast<int>(c.want.size()) - 1),
                                      bm_PrintStringLength(0, 1, 0, line.c_str())));
        // the text line is there, below the bars
        bool ink = false;
        for (int y = 50; y < bm->height; ++y)
            for (int x = 0; x < bm->width; ++x)
                ink |= bm_GetPixel(bm, x, y) != 0;
        EXPECT_TRUE(ink);
        bm_DeleteBitmap(bm);
    }
    const int d123[] = {1, 2, 3};
    EXPECT_EQ(bm_BarcodeCheckDigit(d123, 3), 6);
    EXPECT_EQ(bars_width(3), 304);
}

TEST(Barcode, StringFormHeaderAndBadInput) {
    // "3316" decodes to "A" then the pair 1 6 = "0"; the odd digit 7 is drawn only.
    Bitmap* bm = bm_CreateBarcodeBitmapFromString("33167", "A header much wider than the bars");
    ASSERT_NE(bm, nullptr);
    int hh = bm_PrintStringHeight(0, 1, 0, "A header much wider than the bars");
    int hw = bm_PrintStringLength(0, 1, 0, "A header much wider than the bars");
    EXPECT_EQ(bm->width, std::max(hw, bars_width(5)));
    const int d[] = {3, 3, 1, 6, 7};
    std::vector<int> want(d, d + 5);
    want.push_back(bm_BarcodeCheckDigit(d, 5));
    EXPECT_EQ(decode(bm, hh), want);
    EXPECT_TRUE(decode(bm, hh - 1).empty());
    // the text line "A0" is centred under the header
    Bitmap* line = bm_CreateBitmap(bm->width, bm->height);
    int tw = bm_PrintStringLength(0, 1, 0, "A0");
    bm_PrintToBitmap(line, (bm->width - tw) / 2, hh + 50, 0, 1, 0, "A0");
    for (int y = hh + 50; y < bm->height; ++y)
        for (int x = 0; x < bm->width; ++x)
            ASSERT_EQ(bm_GetPixel(bm, x, y), bm_GetPixel(line, x, y)) << x << "," << y;
    bm_DeleteBitmap(line);
    bm_DeleteBitmap(bm);

    for (const char* bad : {"12a4", "-1", " 1"}) {
        EXPECT_EQ(bm_CreateBarcodeBitmapFromString(bad, nullptr), nullptr) << bad;
        EXPECT_EQ(bm_errno, 22);
    }
    EXPECT_EQ(bm_CreateBarcodeBitmapFromLong(-5, nullptr), nullptr);
    const int out_of_range[] = {1, 10};
    EXPECT_EQ(bm_CreateBarcodeBitmap(out_of_range, 2, "x", nullptr, 1), nullptr);
}

TEST(Barcode, SubBitmapClipsAtTheEdges) {
    Bitmap* src = bm_CreateBitmap(100, 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            if ((x + y) % 3 == 0) bm_SetPixel(src, x, y);
    struct {
        int x, y, w, h;
    } cases[] = {{90, 0, 20, 10}, {0, 45, 30, 10}, {-5, -5, 20, 20}, {13, 7, 40, 30}};
    for (auto& c : cases) {
        Bitmap* sub = bm_CreateSubBitmap(src, c.x, c.y, c.w, c.h);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->width, c.w);
        EXPECT_EQ(sub->height, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(bm_GetPixel(sub, x, y) != 0, bm_GetPixel(src, c.x + x, c.y + y) != 0)
                    << c.x << " " << c.y << " at " << x << "," << y;
        bm_DeleteBitmap(sub);
    }
    EXPECT_EQ(bm_CreateSubBitmap(nullptr, 0, 0, 1, 1), nullptr);
    bm_DeleteBitmap(src);
}

} // namespace
