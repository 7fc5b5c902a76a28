#include "prefs.h"

#include "access.h"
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

using namespace tc_access;

namespace {

std::string apl(const char* key) {
    char t[256];
    return get_apl_str(t, key);
}

void save(a_user_rec* rec, const char* error_key) {
    if (!Put_A_a_user_rec(rec)) Honor(apl(error_key).c_str());
}

} // namespace

int priority_item(int prio) {
    if (prio == 100) return 6;
    if (prio >= 1 && prio <= 24) return 2;
    if (prio >= 25 && prio <= 49) return 3;
    if (prio >= 50 && prio <= 74) return 4;
    if (prio >= 75 && prio <= 99) return 5;
    return 2;
}

int priority_value(int item) {
    static const int values[] = {1, 25, 50, 75, 100};
    return item >= 2 && item <= 6 ? values[item - 2] : -1;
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
        PrintStr(win, 2, 20, value.substr(0, static_cast<size_t>(width - 21)).c_str());
        Trick_Refresh(win);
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
    memset(&Tog, 0, sizeof Tog);
    snprintf(Tog.texts[0], sizeof Tog.texts[0], " ");
    for (int i = 0; i < 5; ++i)
        snprintf(Tog.texts[i + 1], sizeof Tog.texts[i + 1], "%s", apl(keys[i]).c_str());
    Tog.single_select = 1;
    Tog.marking_key = KeyReturn;
    Tog.start_item = priority_item(rec.prio);
    column = asc_util::fit_column(
        column, asc_util::menu_window_width(Tog.texts, 6, apl("priority.dialogTitle").c_str(), true));
    ToggleRecord* toggle = nullptr;
    MCreateToggle(&toggle, row, column, 6, 0, apl("priority.dialogTitle").c_str(), "0110", &Tog,
                  "PRI0001");
    ToggleDontMark(&toggle, 1);
    InputRecord r;
    asc_util::init_acc(&r);
    memcpy(r.modes, "110000000", 10);
    StrToTast(apl("fkey.save.labelString").c_str(), r.labels[0]);
    int32_t states[MENU_ITEMS] = {};
    int chosen = Toggle3(&toggle, &r, KeyReturn, states);
    KillToggle(&toggle);
    if (r.ended == 1) {
        int value = priority_value(chosen);
        if (value > 0) rec.prio = static_cast<short>(value);
        save(&rec, "err.a_put_priority.labelString");
    }
    Destroy_Kopfzeile(head);
}

} // namespace tc_prefs
