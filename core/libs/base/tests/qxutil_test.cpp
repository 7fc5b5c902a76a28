// Strings, files, pipes, checks and the server status file.
#include "base/qxutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A fresh directory per test, removed afterwards.
class TempDir : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/qxutilXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // The error_code form reports a failed removal without throwing, so cleanup cannot throw a
        // filesystem error out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Paths built here are absolute, so they stay valid after a derived fixture has changed the
    // working directory.
    std::string p(const std::string& name) const { return dir + "/" + name; }
    void put(const std::string& name, const std::string& data) const {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before put returns. Existing content is replaced.
        std::ofstream(p(name), std::ios::binary) << data;
    }
    // A missing file also reads as an empty string, so tests that care about the difference ask
    // exists as well.
    std::string get(const std::string& name) const {
        std::ifstream in(p(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const std::string& name) const { return fs::exists(p(name)); }
};

// The same, with the working directory inside it (server.sta lives there).
class InTempDir : public TempDir {
  protected:
    std::string old;
    void SetUp() override {
        TempDir::SetUp();
        // The old directory has to be read before chdir, since TearDown needs it to get back.
        old = fs::current_path();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        // Leave the directory before the base class deletes it. Otherwise the process would stay
        // in a removed directory and current_path would fail in the next test's SetUp.
        EXPECT_EQ(chdir(old.c_str()), 0);
        TempDir::TearDown();
    }
};

// The zone applies to the whole process and stays set after the test, so each test with fixed
// Berlin times calls this itself. tzset makes the C time functions pick up the new value.
void berlin() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
}

// Because 131 is odd, each run of 256 bytes holds every byte value once: 7, 138, 13 and so on. The
// data therefore includes zero bytes, newlines and bytes above 127, which a copy that treats it as
// text would damage.
std::string binary_sample(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return s;
}

} // namespace

// ---------------------------------------------------------------- strings

TEST(Strings, BoundedCopies) {
    char dst[16];
    // The filler makes a missing terminator visible: after ten copied characters, dst[10] must
    // have become zero or the comparison would run on into the Z characters.
    std::memset(dst, 'Z', sizeof dst);
    my_strncpy(dst, "abcdefghijkl", 10);
    EXPECT_STREQ(dst, "abcdefghij");
    my_strncpy(dst, "ab", 10);
    EXPECT_STREQ(dst, "ab");

    setenv("QX_UTIL_TEST_VAR", "0123456789abc", 1);
    // The length counts characters without the terminator, so 5 needs six bytes of room. An unset
    // variable must give an empty string and not leave the earlier text in dst.
    EXPECT_STREQ(my_getenv("QX_UTIL_TEST_VAR", 5, dst), "01234");
    unsetenv("QX_UTIL_TEST_VAR");
    EXPECT_STREQ(my_getenv("QX_UTIL_TEST_VAR", 5, dst), "");

    char buf[32];
    EXPECT_EQ(my_sprintf(buf, "%d-%s", 7, "x"), buf);
    EXPECT_STREQ(buf, "7-x");
}

TEST(Strings, Unquote) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {" \"abc\"", "abc"},    {"'abc'  ", "abc"}, {"\t'a b'\t", "a b"},
        {"\"abc'", "\"abc'"},   // quotes do not match: unchanged
        {"  \"abc", "  \"abc"}, // leading blanks kept when unchanged
        {"\"", "\""},           // one quote alone
        {"\"\"", ""},           {"plain", "plain"}, {"", ""},
    };
    char dst[64];
    for (auto& c : cases) {
        EXPECT_STREQ(unquote(c.in, dst), c.out) << c.in;
        // With a null destination the result comes back in storage that the caller does not
        // supply. That form is limited to 1000 characters, as the 1500-character input below
        // shows.
        EXPECT_STREQ(unquote(c.in, nullptr), c.out) << c.in;
    }
    EXPECT_EQ(unquote(nullptr, dst), nullptr);
    std::string big(1500, 'q');
    EXPECT_EQ(std::strlen(unquote(big.c_str(), nullptr)), 1000u);
}

TEST(Strings, NumbersAndBits) {
    long v = 5;
    // Leading blanks are skipped and parsing stops at the first character that is no digit, so
    // trailing text is no error. With no digits at all the call returns 0 and also sets the value
    // to 0.
    EXPECT_EQ(str2long("  -123x", &v), 1);
    EXPECT_EQ(v, -123);
    EXPECT_EQ(str2long("x1", &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(hex2long("1a2B", &v), 1);
    EXPECT_EQ(v, 0x1a2b);
    v = 5;
    EXPECT_EQ(hex2long("zz", &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_STREQ(long2dez(-42), "-42");
    EXPECT_STREQ(long2dezu(4000000000UL), "4000000000");
    // The result is padded with blanks to eight places and shows 32 bits, so -1 gives eight f
    // digits even where long has 64 bits.
    EXPECT_STREQ(long2hex(255), "      ff");
    EXPECT_STREQ(long2hex(-1), "ffffffff");
    char fn[16];
    // 6699 is 1*4096 + 10*256 + 2*16 + 11, hence the digits 1, a, 2, b.
    EXPECT_STREQ(long2fn(6699, fn), "1a2b");

    char t1[] = "abc  \t\n";
    // The return value points at the last character kept, here the c at index 2, not at the new
    // terminator.
    EXPECT_EQ(trailspacestrip(t1), t1 + 2);
    EXPECT_STREQ(t1, "abc");
    char t2[] = "   ";
    // When nothing is left, the result lies one before the buffer and must not be dereferenced.
    // The comparison uses integers because forming t2 - 1 as a pointer is itself undefined.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(trailspacestrip(t2)),
              reinterpret_cast<uintptr_t>(t2) - 1);
    EXPECT_STREQ(t2, "");

    EXPECT_EQ(Maximum(3, -4), 3);
    EXPECT_EQ(Minimum(3, -4), -4);
    EXPECT_EQ(bit_i(0), 1UL);
    EXPECT_EQ(bit_i(31), 0x80000000UL);
    unsigned long w = 0;
    bit_set(&w, 30, 1);
    bit_set(&w, 3, 1);
    // Bit 30 contributes 0x40000000 and bit 3 contributes 8. Clearing bit 30 later must leave the
    // 8 alone.
    EXPECT_EQ(w, 0x40000008UL);
    EXPECT_EQ(bit_test(w, 30), 1);
    bit_set(&w, 30, 0);
    EXPECT_EQ(bit_test(w, 30), 0);
    EXPECT_EQ(w, 8UL);

    char line[] = "abc-Zx\xe4";
    upperline(line);
    // The byte 0xe4 is a letter in some 8-bit character sets, yet it has to pass through
    // unchanged, just like the hyphen.
    EXPECT_STREQ(line, "ABC-ZX\xe4");
    EXPECT_EQ(char2jn('j'), 1);
    EXPECT_EQ(char2jn('Y'), 1);
    EXPECT_EQ(char2jn('n'), 0);
    EXPECT_EQ(j_n(1), 'J');
    EXPECT_EQ(j_n(0), 'N');
    EXPECT_STREQ(bool_string(1), "true");
    EXPECT_STREQ(ok_string(0), "not ok");
}

TEST_F(TempDir, WriteLongAndShortAreLittleEndian) {
    FILE* f = std::fopen(p("le").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WriteLong(f, 0x12345678L), 1);
    EXPECT_EQ(WriteShort(f, 0xABCD), 1);
    std::fclose(f);
    // The long takes four bytes in the file whatever its size in memory, lowest byte first,
    // followed by two for the short: six in all.
    EXPECT_EQ(get("le"), std::string("\x78\x56\x34\x12\xcd\xab", 6));
}

// ---------------------------------------------------------------- files

// What a program said last: the last line with more than blanks, from the
// file's last 4 KB, control bytes as blanks, cut to the room given.
TEST_F(TempDir, LastTextLine) {
    struct Case {
        std::string text, expect;
        // The room counts characters without the terminator, so a caller's buffer needs one byte
        // more. The default of 100 fits well inside the 201 bytes used below.
        size_t room = 100;
    } cases[] = {
        {"Port = 27005\nbind: port 27005/udp in use\n", "bind: port 27005/udp in use"},
        {"first\nlast without end", "last without end"},
        {"said\n\n  \n\t\n", "said"},
        {"a\x1b[2Jb\x07\n", "a [2Jb "},
        {"0123456789\n", "01234", 5},
        {"", ""},
        {"\n\n", ""},
        {std::string(10000, 'x') + "\nend of a long output\n", "end of a long output"},
        {"only line, longer than the 4 KB looked at: " + std::string(5000, 'y') + "\n",
         std::string(100, 'y')},
    };
    for (const Case& c : cases) {
        std::FILE* f = std::fopen(p("out").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), f);
        std::fclose(f);
        char got[201];
        EXPECT_EQ(last_text_line(p("out").c_str(), got, c.room), got);
        EXPECT_EQ(std::string(got), c.expect) << c.text.substr(0, 40);
    }
    char got[10] = "old";
    // A file that cannot be opened gives an empty string and overwrites the old text. The room of
    // 9 plus the terminator just fills the ten bytes.
    EXPECT_STREQ(last_text_line(p("missing").c_str(), got, 9), "");
}

TEST_F(TempDir, WholeFilesAndBlocks) {
    std::string data = binary_sample(20000);
    int ok = 0;
    wr_file(p("f").c_str(), static_cast<long>(data.size()), data.data(), &ok);
    ASSERT_EQ(ok, 1);
    struct stat st;
    ASSERT_EQ(stat(p("f").c_str(), &st), 0);
    // The file is created readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    long len = 0;
    char* buf = nullptr;
    // rd_file allocates the buffer and the caller releases it with free. The length comes back
    // separately because the data may contain zero bytes.
    rd_file(p("f").c_str(), &len, &buf, &ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), data);
    std::free(buf);
    rd_file(p("missing").c_str(), &len, &buf, &ok);
    EXPECT_EQ(ok, 0);
    // buf still held the freed address before this call, so a failed read has to reset it to null.
    EXPECT_EQ(buf, nullptr);

    long count = 0;
    // A length of 0 with a null buffer asks for the file size, which comes back in count.
    rd_block(p("f").c_str(), 0, 0, nullptr, &count, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(count, 20000);
    char part[100];
    // Reading 100 bytes at 19950 of 20000 reaches the end after 50. A short read still counts as
    // success, so callers have to look at count.
    rd_block(p("f").c_str(), 19950, 100, part, &count, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(count, 50);
    EXPECT_EQ(std::string(part, 50), data.substr(19950));
    rd_block(p("missing").c_str(), 0, 0, nullptr, &count, &ok);
    EXPECT_EQ(ok, 0);

    // Three bytes are overwritten in place at offsets 10 to 12, and the file must not be truncated
    // behind them.
    wr_block(p("f").c_str(), 10, 3, "XYZ", &ok);
    EXPECT_EQ(ok, 1);
    data.replace(10, 3, "XYZ");
    EXPECT_EQ(get("f"), data);
    wr_block(p("new").c_str(), 10, 3, "XYZ", &ok); // not created at an offset
    EXPECT_EQ(ok, 0);
    EXPECT_FALSE(exists("new"));
    // Offset 0 may create the file, unlike the offset of 10 just above.
    wr_block(p("new").c_str(), 0, 3, "abc", &ok);
    EXPECT_EQ(ok, 1);
    ap_file(p("new").c_str(), 2, "de", &ok);
    EXPECT_EQ(ok, 1);
    ap_file(p("app").c_str(), 2, "de", &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(get("new"), "abcde");
    EXPECT_EQ(get("app"), "de");
}

TEST_F(TempDir, CopiesMovesLinksDeletes) {
    // Sizes around the block sizes of both copies.
    for (size_t n : {0ul, 1ul, 8191ul, 8192ul, 16384ul, 32768ul, 100001ul}) {
        std::string data = binary_sample(n);
        put("src", data);
        int ok = 0;
        cp_file(p("src").c_str(), p("cp").c_str(), &ok);
        EXPECT_EQ(ok, 1) << n;
        EXPECT_EQ(get("cp"), data) << n;
        EXPECT_EQ(Copy_File(p("src").c_str(), p("Copy").c_str()), 0) << n;
        EXPECT_EQ(get("Copy"), data) << n;
    }
    // ok starts at 1 so that the 0 expected next has to come from the failed copy.
    int ok = 1;
    cp_file(p("missing").c_str(), p("cp").c_str(), &ok);
    EXPECT_EQ(ok, 0);
    errno = 0;
    // Copy_File reports failure by its return value and leaves the reason in errno, which was
    // cleared first so that an old value cannot pass.
    EXPECT_EQ(Copy_File(p("missing").c_str(), p("Copy").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    put("a", "A");
    EXPECT_EQ(Move_File(p("a").c_str(), p("b").c_str()), 0);
    // The first move took the source away, so repeating it must fail.
    EXPECT_NE(Move_File(p("a").c_str(), p("b").c_str()), 0);
    mv_file(p("b").c_str(), p("c").c_str(), &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(ln_file(p("c").c_str(), p("d").c_str(), &ok), 1);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(ln_file(p("c").c_str(), p("d").c_str(), &ok), 0); // exists already
    EXPECT_EQ(get("d"), "A");
    EXPECT_EQ(Exist_File(p("d").c_str()), 1);
    rm_file(p("d").c_str(), &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(Exist_File(p("d").c_str()), 0);
    ok = 0;
    rm_file(p("d").c_str(), &ok); // missing counts as deleted
    EXPECT_EQ(ok, 1);
    // Kill_File reports a missing file as an error, where rm_file accepts it.
    EXPECT_NE(Kill_File(p("d").c_str()), 0);
    EXPECT_EQ(Kill_File(p("c").c_str()), 0);
}

TEST_F(TempDir, KeepBackupFile) {
    put("new", "N");
    put("old", "O");
    // The first file takes the place of the second and its own name disappears. Success returns 1,
    // not 0.
    EXPECT_EQ(KeepBackupFile(p("new").c_str(), p("old").c_str()), 1);
    EXPECT_EQ(get("old"), "N");
    EXPECT_FALSE(exists("new"));
    put("new", "M");
    EXPECT_EQ(KeepBackupFile(p("new").c_str(), p("none").c_str()), 1); // no old file
    EXPECT_EQ(get("none"), "M");
    testing::internal::CaptureStderr();
    EXPECT_EQ(KeepBackupFile(p("gone").c_str(), p("x").c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "can't rename " + p("gone") + " to " + p("x") + ", errno=2\n");
    // A target that cannot be removed (a non-empty directory) stops it.
    fs::create_directories(p("dirto/sub"));
    put("new", "K");
    testing::internal::CaptureStderr();
    EXPECT_EQ(KeepBackupFile(p("new").c_str(), p("dirto").c_str()), 0);
    err = testing::internal::GetCapturedStderr();
    // Error 21 is EISDIR, which Linux gives for unlinking a directory. The new file must survive
    // this failure under its own name, as the next check shows.
    EXPECT_EQ(err, "can't remove " + p("dirto") + ", errno=21\n");
    EXPECT_EQ(get("new"), "K");
}

TEST_F(TempDir, LinkToLogging) {
    fs::create_directory(p("logging"));
    put("log1", "one");
    put("logging/cur", "stale");
    // LinkToLogging finds the logging directory below FAXROOT, so the variable has to point at the
    // test directory before the call.
    setenv("FAXROOT", dir.c_str(), 1);
    EXPECT_EQ(LinkToLogging(p("log1").c_str(), "cur"), 0);
    EXPECT_EQ(get("logging/cur"), "one");
    // A count of two proves that the stale entry was replaced by a hard link to the log and not by
    // a copy.
    EXPECT_EQ(fs::hard_link_count(p("log1")), 2u);
}

// The working directory is the test directory so that any file a shell might create from these
// patterns would land where the checks look for it.
TEST_F(InTempDir, KillMultipleRunsNoShell) {
    put("1a2b.1a", "x");
    put("1a2b.2a", "x");
    put("1a2c.1a", "x");
    put("a;touch pwned1", "x");
    put("b$(touch pwned2)", "x");
    fs::create_directory(p("1a2b.dir"));

    // The pattern also matches the directory 1a2b.dir, which has to be skipped without turning the
    // result into an error.
    EXPECT_EQ(Kill_Multiple(p("1a2b.*").c_str()), 0);
    EXPECT_FALSE(exists("1a2b.1a"));
    EXPECT_FALSE(exists("1a2b.2a"));
    EXPECT_TRUE(exists("1a2c.1a"));
    EXPECT_TRUE(exists("1a2b.dir")); // directories are not files to delete

    // Shell syntax in the pattern is just part of the names.
    EXPECT_EQ(Kill_Multiple(p("a;touch pwned1").c_str()), 0);
    EXPECT_EQ(Kill_Multiple(p("b$(touch pwned2)").c_str()), 0);
    EXPECT_EQ(Kill_Multiple((p("nothing") + "`touch pwned3`*").c_str()), 0); // no match
    EXPECT_EQ(Kill_Multiple("x; touch pwned4"), 0); // relative, in the working directory
    EXPECT_FALSE(exists("a;touch pwned1"));
    EXPECT_FALSE(exists("b$(touch pwned2)"));
    for (const char* f : {"pwned1", "pwned2", "pwned3", "pwned4"})
        EXPECT_FALSE(exists(f)) << f;
    EXPECT_TRUE(exists("1a2c.1a"));
}

// ---------------------------------------------------------------- pipes

TEST_F(TempDir, PipesWithArgumentVector) {
    // Reading: the argument reaches the program verbatim, no shell expands it.
    const char* const echo_argv[] = {"printf", "%s", "a;b $(touch x) `y` *", nullptr};
    FILE* f = nullptr;
    int ok = 0;
    ASSERT_EQ(open_pipe_argv(&f, echo_argv, 0, &ok), 1);
    ASSERT_EQ(ok, 1);
    char buf[128] = {0};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    EXPECT_EQ(std::string(buf, n), "a;b $(touch x) `y` *");
    // close_pipe returns the program's status, sets ok from it and clears the caller's stream
    // variable.
    EXPECT_EQ(close_pipe(&f, &ok), 0);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(f, nullptr);

    // Writing: the stream feeds the program's input.
    std::string out = p("tee out");
    const char* const tee_argv[] = {"tee", out.c_str(), nullptr};
    ASSERT_EQ(open_pipe_argv(&f, tee_argv, 1, &ok), 1);
    std::fputs("line 1\nline 2\n", f);
    std::fflush(f);
    // tee also writes to our stdout; that is fine for the test log.
    close_pipe(&f, &ok);
    EXPECT_EQ(ok, 1);
    // The file can be compared only after close_pipe, when tee has seen the end of its input and
    // finished.
    EXPECT_EQ(get("tee out"), "line 1\nline 2\n");

    // A failing program and a missing one.
    const char* const false_argv[] = {"false", nullptr};
    // A program that starts and then fails still opens normally, so its failure shows up at close.
    // A program that does not exist is reported by the open call itself.
    ASSERT_EQ(open_pipe_argv(&f, false_argv, 0, &ok), 1);
    EXPECT_NE(close_pipe(&f, &ok), 0);
    EXPECT_EQ(ok, 0);
    const char* const none_argv[] = {"qx-no-such-program-here", nullptr};
    EXPECT_EQ(open_pipe_argv(&f, none_argv, 0, &ok), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(f, nullptr);

    // No pipe at all is fine to close.
    ok = 0;
    EXPECT_EQ(close_pipe(&f, &ok), 0);
    EXPECT_EQ(ok, 1);
}

TEST(Pipes, AdministratorCommandLine) {
    FILE* f = nullptr;
    int ok = 0;
    // Unlike the vector form, this one hands the text to a shell, so the semicolon separates two
    // commands and both outputs arrive in one stream.
    ASSERT_EQ(open_pipe(&f, "echo hi; echo there", 0, &ok), 1);
    char buf[64] = {0};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    EXPECT_EQ(std::string(buf, n), "hi\nthere\n");
    close_pipe(&f, &ok);
    EXPECT_EQ(ok, 1);
    // The shell ends with status 3, which close_pipe has to turn into ok = 0 while still clearing
    // the stream.
    ASSERT_EQ(open_pipe(&f, "exit 3", 1, &ok), 1);
    close_pipe(&f, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(f, nullptr);
}

TEST_F(TempDir, OpenReadWriteText) {
    FILE* f = nullptr;
    int ok = 0;
    EXPECT_EQ(OpenWrite(&f, p("t").c_str(), &ok), 1);
    ASSERT_TRUE(fileopenc(f));
    std::fputs("hello\n", f);
    EXPECT_EQ(TellText(f), 6);
    // Reopening the same variable on another path.
    EXPECT_EQ(OpenRead(&f, p("t").c_str(), &ok), 1);
    // The text written above can be read only if reopening first flushed the earlier stream,
    // because nothing here closed it.
    char buf[16];
    ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "hello\n");
    EXPECT_EQ(SeekText(f, 1), 1);
    EXPECT_EQ(std::fgetc(f), 'e');
    CloseText(&f);
    EXPECT_FALSE(fileopenc(f));
    CloseText(&f); // twice is harmless
    EXPECT_EQ(OpenRead(&f, p("missing").c_str(), &ok), 0);
    EXPECT_EQ(ok, 0);
    // A 300-character name exceeds the usual limit of 255, so opening must fail and not create a
    // file under a shortened name.
    std::string longpath = dir + "/" + std::string(300, 'n');
    EXPECT_EQ(OpenWrite(&f, longpath.c_str(), &ok), 0); // never a cut path
}

// ---------------------------------------------------------------- checks

TEST(Checks, IdCharacters) {
    // The high bytes are tested at the edges of their range: 129 and 254 are legal, 128 and 255
    // are not. Where char is signed these values are negative, which the check must cope with.
    struct {
        char c;
        int legal;
    } cases[] = {
        {'a', 1},
        {'Z', 1},
        {'0', 1},
        {'#', 1},
        {'+', 1},
        {'-', 1},
        {'.', 1},
        {'_', 1},
        {'/', 0},
        {'\\', 0},
        {' ', 0},
        {'*', 0},
        {'\0', 0},
        {static_cast<char>(128), 0},
        {static_cast<char>(129), 1},
        {static_cast<char>(254), 1},
        {static_cast<char>(255), 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(legal_id_char(c.c), c.legal) << static_cast<int>(c.c);
    EXPECT_EQ(legal_id_str(""), 1);
    EXPECT_EQ(legal_id_str("user.1_x"), 1);
    // The slash makes this illegal, since dots alone are allowed.
    EXPECT_EQ(legal_id_str("../etc"), 0);
}

TEST(Checks, Owners) {
    EXPECT_EQ(LegalUser("meier", "meier"), 1);
    // The first argument is the owner and the second the user who asks. FAXADM is accepted for
    // another owner's items.
    EXPECT_EQ(LegalUser("meier", "FAXADM"), 1);
    EXPECT_EQ(LegalUser("meier", "mueller"), 0);
    EXPECT_EQ(LegalUser("abcdefghij1", "abcdefghij2"), 1); // compared on 10 characters
    char msg[128] = "x: ";
    EXPECT_EQ(LegalUserMsg("meier", "mueller", msg), 0);
    // The message is appended to what msg already holds, so the caller must pass a terminated
    // string with room to spare. A legal user adds nothing, as the second call shows.
    EXPECT_STREQ(msg, "x: illegal user mueller (owner meier), ");
    EXPECT_EQ(LegalUserMsg("meier", "meier", msg), 1);
    EXPECT_STREQ(msg, "x: illegal user mueller (owner meier), ");
}

TEST(Checks, StationIds) {
    struct {
        const char* tsi;
        int valid;
        const char* msg;
    } cases[] = {
        {"1234", 0, "TSI too short, "},
        {"+49 89 1234567", 1, ""},
        {"<Fax> abc 12", 1, ""},
        {"+49-89/12;3", 0, "illegal char \"-/;\", "},
    };
    for (auto& c : cases) {
        char msg[128] = "";
        EXPECT_EQ(check_tsi_valid(c.tsi, msg), c.valid) << c.tsi;
        EXPECT_STREQ(msg, c.msg) << c.tsi;
    }
    // Equal numbers score 1000, and a number found inside a longer one scores less. Without a
    // shared run of at least three digits the score is 0.
    struct {
        const char* a;
        const char* b;
        int score;
    } matches[] = {
        {"+49 89 1234567", "1234567", 791},
        {"1234567", "1234567", 1000},
        {"0891234", "+49 89 1234", 803}, // run "891234": 3000 / 8 + 3000 / 7
        {"12 45 78", "124578", 1000},    // blanks do not break a run
        {"123456", "654321", 0},         // no common run of 3 digits
        {"12ab", "12", 0},               // fewer than 3 digits
        {"", "123", 0},
    };
    for (auto& m : matches)
        EXPECT_EQ(check_tsi_match(m.a, m.b), m.score) << m.a << " / " << m.b;
}

TEST(Checks, QxAssert) {
    qx_assert(1, "never");
    // The message takes its text from errno, so errno is set right before the check. EXPECT_EXIT
    // runs the failing call in a child process, because it ends the process with code 13.
    errno = ENOENT;
    EXPECT_EXIT(qx_assert(0, "opening x"), testing::ExitedWithCode(13),
                "opening x: No such file or directory\n!!!\nProgram terminated\n");
}

// ---------------------------------------------------------------- names, times, settings

TEST(Times, NightTariffStart) {
    berlin();
    // On a weekday, times from 08:00:00 up to but not including 18:00 move to 18:00 the same day:
    // 1797318000 is 08:00, and 36000 seconds later is 1797354000. One second before 08:00 stays as
    // it is, and so does a Saturday morning.
    struct {
        long t;
        long want;
        const char* what;
    } cases[] = {
        {1797670800, 1797670800, "Saturday 10:00 unchanged"},
        {1797353940, 1797354000, "Tuesday 17:59 -> 18:00"},
        {1797325200, 1797354000, "Tuesday 10:00 -> 18:00"},
        {1797317999, 1797317999, "Tuesday 07:59:59 unchanged"},
        {1797318000, 1797354000, "Tuesday 08:00:00 -> 18:00"},
        {1797354000, 1797354000, "Tuesday 18:00 unchanged"},
        {1797354001, 1797354001, "Tuesday 18:00:01 unchanged"},
        {1784025240, 1784044800, "summer Tuesday 12:34 -> 18:00"},
    };
    for (auto& c : cases)
        EXPECT_EQ(to_nacht(c.t), c.want) << c.what;
    // Months count from 1 and years from 1900, so 24, 12, 109 is 24 December 2009, where 18:00 in
    // Berlin is 17:00 UTC. The July date below comes out at 16:00 UTC, so summer time is applied
    // according to the date.
    EXPECT_EQ(Time2Long(24, 12, 109, 18, 0, 0, 4), 1261674000);
    EXPECT_EQ(Time2Long(14, 7, 126, 18, 0, 0, 0), 1784044800);
    EXPECT_EQ(GetTimeOffset(), 0);
    EXPECT_EQ(odf_tz_offset(), 0);
    // The two clock readings happen one after the other and may fall into different seconds.
    EXPECT_LE(std::labs(jetzt() - static_cast<long>(std::time(nullptr))), 1);
}

TEST(Settings, ProcessWide) {
    setdebuglevel(5);
    EXPECT_EQ(getdebuglevel(), 5);
    EXPECT_EQ(debuglevel, 5);
    // The level is shared by the whole process, so it is put back to 0 for the tests that follow.
    setdebuglevel(0);
    int out = 7;
    EXPECT_EQ(set_dtablesize(200, &out), 34);
    EXPECT_EQ(out, 0);
    errno = ENOENT;
    EXPECT_STREQ(GetSysErrMsg(), "errno: 2, msg text: 'No such file or directory'");
    ResetSysErr();
    EXPECT_EQ(errno, 0);
    EXPECT_STREQ(nl_str(), "\n");
}

TEST(Settings, LocalHostName) {
    // The first call keeps its answer: LOCALHOSTNAME cut to 35 characters.
    std::string name(40, 'h');
    // This works only if nothing in the process has asked for the host name earlier, because a
    // later change of the variable has no effect.
    setenv("LOCALHOSTNAME", name.c_str(), 1);
    EXPECT_EQ(std::string(localhostname()), name.substr(0, 35));
    setenv("LOCALHOSTNAME", "other", 1);
    EXPECT_EQ(std::string(localhostname()), name.substr(0, 35));
}

TEST_F(TempDir, DevelopLogoId) {
    setenv("FAXROOT", dir.c_str(), 1);
    EXPECT_STREQ(GetDevelopLogoId(), "");
    fs::create_directory(p("config"));
    put("config/develop.logo", "devlogo12345678\nsecond\n");
    // Just the first line counts, cut to ten characters.
    EXPECT_STREQ(GetDevelopLogoId(), "devlogo123");
    put("config/develop.logo", "dev\r\n");
    // The file is read again on each call, so the new content shows at once. Both the carriage
    // return and the newline are stripped.
    EXPECT_STREQ(GetDevelopLogoId(), "dev");
}

// ---------------------------------------------------------------- server status file

TEST_F(InTempDir, StatusFileRoundTrip) {
    berlin();
    unsigned pid = 0;
    long t = 0;
    int state = -1;
    // No status file exists yet, which the reader reports as 12, apart from the codes for bad
    // contents.
    EXPECT_EQ(read_ss_file(&pid, &t, &state), 12);
    // The loop relies on the state constants being consecutive from SS_STOPPED to SS_CONVERTING.
    for (int s = SS_STOPPED; s <= SS_CONVERTING; ++s) {
        long before = jetzt();
        ASSERT_EQ(write_ss_file(s), 0);
        ASSERT_EQ(read_ss_file(&pid, &t, &state), 0);
        EXPECT_EQ(pid, static_cast<unsigned>(getpid()));
        EXPECT_GE(t, before);
        EXPECT_LE(t, jetzt());
        EXPECT_EQ(state, s);
    }
    // An unknown state is refused with 10 before the file is touched: the text checked at the end
    // still names the last state of the loop.
    EXPECT_EQ(write_ss_file(5), 10);
    // Only the status file remains: no temporary file is left behind.
    int files = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        EXPECT_EQ(e.path().filename(), "server.sta");
        ++files;
    }
    EXPECT_EQ(files, 1);
    std::string text = get("server.sta");
    // The twelve characters are the ten of the word and the newline on either side, so the state
    // stands alone on the last line.
    EXPECT_EQ(text.substr(text.size() - 12), "\nconverting\n");
}

TEST_F(InTempDir, StatusFileBadContents) {
    berlin();
    // The file holds the process number, the local time and the state word, one per line, and the
    // final newline may be missing. A missing line or an unreadable number or time gives 13, while
    // a third line with an empty or unknown word gives 14.
    struct {
        const char* text;
        int rc;
    } cases[] = {
        {"123\n 5. 3.09  8:05:00\nrunning\n", 0},
        {"123\n 5. 3.09  8:05:00\nresync", 0},
        {"123\n 5. 3.09  8:05:00\nbogus\n", 14},
        {"123\n 5. 3.09  8:05:00\n\n", 14},
        {"123\n 5. 3.09  8:05:00\n", 13},
        {"123\n", 13},
        {"", 13},
        {"abc\n 5. 3.09  8:05:00\nrunning\n", 13},
        {"123\nyesterday\nrunning\n", 13},
    };
    for (auto& c : cases) {
        put("server.sta", c.text);
        unsigned pid = 0;
        long t = 0;
        int state = -1;
        EXPECT_EQ(read_ss_file(&pid, &t, &state), c.rc) << c.text;
        // With 14 the first two lines were good, so their values are delivered even though the
        // call fails. 5 March 2009, 8:05 in Berlin is 07:05 UTC, or 1236236700.
        if (c.rc != 13) {
            EXPECT_EQ(pid, 123u) << c.text;
            EXPECT_EQ(t, 1236236700) << c.text;
        }
        if (c.rc == 0) {
            EXPECT_TRUE(state == SS_RUNNING || state == SS_RESYNC) << c.text;
        } else {
            // The state must keep the caller's -1 on both kinds of failure.
            EXPECT_EQ(state, -1) << c.text;
        }
    }
}

TEST_F(InTempDir, StatusFileReaderNeverSeesHalfAFile) {
    // One complete file has to exist before the race starts, or the reader could get 12 for a
    // missing file.
    ASSERT_EQ(write_ss_file(SS_RUNNING), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(write_ss_file(i % 2 ? SS_RUNNING : SS_RESYNC), 0);
        done = true;
    });
    int reads = 0;
    while (!done) {
        unsigned pid;
        long t;
        int state;
        // A file caught empty or half written would give 13 or 14, so demanding 0 on each read
        // shows that the writer replaces the file in one step.
        ASSERT_EQ(read_ss_file(&pid, &t, &state), 0);
        ++reads;
    }
    // The writer uses local variables by reference and the test directory, so it has to end before
    // either goes away.
    writer.join();
    // Without at least one read during the writes the test would have proved nothing.
    EXPECT_GT(reads, 0);
}
