// The trace files: level filter, line form, day banner, whole lines from
// many threads, and the rotation at program start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lktrace.h"
#include "sim/simproc.h"

namespace fs = std::filesystem;

namespace {

OSLOCALTIME g_now{2026, 12, 6, 19, 23, 59, 58, 990};
void fixed_clock(OSLOCALTIME* t) {
    *t = g_now;
}

class Trace : public ::testing::Test {
  protected:
    std::string dir, cwd;
    void SetUp() override {
        dir = sim::make_temp_dir();
        cwd = fs::current_path();
        fs::current_path(dir);
        SetTraceClock(fixed_clock);
        g_now = OSLOCALTIME{2026, 12, 6, 19, 23, 59, 58, 990};
        ASSERT_EQ(InitTR(-1), 0u);
        ASSERT_EQ(InitTR(2), 0u);
        SetTraceLevel(2);
    }
    void TearDown() override {
        ExitTR();
        SetTraceClock(nullptr);
        fs::current_path(cwd);
        sim::remove_tree(dir);
    }
    std::string File(const char* name) { return sim::read_file(dir + "/trace/" + name); }
};

TEST_F(Trace, LevelsTagsAndLineForm) {
    EXPECT_EQ(trace("src/x/a.cpp", 12, 3, QXTRACE_GENERAL, "hidden\n"), 3);
    EXPECT_EQ(tracef(nullptr, 0, 3, 1, "hidden\n"), 3);
    trace("src/x/a.cpp", 12, 2, QXTRACE_GENERAL, "shown %d\n", 7);
    trace("c:\\src\\b.cpp", 5, 0, QXTRACE_HW, "hw\n");
    trace(nullptr, 0, 1, 1, "plain\n");
    tracef(nullptr, 0, 1, 1, "cont\n");
    std::string gd = File("trace.gd");
    EXPECT_EQ(gd.find("hidden"), std::string::npos);
    EXPECT_NE(gd.find("23:59:58.99[--]2 [a.cpp,12] shown 7\n"), std::string::npos) << gd;
    EXPECT_NE(File("trace.dr").find("23:59:58.99[HW]0 [b.cpp,5] hw\n"), std::string::npos);
    EXPECT_EQ(File("trace.01"), "19.12.2026 ***************************************\n"
                                "23:59:58.99[01]1 plain\ncont\n");
    EXPECT_EQ(File("trace.00"), "");
}

TEST_F(Trace, DayBannerAfterMidnightInThatFileOnly) {
    trace(nullptr, 0, 1, 0, "before\n");
    trace(nullptr, 0, 1, 1, "before\n");
    g_now = OSLOCALTIME{2026, 12, 0, 20, 0, 0, 1, 0};
    trace(nullptr, 0, 1, 0, "after\n");
    trace(nullptr, 0, 1, 0, "again\n");
    EXPECT_EQ(File("trace.00"), "19.12.2026 ***************************************\n"
                                "23:59:58.99[00]1 before\n"
                                "20.12.2026 ***************************************\n"
                                "00:00:01.00[00]1 after\n"
                                "00:00:01.00[00]1 again\n");
    EXPECT_EQ(File("trace.01"), "19.12.2026 ***************************************\n"
                                "23:59:58.99[01]1 before\n");
}

// The operation convention: a position line without a message, then its
// text.  Eight threads at once must still give whole lines.
TEST_F(Trace, LinesOfManyThreadsNeverMix) {
    SetTraceLevel(3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 300; ++i) {
                trace("op.cpp", t, 3, 0, "%s", "");
                tracef(nullptr, 0, 3, 0, "-->%s%d(", "Operation", t);
                tracef(nullptr, 0, 3, 0, "%d)\n", i);
            }
        });
    for (auto& th : threads)
        th.join();
    std::istringstream in(File("trace.00"));
    std::string line;
    std::getline(in, line); // the banner
    const std::regex form(R"(23:59:58\.99\[00\]3 \[op\.cpp,([0-7])\] -->Operation([0-7])\(\d+\))");
    int lines = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        EXPECT_EQ(m[1], m[2]) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 8 * 300);
}

TEST_F(Trace, StartKeepsOnePreviousRun) {
    trace(nullptr, 0, 1, QXTRACE_GENERAL, "first run\n");
    ExitTR();
    FILE* f = std::fopen("nohup.out", "w");
    std::fputs("console\n", f);
    std::fclose(f);
    ASSERT_EQ(InitTR(-1), 0u);
    EXPECT_NE(sim::read_file(dir + "/trace.old/trace.gd").find("first run"), std::string::npos);
    EXPECT_EQ(File("trace.gd").find("first run"), std::string::npos);
    EXPECT_NE(File("trace.gd").find(" started "), std::string::npos);
    EXPECT_EQ(File("nohup.out"), "console\n") << "a link to the console output";
    EXPECT_TRUE(fs::is_directory(dir + "/receive"));
    trace(nullptr, 0, 1, QXTRACE_GENERAL, "second run\n");
    ASSERT_EQ(InitTR(-1), 0u);
    EXPECT_NE(sim::read_file(dir + "/trace.old/trace.gd").find("second run"), std::string::npos);
    EXPECT_EQ(sim::read_file(dir + "/trace.old/trace.gd").find("first run"), std::string::npos);
}

} // namespace
