/*
 * Builds and runs the function menu for one chosen document, with an information window beside it.
 * The three entry points differ only in the item table, row and help text they hand to the common
 * loop in run, which maps the chosen position to an operation and calls the module that carries it
 * out. Operations work on the caller's docitem in place, so the window is redrawn from the same
 * record afterwards. The calling list learns the outcome through del_browser, change_browser and
 * update_browser, which are only set here and never cleared.
 */
#include "funcmenus.h"

#include "items.h"
#include "login.h"
#include "mainmenu.h"
#include "merge.h"
#include "pages.h"
#include "transmit.h"
#include "util.h"
#include "work.h"

#include "datlib/rectext/rec_str.h"
#include "datlib/textdb.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <string>

namespace tc_funcmenus {

using asc_util::apl;
using namespace tc_doclists;
using namespace tc_work;

namespace {

// The items of a menu: the text key and the operation's number.
enum Op {
    // Being zero, this is also what unused slots of the ops array in run hold. An item with this
    // operation is a blank line that cannot be chosen.
    None,
    Read,
    Print,
    Comment,
    Route,
    Log,
    Restart,
    Cancel,
    Send,
    InsertPage,
    DeletePage,
    Public,
    Duplicate,
    Delete,
    Export,
    NewDocument,
    Display
};
struct Item {
    const char* key;
    Op op;
};


// The display sub-menu: text pages, the page in character cells, on a
// 97801 terminal, on a VGA screen.
void display_menu(MenuRecord** menu, int item, docitem* doc) {
    // The sub-menu is placed from the parent's geometry: beside its right edge and one row above
    // the chosen item, kept within rows 1 to 16. With the parent at row 3 and item 14 that is 3 +
    // 14 - 2 = 15.
    int row, column, height, width;
    Get_Menu_Paras(menu, &row, &column, &height, &width);
    const char* keys[4] = {"docwork.ascii_display.labelString", "docwork.graphic_display.labelString",
                           "docwork.graphic_display_97801.labelString",
                           "docwork.graphic_display_vga.labelString"};
    // Men is the text table shared by the menus here, so it is filled anew right before each
    // MCreateMenu and closed with an empty string.
    for (int i = 0; i < 4; i++) snprintf(Men[i], sizeof Men[i], "%s", apl(keys[i]).c_str());
    Men[4][0] = '\0';
    std::string title = apl("docwork.display_file.labelString");
    MenuRecord* sub = nullptr;
    MCreateMenu(&sub, std::max(1, std::min(row + item - 2, 16)),
                asc_util::fit_column(column + width - 2,
                                     asc_util::menu_window_width(Men, 4, title.c_str(), false)),
                4, 0, title.c_str(), "0110", Men, "DOC0004");
    // Menu positions count from 1, so these numbers are one above the index in keys. Position 2 is
    // the one entry that is never barred, which is why the cursor starts there.
    if (!tc_pages::is_ascii_displayable(doc)) MenuDontMark(&sub, 1);
    if (tc_login::SpecialTerminalType == 0) MenuDontMark(&sub, 3);
    if (!vga_check()) MenuDontMark(&sub, 4);
    Select_MenuPos(&sub, 2);
    int choice = Menu(&sub);
    KillMenu(&sub);
    switch (choice) {
    case 1:
        tc_pages::display_ascii(doc);
        break;
    case 2:
        tc_pages::display_bitmap(doc);
        break;
    case 3:
        tc_pages::display_gen_bitmap(doc, 1);
        break;
    case 4:
        tc_pages::display_gen_bitmap(doc, 2);
        break;
    default:
        break;
    }
}

// The send sub-menu: one recipient or a phone group.
void send_menu(MenuRecord** parent, docitem* doc) {
    // The 6 below is the position of the send item in the pool menu, the one menu that offers it.
    // If items are moved in acc_pdoc_functions, it has to follow, or the sub-menu opens beside the
    // wrong line.
    int row, column, height, width;
    Get_Menu_Paras(parent, &row, &column, &height, &width);
    snprintf(Men[0], sizeof Men[0], "%s", apl("docwork.send.receipient.labelString").c_str());
    snprintf(Men[1], sizeof Men[1], "%s", apl("docwork.send.receipient_group.labelString").c_str());
    Men[2][0] = '\0';
    MenuRecord* menu = nullptr;
    MCreateMenu(&menu, row + 6 - 1, column + width - 2, 2, 0,
                apl("docwork.send.labelString").c_str(), "0110", Men, "DOC0004");
    int choice = Menu(&menu);
    KillMenu(&menu);
    // The last argument is 0 for a single recipient and 1 for a group. Leaving the menu without a
    // choice sends nothing.
    if (choice == 1 || choice == 2) tc_transmit::transmit_a_document(parent, doc, choice - 1);
}

// Start of the text keys for the information lines. Any kind other than 0 and 1 is taken as a pool
// document, as in display_doc_str.
const char* info_prefix(int kind) {
    return kind == 0 ? "sdoc" : kind == 1 ? "edoc" : "pdoc";
}

// The frame of the three menus.
void run(docitem* doc, int selection, int row, int rows, const char* help_id,
         const std::initializer_list<Item>& items) {
    // Men and ops are filled in step, so menu position p belongs to ops[p - 1]. A table may hold
    // at most MENU_ITEMS entries, and Men needs one more row for the closing empty string. The
    // rows argument must equal the length of the table.
    int n = 0;
    Op ops[MENU_ITEMS] = {};
    for (const Item& it : items) {
        // An empty key becomes a single blank, because an empty string in Men marks the end of the
        // texts.
        snprintf(Men[n], sizeof Men[n], "%s", it.key[0] ? apl(it.key).c_str() : " ");
        ops[n++] = it.op;
    }
    Men[n][0] = '\0';
    MenuRecord* menu = nullptr;
    MCreateMenu(&menu, row, 1, rows, 0, apl("docwork.function.dialogTitle").c_str(), "0110", Men,
                help_id);
    int read_item = 0, public_item = 0;
    for (int i = 0; i < n; ++i) {
        if (ops[i] == None) MenuDontMark(&menu, i + 1);
        if (ops[i] == Read) read_item = i + 1;
        if (ops[i] == Public) public_item = i + 1;
    }
    // Marking as read is offered only while the document is still new.
    if (read_item && !is_new_document(doc)) MenuDontMark(&menu, read_item);
    int info = 0;
    CreateDisplayWindow(&menu, &info);
    DisplayDocumentInfo(info, doc);
    // The public state at entry is kept to compare with the state on leaving, so switching it
    // twice does not count as a move. The kind is tested first because record is a union and p is
    // meaningful for pool documents alone.
    bool was_public = doc->kind == 2 && doc->record.p.public_;
    for (bool done = false; !done;) {
        tc_mainmenu::temporary_login_check();
        if (public_item)
            Redefine_Menu(&menu, public_item,
                          apl(doc->record.p.public_ ? "docwork.make_private.labelString"
                                                    : "docwork.make_public.labelString")
                              .c_str());
        // A choice of 0 leaves the menu; otherwise choice 3, for example, runs ops[2].
        int choice = Menu(&menu);
        if (choice == 0) break;
        switch (ops[choice - 1]) {
        case Read:
            // Once read, the item is barred, so the cursor is first moved on to the next one.
            // Under a nonzero selection the entry is reported as gone from the list, under
            // selection 0 only as changed.
            if (unset_bif(doc)) {
                Select_MenuPos(&menu, choice + 1);
                MenuDontMark(&menu, choice);
                DisplayDocumentInfo(info, doc);
                if (selection != 0)
                    del_browser = 1;
                else
                    change_browser = 1;
            }
            break;
        case Print:
            print_a_doc(&menu, choice, doc);
            break;
        case Comment:
            if (change_comment(&menu, choice, doc)) {
                DisplayDocumentInfo(info, doc);
                change_browser = 1;
            }
            break;
        case Route:
            route_fax(&menu, choice, doc);
            break;
        case Log:
            show_log(doc);
            break;
        case Send:
            send_menu(&menu, doc);
            break;
        case Restart:
        case Cancel:
            // Both functions take the document and report whether it changed, so one call serves
            // the two operations.
            if ((ops[choice - 1] == Restart ? restart_transmission : cancel_transmission)(doc)) {
                DisplayDocumentInfo(info, doc);
                change_browser = 1;
            }
            break;
        case Public:
            // The item's label is not touched here; the next turn of the loop sets it from the new
            // state.
            toggle_public_state(doc);
            DisplayDocumentInfo(info, doc);
            change_browser = 1;
            break;
        case InsertPage:
            if (tc_merge::fax_merge(&menu, choice, doc)) {
                DisplayDocumentInfo(info, doc);
                change_browser = 1;
            }
            break;
        case DeletePage:
            if (tc_merge::delete_some_pages(&menu, choice, doc)) {
                DisplayDocumentInfo(info, doc);
                change_browser = 1;
            }
            break;
        case Duplicate:
            // Zero is the result that counts here, unlike the nonzero results tested for the other
            // merge calls. Only the pool list is asked to reload.
            if (tc_merge::duplicate_document(&menu, choice, doc) == 0 && doc->kind == 2)
                update_browser = 1;
            break;
        case Export:
            tc_pages::export_file(&menu, choice, doc);
            break;
        case NewDocument:
            if (tc_merge::create_document(&menu, choice, doc)) {
                DisplayDocumentInfo(info, doc);
                update_browser = 1;
            }
            break;
        case Display:
            display_menu(&menu, choice, doc);
            break;
        case Delete:
            // The loop ends after a deletion, so no further operation can run on a document that
            // is gone. If nothing was deleted, the menu stays open.
            if (delete_complete_document(doc)) {
                del_browser = 1;
                done = true;
            }
            break;
        default:
            break;
        }
    }
    // A pool document that changed between public and private leaves the
    // list of public documents; in the others its entry is changed.
    if (doc->kind == 2 && !del_browser && (doc->record.p.public_ != 0) != was_public) {
        // This point is reached only if the entry is not already reported as deleted, since a
        // deletion outranks a change.
        if (selection == 3)
            del_browser = 1;
        else
            change_browser = 1;
    }
    DestroyDisplayWindow(info);
    KillMenu(&menu);
}

} // namespace

// Opens the information window to the right of the menu, up to screen column 80. A menu at column
// 1 with width 30 gives column 32 and width 81 - 32 = 49. The start is capped at column 60, which
// leaves at least 21 columns even beside a wide menu.
void CreateDisplayWindow(MenuRecord** menu, int* window) {
    int row, column, height, width;
    Get_Menu_Paras(menu, &row, &column, &height, &width);
    column += width + 1;
    if (column > 60) column = 60;
    Create_W(window, row, column, 16, 81 - column, 0);
    Title_W(*window, apl("docinfo.dialogTitle").c_str(), "0110");
    Active_W(*window);
}

char* display_doc_str(int line, docitem* doc, char* text) {
    char key[64];
    snprintf(key, sizeof key, "%s_docinfo_%d_fmt", info_prefix(doc->kind), line);
    char fmt[256];
    get_apl_str(fmt, key);
    text[0] = '\0';
    // A key without a text gives its own name: that line stays empty.
    if (fmt[0] == '\0' || strcmp(fmt, key) == 0) return text;
    // The formatters use the shared text variables, so these must be filled before the first
    // record is formatted.
    asc_items::do_init();
    // The kind decides which union member is read; a wrong kind would interpret the record as
    // another type.
    const char* s = doc->kind == 0   ? a_s_rec_str(&doc->record.s, fmt)
                    : doc->kind == 1 ? a_e_rec_str(&doc->record.e, fmt)
                                     : a_p_rec_str(&doc->record.p, fmt);
    snprintf(text, 256, "%s", s);
    return text;
}

void DisplayDocumentInfo(int window, docitem* doc) {
    Active_W(window);
    Clear_W(window);
    int row, column, height, width, noframe;
    Get_Window_Paras(window, &row, &column, &height, &width, &noframe);
    for (int i = 1; i <= 13; ++i) {
        char text[256];
        display_doc_str(i, doc, text);
        // Cuts the line to fit inside the window: a reported width of 49 leaves 46 characters. The
        // limits 0 and 255 keep the index within text for any width.
        text[std::max(0, std::min(255, width - 3))] = '\0';
        PrintStr(window, i, 2, text);
    }
    Trick_Refresh(window);
}

void DestroyDisplayWindow(int window) {
    Destroy_W(window);
}

// The first entry is a blank line, so reading is position 2 here and in the send job menu, but
// position 1 in the pool menu.
void acc_edoc_functions(docitem* doc, int selection) {
    run(doc, selection, 4, 10, "DOC0001",
        {{"", None},
         {"docwork.read.labelString", Read},
         {"docwork.print.labelString", Print},
         {"docwork.comment.labelString", Comment},
         {"docwork.route.labelString", Route},
         {"docwork.view_logfile.labelString", Log},
         {"docwork.duplicate.labelString", Duplicate},
         {"docwork.delete.labelString", Delete},
         {"docwork.export_file.labelString", Export},
         {"docwork.display_file.labelString", Display}});
}

// The only menu with restart and cancel, as these act on a transmission.
void acc_sdoc_functions(docitem* doc, int selection) {
    run(doc, selection, 4, 12, "DOC0003",
        {{"", None},
         {"docwork.read.labelString", Read},
         {"docwork.print.labelString", Print},
         {"docwork.comment.labelString", Comment},
         {"docwork.route.labelString", Route},
         {"docwork.view_logfile.labelString", Log},
         {"docwork.restart_transmission.labelString", Restart},
         {"docwork.cancel_transmission.labelString", Cancel},
         {"docwork.duplicate.labelString", Duplicate},
         {"docwork.delete.labelString", Delete},
         {"docwork.export_file.labelString", Export},
         {"docwork.display_file.labelString", Display}});
}

// Starts one row higher than the other two to make room for 14 items. It is the only table with
// Public, so run reads record.p for the label only for pool documents.
void acc_pdoc_functions(docitem* doc, int selection) {
    run(doc, selection, 3, 14, "DOC0002",
        {{"docwork.read.labelString", Read},
         {"docwork.print.labelString", Print},
         {"docwork.comment.labelString", Comment},
         {"docwork.route.labelString", Route},
         {"docwork.view_logfile.labelString", Log},
         {"docwork.send.labelString", Send},
         {"docwork.insert_page.labelString", InsertPage},
         {"docwork.delete_page.labelString", DeletePage},
         {"docwork.make_public.labelString", Public},
         {"docwork.duplicate.labelString", Duplicate},
         {"docwork.delete.labelString", Delete},
         {"docwork.export_file.labelString", Export},
         {"docwork.new_document.labelString", NewDocument},
         {"docwork.display_file.labelString", Display}});
}

} // namespace tc_funcmenus
