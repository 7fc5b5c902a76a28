#include "datlib/dat_file.h"
#include "datlib/dat_ver.h"
#include "dattree.h"

#include <csignal>
#include <sys/wait.h>
#include <vector>

namespace {

const char des[] = R"(
BEGINFILE NAME ITEMS VERSION 3 PATH 1 LEN 48 TYPE ISAM
BEGINFIELD
  FIELD KEYNO TYPE LONGINT PREVAL 0
  FIELD TEXT TYPE STRING 30 PREVAL ''
ENDFIELD
BEGINKEY KEY 1 SEGMENT 1 IS KEYNO ENDKEY
ENDFILE
BEGINFILE NAME SLOTS VERSION 2 PATH 1 LEN 8 TYPE RANDOM
BEGINFIELD FIELD SNR TYPE LONGINT PREVAL 0 FIELD N TYPE LONGINT PREVAL 0 ENDFIELD
ENDFILE
END.
)";

class Versions : public DatTree {
  protected:
    void SetUp() override {
        DatTree::SetUp();
        start(des);
    }
    void fill(long from, long to, const char* text = "item") {
        FileDes* f = nullptr;
        ASSERT_LE(Open("ITEMS", &f, 0), 1);
        for (long k = from; k <= to; ++k) {
            PreVals(f);
            s_long(f, "KEYNO", 1, k);
            s_str(f, "TEXT", 1, text);
            ASSERT_EQ(WriteKey(f), 0);
        }
        ShutFile(f);
    }
    std::vector<long> keys() {
        FileDes* f = nullptr;
        EXPECT_LE(Open("ITEMS", &f, 0), 1);
        std::vector<long> out;
        for (int r = ReadFirst(f, 1); r == 0; r = ReadNext(f, 1))
            out.push_back(l_long(f, "KEYNO", 1));
        ShutFile(f);
        return out;
    }
};

TEST_F(Versions, VersionFilesAndTables) {
    EXPECT_EQ(DAT_GetVersion("ITEMS"), -3);
    FileDes* f = nullptr;
    ASSERT_EQ(Open("ITEMS", &f, 0), 0);
    EXPECT_EQ(DAT_GetVersion("ITEMS"), 3);
    EXPECT_EQ(read("ITEMS.ver"), "3\n");
    EXPECT_EQ(GetFileDesVersion("ITEMS"), 3);
    SetVersion("ITEMS", 7);
    EXPECT_EQ(DAT_GetVersion("ITEMS"), 7);
    ShutFile(f);

    EXPECT_EQ(GetPathDesVer(1), -1); // no PATHVER.DES
    EXPECT_EQ(GetPathVer(1), 0);     // no PATHCONV.ver
    SetPathVer(1, 4);
    EXPECT_EQ(read("PATHCONV.ver"), "4\n");
    EXPECT_EQ(GetPathVer(1), 4);

    write("PATHVER.DES", "# expected data versions\nPATH 1 2\nNOTE 9 9\nPATH 3 5\nEND.\n");
    EXPECT_EQ(GetPathDesVer(1), 2);
    EXPECT_EQ(GetPathDesVer(3), 5);
    EXPECT_EQ(GetPathDesVer(9), -1);

    int flag = -1;
    EXPECT_EQ(GetFileDesVer("ITEMS", 2, &flag), 2); // no FILEVER.DES
    EXPECT_EQ(flag, 0);
    write("FILEVER.DES", "ITEMS 1 1 0\nITEMS 2 3 1\nSLOTS 2 2 0\nEND.\n");
    EXPECT_EQ(GetFileDesVer("ITEMS", 2, &flag), 3);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(GetFileDesVer("ITEMS", 1, &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(GetFileDesVer("OTHER", 6, &flag), 6);
    EXPECT_EQ(flag, 0);
}

TEST_F(Versions, EraseFileByType) {
    FileDes *f = nullptr, *r = nullptr;
    ASSERT_EQ(Open("ITEMS", &f, 0), 0);
    ASSERT_EQ(Open("SLOTS", &r, 0), 0);
    ShutFile(f);
    ShutFile(r);
    ASSERT_TRUE(exists("SLOTS") && exists("SLOTS.ver") && exists("ITEMS.dat"));
    EraseFile("SLOTS");
    EXPECT_FALSE(exists("SLOTS") || exists("SLOTS.ver"));
    EXPECT_TRUE(exists("ITEMS.dat"));
    EraseFile("ITEMS");
    EXPECT_FALSE(exists("ITEMS.dat") || exists("ITEMS.idx") || exists("ITEMS.ver"));
}

TEST_F(Versions, ConvertCopyIsSwitchedInWhole) {
    fill(1, 5, "old");
    SetRealName("ITEMS", "CONVERT");
    EraseFile("ITEMS");
    fill(10, 12, "new");
    SetVersion("ITEMS", 4);
    UnsetRealName("ITEMS");
    ASSERT_EQ(RenameConvertFile("ITEMS"), 0);
    EXPECT_EQ(keys(), (std::vector<long>{10, 11, 12}));
    EXPECT_EQ(DAT_GetVersion("ITEMS"), 4);
    EXPECT_FALSE(exists("CONVERT.dat") || exists("CONVERT.ver") || exists("CONVERT.sw"));

    // A switch cut short after the data file: the note lets the next start
    // finish it, so data and version file agree again.
    SetRealName("ITEMS", "CONVERT");
    EraseFile("ITEMS");
    fill(20, 20, "newer");
    SetVersion("ITEMS", 5);
    UnsetRealName("ITEMS");
    write("CONVERT.sw", "ITEMS\n");
    ASSERT_EQ(rename("CONVERT.dat", "ITEMS.dat"), 0);
    EXPECT_EQ(DAT_GetVersion("ITEMS"), 4);
    FinishConvertSwitch(1);
    EXPECT_EQ(DAT_GetVersion("ITEMS"), 5);
    EXPECT_EQ(keys(), (std::vector<long>{20}));
    EXPECT_FALSE(exists("CONVERT.sw"));
}

TEST_F(Versions, CompactionShrinksAndKeepsKeyOrder) {
    fill(1, 2000, "some text to make the records count");
    FileDes* f = nullptr;
    ASSERT_EQ(Open("ITEMS", &f, 0), 0);
    std::vector<long> kept;
    for (long k = 1; k <= 2000; ++k) {
        PreVals(f);
        s_long(f, "KEYNO", 1, k);
        if (k % 10 == 7)
            kept.push_back(k);
        else
            ASSERT_EQ(DeleteKey(f), 0);
    }
    ShutFile(f);
    auto before = std::filesystem::file_size("ITEMS.dat");
    // With windows each copied record is shown in the progress line.
    static std::vector<std::string> shown;
    shown.clear();
    DatStartHooks saved = dat_start_hooks;
    dat_start_hooks.progress_show = [](const char* text) { shown.push_back(text); };
    WindowSystemInitialized = 1;
    ASSERT_EQ(CompactIsam("ITEMS"), 0);
    WindowSystemInitialized = 0;
    dat_start_hooks = saved;
    ASSERT_EQ(shown.size(), kept.size());
    EXPECT_EQ(shown.front(), "Compacting ITEMS    record no.: 1");
    EXPECT_EQ(shown.back(), "Compacting ITEMS    record no.: 200");
    auto after = std::filesystem::file_size("ITEMS.dat");
    EXPECT_LT(after * 3, before) << before << " -> " << after;
    EXPECT_EQ(keys(), kept);
    EXPECT_FALSE(exists("_TEMS.dat"));
    EXPECT_EQ(DAT_GetVersion("ITEMS"), 3);
}

TEST_F(Versions, LeftoverCopyBringsNothingBack) {
    fill(1, 3);
    // What an interrupted compaction left: a copy holding a record that was
    // deleted since.
    SetRealName("ITEMS", "_TEMS");
    fill(1, 4, "ghost");
    UnsetRealName("ITEMS");
    ASSERT_TRUE(exists("_TEMS.dat"));
    ASSERT_EQ(CompactIsam("ITEMS"), 0);
    EXPECT_EQ(keys(), (std::vector<long>{1, 2, 3}));
    FileDes* f = nullptr;
    ASSERT_EQ(Open("ITEMS", &f, 0), 0);
    ASSERT_EQ(ReadFirst(f, 1), 0);
    char text[64];
    l_str(f, "TEXT", 1, text);
    EXPECT_STREQ(text, "item");
    ShutFile(f);
}

TEST_F(Versions, CompactionOfAFileInUseIsRefused) {
    fill(1, 10);
    ExitFileSys();
    setenv("IS_MULTIUSER", "TRUE", 1);
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        start(des);
        FileDes* f = nullptr;
        if (Open("ITEMS", &f, 0) != 0) _exit(3);
        char c = 'r';
        if (::write(ready[1], &c, 1) != 1) _exit(4);
        if (::read(done[0], &c, 1) != 1) _exit(5);
        _exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    start(des);
    EXPECT_EQ(CompactIsam("ITEMS"), 4); // another program has it open
    EXPECT_FALSE(exists("_TEMS.dat"));
    ASSERT_EQ(::write(done[1], "d", 1), 1);
    int status;
    waitpid(child, &status, 0);
    EXPECT_EQ(CompactIsam("ITEMS"), 0);
    unsetenv("IS_MULTIUSER");
    EXPECT_EQ(keys().size(), 10u);
}

TEST_F(Versions, KilledCompactionLeavesAReadableFile) {
    fill(1, 3000, "a record of some length");
    std::vector<long> all = keys();
    for (int delay_ms : {3, 11, 27, 53, 97, 151, 233}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;)
                CompactIsam("ITEMS");
        }
        usleep(static_cast<useconds_t>(delay_ms) * 1000);
        kill(child, SIGKILL);
        int status;
        waitpid(child, &status, 0);
        EXPECT_EQ(keys(), all) << "killed after " << delay_ms << " ms";
    }
    ASSERT_EQ(CompactIsam("ITEMS"), 0);
    EXPECT_EQ(keys(), all);
}

} // namespace
