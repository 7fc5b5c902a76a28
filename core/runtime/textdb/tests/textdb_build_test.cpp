#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <fcntl.h>

#include "datlib/metastr.h"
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
        char tmpl[] = "/tmp/textdb-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }

    Built build(const std::string& source) {
        std::ofstream(dir_ + "/src.txt") << source;
        std::string cmd = std::string(QX_TEXTDB_BUILD) + " " + dir_ + "/src.txt " + dir_ +
                          "/db >" + dir_ + "/out 2>&1";
        int rc = std::system(cmd.c_str());
        std::ifstream in(dir_ + "/out");
        std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
    }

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
            m[k.dptr] = v.dptr;
        }
        dbm_close(db);
        return m;
    }
    bool files_left() { return fs::exists(dir_ + "/db.pag") || fs::exists(dir_ + "/db.dir"); }

    std::string dir_;
};

TEST_F(TextdbBuild, KeysSeriesQuotesAndComments) {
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
    std::map<std::string, std::string> want = {
        {"plain", "some text"}, {"quoted", "  two inside  "}, {"with blank ", "x"},
        {"a+", "one"},          {"a+1", "two"},               {"a+2", "three"},
        {"after", "end"}};
    EXPECT_EQ(entries(), want);
}

TEST_F(TextdbBuild, ErrorsLeaveNoDatabase) {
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

// The shipped texts, found the way every program finds them: the
// installation's search path, the default language.
TEST(Textdb, ShippedTextsTranslateTheLogKeys) {
    setenv("LANGUAGE_SEARCHPATH", QX_TEXTDB_DIR "/%l/%t/%c/%N;" QX_TEXTDB_DIR "/%l/%t/%N", 1);
    unsetenv("LANGUAGE_IDENTIFIER");
    InitEnvironmentFlags();
    ASSERT_GE(InitApplicationDefaultDataBase(), 0);
    char out[256];
    utMetastrTranslate(out, "$log_end_log:", sizeof out);
    EXPECT_STREQ(out, "log ended");
    utMetastrTranslate(out, "$a_server_connect_ok:: omega", sizeof out);
    EXPECT_STREQ(out, "connected to server: omega");
    utMetastrTranslate(out, "$cdr_tics: : 2", sizeof out);
    EXPECT_STREQ(out, "charge units : 2");
}

} // namespace
