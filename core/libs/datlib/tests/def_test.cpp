#include "datlib/dat_date.h"
#include "datlib/dat_def.h"
#include "datlib/dat_path.h"
#include "datlib/dat_sys.h"

#include "textdb_maker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class Defaults : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { rm_tree(dir); }
    // A defaults file of 30 value lines; lines are given without prefix
    // unless they start with one of their own.
    std::string write(std::vector<std::string> values, const std::string& remarks = "") {
        values.resize(30);
        std::string text = "R a remark before everything\r\n";
        for (size_t i = 0; i < values.size(); ++i) {
            if (i == 3) text += remarks;
            text +=
                (values[i].size() > 5 && values[i][0] == 'H' ? "" : "V    ") + values[i] + "\r\n";
        }
        std::string name = dir + "/DEFAULT.DAT";
        write_file(name, text);
        return name;
    }
    std::string dir;
};

TEST_F(Defaults, ReadsPathsNamesDateAndMargins) {
    std::vector<std::string> v(30);
    v[0] = "/data/des/";
    v[1] = "/data/one/";
    v[5] = "/data/five/";
    v[6] = "/not/a/path/";
    v[10] = "FAXADMIN and more";
    v[12] = "05";
    v[13] = "xxxxxx07032009";
    v[15] = "  010066001080";
    v[24] = "H    1B45";
    v[25] = "H    41420043"; // the decoded text ends at the zero byte
    v[26] = "H    414";      // an odd last digit is ignored
    v[29] = "\x1b(s3B     \x1b(s0B";
    initdefault_from(write(v, "R one\nR two\n").c_str());
    EXPECT_STREQ(GetPath(0), "/data/des/");
    EXPECT_STREQ(GetPath(1), "/data/one/");
    EXPECT_STREQ(GetPath(2), "");
    EXPECT_STREQ(GetPath(5), "/data/five/");
    EXPECT_STREQ(GetPath(6), ""); // line 7 is no path
    EXPECT_FALSE(PathArray[6].used);
    EXPECT_STREQ(v_application, "FAXADMIN");
    EXPECT_EQ(v_default_version, 5);
    EXPECT_STREQ(v_date, "07.03.2009");
    EXPECT_EQ(v_printer_firstline, 10);
    EXPECT_EQ(v_printer_lastline, 66);
    EXPECT_EQ(v_printer_firstcolumn, 1);
    EXPECT_EQ(v_printer_lastcolumn, 80);
    EXPECT_STREQ(v_def[24], "\x1b\x45");
    EXPECT_STREQ(v_def[25], "AB");
    EXPECT_STREQ(v_def[26], "A");
    EXPECT_STREQ(v_def[29], "\x1b(s3B     \x1b(s0B");
}

TEST_F(Defaults, MarginsAndVersionThatDoNotRead) {
    std::vector<std::string> v(30);
    v[12] = "x5";
    v[15] = "  01006600108"; // 13 characters
    initdefault_from(write(v).c_str());
    EXPECT_EQ(v_default_version, 0);
    EXPECT_EQ(v_printer_firstline, 0);
    EXPECT_EQ(v_printer_lastcolumn, 0);

    v[12] = "5";
    v[15] = "  -10abc000080";
    initdefault_from(write(v).c_str());
    EXPECT_EQ(v_default_version, 0); // shorter than two characters
    EXPECT_EQ(v_printer_firstline, 0);
    EXPECT_EQ(v_printer_lastline, 0);
    EXPECT_EQ(v_printer_firstcolumn, 0);
    EXPECT_EQ(v_printer_lastcolumn, 80);
}

TEST_F(Defaults, IncompleteOrMissingFileIsFatal) {
    std::string name = dir + "/DEFAULT.DAT";
    std::string lines;
    for (int i = 0; i < 29; ++i)
        lines += "V    x\n";
    write_file(name, lines);
    EXPECT_DEATH(initdefault_from(name.c_str()), "seq: unexpected EOF");
    write_file(name, lines + "V  \n"); // shorter than its prefix
    EXPECT_DEATH(initdefault_from(name.c_str()), "seq: unexpected EOF");
    write_file(name, lines + "V    " + std::string(251, 'x') + "\n");
    EXPECT_DEATH(initdefault_from(name.c_str()), "seq: unexpected EOF");
    write_file(name, lines + "V    " + std::string(250, 'x')); // no line end at the end
    initdefault_from(name.c_str());
    EXPECT_EQ(strlen(v_def[29]), 250u);
    EXPECT_DEATH(initdefault_from((dir + "/none").c_str()), "seq: unexpected EOF");
}

TEST_F(Defaults, Emulated) {
    SetPath(12, "/left/over/");
    EmulateDefault();
    for (int n = 0; n < 5; ++n)
        EXPECT_STREQ(GetPath(n), "./");
    EXPECT_STREQ(GetPath(5), ""); // relative to the working directory
    EXPECT_TRUE(PathArray[5].used);
    EXPECT_FALSE(PathArray[12].used);
    EXPECT_STREQ(v_application, "        ");
    EXPECT_EQ(strlen(v_def[10]), 249u);
    EXPECT_STREQ(v_def[20], "");
    SystemZeitRec now;
    SystemZeit(&now);
    char expected[16];
    snprintf(expected, sizeof expected, "%2d.%2d.%4d", now.day, now.month, now.year);
    EXPECT_STREQ(v_date, expected);
    EXPECT_EQ(v_default_version, 0);

    exitdefault();
    EXPECT_FALSE(PathArray[0].used);
}

} // namespace
