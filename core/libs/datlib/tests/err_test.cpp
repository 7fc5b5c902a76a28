#include "datlib/dat_err.h"

#include "datlib/systexte.h"
#include "textdb_maker.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

TEST(LibraryErrors, CodesToTexts) {
    struct Case {
        int code;
        const char* want;
    } cases[] = {
        {113, "isam: unrecoverable error"}, {100, "isam: unrecoverable error"},
        {999, "isam: unrecoverable error"}, {1002, "unrecoverable UNIX error"},
        {9999, "unrecoverable UNIX error"}, {70, "unknown error code"},
        {0, "unknown error code"},          {99, "unknown error code"},
        {10000, "unknown error code"},      {-1, "unknown error code"},
        {1, "dat: file not found"},         {17, "st: missing delimiter"},
        {60, "seq: unexpected EOF"},        {69, "wisys: unable to initialize color pair"},
    };
    for (const Case& c : cases) {
        char text[256];
        translate_error(text, c.code);
        EXPECT_STREQ(text, c.want) << c.code;
    }
    // Every code from 1 to 69 has a text of its own.
    for (int code = 1; code <= 69; ++code) {
        char text[256];
        translate_error(text, code);
        EXPECT_STRNE(text, "unknown error code") << code;
    }
    EXPECT_EQ(sys_text_row_count, 136);
}

TEST(LibraryErrors, Display) {
    testing::internal::CaptureStderr();
    display_error(60);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error\n        60\nseq: unexpected EOF\n"
              "please document this error message and contact\n"
              "software support for additional advice.\n");
}

// Each test runs in a folder of its own: the run log sits in the working
// directory.
class RunLog : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        ASSERT_NE(getcwd(old, sizeof old), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(old), 0);
        rm_tree(dir);
    }
    std::string log() { return read_file(dir + "/pstatus.tmp"); }
    static struct tm march_7_2009() {
        struct tm t = {};
        t.tm_year = 109;
        t.tm_mon = 2;
        t.tm_mday = 7;
        t.tm_hour = 9;
        t.tm_min = 5;
        t.tm_sec = 3;
        return t;
    }
    std::string dir;
    char old[4096];
};

TEST_F(RunLog, StartAndNormalEnd) {
    errlog_start_at("faxprog", march_7_2009());
    EXPECT_EQ(log(), "PROGRAMM =faxprog\nDATUM    =07-03-2009\nUHRZEIT  =09:05:03\n");
    errlog_ende();
    EXPECT_EQ(log(), "PROGRAMM =faxprog\nDATUM    =07-03-2009\nUHRZEIT  =09:05:03\n"
                     "EXIT     =OK\n");
    // At most one end line.
    errlog_ende();
    errlog_log(5);
    EXPECT_EQ(log().find("FEHLER"), std::string::npos);
}

TEST_F(RunLog, MinorErrorLogsANormalEndAndReturns) {
    errlog_start("faxprog");
    testing::internal::CaptureStderr();
    minor_err__(39);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("convert: path version newer than expected"), std::string::npos);
    std::string text = log();
    EXPECT_EQ(text.substr(text.size() - 13), "EXIT     =OK\n");
}

TEST_F(RunLog, FatalErrorLeavesItsCodeAndAborts) {
    EXPECT_DEATH(
        {
            errlog_start("faxprog");
            err__(60);
        },
        "seq: unexpected EOF");
    std::string text = log();
    std::string tail = "EXIT     =ERROR\nFEHLER   =  60\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.rfind("PROGRAMM =faxprog\n", 0), 0u);
}

TEST_F(RunLog, WithoutStartNothingIsWritten) {
    EXPECT_DEATH(err__(1002), "unrecoverable UNIX error");
    EXPECT_EQ(access((dir + "/pstatus.tmp").c_str(), F_OK), -1);
}

TEST_F(RunLog, RefreshStartsAnew) {
    errlog_start_at("one", march_7_2009());
    errlog_refresh();
    errlog_ende();
    EXPECT_EQ(log(), "PROGRAMM =one\nDATUM    =07-03-2009\nUHRZEIT  =09:05:03\n"
                     "EXIT     =OK\n");
}

} // namespace
