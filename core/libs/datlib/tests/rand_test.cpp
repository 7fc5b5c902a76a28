#include "datlib/dat_des.h"
#include "datlib/dat_env.h"
#include "datlib/dat_file.h"
#include "datlib/dat_path.h"
#include "datlib/dat_rand.h"
#include "datlib/dat_sys.h"

#include "textdb_maker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char description[] = R"(
BEGINFILE NAME TAB VERSION 4 PATH 1 LEN 16 TYPE RANDOM
  BEGINFIELD
    FIELD SNR TYPE LONGINT PREVAL 0
    FIELD VAL TYPE LONGINT PREVAL 7
    FIELD NAME TYPE STRING 8 PREVAL 'none'
  ENDFIELD
ENDFILE
BEGINFILE NAME RO VERSION 1 PATH 2 LEN 4 ACCESS READONLY TYPE RANDOM
  BEGINFIELD FIELD SNR TYPE LONGINT PREVAL 0 ENDFIELD
ENDFILE
BEGINFILE NAME RO64 VERSION 1 PATH 2 LEN 64 ACCESS READONLY TYPE RANDOM
  BEGINFIELD FIELD SNR TYPE LONGINT PREVAL 0 ENDFIELD
ENDFILE
END.
)";

class RandomFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        load_descriptions(dir, description);
        SetPath(1, (dir + "/").c_str());
        IsMultiUser = 0;
    }
    void TearDown() override {
        ExitFileSys();
        IsMultiUser = 0;
        rm_tree(dir);
    }
    std::string dir;
};

TEST_F(RandomFiles, RecordsByNumber) {
    FileDes* tab;
    ASSERT_EQ(Open("TAB", &tab, 0), 0);
    EXPECT_EQ(Open("TAB", &tab, 0), DAT_ISOPEN);
    // Created empty, with its version file.
    struct stat st;
    ASSERT_EQ(stat((dir + "/TAB").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(read_file(dir + "/TAB.ver"), "4\n");

    EXPECT_EQ(GetPos(tab, 5, 0), DAT_NOTFOUND);
    EXPECT_EQ(l_long(tab, "SNR", 1), 5);
    EXPECT_EQ(l_long(tab, "VAL", 1), 7);
    char text[16];
    l_str(tab, "NAME", 1, text);
    EXPECT_STREQ(text, "none");
    s_long(tab, "VAL", 1, 55);
    EXPECT_EQ(PutPos(tab, 5, 0), 0);
    EXPECT_EQ(NoRecs(tab), 5);
    EXPECT_EQ(read_file(dir + "/TAB").size(), 80u);
    for (long n = 1; n <= 4; ++n)
        EXPECT_EQ(GetPos(tab, n, 0), DAT_NOTFOUND) << n;
    EXPECT_EQ(GetPos(tab, 6, 0), DAT_NOTFOUND);
    EXPECT_EQ(GetPos(tab, 0, 0), DAT_NOTFOUND);
    ASSERT_EQ(GetPos(tab, 5, 0), 0);
    EXPECT_EQ(l_long(tab, "VAL", 1), 55);

    // A slot that holds another record's number is absent.
    BStoreLong(9, tab->buffer, 0, 1);
    ASSERT_EQ(RD_Write(tab, 2), 0);
    EXPECT_EQ(GetPos(tab, 2, 0), DAT_NOTFOUND);
    EXPECT_EQ(l_long(tab, "SNR", 1), 2);
    ShutFile(tab);
    EXPECT_FALSE(tab->open);
    EXPECT_EQ(tab->buffer, nullptr);
    EXPECT_DEATH(GetPos(tab, 1, 0), "dat: file not found");

    // Reopened: the records are there, no new version file is written.
    write_file(dir + "/TAB.ver", "3\n");
    ASSERT_EQ(Open("TAB", &tab, 0), 0);
    EXPECT_EQ(NoRecs(tab), 5);
    ASSERT_EQ(GetPos(tab, 5, 0), 0);
    EXPECT_EQ(l_long(tab, "VAL", 1), 55);
    EXPECT_EQ(read_file(dir + "/TAB.ver"), "3\n");
}

TEST_F(RandomFiles, ReadOnlyFileMustExist) {
    SetPath(2, (dir + "/ro/").c_str());
    FileDes* ro;
    EXPECT_DEATH(Open("RO", &ro, 0), "unrecoverable UNIX error");
}

// A record inside the file that cannot be read whole is the library's fatal
// error, never a record handed out half filled.
TEST_F(RandomFiles, ShortReadIsFatal) {
    struct {
        const char* id;
        std::string path;
        const char* name;
    } cases[] = {
        // Reports 4096 bytes and holds a few.
        {"RO64", "/sys/devices/system/cpu/", "online"},
        // A directory: the read itself fails.
        {"RO", dir + "/", "adir"},
    };
    mkdir((dir + "/adir").c_str(), 0755);
    write_file(dir + "/adir/some-entry-to-give-the-directory-a-size", "");
    int tried = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        struct stat st;
        std::string full = c.path + c.name;
        if (stat(full.c_str(), &st) != 0 || st.st_size < LookUpFile(c.id)->len) continue;
        SetPath(2, c.path.c_str());
        SetRealName(c.id, c.name);
        FileDes* file;
        ASSERT_EQ(Open(c.id, &file, 0), 0);
        EXPECT_DEATH(GetPos(file, 1, 0), "unrecoverable UNIX error");
        ShutFile(file);
        ++tried;
    }
    if (tried == 0) GTEST_SKIP() << "no file here reads shorter than its size";
}

// Signals between a test and its child process.
struct Pipe {
    int fd[2];
    Pipe() { EXPECT_EQ(pipe(fd), 0); }
    ~Pipe() {
        close(fd[0]);
        close(fd[1]);
    }
    void send(char c) { EXPECT_EQ(write(fd[1], &c, 1), 1); }
    char receive() {
        char c = 0;
        return read(fd[0], &c, 1) == 1 ? c : 0;
    }
};

int wait_child(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A second process that runs body, keeps what it opened and locked until it
// is released, and then ends: 0 when body succeeded.
struct Holder {
    Pipe to_child, to_parent;
    pid_t pid;
    explicit Holder(const std::function<bool()>& body) : pid(fork()) {
        if (pid == 0) {
            bool ok = body();
            to_parent.send(ok ? '+' : '-');
            to_child.receive();
            _exit(ok ? 0 : 1);
        }
    }
    bool ready() { return pid > 0 && to_parent.receive() == '+'; }
    int release() {
        to_child.send('e');
        return wait_child(pid);
    }
};

TEST_F(RandomFiles, LocksHoldBetweenProcesses) {
    IsMultiUser = 1;
    Pipe to_child, to_parent;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FileDes* tab;
        int ok = Open("TAB", &tab, 1) == 0; // exclusive
        to_parent.send(ok ? 'x' : '-');
        to_child.receive();
        ShutFile(tab);
        ok = ok && Open("TAB", &tab, 0) == 0;         // shared
        ok = ok && GetPos(tab, 3, 1) == DAT_NOTFOUND; // and record 3 locked
        to_parent.send(ok ? 's' : '-');
        to_child.receive();
        _exit(ok ? 0 : 1);
    }
    ASSERT_EQ(to_parent.receive(), 'x');
    FileDes* tab;
    EXPECT_EQ(Open("TAB", &tab, 0), DAT_LOCKED);
    EXPECT_FALSE(tab->open);
    to_child.send('g');
    ASSERT_EQ(to_parent.receive(), 's');
    ASSERT_EQ(Open("TAB", &tab, 0), 0); // two shared openers
    EXPECT_EQ(RD_Read(tab, 3, 1), DAT_LOCKED);
    EXPECT_EQ(GetPos(tab, 3, 0), DAT_NOTFOUND); // a plain read takes no lock
    EXPECT_EQ(RD_Lockpos(tab, 2), 0);
    EXPECT_EQ(SetFileExclusiveLock(tab), DAT_LOCKED);
    to_child.send('e');
    EXPECT_EQ(wait_child(pid), 0);
    EXPECT_EQ(RD_Read(tab, 3, 1), DAT_NOTFOUND); // released with the child's file
    EXPECT_EQ(SetFileExclusiveLock(tab), 0);
    ShutFile(tab);
}

// A position lock given back frees that record only: the holder locks
// records 1 to 3 and gives one back; another process then gets that one and
// none of the others, and the holder's shared file lock stays.
TEST_F(RandomFiles, AnUnlockedPositionFreesThatRecordOnly) {
    IsMultiUser = 1;
    for (long given_back : {1L, 2L, 3L}) {
        Holder holder([given_back] {
            FileDes* tab;
            bool ok = Open("TAB", &tab, 0) == 0;
            for (long n = 1; n <= 3; ++n)
                ok = ok && RD_Lockpos(tab, n) == 0;
            if (ok) RD_Unlockpos(tab, given_back);
            return ok;
        });
        ASSERT_TRUE(holder.ready());
        FileDes* tab;
        ASSERT_EQ(Open("TAB", &tab, 0), 0);
        for (long n = 1; n <= 3; ++n) {
            int want = n == given_back ? 0 : DAT_LOCKED;
            EXPECT_EQ(RD_Lockpos(tab, n), want)
                << "record " << n << " after record " << given_back << " was given back";
            if (n == given_back) RD_Unlockpos(tab, n);
        }
        EXPECT_EQ(SetFileExclusiveLock(tab), DAT_LOCKED)
            << "the holder's file lock went with record " << given_back;
        ShutFile(tab);
        EXPECT_EQ(holder.release(), 0);
    }
}

TEST_F(RandomFiles, SingleUserLocksNothing) {
    Holder holder([] {
        FileDes* tab;
        return Open("TAB", &tab, 1) == 0 && GetPos(tab, 1, 1) == DAT_NOTFOUND;
    });
    ASSERT_TRUE(holder.ready());
    FileDes* tab;
    EXPECT_EQ(Open("TAB", &tab, 1), 0);
    EXPECT_EQ(GetPos(tab, 1, 1), DAT_NOTFOUND);
    EXPECT_EQ(holder.release(), 0);
    ShutFile(tab);
}

} // namespace
