/*
 * Lets the user change three personal settings: background papers, printer and send priority. The
 * three dialogs share one pattern: read the user's record into a local copy, change only that
 * copy, and write the whole record back when the user saves, so leaving early discards everything.
 * Small helpers translate between menu rows and stored values. The menu texts go through the
 * global buffers Men and Tog, which are filled anew before a menu is created.
 */
#include "prefs.h"

#include "access.h"
#include "doclists.h"
#include "pickers.h"
#include "util.h"

#include "datlib/textdb.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace tc_prefs {

using asc_util::apl;
using namespace tc_access;
using asc_browser::Browser;

namespace {

// A failed write is only shown to the user; the dialogs close either way.
void save(a_user_rec* rec, const char* error_key) {
    if (!Put_A_a_user_rec(rec)) Honor(apl(error_key).c_str());
}

} // namespace

// Item 1 is the blank top row, so the choices start at 2. A priority of 30 gives item 3; a value
// outside 1 to 100, such as 0, falls back to item 2.
int priority_item(int prio) {
    if (prio == 100) return 6;
    if (prio >= 1 && prio <= 24) return 2;
    if (prio >= 25 && prio <= 49) return 3;
    if (prio >= 50 && prio <= 74) return 4;
    if (prio >= 75 && prio <= 99) return 5;
    return 2;
}

// Gives the lowest value of the item's range, so the way back isn't exact: 30 shows as item 3, and
// confirming that stores 25. Items outside 2 to 6 give -1.
int priority_value(int item) {
    static const int values[] = {1, 25, 50, 75, 100};
    return item >= 2 && item <= 6 ? values[item - 2] : -1;
}

std::string paper_row(const char* label, long faxid, const a_p_rec* doc, const char* no_paper) {
    char row[64];
    // A number whose document could not be read (doc->faxid is 0) shows as no paper, though the
    // slot still holds it.
    if (faxid == 0 || doc == nullptr || doc->faxid == 0)
        snprintf(row, sizeof row, "%-10.10s%5s %-25.25s", label, "", no_paper);
    else
        snprintf(row, sizeof row, "%-10.10s%5ld %-25.25s", label, faxid, doc->comment);
    return row;
}

namespace {

// Slot 0 is the standard paper, 1 to 9 are the numbered ones.
std::string slot_row(const a_user_rec& rec, int slot) {
    char key[40];
    if (slot == 0)
        snprintf(key, sizeof key, "paper.paper_std.labelString");
    else
        snprintf(key, sizeof key, "paper.paper_%d.labelString", slot);
    // Starts zeroed, so an empty slot or a lookup that fills in nothing reaches paper_row with
    // faxid 0.
    a_p_rec doc{};
    if (rec.hinterg[slot] != 0) {
        a_get_p_rec_i q{};
        q.faxid = rec.hinterg[slot];
        Get_A_a_p_rec(&doc, &q);
    }
    return paper_row(apl(key).c_str(), rec.hinterg[slot], &doc,
                     apl("paper.no_paper.labelString").c_str());
}

// Which pool documents the picker offers: 0 all, 3 the public ones, -1
// when the user left the choice.
int get_SelectionType() {
    snprintf(Men[0], sizeof Men[0], " ");
    snprintf(Men[1], sizeof Men[1], "%s", apl("doc.preselect.all.labelString").c_str());
    snprintf(Men[2], sizeof Men[2], "%s", apl("doc.preselect.public.labelString").c_str());
    Men[3][0] = '\0';
    MenuRecord* menu = nullptr;
    MCreateMenu(&menu, 1, 1, 3, 1, apl("doc.preselect.dialogTitle").c_str(), "0110", Men,
                "PAP0002");
    MenuDontMark(&menu, 1);
    int choice = Menu(&menu);
    KillMenu(&menu);
    // Row 1 is blank, so the first real choice is row 2.
    return choice == 2 ? 0 : choice == 3 ? 3 : -1;
}

// The pool document for a slot: 1 with its number when one was chosen.
int sel_paper(int selection, long* faxid) {
    std::string title = apl("paper.paper_sel.dialogTitle");
    Browser* b = tc_doclists::common_create_doc_browser(selection, 2147483647L, 2, title.c_str(),
                                                        apl("paper.paper_sel.txt").c_str());
    BrowserGotoLast(b);
    tc_doclists::docitem chosen{};
    int r = tc_doclists::common_sel_doc_browser(b, selection, 2, &chosen, title.c_str());
    tc_doclists::common_delete_doc_browser(b);
    // The caller's number is written only for a real document; a selection with number 0 counts as
    // none.
    if (r && chosen.faxid > 0) *faxid = chosen.faxid;
    return r && chosen.faxid > 0;
}

} // namespace

void paper_proc(MenuRecord** menu, int item) {
    a_user_rec rec{};
    Get_A_a_user_rec(&rec);
    int head = 0;
    KopfZeile(&head, apl("paper.dialogTitle").c_str(), 2);
    int row, column;
    asc_util::menu_item_position(menu, item, &row, &column);
    snprintf(Men[0], sizeof Men[0], " ");
    // Slot n becomes text n + 1 and menu item n + 2, because items count from 1 and the first row
    // is blank. The loop below relies on this offset.
    for (int slot = 0; slot < 10; ++slot)
        snprintf(Men[slot + 1], sizeof Men[slot + 1], "%s", slot_row(rec, slot).c_str());
    Men[11][0] = '\0';
    std::string title = apl("paper.dialogTitle");
    column = asc_util::fit_column(column, asc_util::menu_window_width(Men, 11, title.c_str(), false));
    // Eleven rows and the frame above the key strip.
    row = std::max(1, std::min(row, 21 - 13));
    MenuRecord* papers = nullptr;
    MCreateMenu(&papers, row, column, 11, 0, title.c_str(), "0110", Men, "PAP0001");
    MenuDontMark(&papers, 1);
    // The state is the menu item the cursor stands on, 2 to 11. Two values end the loop: 0 drops
    // the changes, 99 saves them.
    int state = 2;
    while (state >= 2 && state <= 11) {
        Select_MenuPos(&papers, state);
        InputRecord r;
        asc_util::init_acc(&r);
        // Nine key switches and the terminating zero. Return, F1, F2, F3, F5 and F6 are on; F4 is
        // off.
        memcpy(r.modes, "111101100", 10);
        StrToTast(apl("paper.delete_entry.labelString").c_str(), r.labels[6]);
        int current = Menu3(&papers, &r);
        // Without a valid item the last position is used, which keeps the index below within 0 to
        // 9.
        if (current < 2 || current > 11) current = state;
        // A reference into the record, so an assignment to it changes the copy that is saved
        // later.
        int32_t& slot = rec.hinterg[current - 2];
        switch (r.ended) {
        case 1:
            // Return walks down the slots and saves after the last one; F1 walks up and leaves
            // without saving from the first.
            state = current == 11 ? 99 : current + 1;
            break;
        case 2:
            state = current == 2 ? 0 : current - 1;
            break;
        case 3:
            state = 0;
            break;
        case 4:
            state = 99;
            break;
        case 6:
        case 7: {
            state = current;
            long chosen = 0;
            if (r.ended == 6) {
                int selection = get_SelectionType();
                // Leaving either picker keeps the slot and skips the redraw.
                if (selection < 0 || !sel_paper(selection, &chosen)) break;
                slot = static_cast<int32_t>(chosen);
            } else {
                if (slot <= 0) break;
                slot = 0;
            }
            // Must follow the assignment, since slot_row reads the new number from the record.
            Redefine_Menu(&papers, current, slot_row(rec, current - 2).c_str());
            break;
        }
        default:
            state = current;
            break;
        }
    }
    KillMenu(&papers);
    if (state == 99) save(&rec, "err.a_put_paper.labelString");
    Destroy_Kopfzeile(head);
}

void printer_proc(MenuRecord** menu, int item) {
    a_user_rec rec{};
    Get_A_a_user_rec(&rec);
    int head = 0;
    KopfZeile(&head, apl("printer.dialogTitle").c_str(), 2);
    int row, column;
    asc_util::menu_item_position(menu, item, &row, &column);
    int win = 0;
    // Right of the menu, but wide enough for the printer's id.
    int width = std::max(80 - column, 34);
    column = asc_util::fit_column(column, width);
    Create_W(&win, row, column, 4, width, 0);
    Title_W(win, apl("printer.dialogTitle").c_str(), "0110");
    Active_W(win);
    int state = 1;
    while (state == 1) {
        Clear_W(win);
        PrintStr(win, 2, 2, apl("printer.printername.labelString").c_str());
        std::string value =
            rec.printid[0] != '\0' ? rec.printid : apl("printer.no_printer.labelString");
        // The value starts in column 20 and is cut to stay inside the window: 13 characters at
        // width 34.
        PrintStr(win, 2, 20, value.substr(0, static_cast<size_t>(width - 21)).c_str());
        Trick_Refresh(win);
        // Return saves, F1 leaves and F5 opens the picker. After the picker the state is still 1,
        // so the loop draws the new printer and waits for Return.
        int ended = asc_util::key_field(win, 2, 20, "110001000",
                                        apl("fkey.save.labelString").c_str(), "PRD0001");
        if (ended == 1) {
            state = 99;
        } else if (ended == 2) {
            state = 0;
        } else if (ended == 6) {
            asc_browser::Browser* b = tc_pickers::common_create_printer_browser(
                apl("printeritem_sel.dialogTitle").c_str(), apl("printeritem.txt").c_str(), 0);
            o_printer chosen{};
            if (tc_pickers::common_sel_printer_browser(b, &chosen,
                                                       apl("printeritem_sel.dialogTitle").c_str()))
                snprintf(rec.printid, sizeof rec.printid, "%s", chosen.printid);
            tc_pickers::common_delete_printer_browser(b);
            Active_W(win);
        }
    }
    if (state == 99) save(&rec, "err.a_put_printer.labelString");
    Destroy_W(win);
    Destroy_Kopfzeile(head);
}

void priority_proc(MenuRecord** menu, int item) {
    a_user_rec rec{};
    Get_A_a_user_rec(&rec);
    int head = 0;
    KopfZeile(&head, apl("priority.dialogTitle").c_str(), 2);
    int row, column;
    asc_util::menu_item_position(menu, item, &row, &column);
    const char* keys[] = {"priority.poor.labelString", "priority.low.labelString",
                          "priority.medium.labelString", "priority.high.labelString",
                          "priority.ultimate.labelString"};
    // Tog is global and may hold the marks and texts of an earlier list.
    memset(&Tog, 0, sizeof Tog);
    snprintf(Tog.texts[0], sizeof Tog.texts[0], " ");
    for (int i = 0; i < 5; ++i)
        snprintf(Tog.texts[i + 1], sizeof Tog.texts[i + 1], "%s", apl(keys[i]).c_str());
    Tog.single_select = 1;
    Tog.marking_key = KeyReturn;
    // Opens on the range that contains the stored priority.
    Tog.start_item = priority_item(rec.prio);
    column = asc_util::fit_column(
        column, asc_util::menu_window_width(Tog.texts, 6, apl("priority.dialogTitle").c_str(), true));
    ToggleRecord* toggle = nullptr;
    MCreateToggle(&toggle, row, column, 6, 0, apl("priority.dialogTitle").c_str(), "0110", &Tog,
                  "PRI0001");
    ToggleDontMark(&toggle, 1);
    InputRecord r;
    asc_util::init_acc(&r);
    // Only Return and F1 are switched on.
    memcpy(r.modes, "110000000", 10);
    StrToTast(apl("fkey.save.labelString").c_str(), r.labels[0]);
    int32_t states[MENU_ITEMS] = {};
    int chosen = Toggle3(&toggle, &r, KeyReturn, states);
    KillToggle(&toggle);
    if (r.ended == 1) {
        int value = priority_value(chosen);
        // Without a valid choice the value is -1 and the old priority stays, but the record is
        // written all the same.
        if (value > 0) rec.prio = static_cast<short>(value);
        save(&rec, "err.a_put_priority.labelString");
    }
    Destroy_Kopfzeile(head);
}

} // namespace tc_prefs
