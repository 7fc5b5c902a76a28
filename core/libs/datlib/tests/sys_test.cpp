#include "datlib/dat_sys.h"

#include "datlib/dat_env.h"
#include "base/termsignal.h"

#include "textdb_maker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string bytes(const char* p, int n) {
    return std::string(p, n);
}

TEST(RecordBuffer, BigEndianStores) {
    char b[32] = {};
    BStoreInt(258, b, 0, 1);
    EXPECT_EQ(bytes(b, 2), std::string("\x01\x02", 2));
    BStoreInt(-2, b, 4, 2); // element 2 of a field at offset 4
    EXPECT_EQ(bytes(b + 6, 2), std::string("\xff\xfe", 2));
    EXPECT_EQ(BLoadInt(b, 4, 2), -2);
    BStoreInt(40000, b, 0, 1); // cut to 16 bits
    EXPECT_EQ(BLoadInt(b, 0, 1), 40000 - 65536);

    BStoreLong(0x01020304, b, 8, 1);
    EXPECT_EQ(bytes(b + 8, 4), std::string("\x01\x02\x03\x04", 4));
    BStoreLong(-2, b, 8, 2);
    EXPECT_EQ(bytes(b + 12, 4), std::string("\xff\xff\xff\xfe", 4));
    EXPECT_EQ(BLoadLong(b, 8, 2), -2);
    EXPECT_EQ(BLoadLong(b, 8, 1), 0x01020304);

    BStoreReal(1.0, b, 16, 1); // REAL stays a little-endian double
    EXPECT_EQ(bytes(b + 16, 8), std::string("\0\0\0\0\0\0\xf0\x3f", 8));
    EXPECT_DOUBLE_EQ(BLoadReal(b, 16, 1), 1.0);

    char c[16] = {};
    BStoreChar('x', c, 2, 3);
    EXPECT_EQ(BLoadChar(c, 2, 3), 'x');
    EXPECT_EQ(c[4], 'x');
    BStoreStr("abcd", c, 0, 2, 3); // element 2 of 3-byte strings: bytes 3..5
    EXPECT_EQ(bytes(c + 3, 3), "abc");
    char out[4] = {'-', '-', '-', '-'};
    BLoadStr(out, c, 0, 2, 3);
    EXPECT_EQ(bytes(out, 4), "abc-"); // no terminator written
}

TEST(Conversions, IntAndRealTexts) {
    char s[256];
    IntToStr(s, 42, 5);
    EXPECT_STREQ(s, "   42");
    IntToStr(s, 123456, 3);
    EXPECT_STREQ(s, "123456");
    IntToStr(s, 7, 1000); // capped at a library string
    EXPECT_EQ(strlen(s), 249u);

    struct Case {
        double value;
        const char* want;
    } cases[] = {
        {2.5, "2.5"},
        {1.0 / 3, "0.33333"},
        {123456.789, "123456.789"},
        {2e11, "200000000000"},
        {-0.5, "-0.5"},
        {1e-7, "0"},
        {0, "0"},
        {100, "100"},
    };
    for (const Case& c : cases) {
        RealToStr(s, c.value);
        EXPECT_STREQ(s, c.want) << c.value;
    }
    RealToStr(s, 1e300); // far too wide: cut, not overrun
    EXPECT_EQ(strlen(s), 249u);
}

TEST(Conversions, Rounding) {
    struct Case {
        double value;
        int n;
        double want;
    } cases[] = {
        {2.5, 0, 3},     {-2.5, 0, -3}, {0.5 - 0.5e-9, 0, 1}, {1.005, 2, 1.01},
        {2.449, 1, 2.4}, {-0.04, 1, 0}, {123.456, 2, 123.46}, {0.4, 0, 0},
    };
    for (const Case& c : cases) {
        double r = 99;
        RoundReal(&r, c.value, c.n);
        EXPECT_DOUBLE_EQ(r, c.want) << c.value << " to " << c.n;
    }
}

TEST(Conversions, StrToNumbers) {
    char s[256] = "  42abc";
    EXPECT_EQ(StrToInt(s), 42);
    strcpy(s, "-70000");
    EXPECT_EQ(StrToLongint(s), -70000);
    strcpy(s, "2.5x");
    EXPECT_DOUBLE_EQ(StrToReal(s), 2.5);
    strcpy(s, "none");
    EXPECT_EQ(StrToInt(s), 0);
    EXPECT_DOUBLE_EQ(StrToReal(s), 0);
}

TEST(CharacterSets, IbmAndGermanAscii) {
    char out[64];
    CONVERT_Ascii2Ibm(out, "a[b");
    EXPECT_EQ(bytes(out, 4), std::string("a\x8e"
                                         "b\0",
                                         4));
    CONVERT_Ascii2Ibm(out, "@\\]{|}~\x7f\x05\x01");
    EXPECT_EQ(std::string(out), "\x15\x99\x9a\x84\x94\x81\xe1\xb0\xae.");

    CONVERT_Ibm2Ascii(out, "\x15\x84\x94\x81\x8e\x99\x9a\xe1\xb0\xae\xc4");
    EXPECT_EQ(std::string(out), "@{|}[\\]~\x7f\x05-");
    CONVERT_Ibm2Ascii(out, "[]{|}\\~x\xff");
    EXPECT_EQ(std::string(out), "<>(!*\\~x.");
}

TEST(Files, KillAndRename) {
    std::string dir = make_temp_dir();
    std::string a = dir + "/a", b = dir + "/b";
    write_file(a, "first");
    write_file(b, "second");
    EXPECT_EQ(RenameAFile(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(read_file(b), "first");
    struct stat st;
    EXPECT_NE(stat(a.c_str(), &st), 0);
    // Onto itself the file stays as it is.
    EXPECT_EQ(RenameAFile(b.c_str(), b.c_str()), 0);
    EXPECT_EQ(read_file(b), "first");
    // A new name that cannot be made leaves the old file in place.
    EXPECT_EQ(RenameAFile(b.c_str(), (dir + "/no/such/dir").c_str()), -1);
    EXPECT_EQ(read_file(b), "first");
    EXPECT_EQ(KillAFile(b.c_str()), 0);
    EXPECT_EQ(KillAFile(b.c_str()), -1);
    rm_tree(dir);
}

TEST(Environment, GetEnvStr) {
    char s[256] = "old";
    setenv("QX_DATLIB_PROBE", "value", 1);
    GetEnvStr("QX_DATLIB_PROBE", s);
    EXPECT_STREQ(s, "value");
    unsetenv("QX_DATLIB_PROBE");
    GetEnvStr("QX_DATLIB_PROBE", s);
    EXPECT_STREQ(s, "");
}

TEST(Clock, SystemZeitAndFormats) {
    SystemZeitRec t{};
    SystemZeit(&t);
    EXPECT_GE(t.year, 2024);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
    EXPECT_TRUE(t.weekday >= 0 && t.weekday <= 6);
    char d[128], h[128];
    GetCurDateTime(d, h, "%Y", "%H:%M");
    EXPECT_EQ(atoi(d), t.year);
    EXPECT_EQ(strlen(h), 5u);
}

TEST(Memory, Blocks) {
    void* p = AllocMem(16);
    ASSERT_NE(p, nullptr);
    StringFill(static_cast<char*>(p), 16, 'z');
    char copy[16];
    CopyMem(p, copy, 16);
    EXPECT_EQ(bytes(copy, 16), std::string(16, 'z'));
    ReleaseMem(&p, 16);
    EXPECT_EQ(p, nullptr);
}

TEST(MemoryDeath, CheckedSizes) {
    void* none = nullptr;
    void* block = malloc(4);
    char buffer[4];
    EXPECT_DEATH(AllocMem(0), "sysmgmt: trying to allocate 0 bytes");
    EXPECT_DEATH(AllocMem(1L << 62), "sysmgmt: allocmem failed");
    EXPECT_DEATH(ReleaseMem(&none, 4), "sysmgmt: trying to free pointer to NIL");
    EXPECT_DEATH(ReleaseMem(&block, 0), "sysmgmt: trying to free 0 bytes");
    EXPECT_DEATH(CopyMem(buffer, buffer, 0), "sysmgmt: trying to copy 0 bytes");
    free(block);
}

TEST(ProgramEndDeath, ExitCodes) {
    EXPECT_EXIT(stop_(), ::testing::ExitedWithCode(99), "");
    EXPECT_EXIT(Exit(), ::testing::ExitedWithCode(0), "");
    EXPECT_DEATH(Abort(), "");
    EXPECT_DEATH(err___(34), "sysmgmt: allocmem failed");
    // The terminate signal runs the library's end (outside the handler,
    // while the program goes on), then exits with 1.
    EXPECT_EXIT(
        {
            dat_endprog_hook = [] { fputs("library ended\n", stderr); };
            InitSignalHandler();
            raise(SIGTERM);
            for (;;)
                pause();
        },
        ::testing::ExitedWithCode(1), "library ended");
}

TEST(Misc, SmallHelpers) {
    EXPECT_EQ(b_and_(6, 3), 2);
    EXPECT_EQ(b_or_(6, 3), 7);
    EXPECT_EQ(b_not_(0), -1);
    EXPECT_DOUBLE_EQ(floor_(-1.5), -2);
    int x = 0;
    EXPECT_EQ(addr_(&x), &x);
    EXPECT_EQ(CallProc([] { return 7; }), 7);
    testing::internal::CaptureStdout();
    startmessage_();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "opening database ...\n");
}

} // namespace

namespace {

int hook_fd = -1;
void note_hook() {
    // Where the end runs: the process's main thread is the one the
    // handler interrupts.
    char where = gettid() == getpid() ? 'm' : 't';
    ssize_t ignored = write(hook_fd, &where, 1);
    (void)ignored;
}

// The data library's handler never runs the program's end inside the
// signal: a program without a watching loop is ended in order by a thread
// of its own; one with such a loop keeps its watch and ends from there.
TEST(SignalHandler, TerminateNeverRunsTheEndInsideTheHandler) {
    for (bool watched : {false, true}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            hook_fd = fds[1];
            if (watched) term_signal_watch();
            dat_endprog_hook = note_hook;
            InitSignalHandler();
            kill(getpid(), SIGTERM);
            for (int i = 0; i < 50; i++)
                usleep(20000);
            _exit(term_signal_pending() ? 0 : 20);
        }
        close(fds[1]);
        char where = '-';
        if (read(fds[0], &where, 1) != 1) where = '-';
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "watched " << watched;
        if (watched) {
            EXPECT_EQ(where, '-') << "the loop ends the program, not the library";
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            EXPECT_EQ(where, 't');
            EXPECT_EQ(WEXITSTATUS(status), 1);
        }
    }
}

} // namespace
