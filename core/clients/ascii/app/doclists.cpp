/*
 * Runs the document lists of three kinds, from the selection menu through browsing to the function
 * menu of a chosen document. The menu procedures lead through workdoc_proc to proc, which loops:
 * it works off the change flags, lets common_sel_doc_browser handle the keys and calls the kind's
 * entry in function_menus. Lists are loaded in blocks, newest documents first, and older blocks
 * are put in front when the user moves up, searches or exports. The kind (0 to 2) indexes kinds
 * and function_menus, and home_reached records that no older block is left.
 */
#include "doclists.h"

#include "access.h"
#include "journal.h"
#include "mainmenu.h"
#include "pickers.h"
#include "reclists.h"
#include "util.h"

#include "base/rpcsettings.h"
#include "datlib/textdb.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_win.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace tc_doclists {

using asc_util::apl;
using namespace asc_browser;
using namespace tc_access;
using asc_list::Node;

// Negative until GetDocListBlocksize has read the setting; after that it is at least 30 and is not
// read again.
int doclist_blocksize = -1;
// Set once a request for older documents brings none; moving up then beeps, and Home may jump to
// the first document.
int home_reached = 0;
// The four flags are looked at at the start of each round of proc. A pending rebuild keeps the
// other three from being applied to the old list.
int rebuild_browser = 0;
int update_browser = 0;
int change_browser = 0;
int del_browser = 0;
// Kept between calls so that a continued search can use the expression again.
char search_expr[251] = "";
long search_start = 0;
// Indexed by kind. A null entry makes proc beep when a document is chosen.
FunctionMenu function_menus[3] = {};
// While this is null, F3 only beeps.
MultipleMenu select_multiple = nullptr;

namespace {

// What differs between the kinds: text keys of title and header, the functions that create and
// extend the list, and the size of one record.
struct Kind {
    const char* title;
    const char* header;
    Browser* (*create)(long, long, int, int, int, int, int, int, int, const char*, const char*);
    int (*change)(Browser*, long, int);
    size_t record_size;
};

const Kind kinds[3] = {
    {"sdocitem_sel.dialogTitle", "sdocitem.txt", tc_reclist::Cr_A_SDoc_Br,
     tc_reclist::Change_A_SDoc_Br, sizeof(a_s_rec)},
    {"edocitem_sel.dialogTitle", "edocitem.txt", tc_reclist::Cr_A_EDoc_Br,
     tc_reclist::Change_A_EDoc_Br, sizeof(a_e_rec)},
    {"pdocitem_sel.dialogTitle", "pdocitem.txt", tc_reclist::Cr_A_PDoc_Br,
     tc_reclist::Change_A_PDoc_Br, sizeof(a_p_rec)},
};

// The item must be a real record of that kind, since the cast is not checked; the caller sorts out
// null and the placeholder beforehand.
short seiten_of(void* item, int kind) {
    switch (kind) {
    case 0:
        return static_cast<a_s_rec*>(item)->seiten;
    case 1:
        return static_cast<a_e_rec*>(item)->seiten;
    default:
        return static_cast<a_p_rec*>(item)->seiten;
    }
}

// 0 also when the list is empty or starts with the placeholder, which ReloadDocBrowser takes as
// "nothing loaded".
long first_faxid(Browser* b, int kind) {
    Node* n = BrowserGetList(b)->first;
    return n != nullptr ? GetFaxId(n->item, kind) : 0;
}

// An older block before the first loaded document: 1 when documents came.
int load_older(Browser* b, int kind, int selection) {
    // The block size goes in negated to ask for the older side: a block of 30 is requested as -30.
    return kinds[kind].change(b, -doclist_blocksize, selection);
}

// One selection menu: items after the blank one, each with its selection.
void selection_menu(MenuRecord** parent, int item, int kind, const char* head_key,
                    const char* help_id, std::initializer_list<std::pair<const char*, int>> items) {
    int head = 0;
    KopfZeile(&head, apl(head_key).c_str(), 2);
    // The blank entry takes menu position 1, so the entry with index i has position i + 1 and
    // choice - 1 finds its selection. In the menu of edoc_proc, choice 3 reads selections[2],
    // which is 1.
    snprintf(Men[0], sizeof Men[0], " ");
    int n = 1;
    int selections[MENU_ITEMS] = {};
    for (const auto& [key, selection] : items) {
        snprintf(Men[n], sizeof Men[n], "%s", apl(key).c_str());
        selections[n] = selection;
        ++n;
    }
    Men[n][0] = '\0';
    int row, column;
    // Placed only now because the window's width depends on the texts filled in above.
    asc_util::menu_item_position(parent, item, &row, &column);
    column = asc_util::fit_column(
        column, asc_util::menu_window_width(Men, n, apl("doc.preselect.dialogTitle").c_str(), false));
    MenuRecord* menu = nullptr;
    MCreateMenu(&menu, row, column, n, 0, apl("doc.preselect.dialogTitle").c_str(), "0110", Men,
                help_id);
    MenuDontMark(&menu, 1);
    tc_mainmenu::temporary_biff_check();
    tc_mainmenu::temporary_login_check();
    int choice = Menu(&menu);
    if (choice >= 2 && choice <= n) workdoc_proc(kind, selections[choice - 1]);
    KillMenu(&menu);
    Destroy_Kopfzeile(head);
}

void lower(char* s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // characters above 127 can be where char is signed.
    for (; *s; ++s)
        *s = static_cast<char>(tolower(static_cast<unsigned char>(*s)));
}

// The search mask: expression and start number; false when left.
bool search_mask(Browser* b, int kind) {
    int head = 0;
    KopfZeile(&head, apl("doc.selection.search.dialogTitle").c_str(), 2);
    int win = 0;
    Create_W(&win, 7, 15, 9, 50, 0);
    Title_W(win, apl("doc.selection.search.dialogTitle").c_str(), "0110");
    Active_W(win);
    // The old expression is gone even if the mask is left without a search. SearchDocBrowser then
    // returns 0, which also switches off continuing.
    search_expr[0] = '\0';
    // Proposes the document under the cursor as the start, or 0 when there is none.
    search_start = GetFaxId(BrowserGetSelected(b), kind);
    int pos = 1;
    bool confirmed = false;
    // pos is the field being edited: 1 the expression, 2 the start number, 0 finished. Each round
    // draws the window anew and shows the other field as plain text.
    while (pos == 1 || pos == 2) {
        Clear_W(win);
        PrintStr(win, 3, 2, apl("doc.selection.search_expr.labelString").c_str());
        PrintStr(win, 5, 2, apl("doc.selection.search_start.labelString").c_str());
        Update_A_a_login(LoginID);
        InputRecord r;
        asc_util::init_acc(&r);
        r.window = win;
        r.column = 22;
        // Ten bytes are the nine mode characters and the closing null.
        memcpy(r.modes, "111000000", 10);
        for (int p = 3; p < TAST_POSITIONS; ++p)
            StrToTast("", r.labels[p]);
        snprintf(r.help_id, sizeof r.help_id, "DOCSEA1");
        if (pos == 1) {
            r.row = 3;
            r.length = 25;
            r.modes[0] = '2';
            r.minimum[0] = 1;
            r.maximum[0] = 25;
            snprintf(r.value, sizeof r.value, "%s", search_expr);
            char number[16];
            snprintf(number, sizeof number, "%10ld", search_start);
            PrintStr(win, 5, 22, number);
        } else {
            r.row = 5;
            r.length = 10;
            r.modes[0] = '6';
            r.minimum[0] = 0;
            r.maximum[0] = 2147483647.0;
            r.integer_digits[0] = 10;
            r.decimal_digits[0] = 0;
            snprintf(r.value, sizeof r.value, "%10ld", search_start);
            PrintStr(win, 3, 22, search_expr);
        }
        Trick_Refresh(win);
        Accept(&r);
        // An end code of 1 goes on to the next field or confirms, 2 in the number field goes back
        // to the expression, and everything else leaves the mask unconfirmed.
        if (r.ended == 1) {
            if (pos == 1) {
                // The precision limits the copy to the length Accept reported.
                snprintf(search_expr, sizeof search_expr, "%.*s",
                         static_cast<int>(r.result_length), r.value);
                lower(search_expr);
                pos = 2;
            } else {
                search_start = static_cast<long>(r.number);
                confirmed = true;
                pos = 0;
            }
        } else if (r.ended == 2 && pos == 2) {
            pos = 1;
        } else {
            pos = 0;
        }
    }
    Destroy_W(win);
    Destroy_Kopfzeile(head);
    return confirmed;
}

// The list of the kind as a journal on a printer from the picker.
void print_journal(int kind) {
    std::string title = apl("printeritem_sel.dialogTitle");
    Browser* picker = tc_pickers::common_create_printer_browser(
        title.c_str(), apl("printeritem.txt").c_str(), 0);
    o_printer chosen{};
    // The conditions run in order: the print request goes out only after a confirmed choice with a
    // printer id, and only its result -1 brings the error message.
    if (tc_pickers::common_sel_printer_browser(picker, &chosen, title.c_str()) &&
        chosen.printid[0] != '\0' &&
        tc_journal::a_print_journal_2_pi_lib(LoginID, kind, chosen.printid, asc_util::alpha_clnt,
                                             SessionUserName, alphahost()) == -1)
        Honor(apl("err.a_print_journal.labelString").c_str());
    tc_pickers::common_delete_printer_browser(picker);
}

void not_found(Browser* b) {
    Honor(apl("err.regex.not_found.labelString").c_str());
    BrowserDisplaySearchResult(b);
}

// The label position is one above the key number: 8 belongs to F7, just as 3 and 7 belong to F2
// and F6 in common_sel_doc_browser.
void search_labels(Browser* b, int found) {
    if (found)
        BrowserSetLabel(b, 8, apl("fkey.search_cont.labelString").c_str(), '1');
    else
        BrowserSetLabel(b, 8, "", '0');
}

} // namespace

// Reads the number as the first int of the record, so all three record types must begin with it.
// Null, the placeholder and an unknown kind give 0, which the callers treat as "no document".
long GetFaxId(void* item, int kind) {
    if (item == nullptr || item == asc_list::NO_ITEM || kind < 0 || kind > 2) return 0;
    return *static_cast<int*>(item);
}

// "100" gives 100, while "12", "40x", "-5" and the empty string give 30. Values above INT_MAX are
// cut to it, but one too large even for long long sets errno and gives 30.
int blocksize_of(const char* value) {
    char* end = nullptr;
    // strtoll does not clear errno, so a value left from an earlier call would look like an
    // overflow.
    errno = 0;
    long long v = strtoll(value, &end, 10);
    if (end == value || *end != '\0' || errno != 0) v = 0;
    if (v > INT_MAX) v = INT_MAX;
    return v > 30 ? static_cast<int>(v) : 30;
}

void GetDocListBlocksize() {
    if (doclist_blocksize >= 0) return;
    a_get_config_i q{};
    snprintf(q.name, sizeof q.name, "JOURNALBLK");
    q.rq_type = 0;
    char value[81];
    Get_A_o_config(value, &q);
    // Blanks around the number are no part of it.
    std::string v = value;
    v.erase(0, v.find_first_not_of(' '));
    // For a value of blanks only, the line above leaves an empty string; npos + 1 is then 0, the
    // erase is harmless and the size becomes 30.
    v.erase(v.find_last_not_of(' ') + 1);
    doclist_blocksize = blocksize_of(v.c_str());
}

void edoc_proc(MenuRecord** menu, int item) {
    selection_menu(menu, item, 1, "doc.preselect.edoc.dialogTitle", "EDOM001",
                   {{"doc.preselect.all.labelString", 0}, {"doc.preselect.new.labelString", 1}});
}

// The third entry carries selection 3, because the numbers are shared by the kinds and 2 stands
// for errors in sdoc_proc.
void pdoc_proc(MenuRecord** menu, int item) {
    selection_menu(menu, item, 2, "doc.preselect.pdoc.dialogTitle", "PDOM001",
                   {{"doc.preselect.all.labelString", 0},
                    {"doc.preselect.new.labelString", 1},
                    {"doc.preselect.public.labelString", 3}});
}

void sdoc_proc(MenuRecord** menu, int item) {
    selection_menu(menu, item, 0, "doc.preselect.sdoc.dialogTitle", "SDOM001",
                   {{"doc.preselect.all.labelString", 0},
                    {"doc.preselect.errors.labelString", 2}});
}

void workdoc_proc(int kind, int selection) {
    proc(kind, selection);
}

// The rebuild flag starts at 1 so that the first round creates the browser; until then b is null
// and the other flags must not be acted on.
void proc(int kind, int selection) {
    std::string title = apl(kinds[kind].title), header = apl(kinds[kind].header);
    rebuild_browser = 1;
    update_browser = change_browser = del_browser = 0;
    Browser* b = nullptr;
    Browser* old = nullptr;
    docitem item{};
    for (;;) {
        if (del_browser && !rebuild_browser) {
            // The change flag is dropped too, since a deleted entry has nothing left to change. If
            // the cursor is no longer on the document, the list is built anew.
            del_browser = change_browser = 0;
            if (DelDocBrowserEntry(b, &item))
                BrowserDisplay(b);
            else
                rebuild_browser = 1;
        }
        if (change_browser && !rebuild_browser) {
            if (ChangeDocBrowserEntry(b, &item))
                BrowserDisplay(b);
            else
                rebuild_browser = 1;
            change_browser = 0;
        }
        if (update_browser && !rebuild_browser) {
            UpdateDocBrowser(b, kind, selection);
            BrowserGotoLast(b);
            update_browser = 0;
        }
        if (rebuild_browser) {
            // The list shown so far stays until the new one stands.
            if (b != nullptr && b != old) {
                if (old != nullptr) BrowserDelete(old);
                // The browser shown last is kept in old and deleted only after
                // common_sel_doc_browser has returned on the new one.
                old = b;
            }
            // The start number is the largest 32-bit value, so loading begins at the newest
            // documents.
            b = common_create_doc_browser(selection, 2147483647L, kind, title.c_str(),
                                          header.c_str());
            BrowserGotoLast(b);
            BrowserSetMulti(b);
            rebuild_browser = 0;
        }
        int chosen = common_sel_doc_browser(b, selection, kind, &item, title.c_str());
        if (old != nullptr) {
            BrowserDelete(old);
            old = nullptr;
        }
        if (chosen == 0) break;
        // Number 0 comes back after a multiple selection, which sets it in the F3 branch; the list
        // is then loaded again.
        if (item.faxid == 0) {
            rebuild_browser = 1;
            continue;
        }
        if (function_menus[kind] == nullptr) {
            DAT_Beep();
            continue;
        }
        int win = 0;
        Create_W(&win, 3, 1, 17, 80, 1);
        // Flags set while the menu runs are worked off at the top of the next round, where item
        // still holds this document.
        function_menus[kind](&item, selection);
        Destroy_W(win);
    }
    BrowserDelete(b);
    if (old != nullptr) BrowserDelete(old);
}

Browser* common_create_doc_browser(int selection, long start, int kind, const char* title,
                                   const char* header) {
    // Must come first, because the create function receives the block size.
    GetDocListBlocksize();
    return kinds[kind].create(start, doclist_blocksize, selection, 3, 1, 14, 78, 0, 0, title,
                              header);
}

// Returns 1 with the document in item, or with number 0 after a multiple selection, and 0 when F1
// leaves the list. The other keys are dealt with inside the loop.
int common_sel_doc_browser(Browser* b, int selection, int kind, docitem* item, const char* title) {
    int head = 0;
    KopfZeile(&head, title, 2);
    tc_mainmenu::temporary_login_check();
    item->kind = kind;
    BrowserSetLabel(b, 3, apl("fkey.print_journal.labelString").c_str(), '1');
    BrowserSetLabel(b, 7, apl("fkey.update.labelString").c_str(), '1');
    // Reset on each entry, so the first move beyond the top asks for older documents again.
    home_reached = 0;
    int searched = 0;
    int result = 0;
    for (bool done = false; !done;) {
        int k = BrowserDynSelect(b);
        switch (k) {
        // Arrives here when the cursor is at the first loaded document. An older block is put in
        // front and the cursor moves up into it; if none came, the next press beeps.
        case BR_UP:
            if (home_reached) {
                DAT_Beep();
                break;
            }
            home_reached = !load_older(b, kind, selection);
            BrowserGotoPrev(b);
            BrowserRedraw(b);
            break;
        // Nothing newer is loaded here; F6 updates the list.
        case BR_DOWN:
            DAT_Beep();
            break;
        case BR_ENTER: {
            void* p = BrowserGetSelected(b);
            // The placeholder of an empty list cannot be chosen.
            if (p == nullptr || p == asc_list::NO_ITEM) break;
            memcpy(&item->record, p, kinds[kind].record_size);
            item->faxid = GetFaxId(p, kind);
            item->seiten = seiten_of(p, kind);
            result = 1;
            done = true;
            break;
        }
        case BR_F1:
            result = 0;
            done = true;
            break;
        case BR_F2:
            print_journal(kind);
            break;
        case BR_F3:
            if (!BrowserIsMulti(b) || select_multiple == nullptr) {
                DAT_Beep();
                break;
            }
            // Tells proc that no single document was chosen. If select_multiple returns 0 the loop
            // goes on, and Enter fills in a number again.
            item->faxid = 0;
            if (select_multiple(b, kind)) {
                result = 1;
                done = true;
            }
            break;
        case BR_F4:
            searched = SearchDocBrowser(b, kind, selection, 0);
            search_labels(b, searched);
            BrowserRedraw(b);
            break;
        case BR_F5:
            // Target 0 lies below every positive number, so all older blocks are loaded and the
            // export gets the whole list.
            ReloadDocBrowser(b, kind, selection, 0);
            BrowserGotoFirst(b);
            BrowserWriteToFile(b);
            home_reached = 1;
            break;
        case BR_F6:
            // The updated list may have older documents to load again.
            home_reached = 0;
            UpdateDocBrowser(b, kind, selection);
            BrowserGotoLast(b);
            break;
        case BR_F7:
            // Continues only after a search that found something; a failed one clears searched and
            // the F7 label.
            if (!searched) {
                DAT_Beep();
                break;
            }
            searched = SearchDocBrowser(b, kind, selection, 1);
            search_labels(b, searched);
            BrowserRedraw(b);
            break;
        case BR_HOME:
            // Jumps only when everything is loaded, as the first item in memory need not be the
            // oldest document.
            if (home_reached)
                BrowserGotoFirst(b);
            else
                DAT_Beep();
            break;
        case BR_END:
            BrowserGotoLast(b);
            break;
        case BR_PGDN:
            BrowserGotoNextPage(b);
            break;
        case BR_PGUP:
            if (!home_reached) home_reached = !load_older(b, kind, selection);
            BrowserGotoPrevPage(b);
            break;
        default:
            break;
        }
    }
    Destroy_Kopfzeile(head);
    return result;
}

void common_delete_doc_browser(Browser* b) {
    BrowserDelete(b);
}

void UpdateDocBrowser(Browser* b, int kind, int selection) {
    tc_mainmenu::temporary_login_check();
    tc_reclist::Update_A_XDoc_Br(b, kind, selection, doclist_blocksize);
}

// Loads older blocks until the first document's number is at or below target or no more come. With
// consecutive numbers, first 500, target 420 and blocks of 30, the first number goes to 470, 440
// and 410, and loading stops.
void ReloadDocBrowser(Browser* b, int kind, int selection, long target) {
    tc_mainmenu::temporary_login_check();
    int win = 0;
    Create_W(&win, 7, 15, 9, 50, 0);
    Title_W(win, apl("doc.selection.loading.dialogTitle").c_str(), "0110");
    Active_W(win);
    Center_PrintStr(win, 2, apl("doc.selection.loading.labelString").c_str());
    Center_PrintStr(win, 4, apl("notify.please_wait.labelString").c_str());
    Refresh_W();
    long first = first_faxid(b, kind);
    bool came = first != 0;
    std::string label = apl("doc.selection.search_expr.labelString");
    while (came && target < first) {
        char line[128];
        snprintf(line, sizeof line, "     %s %ld     ", label.c_str(), first);
        Center_PrintStr(win, 6, line);
        Refresh_W();
        came = load_older(b, kind, selection) != 0;
        // Read again only after a block came; otherwise the first document is unchanged and the
        // loop ends.
        if (came) first = first_faxid(b, kind);
    }
    // Reached the oldest document, or the list was empty from the start. Stopping at the target
    // leaves the flag alone.
    if (!came) home_reached = 1;
    Destroy_W(win);
}

// With cont 0 it asks for expression and start and loads back to that number; otherwise it goes on
// from the list's current node. Returns 1 only for a hit, and the caller uses this to enable or
// disable F7.
int SearchDocBrowser(Browser* b, int kind, int selection, int cont) {
    List* l = BrowserGetList(b);
    if (!cont) {
        if (!search_mask(b, kind)) return 0;
        ReloadDocBrowser(b, kind, selection, search_start);
        Node* n = l->first;
        // Stops at the first document numbered at or above the start, or at the last node if all
        // are lower: with 410, 415, 422 and start 420 it is 422.
        while (n != nullptr && n->next != nullptr && GetFaxId(n->item, kind) < search_start)
            n = n->next;
        l->current = n;
        // The cursor row is set along with the current node, making that document the top line of
        // the page.
        b->row = 1;
    } else {
        if (l->current == nullptr || l->current->next == nullptr) {
            not_found(b);
            return 0;
        }
        // Steps past the current document so that the last hit is not where the search begins.
        l->current = l->current->next;
    }
    std::string label = apl("doc.selection.search_expr.labelString") + " ";
    // Label and expression plus four columns, kept between 30 and 80: 30 characters give a width
    // of 34 and column 23.
    int w = static_cast<int>(strlen(search_expr) + label.size()) + 4;
    if (w < 30) w = 30;
    if (w > 80) w = 80;
    int head = 0;
    KopfZeile(&head, apl("doc.selection.search.dialogTitle").c_str(), 2);
    int win = 0;
    Create_W(&win, 8, std::max(1, (80 - w) / 2), 7, w, 0);
    Title_W(win, apl("doc.selection.search.dialogTitle").c_str(), "0110");
    Active_W(win);
    Center_PrintStr(win, 2, (label + search_expr).substr(0, static_cast<size_t>(w - 2)).c_str());
    Center_PrintStr(win, 4, apl("notify.please_wait.labelString").c_str());
    Refresh_W();
    // A non-null result is an error text. Both windows are removed before the message is shown,
    // and the list stays at the start position.
    if (RE_comp_dos(search_expr) != nullptr) {
        Destroy_W(win);
        Destroy_Kopfzeile(head);
        Honor(apl("err.regex.invalid_expression.labelString").c_str());
        return 0;
    }
    int found = BrowserSearchForward(b);
    Destroy_W(win);
    Destroy_Kopfzeile(head);
    if (!found) {
        not_found(b);
        return 0;
    }
    BrowserDisplaySearchResult(b);
    return 1;
}

// Overwrites the record in place, but only if the cursor is still on the document with that
// number; otherwise it returns 0 and proc rebuilds the list.
int ChangeDocBrowserEntry(Browser* b, docitem* item) {
    void* p = BrowserGetSelected(b);
    if (p == nullptr || GetFaxId(p, item->kind) != item->faxid) return 0;
    memcpy(p, &item->record, kinds[item->kind].record_size);
    BrowserRedraw(b);
    return 1;
}

// Makes the same check as ChangeDocBrowserEntry, so that a moved cursor cannot remove another
// document. Drawing is left to the caller.
int DelDocBrowserEntry(Browser* b, docitem* item) {
    void* p = BrowserGetSelected(b);
    if (p == nullptr || GetFaxId(p, item->kind) != item->faxid) return 0;
    BrowserDeleteItem(b, p);
    return 1;
}

} // namespace tc_doclists
