// Scaling and the fixed reductions, on known patterns and fax pages.
#include "bm_testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <tuple>

using namespace bmt;

namespace {

BitmapPtr scaled(const Bitmap* src, int w, int h, int mode) {
    return BitmapPtr(bm_CreateScaledBitmap(src, w, h, mode));
}

// Sets the first n pixels (row by row) of the w x h block at (x, y).
void fill_count(Bitmap* bm, int x, int y, int w, int h, int n) {
    for (int i = 0; i < n && i < w * h; i++)
        bm_SetPixel(bm, x + i % w, y + i / w);
}

int black(const Bitmap* bm) {
    int n = 0;
    for (int y = 0; y < bm->height; y++)
        for (int x = 0; x < bm->width; x++)
            n += bm_GetPixel(bm, x, y) != 0;
    return n;
}

// Reduction by 8 or 4 from its definition: the block's count over a threshold.
BitmapPtr reference_reduce(const Bitmap* src, int f, int threshold) {
    BitmapPtr out(bm_CreateBitmap((src->width + f - 1) / f, (src->height + f - 1) / f));
    for (int y = 0; y < out->height; y++)
        for (int x = 0; x < out->width; x++) {
            int n = 0;
            for (int j = 0; j < f; j++)
                for (int i = 0; i < f; i++)
                    n += bm_GetPixel(src, x * f + i, y * f + j) != 0;
            if (n > threshold) bm_SetPixel(out.get(), x, y);
        }
    return out;
}

// Reduction by 2: two of the four pixels, an odd last row left out.
BitmapPtr reference_reduce2(const Bitmap* src) {
    BitmapPtr out(bm_CreateBitmap((src->width + 1) / 2, (src->height + 1) / 2));
    for (int y = 0; 2 * y + 1 < src->height; y++)
        for (int x = 0; x < out->width; x++) {
            int n = 0;
            for (int j = 0; j < 2; j++)
                for (int i = 0; i < 2; i++)
                    n += bm_GetPixel(src, 2 * x + i, 2 * y + j) != 0;
            if (n >= 2) bm_SetPixel(out.get(), x, y);
        }
    return out;
}

} // namespace

TEST(Scaling, SizesOfTheModes) {
    const struct {
        int sw, sh, w, h, mode, want_w, want_h;
    } cases[] = {
        {1728, 2286, 1728, 2286, BM_SCALE_FIT, 1728, 2286},
        {2480, 3508, 1728, 2286, BM_SCALE_FIT, 1616, 2286}, // A4 at 300 dpi to a fax page
        {1000, 500, 1728, 9999, BM_SCALE_WIDTH, 1728, 864},
        {1000, 500, 1728, 100, BM_SCALE_FIT, 200, 100},
        {1728, 2286, 1728, 2000, BM_SCALE_FIT_FAX, 1453, 2000},
        {1728, 2286, 864, 2286, BM_SCALE_FIT_FAX, 830, 1143},
        {1728, 2286, 1728, 2286, BM_SCALE_FIT_FAX, 1728, 2286},
        {1728, 2286, 1728, 1, BM_SCALE_WIDTH_FAX, 1661, 2286},
        {1728, 2286, 1000, 77, 0, 1000, 77},
        {1728, 2286, 1000, 77, 9, 1000, 77},
    };
    for (const auto& c : cases) {
        BitmapPtr src(bm_CreateBitmap(c.sw, c.sh));
        bm_errno = 5;
        BitmapPtr out = scaled(src.get(), c.w, c.h, c.mode);
        ASSERT_TRUE(out) << c.sw << "x" << c.sh << " mode " << c.mode;
        EXPECT_EQ(bm_errno, 0);
        EXPECT_EQ(out->width, c.want_w) << c.sw << "x" << c.sh << " mode " << c.mode;
        EXPECT_EQ(out->height, c.want_h) << c.sw << "x" << c.sh << " mode " << c.mode;
    }
}

TEST(Scaling, SameSizeGivesTheSamePage) {
    BitmapPtr page = text_page();
    EXPECT_TRUE(same_block(scaled(page.get(), 1728, 2286, BM_SCALE_FIT).get(), page.get()));
}

// Normal resolution (98 dpi, 1143 rows) to fine and back.
TEST(Scaling, FaxResolutions) {
    BitmapPtr normal = random_bitmap(1728, 1143, 20, 8);
    BitmapPtr fine = scaled(normal.get(), 1728, 2286, 0);
    ASSERT_TRUE(fine);
    for (int y = 0; y < 2286; y++)
        ASSERT_EQ(memcmp(bm_row(fine.get(), y), bm_row(normal.get(), y / 2), 216), 0) << y;

    // Fine to normal votes two rows into one; a tie is black.
    BitmapPtr page(bm_CreateDefaultPaperBitmap());
    for (int x = 0; x < 1728; x += 3)
        bm_SetPixel(page.get(), x, 2 * (x % 1143) + (x % 2));
    BitmapPtr half = scaled(page.get(), 1728, 1143, 0);
    ASSERT_TRUE(half);
    for (int x = 0; x < 1728; x++)
        ASSERT_EQ(bm_GetPixel(half.get(), x, x % 1143) != 0, x % 3 == 0) << x;
    EXPECT_EQ(black(half.get()), 576);
}

TEST(Scaling, HorizontalAndBlockVotes) {
    // Every other column black: halving the width is a tie in each pair.
    BitmapPtr stripes(bm_CreateBitmap(1728, 10));
    for (int y = 0; y < 10; y++)
        for (int x = 1; x < 1728; x += 2)
            bm_SetPixel(stripes.get(), x, y);
    BitmapPtr half = scaled(stripes.get(), 864, 10, 0);
    EXPECT_EQ(black(half.get()), 864 * 10);
    // 4 x 4 blocks: black from 8 of 16.
    BitmapPtr src(bm_CreateBitmap(16, 4));
    fill_count(src.get(), 0, 0, 4, 4, 8);
    fill_count(src.get(), 4, 0, 4, 4, 7);
    fill_count(src.get(), 8, 0, 4, 4, 16);
    BitmapPtr q = scaled(src.get(), 4, 1, 0);
    ASSERT_TRUE(q);
    EXPECT_TRUE(bm_GetPixel(q.get(), 0, 0));
    EXPECT_FALSE(bm_GetPixel(q.get(), 1, 0));
    EXPECT_TRUE(bm_GetPixel(q.get(), 2, 0));
    EXPECT_FALSE(bm_GetPixel(q.get(), 3, 0));
    // Enlarging samples: each source pixel becomes a 3 x 2 block.
    BitmapPtr dot(bm_CreateBitmap(4, 4));
    bm_SetPixel(dot.get(), 1, 2);
    BitmapPtr big = scaled(dot.get(), 12, 8, 0);
    EXPECT_EQ(black(big.get()), 6);
    EXPECT_TRUE(bm_GetPixel(big.get(), 3, 4));
    EXPECT_TRUE(bm_GetPixel(big.get(), 5, 5));
}

TEST(Scaling, SizesBelowOneAreRefused) {
    BitmapPtr src(bm_CreateBitmap(100, 100));
    for (auto [w, h, mode] : {std::tuple{0, 10, 0}, {10, 0, 0}, {10, -1, 1}, {1, 100, 1}}) {
        bm_errno = 0;
        BitmapPtr out = scaled(src.get(), w, h, mode);
        if (mode == 1 && w == 1) {
            // Fits to 1 x 1: still a size of at least 1.
            ASSERT_TRUE(out);
            EXPECT_EQ(out->width, 1);
            continue;
        }
        EXPECT_FALSE(out) << w << "x" << h;
        EXPECT_EQ(bm_errno, EINVAL);
    }
    BitmapPtr empty(bm_CreateBitmap(0, 0));
    EXPECT_FALSE(scaled(empty.get(), 10, 10, 0));
}

TEST(Reduction, SizesAndThresholds) {
    BitmapPtr page(bm_CreateDefaultPaperBitmap());
    fill_count(page.get(), 0, 0, 8, 8, 19);
    fill_count(page.get(), 8, 0, 8, 8, 18);
    fill_count(page.get(), 0, 2280, 8, 6, 19); // the short last band
    bm_errno = 77;
    BitmapPtr r8(bm_ReduceBitmap8(page.get()));
    ASSERT_TRUE(r8);
    EXPECT_EQ(bm_errno, 77) << "success leaves bm_errno alone";
    EXPECT_EQ(r8->width, 216);
    EXPECT_EQ(r8->height, 286);
    EXPECT_TRUE(bm_GetPixel(r8.get(), 0, 0));
    EXPECT_FALSE(bm_GetPixel(r8.get(), 1, 0));
    EXPECT_TRUE(bm_GetPixel(r8.get(), 0, 285));
    EXPECT_EQ(black(r8.get()), 2);

    BitmapPtr narrow(bm_CreateBitmap(10, 8));
    fill_count(narrow.get(), 0, 0, 4, 4, 6);
    fill_count(narrow.get(), 4, 0, 4, 4, 5);
    fill_count(narrow.get(), 8, 4, 2, 4, 8);
    BitmapPtr r4(bm_ReduceBitmap4(narrow.get()));
    ASSERT_TRUE(r4);
    EXPECT_EQ(r4->width, 3);
    EXPECT_EQ(r4->height, 2);
    EXPECT_TRUE(bm_GetPixel(r4.get(), 0, 0));
    EXPECT_FALSE(bm_GetPixel(r4.get(), 1, 0));
    EXPECT_TRUE(bm_GetPixel(r4.get(), 2, 1));
    EXPECT_EQ(black(r4.get()), 2);
    EXPECT_EQ(bm_row(r4.get(), 0)[0] & 0xF8, 0) << "no bits beyond the width";

    BitmapPtr three(bm_CreateBitmap(8, 3));
    bm_row(three.get(), 0)[0] = 0xFF;
    bm_row(three.get(), 2)[0] = 0xFF;
    BitmapPtr r2(bm_ReduceBitmap2(three.get()));
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->width, 4);
    EXPECT_EQ(r2->height, 2);
    EXPECT_EQ(bm_row(r2.get(), 0)[0], 0x0F); // two of four: black
    EXPECT_EQ(bm_row(r2.get(), 1)[0], 0x00); // the odd last row is left out
}

// Every size class against the definitions: odd strides, short last
// bands, widths that are not multiples of the factor.
TEST(Reduction, MatchTheirDefinitions) {
    unsigned seed = 40;
    for (int w : {1, 7, 8, 9, 10, 17, 24, 31, 100, 1728})
        for (int h : {1, 2, 3, 7, 9, 17})
            for (int percent : {25, 50}) {
                BitmapPtr src = random_bitmap(w, h, percent, seed++);
                BitmapPtr r8(bm_ReduceBitmap8(src.get())), r4(bm_ReduceBitmap4(src.get())),
                    r2(bm_ReduceBitmap2(src.get()));
                ASSERT_TRUE(same_block(r8.get(), reference_reduce(src.get(), 8, 18).get()))
                    << "by 8, " << w << "x" << h;
                ASSERT_TRUE(same_block(r4.get(), reference_reduce(src.get(), 4, 5).get()))
                    << "by 4, " << w << "x" << h;
                ASSERT_TRUE(same_block(r2.get(), reference_reduce2(src.get()).get()))
                    << "by 2, " << w << "x" << h;
            }
}
