/*
 * Starts and ends the library as a whole program would and looks at what that leaves on disk:
 * version files, lock files and the run log pstatus.tmp. Cases that end the process run in a
 * forked child, whose exit status is part of the result. The others start the library inside the
 * test process, so they undo environment variables and globals themselves.
 */
#include "datlib/dat_err.h"
#include "datlib/dat_file.h"
#include "datlib/dat_path.h"
#include "dattree.h"

#include <csignal>
#include <sys/wait.h>

namespace {

const char des[] = R"(
BEGINFILE NAME NUMBERS VERSION 1 PATH 1 LEN 8 TYPE RANDOM
BEGINFIELD FIELD SNR TYPE LONGINT PREVAL 0 FIELD N TYPE LONGINT PREVAL 0 ENDFIELD
ENDFILE
END.
)";

using StartEnd = DatTree;

TEST_F(StartEnd, TerminateSignalEndsInOrderWithStatusZero) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        start(des);
        FileDes* f = nullptr;
        // The child exits with a different code for each step that fails, so the status seen by
        // the parent names the step.
        if (Open("NUMBERS", &f, 0) != 0) _exit(3);
        // The byte is sent only once the library is started and the file open, so the signal
        // cannot arrive too early. The leading :: picks the system call, since the fixture has a
        // write of its own.
        if (::write(ready[1], "r", 1) != 1) _exit(4);
        for (;;)
            pause();
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A process killed by the default action of SIGTERM would not count as exited, so this shows
    // that the signal was handled.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(exists("NUMBERS.ver"));
    EXPECT_FALSE(exists("pstatus.tmp")); // started without the run log
}

TEST_F(StartEnd, MissingDescriptionFileAborts) {
    EXPECT_DEATH(StartProg2("./nothing/", "TEST    ", 0, 0, 0, 0), "seq: unexpected EOF");
    EXPECT_FALSE(exists("pstatus.tmp"));
}

TEST_F(StartEnd, PathsInUseAreMarkedOnlyMultiUser) {
    start(des);
    EXPECT_FALSE(exists("lock.$$$"));
    // The first start is taken down before the library is started again with the changed
    // environment.
    ExitFileSys();
    setenv("IS_MULTIUSER", "true", 1);
    start(des);
    EXPECT_EQ(IsMultiUser, 1);
    EXPECT_TRUE(exists("lock.$$$"));
    UnlockPaths();
    unsetenv("IS_MULTIUSER");
}

TEST_F(StartEnd, DatabaseDirectoryForEmulatedDefaults) {
    snprintf(DatDataDir, sizeof DatDataDir, "%s", "./db/");
    std::filesystem::create_directory("db");
    start(des);
    for (int n = 0; n <= 5; ++n)
        EXPECT_STREQ(GetPath(n), "./db/") << n;
    FileDes* f = nullptr;
    ASSERT_EQ(Open("NUMBERS", &f, 0), 0);
    EXPECT_TRUE(exists("db/NUMBERS"));
    // The array is global and would otherwise redirect the paths of later tests.
    DatDataDir[0] = '\0';
}

TEST_F(StartEnd, RunLogOfAProgramStartedWithIt) {
    write("FILE.DES", des);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StartProg2("./", "LOGGED  ", 0, 0, 0, 1);
        // EndProg ends the child here with status 0; if it returned, the child would run on into
        // the parent's half of the test.
        EndProg();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string log = read("pstatus.tmp");
    // rfind with position 0 matches at the very start only, so this checks how the log begins.
    EXPECT_EQ(log.rfind("PROGRAMM =LOGGED", 0), 0u) << log;
    EXPECT_NE(log.find("EXIT     =OK\n"), std::string::npos) << log;
}

// ResetProg builds the library again from DEFAULT.DAT: paths, run log and
// the descriptions as they are now.
TEST_F(StartEnd, ResetReadsDefaultsAndDescriptionsAgain) {
    std::string defaults;
    for (int line = 1; line <= 30; ++line) {
        if (line <= 6)
            defaults += "     ./\n";
        else if (line == 11)
            defaults += "     RESETAPP\n";
        else
            defaults += "     \n";
    }
    write("DEFAULT.DAT", defaults);
    start(des);
    FileDes* f = nullptr;
    ASSERT_EQ(Open("NUMBERS", &f, 0), 0);
    std::string more = des;
    // "END." with its full stop first occurs at the closing mark, as ENDFIELD and ENDFILE have
    // none, so the new file lands just before it.
    more.insert(more.find("END."), "BEGINFILE NAME MORE VERSION 1 PATH 2 LEN 8 TYPE RANDOM "
                                   "BEGINFIELD FIELD SNR TYPE LONGINT PREVAL 0 ENDFIELD ENDFILE\n");
    write("FILE.DES", more);
    ResetProg();
    EXPECT_EQ(FileSystemInitialized, 1);
    EXPECT_EQ(PrintSystemInitialized, 1);
    ASSERT_EQ(Open("MORE", &f, 0), 0);
    EXPECT_TRUE(exists("MORE"));
    EXPECT_EQ(read("pstatus.tmp").rfind("PROGRAMM =RESETAPP", 0), 0u);
    // ResetProg has opened the run log in this process; it is closed and its flag cleared so that
    // the next test does not inherit it.
    errlog_ende();
    PrintSystemInitialized = 0;
}

} // namespace
