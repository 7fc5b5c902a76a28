/*
 * Exercises the stream-like layer for sequential files, with its opening modes, counted writes,
 * text and binary reads, and the helpers for fixed-width identifiers. The file tests write known
 * bytes into a temporary directory and follow the read position from call to call, so each
 * expected value depends on the reads before it. The identifier tests need no file.
 */
#include "datlib/dat_seq.h"

#include "textdb_maker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class SeqFiles : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { rm_tree(dir); }
    std::string dir;
};

TEST_F(SeqFiles, OpenModes) {
    std::string name = dir + "/f";
    EXPECT_EQ(OPENSeq(name.c_str(), "r"), nullptr); // missing
    EXPECT_EQ(OPENSeq(dir.c_str(), "r"), nullptr);  // a directory
    EXPECT_EQ(OPENSeq("/dev/null", "r"), nullptr);  // a device
    EXPECT_EQ(OPENSeq(name.c_str(), "x"), nullptr);
    EXPECT_EQ(OPENSeq(name.c_str(), "rw"), nullptr);

    SeqFile f = OPENSeq(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    WRITEStr(f, "ab");
    WRITEChar('\r', f);
    WRITEEoln(f);
    CLOSESeq(f);
    f = OPENSeq(name.c_str(), "a");
    // The count limits the text: "xy" and a line feed are written, and the next call adds "123"
    // without one.
    fwriteln_(f, "xyz", 2);
    SEQWriteStr(f, "12345", 3);
    CLOSESeq(f);
    // No line-end translation: the carriage return is kept.
    EXPECT_EQ(read_file(name), "ab\r\nxy\n123");
    ERASESeq(name.c_str());
    EXPECT_EQ(OPENSeq(name.c_str(), "r"), nullptr);
}

TEST_F(SeqFiles, Reading) {
    std::string name = dir + "/r";
    // The length is 6 bytes up to "CDE", 5 binary bytes and 12 characters of text, 23 in all.
    write_file(name, std::string("AB\nCDE\x01\x02\x03\x04\xff"
                                 "HELPN   rest",
                                 23));
    SeqFile f = OPENSeq(name.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(SEQFileSize(f), 23);
    char out[256];
    READStr(f, out, 5); // the line feed does not count
    EXPECT_STREQ(out, "ABCDE");
    // The lowest byte comes first: 01 02 03 04 reads as 0x04030201.
    EXPECT_EQ(READInt32(f), 0x04030201);
    EXPECT_EQ(READCard8(f), 255);
    char id[NAMEDID_LEN + 1] = {};
    EXPECT_EQ(READNamedid(f, id), 8);
    EXPECT_STREQ(id, "HELPN   ");
    EXPECT_FALSE(ENDofFILE(f));
    // Ten characters are asked for and four are left; the count tells how many came, and the text
    // is still terminated.
    EXPECT_EQ(SEQReadStr(f, out, 10), 4);
    EXPECT_STREQ(out, "rest");
    EXPECT_TRUE(ENDofFILE(f));
    EXPECT_EQ(READChar(f), EOF);

    SEQSeek(f, 1);
    // From offset 1 this skips "B" and stops in front of the line feed, which the next read
    // returns.
    skipeoln_(f);
    EXPECT_EQ(READChar(f), '\n');
    EXPECT_EQ(READSlice(f, out, 3), 3);
    EXPECT_EQ(std::string(out, 3), "CDE");
    // The position is 6 after "AB", the line feed and "CDE", so 17 of the 23 bytes remain.
    EXPECT_EQ(SEQReadBuff(f, out, 100), 17);
    EXPECT_EQ(SEQFileSize(f), 23);
    CLOSESeq(f);

    write_file(name, "AB\n");
    f = OPENSeq(name.c_str(), "r");
    READStr(f, out, 5); // the end of the file ends the text
    EXPECT_STREQ(out, "AB");
    CLOSESeq(f);
}

TEST(Identifiers, NamedIdsAndTexts) {
    NamedId id;
    Str2NamedId("HELPN", id);
    EXPECT_STREQ(id, "HELPN   ");
    char s[256];
    NamedId2Str(s, id);
    EXPECT_STREQ(s, "HELPN   ");
    Str2NamedId("FILEVERSION", id);
    EXPECT_STREQ(id, "FILEVERS");
    NamedId2Str(s, "AB");
    EXPECT_STREQ(s, "AB");

    // The size includes the terminator, so 5 gives four characters, padded with blanks.
    CleanStr(s, "ab", 5);
    EXPECT_STREQ(s, "ab  ");
    CleanStr(s, "abcdef", 4); // cut to n - 1
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(AddrStrLen(""), 0);
    EXPECT_EQ(AddrStrLen("abc"), 3);
    // 249 characters are the longest text accepted; the death test below goes one further, to 250.
    std::string longest(249, 'x');
    EXPECT_EQ(AddrStrLen(longest.c_str()), 249);
    int x;
    EXPECT_EQ(FilePToA(&x), &x);
    EXPECT_EQ(FileBuffToA(&x), &x);

    void* b = SEQCreateBuff(10);
    ASSERT_NE(b, nullptr);
    SEQDestroyBuff(b, 10);
}

TEST(IdentifiersDeath, Limits) {
    std::string unterminated(250, 'x');
    EXPECT_DEATH(AddrStrLen(unterminated.c_str()), "st: missing delimiter");
    EXPECT_DEATH(SEQCreateBuff(0), "sysmgmt: trying to allocate 0 bytes");
}

} // namespace
