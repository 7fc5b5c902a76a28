#include "stream/devstream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string written(void (*fill)(FILE*)) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    fill(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

FILE* reading(const std::string& s) {
    return fmemopen(const_cast<char*>(s.data()), s.size(), "rb");
}

TEST(DevStream, WriterFormsAndLineBreaksInValues) {
    std::string s = written([](FILE* f) {
        ds_put_text(f, "PHONE", "1\nTERMINATE=1\r");
        ds_put_int(f, "PRIORITY", -5);
        ds_put_flag(f, "TRACE", true);
        ds_put_pos(f, "SIGN_AT", 10, 20);
        ds_put_ascii(f, "ab\ncd", 5);
        ds_put_ascii(f, "", 0);
        ds_put_binary_header(f, 1728, 2287);
    });
    EXPECT_EQ(s, "PHONE=1 TERMINATE=1 \nPRIORITY=-5\nTRACE=1\nSIGN_AT=10 20\n"
                 "ASCII_DATA=5\nab\ncdBINARY_DATA=493992 1728 2287\n");
    std::string l =
        written([](FILE* f) { ds_put_text(f, "LOGFILE", std::string(3000, 'x').c_str()); });
    EXPECT_EQ(l.size(), static_cast<size_t>(DS_MAX_LINE));
    EXPECT_EQ(l.back(), '\n');
}

TEST(DevStream, ReaderLinesOverlongAndBlocks) {
    std::string longline = "COMMENT=" + std::string(2000, 'y') + "TERMINATE=1\n";
    std::string in = "A=1\r\n" + longline + "ASCII_DATA=3\nx\nyB=2\nlast";
    FILE* f = reading(in);
    std::string line;
    ASSERT_EQ(ds_get_line(f, line), DS_LINE);
    EXPECT_EQ(line, "A=1");
    ASSERT_EQ(ds_get_line(f, line), DS_LINE);
    EXPECT_EQ(line.size(), static_cast<size_t>(DS_MAX_LINE - 1));
    EXPECT_EQ(line.find("TERMINATE"), std::string::npos);
    ASSERT_EQ(ds_get_line(f, line), DS_LINE);
    long n = 0;
    ASSERT_TRUE(ds_parse_int(ds_value(line, "ASCII_DATA"), &n));
    std::vector<unsigned char> data;
    ASSERT_TRUE(ds_get_block(f, n, data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "x\ny");
    ASSERT_EQ(ds_get_line(f, line), DS_LINE);
    EXPECT_EQ(line, "B=2");
    ASSERT_EQ(ds_get_line(f, line), DS_LINE);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(ds_get_line(f, line), DS_EOF);
    EXPECT_FALSE(ds_get_block(f, 1, data));
    fclose(f);
}

TEST(DevStream, ValueForms) {
    EXPECT_STREQ(ds_value("PHONE=12", "PHONE"), "12");
    EXPECT_EQ(ds_value("PHONEX=12", "PHONE"), nullptr);
    EXPECT_STREQ(ds_value("PHONE=", "PHONE"), "");
    long a, b, c;
    EXPECT_TRUE(ds_parse_int("-12", &a));
    EXPECT_EQ(a, -12);
    for (const char* bad : {"", "1x", "x", " "})
        EXPECT_FALSE(ds_parse_int(bad, &a)) << bad;
    EXPECT_TRUE(ds_parse_pos("10 -3", &a, &b));
    EXPECT_EQ(b, -3);
    EXPECT_FALSE(ds_parse_pos("10", &a, &b));
    struct {
        const char* text;
        bool ok;
    } bin[] = {{"493992 1728 2287", true},
               {"246888 1728 1143", true},
               {"2 9 1", true},
               {"1 9 1", false},
               {"0 0 0", false},
               {"4096 32768 1", false},
               {"4096 1 32768", false},
               {"493992 1728 2287 1", false}};
    for (auto& t : bin)
        EXPECT_EQ(ds_parse_binary(t.text, &a, &b, &c), t.ok) << t.text;
}

TEST(DevStream, RowsReverseBitOrder) {
    const unsigned char rows[] = {0x80, 0x80, 0x01, 0x00};
    Bitmap* bm = ds_rows_to_bitmap(rows, sizeof rows, 9, 2);
    ASSERT_NE(bm, nullptr);
    EXPECT_TRUE(bm_GetPixel(bm, 0, 0));
    EXPECT_FALSE(bm_GetPixel(bm, 1, 0));
    EXPECT_TRUE(bm_GetPixel(bm, 8, 0));
    EXPECT_TRUE(bm_GetPixel(bm, 7, 1));
    EXPECT_FALSE(bm_GetPixel(bm, 0, 1));
    bm_DeleteBitmap(bm);
    EXPECT_EQ(ds_rows_to_bitmap(rows, 3, 9, 2), nullptr);
}

} // namespace
