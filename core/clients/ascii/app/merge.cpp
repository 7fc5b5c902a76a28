#include "merge.h"

#include "access.h"
#include "pages.h"
#include "util.h"

#include "datlib/rectext/rec_str.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_win.h"
#include "datlib/textdb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace tc_merge {

using asc_util::apl;
using namespace tc_access;
using namespace tc_doclists;
using tc_pages::print_fit;

namespace {

// The merge values and the delete values, kept for the run.
int from_page = 0, num_pages = 0, insert_at_page = 0;
int delete_from = 0, delete_to = 0;

short& record_pages(docitem* d) {
    return d->kind == 0 ? d->record.s.seiten : d->kind == 1 ? d->record.e.seiten : d->record.p.seiten;
}

// The pool record read back: the page count alpha holds.
void reread_pool(docitem* d) {
    a_get_p_rec_i q{};
    q.faxid = static_cast<int>(d->faxid);
    Get_A_a_p_rec(&d->record.p, &q);
    d->seiten = d->record.p.seiten;
}

const char* prefix(int kind) {
    return kind == 0 ? "sdoc" : kind == 1 ? "edoc" : "pdoc";
}

std::string info_line(docitem* d, int n) {
    char key[64];
    snprintf(key, sizeof key, "%s_mergeinfo_%d_fmt", prefix(d->kind), n);
    std::string fmt = apl(key);
    if (fmt.empty() || fmt == key) return "";
    const char* s = d->kind == 0   ? a_s_rec_str(&d->record.s, fmt.c_str())
                    : d->kind == 1 ? a_e_rec_str(&d->record.e, fmt.c_str())
                                   : a_p_rec_str(&d->record.p, fmt.c_str());
    return s ? std::string(s).substr(0, 76) : "";
}

void DisplayDocumentInfo(int win, docitem* source, docitem* target) {
    Clear_W(win);
    for (int n = 1; n <= 5; n++) {
        print_fit(win, n, 2, info_line(source, n));
        print_fit(win, n + 5, 2, info_line(target, n));
    }
    print_fit(win, 11, 2, apl("mergeinfo.startpage.labelString"), 22);
    print_fit(win, 13, 2, apl("mergeinfo.num_pages.labelString"), 22);
    print_fit(win, 15, 2, apl("mergeinfo.insert_at_page.labelString"), 22);
    print_fit(win, 11, 25, std::to_string(from_page));
    print_fit(win, 13, 25, std::to_string(num_pages));
    print_fit(win, 15, 25, std::to_string(insert_at_page));
    Trick_Refresh(win);
}

InputRecord number_field(int win, int row, int column, int width, const char* modes,
                         const char* help, int low, int high, int value) {
    InputRecord r = tc_pages::field(win, row, column, width, modes, help);
    r.minimum[0] = low;
    r.maximum[0] = high;
    r.integer_digits[0] = width;
    r.decimal_digits[0] = 0;
    if (value > 0) snprintf(r.value, sizeof r.value, "%d", value);
    return r;
}

// One number field: 1 accepted (value set), 2 F1, 3 F2.
int number(InputRecord r, int* value) {
    Accept(&r);
    if (r.ended == 1) {
        if (r.number < r.minimum[0] || r.number > r.maximum[0]) return 0;
        *value = static_cast<int>(r.number);
    }
    return r.ended;
}

// The field loop of the merge dialog: 1 merged, 0 back to the list.
int merge_dialog(docitem* source, docitem* target) {
    int win = 0;
    Create_W(&win, 3, 1, 17, 80, 0);
    Title_W(win, apl("mergeinfo.dialogTitle").c_str(), "0110");
    Active_W(win);
    num_pages = source->seiten;
    from_page = source->seiten > 0 ? 1 : 0;
    insert_at_page = target->seiten + 1;
    int result = 0;
    for (int field = 1; field >= 1 && field <= 3;) {
        DisplayDocumentInfo(win, source, target);
        int ended = 0;
        if (field == 1) {
            ended = number(number_field(win, 11, 25, 4, "410000000", "VUZO0005", 1, source->seiten,
                                        from_page),
                           &from_page);
            if (ended == 1) field = 2;
            else if (ended == 2 || ended == 3) field = 0;
        } else if (field == 2) {
            num_pages = source->seiten - from_page + 1;
            DisplayDocumentInfo(win, source, target);
            ended = number(number_field(win, 13, 25, 4, "411000000", "VUZO0006", 1,
                                        source->seiten - from_page + 1, num_pages),
                           &num_pages);
            field = ended == 1 ? 3 : ended == 2 ? 1 : ended == 3 ? 0 : 2;
        } else {
            ended = number(number_field(win, 15, 25, 4, "411000000", "VUZO0007", 1,
                                        target->seiten + 1, insert_at_page),
                           &insert_at_page);
            if (ended == 1) {
                DisplayDocumentInfo(win, source, target);
                int failed = merge_some_pages(source, target, from_page, num_pages, insert_at_page);
                result = failed ? 0 : 1;
                field = 0;
            } else {
                field = ended == 2 ? 2 : ended == 3 ? 0 : 3;
            }
        }
    }
    Destroy_W(win);
    return result;
}

// A menu beside the chosen item of the calling menu.
MenuRecord* side_menu(MenuRecord** menu, int item, int rows, const char* title_key,
                      const char* help) {
    int row, column;
    asc_util::menu_item_position(menu, item, &row, &column);
    std::string title = apl(title_key);
    MenuRecord* m = nullptr;
    MCreateMenu(&m, std::min(row, 20 - rows), asc_util::fit_column(column, asc_util::menu_window_width(
                                                                   Men, rows, title.c_str(), false)),
                rows, 0, title.c_str(), "0110", Men, help);
    MenuDontMark(&m, 1);
    return m;
}

struct Preselect {
    const char* header;
    const char* title;
    const char* help;
    const char* items[3];
    int selection[3];
};

int preselect_proc(MenuRecord** menu, int item, int kind, docitem* target) {
    static const Preselect table[3] = {
        {"doc.preselect.sdoc.dialogTitle", "mergedoc.preselect.dialogTitle", "MERM003",
         {"mergedoc.preselect.all.labelString", "mergedoc.preselect.errors.labelString", nullptr},
         {0, 2, 0}},
        {"doc.preselect.edoc.dialogTitle", "doc.preselect.dialogTitle", "MERM002",
         {"mergedoc.preselect.all.labelString", "mergedoc.preselect.new.labelString", nullptr},
         {0, 1, 0}},
        {"mergedoc.preselect.pdoc.dialogTitle", "mergedoc.preselect.dialogTitle", "MERM001",
         {"mergedoc.preselect.all.labelString", "mergedoc.preselect.new.labelString",
          "mergedoc.preselect.public.labelString"},
         {0, 1, 3}}};
    const Preselect& p = table[kind];
    int head = 0;
    KopfZeile(&head, apl(p.header).c_str(), 2);
    int n = 1;
    snprintf(Men[0], sizeof Men[0], " ");
    for (int i = 0; i < 3 && p.items[i]; i++) snprintf(Men[n++], sizeof Men[0], "%s", apl(p.items[i]).c_str());
    Men[n][0] = '\0';
    MenuRecord* m = side_menu(menu, item, n, p.title, p.help);
    int merged = 0;
    while (!merged) {
        int choice = Menu(&m);
        if (choice < 2) break;
        merged = merge_proc(kind, p.selection[choice - 2], target);
    }
    KillMenu(&m);
    Destroy_Kopfzeile(head);
    return merged;
}

} // namespace

int edoc_proc(MenuRecord** menu, int item, docitem* target) {
    return preselect_proc(menu, item, 1, target);
}
int pdoc_proc(MenuRecord** menu, int item, docitem* target) {
    return preselect_proc(menu, item, 2, target);
}
int sdoc_proc(MenuRecord** menu, int item, docitem* target) {
    return preselect_proc(menu, item, 0, target);
}

int fax_merge(MenuRecord** menu, int item, docitem* target) {
    int head = 0;
    KopfZeile(&head, apl("mergedoc.dialogTitle").c_str(), 2);
    snprintf(Men[0], sizeof Men[0], " ");
    snprintf(Men[1], sizeof Men[1], "%s", apl("mergedoc.edoc.labelString").c_str());
    snprintf(Men[2], sizeof Men[2], "%s", apl("mergedoc.pdoc.labelString").c_str());
    snprintf(Men[3], sizeof Men[3], "%s", apl("mergedoc.sdoc.labelString").c_str());
    Men[4][0] = '\0';
    MenuRecord* m = side_menu(menu, item, 4, "mergedoc.dialogTitle", "VUZO001");
    int merged = 0;
    while (!merged) {
        int choice = Menu(&m);
        if (choice < 2) break;
        merged = choice == 2 ? edoc_proc(&m, choice, target)
                 : choice == 3 ? pdoc_proc(&m, choice, target)
                               : sdoc_proc(&m, choice, target);
    }
    KillMenu(&m);
    Destroy_Kopfzeile(head);
    return merged;
}

int merge_proc(int kind, int selection, docitem* target) {
    static const char* const titles[3] = {"sdocitem_sel.dialogTitle", "edocitem_sel.dialogTitle",
                                          "pdocitem_sel.dialogTitle"};
    static const char* const headers[3] = {"sdocitem.txt", "edocitem.txt", "pdocitem.txt"};
    std::string title = apl(titles[kind]), header = apl(headers[kind]);
    Browser* b = common_create_doc_browser(selection, 2147483647L, kind, title.c_str(), header.c_str());
    BrowserGotoLast(b);
    int merged = 0;
    for (;;) {
        docitem source{};
        if (!common_sel_doc_browser(b, selection, kind, &source, title.c_str())) break;
        if (source.faxid == 0) continue;
        source.kind = kind;
        if (merge_dialog(&source, target)) {
            merged = 1;
            break;
        }
    }
    common_delete_doc_browser(b);
    return merged;
}

int merge_some_pages(docitem* source, docitem* target, int from, int count, int at) {
    short& pages = record_pages(target);
    const int before = pages;
    int inserted_from = at, inserted = 0;
    bool failed = false;
    // Room in the target.
    if (at > pages) {
        a_ins_page_i q{};
        q.faxid = static_cast<int>(target->faxid);
        q.page = static_cast<short>(pages + count);
        if (Put_A_a_ins_page_i(&q)) {
            inserted_from = pages + 1;
            inserted = count;
            pages = static_cast<short>(pages + count);
        } else {
            failed = true;
        }
    } else {
        for (int i = 0; i < count; i++) {
            a_ins_page_i q{};
            q.faxid = static_cast<int>(target->faxid);
            q.page = static_cast<short>(at + i);
            if (!Put_A_a_ins_page_i(&q)) {
                failed = true;
                break;
            }
            inserted++;
            pages++;
        }
    }
    if (failed) Honor(apl("err.insert_pages.labelString").c_str());
    // The pages.
    const bool same = source->kind == 2 && source->faxid == target->faxid;
    for (int i = 0; i < count && !failed; i++) {
        a_cp_page_i q{};
        q.topf = static_cast<short>(source->kind);
        q.faxid = static_cast<int>(source->faxid);
        int page = from + i;
        if (same && page >= at) page += count;
        q.page = static_cast<short>(page);
        q.destfaxid = static_cast<int>(target->faxid);
        q.destpage = static_cast<short>(at + i);
        if (!Put_A_a_cp_page_i(&q)) {
            failed = true;
            Honor(apl("err.copy_pages.labelString").c_str());
        }
    }
    if (failed) {
        // What this merge inserted goes again, the highest page first.
        for (int p = inserted_from + inserted - 1; p >= inserted_from && inserted > 0; p--) {
            a_del_page_i q{};
            q.faxid = static_cast<int>(target->faxid);
            q.page = static_cast<short>(p);
            if (!Del_A_a_del_page_i(&q)) break;
        }
        (void)before;
        reread_pool(target);
    } else {
        Honor(apl("notify.merge_pages.labelString").c_str());
    }
    target->seiten = record_pages(target);
    return failed ? 1 : 0;
}

int delete_them_now(docitem* doc, int from, int to) {
    if (!MaKeSure(apl("work.delete_pages_txt.labelString").c_str(),
                  apl("work.delete_pages_quest.labelString").c_str()))
        return 0;
    short& pages = record_pages(doc);
    int result = 1;
    for (int p = to; p >= from; p--) {
        a_del_page_i q{};
        q.faxid = static_cast<int>(doc->faxid);
        q.page = static_cast<short>(p);
        if (!Del_A_a_del_page_i(&q)) {
            Honor(apl("err.delete_pages.labelString").c_str());
            result = 0;
            break;
        }
        pages--;
    }
    doc->seiten = pages;
    return result;
}

int delete_some_pages(MenuRecord** menu, int item, docitem* doc) {
    int head = 0;
    KopfZeile(&head, apl("work.delete_some_pages.dialogTitle").c_str(), 2);
    int row, column;
    asc_util::menu_item_position(menu, item, &row, &column);
    column = std::min(column, 40);
    row = std::min(row, 14);
    int win = 0;
    Create_W(&win, row, column, 6, 80 - column, 0);
    Title_W(win, apl("work.delete.page_selection.dialogTitle").c_str(), "0110");
    Active_W(win);
    int result = 0;
    for (int field = 1; field == 1 || field == 2;) {
        Clear_W(win);
        print_fit(win, 2, 2, apl("work.delete.from_page.labelString"), 17);
        print_fit(win, 4, 2, apl("work.delete.to_page.labelString"), 17);
        if (delete_from) print_fit(win, 2, 20, std::to_string(delete_from));
        if (delete_to) print_fit(win, 4, 20, std::to_string(delete_to));
        Trick_Refresh(win);
        if (field == 1) {
            InputRecord r = number_field(win, 2, 20, 2, "410000000", "DEL0001", 1, doc->seiten, 0);
            int ended = number(r, &delete_from);
            field = ended == 1 ? 2 : ended == 0 ? 1 : 0;
        } else {
            InputRecord r = number_field(win, 4, 20, 2, "411000000", "DEL0002", delete_from,
                                         doc->seiten, 0);
            snprintf(r.value, sizeof r.value, "%12d", delete_from);
            int ended = number(r, &delete_to);
            if (ended == 1) {
                result = delete_them_now(doc, delete_from, delete_to);
                field = 0;
            } else {
                field = ended == 2 ? 1 : ended == 0 ? 2 : 0;
            }
        }
    }
    Destroy_W(win);
    Destroy_Kopfzeile(head);
    return result;
}

int duplicate_document(MenuRecord**, int, docitem* doc) {
    long number = Get_A_a_mk_dok();
    if (number == 0) {
        Honor(apl("err.create_document.labelString").c_str());
        return 1;
    }
    a_cp_dok_i q{};
    q.topf = static_cast<short>(doc->kind);
    q.faxid = static_cast<int>(doc->faxid);
    q.destfaxid = static_cast<int>(number);
    if (!Put_A_a_cp_dok_i(&q)) {
        Honor(apl("err.copy_document.labelString").c_str());
        return 1;
    }
    Honor(apl("notify.copy_document.labelString").c_str());
    return 0;
}

int create_document(MenuRecord**, int, docitem* doc) {
    long number = Get_A_a_mk_dok();
    if (number == 0) {
        Honor(apl("err.create_document.labelString").c_str());
        return 0;
    }
    doc->kind = 2;
    doc->seiten = 0;
    doc->faxid = number;
    reread_pool(doc);
    doc->seiten = 0;
    return 1;
}

} // namespace tc_merge
