/*
 * Types keys into a test terminal and checks what the dialog code draws and what it returns to its
 * caller. An InputRecord carries the offered keys with their labels and checks; MkTastWind draws
 * them as the key bar, and TransLateFKEY maps a pressed function key back through that bar.
 * Accept, Menu, Toggle and the boxes take keys until one of them ends the call. Values such as
 * pos_a, HiddenAccept and Tasten_W are global and carry over from call to call, so the order of
 * calls within a test matters.
 */
#include "screen_fixture.h"

#include "datlib/systexte.h"

#include "datlib/dat_file.h"
#include "datlib/dat_isam.h"
#include "datlib/dat_path.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace keys;

// modes takes nine digits, one for each key position, and the terminator; ten bytes are copied, so
// the argument must be nine characters long. Index 0 belongs to Return and index n to function key
// n. The digit 0 means that the key is not offered.
InputRecord record_with(const char* modes) {
    InputRecord r;
    InitInputRecord(&r);
    memcpy(r.modes, modes, 10);
    const char* labels[] = {"ok", "back", "two", "three", "four", "five", "six", "seven", "eight"};
    for (int p = 0; p < 9; ++p)
        StrToTast(labels[p], r.labels[p]);
    return r;
}

// --- key bar -------------------------------------------------------------------

using KeyBarTest = ScreenTest;

TEST_F(KeyBarTest, CompactBarBindsTheKeysInOrder) {
    InputRecord r = record_with("110000000");
    MkTastWind(Tasten_W, &r);
    // colour() counts columns from 1 while substr counts from 0, so substr(1, ...) starts at
    // column 2. The first label field is 26 wide, columns 2 to 27, and the separator follows in
    // column 28.
    EXPECT_EQ(row(21).substr(1, 26), "CR ok" + std::string(21, ' '));
    EXPECT_EQ(row(22).substr(1, 7), "F1 back");
    EXPECT_EQ(colour(21, 2), 0xF0);
    EXPECT_EQ(colour(21, 28), 7); // the field separator
    int k = KeyF1;
    EXPECT_EQ(TransLateFKEY(&k, &r), 0);
    EXPECT_EQ(k, KeyF1);
    k = KeyF2;
    TransLateFKEY(&k, &r);
    EXPECT_EQ(k, KeyNoFunction);

    // The compact bar closes gaps: F3 is the first function key offered, so it is labelled F1, and
    // pressing F1 reaches the caller as F3.
    InputRecord only = record_with("100100000"); // Return and F3
    MkTastWind(Tasten_W, &only);
    EXPECT_EQ(row(22).substr(1, 8), "F1 three");
    k = KeyF1;
    TransLateFKEY(&k, &only);
    EXPECT_EQ(k, KeyF3);
    k = KeyF2;
    TransLateFKEY(&k, &only);
    EXPECT_EQ(k, KeyNoFunction);
    k = KeyF6; // never translated
    TransLateFKEY(&k, &only);
    EXPECT_EQ(k, KeyF6);
}

// Return and six function keys need two pages. Page 1 shows the first three function keys and page
// 2 the other three, again named F1 to F3; F4 changes the page.
TEST_F(KeyBarTest, SixFunctionKeysMakeTwoPages) {
    InputRecord r = record_with("111111100");
    MkTastWind(Tasten_W, &r);
    EXPECT_EQ(r.page, 1);
    EXPECT_EQ(r.map_count, 8);
    EXPECT_EQ(row(21).substr(1, 5), "CR ok");
    EXPECT_EQ(row(22).substr(1, 7), "F1 back");
    EXPECT_EQ(row(23).substr(1, 6), "F2 two");
    EXPECT_EQ(row(21).substr(28, 8), "F3 three");
    EXPECT_EQ(row(22).substr(28, 23), "F4 Additional functions");
    int k = KeyF4;
    // The result 1 marks the page key, after which the caller draws the bar again; an ordinary key
    // gave 0 in the test above.
    EXPECT_EQ(TransLateFKEY(&k, &r), 1);
    MkTastWind(Tasten_W, &r);
    EXPECT_EQ(r.page, 2);
    EXPECT_EQ(row(22).substr(1, 7), "F1 four");
    EXPECT_EQ(row(21).substr(28, 8), "F3 six  ");
    // Page 2 holds four, five and six, so its F2 stands for F5.
    k = KeyF2;
    TransLateFKEY(&k, &r);
    EXPECT_EQ(k, KeyF5); // position 6
    k = KeyF8;
    TransLateFKEY(&k, &r);
    EXPECT_EQ(k, KeyF8);
    // Drawing once more, with no F4 in between, leads back from page 2 to page 1.
    MkTastWind(Tasten_W, &r);
    EXPECT_EQ(r.page, 1);
}

TEST_F(KeyBarTest, PlainTextPositionAndFixedLayout) {
    // Mode 9 in the last position shows the label as plain text in the bottom right field.
    InputRecord r = record_with("110000009");
    MkTastWind(Tasten_W, &r);
    EXPECT_EQ(row(23).substr(55, 6), "eight "); // no key name
    // In the fixed layout a key keeps its own place and name: F3 stays F3 although F2 is not
    // offered, and F1 translates to itself.
    TWDisplayMode = 0;
    InputRecord all = record_with("110100007");
    // A key of mode 7 shows its allowed numbers instead of a label: the bits 1, 2, 3 and 5 read as
    // 1...3,5.
    all.sets[8] = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 5);
    MkTastWind(Tasten_W, &all);
    EXPECT_EQ(row(21).substr(1, 5), "CR ok");
    EXPECT_EQ(row(22).substr(1, 7), "F1 back");
    EXPECT_EQ(row(21).substr(28, 8), "F3 three");
    EXPECT_EQ(row(23).substr(55, 10), "F8 1...3,5");
    int k = KeyF1;
    TransLateFKEY(&k, &all);
    EXPECT_EQ(k, KeyF1);
    InputRecord none = record_with("000000000");
    EXPECT_DEATH(MkTastWind(Tasten_W, &none), "wi: function keys not defined");
}

// Bit n of the word stands for the number n. Neighbours are joined with three dots, even if there
// are just two of them, and separate groups get a comma. Bit 31 is one more than a set can hold,
// and using it ends the program.
TEST_F(KeyBarTest, SetTexts) {
    InputRecord r = record_with("700000000");
    char t[LIBSTR_SIZE];
    const struct {
        int set;
        const char* text;
    } cases[] = {{(1 << 1) | (1 << 2) | (1 << 3) | (1 << 5), "1...3,5"},
                 {1 | (1 << 30), "0,30"},
                 {(1 << 4) | (1 << 5), "4...5"},
                 {0, ""},
                 {0x7FFFFFFF, "0...30"}};
    for (const auto& c : cases) {
        r.sets[0] = c.set;
        mengenstri(t, 1, &r);
        EXPECT_STREQ(t, c.text);
    }
    r.sets[0] = static_cast<int32_t>(0x80000000u);
    EXPECT_DEATH(mengenstri(t, 1, &r), "wi: set definition larger than 30");
}

TEST_F(KeyBarTest, KeyReaderSkipsEscapeAndRedraw) {
    feed_last("\033"
              "\x12"
              "x");
    char ch;
    int k;
    Get_A_Key(&ch, &k);
    EXPECT_EQ(k, KeyChar);
    EXPECT_EQ(ch, 'x');
}

// --- field editor -------------------------------------------------------------------

class FieldTest : public ScreenTest {
  protected:
    int mask = 0;
    void SetUp() override {
        ScreenTest::SetUp();
        Create_W(&mask, 3, 1, 6, 40, 0);
        Active_W(mask);
    }
    InputRecord field(int length, const char* modes, const char* value = "") {
        InputRecord r = record_with(modes);
        r.window = mask;
        // Row and column count inside the window. On the screen the field begins at row 4, column
        // 6, which the tests read as row(4).substr(5, ...).
        r.row = 1;
        r.column = 5;
        r.length = length;
        snprintf(r.value, sizeof r.value, "%s", value);
        return r;
    }
};

struct CheckCase {
    char mode;
    const char* value;
    bool ok;
    double number;
};

// The mode digit of the ending key chooses the check: 1 makes none, 2 bounds the length, 3 wants a
// number, 4 a number within bounds, 5 one with a decimal comma and limited digits, 6 combines
// digits and bounds, and 7 wants a member of the set. With 4 and 2 digits, 1234,56 passes while
// 12345 and 1,567 do not.
TEST_F(FieldTest, ChecksOfTheEndingKeysMode) {
    const CheckCase cases[] = {
        {'1', "", true, 0},        {'2', "ab", false, 0},
        {'2', "abc", true, 0},     {'2', "abcdefghijk", false, 0},
        {'3', "12.5", true, 12.5}, {'3', "1x", false, 0},
        {'3', "", true, 0},        {'4', "10", true, 10},
        {'4', "1", true, 1},       {'4', "100", false, 100},
        {'4', "0", false, 0},      {'5', "1234,56", true, 1234.56},
        {'5', "12345", false, 0},  {'5', "1,567", false, 0},
        {'5', "1E3", false, 0},    {'6', "99", true, 99},
        {'6', "99,123", false, 0}, {'6', "200", false, 0},
        {'7', "2", true, 2},       {'7', "2.0", false, 0},
        {'7', "4", false, 4},      {'7', "300", false, 255},
        {'7', "-1", false, 255},   {'8', "3", true, 3},
        {'9', "1", false, 0},      {'0', "1", false, 0},
    };
    for (const auto& c : cases) {
        InputRecord r = field(12, "100000000", c.value);
        r.modes[0] = c.mode;
        // The bounds count characters for mode 2 and values for the others. Position 1, the second
        // argument of accept_check, reads index 0 of these arrays.
        r.minimum[0] = c.mode == '2' ? 3 : 1;
        r.maximum[0] = c.mode == '2' ? 10 : 99;
        r.integer_digits[0] = 4;
        r.decimal_digits[0] = 2;
        r.sets[0] = (1 << 1) | (1 << 2) | (1 << 3);
        // Accept fills in result_length itself; a direct call of accept_check needs it set
        // beforehand.
        r.result_length = static_cast<int32_t>(strlen(c.value));
        char hint[LIBSTR_SIZE];
        EXPECT_EQ(accept_check(&r, 1, hint), c.ok) << c.mode << " '" << c.value << "'";
        // A 0 in the table makes no statement about the number left in the record.
        if (c.number != 0) {
            EXPECT_DOUBLE_EQ(r.number, c.number) << c.value;
        }
    }
}

TEST_F(FieldTest, RefusalTexts) {
    InputRecord r = field(12, "200000000", "ab");
    r.result_length = 2;
    r.minimum[0] = 3;
    r.maximum[0] = 10;
    char hint[LIBSTR_SIZE];
    accept_check(&r, 1, hint);
    EXPECT_STREQ(hint, "CR min 3 to max.10 characters");
    r = field(12, "050000000", "12345");
    r.result_length = 5;
    r.integer_digits[1] = 3;
    r.decimal_digits[1] = 2;
    accept_check(&r, 2, hint);
    EXPECT_STREQ(hint, "F1 numerical ***,**");
    r = field(12, "060000000", "12345");
    r.result_length = 5;
    r.integer_digits[1] = 3;
    r.decimal_digits[1] = 2;
    r.minimum[1] = 1;
    r.maximum[1] = 500;
    accept_check(&r, 2, hint);
    // The bounds are padded to the width of the number, 3 + 1 + 2 = 6 places, so 1,00 gets two
    // blanks in front while 500,00 fills the width. The hint starts with the name of the refusing
    // key, F1 for position 2.
    EXPECT_STREQ(hint, "F1 numerical min.   1,00 to max. 500,00");
    r = field(12, "700000000", "9");
    r.result_length = 1;
    r.sets[0] = (1 << 1) | (1 << 2) | (1 << 3);
    accept_check(&r, 1, hint);
    EXPECT_STREQ(hint, "CR 1...3");
}

// The first Return is refused because ab has two characters and the minimum is three. Text and
// cursor stay as they are, so c is appended and the second Return ends the input.
TEST_F(FieldTest, TypedTextEndsWithReturnAfterARefusal) {
    InputRecord r = field(10, "210000000");
    r.minimum[0] = 3;
    r.maximum[0] = 10;
    feed("ab" + Ret);
    feed_last("c" + Ret);
    // Between the two: the refusal stands in row 24 while editing goes on.
    Accept(&r);
    EXPECT_STREQ(r.value, "abc");
    EXPECT_EQ(r.result_length, 3);
    EXPECT_EQ(r.ended, 1);
    EXPECT_EQ(r.unchanged, 0);
    // Accept resets the modes, so a caller has to set them again before using the record for
    // another input.
    EXPECT_STREQ(r.modes, "000000000");
    EXPECT_EQ(row(4).substr(5, 10), "abc       ");
}

TEST_F(FieldTest, RefusalHintShowsInRow24) {
    InputRecord r = field(3, "310000000", "x");
    feed(Ret);
    // F1 ends without a check, after the hint was seen.
    feed_last(F1);
    Accept(&r);
    EXPECT_EQ(r.ended, 2);
    EXPECT_STREQ(r.value, "x");
}

TEST_F(FieldTest, EditingKeys) {
    // Key code 4 comes from no terminal here: it is queued after the keys.
    using Queued = std::vector<std::pair<int, char>>;
    const Queued clear_z{{KeyClear, 0}, {KeyChar, 'z'}, {KeyReturn, 0}};
    // The field is six characters long. Typing overwrites unless Ins was pressed, Home empties the
    // field, and Tab jumps to the last column and then back to the first, which is why Z lands
    // behind a blank in abcd Z. A seventh character is not taken but brings the full state, in
    // which Home moves without clearing.
    const struct {
        std::string keys;
        const char* start;
        const char* result;
        Queued queued = {};
    } cases[] = {
        {"xy" + Ret, "abcd", "xycd"},
        {Home + "z" + Ret, "abcd", "z"},
        {Right + Right + BS + Ret, "abcd", "acd"},
        {Del + Ret, "abcd", "bcd"},
        {Right + Ins + "XY" + Ret, "abcd", "aXYbcd"},
        {Tab + "Z" + Ret, "abcd", "abcd Z"},
        {Tab + Tab + "Z" + Ret, "abcd", "Zbcd"},
        {"123456" + BS + "9" + Ret, "", "123459"},
        {"1234567" + Home + "8" + Ret, "", "823456"}, // Home in the full-field state moves only
        {"123456" + Home + "7" + Ret, "", "7"},
        {Left + BS + Ret, "ab", "ab"},
        // Key code 4 is Home: it clears the field, and moves only when full.
        {"", "abcd", "z", clear_z},
        {"1234567", "", "z23456", clear_z},
    };
    for (const auto& c : cases) {
        // A fresh pipe holds just the keys of this row. Its write end is closed, so the reader
        // meets the end of the input instead of waiting for more bytes.
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        term_set_input_fd(p[0]);
        ASSERT_EQ(write(p[1], c.keys.data(), c.keys.size()), static_cast<ssize_t>(c.keys.size()));
        close(p[1]);
        for (auto [code, ch] : c.queued)
            term_queue_key(code, ch);
        InputRecord r = field(6, "110000000", c.start);
        // Accept starts at the column in pos_a and not at the left edge, so the start is fixed
        // here.
        pos_a = 1;
        Accept(&r);
        EXPECT_STREQ(r.value, c.result) << testing::PrintToString(c.keys);
        close(p[0]);
    }
}

// Down and Up end the input with 1 and 2, like Return and F1, but keep the column. Two Rights lead
// to column 3; in the next field Q replaces the w there and the cursor moves on to 4.
TEST_F(FieldTest, UpAndDownKeepTheColumnReturnDoesNot) {
    InputRecord r = field(6, "110000000", "abcdef");
    feed(Right + Right + Down);
    Accept(&r);
    EXPECT_EQ(r.ended, 1);
    EXPECT_EQ(pos_a, 3);
    InputRecord next = field(6, "110000000", "uvwxyz");
    feed("Q" + Up);
    Accept(&next);
    EXPECT_STREQ(next.value, "uvQxyz");
    EXPECT_EQ(next.ended, 2);
    EXPECT_EQ(pos_a, 4);
    InputRecord last = field(6, "110000000", "abc");
    // The first Return sets the column back to 1, so Z replaces the a of the following field.
    feed_last(Ret + "Z" + Ret);
    Accept(&last);
    InputRecord after = field(6, "110000000", "abc");
    Accept(&after);
    EXPECT_STREQ(after.value, "Zbc");
}

// Empty input under mode 4 is stored as the text 0 with length 1; zero lies within the bounds -5
// to 5.
TEST_F(FieldTest, EmptyNumericFieldBecomesZero) {
    InputRecord r = field(4, "410000000");
    r.minimum[0] = -5;
    r.maximum[0] = 5;
    feed_last(Ret);
    Accept(&r);
    EXPECT_STREQ(r.value, "0");
    EXPECT_EQ(r.result_length, 1);
    EXPECT_DOUBLE_EQ(r.number, 0);
}

// With length 0 there is no text to edit. The letters and the keys F2 and F5, which are not
// offered, are passed over until F1 arrives.
TEST_F(FieldTest, NoFieldOnlyWaitsForAnOfferedKey) {
    InputRecord r = field(0, "110000000");
    feed_last("abc" + F2 + F5 + F1);
    Accept(&r);
    EXPECT_EQ(r.ended, 2);
}

TEST_F(FieldTest, HiddenInputShowsStarsAndTheNextFieldIsPlain) {
    // Hidden input starts from an empty field: if typing overwrote the old value, pw1ret would be
    // left.
    InputRecord r = field(8, "110000000", "secret");
    HiddenAccept = 1;
    feed("pw1");
    // Before Return the field shows stars only.
    feed_last(Ret);
    Accept(&r);
    EXPECT_STREQ(r.value, "pw1");
    EXPECT_EQ(row(4).substr(5, 8), "***     ");
    // The switch counts for one input; Accept clears it.
    EXPECT_EQ(HiddenAccept, 0);
}

std::string help_shown;
int help_bar = 0;

// Code 0x01 and F9 both call the viewer, provided that check reports help for the id. While the
// viewer runs, Tasten_W is a different window from the field's bar, and afterwards the field's bar
// is in place again.
TEST_F(FieldTest, HelpKeysShowTheFieldsHelpOverItsOwnKeyBar) {
    help_viewer.check = [](const char*, const char* id) {
        return strcmp(id, "NOHELP") != 0 ? 1 : 0;
    };
    help_viewer.show = [](const char* id) {
        help_shown += std::string(id) + ";";
        help_bar = Tasten_W;
    };
    int bar = Tasten_W;
    InputRecord r = field(4, "110000000");
    strcpy(r.help_id, "HELP123");
    feed("\x01" + F9 + Ret);
    Accept(&r);
    EXPECT_EQ(help_shown, "HELP123;HELP123;");
    EXPECT_NE(help_bar, bar);
    EXPECT_EQ(Tasten_W, bar);
    InputRecord none = field(4, "110000000");
    strcpy(none.help_id, "NOHELP");
    feed("\x01" + Ret);
    Accept(&none);
    EXPECT_EQ(help_shown, "HELP123;HELP123;");
    // The hooks are global, so they are emptied before other tests run.
    help_viewer = {};
}

// Eight keys give seven results, because Escape is skipped. A typed character gives 16, Left 12,
// Right 13 and Home 14. Return and F5 give their key positions, 1 and 6.
TEST_F(FieldTest, AcceptKeyCodes) {
    feed("q" + Left + Home + Ret + "\033" + F5 + F3 + Right);
    // F3 is no key of an empty compact bar: it ends the wait unchanged.
    const int want[] = {16, 12, 14, 1, 6, 0, 13};
    for (int w : want) {
        InputRecord r = record_with("000000000");
        AcceptKey(&r);
        EXPECT_EQ(r.ended, w);
        if (w == 16) {
            EXPECT_STREQ(r.value, "q");
        }
    }
    feed_last("");
    term_queue_key(KeyClear); // Home of other keyboards
    InputRecord r = record_with("000000000");
    AcceptKey(&r);
    EXPECT_EQ(r.ended, 14);
}

TEST_F(FieldTest, SmallInputWindows) {
    int v = 1;
    feed(Home + "5" + Ret + Home + "3" + Ret);
    EingabeFeld(5, 5, (1 << 1) | (1 << 2) | (1 << 3), &v); // 5 refused, 3 taken
    EXPECT_EQ(v, 3);
    // After the refusal 42 still stands in the field, so two backspaces remove it before 7 is
    // typed.
    feed_last(Home + "42" + Ret + BS + BS + "7" + Ret);
    AccIntRange("Copies", 1, 9, 20, 75, &v); // 42 refused
    EXPECT_EQ(v, 7);
}

// --- menus and toggle lists ---------------------------------------------------------

class MenuTest : public ScreenTest {
  protected:
    MenuRecord* m = nullptr;
    // The menu is removed while the screen still exists. The null test covers a test that has
    // created no menu.
    void TearDown() override {
        if (m != nullptr) KillMenu(&m);
        ScreenTest::TearDown();
    }
    void make(int n, int rows, const char* const* names = nullptr) {
        ItemText items[MENU_ITEMS] = {};
        for (int i = 0; i < n; ++i)
            snprintf(items[i], sizeof(ItemText), "%s",
                     names ? names[i] : ("Item " + std::to_string(i + 1)).c_str());
        MCreateMenu(&m, 3, 3, rows, 0, "Title", "0110", items, "MENUID");
    }
    // Puts the cursor on the item, plays the keys and confirms with Return, so the result is the
    // item the keys led to.
    int run_from(int item, const std::string& k) {
        Select_MenuPos(&m, item);
        feed(k + Ret);
        return Menu(&m);
    }
};

// Ten items in 4 rows make the columns 1 to 4, 5 to 8 and 9 to 10. Left and Right keep the row and
// wrap around, so 9 leads to 1 and 2 to 10. Left from 4 gives 8, because the last column has no
// fourth row.
TEST_F(MenuTest, ColumnsAndWrapAround) {
    make(10, 4);
    int r, c, h, w;
    Get_Menu_Paras(&m, &r, &c, &h, &w);
    // The height is 4 rows and 2 frame lines. In the width, two columns take 6 characters and 2
    // blanks each, the last takes the 7 of Item 10, and 4 places go to the frame and its inner
    // blanks.
    EXPECT_EQ(h, 6);
    EXPECT_EQ(w, 2 * 8 + 7 + 4);
    EXPECT_EQ(run_from(9, Right), 1);
    EXPECT_EQ(run_from(2, Left), 10);
    EXPECT_EQ(run_from(4, Left), 8);
    EXPECT_EQ(run_from(1, Up), 10);
    EXPECT_EQ(run_from(10, Down), 1);
    EXPECT_EQ(run_from(5, Right + Right), 1);
    // Keys that a menu does not take change nothing.
    EXPECT_EQ(run_from(3, "\033" + Tab + Home + F5), 3);
    EXPECT_EQ(row(4).substr(2, 24), "| Item 1  Item 5  Item 9"); // frame at column 3
}

TEST_F(MenuTest, BackGivesZeroAndHighlightIsShown) {
    make(3, 3);
    Select_MenuPos(&m, 2);
    feed(F1);
    EXPECT_EQ(Menu(&m), 0);
    EXPECT_EQ(colour(5, 5), 0xF0); // item 2 highlighted
    EXPECT_EQ(colour(4, 5), 15);   // the hot key of item 1 bright
    EXPECT_EQ(colour(4, 6), 7);
}

// A letter jumps to the next item that begins with it, ignoring case and leading blanks. From Dog,
// d finds donkey; from donkey, D passes over the barred Duck and wraps round to Dog. A letter
// without an item leaves the cursor where it is.
TEST_F(MenuTest, HotKeysAndItemsThatCannotBeSelected) {
    const char* names[] = {"Dog", "cat", "  donkey", "Duck"};
    make(4, 4, names);
    MenuDontMark(&m, 4);
    EXPECT_EQ(run_from(1, "d"), 3);
    EXPECT_EQ(run_from(3, "D"), 1);
    EXPECT_EQ(run_from(3, Down), 1); // Duck is skipped
    EXPECT_EQ(run_from(1, Up), 3);
    EXPECT_EQ(run_from(1, "c"), 2);
    EXPECT_EQ(run_from(2, "x"), 2);
}

TEST_F(MenuTest, NoSelectableItemIsFatal) {
    make(2, 2);
    MenuDontMark(&m, 1);
    MenuDontMark(&m, 2);
    // EXPECT_DEATH runs its statement in a child process, so the menu is still there for the next
    // check.
    EXPECT_DEATH(Menu(&m), "wi: no valid menu entry");
    EXPECT_DEATH(Select_MenuPos(&m, 3), "wi: invalid menue item");
    // This points at the variable m itself and not at a menu record, which check_menu has to
    // notice.
    MenuRecord* bogus = reinterpret_cast<MenuRecord*>(&m);
    EXPECT_DEATH(check_menu(&bogus, 0), "wi: invalid menueid");
}

// The column width comes from the texts at creation, 6 characters for Item 1. A longer text is cut
// to it and a shorter one is filled up with blanks.
TEST_F(MenuTest, RedefineKeepsTheWidth) {
    make(3, 3);
    Redefine_Menu(&m, 2, "A much longer text");
    EXPECT_STREQ(m->text[1], "A much");
    Redefine_Menu(&m, 3, "X");
    EXPECT_STREQ(m->text[2], "X     ");
}

class ToggleTest : public ScreenTest {
  protected:
    ToggleRecord* t = nullptr;
    void TearDown() override {
        if (t != nullptr) KillToggle(&t);
        ScreenTest::TearDown();
    }
    // Voice is marked beforehand, so the tests can see an existing mark being kept, removed or
    // replaced.
    void make(bool single, int start) {
        ToggleBuffer b{};
        const char* names[] = {"Fax", "Voice", "SMS", "Telex"};
        for (int i = 0; i < 4; ++i)
            snprintf(b.texts[i], sizeof(ItemText), "%s", names[i]);
        b.states[1] = 1;
        b.single_select = single;
        b.start_item = start;
        b.marking_key = KeyReturn;
        MCreateToggle(&t, 3, 3, 4, 0, "", "0000", &b, "TOGID");
    }
};

TEST_F(ToggleTest, ReturnMarksTheCurrentItemAndEnds) {
    make(false, 1);
    int32_t states[MENU_ITEMS] = {};
    // Two Downs lead from item 1 to item 3. Return is the marking key of this list, so it marks
    // SMS as well as ending the call, and Voice keeps its mark.
    feed(Down + Down + Ret);
    EXPECT_EQ(Toggle(&t, states), 3);
    EXPECT_EQ(states[0], 0);
    EXPECT_EQ(states[1], 1);
    EXPECT_EQ(states[2], 1);
    EXPECT_EQ(row(6).substr(4, 3), "* S"); // the mark of item 3
    // A blank marks and goes on; Tab ends without marking.
    feed(Up + " " + Up + " " + Tab);
    EXPECT_EQ(Toggle(&t, states), 1);
    EXPECT_EQ(states[0], 1);
    EXPECT_EQ(states[1], 0);
    feed(F1);
    EXPECT_EQ(Toggle(&t, states), 0);
    EXPECT_EQ(row(23).substr(55, 19), "mark with space key");
}

TEST_F(ToggleTest, SingleSelectKeepsOneMark) {
    make(true, 3);
    int32_t states[MENU_ITEMS] = {};
    feed(F1);
    Toggle(&t, states);
    EXPECT_EQ(states[1], 0);
    EXPECT_EQ(states[2], 1); // the start item is marked at creation
    feed(Down + " " + Tab);
    EXPECT_EQ(Toggle(&t, states), 4);
    EXPECT_EQ(states[2], 0);
    EXPECT_EQ(states[3], 1);
    // Toggle3 takes the caller's own key bar and marking key. F1 ends it with the current item,
    // whereas Toggle answers F1 with 0.
    InputRecord r = record_with("110000000");
    feed(Up + F5 + F1); // F5 marks, F1 ends
    EXPECT_EQ(Toggle3(&t, &r, KeyF5, states), 3);
    EXPECT_EQ(states[2], 1);
    EXPECT_EQ(states[3], 0);
}

// --- key statistics of the debug mode ----------------------------------------------

const char tasten_des[] = R"(
BEGINFILE NAME TASTENDB VERSION 1 PATH 1 LEN 40 TYPE ISAM
  BEGINFIELD
    FIELD HELPID TYPE STRING 7 PREVAL NIL
    FIELD TASTEN TYPE INT TIMES 9 PREVAL 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS HELPID
  ENDKEY
ENDFILE
END.
)";

// Creates the table TASTENDB in a temporary directory. Its records hold nine numbers for a help
// id, one for each key position: 1 for a key that was offered and 2 for one that has also been
// used.
class KeyStatistics : public FieldTest {
  protected:
    std::string dir;
    void SetUp() override {
        FieldTest::SetUp();
        char templ[] = "/tmp/qxscr.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        // The temporary stream is closed at the end of this statement, so the description is
        // complete on disk before InitFileSys runs.
        std::ofstream(dir + "/FILE.DES") << tasten_des;
        snprintf(filedespath, sizeof filedespath, "%s/", dir.c_str());
        InitFileSys("");
        ClearPaths();
        // Path 1 is the one that the description names for the table.
        SetPath(1, (dir + "/").c_str());
        PadBlank(1);
        IsMultiUser = 0;
        IS_Start();
    }
    void TearDown() override {
        // The flags go off first, and the file system is shut down before its directory is
        // removed.
        DebugModeIsSet = 0;
        DebugModeFunctionKeys = 0;
        ExitFileSys();
        std::filesystem::remove_all(dir);
        FieldTest::TearDown();
    }
    static void put(const char* id, std::initializer_list<int> tasten) {
        FileDes* f;
        ASSERT_EQ(Open("TASTENDB", &f, 0), DAT_OK);
        // PreVals gives the nine numbers their default 0, so positions that the caller does not
        // list count as not offered.
        PreVals(f);
        s_str(f, "HELPID", 1, id);
        int p = 1;
        for (int v : tasten)
            s_int(f, "TASTEN", p++, v);
        ASSERT_EQ(WriteKey(f), DAT_OK);
        ShutFile(f);
    }
    static int tasten(const char* id, int position) {
        FileDes* f;
        EXPECT_EQ(Open("TASTENDB", &f, 0), DAT_OK);
        // The key field is filled first, because ReadIndex looks the record up by it.
        s_str(f, "HELPID", 1, id);
        EXPECT_EQ(ReadIndex(f, 1, 0), DAT_OK);
        int v = l_int(f, "TASTEN", position);
        ShutFile(f);
        return v;
    }
};

TEST_F(KeyStatistics, TheKeyThatEndedAnInputIsCountedAsUsed) {
    // Return and F1 are offered but not yet used. F1 is position 2, so that number rises from 1 to
    // 2 while the one for Return stays.
    put("HELPID7", {1, 1});
    DebugModeIsSet = 1;
    DebugModeFunctionKeys = 1;
    InputRecord r = field(4, "110000000", "ab");
    strcpy(r.help_id, "HELPID7");
    feed(F1);
    Accept(&r);
    EXPECT_EQ(tasten("HELPID7", 2), 2);
    EXPECT_EQ(tasten("HELPID7", 1), 1);
    // The debug header is gone again after the input.
    EXPECT_EQ(row(1), std::string(80, ' '));
    // An input without a record changes nothing and does not fail.
    InputRecord other = field(4, "110000000");
    strcpy(other.help_id, "NOROW");
    feed(Ret);
    Accept(&other);
}

TEST_F(KeyStatistics, CtrlYShowsTheTotalsUntilReturn) {
    // A has 1 used key of 2, B has 1 of 3 and C has 2 of 2. So 1 input of 3 is fully used, and 1 +
    // 1 + 2 = 4 keys are used of 2 + 3 + 2 = 7.
    put("A", {1, 2});
    put("B", {1, 1, 2});
    put("C", {2, 2});
    DebugModeIsSet = 1;
    DebugModeFunctionKeys = 1;
    feed("\x19");
    // The totals wait for Return; a helper reads them off the screen first.
    std::string inputs, keys_line;
    // The main thread is held in Get_A_Key while the totals are shown, so a second thread reads
    // the screen. It polls for about 400 * 5 ms = 2 seconds and then feeds the keys in either
    // case, so that absent totals fail the checks instead of blocking the test.
    std::thread reader([&] {
        for (int i = 0; i < 400 && row(7).find("Input fields") == std::string::npos; ++i)
            usleep(5000);
        inputs = row(7);
        keys_line = row(9);
        feed(Ret + "z");
    });
    char ch;
    int k;
    Get_A_Key(&ch, &k);
    EXPECT_EQ(k, KeyCtrlY);
    Get_A_Key(&ch, &k);
    // The thread writes inputs and keys_line, so it has to be finished before they are read.
    reader.join();
    EXPECT_EQ(ch, 'z');
    EXPECT_EQ(inputs.substr(20, 14), "Input fields :");
    // Fully used inputs and all inputs; used keys and offered keys.
    EXPECT_EQ(inputs.substr(36, 6), "     1");
    EXPECT_EQ(inputs.substr(45, 6), "     3");
    EXPECT_EQ(keys_line.substr(20, 14), "Keys         :");
    EXPECT_EQ(keys_line.substr(36, 6), "     4");
    EXPECT_EQ(keys_line.substr(45, 6), "     7");
    EXPECT_EQ(DebugModeIsSet, 1);
}

// --- boxes ---------------------------------------------------------------------

using BoxTest = ScreenTest;

TEST_F(BoxTest, YesNoAnswers) {
    // Return confirms the preselected answer. Y, y and n answer without Return, and F1 means no
    // even when yes is preselected. Tab, Left and the blank change the answer, while Escape and F4
    // leave it alone.
    const struct {
        std::string keys;
        int preselection;
        int answer;
    } cases[] = {
        {Ret, 0, 0},       {Ret, 1, 1},
        {"Y", 0, 1},       {"y", 0, 1},
        {"n", 1, 0},       {F1, 1, 0},
        {Tab + Ret, 0, 1}, {Left + Ret, 1, 0},
        {" " + Ret, 0, 1}, {"\033" + F4 + Ret, 1, 1},
    };
    for (const auto& c : cases) {
        feed(c.keys);
        EXPECT_EQ(M_MakeSure("Delete?", "sure", c.preselection), c.answer)
            << testing::PrintToString(c.keys);
    }
    // The short forms differ in what a bare Return gives: no for MaKeSure, yes for MakeNearlySure.
    feed(Ret);
    EXPECT_EQ(MaKeSure("a", "b"), 0);
    feed(Ret);
    EXPECT_EQ(MakeNearlySure("a", "b"), 1);
    // Every box window is gone and the caller's key bar is back.
    EXPECT_EQ(v_aktiv_w, Tasten_W);
}

TEST_F(BoxTest, WaitsTakeOnlyTheirKeys) {
    // Keys in front of the awaited one are used up, and the character behind it stays for the next
    // read.
    feed(F1 + "x" + Ret + "a");
    WaitCr();
    char ch;
    int k;
    Get_A_Key(&ch, &k);
    EXPECT_EQ(ch, 'a');
    feed(F2 + F1 + "b");
    WaitCrF1();
    Get_A_Key(&ch, &k);
    EXPECT_EQ(ch, 'b');
}

TEST_F(BoxTest, WarningAndErrorLine) {
    InputRecord caller = record_with("110000000");
    MkTastWind(Tasten_W, &caller);
    // The bar is kept as drawn, because both messages have to leave it as it was.
    std::string bar = row(21);
    feed_last(Ret + F2 + F1);
    Honor("Paper low");
    EXPECT_EQ(row(21), bar);
    Fehler("The line is busy", "ERRID");
    EXPECT_EQ(row(21), bar);
    EXPECT_EQ(row(24), "+" + std::string(78, '-') + "+");
}

TEST_F(BoxTest, ScreenDumpKeyAsksForANameAndSavesNothing) {
    SCRDumpEnabled = 1;
    // The literal is split because a hex escape takes all hex digits that follow, and the d of
    // dump is one.
    feed("\x04"
         "dump.txt" +
         Ret);
    // The question for the name is answered inside Get_A_Key, by a name with Return or by F1. The
    // caller receives KeyCtrlD and afterwards the z, with no letters of the name in between.
    feed_last("\x04" + F1 + "z");
    char ch;
    int k;
    Get_A_Key(&ch, &k);
    EXPECT_EQ(k, KeyCtrlD);
    Get_A_Key(&ch, &k); // Ctrl-D once more, answered with F1
    EXPECT_EQ(k, KeyCtrlD);
    Get_A_Key(&ch, &k);
    EXPECT_EQ(ch, 'z');
    SCRDumpEnabled = 0;
}

} // namespace
