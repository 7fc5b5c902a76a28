// Help topics read into pages and references, and the history of one help
// request, on the fixture help files.
#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "datlib/print/fixtures.h"
#include "datlib/print/help.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

HelpView read_topic(const std::string& text) {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    HelpView v;
    lese_seite(&v, f);
    fclose(f);
    return v;
}

TEST(HelpPages, FourteenLinesGiveASecondPageWithOneEmptyLine) {
    std::string text;
    for (int i = 1; i <= 14; ++i)
        text += "line " + std::to_string(i) + "\n";
    HelpView v = read_topic(text + '\0' + "next topic");
    ASSERT_EQ(v.pages.size(), 2u);
    EXPECT_EQ(v.pages[0].lines.size(), 14u);
    EXPECT_EQ(v.pages[0].lines[13], "line 14");
    EXPECT_EQ(v.pages[1].lines, std::vector<std::string>{""});
}

TEST(HelpPages, ReferencesWithLineAndColumn) {
    HelpView v =
        read_topic(std::string("first\nsee @Address book@ for details\n@A@ and @B@") + '\0');
    ASSERT_EQ(v.pages.size(), 1u);
    const HelpPage& p = v.pages[0];
    EXPECT_EQ(p.lines[1], "see Address book for details");
    EXPECT_EQ(p.lines[2], "A and B");
    ASSERT_EQ(p.quer.size(), 3u);
    EXPECT_EQ(p.quer[0].name, "Address book");
    EXPECT_EQ(p.quer[0].line, 2);
    EXPECT_EQ(p.quer[0].column, 5);
    EXPECT_EQ(p.quer[1].column, 1);
    EXPECT_EQ(p.quer[2].column, 7);
    EXPECT_EQ(p.quer[2].line, 3);
}

TEST(HelpPages, OverlongLineAndUnpairedMarkStayInBounds) {
    HelpView v = read_topic(std::string(400, 'x') + "\n@open" + '\0');
    ASSERT_EQ(v.pages.size(), 1u);
    EXPECT_EQ(v.pages[0].lines[0].size(), static_cast<size_t>(HELP_LINE_MAX));
    EXPECT_EQ(v.pages[0].lines[1], "open");
    EXPECT_TRUE(v.pages[0].quer.empty());
}

TEST(HelpPages, NextLineFindsNearestColumnAndWraps) {
    HelpView v = read_topic(std::string("@a@    @b@\nnothing\n  @c@  @d@\n") + '\0');
    v.page = 0;
    v.selected = 1; // b at column 5
    next_line(&v, 1);
    EXPECT_EQ(v.pages[0].quer[static_cast<size_t>(v.selected)].name, "d"); // column 7 nearer
    next_line(&v, 1); // wraps past the empty lines to line 1
    EXPECT_EQ(v.pages[0].quer[static_cast<size_t>(v.selected)].name, "b");
    next_line(&v, -1); // wraps backwards to line 3
    EXPECT_EQ(v.pages[0].quer[static_cast<size_t>(v.selected)].name, "d");
}

class HelpFiles : public ::testing::Test {
  protected:
    std::filesystem::path old;
    std::string dir;
    void SetUp() override {
        char templ[] = "/tmp/qxhelp.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        unsetenv("IS_MULTIUSER");
        setenv("LANGUAGE_SEARCHPATH", (dir + "/%N").c_str(), 1);
        write_demo_des("FILE.DES");
        StartProg2("./", "TEST    ", 0, 0, 0, 0);
        write_demo_help(".");
    }
    void TearDown() override {
        CloseHelpFiles(&HelpN_Id, &HelpR_Id, &HelpT_Id);
        if (FileSystemInitialized) ExitFileSys();
        FileSystemInitialized = 0;
        unsetenv("LANGUAGE_SEARCHPATH");
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

TEST_F(HelpFiles, OpenAlongTheSearchPathAndTheHistoryKeepsTen) {
    ASSERT_EQ(OpenHelpFiles(&HelpN_Id, &HelpR_Id, &HelpT_Id), 0);
    EXPECT_EQ(OpenHelpFiles(&HelpN_Id, &HelpR_Id, &HelpT_Id), 1);
    history.clear();
    HelpView v;
    const char* names[] = {"Main Topic", "Address book", "Printing",     "Search window",
                           "Zebra",      "Full page",    "main topic",   "Address-Book",
                           "PRINTING",   "Zebra",        "Search Window"};
    for (int i = 0; i < 11; ++i) {
        v.saved_page = i;
        int not_found = 1;
        setze_auf(names[i], &not_found, &v);
        ASSERT_EQ(not_found, 0) << names[i];
    }
    ASSERT_EQ(history.size(), 10u);
    EXPECT_STREQ(history.front().name, "ADDRESSBOOK"); // the first entry was dropped
    EXPECT_EQ(history.front().page, 1);
    EXPECT_STREQ(history.back().name, "SEARCHWINDOW");
    EXPECT_EQ(v.title, "Search window");
    EXPECT_EQ(v.pages[0].lines[0], "The search window lists records.");
    // The full page topic of the fixture: 14 lines and an empty second page.
    int not_found = 1;
    setze_auf("Full page", &not_found, &v);
    ASSERT_EQ(v.pages.size(), 2u);
    EXPECT_EQ(v.pages[0].lines[13], "Line 14 of a full page");
}

TEST_F(HelpFiles, MissingTextFileOnThePath) {
    std::filesystem::remove("helpt_asc");
    EXPECT_EQ(OpenHelpFiles(&HelpN_Id, &HelpR_Id, &HelpT_Id), 3);
    EXPECT_EQ(HelpT_Id, nullptr);
}

} // namespace
