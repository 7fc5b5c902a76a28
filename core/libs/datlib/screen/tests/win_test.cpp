#include "screen_fixture.h"

#include "datlib/dat_str.h"

namespace {

using WindowTest = ScreenTest;

TEST_F(WindowTest, StartDrawsTheFramedBarArea) {
    EXPECT_EQ(row(20), "+" + std::string(78, '-') + "+");
    EXPECT_EQ(row(24), "+" + std::string(78, '-') + "+");
    EXPECT_EQ(row(22)[0], '|');
    EXPECT_EQ(v_aktiv_w, Tasten_W);
    EXPECT_EQ(WindowSystemInitialized, 1);
}

TEST_F(WindowTest, HiddenAndDestroyedWindowsGiveBackWhatTheyCovered) {
    int a, b;
    Create_W(&a, 3, 5, 6, 30, 0);
    for (int r = 1; r <= 4; ++r)
        PrintStr(a, r, 1, std::string(28, static_cast<char>('a' + r - 1)).c_str());
    Active_W(a);
    std::string before = row(5);
    EXPECT_EQ(before.substr(4, 30), "|" + std::string(28, 'b') + "|");
    Create_W(&b, 4, 10, 3, 10, 0);
    PrintStr(b, 1, 1, "BBBBBBBB");
    Active_W(b);
    EXPECT_EQ(row(5).substr(9, 10), "|BBBBBBBB|");
    EXPECT_EQ(v_aktiv_w, b);
    De_Active_W(b);
    EXPECT_EQ(row(5), before);
    EXPECT_EQ(v_aktiv_w, a); // the window below becomes active
    Active_W(b);
    Move_W(b, 5, 20);
    EXPECT_EQ(row(5), before);
    EXPECT_EQ(row(10).substr(29, 10), "|BBBBBBBB|");
    Destroy_W(b);
    EXPECT_EQ(row(10).substr(29, 10), std::string(10, ' '));
    Destroy_W(a);
    EXPECT_EQ(row(5), std::string(80, ' '));
}

TEST_F(WindowTest, IdsAreReusedLowestFirst) {
    int a, b, c;
    Create_W(&a, 1, 1, 3, 3, 0);
    Create_W(&b, 1, 1, 3, 3, 0);
    Destroy_W(a);
    Create_W(&c, 1, 1, 3, 3, 0);
    EXPECT_EQ(c, a);
    EXPECT_LT(a, b);
}

TEST_F(WindowTest, TheThirtyFirstWindowEndsTheProgram) {
    EXPECT_DEATH(
        {
            int id;
            for (int i = 0; i < 31; ++i)
                Create_W(&id, 1, 1, 3, 3, 0);
        },
        "wi: error");
}

TEST_F(WindowTest, BadIdsAndSizesAreFatal) {
    EXPECT_DEATH(Active_W(29), "wi: bad window id");
    EXPECT_DEATH(PrintStr(31, 1, 1, "x"), "wi: bad window id");
    int id;
    EXPECT_DEATH(Create_W(&id, 20, 1, 6, 10, 0), "wi: window parameter out of range");
    EXPECT_DEATH(Create_W(&id, 1, 75, 3, 7, 0), "wi: window parameter out of range");
}

TEST_F(WindowTest, PlacementRules) {
    int id, r, c, h, w, nf;
    Center_Create_W(&id, -1, -1, 7, 24, 0);
    Get_Window_Paras(id, &r, &c, &h, &w, &nf);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(c, 27);
    EXPECT_EQ(nf, 0);
    int small;
    Create_W(&small, 3, 2, 2, 10, 0); // too low for a frame
    Get_Window_Paras(small, &r, &c, &h, &w, &nf);
    EXPECT_EQ(nf, 1);
    Title_W(small, "T", "0110");
    EXPECT_EQ(v_win[small].lines[0][5], ' ');
    Move_W(small, -5, -5);
    Get_Window_Paras(small, &r, &c, &h, &w, &nf);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 1);
    // Relative to the active key bar (row 21, column 2), kept to rows 1..19.
    int rel;
    Rel_Create_W(&rel, 2, 70, 5, 20, 0);
    Get_Window_Paras(rel, &r, &c, &h, &w, &nf);
    EXPECT_EQ(c, 61);
    EXPECT_EQ(r, 15);
    // A shown window is not adjusted.
    Active_W(rel);
    Adjust_W(rel, 0, 0, -1, -1);
    Get_Window_Paras(rel, &r, &c, &h, &w, &nf);
    EXPECT_EQ(r, 15);
}

TEST_F(WindowTest, RelativeWindowWithoutActiveWindowGoesToRowThree) {
    De_Active_W(Tasten_W);
    De_Active_W(v_Zeile20);
    EXPECT_EQ(v_aktiv_w, WI_NONE);
    int id, r, c, h, w, nf;
    Rel_Create_W(&id, 7, 9, 4, 10, 0);
    Get_Window_Paras(id, &r, &c, &h, &w, &nf);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 1);
}

TEST_F(WindowTest, PrintingOutsideTheWindowIsReportedAndReduced) {
    int id;
    Create_W(&id, 2, 2, 5, 20, 0);
    Active_W(id);
    PrintStr(id, 1, 1, ""); // nothing, not even a check
    // The text is shown first, then the reduction, each waiting for Return.
    feed_last(keys::Ret + keys::Ret);
    PrintStr(id, 5, 3, "low"); // row height - frame + 1
    Refresh_W();
    EXPECT_EQ(row(3).substr(4, 3), "low");
    EXPECT_EQ(v_aktiv_w, id); // the warning box is gone again
}

TEST_F(WindowTest, ScrollClearAndBoxes) {
    int id;
    Create_W(&id, 2, 1, 6, 12, 0);
    PrintStr(id, 1, 1, "one");
    PrintStr(id, 2, 1, "two");
    Active_W(id);
    Scroll_W(id, 0);
    Refresh_W();
    EXPECT_EQ(row(3).substr(1, 3), "two");
    Scroll_W(id, 1);
    Refresh_W();
    EXPECT_EQ(row(3).substr(1, 3), "   ");
    EXPECT_EQ(row(4).substr(1, 3), "two");
    Box_W(id, 1, 3, 1, 4);
    Refresh_W();
    EXPECT_EQ(row(3).substr(3, 6), "+----+");
    EXPECT_EQ(row(4).substr(1, 8), "tw|    |");
    Clear_W(id);
    Refresh_W();
    EXPECT_EQ(row(4), "|          |" + std::string(68, ' '));
}

TEST_F(WindowTest, AttributesReachTheScreen) {
    int id;
    Create_W(&id, 5, 1, 3, 20, 1);
    Set_Atr(id, "0100");
    PrintStr(id, 1, 1, "rev");
    Set_Atr(id, "0010");
    PrintStr(id, 1, 5, "hi");
    Set_Atr(id, "0110");
    PrintStr(id, 1, 8, "both");
    Active_W(id);
    EXPECT_EQ(colour(5, 1), 0x70);
    EXPECT_EQ(colour(5, 5), 15);
    EXPECT_EQ(colour(5, 8), 0xF0);
    EXPECT_EQ(colour(5, 4), 7);
}

TEST_F(WindowTest, HeaderLineKeepsTheActiveWindow) {
    int mask;
    Create_W(&mask, 5, 5, 5, 30, 0);
    Active_W(mask);
    set_kopfcenter("centre text longer than twenty");
    snprintf(KopfStr, sizeof KopfStr, "%s", "right side   ");
    int head;
    KopfZeile(&head, "Title", 2);
    EXPECT_EQ(v_aktiv_w, mask);
    std::string top = row(1);
    EXPECT_EQ(top[0], '|');
    EXPECT_EQ(top[79], '|');
    EXPECT_EQ(top.substr(1, 5), "Title");
    EXPECT_EQ(top.substr(29, 20), "centre text longer t");
    EXPECT_EQ(top.substr(68, 11), " right side"); // ends at column 79

    EXPECT_EQ(colour(1, 2), 0xF0);
    EXPECT_EQ(row(2), "+" + std::string(78, '-') + "+");
    Destroy_Kopfzeile(head);
    set_kopfcenter("");
    snprintf(KopfStr, sizeof KopfStr, "%s", "    ");
    KopfZeile(&head, std::string(79, 'T').c_str(), 2);
    EXPECT_EQ(row(1).substr(1, 79), std::string(79, 'T'));
}

} // namespace
