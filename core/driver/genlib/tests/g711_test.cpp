// The G.711 conversions: known codes, the code tables against the linear
// values they stand for, and the trailing-silence measure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "g711.h"

namespace {

// Width of the quantisation interval that an A-law or mu-law code stands for.
int AlawStep(uint8_t code) {
    int seg = ((code ^ 0x55) & 0x70) >> 4;
    return seg < 2 ? 16 : 16 << (seg - 1);
}
int UlawStep(uint8_t code) {
    return 8 << (((~code) & 0x70) >> 4);
}

TEST(G711, KnownCodes) {
    // -1 to -8 give 0x55, the code of -8, as in G.711 (not 0x5A, which is -248).
    const std::pair<int16_t, uint8_t> alaw[] = {{0, 0xD5},    {-1, 0x55},     {-7, 0x55},
                                                {-8, 0x55},   {32767, 0xAA},  {100, 0xD3},
                                                {-100, 0x50}, {-32768, 0x2A}, {-24, 0x54}};
    const std::pair<int16_t, uint8_t> ulaw[] = {{0, 0xFF},     {100, 0xF2},    {-100, 0x72},
                                                {32767, 0x80}, {-32768, 0x00}, {-1, 0x7F}};
    for (const auto& [sample, code] : alaw)
        EXPECT_EQ(linear2alaw1(sample), code) << sample;
    for (const auto& [sample, code] : ulaw)
        EXPECT_EQ(linear2ulaw1(sample), code) << sample;
    EXPECT_EQ(alaw2linear1(0x55), -8);
    EXPECT_EQ(alaw2linear1(0xD5), 8);
    EXPECT_EQ(ulaw2linear1(0xFF), 0);
    EXPECT_EQ(ulaw2linear1(0x7F), 0);
    EXPECT_EQ(ulaw2linear1(0x00), -32124);
    EXPECT_EQ(ulaw2linear1(0x80), 32124);
    EXPECT_EQ(ulaw_to_s16[0x00], -32124);
}

TEST(G711, EverySampleLiesInItsCodesInterval) {
    for (int s = -32768; s <= 32767; ++s) {
        uint8_t a = linear2alaw1(int16_t(s)), u = linear2ulaw1(int16_t(s));
        ASSERT_LE(std::abs(alaw2linear1(a) - s), AlawStep(a)) << s;
        ASSERT_LE(std::abs(ulaw2linear1(u) - s), UlawStep(u)) << s;
    }
}

TEST(G711, CodeTablesKeepTheLevel) {
    // A recoded sample stays within one step of the coarser of both codes.
    for (int c = 0; c < 256; ++c) {
        uint8_t u = uint8_t(c), a = ulaw_to_alaw[u];
        int step = std::max(UlawStep(u), AlawStep(a));
        EXPECT_LE(std::abs(alaw2linear1(a) - ulaw2linear1(u)), step) << c;
        EXPECT_EQ(ulaw2alaw1(u), a);
        uint8_t back = alaw_to_ulaw[a];
        EXPECT_LE(std::abs(ulaw2linear1(back) - alaw2linear1(a)), step) << c;
        EXPECT_EQ((a ^ u) & 0x80, 0) << "sign of " << c;
    }
    // The pair of tables is not the identity: quiet mu-law codes share A-law codes.
    EXPECT_EQ(ulaw_to_alaw[0xFF], ulaw_to_alaw[0xFE]);
    std::vector<uint8_t> buf = {0xFF, 0xFE, 0x00, 0x80, 0x7F};
    ulaw2alaw(buf.data(), buf.size());
    alaw2ulaw(buf.data(), buf.size());
    EXPECT_EQ(buf[0], buf[1]);
    EXPECT_EQ(buf[2], 0x00);
    EXPECT_EQ(buf[3], 0x80);
}

TEST(G711, ReversedBytes) {
    EXPECT_EQ(invbyte[0x01], 0x80);
    EXPECT_EQ(invbyte[0xD5], 0xAB);
    std::vector<uint8_t> b = {0x12, 0xF0};
    invbytes(b.data(), b.size());
    EXPECT_EQ(b, (std::vector<uint8_t>{0x48, 0x0F}));
}

TEST(G711, TrailingSilence) {
    struct Case {
        std::vector<uint8_t> buf;
        uint32_t ms;
    };
    std::vector<uint8_t> mixed(780, 0x00);
    mixed.insert(mixed.end(), 20, 0xFF);
    std::vector<uint8_t> block(2048, 0x00);
    std::fill(block.end() - 64, block.end(), 0xFF);
    std::vector<uint8_t> block800(2048, 0x00);
    std::fill(block800.end() - 800, block800.end(), 0xFF);
    const Case cases[] = {
        {std::vector<uint8_t>(800, 0xFF), 100},
        {mixed, 0}, // 20 samples are not more than 800 / 32
        {{}, 0},
        {block, 0}, // 64 of 2048 is exactly the limit
        {block800, 100},
        // 0xE0 stands for 372: quiet; 0xC0 for 1884: loud
        {std::vector<uint8_t>(80, 0xE0), 10},
        {std::vector<uint8_t>(80, 0xC0), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ulawsilence(c.buf.data(), c.buf.size()), c.ms) << c.buf.size();
}

} // namespace
