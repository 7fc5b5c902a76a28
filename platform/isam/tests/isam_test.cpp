// The kit's calls: key orders, duplicates, positions, replace and delete,
// locks between openers, creation, crash safety and the check tool.
#include "isam/isam.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Record layout used by most tests: a 2-byte INT, a 4-byte LONG, a double,
// a 10-byte text, a group number (INT) and a payload.
constexpr int RECLEN = 64;
constexpr int O_INT = 0, O_LONG = 2, O_DBL = 6, O_TEXT = 14, O_GROUP = 24, O_DATA = 26;

keydesc key_of(short flags, std::initializer_list<keypart> parts) {
    keydesc k{};
    k.k_flags = flags;
    for (const keypart& p : parts)
        k.k_part[k.k_nparts++] = p;
    return k;
}

const keydesc K_INT = key_of(ISNODUPS, {{O_INT, 2, INTTYPE}});
const keydesc K_LONG = key_of(ISDUPS, {{O_LONG, 4, LONGTYPE}});
const keydesc K_DBL = key_of(ISDUPS, {{O_DBL, 8, DOUBLETYPE}});
const keydesc K_TEXT = key_of(ISDUPS, {{O_TEXT, 10, CHARTYPE}});
const keydesc K_GROUP = key_of(ISDUPS, {{O_GROUP, 2, INTTYPE}});

struct Rec {
    char b[RECLEN] = {};
    Rec() = default;
    Rec(int i, int32_t l, double d, const char* text, int group = 0, const char* data = "") {
        set_int(O_INT, i);
        set_long(l);
        std::memcpy(b + O_DBL, &d, 8);
        std::memset(b + O_TEXT, ' ', 10);
        std::memcpy(b + O_TEXT, text, std::min<size_t>(10, std::strlen(text)));
        set_int(O_GROUP, group);
        std::snprintf(b + O_DATA, RECLEN - O_DATA, "%s", data);
    }
    void set_int(int off, int v) {
        b[off] = static_cast<char>((v >> 8) & 0xff);
        b[off + 1] = static_cast<char>(v & 0xff);
    }
    void set_long(int32_t v) {
        for (int i = 0; i < 4; ++i)
            b[O_LONG + i] = static_cast<char>((static_cast<uint32_t>(v) >> (24 - 8 * i)) & 0xff);
    }
    int i() const {
        return static_cast<int16_t>((static_cast<unsigned char>(b[O_INT]) << 8) |
                                    static_cast<unsigned char>(b[O_INT + 1]));
    }
    int32_t l() const {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 8) | static_cast<unsigned char>(b[O_LONG + k]);
        return static_cast<int32_t>(v);
    }
    double d() const {
        double v;
        std::memcpy(&v, b + O_DBL, 8);
        return v;
    }
    std::string text() const { return std::string(b + O_TEXT, 10); }
    std::string data() const { return std::string(b + O_DATA); }
};

class IsamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/isamtestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        name = dir + "/TAB";
        issingleuser = 0;
    }
    void TearDown() override {
        issingleuser = 0;
        fs::remove_all(dir);
    }
    // Builds TAB with the keys given (first is the primary) and keeps it
    // open in the mode given.
    int build(std::initializer_list<keydesc> keys, int mode = ISINOUT + ISMANULOCK) {
        auto it = keys.begin();
        int fd = isbuild(name.c_str(), RECLEN, &*it, ISINOUT + ISEXCLLOCK);
        EXPECT_GE(fd, 0) << iserrno;
        for (++it; it != keys.end(); ++it)
            EXPECT_EQ(isaddindex(fd, &*it), 0) << iserrno;
        EXPECT_EQ(isclose(fd), 0);
        fd = isopen(name.c_str(), mode);
        EXPECT_GE(fd, 0) << iserrno;
        return fd;
    }
    static void write_all(int fd, const std::vector<Rec>& recs) {
        for (const Rec& r : recs)
            ASSERT_EQ(iswrite(fd, r.b), 0) << iserrno;
    }
    // Primary INT values in the order of a key, forwards or backwards.
    static std::vector<int> order(int fd, const keydesc& key, bool backwards = false) {
        Rec r;
        std::vector<int> seen;
        isstart(fd, &key, 0, r.b, ISFIRST);
        int mode = backwards ? ISLAST : ISFIRST;
        while (isread(fd, r.b, mode) == 0) {
            seen.push_back(r.i());
            mode = backwards ? ISPREV : ISNEXT;
        }
        EXPECT_EQ(iserrno, EENDFILE);
        return seen;
    }
    std::string dir, name;
};

TEST_F(IsamTest, KeysSortNumericallyOrBytewise) {
    int fd = build({K_INT, K_LONG, K_DBL, K_TEXT});
    // primary INT, LONG, DOUBLE, text: each column its own order.
    write_all(fd, {Rec(5, -70000, -0.5, "b"), Rec(-3, 2, 1e300, "B"), Rec(300, -1, -1e-300, "\xe4"),
                   Rec(-32768, 70000, 0.0, "a b"), Rec(32767, INT32_MIN, -2.5, " z"),
                   Rec(0, INT32_MAX, 3.25, "ab"), Rec(-1, 0, -0.0 - 1e-9, "A")});
    std::vector<int> by_int = {-32768, -3, -1, 0, 5, 300, 32767};
    EXPECT_EQ(order(fd, K_INT), by_int);
    std::reverse(by_int.begin(), by_int.end());
    EXPECT_EQ(order(fd, K_INT, true), by_int);
    // LONG: INT32_MIN, -70000, -1, 0, 2, 70000, INT32_MAX
    EXPECT_EQ(order(fd, K_LONG), (std::vector<int>{32767, 5, 300, -1, -3, -32768, 0}));
    // DOUBLE: -2.5, -0.5, -1e-9, -1e-300, 0, 3.25, 1e300
    EXPECT_EQ(order(fd, K_DBL), (std::vector<int>{32767, 5, -1, 300, -32768, 0, -3}));
    // Text as unsigned bytes: " z", "A", "B", "a b", "ab", "b", "\xe4"
    EXPECT_EQ(order(fd, K_TEXT), (std::vector<int>{32767, -1, -3, -32768, 0, 5, 300}));
    isclose(fd);
}

TEST_F(IsamTest, DescendingPartAndMultiPartKey) {
    keydesc k = key_of(ISNODUPS, {{O_GROUP, 2, INTTYPE}, {O_INT, 2, INTTYPE + ISDESC}});
    int fd = build({k});
    write_all(
        fd, {Rec(1, 0, 0, "", 2), Rec(2, 0, 0, "", 1), Rec(3, 0, 0, "", 2), Rec(-4, 0, 0, "", 1)});
    EXPECT_EQ(order(fd, k), (std::vector<int>{2, -4, 3, 1}));
    isclose(fd);
}

TEST_F(IsamTest, NegativeZeroFindsZero) {
    int fd = build({K_INT, K_DBL});
    write_all(fd, {Rec(1, 0, 0.0, "")});
    Rec probe(0, 0, -0.0, "");
    ASSERT_EQ(isstart(fd, &K_DBL, 0, probe.b, ISEQUAL), 0);
    ASSERT_EQ(isread(fd, probe.b, ISCURR), 0);
    EXPECT_EQ(probe.i(), 1);
    isclose(fd);
}

TEST_F(IsamTest, DuplicatesInInsertionOrderAndUniquePrimary) {
    int fd = build({K_INT, K_GROUP});
    write_all(fd,
              {Rec(9, 0, 0, "", 7), Rec(4, 0, 0, "", 7), Rec(6, 0, 0, "", 3), Rec(1, 0, 0, "", 7)});
    Rec dup(4, 0, 0, "", 1);
    EXPECT_EQ(iswrite(fd, dup.b), -1);
    EXPECT_EQ(iserrno, EDUPL);
    EXPECT_EQ(order(fd, K_GROUP), (std::vector<int>{6, 9, 4, 1}));
    // ISEQUAL on a duplicate key finds the first of them, ISNEXT the others.
    Rec r(0, 0, 0, "", 7);
    ASSERT_EQ(isstart(fd, &K_GROUP, 0, r.b, ISEQUAL), 0);
    ASSERT_EQ(isread(fd, r.b, ISNEXT), 0);
    EXPECT_EQ(r.i(), 9);
    ASSERT_EQ(isread(fd, r.b, ISNEXT), 0);
    EXPECT_EQ(r.i(), 4);
    isclose(fd);
}

TEST_F(IsamTest, ReadsByKeyAndPosition) {
    int fd = build({K_INT, K_TEXT});
    write_all(fd, {Rec(10, 0, 0, "apple"), Rec(20, 0, 0, "banana"), Rec(30, 0, 0, "cherry")});
    Rec r(20, 0, 0, "");
    ASSERT_EQ(isread(fd, r.b, ISEQUAL), 0);
    EXPECT_EQ(r.text(), "banana    ");
    r = Rec(15, 0, 0, "");
    EXPECT_EQ(isread(fd, r.b, ISEQUAL), -1);
    EXPECT_EQ(iserrno, ENOREC);
    ASSERT_EQ(isread(fd, r.b, ISGTEQ), 0);
    EXPECT_EQ(r.i(), 20);
    ASSERT_EQ(isread(fd, r.b, ISGREAT), 0);
    EXPECT_EQ(r.i(), 30);
    // Past the end: EENDFILE, and ISPREV then gives the last record.
    EXPECT_EQ(isread(fd, r.b, ISNEXT), -1);
    EXPECT_EQ(iserrno, EENDFILE);
    ASSERT_EQ(isread(fd, r.b, ISPREV), 0);
    EXPECT_EQ(r.i(), 30);
    ASSERT_EQ(isread(fd, r.b, ISCURR), 0);
    EXPECT_EQ(r.i(), 30);
    // A partial key: the first three bytes of the text.
    Rec p(0, 0, 0, "banXX");
    ASSERT_EQ(isstart(fd, &K_TEXT, 3, p.b, ISEQUAL), 0);
    ASSERT_EQ(isread(fd, p.b, ISNEXT), 0);
    EXPECT_EQ(p.i(), 20);
    p = Rec(0, 0, 0, "b");
    ASSERT_EQ(isstart(fd, &K_TEXT, 1, p.b, ISGREAT), 0);
    ASSERT_EQ(isread(fd, p.b, ISCURR), 0);
    EXPECT_EQ(p.i(), 30);
    EXPECT_EQ(isstart(fd, &K_DBL, 0, p.b, ISFIRST), -1);
    EXPECT_EQ(iserrno, EBADKEY);
    // Record number order.
    keydesc bynum{};
    ASSERT_EQ(isstart(fd, &bynum, 0, p.b, ISFIRST), 0);
    ASSERT_EQ(isread(fd, p.b, ISNEXT), 0);
    EXPECT_EQ(p.i(), 10);
    EXPECT_EQ(isrecnum, 1);
    isclose(fd);
}

TEST_F(IsamTest, RewriteAndDeleteKeepIndexesInStep) {
    int fd = build({K_INT, K_TEXT});
    write_all(fd, {Rec(1, 0, 0, "one"), Rec(2, 0, 0, "two")});
    Rec r(2, 0, 0, "zwei", 0, "new");
    ASSERT_EQ(isrewrite(fd, r.b), 0);
    Rec probe(0, 0, 0, "two");
    ASSERT_EQ(isstart(fd, &K_TEXT, 0, probe.b, ISEQUAL), -1);
    probe = Rec(0, 0, 0, "zwei");
    ASSERT_EQ(isstart(fd, &K_TEXT, 0, probe.b, ISEQUAL), 0);
    ASSERT_EQ(isread(fd, probe.b, ISCURR), 0);
    EXPECT_EQ(probe.data(), "new");
    Rec none(3, 0, 0, "x");
    EXPECT_EQ(isrewrite(fd, none.b), -1);
    EXPECT_EQ(iserrno, ENOREC);
    EXPECT_EQ(isdelete(fd, none.b), -1);
    EXPECT_EQ(iserrno, ENOREC);
    ASSERT_EQ(isdelete(fd, r.b), 0);
    EXPECT_EQ(order(fd, K_TEXT), std::vector<int>{1});
    EXPECT_EQ(order(fd, K_INT), std::vector<int>{1});
    // The current record: rewrite it with a new primary key, then delete it.
    Rec c(1, 0, 0, "");
    ASSERT_EQ(isstart(fd, &K_INT, 0, c.b, ISFIRST), 0);
    ASSERT_EQ(isread(fd, c.b, ISNEXT), 0);
    c.set_int(O_INT, 5);
    ASSERT_EQ(isrewcurr(fd, c.b), 0);
    EXPECT_EQ(order(fd, K_INT), std::vector<int>{5});
    ASSERT_EQ(isread(fd, c.b, ISFIRST), 0);
    ASSERT_EQ(isdelcurr(fd), 0);
    EXPECT_TRUE(order(fd, K_INT).empty());
    isclose(fd);
}

TEST_F(IsamTest, AddIndexOnFilledFileNeedsExclusiveOpen) {
    int fd = build({K_INT}, ISINOUT + ISEXCLLOCK);
    write_all(fd, {Rec(1, 0, 0, "", 5), Rec(2, 0, 0, "", 5), Rec(3, 0, 0, "", 4)});
    keydesc unique_group = K_GROUP;
    unique_group.k_flags = ISNODUPS;
    EXPECT_EQ(isaddindex(fd, &unique_group), -1);
    EXPECT_EQ(iserrno, EDUPL);
    ASSERT_EQ(isaddindex(fd, &K_GROUP), 0);
    EXPECT_EQ(isaddindex(fd, &K_GROUP), -1);
    EXPECT_EQ(iserrno, EKEXISTS);
    EXPECT_EQ(order(fd, K_GROUP), (std::vector<int>{3, 1, 2}));
    isclose(fd);
    fd = isopen(name.c_str(), ISINOUT + ISMANULOCK);
    EXPECT_EQ(order(fd, K_GROUP), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(isaddindex(fd, &K_TEXT), -1);
    EXPECT_EQ(iserrno, ENOTEXCL);
    isclose(fd);
}

TEST_F(IsamTest, CreationAndOpenErrors) {
    EXPECT_EQ(isopen(name.c_str(), ISINOUT + ISMANULOCK), -1);
    EXPECT_EQ(iserrno, ENOENT);
    keydesc bad = key_of(ISNODUPS, {{60, 8, DOUBLETYPE}});
    EXPECT_EQ(isbuild(name.c_str(), RECLEN, &bad, ISINOUT + ISEXCLLOCK), -1);
    EXPECT_EQ(iserrno, EBADKEY);
    bad = key_of(ISNODUPS, {{0, 3, INTTYPE}});
    EXPECT_EQ(isbuild(name.c_str(), RECLEN, &bad, ISINOUT + ISEXCLLOCK), -1);
    EXPECT_EQ(iserrno, EBADKEY);
    // Until the building opener closes, the file does not exist under its
    // name; then it does, with its indexes.
    int fd = isbuild(name.c_str(), RECLEN, &K_INT, ISINOUT + ISEXCLLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(isaddindex(fd, &K_TEXT), 0);
    EXPECT_FALSE(fs::exists(name + ".dat"));
    EXPECT_TRUE(fs::exists(name + ".idx"));
    ASSERT_EQ(isclose(fd), 0);
    EXPECT_TRUE(fs::exists(name + ".dat"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    EXPECT_EQ(isbuild(name.c_str(), RECLEN, &K_INT, ISINOUT + ISEXCLLOCK), -1);
    EXPECT_EQ(iserrno, EEXIST);
    fd = isopen(name.c_str(), ISINOUT + ISMANULOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(isreclen, RECLEN);
    Rec r;
    EXPECT_EQ(isstart(fd, &K_TEXT, 0, r.b, ISFIRST), 0); // the index is there
    EXPECT_EQ(isstart(fd, &K_TEXT, 0, r.b, ISGTEQ), -1); // the file empty
    EXPECT_EQ(iserrno, ENOREC);
    isclose(fd);
    EXPECT_EQ(isread(fd, r.b, ISFIRST), -1);
    EXPECT_EQ(iserrno, ENOTOPEN);
    // Input-only openers cannot write.
    fd = isopen(name.c_str(), ISINPUT + ISMANULOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(iswrite(fd, Rec(1, 0, 0, "").b), -1);
    EXPECT_EQ(iserrno, ENOTOPEN);
    isclose(fd);
    // Something else under the name is not an ISAM file.
    std::string other = dir + "/OTHER";
    std::FILE* f = std::fopen((other + ".dat").c_str(), "w");
    std::fputs("not a database at all, just some text to fill a page", f);
    std::fclose(f);
    EXPECT_EQ(isopen(other.c_str(), ISINOUT + ISMANULOCK), -1);
    EXPECT_EQ(iserrno, EBADFILE);
}

// A builder that dies before its close leaves no file under the name; the
// next build makes it whole and clears what the dead one left.
TEST_F(IsamTest, BuilderKilledBeforeCloseLeavesNoFile) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = isbuild(name.c_str(), RECLEN, &K_INT, ISINOUT + ISEXCLLOCK);
        _exit(fd >= 0 && isaddindex(fd, &K_TEXT) == 0 ? 0 : 1);
    }
    int status;
    waitpid(pid, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(isopen(name.c_str(), ISINOUT + ISMANULOCK), -1);
    EXPECT_EQ(iserrno, ENOENT);
    int fd = build({K_INT, K_TEXT});
    ASSERT_GE(fd, 0);
    write_all(fd, {Rec(1, 0, 0, "x")});
    isclose(fd);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"TAB.dat", "TAB.idx"}));
}

TEST_F(IsamTest, FileAndRecordLocksBetweenOpeners) {
    int a = build({K_INT});
    write_all(a, {Rec(1, 0, 0, ""), Rec(2, 0, 0, "")});
    int b = isopen(name.c_str(), ISINOUT + ISMANULOCK);
    ASSERT_GE(b, 0);
    EXPECT_EQ(isopen(name.c_str(), ISINOUT + ISEXCLLOCK), -1);
    EXPECT_EQ(iserrno, EFLOCKED);
    Rec ra(1, 0, 0, ""), rb(1, 0, 0, "");
    ASSERT_EQ(isread(a, ra.b, ISEQUAL + ISLOCK), 0);
    EXPECT_EQ(isread(b, rb.b, ISEQUAL + ISLOCK), -1);
    EXPECT_EQ(iserrno, ELOCKED);
    EXPECT_EQ(isread(b, rb.b, ISEQUAL), 0); // plain reads pass locks
    EXPECT_EQ(isrewrite(b, rb.b), -1);
    EXPECT_EQ(iserrno, ELOCKED);
    EXPECT_EQ(isdelete(b, rb.b), -1);
    EXPECT_EQ(iserrno, ELOCKED);
    EXPECT_EQ(isrewrite(a, ra.b), 0); // the holder may change it
    Rec two(2, 0, 0, "");
    EXPECT_EQ(isread(b, two.b, ISEQUAL + ISLOCK), 0); // other records are free
    ASSERT_EQ(isrelease(a), 0);
    EXPECT_EQ(isread(b, rb.b, ISEQUAL + ISLOCK), 0);
    isclose(b); // closing releases
    EXPECT_EQ(isread(a, ra.b, ISEQUAL + ISLOCK), 0);
    isclose(a);
    int x = isopen(name.c_str(), ISINOUT + ISEXCLLOCK);
    ASSERT_GE(x, 0);
    EXPECT_EQ(isopen(name.c_str(), ISINPUT + ISMANULOCK), -1);
    EXPECT_EQ(iserrno, EFLOCKED);
    isclose(x);
}

// A lock given back frees exactly what it covered.  The holder locks some
// records and changes another (which locks that one for the change only) or
// releases its locks; another process then finds locked just the records the
// holder still holds, and the holder's file lock still keeps it from opening
// the file exclusively.
TEST_F(IsamTest, GivenBackLocksFreeExactlyTheirRecords) {
    const struct {
        const char* what;
        std::vector<int> held;
        int changed; // 0: none
        bool release;
        std::vector<bool> locked; // records 1 to 3, as the other process finds them
    } cases[] = {
        {"holds 1, changes 2", {1}, 2, false, {true, false, false}},
        {"holds 2, changes 1", {2}, 1, false, {false, true, false}},
        {"holds 2, changes 3", {2}, 3, false, {false, true, false}},
        {"holds 1 and 3, changes 2", {1, 3}, 2, false, {true, false, true}},
        {"holds 1 and 3, releases", {1, 3}, 0, true, {false, false, false}},
    };
    int a = build({K_INT});
    write_all(a, {Rec(1, 0, 0, ""), Rec(2, 0, 0, ""), Rec(3, 0, 0, "")});
    isclose(a);
    for (const auto& c : cases) {
        a = isopen(name.c_str(), ISINOUT + ISMANULOCK);
        ASSERT_GE(a, 0) << c.what;
        for (int h : c.held) {
            Rec r(h, 0, 0, "");
            ASSERT_EQ(isread(a, r.b, ISEQUAL + ISLOCK), 0) << c.what;
        }
        if (c.changed) {
            Rec r(c.changed, 7, 0, "changed");
            ASSERT_EQ(isrewrite(a, r.b), 0) << c.what << ": " << iserrno;
        }
        if (c.release) ASSERT_EQ(isrelease(a), 0) << c.what;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Bit n-1: record n is locked; bit 3: the file cannot be opened
            // exclusively.
            int found = 0;
            int b = isopen(name.c_str(), ISINOUT + ISMANULOCK);
            if (b < 0) _exit(100);
            for (int n = 1; n <= 3; ++n) {
                Rec r(n, 0, 0, "");
                if (isread(b, r.b, ISEQUAL + ISLOCK) != 0 && iserrno == ELOCKED)
                    found |= 1 << (n - 1);
            }
            isclose(b);
            int x = isopen(name.c_str(), ISINOUT + ISEXCLLOCK);
            if (x < 0 && iserrno == EFLOCKED) found |= 8;
            if (x >= 0) isclose(x);
            _exit(found);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        int found = WEXITSTATUS(status);
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ((found >> (n - 1)) & 1, c.locked[n - 1] ? 1 : 0)
                << c.what << ": record " << n << (c.locked[n - 1] ? " free" : " locked");
        EXPECT_TRUE(found & 8) << c.what << ": the holder's file lock is gone";
        isclose(a);
    }
}

TEST_F(IsamTest, SingleUserTakesNoLocks) {
    int a = build({K_INT}, ISINOUT + ISEXCLLOCK);
    write_all(a, {Rec(1, 0, 0, "")});
    isclose(a);
    issingleuser = 1;
    a = isopen(name.c_str(), ISINOUT + ISEXCLLOCK);
    int b = isopen(name.c_str(), ISINOUT + ISEXCLLOCK);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    Rec r(1, 0, 0, "");
    EXPECT_EQ(isread(a, r.b, ISEQUAL + ISLOCK), 0);
    EXPECT_EQ(isread(b, r.b, ISEQUAL + ISLOCK), 0);
    EXPECT_EQ(isdelete(b, r.b), 0);
    isclose(a);
    isclose(b);
}

// ISNEXT and ISPREV runs read ahead in batches; every change made meanwhile
// shows in the records that follow, whoever made it: another process, another
// opener in this process, or the reader's own opener.
TEST_F(IsamTest, RunsOfReadsSeeEveryChangeMadeMeanwhile) {
    struct Case {
        const char* what;
        bool backwards;
        char change; // i insert, d delete, r rewrite
        int target;
        int changer;           // 0 another process, 1 another opener, 2 the reader's opener
        std::vector<int> then; // the INT keys read after the change
        const char* data;      // payload of the first of them
    };
    const Case cases[] = {
        {"insert ahead", false, 'i', 65, 0, {60, 65, 70}, "d60"},
        {"delete ahead", false, 'd', 70, 0, {60, 80, 90}, "d60"},
        {"rewrite ahead", false, 'r', 60, 0, {60, 70}, "new"},
        {"insert behind", true, 'i', 345, 0, {350, 345, 340}, "d350"},
        {"delete behind", true, 'd', 340, 1, {350, 330}, "d350"},
        {"rewrite behind", true, 'r', 350, 1, {350, 340}, "new"},
        {"insert by own opener", false, 'i', 55, 2, {55, 60}, "new"},
        {"delete by own opener", false, 'd', 60, 2, {70, 80}, "d70"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        int fd = build({K_INT});
        for (int k = 10; k <= 400; k += 10)
            ASSERT_EQ(iswrite(fd, Rec(k, 0, 0, "", 0, ("d" + std::to_string(k)).c_str()).b), 0);
        Rec r;
        isstart(fd, &K_INT, 0, r.b, ISFIRST);
        int mode = c.backwards ? ISLAST : ISFIRST;
        for (int n = 0; n < 5; ++n, mode = c.backwards ? ISPREV : ISNEXT)
            ASSERT_EQ(isread(fd, r.b, mode), 0);
        ASSERT_EQ(r.i(), c.backwards ? 360 : 50);
        auto apply = [&](int w) {
            Rec t(c.target, 0, 0, "", 0, "new");
            if (c.change == 'i') return iswrite(w, t.b);
            if (c.change == 'd') return isdelete(w, t.b);
            return isrewrite(w, t.b);
        };
        if (c.changer == 0) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int w = isopen(name.c_str(), ISINOUT + ISMANULOCK);
                _exit(w >= 0 && apply(w) == 0 ? 0 : 1);
            }
            int status;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else if (c.changer == 1) {
            int w = isopen(name.c_str(), ISINOUT + ISMANULOCK);
            ASSERT_GE(w, 0);
            ASSERT_EQ(apply(w), 0) << iserrno;
            isclose(w);
        } else {
            ASSERT_EQ(apply(fd), 0) << iserrno;
            // A change made by key leaves the position where it was.
            ASSERT_EQ(isread(fd, r.b, ISCURR), 0);
            ASSERT_EQ(r.i(), 50);
        }
        std::vector<int> seen;
        std::string first_data;
        for (size_t n = 0; n < c.then.size(); ++n) {
            ASSERT_EQ(isread(fd, r.b, c.backwards ? ISPREV : ISNEXT), 0) << iserrno;
            seen.push_back(r.i());
            if (n == 0) first_data = r.data();
        }
        EXPECT_EQ(seen, c.then);
        EXPECT_EQ(first_data, c.data);
        isclose(fd);
    }
}

// Long runs in both directions, over many batches, give every record once
// and in order; a record that another opener has locked stops a locking run
// and is read once it is free, not skipped.
TEST_F(IsamTest, LongRunsAndLockedRecordsInARun) {
    int fd = build({K_INT, K_GROUP});
    std::vector<int> keys;
    for (int k = 1; k <= 1500; ++k) {
        ASSERT_EQ(iswrite(fd, Rec(k, 0, 0, "", k % 7).b), 0);
        keys.push_back(k);
    }
    EXPECT_EQ(order(fd, K_INT), keys);
    std::vector<int> back(keys.rbegin(), keys.rend());
    EXPECT_EQ(order(fd, K_INT, true), back);
    std::vector<int> by_group = keys;
    std::stable_sort(by_group.begin(), by_group.end(), [](int a, int b) { return a % 7 < b % 7; });
    EXPECT_EQ(order(fd, K_GROUP), by_group);

    int other = isopen(name.c_str(), ISINOUT + ISMANULOCK);
    ASSERT_GE(other, 0);
    Rec held(30, 0, 0, "");
    ASSERT_EQ(isread(other, held.b, ISEQUAL + ISLOCK), 0);
    Rec r;
    isstart(fd, &K_INT, 0, r.b, ISFIRST);
    for (int mode = ISFIRST; r.i() != 29 || mode == ISFIRST; mode = ISNEXT)
        ASSERT_EQ(isread(fd, r.b, mode + ISLOCK), 0);
    EXPECT_EQ(isread(fd, r.b, ISNEXT + ISLOCK), -1);
    EXPECT_EQ(iserrno, ELOCKED);
    ASSERT_EQ(isrelease(other), 0);
    ASSERT_EQ(isread(fd, r.b, ISNEXT + ISLOCK), 0);
    EXPECT_EQ(r.i(), 30);
    ASSERT_EQ(isread(fd, r.b, ISNEXT), 0);
    EXPECT_EQ(r.i(), 31);
    isclose(other);
    isclose(fd);
}

// The resident size of the process, in kB.
long resident_kb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, rss = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
        std::fclose(f);
    }
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

// A server keeps one file open for its lifetime while the file grows and
// is read through again and again; what the process keeps resident of the
// file must not grow with it.
TEST_F(IsamTest, ResidentSizeStaysBoundedAsAnOpenFileGrows) {
    constexpr int LEN = 1024, ROUND = 500, ROUNDS = 16;
    const keydesc key = key_of(ISNODUPS, {{0, 4, LONGTYPE}});
    int fd = isbuild(name.c_str(), LEN, &key, ISINOUT + ISEXCLLOCK);
    ASSERT_GE(fd, 0) << iserrno;
    ASSERT_EQ(isclose(fd), 0);
    fd = isopen(name.c_str(), ISINOUT + ISMANULOCK);
    ASSERT_GE(fd, 0) << iserrno;
    std::vector<char> rec(LEN, 'x');
    long base = 0, peak = 0;
    int32_t n = 0;
    for (int round = 1; round <= ROUNDS; ++round) {
        for (int i = 0; i < ROUND; ++i) {
            ++n;
            for (int b = 0; b < 4; ++b)
                rec[b] = static_cast<char>(static_cast<uint32_t>(n) >> (24 - 8 * b));
            ASSERT_EQ(iswrite(fd, rec.data()), 0) << iserrno;
        }
        // Onto the file itself, as the checkpoints of a long run put them.
        ASSERT_EQ(isflush(fd), 0);
        int seen = 0;
        isstart(fd, &key, 0, rec.data(), ISFIRST);
        for (int mode = ISFIRST; isread(fd, rec.data(), mode) == 0; mode = ISNEXT)
            ++seen;
        ASSERT_EQ(seen, n);
        (round == 1 ? base : peak) = std::max(round == 1 ? base : peak, resident_kb());
    }
    isclose(fd);
    EXPECT_GT(fs::file_size(name + ".dat"), 8u << 20);
    EXPECT_LT(peak - base, 2048) << "kB resident: " << base << " with " << ROUND
                                 << " records, " << peak << " with " << n;
}

// A child writes records one by one and reports each acknowledged write on
// a pipe; it is killed mid-stream.  Every acknowledged record must be there
// afterwards and the check tool must find the file clean.
TEST_F(IsamTest, KilledWriterLosesNoAcknowledgedWrite) {
    int fd = build({K_INT, K_LONG, K_TEXT});
    isclose(fd);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipefd[0]);
        int w = isopen(name.c_str(), ISINOUT + ISMANULOCK);
        for (int i = 1; w >= 0 && i < 30000; ++i) {
            Rec r(i, i * 7, i * 0.5, std::to_string(i % 97).c_str(), 0, "payload");
            if (iswrite(w, r.b) != 0) _exit(3);
            if (i % 3 == 0) { // replace some, delete some
                r.set_long(-i);
                if (isrewrite(w, r.b) != 0) _exit(4);
            }
            if (write(pipefd[1], &i, sizeof i) != sizeof i) _exit(5);
        }
        _exit(6);
    }
    close(pipefd[1]);
    int last = 0, got;
    while (last < 2000 && read(pipefd[0], &got, sizeof got) == sizeof got)
        last = got;
    kill(pid, SIGKILL);
    while (read(pipefd[0], &got, sizeof got) == sizeof got)
        last = got;
    close(pipefd[0]);
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended early with " << WEXITSTATUS(status);
    ASSERT_GE(last, 2000);

    std::string cmd = std::string(DCHECK_PATH) + " " + name + " >" + dir + "/dcheck.log";
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    fd = isopen(name.c_str(), ISINOUT + ISMANULOCK);
    ASSERT_GE(fd, 0);
    for (int i = 1; i <= last; ++i) {
        Rec r(i, 0, 0, "");
        ASSERT_EQ(isread(fd, r.b, ISEQUAL), 0) << "record " << i;
        EXPECT_EQ(r.l(), i % 3 == 0 ? -i : i * 7);
    }
    isclose(fd);
}

class DcheckTest : public IsamTest {
  protected:
    int dcheck(const std::string& args, std::string* output = nullptr) {
        std::string log = dir + "/dcheck.log";
        int rc = std::system((std::string(DCHECK_PATH) + " " + args + " >" + log).c_str());
        if (output) {
            output->clear();
            std::FILE* f = std::fopen(log.c_str(), "r");
            char buf[512];
            while (f && std::fgets(buf, sizeof buf, f))
                *output += buf;
            if (f) std::fclose(f);
        }
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    void sql(const std::string& text) {
        sqlite3* db;
        ASSERT_EQ(sqlite3_open((name + ".dat").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
};

TEST_F(DcheckTest, FindsAndRebuildsDamagedIndexes) {
    int fd = build({K_INT, K_TEXT});
    write_all(fd, {Rec(1, 0, 0, "a"), Rec(2, 0, 0, "b"), Rec(3, 0, 0, "c")});
    isclose(fd);
    std::string out;
    EXPECT_EQ(dcheck(name, &out), 0);
    EXPECT_NE(out.find("clean"), std::string::npos) << out;
    // An index entry lost and one pointing to a record that is gone.
    sql("DELETE FROM ix2 WHERE r = 2; INSERT INTO ix1 VALUES (x'8009', 99);");
    EXPECT_EQ(dcheck(name, &out), 1);
    EXPECT_NE(out.find("index 1: 0 entries missing, 1 entries wrong"), std::string::npos) << out;
    EXPECT_NE(out.find("index 2: 1 entries missing, 0 entries wrong"), std::string::npos) << out;
    EXPECT_NE(out.find("DAMAGED"), std::string::npos);
    EXPECT_EQ(dcheck("-b " + name, &out), 0);
    EXPECT_NE(out.find("indexes rebuilt"), std::string::npos) << out;
    EXPECT_EQ(dcheck(name), 0);
    fd = isopen(name.c_str(), ISINOUT + ISMANULOCK);
    EXPECT_EQ(order(fd, K_TEXT), (std::vector<int>{1, 2, 3}));
    isclose(fd);
}

// A page of an index overwritten: SQLite's own check finds it, the index
// cannot even be dropped, and -b writes the records into a fresh file.
TEST_F(DcheckTest, RewritesAFileWithADestroyedIndexPage) {
    int fd = build({K_INT, K_TEXT});
    std::vector<Rec> recs;
    for (int i = 1; i <= 300; ++i)
        recs.emplace_back(i, i, i, ("t" + std::to_string(i % 7)).c_str(), 0, "data");
    write_all(fd, recs);
    isclose(fd);
    sqlite3* db;
    ASSERT_EQ(sqlite3_open((name + ".dat").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'ix2'", -1,
                                 &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    long root = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::FILE* f = std::fopen((name + ".dat").c_str(), "r+b");
    ASSERT_EQ(std::fseek(f, (root - 1) * 4096, SEEK_SET), 0);
    std::string junk(512, '\xee');
    junk[0] = 0x0d;
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
    std::string out;
    EXPECT_EQ(dcheck(name, &out), 1);
    EXPECT_NE(out.find("storage: "), std::string::npos) << out;
    EXPECT_EQ(dcheck("-b " + name, &out), 0);
    EXPECT_NE(out.find("file rewritten from its records"), std::string::npos) << out;
    EXPECT_EQ(dcheck(name), 0);
    fd = isopen(name.c_str(), ISINOUT + ISMANULOCK);
    std::vector<int> by_text = order(fd, K_TEXT);
    EXPECT_EQ(by_text.size(), 300u);
    Rec r(150, 0, 0, "");
    ASSERT_EQ(isstart(fd, &K_INT, 0, r.b, ISEQUAL), 0);
    ASSERT_EQ(isread(fd, r.b, ISCURR), 0);
    EXPECT_EQ(r.l(), 150);
    EXPECT_EQ(iswrite(fd, Rec(301, 0, 0, "new").b), 0);
    isclose(fd);
}

TEST_F(DcheckTest, DamageItCannotRepair) {
    int fd = build({K_INT});
    write_all(fd, {Rec(1, 0, 0, "a"), Rec(2, 0, 0, "b")});
    isclose(fd);
    // Two records with one primary key, and a record of the wrong length.
    sql("UPDATE rec SET d = (SELECT d FROM rec WHERE r = 1) WHERE r = 2;"
        "INSERT INTO rec VALUES (7, x'0102');");
    std::string out;
    EXPECT_EQ(dcheck("-b " + name, &out), 1);
    EXPECT_NE(out.find("have the same key"), std::string::npos) << out;
    EXPECT_NE(out.find("record 7 has 2 bytes"), std::string::npos) << out;
    // Not checked at all: missing, in use, not ours.
    EXPECT_EQ(dcheck(dir + "/NONE", &out), 2);
    fd = isopen(name.c_str(), ISINPUT + ISMANULOCK);
    EXPECT_EQ(dcheck(name, &out), 2);
    EXPECT_NE(out.find("in use"), std::string::npos) << out;
    isclose(fd);
    sql("DROP TABLE isam_meta");
    EXPECT_EQ(dcheck(name, &out), 2);
    EXPECT_NE(out.find("not an ISAM file"), std::string::npos) << out;
}

} // namespace
