// The picture page that stands for a voice or video message.
#include <gtest/gtest.h>

#include <algorithm>

#include "postproc.h"

// The picture page of voice and video messages: a handset in the middle of
// the line, inside pixels 729 to 860 of rows 19 to 148.
TEST(VoicePicture, AHandsetInTheMiddleOfTheLine) {
    Bitmap* bm = VoicePicture();
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->width, 1728);
    EXPECT_EQ(bm->height, 173);
    int left = bm->width, right = -1, top = bm->height, bottom = -1;
    long black = 0;
    for (int y = 0; y < bm->height; ++y)
        for (int x = 0; x < bm->width; ++x)
            if (bm_GetPixel(bm, x, y)) {
                ++black;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_EQ(left, 729);
    EXPECT_EQ(right, 860);
    EXPECT_EQ(top, 19);
    EXPECT_EQ(bottom, 148);
    // The handle on the left, ear and mouth piece on the right, open between.
    EXPECT_TRUE(bm_GetPixel(bm, 740, 84));
    EXPECT_FALSE(bm_GetPixel(bm, 830, 84));
    EXPECT_TRUE(bm_GetPixel(bm, 850, 30));
    EXPECT_TRUE(bm_GetPixel(bm, 850, 135));
    // Far from a filled box.
    EXPECT_LT(black, 132L * 130 / 2);
    EXPECT_GT(black, 132L * 130 / 5);
    bm_DeleteBitmap(bm);
}
