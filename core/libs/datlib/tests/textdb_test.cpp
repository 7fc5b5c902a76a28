#include "datlib/textdb.h"

#include "datlib/dat_err.h"
#include "datlib/systexte.h"
#include "textdb_maker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh folder with the search path pointed into it.
class TextDb : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        path = dir + "/%l/%t/%N;" + dir + "/default/%N";
        setenv("LANGUAGE_SEARCHPATH", path.c_str(), 1);
        setenv("LANGUAGE_IDENTIFIER", "german_de.8859", 1);
        InitEnvironmentFlags();
    }
    void TearDown() override {
        for (int i = 0; i < TXT_SLOTS; ++i)
            while (db_cache[i].refcount > 0)
                txt_close(i);
        ResourceHandle = SysResourceHandle = -1;
        TextDbName[0] = '\0';
        unsetenv("LANGUAGE_SEARCHPATH");
        unsetenv("LANGUAGE_IDENTIFIER");
        rm_tree(dir);
    }
    std::string dir, path;
};

TEST_F(TextDb, StoredKeysAndFallbacks) {
    ASSERT_TRUE(
        make_textdb(dir + "/german/de/textdb", parse_text_source("SYSDEF.systxt_back\tzur\xfc"
                                                                 "ck\n"
                                                                 "myapp.greeting\tHallo\n"
                                                                 "full.key\tVoll\n")));
    read_sys_def("SYSDEF");
    ASSERT_NE(SysResourceHandle, -1);
    char t[256];
    get_sys_str(t, "systxt_back", "back");
    EXPECT_STREQ(t, "zur\xfc"
                    "ck");
    get_sys_str(t, "systxt_quit", "quit"); // absent: the default
    EXPECT_STREQ(t, "quit");
    char c = 0;
    get_sys_char(&c, "syschr_yes", 'y');
    EXPECT_EQ(c, 'y');

    read_apl_def("myapp");
    EXPECT_STREQ(TextDbName, "myapp.");
    EXPECT_EQ(ResourceHandle, SysResourceHandle); // one database, two references
    EXPECT_EQ(db_cache[ResourceHandle].refcount, 2);
    EXPECT_STREQ(db_cache[ResourceHandle].identity, "german_de.8859textdb");
    EXPECT_STREQ(get_apl_str(t, "greeting"), "Hallo");
    EXPECT_STREQ(get_apl_str(t, "missing"), "missing"); // without the prefix
    EXPECT_STREQ(get_apl_str2(t, "full.key"), "Voll");
    EXPECT_STREQ(get_apl_str2(t, "no.such"), "no.such");
    // The stored key is the text with its terminator: a prefix does not match.
    EXPECT_EQ(txt_fetch(ResourceHandle, "full.ke"), nullptr);
}

TEST_F(TextDb, MissingDatabase) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(txt_open(nullptr, "textdb"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // silently

    testing::internal::CaptureStdout();
    read_apl_def("myapp");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Unable to locate application default file: textdb\n");
    EXPECT_STREQ(TextDbName, "");
    char t[256];
    EXPECT_STREQ(get_apl_str(t, "greeting"), "greeting");
    read_sys_def("SYSDEF");
    get_sys_str(t, "systxt_back", "back");
    EXPECT_STREQ(t, "back");
}

TEST_F(TextDb, SystemTextsLoadAtStart) {
    ASSERT_TRUE(make_textdb(dir + "/default/textdb", {{"SYSDEF.systxt_back", "zurueck"},
                                                      {"SYSDEF.syschr_yes", "ja"},
                                                      {"SYSDEF.syserr_100", "isam: Fehler"},
                                                      {"SYSDEF.syserr_error", "Fehler!!!"},
                                                      {"SYSDEF.systxt_datefmt", "%d.%m.%y"}}));
    init_sys_texte();
    EXPECT_STREQ(txt_back, "zurueck");
    EXPECT_STREQ(txt_quit, "quit");
    EXPECT_STREQ(txt_datefmt, "%d.%m.%y");
    EXPECT_STREQ(txt_timefmt, "%H:%M");
    EXPECT_EQ(chr_yes, 'j');
    EXPECT_EQ(chr_no, 'n');
    char text[256];
    translate_error(text, 113);
    EXPECT_STREQ(text, "isam: Fehler");
    translate_error(text, 70);
    EXPECT_STREQ(text, "unknown error code");
    testing::internal::CaptureStderr();
    display_error(113);
    // The error word is cut to 6 characters.
    EXPECT_EQ(testing::internal::GetCapturedStderr().substr(0, 18), "Fehler\n       113\n");

    // Back to the built-in texts for the tests that follow in this process.
    txt_close(SysResourceHandle);
    SysResourceHandle = -1;
    rm_tree(dir + "/default");
    init_sys_texte();
    EXPECT_STREQ(txt_back, "back");
    EXPECT_EQ(chr_yes, 'y');
}

TEST_F(TextDb, ReferenceCountsAndSlots) {
    ASSERT_TRUE(make_textdb(dir + "/default/textdb", {{"k", "v"}}));
    ASSERT_TRUE(make_textdb(dir + "/default/other", {{"k", "w"}}));
    int a = txt_open(nullptr, "textdb");
    ASSERT_GE(a, 0);
    EXPECT_EQ(txt_open(nullptr, "textdb"), a);
    EXPECT_EQ(db_cache[a].refcount, 2);
    txt_close(a);
    EXPECT_EQ(db_cache[a].refcount, 1);
    EXPECT_STREQ(txt_fetch(a, "k"), "v");
    txt_close(a);
    EXPECT_EQ(db_cache[a].refcount, 0);
    EXPECT_STREQ(db_cache[a].identity, "");
    EXPECT_EQ(txt_fetch(a, "k"), nullptr);
    txt_close(a); // a free slot: ignored
    EXPECT_EQ(db_cache[a].refcount, 0);

    // The same name for two languages takes two slots.
    int en = txt_open("english_us.8859", "textdb");
    int fr = txt_open("french", "textdb");
    int other = txt_open("french", "other");
    ASSERT_GE(en, 0);
    ASSERT_GE(fr, 0);
    EXPECT_NE(en, fr);
    EXPECT_NE(other, fr);
    EXPECT_STREQ(db_cache[fr].identity, "frenchtextdb");
    EXPECT_STREQ(txt_fetch(en, "k"), "v");
    EXPECT_STREQ(txt_fetch(other, "k"), "w");

    for (int bad : {-1, 10, 99}) {
        EXPECT_EQ(txt_fetch(bad, "k"), nullptr);
        txt_close(bad);
    }
}

TEST_F(TextDb, TenSlotsAtMost) {
    ASSERT_TRUE(make_textdb(dir + "/default/textdb", {{"k", "v"}}));
    for (int i = 0; i < TXT_SLOTS; ++i)
        EXPECT_EQ(txt_open(("lang" + std::to_string(i)).c_str(), "textdb"), i);
    testing::internal::CaptureStderr();
    EXPECT_EQ(txt_open("lang10", "textdb"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "txt_open(): too many databases\n");
    // An open identity still finds its slot.
    EXPECT_EQ(txt_open("lang3", "textdb"), 3);
    EXPECT_EQ(db_cache[3].refcount, 2);
}

TEST_F(TextDb, BrokenDatabaseIsReported) {
    mkdir((dir + "/default").c_str(), 0777);
    write_file(dir + "/default/textdb.pag", "this is no database");
    write_file(dir + "/default/textdb.dir", "nor this");
    testing::internal::CaptureStderr();
    EXPECT_EQ(txt_open(nullptr, "textdb"), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind(dir + "/default/textdb: ", 0), 0u) << err;
}

TEST_F(TextDb, ValueWithoutTerminatorStillReadsAsText) {
    std::string base = dir + "/default/textdb";
    ASSERT_TRUE(make_textdb(base, {}));
    DBM* db = dbm_open(const_cast<char*>(base.c_str()), O_RDWR, 0666);
    ASSERT_NE(db, nullptr);
    datum k{const_cast<char*>("raw"), 4};
    datum v{const_cast<char*>("abc"), 3};
    ASSERT_EQ(dbm_store(db, k, v, DBM_REPLACE), 0);
    dbm_close(db);
    int h = txt_open(nullptr, "textdb");
    ASSERT_GE(h, 0);
    EXPECT_STREQ(txt_fetch(h, "raw"), "abc");
}

// A database built by gdbm's own tool from a readable command file.
TEST_F(TextDb, DatabaseBuiltWithGdbmtool) {
    std::string folder = dir + "/german/de";
    std::filesystem::create_directories(folder);
    write_file(dir + "/cmds", "define key stringz\n"
                              "define content stringz\n"
                              "store \"SYSDEF.systxt_back\" \"zurueck\"\n"
                              "store \"errorcodes.ES_5\" \"erledigt\"\n");
    std::string cmd = "gdbmtool -N -q -n '" + folder + "/textdb.pag' -f '" + dir + "/cmds'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    // The ndbm layer adds its .dir file on the first writable open.
    std::string base = folder + "/textdb";
    DBM* db = dbm_open(const_cast<char*>(base.c_str()), O_RDWR, 0666);
    ASSERT_NE(db, nullptr);
    dbm_close(db);

    read_apl_def("errorcodes");
    char t[256];
    EXPECT_STREQ(get_apl_str(t, "ES_5"), "erledigt");
    EXPECT_STREQ(get_apl_str(t, "ES_6"), "ES_6");
    read_sys_def("SYSDEF");
    get_sys_str(t, "systxt_back", "back");
    EXPECT_STREQ(t, "zurueck");
}

TEST(LanguageIdentifier, Split) {
    struct Case {
        const char *id, *language, *territory, *codeset;
    } cases[] = {
        {"english_us.8859", "english", "us", "8859"},
        {"french", "french", "germany", "8859"},
        {"_us", "german", "us", "8859"},
        {".utf8", "german", "germany", "utf8"},
        {"de_at_ch.utf8.x", "de", "ch", "x"}, // the last segment of each kind wins
        {"", "german", "germany", "8859"},
    };
    for (const Case& c : cases) {
        char l[256], t[256], s[256];
        SplitLanguageIdentifier(c.id, l, t, s);
        EXPECT_STREQ(l, c.language) << c.id;
        EXPECT_STREQ(t, c.territory) << c.id;
        EXPECT_STREQ(s, c.codeset) << c.id;
    }
}

TEST(SearchPath, EntriesExpand) {
    const char* path = "/a/%L/%l/%t/%c/%N;%x/b;;c%;x%N%l";
    char entry[256];
    int pos = 0;
    BuildPath(entry, path, "french", &pos);
    EXPECT_STREQ(entry, "/a/french/french/germany/8859/%N");
    BuildPath(entry, path, "french", &pos);
    EXPECT_STREQ(entry, "%x/b");
    BuildPath(entry, path, "french", &pos);
    EXPECT_STREQ(entry, ""); // two ";" in a row
    BuildPath(entry, path, "french", &pos);
    EXPECT_STREQ(entry, "c%");
    BuildPath(entry, path, "french", &pos);
    EXPECT_STREQ(entry, "x%Nfrench");
    EXPECT_EQ(pos, static_cast<int>(strlen(path)));

    char file[256];
    FillPathWithFile(file, "a/%N/b%N", "textdb.pag");
    EXPECT_STREQ(file, "a/textdb.pag/btextdb.pag");
    FillPathWithFile(file, "a/fixed", "textdb.pag");
    EXPECT_STREQ(file, "a/fixed");

    char list[256];
    LookUpDefaultPath(list, "x/%l/%N;;y/%t", "english_us.8859");
    EXPECT_STREQ(list, "x/english/%N;;y/us;");
    // Only the leading entries that fit in a library string.
    std::string part(100, 'p');
    std::string longer = part + ";" + part + ";" + part;
    LookUpDefaultPath(list, longer.c_str(), "x");
    EXPECT_EQ(std::string(list), part + ";" + part + ";");
}

TEST(EnvironmentFlags, Switches) {
    struct Case {
        const char* name;
        const char* value;
        int* flag;
        int want;
    } cases[] = {
        {"IS_MULTIUSER", "true", &IsMultiUser, 1},
        {"IS_MULTIUSER", "yes", &IsMultiUser, 0},
        {"SCREEN_DUMP", "Enabled", &SCRDumpEnabled, 1},
        {"DEBUG", "TRUE", &DebugModeIsSet, 1},
        {"FUNCTION_KEYS", "display_all", &TWDisplayMode, 0},
        {"FUNCTION_KEYS", "", &TWDisplayMode, 1},
        {"DEBUGTIMER", "TRUE", &DebugModeTimer, 0}, // without DEBUG it has no effect
    };
    for (const Case& c : cases) {
        setenv(c.name, c.value, 1);
        InitEnvironmentFlags();
        EXPECT_EQ(*c.flag, c.want) << c.name << "=" << c.value;
        unsetenv(c.name);
    }
    setenv("DEBUG", "true", 1);
    setenv("DEBUGTIMER", "true", 1);
    InitEnvironmentFlags();
    EXPECT_EQ(DebugModeTimer, 1);
    unsetenv("DEBUG");
    unsetenv("DEBUGTIMER");
    WindowSystemInitialized = 1;
    InitEnvironmentFlags();
    EXPECT_EQ(WindowSystemInitialized, 0);
    EXPECT_EQ(IsMultiUser, 0);
}

TEST(SearchPath, DefaultsFromTheEnvironment) {
    unsetenv("LANGUAGE_SEARCHPATH");
    setenv("LANGUAGE_IDENTIFIER", "", 1);
    InitEnvironmentFlags();
    EXPECT_STREQ(LanguageIdentifier, "english_us.8859");
    EXPECT_STREQ(LanguageSearchPath, "./locale/%l/%t/%c/%N;./locale/%l/%c/%N;./locale/%l/%t/%N;"
                                     "./locale/%l/%N;./locale/default/%N");
    unsetenv("LANGUAGE_IDENTIFIER");
}

class LookUp : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { rm_tree(dir); }
    std::string dir;
};

TEST_F(LookUp, FirstRegularFileWins) {
    std::string path = dir + "/one/%l/%N;;" + dir + "/two/%t/%N;" + dir + "/three/%N";
    mkdir((dir + "/one").c_str(), 0777);
    mkdir((dir + "/one/french").c_str(), 0777);
    mkdir((dir + "/one/french/help.dat").c_str(), 0777); // a directory does not count
    mkdir((dir + "/two").c_str(), 0777);
    mkdir((dir + "/two/germany").c_str(), 0777);
    write_file(dir + "/two/germany/help.dat", "x");
    mkdir((dir + "/three").c_str(), 0777);
    write_file(dir + "/three/help.dat", "y");
    write_file(dir + "/three/char_table", "z");

    char found[256];
    EXPECT_EQ(LookUpDefaultFile(found, "help.dat", path.c_str(), "french"), 0);
    EXPECT_EQ(std::string(found), dir + "/two/germany/help.dat");
    EXPECT_EQ(LookUpDefaultPathByFile(found, "help.dat", path.c_str(), "french"), 0);
    EXPECT_EQ(std::string(found), dir + "/two/germany/%N");
    EXPECT_EQ(LookUpDefaultFile(found, "char_table", path.c_str(), "french"), 0);
    EXPECT_EQ(std::string(found), dir + "/three/char_table");
    EXPECT_EQ(LookUpDefaultFile(found, "absent", path.c_str(), "french"), -1);
    EXPECT_STREQ(found, "");
    EXPECT_EQ(LookUpDefaultPathByFile(found, "absent", path.c_str(), "french"), -1);
    EXPECT_STREQ(found, "");
    // An entry without %N names the same file for every name sought.
    std::string fixed = dir + "/three/help.dat";
    EXPECT_EQ(LookUpDefaultFile(found, "anything", fixed.c_str(), "french"), 0);
    EXPECT_EQ(std::string(found), fixed);
}

TEST_F(LookUp, DefaultPathFindsTheLocaleTree) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    unsetenv("LANGUAGE_SEARCHPATH");
    unsetenv("LANGUAGE_IDENTIFIER");
    InitEnvironmentFlags();
    ASSERT_TRUE(make_textdb("locale/english/8859/textdb", {{"SYSDEF.systxt_quit", "leave"}}));
    int h = txt_open(nullptr, "textdb");
    ASSERT_GE(h, 0);
    EXPECT_STREQ(txt_fetch(h, "SYSDEF.systxt_quit"), "leave");
    txt_close(h);
    ASSERT_EQ(chdir(old), 0);
}

} // namespace
