/*
 * Runs one menu action at a time on a docitem the caller owns, asking the user where needed. An
 * action fills a zeroed request from the docitem, sends it to alpha, and on success usually reads
 * the record back so that both agree. When alpha says no, refused() shows the message and leaves a
 * flag in tc_doclists for the list that holds the document. The kind selects the member of record
 * in use: 0 is s, 1 is e, anything else is p.
 */
#include "work.h"

#include "access.h"
#include "pickers.h"
#include "textbr.h"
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

namespace tc_work {

using asc_util::apl;
using namespace tc_access;
using asc_browser::Browser;

namespace {

int status_of(const docitem* d) {
    switch (d->kind) {
    case 0:
        return d->record.s.status;
    case 1:
        return d->record.e.status;
    default:
        return d->record.p.status;
    }
}

// A dialog window at the chosen menu item, reaching the right edge.
int item_window(MenuRecord** menu, int item, int rows, int min_width, const char* title) {
    int row, column;
    asc_util::menu_item_position(menu, item, &row, &column);
    // The window runs to column 80 unless that is narrower than min_width: column 30 with a
    // minimum of 40 gives 50, column 55 gives 25 and so 40.
    int width = std::max(80 - column, min_width);
    column = asc_util::fit_column(column, width);
    // A window that would pass row 21 moves up instead of being cut: 10 rows at row 15 make 25, so
    // it starts at row 11. It never starts above row 1.
    if (row + rows > 21) row = std::max(1, 21 - rows);
    int win = 0;
    Create_W(&win, row, column, rows, width, 0);
    Title_W(win, title, "0110");
    Active_W(win);
    return win;
}

// The record read again from alpha into the docitem.
void reread(docitem* d) {
    // The answer goes straight into the docitem's record. seiten is copied out again because
    // print_a_doc() takes its page limits from the docitem, not from the record. The results of
    // the calls are not looked at here; refused() tells a vanished document by the record's faxid.
    switch (d->kind) {
    case 0: {
        a_get_s_rec_i q{};
        q.faxid = static_cast<int>(d->faxid);
        Get_A_a_s_rec(&d->record.s, &q);
        d->seiten = d->record.s.seiten;
        break;
    }
    case 1: {
        a_get_e_rec_i q{};
        q.faxid = static_cast<int>(d->faxid);
        Get_A_a_e_rec(&d->record.e, &q);
        d->seiten = d->record.e.seiten;
        break;
    }
    default: {
        a_get_p_rec_i q{};
        q.faxid = static_cast<int>(d->faxid);
        Get_A_a_p_rec(&d->record.p, &q);
        d->seiten = d->record.p.seiten;
        break;
    }
    }
}

// A refused action: its message, then the list entry is rebuilt from what
// alpha has now, or leaves the list when alpha no longer has the document
// (another client changed or deleted it meanwhile).
void refused(docitem* d, const char* key) {
    Honor(apl(key).c_str());
    reread(d);
    // The number has to come from the record just read, where 0 means that alpha has no such
    // document; d->faxid still holds the old one.
    int faxid = d->kind == 0   ? d->record.s.faxid
                : d->kind == 1 ? d->record.e.faxid
                               : d->record.p.faxid;
    if (faxid == 0)
        tc_doclists::del_browser = 1;
    else
        tc_doclists::change_browser = 1;
}

// Clears the mark at alpha and leaves the docitem as it was, so callers follow a success with
// reread() to see the new state.
bool put_bif_off(const docitem* d) {
    a_put_bif_i q{};
    q.topf = static_cast<short>(d->kind);
    q.faxid = static_cast<int>(d->faxid);
    q.bif = 0;
    return Put_A_a_put_bif_i(&q);
}

// One field of a dialog mask (window, row, column 20).
InputRecord field(int win, int row, int width, const char* modes, const char* help_id) {
    InputRecord r;
    asc_util::init_acc(&r);
    r.window = win;
    r.row = row;
    r.column = 20;
    r.length = width;
    // Copies exactly 10 bytes, so modes must be nine characters and the closing null; a shorter
    // literal would be read past its end.
    memcpy(r.modes, modes, 10);
    snprintf(r.help_id, sizeof r.help_id, "%s", help_id);
    return r;
}

// Zero decimal digits keep the entry a whole number, which print_a_doc() counts on when it casts
// r.number to int.
void number_range(InputRecord* r, int low, int high) {
    r->minimum[0] = low;
    r->maximum[0] = high;
    r->integer_digits[0] = 10;
    r->decimal_digits[0] = 0;
}

} // namespace

// The cast to unsigned keeps the sign bit out of the result: 0x40000000 gives 1, 0x80000000 gives
// 0.
int is_new_document(const docitem* d) {
    return (static_cast<unsigned>(status_of(d)) >> 30) & 1u;
}

// Returns a pointer into the docitem, not a copy: it is valid as long as the docitem, and reread()
// changes the text behind it.
char* comment_of(docitem* d) {
    switch (d->kind) {
    case 0:
        return d->record.s.comment;
    case 1:
        return d->record.e.comment;
    default:
        return d->record.p.comment;
    }
}

// The dialog is a state machine over pos: 1 is the printer, 2 the first page, 3 the last page, 4
// the copies. 99 leaves the loop to print and 0 leaves it without printing; both go through the
// same cleanup at the end.
void print_a_doc(MenuRecord** menu, int item, docitem* doc) {
    // Checked before a window is opened, so this return has nothing to destroy, and the range 1 to
    // seiten below holds at least one page.
    if (doc->seiten <= 0) {
        Honor(apl("err.empty_document.labelString").c_str());
        return;
    }
    a_user_rec user{};
    Get_A_a_user_rec(&user);
    int head = 0;
    KopfZeile(&head, apl("work.print.dialogTitle").c_str(), 2);
    int win = item_window(menu, item, 10, 40, apl("work.print.dialogTitle").c_str());
    int wrow, wcolumn, height, width, noframe;
    Get_Window_Paras(win, &wrow, &wcolumn, &height, &width, &noframe);
    int from_page = 1, to_page = doc->seiten, num_copies = 1;
    char printer[11];
    snprintf(printer, sizeof printer, "%s", user.printid);
    int pos = 1;
    while (pos >= 1 && pos <= 4) {
        Clear_W(win);
        PrintStr(win, 2, 2, apl("work.printername.labelString").c_str());
        PrintStr(win, 4, 2, apl("work.print.from_page.labelString").c_str());
        PrintStr(win, 6, 2, apl("work.print.to_page.labelString").c_str());
        PrintStr(win, 8, 2, apl("work.print.num_copies.labelString").c_str());
        std::string shown = printer[0] ? printer : apl("work.no_printer.labelString");
        // The name is cut to the space right of column 20, at most 30 characters: width 40 leaves
        // 19. max() matters because substr() takes an unsigned count, where a negative value would
        // become a huge length.
        PrintStr(win, 2, 20, shown.substr(0, std::min(30, std::max(0, width - 21))).c_str());
        PrintStr(win, 4, 21, std::to_string(from_page).c_str());
        PrintStr(win, 6, 21, std::to_string(to_page).c_str());
        PrintStr(win, 8, 21, std::to_string(num_copies).c_str());
        Trick_Refresh(win);
        if (pos == 1) {
            // The printer is picked, not typed: 1 confirms the name shown, 6 opens the printer
            // list, another result ends the dialog. With no printer set, confirming only beeps and
            // the step repeats.
            int ended = asc_util::key_field(win, 2, 20, "111001000", nullptr, "PRD0001");
            if (ended == 1) {
                if (printer[0] != '\0')
                    pos = 2;
                else
                    DAT_Beep();
            } else if (ended == 6) {
                Browser* b = tc_pickers::common_create_printer_browser(
                    apl("printeritem_sel.dialogTitle").c_str(), apl("printeritem.txt").c_str(), 0);
                o_printer chosen{};
                if (tc_pickers::common_sel_printer_browser(
                        b, &chosen, apl("printeritem_sel.dialogTitle").c_str()))
                    snprintf(printer, sizeof printer, "%s", chosen.printid);
                tc_pickers::common_delete_printer_browser(b);
                Active_W(win);
            } else {
                pos = 0;
            }
            continue;
        }
        // Steps 2 to 4 share this path. pos picks the variable, the help text and the range, and
        // pos * 2 gives rows 4, 6 and 8, where the labels stand.
        int* value = pos == 2 ? &from_page : pos == 3 ? &to_page : &num_copies;
        const char* help = pos == 2 ? "PRD0002" : pos == 3 ? "PRD0003" : "PRD0004";
        InputRecord r = field(win, pos * 2, 2, "411000000", help);
        if (pos == 2) number_range(&r, 1, doc->seiten);
        if (pos == 3) number_range(&r, from_page, doc->seiten);
        if (pos == 4) number_range(&r, 1, 99);
        snprintf(r.value, sizeof r.value, "%d", *value);
        Accept(&r);
        if (r.ended == 1) {
            *value = static_cast<int>(r.number);
            // Keeps the range in order when the user stepped back and raised the first page:
            // to_page 2 with a new from_page of 4 becomes 4.
            if (pos == 2 && to_page < from_page) to_page = from_page;
            pos = pos == 4 ? 99 : pos + 1;
        } else if (r.ended == 2) {
            --pos;
            if (pos < 1) pos = 0;
        } else {
            pos = 0;
        }
    }
    if (pos == 99) {
        a_print_dok_i q{};
        q.topf = static_cast<short>(doc->kind);
        q.faxid = static_cast<int>(doc->faxid);
        q.firstpage = static_cast<short>(from_page);
        q.lastpage = static_cast<short>(to_page);
        snprintf(q.printid, sizeof q.printid, "%s", printer);
        q.copies = static_cast<short>(num_copies);
        if (Put_A_a_print_dok_i(&q))
            Honor(apl("notify.print_document.labelString").c_str());
        else
            refused(doc, "err.print_document.labelString");
    }
    Destroy_W(win);
    Destroy_Kopfzeile(head);
}

int change_comment(MenuRecord** menu, int item, docitem* doc) {
    int head = 0;
    KopfZeile(&head, apl("work.comment.dialogTitle").c_str(), 2);
    int win = item_window(menu, item, 4, 54, apl("work.comment.dialogTitle").c_str());
    PrintStr(win, 2, 2, apl("work.comment.labelString").c_str());
    Trick_Refresh(win);
    InputRecord r = field(win, 2, 30, "110000000", "COM0001");
    StrToTast(apl("fkey.save.labelString").c_str(), r.labels[0]);
    snprintf(r.value, sizeof r.value, "%.30s", comment_of(doc));
    Accept(&r);
    int changed = 0;
    if (r.ended == 1) {
        a_put_comment_i q{};
        q.topf = static_cast<short>(doc->kind);
        q.faxid = static_cast<int>(doc->faxid);
        snprintf(q.comment, sizeof q.comment, "%.*s", static_cast<int>(r.result_length), r.value);
        if (Put_A_a_put_comment_i(&q)) {
            // A document whose comment was written counts as read.
            put_bif_off(doc);
            // Read back after both requests, so the docitem gets the new comment and the state of
            // the mark together, whatever put_bif_off() achieved.
            reread(doc);
            changed = 1;
        } else {
            refused(doc, "err.a_change_comment.labelString");
        }
    }
    Destroy_W(win);
    Destroy_Kopfzeile(head);
    return changed;
}

// Two nested menus choose the pool and then user or group, and a picker names the recipient.
// Leaving a picker or the inner menu goes back one level, while chosen ends both loops. The result
// stays nonzero when alpha refuses the forward.
int route_fax(MenuRecord** menu, int item, docitem* doc) {
    int head = 0;
    KopfZeile(&head, apl("work.route.dialogTitle").c_str(), 2);
    a_forward_i q{};
    q.topf = static_cast<short>(doc->kind);
    q.faxid = static_cast<int>(doc->faxid);
    int row, column;
    asc_util::menu_item_position(menu, item, &row, &column);
    snprintf(Men[0], sizeof Men[0], " ");
    snprintf(Men[1], sizeof Men[1], "%s",
             apl("work.route.as_incoming_document.labelString").c_str());
    snprintf(Men[2], sizeof Men[2], "%s",
             apl("work.route.as_desktop_document.labelString").c_str());
    Men[3][0] = '\0';
    std::string title1 = apl("work.route.which_document_pool.dialogTitle");
    MenuRecord* pool_menu = nullptr;
    MCreateMenu(
        &pool_menu, row,
        asc_util::fit_column(column, asc_util::menu_window_width(Men, 3, title1.c_str(), false)), 3,
        0, title1.c_str(), "0110", Men, "ROU0001");
    // Item 1 is the blank first line and must not be marked, so the real choices are 2 and 3; a
    // lower result means the menu was left.
    MenuDontMark(&pool_menu, 1);
    int chosen = 0;
    while (!chosen) {
        int target = Menu(&pool_menu);
        if (target < 2) break;
        q.desttopf = static_cast<short>(target - 1);
        snprintf(Men[0], sizeof Men[0], " ");
        snprintf(Men[1], sizeof Men[1], "%s", apl("work.route.to_user.labelString").c_str());
        snprintf(Men[2], sizeof Men[2], "%s", apl("work.route.to_group.labelString").c_str());
        Men[3][0] = '\0';
        std::string title2 = apl("work.route.user_or_group.dialogTitle");
        int r2, c2;
        asc_util::menu_item_position(&pool_menu, target, &r2, &c2);
        MenuRecord* whom = nullptr;
        MCreateMenu(
            &whom, r2,
            asc_util::fit_column(c2, asc_util::menu_window_width(Men, 3, title2.c_str(), false)), 3,
            0, title2.c_str(), "0110", Men, "ROU0002");
        MenuDontMark(&whom, 1);
        while (!chosen) {
            int w = Menu(&whom);
            if (w < 2) break;
            if (w == 2) {
                Browser* b = tc_pickers::common_create_user_browser(
                    apl("useritem_sel.dialogTitle").c_str(), apl("useritem.txt").c_str(), 0);
                o_user u{};
                chosen = tc_pickers::common_sel_user_browser(
                    b, &u, apl("useritem_sel.dialogTitle").c_str());
                tc_pickers::common_delete_user_browser(b);
                if (chosen) {
                    snprintf(q.desthost, sizeof q.desthost, "%s", u.alphaid);
                    snprintf(q.destuser, sizeof q.destuser, "%s", u.userid);
                    q.groupid[0] = '\0';
                    if (Put_A_a_forward_i(&q))
                        Honor(apl("notify.forward_user.labelString").c_str());
                    else
                        refused(doc, "err.forward_user.labelString");
                }
            } else {
                Browser* b = tc_pickers::common_create_groups_browser(
                    apl("groupitem_sel.dialogTitle").c_str(), apl("groupitem.txt").c_str(), 0);
                o_group g{};
                chosen = tc_pickers::common_sel_groups_browser(
                    b, &g, apl("groupitem_sel.dialogTitle").c_str());
                tc_pickers::common_delete_groups_browser(b);
                if (chosen) {
                    // A forward names either a host and user or a group, so the fields of the
                    // other form are emptied.
                    q.desthost[0] = '\0';
                    q.destuser[0] = '\0';
                    snprintf(q.groupid, sizeof q.groupid, "%s", g.groupid);
                    if (Put_A_a_forward_i(&q))
                        Honor(apl("notify.forward_group.labelString").c_str());
                    else
                        refused(doc, "err.forward_group.labelString");
                }
            }
        }
        KillMenu(&whom);
    }
    KillMenu(&pool_menu);
    Destroy_Kopfzeile(head);
    return chosen;
}

int unset_bif(docitem* doc) {
    if (!put_bif_off(doc)) {
        refused(doc, "err.a_unset_bif.labelString");
        return 0;
    }
    reread(doc);
    return 1;
}

// Reads record.p without looking at kind, so it is for documents kept in the p record. Alpha is
// sent the wanted state, the opposite of what the docitem last held, and not a request to flip its
// own.
int toggle_public_state(docitem* doc) {
    a_put_public_i q{};
    q.faxid = static_cast<int>(doc->faxid);
    bool was = doc->record.p.public_ != 0;
    q.public_ = !was;
    if (!Put_A_a_put_public_i(&q)) {
        refused(doc, "err.toggle_public.labelString");
        return 0;
    }
    doc->record.p.public_ = !was;
    Honor(apl(was ? "notify.toggle_public_setprivate.labelString"
                  : "notify.toggle_public_setpublic.labelString")
              .c_str());
    return 1;
}

// On success the docitem and the list flags stay untouched, so taking the entry out of the list is
// up to the caller. A declined question returns 0 without a request.
int delete_complete_document(docitem* doc) {
    if (!MaKeSure(apl("work.delete_document_txt.labelString").c_str(),
                  apl("work.delete_document_quest.labelString").c_str()))
        return 0;
    a_del_dok_i q{};
    q.topf = static_cast<short>(doc->kind);
    q.faxid = static_cast<int>(doc->faxid);
    q.delentry = 1;
    if (Del_A_a_del_dok_i(&q)) return 1;
    refused(doc, "err.delete_complete_document.labelString");
    return 0;
}

// The docitem is read back before the message appears, so it is already current while the user
// reads it. restart_transmission() keeps the same order.
int cancel_transmission(docitem* doc) {
    a_cancel_s_i q{};
    q.faxid = static_cast<int>(doc->faxid);
    if (!Put_A_a_cancel_s_i(&q)) {
        refused(doc, "err.cancel_transmission.labelString");
        return 0;
    }
    reread(doc);
    Honor(apl("notify.cancel_transmission.labelString").c_str());
    return 1;
}

int restart_transmission(docitem* doc) {
    a_restart_s_i q{};
    q.faxid = static_cast<int>(doc->faxid);
    if (!Put_A_a_restart_s_i(&q)) {
        refused(doc, "err.restart_transmission.labelString");
        return 0;
    }
    reread(doc);
    Honor(apl("notify.restart_transmission.labelString").c_str());
    return 1;
}

// position is handed by address to both the creation and the selection call, so it has to live
// across the two.
int show_log(docitem* doc) {
    long position = 0;
    Browser* b = tc_textbr::common_create_log_browser(doc->faxid, doc->kind,
                                                      apl("logitem_sel.dialogTitle").c_str(),
                                                      apl("logitem.txt").c_str(), &position);
    int r = tc_textbr::common_sel_log_browser(doc->faxid, doc->kind, b,
                                              apl("logitem_sel.dialogTitle").c_str(), &position);
    tc_textbr::common_delete_log_browser(b);
    return r;
}

} // namespace tc_work
