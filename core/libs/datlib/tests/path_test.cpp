/*
 * Tests the table of numbered directories, the shared and exclusive locks on them, and the lists
 * of critical path entries kept per path number. The fixture describes files A and B on path 1 and
 * C on path 2, and the tests rely on that split. Locks show up both in pathlocks and as a lock
 * file in the directory, and a forked child stands in for the other program. IsMultiUser and
 * DebugModeIsSet are globals that switch behaviour, so the fixture resets both around each test.
 */
#include "datlib/dat_des.h"
#include "datlib/dat_env.h"
#include "datlib/dat_file.h"
#include "datlib/dat_path.h"

#include "textdb_maker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char description[] = R"(
BEGINFILE NAME A VERSION 1 PATH 1 LEN 8 TYPE RANDOM
  BEGINFIELD FIELD SNR TYPE LONGINT PREVAL 0 ENDFIELD ENDFILE
BEGINFILE NAME B VERSION 1 PATH 1 LEN 8 TYPE RANDOM
  BEGINFIELD FIELD SNR TYPE LONGINT PREVAL 0 ENDFIELD ENDFILE
BEGINFILE NAME C VERSION 1 PATH 2 LEN 8 TYPE RANDOM
  BEGINFIELD FIELD SNR TYPE LONGINT PREVAL 0 ENDFIELD ENDFILE
END.
)";

class Paths : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        load_descriptions(dir, description);
        InitPaths();
        InitCriticalPath();
        mkdir((dir + "/one").c_str(), 0755);
        mkdir((dir + "/two").c_str(), 0755);
        SetPath(1, (dir + "/one/").c_str());
        SetPath(2, (dir + "/two/").c_str());
        IsMultiUser = 0;
        DebugModeIsSet = 0;
    }
    void TearDown() override {
        // The tests may leave locks behind, so they are released with the multi-user flag on; it
        // goes back to 0 below so that the next test starts from the same state.
        IsMultiUser = 1;
        UnlockPaths();
        ExitCriticalPath();
        ExitFileSys();
        IsMultiUser = 0;
        DebugModeIsSet = 0;
        rm_tree(dir);
    }
    // The name is appended to dir as it stands, so it has to begin with a slash.
    bool exists(const std::string& name) {
        struct stat st;
        return stat((dir + name).c_str(), &st) == 0;
    }
    std::string dir;
};

TEST_F(Paths, Table) {
    SetPath(6, "/six/");
    SetPath(7, "/seven/");
    // Paths 6 and 7 have just been set by number, so the next number handed out is 8.
    EXPECT_EQ(AddPath("/eight/"), 8);
    EXPECT_STREQ(GetPath(8), "/eight/");
    EXPECT_TRUE(PathIsDuplicate("/eight/"));
    // The comparison takes the whole text, so a missing final slash makes it a different path.
    EXPECT_FALSE(PathIsDuplicate("/eight"));
    for (int n = 9; n <= 30; ++n)
        EXPECT_EQ(AddPath(("/p" + std::to_string(n) + "/").c_str()), n);
    // The loop has filled the table up to number 30; a full table is reported as -1.
    EXPECT_EQ(AddPath("/full/"), -1);
    RemovePath(7);
    EXPECT_FALSE(PathIsDuplicate("/seven/"));
    // Number 7 is the one just freed, and AddPath gives it out again.
    EXPECT_EQ(AddPath("/again/"), 7);
    // A number past the end of the table reads as an empty string, not as a null pointer.
    EXPECT_STREQ(GetPath(31), "");
}

TEST_F(Paths, SingleUserTakesNoLocks) {
    MarkPaths(fileroot);
    EXPECT_EQ(LockPath(1), 0);
    EXPECT_EQ(pathlocks[1].file, nullptr);
    EXPECT_FALSE(exists("/one/lock.$$$"));
}

TEST_F(Paths, SharedAndExclusiveInOneProgram) {
    IsMultiUser = 1;
    MarkPaths(fileroot);
    ASSERT_NE(pathlocks[1].file, nullptr);
    ASSERT_NE(pathlocks[2].file, nullptr);
    // No described file lies on path 0, so marking the paths of the file list leaves it alone.
    EXPECT_EQ(pathlocks[0].file, nullptr);
    EXPECT_FALSE(pathlocks[1].exclusive);
    EXPECT_TRUE(exists("/one/lock.$$$"));
    EXPECT_TRUE(exists("/two/lock.$$$"));

    EXPECT_EQ(LockPath(1), 0); // our own shared hold gives way
    EXPECT_TRUE(pathlocks[1].exclusive);
    EXPECT_EQ(LockPath(1), 0);
    // Marking a path that is held exclusively turns the hold back into a shared one; it stays
    // locked throughout.
    MarkPath(1);
    ASSERT_NE(pathlocks[1].file, nullptr);
    EXPECT_FALSE(pathlocks[1].exclusive);
    UnlockPath(1);
    EXPECT_EQ(pathlocks[1].file, nullptr);
}

// True when fd has something to read within ms milliseconds. A timeout (0) and a failed poll (-1)
// both count as false.
bool readable_within(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// A path in use by another program cannot be taken; one taken by another
// program makes MarkPath wait until it is given back.
TEST_F(Paths, LocksExcludeBetweenProcesses) {
    IsMultiUser = 1;
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    // The two processes take turns through the pipes, one byte per step, so each lock is tried in
    // a known state of the other side. The child leaves with _exit, which keeps it out of the rest
    // of the test and out of TearDown, where the directory would be removed under the parent.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c;
        MarkPath(1);
        if (write(up[1], "m", 1) != 1) _exit(2);
        if (read(down[0], &c, 1) != 1) _exit(2); // parent tried to take it
        UnlockPath(1);
        if (write(up[1], "u", 1) != 1) _exit(2);
        if (read(down[0], &c, 1) != 1) _exit(2); // parent holds it alone
        MarkPath(1);                             // waits for the parent
        if (write(up[1], "w", 1) != 1) _exit(2);
        _exit(pathlocks[1].file != nullptr && !pathlocks[1].exclusive ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(up[0], &c, 1), 1);
    EXPECT_EQ(c, 'm');
    EXPECT_EQ(LockPath(1), DAT_LOCKED); // mode 1 without windows: reported, given up
    EXPECT_EQ(pathlocks[1].file, nullptr);
    MarkPath(2); // other paths are free
    EXPECT_EQ(LockPath(2), 0);
    ASSERT_EQ(write(down[1], "t", 1), 1);
    ASSERT_EQ(read(up[0], &c, 1), 1);
    EXPECT_EQ(c, 'u');
    ASSERT_EQ(LockPath(1), 0);
    ASSERT_EQ(write(down[1], "l", 1), 1);
    // The child sends 'w' only after MarkPath returns, so silence on the pipe for 1.5 seconds
    // shows that it is still blocked.
    EXPECT_FALSE(readable_within(up[0], 1500)); // the child waits
    UnlockPath(1);
    // The 5 seconds are an upper limit; poll returns as soon as the byte arrives.
    ASSERT_TRUE(readable_within(up[0], 5000));
    ASSERT_EQ(read(up[0], &c, 1), 1);
    EXPECT_EQ(c, 'w');
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {up[0], up[1], down[0], down[1]})
        close(fd);
}

TEST_F(Paths, CriticalPaths) {
    CriticalPathId a = EnterCriticalPath("A");
    CriticalPathId b = EnterCriticalPath("B");
    CriticalPathId c = EnterCriticalPath("C");
    // The array is indexed by path number: A and B share the list of path 1 in the order they
    // entered, and C is alone in that of path 2.
    EXPECT_EQ(CriticalPathArray[1], a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(CriticalPathArray[2], c);
    // Taking out the first entry must move the list head to b and clear b's back link.
    LeaveCriticalPath("A", a);
    EXPECT_EQ(CriticalPathArray[1], b);
    EXPECT_EQ(b->prev, nullptr);
    LeaveCriticalPath("A", b); // another file's entry: left alone outside debug mode
    EXPECT_EQ(CriticalPathArray[1], b);
    LeaveCriticalPath("B", b);
    EXPECT_EQ(CriticalPathArray[1], nullptr);
    LeaveCriticalPath("B", b); // not listed: nothing outside debug mode

    DebugModeIsSet = 1;
    // EXPECT_DEATH runs its statement in a child process, so the lists here stay as they are and c
    // and c2 remain entered on path 2.
    EXPECT_DEATH(LeaveCriticalPath("C", a), "dat: CriticalPathId invalid or not existing");
    EXPECT_DEATH(LeaveCriticalPath("B", c), "dat: CriticalPathId invalid or not existing");
    CriticalPathId c2 = EnterCriticalPath("C");
    EXPECT_DEATH(LeaveCriticalPath("A", c2), "dat: CriticalPathId invalid or not existing");
    // Path 2 holds C's entries; one named for C but searched on C's path by
    // another file id on that path.
    LookUpFile("A")->path = 2;
    EXPECT_DEATH(LeaveCriticalPath("A", c2), "dat: Namedid in CriticalPath is different");
    // 40 lies beyond the last path number, 30. The real number is put back below, after the check.
    LookUpFile("A")->path = 40;
    EXPECT_DEATH(EnterCriticalPath("A"), "dat: invalid path reference for CriticalPath");
    LookUpFile("A")->path = 1;
    // Both c and c2 are still listed here; one call empties the whole list.
    FreeCriticalPath(2);
    EXPECT_EQ(CriticalPathArray[2], nullptr);
}

} // namespace
