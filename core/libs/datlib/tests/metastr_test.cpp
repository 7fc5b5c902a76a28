/*
 * Translates texts whose $key: marks stand for entries of a language's text database and compares
 * the results. The fixture writes a german and a french database into a temporary directory and
 * names german as the current language through the environment, before InitEnvironmentFlags runs.
 * One test stays with that language, the other asks for a different one by name and then looks at
 * the shared db_cache slots.
 */
#include "datlib/metastr.h"

#include "datlib/textdb.h"
#include "textdb_maker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

class MetaStrings : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        std::string path = dir + "/%l/%N";
        setenv("LANGUAGE_SEARCHPATH", path.c_str(), 1);
        setenv("LANGUAGE_IDENTIFIER", "german", 1);
        // The $time results are compared as fixed text, so the zone must not depend on the
        // machine; tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        InitEnvironmentFlags();
        ASSERT_TRUE(make_textdb(dir + "/german/textdb",
                                {{"es_erledigt", "erledigt"}, {"mail.subject", "Fax an %s"}}));
        ASSERT_TRUE(make_textdb(dir + "/french/textdb", {{"es_erledigt", "termine"}}));
        read_apl_def("quorixasc");
    }
    void TearDown() override {
        // A slot can be held more than once, so it is closed until its count is zero; an entry
        // left over would carry this test's database into the next one.
        for (int i = 0; i < TXT_SLOTS; ++i)
            while (db_cache[i].refcount > 0)
                txt_close(i);
        ResourceHandle = -1;
        TextDbName[0] = '\0';
        unsetenv("LANGUAGE_SEARCHPATH");
        unsetenv("LANGUAGE_IDENTIFIER");
        rm_tree(dir);
    }
    std::string dir;
};

TEST_F(MetaStrings, CurrentLanguage) {
    struct Case {
        const char* source;
        const char* want;
    } cases[] = {
        {"$$5", "$5"},
        {"Job $es_erledigt: ok", "Job erledigt ok"},
        {"$mail.subject:", "Fax an %s"}, // keys are looked up whole
        {"$missing: x", "missing x"},
        {"state $es_erledigt", "state erledigt"}, // the key runs to the end
        {"$time 1000000000: sent", "Sun Sep  9 01:46:40 2001 sent"},
        {"a$$b$$", "a$b$"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[256];
        EXPECT_STREQ(utMetastrTranslate(out, c.source, sizeof out), c.want) << c.source;
    }
    // The size counts the terminator: 5 bytes leave room for four characters, so "erledigt" is cut
    // to "erle".
    char small[5];
    EXPECT_STREQ(utMetastrTranslate(small, "$es_erledigt:", sizeof small), "erle");
    // Source and target may be the same buffer, even though the inserted "erledigt" is written
    // over the text being translated.
    char same[256] = "$$ $es_erledigt:";
    EXPECT_STREQ(utMetastrTranslate(same, same, sizeof same), "$ erledigt");
}

TEST_F(MetaStrings, OtherLanguage) {
    char out[256];
    EXPECT_STREQ(utMetastrLangTranslate(out, "$es_erledigt: $es_besetzt:", "french", sizeof out),
                 "termine es_besetzt");
    // An empty language name means the current language, while a language without a database
    // yields the bare key.
    EXPECT_STREQ(utMetastrLangTranslate(out, "$es_erledigt:", "", sizeof out), "erledigt");
    EXPECT_STREQ(utMetastrLangTranslate(out, "$es_erledigt:", "klingon", sizeof out),
                 "es_erledigt");
    EXPECT_EQ(get_meta_str("es_erledigt", "french"), "termine");
    EXPECT_EQ(get_meta_str("es_erledigt", nullptr), "erledigt");
    EXPECT_EQ(get_meta_str("time 0", "french"), "Thu Jan  1 00:00:00 1970");
    // The other language's database is not left open.
    for (int i = 0; i < TXT_SLOTS; ++i)
        if (db_cache[i].refcount > 0) {
            EXPECT_STREQ(db_cache[i].identity, "germantextdb");
        }
}

} // namespace
