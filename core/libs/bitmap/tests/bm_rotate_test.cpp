// Turning page bitmaps by quarters.
#include "bitmap/bm_rotate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct Free {
    void operator()(Bitmap* b) const { bm_DeleteBitmap(b); }
};
using Bm = std::unique_ptr<Bitmap, Free>;

// A scattered pattern that touches every edge and corner.
Bm pattern(int w, int h) {
    Bm bm(bm_CreateBitmap(w, h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if ((x * 7 + y * 3) % 5 == 0 || x == w - 1 || y == 0) bm_SetPixel(bm.get(), x, y);
    return bm;
}

bool same(const Bitmap* a, const Bitmap* b) {
    return a->width == b->width && a->height == b->height &&
           memcmp(bm_row(a, 0), bm_row(b, 0), static_cast<size_t>(bm_stride(a)) * a->height) == 0;
}

// Bits of each row beyond the width.
bool spare_bits_clear(const Bitmap* bm) {
    if (bm->width % 8 == 0) return true;
    const unsigned mask = 0xFFu << (bm->width % 8);
    for (int y = 0; y < bm->height; y++)
        if (bm_row(bm, y)[bm_stride(bm) - 1] & mask) return false;
    return true;
}

TEST(BmRotate, QuarterTurnsPlaceEveryPixelAndTurnBackBitForBit) {
    struct Case {
        int w, h;
    } cases[] = {{7, 5}, {8, 8}, {13, 9}, {1, 17}, {29, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Bm src = pattern(c.w, c.h);
        Bm r90(bm_RotateBitmap90(src.get())), r180(bm_RotateBitmap180(src.get())),
            r270(bm_RotateBitmap270(src.get()));
        ASSERT_TRUE(r90 && r180 && r270);
        EXPECT_EQ(r90->width, c.h);
        EXPECT_EQ(r90->height, c.w);
        EXPECT_EQ(r270->width, c.h);
        EXPECT_EQ(r180->width, c.w);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                int v = bm_GetPixel(src.get(), x, y) != 0;
                ASSERT_EQ(bm_GetPixel(r90.get(), c.h - 1 - y, x) != 0, v) << x << "," << y;
                ASSERT_EQ(bm_GetPixel(r270.get(), y, c.w - 1 - x) != 0, v) << x << "," << y;
                ASSERT_EQ(bm_GetPixel(r180.get(), c.w - 1 - x, c.h - 1 - y) != 0, v)
                    << x << "," << y;
            }
        EXPECT_TRUE(spare_bits_clear(r90.get()));
        EXPECT_TRUE(spare_bits_clear(r180.get()));
        EXPECT_TRUE(spare_bits_clear(r270.get()));
        Bm back90(bm_RotateBitmap270(r90.get())), back180(bm_RotateBitmap180(r180.get())),
            back270(bm_RotateBitmap90(r270.get())), copy(bm_RotateBitmap0(src.get()));
        EXPECT_TRUE(same(back90.get(), src.get()));
        EXPECT_TRUE(same(back180.get(), src.get()));
        EXPECT_TRUE(same(back270.get(), src.get()));
        EXPECT_TRUE(same(copy.get(), src.get()));
    }
}

TEST(BmRotate, AnyChoosesByDegreesAndCopiesOtherwise) {
    Bm src = pattern(13, 6);
    struct Case {
        int degrees;
        Bitmap* (*rotate)(const Bitmap*);
    } cases[] = {{90, bm_RotateBitmap90}, {180, bm_RotateBitmap180}, {270, bm_RotateBitmap270},
                 {0, bm_RotateBitmap0},   {45, bm_RotateBitmap0},    {-90, bm_RotateBitmap0}};
    for (const Case& c : cases) {
        Bm a(bm_RotateBitmapAny(src.get(), c.degrees)), b(c.rotate(src.get()));
        EXPECT_TRUE(same(a.get(), b.get())) << c.degrees;
    }
    bm_errno = 0;
    EXPECT_EQ(bm_RotateBitmap90(nullptr), nullptr);
    EXPECT_EQ(bm_errno, 22);
}

} // namespace
