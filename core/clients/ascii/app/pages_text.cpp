// Text pages on the screen and the export of a fax page into a file.
#include "pages.h"

#include "access.h"
#include "browser.h"
#include "textbr.h"
#include "util.h"

#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_win.h"
#include "datlib/textdb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace tc_pages {

using asc_util::apl;
using namespace asc_browser;

namespace {

// The export's type and page, kept for the run.
int which_type = 0, which_page = 0;

// The position plus one is the type number: the menu in acc_which_type lists the keys in this
// order, and export_it sends the chosen number as q.type. Moving an entry therefore changes which
// type is requested, not just the wording.
const char* const type_keys[9] = {
    "work.export_file.type.tiff_nocomp.labelString", "work.export_file.type.tiff_mhrle.labelString",
    "work.export_file.type.tiff_packbits.labelString", "work.export_file.type.tiff_faxg3.labelString",
    "work.export_file.type.tiff_faxg4.labelString", "work.export_file.type.eps_binary.labelString",
    "work.export_file.type.eps_nocomp.labelString", "work.export_file.type.eps_comprle.labelString",
    "work.export_file.type.xbm.labelString"};

// Both numbers are padded to three places, so page 2 of 15 reads "  2/ 15" and the label keeps its
// width while pages are turned.
std::string page_label(int page, int count) {
    char n[32], label[128];
    snprintf(n, sizeof n, "%3d/%3d", page, count);
    snprintf(label, sizeof label, "%s %s", apl("work.display_bitmap.page.labelString").c_str(), n);
    return label;
}

// Clears the window, so it has to run before export_file_display_data. The first two labels get 17
// columns from column 2 and so end before the values at column 20.
void export_file_display_mask(int win) {
    Clear_W(win);
    print_fit(win, 2, 2, apl("work.export_file.type.labelString"), 17);
    print_fit(win, 4, 2, apl("work.export_file.page.labelString"), 17);
    print_fit(win, 6, 2, apl("work.export_file.name.labelString"));
}

void export_file_display_data(int win) {
    // Zero means nothing was chosen yet and leaves the place blank. Both values outlast the
    // dialog, so a second export first shows the type and page of the one before.
    if (which_type >= 1 && which_type <= 9)
        print_fit(win, 2, 20, apl(type_keys[which_type - 1]));
    if (which_page != 0) print_fit(win, 4, 20, std::to_string(which_page));
    Trick_Refresh(win);
}

// 1 Return (type taken), 2 F1.
int acc_which_type(int win) {
    int row, column, height, width, noframe;
    Get_Window_Paras(win, &row, &column, &height, &width, &noframe);
    Men[0][0] = '\0';
    for (int i = 0; i < 9; i++) snprintf(Men[i], sizeof Men[i], "%s", apl(type_keys[i]).c_str());
    Men[9][0] = '\0';
    std::string title = apl("work.export_file.type.dialogTitle");
    MenuRecord* m = nullptr;
    MCreateMenu(&m, row + 1, asc_util::fit_column(column + 16, asc_util::menu_window_width(
                                                                   Men, 9, title.c_str(), false)),
                9, 0, title.c_str(), "0110", Men, "EXP0001");
    Select_MenuPos(&m, 1);
    int chosen = Menu(&m);
    KillMenu(&m);
    Active_W(win);
    // Every result below 1 is reported as 2, and which_type keeps its earlier value.
    if (chosen < 1) return 2;
    which_type = chosen;
    return 1;
}

// 1 Return, 2 F1, 3 F2.
int acc_which_page(int win, docitem* doc) {
    InputRecord r = field(win, 4, 20, 2, "411000000", "EXP0002");
    r.minimum[0] = 1;
    // The upper limit is at least 1, or a document with no pages would give the field a range from
    // 1 to 0.
    r.maximum[0] = std::max<int>(1, doc->seiten);
    r.integer_digits[0] = 2;
    r.decimal_digits[0] = 0;
    snprintf(r.value, sizeof r.value, "1");
    Accept(&r);
    if (r.ended == 1) {
        // Needed although the field has limits: with doc->seiten at 0 the field still admits 1,
        // which is refused here and leads back to the type step.
        if (r.number < 1 || r.number > doc->seiten) return 2;
        which_page = static_cast<int>(r.number);
    }
    return r.ended;
}

// The name passed in is the field's first value, and it is replaced only on Return, with trailing
// blanks cut off. With other keys the caller's text stays as it was.
int acc_which_file(int win, char* name, size_t size) {
    int row, column, height, width, noframe;
    Get_Window_Paras(win, &row, &column, &height, &width, &noframe);
    (void)column;
    // Leaves four columns of the window free and stays within 10 to 76: a width of 41 gives a
    // field of 37.
    int w = std::max(10, std::min(width - 4, 76));
    InputRecord r = field(win, 8, 2, w, "111000000", "EXP0003");
    snprintf(r.value, sizeof r.value, "%s", name);
    Accept(&r);
    if (r.ended == 1) {
        // The copy goes by length and not by a terminator, so the length is held between 0 and
        // size - 1. With the 251 bytes of export_file that is at most 250 characters and the
        // closing zero.
        int n = std::clamp(static_cast<int>(r.result_length), 0, static_cast<int>(size) - 1);
        memcpy(name, r.value, static_cast<size_t>(n));
        name[n] = '\0';
        while (n > 0 && name[n - 1] == ' ') name[--n] = '\0';
    }
    return r.ended;
}

// 1 exported.
int export_it(docitem* doc, const char* name) {
    // The waiting box stands while the page is checked and exported. Each branch sets message,
    // which is shown only after the box is gone.
    int win = 0;
    Center_Create_W(&win, -1, -1, 8, 60, 0);
    Center_PrintStr(win, 2, apl("notify.export_in_progress_1.labelString").c_str());
    Center_PrintStr(win, 4, apl("notify.export_in_progress_2.labelString").c_str());
    Trick_Refresh(win);
    a_get_inf_o inf{};
    get_docinfo(doc, &inf);
    int flags = flags_of(&inf, which_page);
    int done = 0;
    const char* message;
    if (!is_fax_page(flags)) {
        message = "err.export_file.no_graphic_data.labelString";
    } else if (name[0] == '\0') {
        // With an empty name no request is sent, and the user gets the same message as for an
        // export that failed.
        message = "err.export_file.bad_export.labelString";
    } else {
        char path[1024];
        ExportPath(path, sizeof path, name);
        tc_access::ExportRequest q{};
        q.page.topf = static_cast<short>(doc->kind);
        q.page.faxid = static_cast<int>(doc->faxid);
        q.page.page = static_cast<short>(which_page);
        // The code is 0 for a page with PAGE_FAX and 1 for other pages that is_fax_page accepts.
        // The viewers' get_bitmap follows the same rule, so both ask for the same page.
        q.page.pagecode = static_cast<short>((flags & PAGE_FAX) ? 0 : 1);
        q.file = path;
        q.type = which_type;
        done = tc_access::Put_A_a_export_i(&q) == 0;
        message = done ? "notify.export_done.labelString" : "err.export_file.bad_export.labelString";
    }
    Destroy_W(win);
    Honor(apl(message).c_str());
    return done;
}

} // namespace

InputRecord field(int win, int row, int column, int width, const char* modes, const char* help) {
    InputRecord r;
    asc_util::init_acc(&r);
    r.window = win;
    r.row = row;
    r.column = column;
    r.length = width;
    // Ten bytes are the nine mode characters and the closing zero. A shorter string in modes would
    // be read beyond its end.
    memcpy(r.modes, modes, 10);
    snprintf(r.help_id, sizeof r.help_id, "%s", help);
    return r;
}

void print_fit(int win, int row, int column, const std::string& text, int room) {
    int r, c, h, w, noframe;
    Get_Window_Paras(win, &r, &c, &h, &w, &noframe);
    // The text is cut to the smaller of room and the space left in the window, with one column
    // kept for a frame. In a framed window 41 wide, column 20 leaves 41 - 1 - 20 = 20 characters.
    // With no space left nothing is printed.
    int n = std::min(room, w - (noframe ? 0 : 1) - column);
    if (n > 0 && !text.empty()) PrintStr(win, row, column, text.substr(0, static_cast<size_t>(n)).c_str());
}

int is_ascii_displayable(docitem* doc) {
    a_get_inf_o inf{};
    get_docinfo(doc, &inf);
    // The first text page settles the answer, so the remaining pages are not looked at.
    for (int p = 1; p <= inf.count; p++)
        if (is_text_page(flags_of(&inf, p))) return 1;
    return 0;
}

int display_ascii_prev_page(int page, docitem* doc, const a_get_inf_o* inf) {
    (void)doc;
    // The result serves both as the page to turn to and as a yes or no for the key label, since
    // pages count from 1 and 0 means there is none.
    for (int p = page - 1; p >= 1; p--)
        if (is_text_page(flags_of(inf, p))) return p;
    return 0;
}

int display_ascii_next_page(int page, docitem* doc, const a_get_inf_o* inf) {
    // Runs to doc->seiten, which may differ from inf->count. flags_of guards the lookup and gives
    // 0 for pages beyond the count.
    for (int p = page + 1; p <= doc->seiten; p++)
        if (is_text_page(flags_of(inf, p))) return p;
    return 0;
}

int display_ascii(docitem* doc) {
    a_get_inf_o inf{};
    get_docinfo(doc, &inf);
    int page = 0;
    // The test of page in the loop condition stops at the first text page, so page holds the
    // lowest one, or 0 when there is none.
    for (int p = 1; p <= inf.count && !page; p++)
        if (is_text_page(flags_of(&inf, p))) page = p;
    if (page == 0) {
        Honor(apl("err.display_ascii.labelString").c_str());
        return 0;
    }
    int head = 0;
    KopfZeile(&head, apl("asciiitem_sel.dialogTitle").c_str(), 2);
    // Variant and title are taken from the first text page and stay the same for all pages turned
    // to afterwards.
    bool telex = (flags_of(&inf, page) & PAGE_TELEX) != 0;
    int variant = telex ? 6 : 4;
    std::string title = apl(telex ? "asciiitem_sel.telex.dialogTitle" : "asciiitem_sel.ascii.dialogTitle");
    std::string header = apl("asciiitem.txt");
    Browser* old = nullptr;
    Browser* b = nullptr;
    // A null b asks for a browser for the current page. Keys that turn no page keep b, so the loop
    // goes back to the same browser without building it again.
    for (bool done = false; !done;) {
        if (b == nullptr) {
            b = tc_textbr::common_create_ascii_browser(doc->faxid, doc->kind, variant, page,
                                                       title.c_str(), header.c_str());
            // Label numbers are one above the function key: label 3 belongs to F2 and label 4 to
            // F3. Both are offered only when the search finds a page in that direction, and they
            // are set anew for each page because this depends on where it stands.
            BrowserSetLabel(b, 1, "", '0');
            BrowserSetLabel(b, 3, apl("fkey.prev_page.labelString").c_str(),
                            display_ascii_prev_page(page, doc, &inf) ? '1' : '0');
            BrowserSetLabel(b, 4, apl("fkey.next_page.labelString").c_str(),
                            display_ascii_next_page(page, doc, &inf) ? '1' : '0');
            BrowserSetLabel(b, 7, page_label(page, doc->seiten).c_str(), '9');
        }
        int k = BrowserSelect(b);
        // The page shown before stays until a key was read on the new one.
        if (old != nullptr) {
            tc_textbr::common_delete_ascii_browser(old);
            old = nullptr;
        }
        // Stays 0 for other keys, and for F2 or F3 with no text page in that direction; the
        // present browser then remains.
        int next = 0;
        if (k == BR_F1)
            done = true;
        else if (k == BR_F2)
            next = display_ascii_prev_page(page, doc, &inf);
        else if (k == BR_F3)
            next = display_ascii_next_page(page, doc, &inf);
        if (next) {
            page = next;
            // Handing b over to old keeps it alive while the next one is built and shown; it is
            // deleted after the next BrowserSelect returns.
            old = b;
            b = nullptr;
        }
    }
    // Only b is left to delete here, because old was released straight after the last
    // BrowserSelect.
    tc_textbr::common_delete_ascii_browser(b);
    Destroy_Kopfzeile(head);
    return 1;
}

// A walk through three steps held in pos: 1 the type, 2 the page, 3 the file name, and 0 to leave.
// The result is 1 only after an export that succeeded; leaving at any step gives 0.
int export_file(MenuRecord** menu, int item, docitem* doc) {
    int head = 0;
    std::string title = apl("work.export_file.dialogTitle");
    KopfZeile(&head, title.c_str(), 2);
    int mrow, mcol, mh, mw;
    Get_Menu_Paras(menu, &mrow, &mcol, &mh, &mw);
    (void)item;
    // The window starts right of the menu but no further than column 40, and its width always
    // makes it end at column 80. A menu at column 10 with width 25 gives column 36 and width 45.
    int column = std::min(mcol + mw + 1, 40);
    int win = 0;
    Create_W(&win, std::min(mrow, 5), column, 16, 81 - column, 0);
    Title_W(win, title.c_str(), "0110");
    Active_W(win);
    // Declared outside the loop so that a typed name survives a step back from a later round and
    // an export that failed.
    char name[251] = "";
    int result = 0;
    for (int pos = 1; pos >= 1 && pos <= 3;) {
        export_file_display_mask(win);
        export_file_display_data(win);
        int ended;
        if (pos == 1) {
            ended = acc_which_type(win);
            pos = ended == 1 ? 2 : 0;
        } else if (pos == 2) {
            ended = acc_which_page(win, doc);
            // Return goes on to the name, F1 goes back to the type, and anything else leaves.
            pos = ended == 1 ? 3 : ended == 2 ? 1 : 0;
        } else {
            export_file_display_data(win);
            ended = acc_which_file(win, name, sizeof name);
            if (ended == 1) {
                // After a failed export pos stays 3, so the name is asked for again with the
                // earlier text in the field.
                if (export_it(doc, name)) {
                    result = 1;
                    pos = 0;
                }
                // export_it opened and destroyed a window of its own, so the dialog's window is
                // made the active one again.
                Active_W(win);
            } else {
                pos = ended == 2 ? 2 : 0;
            }
        }
    }
    Destroy_W(win);
    Destroy_Kopfzeile(head);
    return result;
}

} // namespace tc_pages
