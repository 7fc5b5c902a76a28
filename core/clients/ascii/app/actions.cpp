#include "actions.h"

#include "access.h"
#include "mainmenu.h"
#include "pickers.h"
#include "util.h"

#include "datlib/textdb.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace tc_actions {

using asc_util::apl;
using namespace tc_access;

namespace {

// Per channel (mail, print, lamp, voice): on arrival, after transmission,
// on error.
const long bits[4][3] = {{0x20, 0x8, 0x10}, {0x4, 0x1, 0x2}, {0x100, 0x40, 0x80},
                         {0x800, 0x200, 0x400}};
const long print_bits = 0x4 | 0x1 | 0x2;

} // namespace

long action_bit(int item) {
    int channel = (item - 1) / 6, pos = (item - 1) % 6 - 3;
    if (item < 1 || item > 24 || pos < 0) return 0;
    return bits[channel][pos];
}

long actions_from_marks(long old, const int32_t* states, bool has_printer, bool* print_refused) {
    long value = old & ~0xFFFL;
    *print_refused = false;
    for (int item = 1; item <= 24; ++item) {
        long bit = action_bit(item);
        if (bit == 0 || !states[item - 1]) continue;
        if ((bit & print_bits) != 0 && !has_printer) {
            *print_refused = true;
            continue;
        }
        value |= bit;
    }
    return value;
}

void actions_proc(MenuRecord** menu, int) {
    a_user_rec rec{};
    Get_A_a_user_rec(&rec);
    int head = 0;
    KopfZeile(&head, apl("actions.dialogTitle").c_str(), 2);
    const char* headings[] = {"actions.mailheader.labelString", "actions.printheader.labelString",
                              "actions.lampheader.labelString", "actions.voiceheader.labelString"};
    const char* lines[] = {"actions.on_arrival_of_docs.labelString",
                           "actions.after_transmission.labelString", "actions.on_error.labelString"};
    // Two columns of twelve: texts longer than half the screen are cut.
    memset(&Tog, 0, sizeof Tog);
    for (int c = 0; c < 4; ++c) {
        snprintf(Tog.texts[c * 6], sizeof Tog.texts[0], " ");
        snprintf(Tog.texts[c * 6 + 1], sizeof Tog.texts[0], "%.35s", apl(headings[c]).c_str());
        snprintf(Tog.texts[c * 6 + 2], sizeof Tog.texts[0], " ");
        for (int l = 0; l < 3; ++l) {
            snprintf(Tog.texts[c * 6 + 3 + l], sizeof Tog.texts[0], "%.35s",
                     apl(lines[l]).c_str());
            Tog.states[c * 6 + 3 + l] = (rec.actions & bits[c][l]) != 0;
        }
    }
    Tog.start_item = 1;
    int row, column, h, w;
    Get_Menu_Paras(menu, &row, &column, &h, &w);
    column = asc_util::fit_column(
        column, asc_util::menu_window_width(Tog.texts, 12, apl("actions.dialogTitle").c_str(), true));
    ToggleRecord* toggle = nullptr;
    MCreateToggle(&toggle, row, column, 12, 0, apl("actions.dialogTitle").c_str(), "0110", &Tog,
                  "ACT0001");
    for (int item = 1; item <= 24; ++item)
        if (action_bit(item) == 0) ToggleDontMark(&toggle, item);
    InputRecord r;
    asc_util::init_acc(&r);
    memcpy(r.modes, "110000000", 10);
    StrToTast(apl("fkey.save.labelString").c_str(), r.labels[0]);
    StrToTast(apl("fkey.cancel.labelString").c_str(), r.labels[1]);
    int32_t states[MENU_ITEMS] = {};
    Toggle3(&toggle, &r, 0, states);
    KillToggle(&toggle);
    if (r.ended == 1) {
        bool refused = false;
        rec.actions = static_cast<int>(
            actions_from_marks(rec.actions, states, rec.printid[0] != '\0', &refused));
        if (refused) Honor(apl("err.no_printer_for_action.labelString").c_str());
        if (!Put_A_a_user_rec(&rec)) Honor(apl("err.a_put_action.labelString").c_str());
    }
    Destroy_Kopfzeile(head);
}

namespace {

o_user user_rec{};
int ein_pos = 1;
int win = 0;
int width = 0;

void display_data() {
    Clear_W(win);
    PrintStr(win, 2, 2, apl("alias.retaincopy.labelString").c_str());
    PrintStr(win, 4, 2, apl("alias.aliasname.labelString").c_str());
    PrintStr(win, 2, 20, apl(user_rec.kopie ? "txt.yes.labelString" : "txt.no.labelString").c_str());
    char deputy[80];
    if (user_rec.vertretu[0] == '\0' && user_rec.vertreth[0] == '\0')
        snprintf(deputy, sizeof deputy, "%s", apl("alias.no_alias.labelString").c_str());
    else
        snprintf(deputy, sizeof deputy, "%s@%s", user_rec.vertretu, user_rec.vertreth);
    PrintStr(win, 4, 20, std::string(deputy).substr(0, static_cast<size_t>(width - 21)).c_str());
    Trick_Refresh(win);
}

// Field 1: retain a copy, the yes/no choice.
void acc_kopie() {
    int answer = tc_mainmenu::yes_no(user_rec.kopie ? 1 : 0, 2, 19, "ALI0001");
    if (answer < 0) {
        ein_pos = 0;
        return;
    }
    user_rec.kopie = answer == 1;
    ein_pos = 2;
}

void sel_user() {
    asc_browser::Browser* b = tc_pickers::common_create_user_browser(
        apl("aliasitem_sel.dialogTitle").c_str(), apl("aliasitem.txt").c_str(), 1);
    o_user chosen{};
    if (tc_pickers::common_sel_user_browser(b, &chosen, apl("aliasitem_sel.dialogTitle").c_str())) {
        snprintf(user_rec.vertretu, sizeof user_rec.vertretu, "%s", chosen.userid);
        snprintf(user_rec.vertreth, sizeof user_rec.vertreth, "%s", chosen.alphaid);
    }
    tc_pickers::common_delete_user_browser(b);
    Active_W(win);
}

// Field 2: the deputy, chosen with F5, checked by alpha on Return.
void acc_vertreter() {
    int ended = asc_util::key_field(win, 4, 20, "110001000", apl("fkey.save.labelString").c_str(),
                                    "ALI0001");
    if (ended == 2) {
        ein_pos = 1;
    } else if (ended == 6) {
        sel_user();
    } else if (ended == 1) {
        a_check_cycle_i q{};
        snprintf(q.userid, sizeof q.userid, "%s", SessionUserName);
        snprintf(q.vertreth, sizeof q.vertreth, "%s", user_rec.vertreth);
        snprintf(q.vertretu, sizeof q.vertretu, "%s", user_rec.vertretu);
        if (Put_A_a_check_cycle_i(&q)) {
            ein_pos = 99;
        } else {
            Honor(apl("err.a_check_cycle.labelString").c_str());
            user_rec.vertretu[0] = '\0';
            user_rec.vertreth[0] = '\0';
        }
    }
}

} // namespace

void alias_proc(MenuRecord** menu, int item) {
    int head = 0;
    KopfZeile(&head, apl("alias.dialogTitle").c_str(), 2);
    int row, column;
    asc_util::menu_item_position(menu, item, &row, &column);
    // Right of the menu, but wide enough for "user@host".
    width = std::max(81 - column, 50);
    column = asc_util::fit_column(column, width);
    Create_W(&win, row, column, 6, width, 0);
    Title_W(win, apl("alias.dialogTitle").c_str(), "0110");
    Active_W(win);
    Get_A_o_user_rec(&user_rec);
    ein_pos = 1;
    while (ein_pos == 1 || ein_pos == 2) {
        display_data();
        if (ein_pos == 1)
            acc_kopie();
        else
            acc_vertreter();
    }
    if (ein_pos == 99 && !Put_A_o_user_rec(&user_rec))
        Honor(apl("err.a_put_alias.labelString").c_str());
    Destroy_W(win);
    win = 0;
    Destroy_Kopfzeile(head);
}

} // namespace tc_actions
