/*
 * Runs the textdb build, diff and dump programs as separate processes and checks their exit
 * status, their messages and the databases they write. The fixture gives each test a temporary
 * directory; build() compiles a source there into the database "db", entries() reads that back in
 * this process through the ndbm calls, and files_left() tells whether a failed build left its
 * files. Tests that need other names or separate output streams start the programs themselves. The
 * last test does without the fixture: it loads the shipped texts into this process and translates
 * keys with them.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <string>

#include <fcntl.h>

#include "datlib/metastr.h"
#include "sim/simproc.h"
// With the dbm calls (ndbm.h).
#include "datlib/textdb.h"

namespace fs = std::filesystem;

namespace {

struct Built {
    int status;
    std::string out;
};

class TextdbBuild : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/textdb-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Compiles source into dir_/db and returns the exit status with both output streams in one
    // string. Repeated calls in a test use the same database name, so a later build meets the
    // files of an earlier one.
    Built build(const std::string& source) {
        // The temporary stream is closed at the end of this statement, so the whole source is on
        // disk before the program starts. The string goes out with its full length, NUL bytes
        // included.
        std::ofstream(dir_ + "/src.txt") << source;
        std::string cmd = std::string(QX_TEXTDB_BUILD) + " " + dir_ + "/src.txt " + dir_ + "/db >" +
                          dir_ + "/out 2>&1";
        int rc = std::system(cmd.c_str());
        std::ifstream in(dir_ + "/out");
        std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // -1 stands for a program that didn't exit by itself, for example one ended by a signal;
        // it matches none of the statuses the tests expect.
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
    }

    // Reads all pairs of dir_/db. The database hands out keys in its own hash order; the map sorts
    // them, so tests can compare without regard to order. A database that can't be opened gives an
    // empty map.
    std::map<std::string, std::string> entries() {
        std::map<std::string, std::string> m;
        std::string base = dir_ + "/db";
        DBM* db = dbm_open(base.data(), O_RDONLY, 0);
        if (db == nullptr) return m;
        for (datum k = dbm_firstkey(db); k.dptr != nullptr; k = dbm_nextkey(db)) {
            datum v = dbm_fetch(db, k);
            // Both stored with their terminating NUL.
            EXPECT_EQ(k.dptr[k.dsize - 1], '\0');
            EXPECT_EQ(v.dptr[v.dsize - 1], '\0');
            // Both sides are copied as C strings, which relies on the stored NUL. The copy is
            // needed because the memory behind a datum belongs to the library and may change with
            // the next dbm call.
            m[k.dptr] = v.dptr;
        }
        dbm_close(db);
        return m;
    }
    // An ndbm database is a pair of files, and either one alone counts as a leftover.
    bool files_left() { return fs::exists(dir_ + "/db.pag") || fs::exists(dir_ + "/db.dir"); }

    std::string dir_;
};

TEST_F(TextdbBuild, KeysSeriesQuotesAndComments) {
    // Comment and blank lines count as lines but give no key: 9 lines, 7 keys. Blanks before a key
    // and around a text are dropped, those inside quotes or between key and colon are kept. A key
    // ending in "+" opens a series, and each following "+" line gets the next number: a+, a+1,
    // a+2.
    Built b = build("; a comment\n"
                    "\n"
                    "  plain:   some text   \n"
                    "quoted: \"  two inside  \"   \n"
                    "with blank : x\n"
                    "a+: one\n"
                    "+: two\n"
                    "+ : three\n"
                    "after: end\n");
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(b.out, dir_ + "/src.txt: 9 lines, 7 keys.\n");
    std::map<std::string, std::string> want = {{"plain", "some text"}, {"quoted", "  two inside  "},
                                               {"with blank ", "x"},   {"a+", "one"},
                                               {"a+1", "two"},         {"a+2", "three"},
                                               {"after", "end"}};
    EXPECT_EQ(entries(), want);
}

TEST_F(TextdbBuild, ErrorsLeaveNoDatabase) {
    // A "+" line needs an open series: a plain key such as "a" doesn't start one, and "other" ends
    // the one begun by "s+". The message for it quotes the text after the colon, while the syntax
    // error quotes the line without its leading blanks.
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"a: 1\nb: 2\na: 3\n", "line 3: key `a' is duplicate!"},
        {"a: 1\n+ : x\n", "line 2: key value not initialized in `x'!"},
        {"a: 1\n   no colon here\n", "line 2: syntax error in `no colon here'!"},
        {"s+: 1\nother: 2\n+: 3\n", "line 3: key value not initialized in `3'!"},
    };
    for (const auto& c : cases) {
        Built b = build(c.source);
        EXPECT_EQ(b.status, 1) << c.source;
        EXPECT_NE(b.out.find(c.message), std::string::npos) << b.out;
        EXPECT_FALSE(files_left()) << c.source;
    }
}

// Lines up to 1023 characters are read whole; a longer one, a NUL byte or
// a missing source is an error that leaves no database.
TEST_F(TextdbBuild, LongLinesNulBytesAndMissingSources) {
    // "k: " and 1020 characters make exactly 1023, the longest line allowed.
    std::string longest = "k: " + std::string(1020, 'x');
    Built b = build(longest + "\nnext: 1\n");
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(entries().at("k"), std::string(1020, 'x'));
    // The tail "y:z" would pass as an entry of its own if the reader cut the line at 1023
    // characters, so the error must come from the length. The NUL case gives the string's length
    // explicitly, since a plain literal would end at the NUL.
    const struct {
        std::string source, message;
    } cases[] = {
        {"a: 1\n" + longest + "y:z\n", "line 2: line too long"},
        {"a: 1\n" + longest + "y", "line 2: line too long"},
        {std::string("a: 1\nb: two\0hidden: 3\n", 23), "line 2: NUL byte in line"},
    };
    for (const auto& c : cases) {
        b = build(c.source);
        EXPECT_EQ(b.status, 1);
        EXPECT_NE(b.out.find(c.message), std::string::npos) << b.out;
        // The first build of this test succeeded under the same name, so this also shows that a
        // failed build removes the database that was there before.
        EXPECT_FALSE(files_left());
    }
    // A missing source or output directory: the step on the standard
    // output, the error stream names what failed with which path.
    std::string source = dir_ + "/source.txt";
    std::ofstream(source) << "a: 1\n";
    // Here the two streams go to separate files and are compared whole, unlike in build(), which
    // mixes them.
    const struct {
        std::string source, db, out, err;
    } missing[] = {
        {dir_ + "/none.txt", dir_ + "/db", "4 - ",
         "cannot read the source " + dir_ + "/none.txt: No such file or directory\n"},
        {source, dir_ + "/nodir/db", "1 - ",
         "cannot create " + dir_ + "/nodir/db.dir: No such file or directory\n"},
    };
    for (const auto& m : missing) {
        std::string cmd = std::string(QX_TEXTDB_BUILD) + " " + m.source + " " + m.db + " >" +
                          dir_ + "/out 2>" + dir_ + "/err";
        EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1) << m.db;
        EXPECT_EQ(sim::read_file(dir_ + "/out"), m.out);
        EXPECT_EQ(sim::read_file(dir_ + "/err"), m.err);
    }
    EXPECT_FALSE(files_left());
}

// The databases of the sources below, as the build wrote them before its
// reader took whole lines: the same ndbm calls in the same order give the
// same bytes.
TEST_F(TextdbBuild, SameBytesAsBefore) {
    // One .dir checksum serves all three databases; only the .pag files differ.
    const char* empty_dir = "00e5c00785efa8616f973d1ac3b65d5949c506d8a9dd1c4634688ef5ebf04df3";
    const struct {
        const char *source, *pag;
    } cases[] = {
        {"english", "ec39fa1e791bf34499a521ccaae95c937605a5834117c6e5fe436f956bf8a956"},
        {"series", "894e64e9f9b6fa0eef8ca40b159d648cf78361d1cdb43fab8d3998c2fb07f940"},
        {"quoted", "497f6c93dac9ecdafe930f1b7f5f4e06c2f6cdb49e6a11f83daf434479c29c7c"},
    };
    for (const auto& c : cases) {
        std::string base = dir_ + "/" + c.source;
        auto [rc, text] = sim::run(
            {QX_TEXTDB_BUILD, std::string(QX_TEXTDB_FIXTURES) + "/" + c.source + ".txt", base});
        ASSERT_EQ(rc, 0) << text;
        // sha256sum prints one line per file in the order of its arguments, with the path as
        // given, so the expected text is built from the same base.
        auto [src, sums] = sim::run({"sha256sum", base + ".pag", base + ".dir"});
        EXPECT_EQ(sums,
                  std::string(c.pag) + "  " + base + ".pag\n" + empty_dir + "  " + base + ".dir\n");
    }
    // gdbm's own tool reads the database: keys and texts with their NUL.
    std::string pag = dir_ + "/english.pag";
    auto [rc, text] = sim::run({"gdbmtool", "-N", "-r", pag, "count"});
    EXPECT_EQ(text, "There are 123 items in the database.\n");
    // stringz makes gdbmtool count the ending NUL as part of key and text. The keys are stored
    // with it, so a fetch without it would find nothing.
    std::ofstream(dir_ + "/cmds") << "define key stringz\ndefine content stringz\n"
                                     "fetch log_end_log\nfetch cdr_tics\n";
    std::tie(rc, text) = sim::run({"gdbmtool", "-N", "-r", "-f", dir_ + "/cmds", pag});
    EXPECT_EQ(text, "log ended\ncharge units\n");
}

// textdb_diff compares the keys only; its status is the count, at most 254.
TEST_F(TextdbBuild, DiffCountsMissingKeysAndDumpListsEachKeyOnce) {
    // A failing ASSERT_EQ leaves only this lambda, not the test around it.
    auto compile = [&](const std::string& name, const std::string& source) {
        std::ofstream(dir_ + "/" + name + ".txt") << source;
        auto [rc, text] =
            sim::run({QX_TEXTDB_BUILD, dir_ + "/" + name + ".txt", dir_ + "/" + name});
        ASSERT_EQ(rc, 0) << text;
    };
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "key" + std::to_string(i) + ": text " + std::to_string(i) + "\n";
    compile("one", "a: 1\nb: 2\n");
    compile("two", "b: zwei\na: eins\n");
    compile("many", "a: 1\nb: 2\n" + many);
    std::string one = dir_ + "/one", two = dir_ + "/two", lots = dir_ + "/many";
    sim::Ran r = sim::run_in(dir_, {QX_TEXTDB_DIFF, one, two}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, one + " <--> " + two + " : 0 differences.\n");
    EXPECT_EQ(r.err, "");
    r = sim::run_in(dir_, {QX_TEXTDB_DIFF, one, lots}, "");
    // An exit status holds 8 bits: 300 would arrive as 44, and 256 as 0, which would look like no
    // difference. The full count is in the output.
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out, one + " <--> " + lots + " : 300 differences.\n");
    EXPECT_NE(r.err.find("key `key299' in " + lots + ", but not in " + one + ".\n"),
              std::string::npos);
    // With the larger database first the count is the same, so keys missing on either side are
    // counted.
    r = sim::run_in(dir_, {QX_TEXTDB_DIFF, lots, two}, "");
    EXPECT_EQ(r.status, 254);
    EXPECT_NE(r.out.find(": 300 differences."), std::string::npos);
    r = sim::run_in(dir_, {QX_TEXTDB_DIFF, one, dir_ + "/none"}, "");
    // One difference would give status 1 as well; the message on the error stream tells the two
    // apart.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, dir_ + "/none: No such file or directory\n");
    r = sim::run_in(dir_, {QX_TEXTDB_DIFF, one}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("usage: ") + QX_TEXTDB_DIFF +
                         " <compiled_textfile_1> <compiled_textfile_2>\n");

    r = sim::run_in(dir_, {QX_TEXTDB_DUMP, lots}, "");
    EXPECT_EQ(r.status, 0);
    std::map<std::string, int> seen;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        ++seen[l];
    // 2 + 300 keys make 302 different lines, and a count of 1 for each shows that the walk through
    // the database repeats none.
    EXPECT_EQ(seen.size(), 302u);
    for (const auto& [line, n] : seen)
        EXPECT_EQ(n, 1) << line;
    EXPECT_EQ(seen.count("key17: text 17"), 1u);
    EXPECT_EQ(seen.count("b: 2"), 1u);
    r = sim::run_in(dir_, {QX_TEXTDB_DUMP}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("usage: ") + QX_TEXTDB_DUMP + " <text_compiled_file>\n");
}

// The shipped texts, found the way every program finds them: the
// installation's search path, the default language.
TEST(Textdb, ShippedTextsTranslateTheLogKeys) {
    // Both variables are settled before the Init calls below, so the language set where the tests
    // run has no influence. The search path holds two patterns, parted by ";", the first with %c
    // and the second without.
    setenv("LANGUAGE_SEARCHPATH", QX_TEXTDB_DIR "/%l/%t/%c/%N;" QX_TEXTDB_DIR "/%l/%t/%N", 1);
    unsetenv("LANGUAGE_IDENTIFIER");
    InitEnvironmentFlags();
    ASSERT_GE(InitApplicationDefaultDataBase(), 0);
    char out[256];
    // The key stands between "$" and the first colon. That colon goes away and the rest is copied
    // as it is, so "::" leaves one colon and ": : 2" leaves " : 2".
    utMetastrTranslate(out, "$log_end_log:", sizeof out);
    EXPECT_STREQ(out, "log ended");
    utMetastrTranslate(out, "$a_server_connect_ok:: omega", sizeof out);
    EXPECT_STREQ(out, "connected to server: omega");
    utMetastrTranslate(out, "$cdr_tics: : 2", sizeof out);
    EXPECT_STREQ(out, "charge units : 2");
}

} // namespace
