// Time texts, line readers, scanner and the small helpers beside them.
#include "base/timetext.h"
#include "base/qxassert.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// All expected values below are local times of Berlin (CET/CEST).
class TimeText : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
};

std::string zs(long t) {
    char buf[ZEIT_LEN];
    return ZeitString(t, buf);
}

long today_at(int h, int m, int s) {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return static_cast<long>(mktime(&tm));
}

FILE* mem(const char* text) {
    // fmemopen on a copy: the readers never write, but the API wants char*.
    static char buf[4096];
    std::strncpy(buf, text, sizeof buf - 1);
    return fmemopen(buf, std::strlen(buf), "r");
}

} // namespace

TEST_F(TimeText, ZeitStringForms) {
    struct {
        long t;
        const char* text;
    } cases[] = {
        {1236236700, " 5. 3.09  8:05:00"}, // blank-padded day, month and hour
        {1261674000, "24.12.09 18:00:00"},
        {1246442400, " 1. 7.09 12:00:00"}, // summer time
        {946681199, "31.12.99 23:59:59"},
        {0, " 1. 1.70  1:00:00"},
        {2147397247, "18. 1.38  4:14:07"},
        {2147483647, "18. 1.38  4:14:07"}, // clamped to one day before the end
        {2147397248, "18. 1.38  4:14:07"},
        {-1, "illegal time"},
        {-100000, "illegal time"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(zs(c.t), c.text) << c.t;
        if (c.t >= 0) {
            EXPECT_EQ(zs(c.t).size(), 17u);
        }
    }
}

TEST_F(TimeText, Str2ZeitAccepts) {
    struct {
        const char* text;
        long t;
    } cases[] = {
        {"24.12.09 18", 1261674000},
        {"24.12.09 18:", 1261674000},
        {"24.12.09 18:00", 1261674000},
        {"24.12.09 18:00:", 1261674000},
        {"24.12.09 18:00:00", 1261674000},
        {"24.12.2009 18:00:00", 1261674000}, // four-digit year counts modulo 100
        {" 5. 3.09  8:05:00", 1236236700},   // the padded form reads back
        {"31.12.99 23:59:59", 946681199},    // 99 -> 1999
        {"1.1.00 0", 946681200},             // 00 -> 2000
        {"31.12.69 12", -46800},             // 69 -> 1969
        {"1.1.37 12:00", 2114420400},        // 37 -> 2037
        {"32.1.09 0", 1233442800},           // day normalised: 1 February
        {"", 0},
    };
    for (auto& c : cases) {
        long t = 12345;
        EXPECT_EQ(str2zeit(c.text, &t), 1) << c.text;
        EXPECT_EQ(t, c.t) << c.text;
    }
}

TEST_F(TimeText, Str2ZeitTimeOfToday) {
    struct {
        const char* text;
        int h, m, s;
    } cases[] = {
        {"12", 12, 0, 0},      {"12:", 12, 0, 0},        {"12:30", 12, 30, 0},
        {"12:30:", 12, 30, 0}, {"12:30:15", 12, 30, 15},
    };
    for (auto& c : cases) {
        long t = 0;
        ASSERT_EQ(str2zeit(c.text, &t), 1) << c.text;
        EXPECT_EQ(t, today_at(c.h, c.m, c.s)) << c.text;
    }
}

TEST_F(TimeText, Str2ZeitRejects) {
    const char* bad[] = {
        "12.30",                // a point after the hour
        "24.12.09",             // a date alone
        "24.12.09 ",            // a date and a blank
        "1:2:3:4",              // four numbers joined by colons
        "12:30:00x",            // something after the second
        "24.12.09 18:00:00:00", // something after the second of the date form
        "24-12-09 18",          // wrong date separators
        "24.12.09 18.30",       // wrong time separator
        "abc",                  // no number at all
        "   ",                  // blanks only
        "1.1.68 12:00",         // 2068 lies beyond the 32-bit time range
    };
    for (const char* text : bad) {
        long t = 777;
        EXPECT_EQ(str2zeit(text, &t), 0) << text;
        EXPECT_EQ(t, 777) << text;
    }
}

TEST_F(TimeText, RoundTripAcrossTheYear) {
    // Every 7 hours through 2009 (summer time change included), except the
    // hour that occurs twice at the end of summer time.
    for (long t = 1230764400; t < 1262300400; t += 7 * 3600 + 13) {
        struct tm tm;
        time_t tt = t;
        localtime_r(&tt, &tm);
        if (tm.tm_mon == 9 && tm.tm_mday >= 25 && tm.tm_hour == 2) continue;
        long back = 0;
        ASSERT_EQ(str2zeit(zs(t).c_str(), &back), 1) << zs(t);
        EXPECT_EQ(back, t) << zs(t);
    }
}

TEST_F(TimeText, TimestampAndSprintf) {
    int d, mo, y, h, mi, s, wd;
    timestampc(1236236700, &d, &mo, &y, &h, &mi, &s, &wd);
    EXPECT_EQ(d, 5);
    EXPECT_EQ(mo, 3);
    EXPECT_EQ(y, 109);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(mi, 5);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(wd, 4); // Thursday

    char buf[32];
    EXPECT_STREQ(sprintf_time(buf, 1, 1236236700), "1236236700");
    EXPECT_STREQ(sprintf_time(buf, 0, 1236236700), " 5. 3.09  8:05:00");
    EXPECT_STREQ(sprintf_time(buf, 0, 0), "");
    EXPECT_STREQ(sprintf_time(buf, 1, 0), "0");

    long out = 0;
    long now = timec(&out);
    EXPECT_EQ(now, out);
    EXPECT_LE(std::labs(utTimeCurrent() - now), 1);
}

TEST(LineReaders, StringWidthCutAndStrip) {
    FILE* f = mem("123456789012345\nnext  \t\r\n\nlast");
    ASSERT_NE(f, nullptr);
    char text[11];
    ASSERT_EQ(frdline_s(f, 10, text), 1);
    EXPECT_STREQ(text, "1234567890");
    ASSERT_EQ(frdline_s(f, 10, text), 1);
    EXPECT_STREQ(text, "next"); // trailing blanks, tab and CR removed
    ASSERT_EQ(frdline_s(f, 10, text), 1);
    EXPECT_STREQ(text, ""); // an empty line is a success
    ASSERT_EQ(frdline_s(f, 10, text), 1);
    EXPECT_STREQ(text, "last"); // a last line without newline
    EXPECT_EQ(frdline_s(f, 10, text), 0);
    fclose(f);
}

TEST(LineReaders, TypedValues) {
    FILE* f = mem("x and more\n\n65535\n-42\n4000000000\nDeadBeef\nff\n1ff\nzz\n"
                  " 5. 3.09  8:05:00\n\n1236236700\n\n24.12.09 18\n12.30\n");
    ASSERT_NE(f, nullptr);
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    char c = '?';
    ASSERT_EQ(frdline_c(f, &c), 1);
    EXPECT_EQ(c, 'x');
    ASSERT_EQ(frdline_c(f, &c), 1);
    EXPECT_EQ(c, '\0');
    unsigned short hu = 0;
    ASSERT_EQ(frdline_hu(f, &hu), 1);
    EXPECT_EQ(hu, 65535);
    int d = 0;
    ASSERT_EQ(frdline_d(f, &d), 1);
    EXPECT_EQ(d, -42);
    unsigned long lu = 0;
    ASSERT_EQ(frdline_lu(f, &lu), 1);
    EXPECT_EQ(lu, 4000000000UL);
    unsigned long lx = 0;
    ASSERT_EQ(frdline_lx(f, &lx), 1);
    EXPECT_EQ(lx, 0xdeadbeefUL);
    unsigned char b = 7;
    ASSERT_EQ(frdline_bx(f, &b), 1);
    EXPECT_EQ(b, 0xff);
    b = 7;
    EXPECT_EQ(frdline_bx(f, &b), 0); // 1ff does not fit a byte
    EXPECT_EQ(b, 7);
    d = 99;
    EXPECT_EQ(frdline_d(f, &d), 0); // zz
    EXPECT_EQ(d, 99);
    long t = 5;
    ASSERT_EQ(frdline_zeit(f, &t), 1);
    EXPECT_EQ(t, 1236236700);
    ASSERT_EQ(frdline_zeit(f, &t), 1);
    EXPECT_EQ(t, 0); // empty line
    ASSERT_EQ(frdline_time(f, 1, &t), 1);
    EXPECT_EQ(t, 1236236700);
    t = 5;
    ASSERT_EQ(frdline_time(f, 1, &t), 1);
    EXPECT_EQ(t, 0);
    ASSERT_EQ(frdline_time(f, 0, &t), 1);
    EXPECT_EQ(t, 1261674000);
    t = 5;
    EXPECT_EQ(frdline_time(f, 0, &t), 0); // 12.30
    EXPECT_EQ(t, 5);
    EXPECT_EQ(frdline_d(f, &d), 0); // end of stream
    EXPECT_EQ(frdline_c(f, &c), 0);
    fclose(f);
}

TEST(Scanner, ExampleLine) {
    const char* line = "abc12 'x y' 0FFH 17B 19B ,";
    struct {
        int kind;
        const char* text;
        int32_t value;
        char ch;
    } want[] = {
        {SCAN_NAME, "ABC12", 0, 0},    {SCAN_STRING, "x y", 0, 0}, {SCAN_NUMBER, nullptr, 255, 0},
        {SCAN_NUMBER, nullptr, 15, 0}, {SCAN_ERROR, "19B", 0, 0},  {SCAN_CHAR, nullptr, 0, ','},
        {SCAN_END, nullptr, 0, 0},
    };
    int pos = 1;
    ScanToken tok;
    for (auto& w : want) {
        ASSERT_EQ(scan(line, &pos, &tok), w.kind) << "at " << pos;
        EXPECT_EQ(tok.kind, w.kind);
        if (w.text) {
            EXPECT_STREQ(tok.text, w.text);
        }
        if (w.kind == SCAN_NUMBER) {
            EXPECT_EQ(tok.value, w.value);
        }
        if (w.kind == SCAN_CHAR) {
            EXPECT_EQ(tok.ch, w.ch);
        }
    }
    EXPECT_EQ(scan(line, &pos, &tok), SCAN_END); // stays at the end
}

TEST(Scanner, NumbersQuotesAndNames) {
    struct {
        const char* line;
        int kind;
        int32_t value;
        const char* text;
        int next; // position after the token
    } cases[] = {
        {"2147483647", SCAN_NUMBER, 2147483647, "2147483647", 11},
        {"2147483648", SCAN_ERROR, 0, "2147483648", 11},
        {"7FFFFFFFH", SCAN_NUMBER, 2147483647, nullptr, 10},
        {"80000000H", SCAN_ERROR, 0, nullptr, 10},
        {"0ffh", SCAN_NUMBER, 255, "0FFH", 5},
        {"12AB", SCAN_ERROR, 0, "12AB", 5},
        {"1BB", SCAN_ERROR, 0, "1BB", 4},
        {"42,", SCAN_NUMBER, 42, "42", 3},
        {"  \"a 'b'\" x", SCAN_STRING, 0, "a 'b'", 10},
        {"'open", SCAN_ERROR, 0, nullptr, 6},
        {"name_2", SCAN_NAME, 0, "NAME", 5},
        {"", SCAN_END, 0, nullptr, 1},
        {"   ", SCAN_END, 0, nullptr, 4},
    };
    for (auto& c : cases) {
        int pos = 1;
        ScanToken tok;
        EXPECT_EQ(scan(c.line, &pos, &tok), c.kind) << c.line;
        if (c.kind == SCAN_NUMBER) {
            EXPECT_EQ(tok.value, c.value) << c.line;
        }
        if (c.text) {
            EXPECT_STREQ(tok.text, c.text) << c.line;
        }
        EXPECT_EQ(pos, c.next) << c.line;
    }
    // Names and quoted texts keep at most 80 characters.
    std::string longname(100, 'a');
    int pos = 1;
    ScanToken tok;
    ASSERT_EQ(scan(longname.c_str(), &pos, &tok), SCAN_NAME);
    EXPECT_EQ(std::strlen(tok.text), 80u);
    EXPECT_EQ(pos, 101);
    std::string quoted = "'" + std::string(90, 'q') + "'";
    pos = 1;
    ASSERT_EQ(scan(quoted.c_str(), &pos, &tok), SCAN_STRING);
    EXPECT_EQ(std::strlen(tok.text), 80u);
    EXPECT_EQ(pos, 93);
}

TEST(SmallHelpers, FloatString) {
    struct {
        double x;
        const char* text;
    } cases[] = {
        {-2.5, "-2.500000000"},
        {0.0, "0.000000000"},
        {1.25, "1.250000000"},
        {123456.000000001, "123456.000000001"},
        {2.9999999999, "2.999999999"},
        {2147483646.5, "2147483646.500000000"},
        {2147483647.0, "*****************"},
        {-3e12, "-*****************"},
    };
    for (auto& c : cases)
        EXPECT_STREQ(float_string_f(c.x), c.text) << c.x;
    // The largest double below 3: its fraction plus one rounds to 2.0.
    EXPECT_STREQ(float_string_f(std::nextafter(3.0, 0.0)), "2.999999999");
}

TEST(SmallHelpers, Misc) {
    char buf[32];
    char* end = add_str(buf, "ab");
    end = add_str(end, "cd");
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(end, buf + 4);
    int v = 9;
    EXPECT_EQ(boolp(&v), 9);
    EXPECT_EQ(boolp(nullptr), 0);
    EXPECT_EQ(utPctGetChar(0), 'a');
    EXPECT_EQ(utPctGetChar(13), 'n');
    const char* banner = copyright_str();
    ASSERT_GT(std::strlen(banner), 1u);
    EXPECT_EQ(banner[std::strlen(banner) - 1], '\n');
}

TEST(SmallHelpersDeath, MlppAssertAborts) {
    errno = 2;
    EXPECT_DEATH(mlpp_assert(1 + 1 == 3), "Failed assertion `1 \\+ 1 == 3' at line [0-9]+ of "
                                          "`.*timetext_test.cpp'\n\\(errno = 2\\): ");
}

// Free-space test on a tmpfs of our own: needs root for the mount.
class FileSystemSpace : public ::testing::Test {
  protected:
    std::string dir;
    bool mounted = false;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        char tmpl[] = "/tmp/qxfsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4m") != 0) {
            int e = errno;
            rmdir(dir.c_str());
            dir.clear();
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(e);
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) umount2(dir.c_str(), MNT_DETACH);
        if (!dir.empty()) rmdir(dir.c_str());
    }

    // Grows the fill file until at most `percent` of the blocks are free.
    void fill_to(double percent) {
        std::string path = dir + "/fill";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(fd, 0);
        std::string block(4096, 'x');
        for (;;) {
            struct statvfs st;
            ASSERT_EQ(statvfs(dir.c_str(), &st), 0);
            if (100.0 * st.f_bavail / st.f_blocks <= percent) break;
            ASSERT_EQ(write(fd, block.data(), block.size()), 4096);
        }
        close(fd);
    }
};

TEST_F(FileSystemSpace, Thresholds) {
    EXPECT_EQ(test_filesystem(dir.c_str()), 0);
    fill_to(3.0);
    EXPECT_EQ(test_filesystem(dir.c_str()), 72);
    EXPECT_EQ(test_filesystem((dir + "/fill").c_str()), 72); // a file on that disk
    fill_to(1.0);
    EXPECT_EQ(test_filesystem(dir.c_str()), 73);
}

TEST(FileSystemSpaceNoMount, UnaskablePath) {
    EXPECT_EQ(test_filesystem("/nonexistent/qx/path"), 37);
    EXPECT_NE(test_filesystem("."), 37);
}
