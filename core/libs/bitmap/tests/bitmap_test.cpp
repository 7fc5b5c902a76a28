// The page bitmap: layout, pixels, margins, white-out, merge and copy.
#include "bm_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>

using namespace bmt;

namespace {

const unsigned char* raw(const Bitmap* bm) {
    return reinterpret_cast<const unsigned char*>(bm);
}

// What a merge (or copy) must give, pixel by pixel.  A copy on a byte
// boundary overwrites whole bytes: the destination bits beyond the source
// width in its last byte take the source's bits beyond its width.
BitmapPtr reference_place(const Bitmap* dst, int x, int y, const Bitmap* src, bool overwrite) {
    BitmapPtr out(bm_CreateBitmap(dst->width, dst->height));
    memcpy(out.get(), dst, block_size(dst));
    int w = src->width;
    if (overwrite && x >= 0) {
        int clipped = std::min(src->width, dst->width - x);
        w = (clipped + 7) / 8 * 8;
    }
    for (int sy = 0; sy < src->height; sy++)
        for (int sx = 0; sx < w; sx++) {
            int v = bm_GetTrustedPixelinLine(bm_row(src, sy), sx);
            if (v)
                bm_SetPixel(out.get(), x + sx, y + sy);
            else if (overwrite)
                bm_UnSetPixel(out.get(), x + sx, y + sy);
        }
    return out;
}

} // namespace

TEST(Bitmap, LayoutAndCreation) {
    struct {
        int w, stride;
    } cases[] = {{1, 1}, {8, 1}, {9, 2}, {1728, 216}, {1729, 217}};
    for (auto c : cases) {
        BitmapPtr bm(bm_CreateBitmap(c.w, 3));
        ASSERT_TRUE(bm);
        EXPECT_EQ(bm_stride(bm.get()), c.stride) << c.w;
        EXPECT_EQ(bm_row(bm.get(), 1) - bm_row(bm.get(), 0), c.stride);
        EXPECT_EQ(bm_row(bm.get(), 0), raw(bm.get()) + 8);
        // All white, the spare bytes after the last row included.
        for (size_t i = 8; i < block_size(bm.get()); i++)
            ASSERT_EQ(raw(bm.get())[i], 0) << c.w << " byte " << i;
    }
    BitmapPtr page(bm_CreateDefaultPaperBitmap());
    EXPECT_EQ(page->width, 1728);
    EXPECT_EQ(page->height, 2286);
    EXPECT_EQ(bm_DefaultPaperWidth(), 1728);
    EXPECT_EQ(bm_DefaultPaperHeight(), 2286);
}

TEST(Bitmap, CreationWithoutMemoryReportsIt) {
    bm_errno = 0;
    EXPECT_EQ(bm_CreateBitmap(INT_MAX, INT_MAX), nullptr);
    EXPECT_EQ(bm_errno, ENOMEM);
    bm_errno = 5;
    BitmapPtr bm(bm_CreateBitmap(10, 10));
    EXPECT_EQ(bm_errno, 5) << "success leaves bm_errno alone";
    bm_DeleteBitmap(nullptr);
    EXPECT_EQ(bm_errno, 0);
}

TEST(Bitmap, PixelsAreLeastSignificantBitFirst) {
    BitmapPtr bm(bm_CreateBitmap(20, 2));
    bm_SetPixel(bm.get(), 0, 0);
    bm_SetPixel(bm.get(), 9, 0);
    bm_SetPixel(bm.get(), 7, 1);
    EXPECT_EQ(bm_row(bm.get(), 0)[0], 0x01);
    EXPECT_EQ(bm_row(bm.get(), 0)[1], 0x02);
    EXPECT_EQ(bm_row(bm.get(), 1)[0], 0x80);
    EXPECT_TRUE(bm_GetPixel(bm.get(), 9, 0));
    EXPECT_FALSE(bm_GetPixel(bm.get(), 8, 0));
    bm_PutPixel(bm.get(), 9, 0, 0);
    bm_PutPixel(bm.get(), 10, 0, 5);
    EXPECT_EQ(bm_row(bm.get(), 0)[1], 0x04);
    bm_UnSetPixel(bm.get(), 0, 0);
    EXPECT_EQ(bm_row(bm.get(), 0)[0], 0x00);
    // The unchecked forms on the same bits.
    bm_SetTrustedPixel(bm.get(), 3, 1);
    EXPECT_TRUE(bm_GetTrustedPixel(bm.get(), 3, 1));
    bm_PutTrustedPixelinLine(bm_row(bm.get(), 1), 4, 1);
    EXPECT_EQ(bm_row(bm.get(), 1)[0], 0x98);
    bm_UnSetTrustedPixelinLine(bm_row(bm.get(), 1), 7);
    EXPECT_EQ(bm_row(bm.get(), 1)[0], 0x18);
}

TEST(Bitmap, OutsideTheBitmapReadsWhiteAndWritesNothing) {
    BitmapPtr bm(bm_CreateBitmap(10, 4));
    memset(bm_row(bm.get(), 0), 0xFF, 8); // every row byte black
    BitmapPtr before(bm_CreateBitmap(10, 4));
    memcpy(before.get(), bm.get(), block_size(bm.get()));
    EXPECT_EQ(bm_GetPixel(bm.get(), 10, 0), 0); // x = width: a pad bit, not a pixel
    EXPECT_EQ(bm_GetPixel(bm.get(), 0, 4), 0);
    EXPECT_EQ(bm_GetPixel(bm.get(), -1, 0), 0);
    BitmapPtr white(bm_CreateBitmap(10, 4));
    bm_SetPixel(white.get(), 0, 4);
    bm_SetPixel(white.get(), 10, 0);
    bm_SetPixel(white.get(), -1, 0);
    bm_SetPixel(white.get(), 0, -1);
    EXPECT_EQ(memcmp(white.get(), BitmapPtr(bm_CreateBitmap(10, 4)).get(), block_size(white.get())),
              0);
    bm_UnSetPixel(bm.get(), 3, 4);
    bm_UnSetPixel(bm.get(), -8, 1);
    EXPECT_TRUE(same_block(bm.get(), before.get()));
}

TEST(Bitmap, Tables) {
    EXPECT_EQ(bm_InvByte[0x01], 0x80);
    EXPECT_EQ(bm_InvByte[0x0F], 0xF0);
    EXPECT_EQ(bm_InvByte[0xA5], 0xA5);
    EXPECT_EQ(bm_InvByte[0x12], 0x48);
    EXPECT_EQ(shift_map[0][0xAB][0], 0xAB);
    EXPECT_EQ(shift_map[0][0xAB][1], 0x00);
    EXPECT_EQ(shift_map[3][0xFF][0], 0xF8);
    EXPECT_EQ(shift_map[3][0xFF][1], 0x07);
    EXPECT_EQ(shift_map[7][0x81][0], 0x80);
    EXPECT_EQ(shift_map[7][0x81][1], 0x40);
}

TEST(Bitmap, WhiteMargins) {
    BitmapPtr page(bm_CreateDefaultPaperBitmap());
    EXPECT_EQ(bm_GetWhiteAtTop(page.get(), 5000), 2286);
    EXPECT_EQ(bm_GetWhiteAtTop(page.get(), 100), 100);
    EXPECT_EQ(bm_GetWhiteAtBottom(page.get(), 5000), 2286);
    bm_SetPixel(page.get(), 1727, 10);
    bm_SetPixel(page.get(), 0, 2280);
    EXPECT_EQ(bm_GetWhiteAtTop(page.get(), 5000), 10);
    EXPECT_EQ(bm_GetWhiteAtBottom(page.get(), 5000), 5);
    EXPECT_EQ(bm_GetWhiteAtBottom(page.get(), 3), 3);
    // A row is white only when all its bytes are zero, the bits beyond the
    // width included.
    BitmapPtr odd(bm_CreateBitmap(10, 5));
    bm_row(odd.get(), 2)[1] = 0x80;
    EXPECT_EQ(bm_GetWhiteAtTop(odd.get(), 10), 2);
    EXPECT_EQ(bm_GetWhiteAtBottom(odd.get(), 10), 2);
}

TEST(Bitmap, DelRectClearsOnlyInside) {
    BitmapPtr bm(bm_CreateBitmap(20, 6));
    for (int y = 0; y < 6; y++)
        memset(bm_row(bm.get(), y), 0xFF, 2), bm_row(bm.get(), y)[2] = 0x0F;
    bm_DelRect(bm.get(), 15, 2, 100, 2); // reaches past the right edge
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 20; x++)
            EXPECT_EQ(bm_GetPixel(bm.get(), x, y) != 0, !(x >= 15 && y >= 2 && y < 4))
                << x << "," << y;
    // Rectangles from foreign merge lists: huge, or starting off the page.
    bm_DelRect(bm.get(), -5, -5, 7, 7);
    EXPECT_FALSE(bm_GetPixel(bm.get(), 1, 1));
    EXPECT_TRUE(bm_GetPixel(bm.get(), 2, 1));
    EXPECT_TRUE(bm_GetPixel(bm.get(), 0, 2));
    bm_DelRect(bm.get(), 0, 0, INT_MAX, INT_MAX);
    EXPECT_EQ(bm_GetWhiteAtTop(bm.get(), 10), 6);
    bm_DelRect(bm.get(), 3, 3, -4, 2); // nothing to clear
}

TEST(Bitmap, MergeOfTenPixelsAtThreeLeavesTheThirdByte) {
    BitmapPtr src(bm_CreateBitmap(10, 1));
    // The bits beyond the source width are set too: the mask must drop them.
    bm_row(src.get(), 0)[0] = 0xFF;
    bm_row(src.get(), 0)[1] = 0xFF;
    BitmapPtr dst(bm_CreateBitmap(1728, 2));
    EXPECT_EQ(bm_MergeBitmap(dst.get(), 3, 0, src.get()), 0);
    for (int x = 0; x < 24; x++)
        EXPECT_EQ(bm_GetPixel(dst.get(), x, 0) != 0, x >= 3 && x <= 12) << x;
    EXPECT_EQ(bm_row(dst.get(), 0)[2], 0);
    EXPECT_EQ(bm_GetWhiteAtBottom(dst.get(), 2), 1);
}

TEST(Bitmap, MergeClipsAtTheEdges) {
    BitmapPtr src(bm_CreateBitmap(32, 4));
    for (int y = 0; y < 4; y++)
        memset(bm_row(src.get(), y), 0xFF, 4);
    BitmapPtr dst(bm_CreateBitmap(1728, 3));
    bm_MergeBitmap(dst.get(), 1720, 1, src.get());
    for (int x = 1712; x < 1728; x++)
        EXPECT_EQ(bm_GetPixel(dst.get(), x, 1) != 0, x >= 1720) << x;
    EXPECT_EQ(bm_GetWhiteAtTop(dst.get(), 3), 1);
    // Nothing spills into the spare bytes after the last row.
    const unsigned char* spare = bm_row(dst.get(), 3);
    EXPECT_EQ(spare[0] | spare[1] | spare[2] | spare[3], 0);
    BitmapPtr before(bm_CreateBitmap(1728, 3));
    memcpy(before.get(), dst.get(), block_size(dst.get()));
    bm_MergeBitmap(dst.get(), 0, 3, src.get());
    bm_MergeBitmap(dst.get(), 1728, 0, src.get());
    bm_MergeBitmap(dst.get(), 5000, 5000, src.get());
    EXPECT_TRUE(same_block(dst.get(), before.get()));
}

// Every shift and every width class against the pixel-wise definition:
// the spill into the next byte is where byte merges go wrong.
TEST(Bitmap, MergeAndCopyMatchThePixelDefinition) {
    unsigned seed = 1;
    for (int x = 0; x < 17; x++)
        for (int w = 1; w <= 26; w++) {
            BitmapPtr src = random_bitmap(w, 3, 50, seed++);
            BitmapPtr dst = random_bitmap(48, 5, 30, seed++);
            for (bool copy : {false, true}) {
                BitmapPtr got(bm_CreateBitmap(48, 5));
                memcpy(got.get(), dst.get(), block_size(dst.get()));
                bm_errno = 9;
                int rc = copy ? bm_CopyBitmap(got.get(), x, 1, src.get())
                              : bm_MergeBitmap(got.get(), x, 1, src.get());
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(bm_errno, 0);
                BitmapPtr want = reference_place(dst.get(), x, 1, src.get(), copy && x % 8 == 0);
                ASSERT_TRUE(same_pixels(got.get(), want.get()))
                    << (copy ? "copy" : "merge") << " x=" << x << " w=" << w;
            }
        }
}

TEST(Bitmap, CopyOverwritesOnlyOnByteBoundaries) {
    BitmapPtr src(bm_CreateBitmap(16, 1)); // all white
    bm_SetPixel(src.get(), 0, 0);
    for (int x : {16, 17}) {
        BitmapPtr dst(bm_CreateBitmap(64, 1));
        memset(bm_row(dst.get(), 0), 0xFF, 8);
        bm_CopyBitmap(dst.get(), x, 0, src.get());
        EXPECT_TRUE(bm_GetPixel(dst.get(), x, 0));
        EXPECT_EQ(bm_GetPixel(dst.get(), x + 5, 0) != 0, x == 17) << x;
        EXPECT_TRUE(bm_GetPixel(dst.get(), x + 16, 0));
    }
}

// Positions left of or above the page only come from damaged or foreign
// data; they must clip like any other edge and never write before a row.
TEST(Bitmap, PlacingOffTheTopLeftClips) {
    BitmapPtr src = random_bitmap(20, 6, 50, 99);
    for (auto [x, y] : {std::pair{-3, -2}, {-8, 0}, {5, -5}, {-100, -100}}) {
        for (bool copy : {false, true}) {
            BitmapPtr dst = random_bitmap(40, 8, 20, 5);
            BitmapPtr want = reference_place(dst.get(), x, y, src.get(), copy && x % 8 == 0);
            if (copy)
                bm_CopyBitmap(dst.get(), x, y, src.get());
            else
                bm_MergeBitmap(dst.get(), x, y, src.get());
            EXPECT_TRUE(same_pixels(dst.get(), want.get())) << x << "," << y << " " << copy;
        }
    }
}
