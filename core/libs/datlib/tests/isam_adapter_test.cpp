// The ISAM adapter on a described file with eight keys: orders of every key
// type, duplicates, reads by secondary keys, placeholders and locks between
// two processes, and replacing writes that survive a killed writer.
#include "datlib/dat_des.h"
#include "datlib/dat_env.h"
#include "datlib/dat_file.h"
#include "datlib/dat_isam.h"
#include "datlib/dat_path.h"

#include "isam/isam.h"
#include "isam/isam_check.h"
#include "textdb_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One field per key type; key 7 has two segments.  The last byte (29) is
// the adapter's marker byte and lies outside every field.
const char description[] = R"(
BEGINFILE NAME KEYS VERSION 1 PATH 1 LEN 30 TYPE ISAM
  BEGINFIELD
    FIELD NR TYPE LONGINT PREVAL 0
    FIELD I  TYPE INT PREVAL 0
    FIELD L  TYPE LONGINT PREVAL 0
    FIELD R  TYPE REAL PREVAL 0
    FIELD C  TYPE CHAR PREVAL ' '
    FIELD S  TYPE STRING 6 PREVAL NIL
    FIELD D  TYPE DATE PREVAL 0
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS NR
    KEY 2 SEGMENT 1 IS I
    KEY 3 SEGMENT 1 IS L
    KEY 4 SEGMENT 1 IS R
    KEY 5 SEGMENT 1 IS C
    KEY 6 SEGMENT 1 IS S
    KEY 7 SEGMENT 1 IS S KEY 7 SEGMENT 2 IS I
    KEY 8 SEGMENT 1 IS D
  ENDKEY
ENDFILE
END.
)";

struct Row {
    long nr;
    int i;
    long l;
    double r;
    char c;
    const char* s;
    long d; // DDMMYY, stored as YYMMDD
};

// Negative numbers, duplicates on every secondary key, bytes above 127.
const std::vector<Row> rows = {
    {1, 5, -70000, -0.5, 'b', "bonn", 311299},    {2, -3, 2, 1e10, 'B', "Bonn", 10100},
    {3, 300, -1, -2.5, '\xe4', "aachen", 311299}, {4, -32768, 70000, 0.0, 'a', "bonn", 150695},
    {5, 5, 2, 3.25, 'b', "zell", 10100},          {6, -1, -70000, -1e-9, 'A', "bonn", 10203},
    {7, 32767, 0, -0.5, 'b', "koeln", 311299},
};

// The expected order of a key: by its value, duplicates in the order the
// records were written.
template <typename Less> std::vector<long> expected(Less less) {
    std::vector<Row> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), less);
    std::vector<long> nrs;
    for (const Row& r : sorted)
        nrs.push_back(r.nr);
    return nrs;
}

// Unsigned byte order of the blank-padded text.
bool text_less(const char* a, const char* b) {
    std::string x(a), y(b);
    x.resize(6, ' ');
    y.resize(6, ' ');
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
        return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
    });
}

long yymmdd(long ddmmyy) {
    return (ddmmyy % 100) * 10000 + (ddmmyy / 100 % 100) * 100 + ddmmyy / 10000;
}

class IsamAdapter : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        load_descriptions(dir, description);
        SetPath(1, (dir + "/").c_str());
        PadBlank(1);
        multi_user(false);
    }
    void TearDown() override {
        ExitFileSys();
        multi_user(false);
        rm_tree(dir);
    }
    static void multi_user(bool on) {
        IsMultiUser = on ? 1 : 0;
        IS_Start();
    }
    FileDes* open_keys() {
        FileDes* f = nullptr;
        EXPECT_EQ(Open("KEYS", &f, 0), 0);
        return f;
    }
    static void put(FileDes* f, const Row& row) {
        PreVals(f);
        s_long(f, "NR", 1, row.nr);
        s_int(f, "I", 1, row.i);
        s_long(f, "L", 1, row.l);
        s_real(f, "R", 1, row.r);
        s_Char(f, "C", 1, row.c);
        s_str(f, "S", 1, row.s);
        s_date(f, "D", 1, row.d);
        ASSERT_EQ(WriteKey(f), 0);
    }
    static void set_nr(FileDes* f, long nr) {
        PreVals(f);
        s_long(f, "NR", 1, nr);
    }
    // Record numbers in the order of key n, forwards or backwards.
    static std::vector<long> order(FileDes* f, int n, bool backwards = false) {
        std::vector<long> nrs;
        for (int r = backwards ? ReadLast(f, n) : ReadFirst(f, n); r == 0;
             r = backwards ? ReadPrev(f, n) : ReadNext(f, n))
            nrs.push_back(l_long(f, "NR", 1));
        return nrs;
    }
    std::string name() const { return dir + "/KEYS"; }
    std::string dir;
};

TEST_F(IsamAdapter, EveryKeyTypeSortsAndKeepsDuplicatesInOrder) {
    FileDes* f = open_keys();
    for (const Row& row : rows)
        put(f, row);
    EXPECT_EQ(order(f, 1), (std::vector<long>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(order(f, 2), expected([](const Row& a, const Row& b) { return a.i < b.i; }));
    EXPECT_EQ(order(f, 3), expected([](const Row& a, const Row& b) { return a.l < b.l; }));
    EXPECT_EQ(order(f, 4), expected([](const Row& a, const Row& b) { return a.r < b.r; }));
    EXPECT_EQ(order(f, 5), expected([](const Row& a, const Row& b) {
                  return static_cast<unsigned char>(a.c) < static_cast<unsigned char>(b.c);
              }));
    EXPECT_EQ(order(f, 6),
              expected([](const Row& a, const Row& b) { return text_less(a.s, b.s); }));
    EXPECT_EQ(order(f, 7), expected([](const Row& a, const Row& b) {
                  return text_less(a.s, b.s) || (!text_less(b.s, a.s) && a.i < b.i);
              }));
    EXPECT_EQ(order(f, 8),
              expected([](const Row& a, const Row& b) { return yymmdd(a.d) < yymmdd(b.d); }));
    std::vector<long> back = order(f, 4);
    std::reverse(back.begin(), back.end());
    // Backwards the duplicates come last written first.
    EXPECT_EQ(order(f, 4, true), back);
    ShutFile(f);
}

TEST_F(IsamAdapter, SecondaryKeysFindOnlyEqualValues) {
    FileDes* f = open_keys();
    for (const Row& row : rows)
        put(f, row);
    // Key 2 (INT): 5 is held by records 1 and 5, 4 by none although 5 follows.
    PreVals(f);
    s_int(f, "I", 1, 5);
    ASSERT_EQ(ReadIndex(f, 2, 0), 0);
    EXPECT_EQ(l_long(f, "NR", 1), 1);
    ASSERT_EQ(ReadNext(f, 2), 0);
    EXPECT_EQ(l_long(f, "NR", 1), 5);
    PreVals(f);
    s_long(f, "NR", 1, 42);
    s_int(f, "I", 1, 4);
    EXPECT_EQ(ReadIndex(f, 2, 0), DAT_NOTFOUND);
    EXPECT_EQ(l_long(f, "NR", 1), 42); // not the later record's number
    EXPECT_EQ(ExistIndex(f, 2), DAT_NOTFOUND);
    // Key 4 (REAL) and key 7 (text and INT): both segments must match.
    PreVals(f);
    s_real(f, "R", 1, -0.5);
    ASSERT_EQ(ReadIndex(f, 4, 0), 0);
    EXPECT_EQ(l_long(f, "NR", 1), 1);
    PreVals(f);
    s_str(f, "S", 1, "bonn");
    s_int(f, "I", 1, -1);
    ASSERT_EQ(ReadIndex(f, 7, 0), 0);
    EXPECT_EQ(l_long(f, "NR", 1), 6);
    s_int(f, "I", 1, 0);
    EXPECT_EQ(ReadIndex(f, 7, 0), DAT_NOTFOUND);
    // ReadGen takes the first value at or after the buffer's.
    PreVals(f);
    s_int(f, "I", 1, 4);
    ASSERT_EQ(ReadGen(f, 2), 0);
    EXPECT_EQ(l_long(f, "NR", 1), 1);
    // A replacing write moves the record in every index.
    Row changed = rows[0];
    changed.i = 400;
    changed.s = "zz";
    put(f, changed);
    PreVals(f);
    s_int(f, "I", 1, 400);
    ASSERT_EQ(ReadIndex(f, 2, 0), 0);
    EXPECT_EQ(l_long(f, "NR", 1), 1);
    s_int(f, "I", 1, 5);
    ASSERT_EQ(ReadIndex(f, 2, 0), 0);
    EXPECT_EQ(l_long(f, "NR", 1), 5);
    EXPECT_EQ(order(f, 6).back(), 1);
    EXPECT_EQ(order(f, 1).size(), rows.size());
    ShutFile(f);
    EXPECT_EQ(ischeck(name().c_str(), false, stdout), ISCHECK_CLEAN);
}

// A child process runs the steps it is told over a pipe pair and answers
// each with one result character.  It opens its files itself: start it
// before the test opens them.
class Peer {
  public:
    explicit Peer(std::function<char(char)> step) {
        if (pipe(down_) != 0 || pipe(up_) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(down_[1]);
            close(up_[0]);
            char c;
            while (read(down_[0], &c, 1) == 1) {
                char answer = step(c);
                if (write(up_[1], &answer, 1) != 1) break;
            }
            _exit(0);
        }
        close(down_[0]);
        close(up_[1]);
    }
    char ask(char c) {
        char answer = '?';
        if (write(down_[1], &c, 1) != 1 || read(up_[0], &answer, 1) != 1) return '!';
        return answer;
    }
    ~Peer() {
        close(down_[1]);
        close(up_[0]);
        int status;
        waitpid(pid_, &status, 0);
    }

  private:
    int down_[2], up_[2];
    pid_t pid_;
};

char result_char(int r) {
    return static_cast<char>('0' + r);
}

// The other process's part: 'p' a locking read of the missing record 50,
// 'l' a locking read of record 1, 'w' a write of record 50, 'u' unlock.
char peer_step(char c) {
    static FileDes* f = nullptr;
    if (!f && Open("KEYS", &f, 0) != 0) return 'e';
    switch (c) {
    case 'p':
    case 'l':
        PreVals(f);
        s_long(f, "NR", 1, c == 'p' ? 50 : 1);
        return result_char(IS_Read(f, 1, 1));
    case 'w':
        PreVals(f);
        s_long(f, "NR", 1, 50);
        s_str(f, "S", 1, "peer");
        return result_char(WriteKey(f));
    case 'u':
        UnlockAll(f);
        return '0';
    default:
        return '?';
    }
}

TEST_F(IsamAdapter, PlaceholdersAndRecordLocksBetweenProcesses) {
    multi_user(true);
    Peer peer(peer_step);
    FileDes* f = open_keys();
    for (const Row& row : rows)
        put(f, row);
    // The peer's locking read of a missing key answers 3 and leaves a
    // locked placeholder.
    ASSERT_EQ(peer.ask('p'), '3');
    set_nr(f, 50);
    EXPECT_EQ(ReadIndex(f, 1, 0), DAT_NOTFOUND);
    set_nr(f, 50);
    EXPECT_EQ(IS_Read(f, 1, 1), DAT_LOCKED);
    set_nr(f, 50);
    EXPECT_EQ(IS_Write(f), DAT_LOCKED); // the key is reserved
    // Reads in key order do not see it, in either direction.
    EXPECT_EQ(order(f, 1), (std::vector<long>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(order(f, 1, true), (std::vector<long>{7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(order(f, 6).size(), rows.size());
    set_nr(f, 7);
    ASSERT_EQ(ReadIndex(f, 1, 0), 0);
    EXPECT_EQ(ReadNext(f, 1), DAT_NOTFOUND); // stops before the placeholder
    EXPECT_EQ(ReadPrev(f, 1), 0);
    EXPECT_EQ(l_long(f, "NR", 1), 6);
    // A record the peer locks: plain reads pass, locking reads and
    // deletes answer 4.
    ASSERT_EQ(peer.ask('l'), '0');
    set_nr(f, 1);
    EXPECT_EQ(ReadIndex(f, 1, 0), 0);
    set_nr(f, 1);
    EXPECT_EQ(IS_Read(f, 1, 1), DAT_LOCKED);
    set_nr(f, 1);
    EXPECT_EQ(DeleteKey(f), DAT_LOCKED);
    // The same record found by another key: 4 too, not "not found".
    PreVals(f);
    s_int(f, "I", 1, 5);
    EXPECT_EQ(IS_Read(f, 2, 1), DAT_LOCKED);
    PreVals(f);
    s_long(f, "L", 1, -70000);
    EXPECT_EQ(IS_Read(f, 3, 1), DAT_LOCKED);
    PreVals(f);
    s_long(f, "L", 1, -70000);
    EXPECT_EQ(IS_Read(f, 3, 0), 0);
    EXPECT_EQ(l_long(f, "NR", 1), 1);
    // The peer turns its placeholder into a record; after its unlock the
    // record is there and free.
    ASSERT_EQ(peer.ask('w'), '0');
    ASSERT_EQ(peer.ask('u'), '0');
    set_nr(f, 50);
    ASSERT_EQ(IS_Read(f, 1, 1), 0);
    char s[16];
    l_str(f, "S", 1, s);
    EXPECT_STREQ(s, "peer");
    set_nr(f, 1);
    EXPECT_EQ(IS_Read(f, 1, 1), 0);
    EXPECT_EQ(DeleteKey(f), 0);
    ShutFile(f);
}

TEST_F(IsamAdapter, WithoutMultiUserNothingIsLocked) {
    Peer peer(peer_step);
    FileDes* f = open_keys();
    for (const Row& row : rows)
        put(f, row);
    ASSERT_EQ(peer.ask('p'), '3'); // still a placeholder, but no lock
    ASSERT_EQ(peer.ask('l'), '0');
    set_nr(f, 50);
    EXPECT_EQ(IS_Read(f, 1, 1), DAT_NOTFOUND);
    set_nr(f, 1);
    EXPECT_EQ(IS_Read(f, 1, 1), 0);
    EXPECT_EQ(IS_Write(f), 0);
    EXPECT_EQ(DeleteKey(f), 0);
    ShutFile(f);
    FileDes* g = nullptr;
    ASSERT_EQ(Open("KEYS", &g, 1), 0); // exclusive opens do not exclude
    EXPECT_EQ(peer.ask('w'), '0');
    ShutFile(g);
}

// A writer that replaces records all the time is killed; every record it
// had written is still there (a replace is never half done) and the check
// finds the file clean.
TEST_F(IsamAdapter, KilledReplacingWriterLosesNoRecord) {
    FileDes* f = open_keys();
    ShutFile(f);
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(acks[0]);
        FileDes* w = nullptr;
        if (Open("KEYS", &w, 0) != 0) _exit(2);
        for (long n = 1;; ++n) {
            Row row = rows[n % rows.size()];
            row.nr = n % 500 + 1; // after 500 records every write replaces one
            row.l = n;
            put(w, row);
            if (write(acks[1], &n, sizeof n) != sizeof n) _exit(3);
        }
    }
    close(acks[1]);
    long last = 0, n;
    while (last < 1500 && read(acks[0], &n, sizeof n) == sizeof n)
        last = n;
    kill(pid, SIGKILL);
    while (read(acks[0], &n, sizeof n) == sizeof n)
        last = n;
    close(acks[0]);
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ischeck(name().c_str(), false, stdout), ISCHECK_CLEAN);
    f = open_keys();
    EXPECT_EQ(order(f, 1).size(), 500u);
    for (long k = last - 499; k <= last; ++k) {
        set_nr(f, k % 500 + 1);
        ASSERT_EQ(ReadIndex(f, 1, 0), 0);
        // The acknowledged write, or the one after it that the kill may
        // have let through unacknowledged.
        long l = l_long(f, "L", 1);
        EXPECT_TRUE(l == k || (l == k + 500 && l == last + 1)) << "write " << k << " of " << last;
    }
    ShutFile(f);
}

// A file the storage cannot read is reported to the caller, which names
// it and the check to run; it is neither used nor replaced.
TEST_F(IsamAdapter, DamagedFileIsReportedToTheOpener) {
    write_file(name() + ".dat", std::string(4096, 'x'));
    FileDes* f = nullptr;
    EXPECT_EQ(Open("KEYS", &f, 0), DAT_DAMAGED);
    std::ifstream in(name() + ".dat");
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, std::string(4096, 'x'));
}

} // namespace
