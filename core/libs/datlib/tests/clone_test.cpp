#include "datlib/dat_clone.h"
#include "datlib/dat_file.h"
#include "datlib/dat_path.h"
#include "dattree.h"

namespace {

const char des[] = R"(
BEGINFILE NAME ONE VERSION 1 PATH 1 LEN 8 TYPE RANDOM
BEGINFIELD FIELD SNR TYPE LONGINT PREVAL 0 FIELD N TYPE LONGINT PREVAL 0 ENDFIELD
ENDFILE
BEGINFILE NAME TWO VERSION 1 PATH 2 LEN 8 TYPE RANDOM
BEGINFIELD FIELD SNR TYPE LONGINT PREVAL 0 FIELD N TYPE LONGINT PREVAL 0 ENDFIELD
ENDFILE
END.
)";

class Clones : public DatTree {
  protected:
    void SetUp() override {
        DatTree::SetUp();
        start(des);
        std::filesystem::create_directory("other");
        // Expected data version 0: a directory without PATHCONV.ver fits.
        write("PATHVER.DES", "PATH 1 0 PATH 2 0 END.\n");
        InitCloneArray();
    }
    static void request(int path, const char* dir) {
        snprintf(CloneArray[path - 1].dir, sizeof CloneArray[path - 1].dir, "%s", dir);
    }
};

TEST_F(Clones, RedirectedPathOpensTheOtherDirectory) {
    FileDes* before_one = LookUpFile("ONE");
    request(2, "./other/");
    CloneId id = nullptr;
    ASSERT_EQ(CloneFileDes(&id), 1);
    EXPECT_EQ(CloneArray[1].status, CLONE_READY);
    EXPECT_EQ(GetCloneNr(), 1);
    EXPECT_EQ(GetCloneIdByNr(1), id);
    EXPECT_EQ(GetCloneIdByNr(2), nullptr);
    FileDes* two = nullptr;
    ASSERT_EQ(Open("TWO", &two, 0), 0);
    EXPECT_TRUE(exists("other/TWO"));
    EXPECT_FALSE(exists("TWO"));
    EXPECT_EQ(LookUpFile("ONE"), before_one); // other paths are shared

    int path = two->path;
    EXPECT_GT(path, 5);
    UnCloneFileDes(id);
    EXPECT_EQ(GetCloneNr(), 0);
    EXPECT_EQ(GetCloneIdByNr(1), nullptr);
    EXPECT_STREQ(GetPath(path), "");
    EXPECT_EQ(LookUpFile("TWO")->path, 2);
    EXPECT_DEATH(UnCloneFileDes(id), "CloneId invalid");
}

TEST_F(Clones, RefusedRequestsAddNothing) {
    request(1, "./other/");
    request(2, "./"); // already path 0 to 5
    CloneId id = nullptr;
    EXPECT_EQ(CloneFileDes(&id), 2);
    EXPECT_EQ(CloneArray[1].status, CLONE_PATH_BUSY);
    EXPECT_EQ(CloneArray[0].status, CLONE_READY);
    for (int n = 6; n <= 30; ++n)
        EXPECT_STREQ(GetPath(n), "") << n;
    EXPECT_EQ(GetCloneNr(), 0);
}

TEST_F(Clones, DataVersionOfTheDirectoryMustFit) {
    write("PATHVER.DES", "PATH 2 2 END.\n");
    request(2, "./other/");
    CloneId id = nullptr;
    EXPECT_EQ(CloneFileDes(&id), 2);
    EXPECT_EQ(CloneArray[1].status, CLONE_NO_VERSION);
    write("other/PATHCONV.ver", "1\n");
    EXPECT_EQ(CloneFileDes(&id), 2);
    EXPECT_EQ(CloneArray[1].status, CLONE_BAD_VERSION);
    write("other/PATHCONV.ver", "2\n");
    EXPECT_EQ(CloneFileDes(&id), 1);
    // The library's end removes what is left.
    ExitFileSys();
    EXPECT_EQ(GetCloneNr(), 0);
}

} // namespace
