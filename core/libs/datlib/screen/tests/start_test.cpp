/*
 * Runs program start and end, the lock question and the progress line in a temporary directory,
 * with no real terminal. The fixture supplies a minimal FILE.DES, keys from a pipe and /dev/null
 * as output, but leaves opening the window system to StartProg2, which each test calls first.
 * Results are read back from the screen image and the active window.
 */
#include "screen_fixture.h"

#include "datlib/dat_des.h"
#include "datlib/dat_start.h"
#include "datlib/screen/wi_start.h"

#include <filesystem>
#include <fstream>

namespace {

const char no_files[] = "END.\n";

class StartTest : public ::testing::Test {
  protected:
    int key_pipe[2];
    std::string dir;
    std::filesystem::path old;
    void SetUp() override {
        unsetenv("QUORIXUSEVT100");
        char templ[] = "/tmp/qxscr.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        std::ofstream("FILE.DES") << no_files;
        ASSERT_EQ(pipe(key_pipe), 0);
        term_set_input_fd(key_pipe[0]);
        term_set_output_fd(open("/dev/null", O_WRONLY | O_CLOEXEC));
        term_input_lost = keys_ran_out;
    }
    // EXPECT_EXIT runs EndProg in a child process, so this process can still have both systems
    // open. The flags also cover a start that failed half way.
    void TearDown() override {
        if (WindowSystemInitialized) ExitWindowSystem();
        if (FileSystemInitialized) ExitFileSys();
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    void feed(const std::string& s) {
        ASSERT_EQ(write(key_pipe[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
};

TEST_F(StartTest, ProgramStartOpensTheWindowSystemAndEndClosesIt) {
    StartProg2("./", "TEST", 1, 0, 0, 0);
    EXPECT_EQ(WindowSystemInitialized, 1);
    EXPECT_EQ(v_aktiv_w, Tasten_W); // the version header is gone again
    EXPECT_EQ(screen_row(1), std::string(80, ' '));
    EXPECT_EQ(screen_row(20).substr(0, 3), "+--");
    EXPECT_EXIT(EndProg(), testing::ExitedWithCode(0), "");
}

TEST_F(StartTest, LockDialogues) {
    StartProg2("./", "TEST", 1, 0, 0, 0);
    // Both answers are queued before the first question: Return gives 1, F1 gives 0.
    feed(keys::Ret + keys::F1);
    EXPECT_EQ(wi_lock_question("USER     record lock active"), 1);
    EXPECT_EQ(wi_lock_question("USER     record lock active"), 0);
    EXPECT_EQ(v_aktiv_w, Tasten_W);
    EXPECT_EQ(screen_row(24), "+" + std::string(78, '-') + "+");
    // The progress line of the compactions.
    dat_start_hooks.progress_open(40);
    dat_start_hooks.progress_show("file: USER");
    // The two trailing blanks show that the border is cleared beyond the ten characters of text.
    EXPECT_EQ(screen_row(24).substr(0, 12), "file: USER  ");
    dat_start_hooks.progress_close();
    EXPECT_EQ(screen_row(24).substr(0, 3), "+--");
}

} // namespace
