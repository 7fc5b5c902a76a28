// The shared utilities and the small menus, without a terminal.
#include "browser.h"
#include "login.h"
#include "mainmenu.h"
#include "util.h"

#include "screen_fixture.h"
#include "textdb_maker.h"

#include "datlib/dat_env.h"
#include "datlib/textdb.h"

#include <string>

namespace {

// A text database of its own for one test.
class Texts {
  public:
    // Databases still open from an earlier test are closed first, so the lookups here cannot be
    // answered from them. The search path has to name the new directory before read_apl_def opens
    // the database in it.
    explicit Texts(const TextEntries& entries) : dir(make_temp_dir()) {
        close_all();
        make_textdb(dir + "/textdb", entries);
        setenv("LANGUAGE_SEARCHPATH", (dir + "/%N").c_str(), 1);
        InitEnvironmentFlags();
        read_apl_def("quorixasc");
    }
    // The slots are closed before the directory under them is removed, and the search path is
    // unset so that the next test does not look in a deleted directory.
    ~Texts() {
        close_all();
        TextDbName[0] = '\0';
        unsetenv("LANGUAGE_SEARCHPATH");
        rm_tree(dir);
    }
    std::string dir;

  private:
    // A slot can be held more than once, so each one is closed until its count is down to zero.
    // The loop ends only because txt_close lowers that count.
    static void close_all() {
        for (int i = 0; i < TXT_SLOTS; ++i)
            while (db_cache[i].refcount > 0)
                txt_close(i);
        ResourceHandle = -1;
    }
};

// The text is returned as a std::string, a copy that outlives the local buffer.
std::string error_message(const char* error) {
    char text[512];
    asc_util::ErrorMessageText(text, sizeof text, error);
    return text;
}

} // namespace

TEST(Util, ErrorMessageNamesTheHostAndCutsItToFit) {
    // No text database is open here, so the key itself stands in for the label. The host is what
    // comes before the first colon; without a colon the brackets stay empty.
    EXPECT_EQ(error_message("localhost: RPC: Program not registered"),
              "application.alpha_not_available.labelString (localhost)");
    EXPECT_EQ(error_message("no colon here"), "application.alpha_not_available.labelString ()");
    Texts t({{"quorixasc.application.alpha_not_available.labelString", std::string(60, 'L')}});
    // Room 71 - 60 = 11: a host of 20 characters becomes 9 and "..".
    EXPECT_EQ(error_message("abcdefghijklmnopqrst: RPC"), std::string(60, 'L') + " (abcdefghi..)");
}

TEST(Util, LabelsAndIds) {
    char t[256];
    EXPECT_STREQ(asc_util::User_String(t, "", ""), "no_user.labelString");
    EXPECT_STREQ(asc_util::User_String(t, "demo", ""), "demo@");
    EXPECT_STREQ(asc_util::User_String(t, "demo", "host"), "demo@host");
    // Blank, slash and colon are dropped in place, while '#', '-', '_', '.', '+' and the byte 0xe4
    // stay.
    char id[] = "a b/c:d#1-_.+\xe4";
    asc_util::Str2LegalId(id);
    EXPECT_STREQ(id, "abcd#1-_.+\xe4");
    Texts texts({{"quorixasc.two", "%s and %s"}, {"quorixasc.none", "plain"}});
    // Only the first %s takes the logo text. The second one stays in the result as it is, and a
    // text without %s comes back unchanged.
    EXPECT_STREQ(asc_util::GetAplStrWithLogo(t, "two", "Quorix"), "Quorix and %s");
    EXPECT_STREQ(asc_util::GetAplStrWithLogo(t, "none", "Quorix"), "plain");
    EXPECT_STREQ(asc_util::logo_for("someother").rows[0], asc_util::logo_for("").rows[0]);
    EXPECT_EQ(asc_util::logo_for("someother").column, 26); // the FAX banner
    EXPECT_EQ(asc_util::logo_for("quorix").column, 15);
}

TEST(Util, TerminalType) {
    EXPECT_EQ(tc_login::terminal_type("97801_1024"), 2);
    EXPECT_EQ(tc_login::terminal_type("97801_512"), 1);
    EXPECT_EQ(tc_login::terminal_type("vt100"), 0);
    EXPECT_EQ(tc_login::terminal_type(nullptr), 0);
}

class MenuTest : public ScreenTest {};

TEST_F(MenuTest, MymenuAnswersInTheCallersOrder) {
    struct Case {
        int count, preselect;
        std::string keys;
        int result;
    };
    // Preselect 1 of two: the second text comes first; choosing it gives 1.
    const Case cases[] = {
        {2, 1, keys::Ret, 1},
        {2, 1, keys::Right + keys::Ret, 0},
        {2, 0, keys::Ret, 0},
        {3, 0, keys::Right + keys::Right + keys::Ret, 2},
        {3, 2, keys::Ret, 2},
        {3, 2, keys::Right + keys::Ret, 1},
        {3, 2, keys::Right + keys::Right + keys::Ret, 0},
        {2, 1, keys::F1, -1},
    };
    int w;
    Create_W(&w, 5, 5, 5, 40, 0);
    Active_W(w);
    for (const Case& c : cases) {
        // Men is filled again for each case, so no case depends on the order the previous call
        // left there.
        const char* texts[] = {"zero", "one", "two"};
        for (int i = 0; i < c.count; ++i)
            snprintf(Men[i], sizeof Men[i], "%s", texts[i]);
        feed(c.keys);
        EXPECT_EQ(tc_mainmenu::mymenu(c.count, c.preselect, 3, 5, "nohelp"), c.result)
            << c.count << " items, preselect " << c.preselect;
    }
    Destroy_W(w);
}

TEST(Cells, RowsShowPrintableCellsOnly) {
    asc_list::List* l = asc_list::ListCreate(nullptr, nullptr, nullptr, nullptr);
    // Only the list, the width and the text callback are set; the rest of the browser stays zero,
    // which is enough to format one row.
    asc_browser::Browser b{};
    b.list = l;
    b.width = 12;
    b.text = [](char* buffer, void* item, void*) {
        snprintf(buffer, 256, "%s", static_cast<const char*>(item));
        return buffer;
    };
    char out[256];
    // The literal is split before the c because a hex escape takes all hex digits that follow:
    // "\x9bc" would be read as one number. ESC, 0x07 and 0x9b each become one blank, and the nine
    // cells are padded with three more to the width of 12.
    char text[] = "a\033[2Jb\x07\x9b"
                  "c";
    asc_browser::FormatStr(out, &b, text);
    EXPECT_STREQ(out, "a [2Jb  c   ");
    asc_list::ListDelete(l);
}
