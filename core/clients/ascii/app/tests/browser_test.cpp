// The list browser without a terminal: keys from a pipe, the screen from
// the console image.
#include "browser.h"
#include "items.h"

#include "screen_fixture.h"
#include "textdb_maker.h"

#include "datlib/dat_env.h"
#include "datlib/textdb.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

using namespace asc_browser;
using namespace asc_list;

namespace {

// Nothing in SetUp resets this counter, so a test sets it to 0 before the keys it measures.
int verified = 0;

// Gives each copied item its own heap int, so a list and its copy can be deleted independently,
// each through del_int.
void* copy_int(List*, void* item, void*) {
    return new int(*static_cast<int*>(item));
}
void del_int(List*, void* item, void*) {
    delete static_cast<int*>(item);
}
// Two padded digits make the text seven characters for items 1 to 99, which is the length item_row
// cuts out. The limit of 256 requires a buffer of at least that size from the caller.
char* int_text(char* buffer, void* item, void*) {
    snprintf(buffer, 256, "item %02d", *static_cast<int*>(item));
    return buffer;
}
// Returning 1 accepts the item: Enter then ends the selection with BR_ENTER.
int count_verify(Browser*, void*, void*) {
    ++verified;
    return 1;
}

// Values run from 1 to n in order, so an item's value is also its position. With n = 0 the list
// stays empty. The list owns the ints and releases them through del_int.
List* ints(int n) {
    List* l = ListCreate(copy_int, nullptr, del_int, nullptr);
    for (int i = 1; i <= n; ++i)
        ListAppend(l, new int(i));
    return l;
}

// NO_ITEM is a marker and not an int, so it has to be ruled out before the dereference. The result
// 0 covers both "nothing selected" and "placeholder", and cannot be mistaken for an item because
// ints counts from 1.
int cur(Browser* b) {
    void* p = BrowserGetSelected(b);
    return p == nullptr || p == NO_ITEM ? 0 : *static_cast<int*>(p);
}

// Keys are queued with feed before the select call, and each queue ends in a key on which that
// call returns.
class BrowserTest : public ScreenTest {
  protected:
    // The fixed key bar: every function key is its own position.
    void SetUp() override {
        ScreenTest::SetUp();
        // Set after the base set-up and before a browser is created, so every browser in these
        // tests is drawn in this mode.
        TWDisplayMode = 0;
    }
    // A framed browser of four rows at row 3: items on screen rows 5 to 8.
    Browser* make(int n, int placeholder = 0) {
        // The source list is deleted as soon as the browser exists, so the browser must not depend
        // on it afterwards. A test releases only the browser, with BrowserDelete.
        List* l = ints(n);
        Browser* b = BrowserCreate(l, placeholder, 3, 1, 4, 60, 0, 0, "T", "H", count_verify,
                                   nullptr, int_text, nullptr);
        ListDelete(l);
        return b;
    }
    // r counts from 1 inside the frame: item_row(1) reads screen row 5 and item_row(4) row 8.
    // Column 0 is skipped, and seven characters are the length of "item 02".
    std::string item_row(int r) { return row(4 + r).substr(1, 7); }
};

} // namespace

TEST_F(BrowserTest, CursorScrollsByOneRowAndPagesMove) {
    struct Case {
        int items;
        std::string keys;
        int current;
        int cursor_row;
        std::string top; // first row of the page
    };
    // With ten items, three Downs bring the cursor from row 1 to row 4; the fourth scrolls,
    // leaving item 5 on row 4 and item 2 on top. Four Ups undo this: three reach row 1, and the
    // last scrolls back to item 1. End puts the last item at the bottom, so the page starts at 10
    // - 4 + 1 = 7. Page down starts a new page with the cursor on its first row.
    const Case cases[] = {
        {10, keys::Down + keys::Down + keys::Down + keys::Down, 5, 4, "item 02"},
        {10,
         keys::Down + keys::Down + keys::Down + keys::Down + keys::Up + keys::Up + keys::Up +
             keys::Up,
         1, 1, "item 01"},
        {3, "\033[F", 3, 3, "item 01"},         // End on a short list: its own row
        {10, "\033[F", 10, 4, "item 07"},       // End: the last four
        {6, "\033[6~", 5, 1, "item 05"},        // Page down onto a short page
        {6, "\033[6~\033[6~", 5, 1, "item 05"}, // no further page: beep, stays
        {10, "\033[6~\033[6~\033[5~", 5, 1, "item 05"},
        {10, "\033[6~\033[H", 1, 1, "item 01"}, // Home
        {2, keys::Up + keys::Down + keys::Down, 2, 2, "item 01"},
    };
    for (const Case& c : cases) {
        // A new browser per case, so that no cursor or page position carries over to the next key
        // sequence.
        Browser* b = make(c.items);
        feed(c.keys + keys::F1);
        EXPECT_EQ(BrowserSelect(b), BR_F1);
        EXPECT_EQ(cur(b), c.current) << c.items << " items, keys " << c.keys.size();
        EXPECT_EQ(b->row, c.cursor_row);
        EXPECT_EQ(item_row(1), c.top);
        BrowserDelete(b);
    }
}

TEST_F(BrowserTest, EnterOnPlaceholderSkipsVerifyAndEmptyListIgnoresIt) {
    Browser* b = make(0, 1);
    // Screen row 5 is the first item row; with an empty list the placeholder's label key stands
    // there, 19 characters long.
    EXPECT_EQ(row(5).substr(1, 19), "no_item.labelString");
    verified = 0;
    feed(keys::Ret);
    EXPECT_EQ(BrowserSelect(b), BR_ENTER);
    // Enter on the placeholder still returns BR_ENTER, but without the verify callback. A caller
    // therefore has to ask BrowserIsNoItem before it uses the selection.
    EXPECT_EQ(verified, 0);
    EXPECT_TRUE(BrowserIsNoItem(b, nullptr));
    BrowserDelete(b);
    Browser* e = make(0);
    // Without a placeholder neither Enter nor Space ends the call, so the result is the code of
    // F2, the last key queued.
    feed(keys::Ret + " " + keys::F2);
    EXPECT_EQ(BrowserSelect(e), BR_F2);
    BrowserDelete(e);
    Browser* one = make(2);
    feed(keys::Down + keys::Ret);
    EXPECT_EQ(BrowserSelect(one), BR_ENTER);
    // The counter was last zeroed before the placeholder case. Exactly 1 here shows that a real
    // item is verified once, and also that the ignored Enter on the empty list did not call
    // verify.
    EXPECT_EQ(verified, 1);
    EXPECT_EQ(cur(one), 2);
    BrowserDelete(one);
}

TEST_F(BrowserTest, DynSelectHandsBackAtTheEndsOfTheLoadedItems) {
    struct Case {
        std::string keys;
        int code;
        int current;
    };
    // A key that would leave the loaded items is returned to the caller and the cursor stays put.
    // Of the six Downs, five walk from item 1 to item 6 and the sixth comes back as BR_DOWN. End
    // and Home are returned at once, where BrowserSelect would move the cursor itself. F5 is
    // returned too, while BrowserSelect uses it for the export.
    const Case cases[] = {
        {keys::Up, BR_UP, 1},
        {"\033[F", BR_END, 1},
        {"\033[H", BR_HOME, 1},
        {keys::Down + keys::Down + keys::Down + keys::Down + keys::Down + keys::Down, BR_DOWN, 6},
        {"\033[6~", BR_PGDN, 1}, // six items: no full page after the first
        {"\033[5~", BR_PGUP, 1},
        {keys::F4, BR_F4, 1},
        {keys::F5, BR_F5, 1},
    };
    for (const Case& c : cases) {
        Browser* b = make(6);
        feed(c.keys);
        EXPECT_EQ(BrowserDynSelect(b), c.code);
        EXPECT_EQ(cur(b), c.current);
        BrowserDelete(b);
    }
    // Nine items give two full pages, 1 to 4 and 5 to 8, so this Page down is handled inside the
    // call and lands on item 5.
    Browser* b = make(9);
    BrowserSetMulti(b);
    feed(" \033[6~" + keys::F1); // Space marks and moves down; a full page follows
    EXPECT_EQ(BrowserDynSelect(b), BR_F1);
    EXPECT_EQ(cur(b), 5);
    // The mark stays on item 1 although the cursor has moved on to another page; the null that
    // follows shows it is the only one.
    EXPECT_EQ(*static_cast<int*>(BrowserFirstSelected(b)), 1);
    EXPECT_EQ(BrowserNextSelected(b), nullptr);
    BrowserDelete(b);
}

TEST_F(BrowserTest, UniqueAppendRefusesEqualTextAndDeleteKeepsRow) {
    Browser* b = make(3);
    BrowserSetUnique(b, 1);
    // Uniqueness goes by the displayed text, not the pointer: this new int also reads "item 02",
    // so the count stays at 3.
    BrowserAppendItem(b, new int(2));
    EXPECT_EQ(ListCount(BrowserGetList(b)), 3);
    BrowserAppendItem(b, new int(4));
    EXPECT_EQ(ListCount(BrowserGetList(b)), 4);
    EXPECT_EQ(item_row(4), "item 04");
    // From item 1 the cursor moves to item 2 on row 2. Deleting that item pulls item 3 up into the
    // same row, so the row number stays and the current item changes.
    BrowserGotoNext(b);
    BrowserDeleteItem(b, BrowserGetSelected(b));
    EXPECT_EQ(cur(b), 3);
    EXPECT_EQ(b->row, 2);
    EXPECT_EQ(item_row(2), "item 03");
    BrowserDelete(b);
}

TEST_F(BrowserTest, ExportWritesOneLinePerItemBesideTheCallersDirectory) {
    std::string dir = make_temp_dir();
    // The file name typed below is relative; CURR_DIR decides the directory it lands in, so it is
    // set before the export runs.
    setenv("CURR_DIR", dir.c_str(), 1);
    Browser* b = make(3, 1);
    // Mode 0666 less the mask 027 leaves 0640, the value checked below.
    mode_t old_mask = umask(027); // the user's own mask decides the file's mode
    // F5 asks for the file name, Return confirms it, and F1 then ends the selection.
    feed(keys::F5 + "list.txt" + keys::Ret + keys::F1);
    EXPECT_EQ(BrowserSelect(b), BR_F1);
    // The mask belongs to the whole process, so it is put back before anything else creates a
    // file.
    umask(old_mask);
    EXPECT_EQ(read_file(dir + "/list.txt"), "item 01\nitem 02\nitem 03\n");
    struct stat st {};
    // Asserted, because the mode in st means nothing if stat failed.
    ASSERT_EQ(stat((dir + "/list.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    BrowserDelete(b);
    unsetenv("CURR_DIR");
    rm_tree(dir);
}

TEST_F(BrowserTest, SearchWrapsAndFindsTheCursorsOwnItemLast) {
    Browser* b = make(6);
    BrowserGotoLast(b);
    // RE_comp_dos returns null on success. It also sets the pattern that BrowserSearch uses, which
    // is why the search takes no pattern argument and each compile comes first.
    ASSERT_EQ(RE_comp_dos("item 0[2]"), nullptr); // "[" and "]" are literal
    EXPECT_EQ(BrowserSearch(b), 0);
    ASSERT_EQ(RE_comp_dos("item 02"), nullptr);
    EXPECT_EQ(BrowserSearch(b), 1); // from the last item round to the second
    EXPECT_EQ(cur(b), 2);
    // Only the current item matches now. The search passes items 3 to 6 and 1 before it reaches
    // item 2 again, and still reports a hit.
    ASSERT_EQ(RE_comp_dos("item 02"), nullptr);
    EXPECT_EQ(BrowserSearch(b), 1);
    EXPECT_EQ(cur(b), 2);
    BrowserDelete(b);
}

TEST(DosPattern, ConvertsWildcardsAndMatchesAnywhere) {
    struct Case {
        const char* pattern;
        const char* regex;
        const char* text;
        bool match;
    };
    // "*" becomes ".*" and "?" becomes ".", while ".", "[", "]" and "+" are escaped to stand for
    // themselves. A backslash makes the next character plain, and one at the very end is dropped.
    const Case cases[] = {
        {"a*b", "a.*b", "xx a then b", true},
        {"a*b", "a.*b", "b before a", false},
        {"a.b", "a\\.b", "a.b", true},
        {"a.b", "a\\.b", "axb", false},
        {"[x]", "\\[x\\]", "the [x] mark", true},
        {"[x]", "\\[x\\]", "x", false},
        {"a?c", "a.c", "abc", true},
        {"ab\\", "ab", "xab", true},
        {"\\*", "*", "*", true},
        {"1+1", "1\\+1", "1+1=2", true},
        {"ABC", "ABC", "abc", false}, // case: the caller lower-cases both sides
    };
    for (const Case& c : cases) {
        char out[1024];
        RE_convert_dos(c.pattern, out, sizeof out);
        EXPECT_STREQ(out, c.regex) << c.pattern;
        // RE_match works on the pattern compiled last, so each case compiles its own before
        // matching; the conversion above only fills the local buffer.
        ASSERT_EQ(RE_comp_dos(c.pattern), nullptr) << c.pattern;
        EXPECT_EQ(RE_match(c.text) != 0, c.match) << c.pattern << " on " << c.text;
    }
}

TEST(ItemTemplate, ReceivedDocumentColumnsFromTheTextDatabase) {
    std::string dir = make_temp_dir();
    // The first column is left-justified in ten places, the second right-justified in five, so 12
    // pages print as three blanks and "12".
    ASSERT_TRUE(make_textdb(dir + "/textdb", {{"quorixasc.edocitem_fmt", "%-10u|%5p"}}));
    setenv("LANGUAGE_SEARCHPATH", (dir + "/%N").c_str(), 1);
    // The search path has to be in the environment before these two calls, and the texts loaded
    // before an item is formatted.
    InitEnvironmentFlags();
    read_apl_def("quorixasc");
    a_e_rec_ll node{};
    snprintf(node.rec.userid, sizeof node.rec.userid, "demo");
    node.rec.seiten = 12;
    // Copied while node.next is still null, so the second record ends the chain once node points
    // to it.
    a_e_rec_ll longer = node;
    snprintf(longer.rec.userid, sizeof longer.rec.userid, "abcdefghij");
    node.next = &longer;
    List* l = asc_items::BuildedocList(&node);
    char text[256];
    EXPECT_STREQ(asc_items::str_edocitem(text, ListFirst(l), nullptr), "demo      |   12");
    // Ten characters fill the column exactly, so the bar follows without a blank. ListNext relies
    // on the position ListFirst has just set.
    EXPECT_STREQ(asc_items::str_edocitem(text, ListNext(l), nullptr), "abcdefghij|   12");
    ListDelete(l);
    unsetenv("LANGUAGE_SEARCHPATH");
    rm_tree(dir);
}
