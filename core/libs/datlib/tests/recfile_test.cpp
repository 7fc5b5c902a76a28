// Described ISAM files through the record interface.
#include "datlib/dat_des.h"
#include "datlib/dat_env.h"
#include "datlib/dat_file.h"
#include "datlib/dat_isam.h"
#include "datlib/dat_path.h"

#include "isam/isam.h"
#include "textdb_maker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Key 1 is the unique key on the record number, and keys 2 and 3 allow equal values. Key 3 has two
// segments, so AGE decides the order among records with the same CITY. kit_key sets the duplicate
// flags by key number and has to be kept in step with this.
const char description[] = R"(
BEGINFILE NAME USER VERSION 5 PATH 1 LEN 40 TYPE ISAM
  BEGINFIELD
    FIELD NR    TYPE LONGINT PREVAL 0
    FIELD NAME  TYPE STRING 10 PREVAL NIL
    FIELD CITY  TYPE STRING 10 PREVAL 'nowhere'
    FIELD AGE   TYPE INT PREVAL -1
    FIELD SCORE TYPE REAL PREVAL 0
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS NR
    KEY 2 SEGMENT 1 IS NAME
    KEY 3 SEGMENT 1 IS CITY KEY 3 SEGMENT 2 IS AGE
  ENDKEY
ENDFILE
END.
)";

class RecordFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        load_descriptions(dir, description);
        SetPath(1, (dir + "/").c_str());
        PadBlank(1);
        IsMultiUser = 0;
        // IS_Start comes after IsMultiUser is set; wherever a test changes the flag, it calls
        // IS_Start again.
        IS_Start();
    }
    void TearDown() override {
        ExitFileSys();
        IsMultiUser = 0;
        IS_Start();
        rm_tree(dir);
    }
    bool exists(const std::string& name) {
        struct stat st;
        return stat((dir + "/" + name).c_str(), &st) == 0;
    }
    // Writes one whole record. PreVals comes first so that SCORE, which is not set here, holds its
    // preset value and nothing from the record before. A number that is already in the file
    // replaces that record. The ASSERT ends only this helper, so the calling test runs on after a
    // failure.
    void put(FileDes* f, long nr, const char* name, const char* city, int age) {
        PreVals(f);
        s_long(f, "NR", 1, nr);
        s_str(f, "NAME", 1, name);
        s_str(f, "CITY", 1, city);
        s_int(f, "AGE", 1, age);
        ASSERT_EQ(WriteKey(f), 0);
    }
    std::string name_of(FileDes* f) {
        char text[32];
        l_str(f, "NAME", 1, text);
        return text;
    }
    std::string dir;
};

// The kit's description of key n of a file, as the adapter builds it.
keydesc kit_key(const FileDes* f, int n) {
    // Starts out zeroed, so parts that the key does not use stay empty. The key number n counts
    // from 1, the array from 0.
    keydesc k{};
    const KeyEntry& e = f->keys->key[n - 1];
    k.k_flags = n == 1 ? ISNODUPS : ISDUPS;
    k.k_nparts = static_cast<short>(e.nsegs);
    for (int s = 0; s < e.nsegs; ++s) {
        k.k_part[s].kp_start = static_cast<short>(e.seg[s].offset);
        k.k_part[s].kp_leng = static_cast<short>(e.seg[s].length);
        FieldType t = e.seg[s].type;
        // Every type other than INT, REAL, CHAR and STRING is taken as a long. The kit finds an
        // index by comparing descriptions, so a wrong type here would make isstart fail although
        // the index exists.
        k.k_part[s].kp_type = t == FieldType::INT                                ? INTTYPE
                              : t == FieldType::REAL                             ? DOUBLETYPE
                              : (t == FieldType::CHAR || t == FieldType::STRING) ? CHARTYPE
                                                                                 : LONGTYPE;
    }
    return k;
}

TEST_F(RecordFiles, FirstOpenCreatesStorageWithAllIndexes) {
    FileDes* user;
    ASSERT_EQ(Open("USER", &user, 0), 0);
    EXPECT_TRUE(user->open);
    EXPECT_TRUE(exists("USER.dat"));
    EXPECT_TRUE(exists("USER.idx"));
    EXPECT_EQ(read_file(dir + "/USER.ver"), "5\n");
    ShutFile(user);

    // Opens the storage with the ISAM kit itself, past the record interface, and under the name
    // without .dat or .idx, which the kit adds.
    int fd = isopen((dir + "/USER").c_str(), ISINOUT + ISMANULOCK);
    ASSERT_GE(fd, 0) << iserrno;
    char record[40] = {};
    for (int n = 1; n <= 3; ++n) {
        keydesc k = kit_key(user, n);
        // Length 0 stands for the whole key, and ISFIRST needs no key value, so the zeroed record
        // will do. The call succeeds on the empty file as long as an index with this description
        // exists.
        EXPECT_EQ(isstart(fd, &k, 0, record, ISFIRST), 0) << "key " << n << " iserrno " << iserrno;
    }
    isclose(fd);

    // A second open finds the file and writes no version file.
    write_file(dir + "/USER.ver", "4\n");
    ASSERT_EQ(Open("USER", &user, 0), 0);
    EXPECT_EQ(read_file(dir + "/USER.ver"), "4\n");
}

TEST_F(RecordFiles, ReadWriteDelete) {
    FileDes* user;
    ASSERT_EQ(Open("USER", &user, 0), 0);
    // The records go in out of order, so that the sorted reads below must come from the indexes.
    put(user, 3, "carl", "bonn", 30);
    put(user, 1, "anna", "koeln", 20);
    put(user, 2, "bert", "bonn", 25);
    put(user, -5, "dora", "aachen", -2);

    // Key 1 in numeric order, negative numbers first.
    ASSERT_EQ(ReadFirst(user, 1), 0);
    EXPECT_EQ(l_long(user, "NR", 1), -5);
    long expected[] = {1, 2, 3};
    for (long nr : expected) {
        ASSERT_EQ(ReadNext(user, 1), 0);
        EXPECT_EQ(l_long(user, "NR", 1), nr);
    }
    EXPECT_EQ(ReadNext(user, 1), DAT_NOTFOUND);
    EXPECT_EQ(ReadPrev(user, 1), 0); // the position stayed on the last record
    EXPECT_EQ(l_long(user, "NR", 1), 2);

    // Key 3: city, then age.
    ASSERT_EQ(ReadFirst(user, 3), 0);
    EXPECT_EQ(name_of(user), "dora");
    ASSERT_EQ(ReadNext(user, 3), 0);
    // Two records are in bonn; bert with age 25 comes before carl with age 30 through the second
    // segment. The full order is dora (aachen), bert, carl, anna (koeln).
    EXPECT_EQ(name_of(user), "bert");
    ASSERT_EQ(ReadLast(user, 3), 0);
    EXPECT_EQ(name_of(user), "anna");

    // By key: found, not found with the key kept in the preset buffer.
    PreVals(user);
    s_long(user, "NR", 1, 2);
    ASSERT_EQ(ReadIndex(user, 1, 0), 0);
    EXPECT_EQ(name_of(user), "bert");
    s_long(user, "NR", 1, 7);
    s_str(user, "CITY", 1, "x");
    // The miss refills the buffer with preset values and then keeps only the key: NR is still 7,
    // but the "x" in CITY gives way to "nowhere".
    EXPECT_EQ(ReadKey(user, 1, 0), DAT_NOTFOUND);
    EXPECT_EQ(l_long(user, "NR", 1), 7);
    char city[32];
    l_str(user, "CITY", 1, city);
    EXPECT_STREQ(city, "nowhere");

    // Key 2 finds only an equal name; a later one is "not found".
    s_str(user, "NAME", 1, "bert");
    ASSERT_EQ(ReadIndex(user, 2, 0), 0);
    EXPECT_EQ(l_long(user, "NR", 1), 2);
    s_str(user, "NAME", 1, "bz");
    EXPECT_EQ(ReadIndex(user, 2, 0), DAT_NOTFOUND);
    s_str(user, "NAME", 1, "b");
    // ReadGen does not ask for an equal name: "b" leads to "bert", the first name after it in key
    // order.
    ASSERT_EQ(ReadGen(user, 2), 0);
    EXPECT_EQ(name_of(user), "bert");

    // Exist leaves the buffer alone.
    s_long(user, "NR", 1, 3);
    s_str(user, "NAME", 1, "mine");
    EXPECT_EQ(ExistIndex(user, 1), 0);
    EXPECT_EQ(name_of(user), "mine");
    s_long(user, "NR", 1, 99);
    EXPECT_EQ(ExistKey(user, 1), DAT_NOTFOUND);

    // A write of an existing key replaces the record and its index entries.
    put(user, 3, "cora", "zell", 1);
    // Record 3 is now named cora, so a search for its old name must miss; a stale entry in index 2
    // would still find it.
    s_str(user, "NAME", 1, "carl");
    EXPECT_EQ(ReadIndex(user, 2, 0), DAT_NOTFOUND);
    s_long(user, "NR", 1, 3);
    ASSERT_EQ(ReadIndex(user, 1, 0), 0);
    EXPECT_EQ(name_of(user), "cora");
    EXPECT_EQ(RewriteCurrentKey(user), 0);

    EXPECT_EQ(DeleteKey(user), 0);
    EXPECT_EQ(ReadIndex(user, 1, 0), DAT_NOTFOUND);
    EXPECT_EQ(DeleteKey(user), 0); // a missing record counts as deleted
    s_long(user, "NR", 1, 1);
    EXPECT_EQ(DeleteCurrentKey(user), 0);
    // Records 3 and 1 are gone by now, which leaves bert (2) and dora (-5), and key 2 has to show
    // just these two.
    ASSERT_EQ(ReadFirst(user, 2), 0);
    EXPECT_EQ(name_of(user), "bert");
    ASSERT_EQ(ReadNext(user, 2), 0);
    EXPECT_EQ(name_of(user), "dora");
    EXPECT_EQ(ReadNext(user, 2), DAT_NOTFOUND);

    FlushFile(user);
    ShutFile(user);
    ASSERT_EQ(Open("USER", &user, 0), 0);
    // Read after closing and reopening: 2 is the highest number left, so the deletions reached the
    // storage.
    ASSERT_EQ(ReadLast(user, 1), 0);
    EXPECT_EQ(l_long(user, "NR", 1), 2);
}

// An exclusive open keeps a second process out; record locks of locking
// reads hold between processes.
TEST_F(RecordFiles, LocksBetweenProcesses) {
    IsMultiUser = 1;
    IS_Start();
    FileDes* user;
    ASSERT_EQ(Open("USER", &user, 0), 0);
    // The file is created and closed before the fork, so the child's exclusive open finds it
    // present and held by nobody.
    put(user, 1, "anna", "koeln", 20);
    ShutFile(user);
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c;
        int ok = Open("USER", &user, 1) == 0; // exclusive
        if (write(up[1], ok ? "x" : "-", 1) != 1 || read(down[0], &c, 1) != 1) _exit(2);
        // The exclusive hold has to go before the shared open, or the parent's own Open further
        // down would stay locked out.
        ShutFile(user);
        ok = ok && Open("USER", &user, 0) == 0;
        s_long(user, "NR", 1, 1);
        ok = ok && ReadIndex(user, 1, 1) == 0; // locks record 1
        if (write(up[1], ok ? "l" : "-", 1) != 1) _exit(2);
        // The four seconds leave the parent time to try modes 0 and 1 while the record is still
        // locked, and then make mode 3 wait.
        sleep(4); // then ends, and the lock with it
        _exit(ok ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(up[0], &c, 1), 1);
    ASSERT_EQ(c, 'x');
    EXPECT_EQ(Open("USER", &user, 0), DAT_LOCKED);
    // A refused open must leave the descriptor closed and without a buffer, so that the later Open
    // can start afresh.
    EXPECT_FALSE(user->open);
    EXPECT_EQ(user->buffer, nullptr);
    ASSERT_EQ(write(down[1], "g", 1), 1);
    ASSERT_EQ(read(up[0], &c, 1), 1);
    ASSERT_EQ(c, 'l');
    ASSERT_EQ(Open("USER", &user, 0), 0);
    s_long(user, "NR", 1, 1);
    EXPECT_EQ(ReadIndex(user, 1, 0), 0);          // mode 0 reads without lock
    EXPECT_EQ(ReadIndex(user, 1, 1), DAT_LOCKED); // mode 1 without windows gives up
    // Mode 3 tries once a second for as long as the lock lasts.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadIndex(user, 1, 3), 0);
    // The lower bound shows that the read did not succeed at the first try; with a lock lasting
    // about four seconds, one second leaves ample margin.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(name_of(user), "anna");
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The mode 3 read took the record lock for this process, and it is given back here.
    UnlockAll(user);
    for (int fd : {up[0], up[1], down[0], down[1]})
        close(fd);
}

} // namespace
