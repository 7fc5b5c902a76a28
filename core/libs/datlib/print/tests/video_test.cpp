// The preview files: 253-byte records with bold marks and flag, the
// swallowing of blanks after moving back, a full disk, and the page moves
// of the viewer.
#include "datlib/print/lpr_video.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds an expected record: 250 bytes of text and blanks, the flag, CR and LF, 253 in all. Mark
// bytes count as text. The text must not exceed 250 bytes, as the unsigned difference would wrap.
std::string record(const std::string& text, char flag) {
    return text + std::string(250 - text.size(), ' ') + flag + "\r\n";
}

class VideoTest : public ::testing::Test {
  protected:
    std::filesystem::path old;
    std::string dir;
    void SetUp() override {
        char templ[] = "/tmp/qxvideo.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    // Descriptors and buffer are globals that outlive the test. They are reset to -1 and null so
    // that the next test neither closes nor frees them again.
    void TearDown() override {
        if (video_dru >= 0) close(video_dru);
        if (video_dat >= 0) close(video_dat);
        video_dru = video_dat = -1;
        free(video_buf);
        video_buf = nullptr;
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

TEST_F(VideoTest, RecordsWithBoldMarks) {
    video_opendat();
    video_writedat("ab");
    video_fett(1);
    // The metas inside the text are dropped; the marks in the record, 1 for on and 2 for off, come
    // from video_fett alone.
    video_writedat("\5FETTEIN\5CD\5FETTAUS\5");
    video_fett(0);
    video_fett(0); // no second bold-off without a bold-on
    video_writedat("e");
    video_newline();
    video_writedat("x");
    video_fett(1); // left open: closed at the line end
    video_writedat("y");
    video_newline();
    video_writedat(std::string(300, 'L').c_str()); // cut at 250
    video_newline();
    video_writedruck("raw\r\n", 5);
    video_writedruck("", 0);
    // The files are read while still open, so each record must already have been written. The flag
    // is X for lines with bold marks and blank for others.
    EXPECT_EQ(slurp("VIDEO.TMP"), record("ab\1CD\2e", 'X') + record("x\1y\2", 'X') +
                                      record(std::string(250, 'L'), ' '));
    EXPECT_EQ(slurp("DRUCK.TMP"), "raw\r\n");
    EXPECT_EQ(video_max, 250);
}

TEST_F(VideoTest, MovingBackSwallowsTheBlanksSentAgain) {
    video_opendat();
    video_writedat("abc  ");
    // Four steps back: two remove the blanks after "abc", two remain to be swallowed. Of the three
    // blanks sent next one survives, giving "abc xyz".
    video_position("\b\b\b\b"); // two trailing blanks go, two blanks to swallow
    video_writedat("   xyz");
    video_position("\b");
    video_writedat("\1 q");
    video_newline();
    // A mark byte in the text keeps the swallowing going but is no bold mark.
    EXPECT_EQ(slurp("VIDEO.TMP"), record("abc xyz\1q", ' '));
}

TEST_F(VideoTest, FullDiskLeavesTheMessageAsOnlyLine) {
    // A child takes the file size limit so that the test process keeps its own.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With the signal ignored, a write over the limit fails with an error instead of ending
        // the child. Three records make 759 bytes; the fourth, at 1012, crosses the limit.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        video_opendat();
        for (int i = 0; i < 10; ++i) {
            video_writedruck("0123456789\r\n", 12);
            video_writedat("a printed line");
            video_newline();
        }
        // Leaves without running the exit handlers copied from the test process; the result
        // travels in the exit code.
        _exit(video_err == 1 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp("VIDEO.TMP"), record("DISK FULL WHILE CREATING THE TEMPORARY FILES !!!", ' '));
    EXPECT_EQ(slurp("DRUCK.TMP"), "");
}

TEST(VideoMoves, PagesOfThePrintout) {
    struct {
        long top;
        int paper;
        long next, prev;
    } cases[] = {{100, 66, 133, 1}, {1, 66, 67, 1},  {67, 66, 133, 1}, {133, 66, 199, 67},
                 {68, 66, 133, 1},  {10, 10, 11, 1}, {11, 10, 21, 1},  {25, 10, 31, 11}};
    for (const auto& c : cases) {
        EXPECT_EQ(video_next_page(c.top, c.paper), c.next) << c.top;
        EXPECT_EQ(video_prev_page(c.top, c.paper), c.prev) << c.top;
    }
}

} // namespace
