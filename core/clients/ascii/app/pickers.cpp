/*
 * Builds the browsers for users, lines, printers, groups and phone groups and lets the user choose
 * from them through one shared key loop. A caller creates a browser, passes it to the matching
 * selection function and deletes it afterwards; the selection itself never deletes it. The chosen
 * record is copied out, so it outlives the browser.
 */
#include "pickers.h"

#include "reclists.h"

#include "datlib/screen/wi_kopf.h"

#include <cstring>

namespace tc_pickers {

using namespace asc_browser;
using namespace tc_reclist;

namespace {

// The key loop of every picker: Enter chooses (the placeholder row calls
// on_none, whose answer is the result), F1 goes back.
template <typename Rec, typename OnNone>
int run(Browser* b, Rec* out, const char* header, OnNone on_none) {
    // The header line exists only while the loop runs, and both ways out pass its removal below.
    int head = 0;
    KopfZeile(&head, header, 2);
    int result = 0;
    for (;;) {
        int k = BrowserSelect(b);
        if (k == BR_F1) break;
        if (k != BR_ENTER) continue;
        void* item = BrowserGetSelected(b);
        // Enter without a selected row is ignored, so an empty list can be left only with F1.
        if (item == nullptr) continue;
        if (BrowserIsNoItem(b, item)) {
            result = on_none(out);
        } else {
            // Copies the size of the caller's record type, so the browser must list records of
            // exactly that type.
            memcpy(out, item, sizeof *out);
            result = 1;
        }
        break;
    }
    Destroy_Kopfzeile(head);
    return result;
}

} // namespace

Browser* common_create_user_browser(const char* title, const char* header, int placeholder) {
    return Cr_A_User1_Br(3, 27, 14, 52, 0, 0, title, header, placeholder);
}

Browser* common_create_scanner_browser(long selector, int free_lines, const char* title,
                                       const char* header) {
    // The last argument is fixed here, where the other creators pass on their placeholder choice:
    // 0 for the free lines, 1 for the others.
    if (free_lines) return Cr_A_Scanl_Br(selector, 3, 39, 14, 40, 0, 0, title, header, 0);
    return Cr_A_Faxl_Br(selector, 3, 39, 14, 40, 0, 0, title, header, 1);
}

Browser* common_create_printer_browser(const char* title, const char* header, int placeholder) {
    return Cr_A_Printer_Br(3, 39, 14, 40, 0, 0, title, header, placeholder);
}

Browser* common_create_groups_browser(const char* title, const char* header, int placeholder) {
    return Cr_A_Groups_Br(3, 39, 14, 40, 0, 0, title, header, placeholder);
}

Browser* common_create_tgroup_browser(const char* title, const char* header, int placeholder) {
    return Cr_A_TGroup_Br(3, 1, 14, 78, 0, 0, title, header, placeholder);
}

int common_sel_user_browser(Browser* b, o_user* out, const char* header) {
    // Choosing the placeholder counts as a choice, so after a 1 the caller must still check for an
    // empty id.
    return run(b, out, header, [](o_user* u) {
        u->alphaid[0] = '\0';
        u->userid[0] = '\0';
        return 1;
    });
}

int common_sel_scanner_browser(Browser* b, o_faxl* out, const char* header) {
    return run(b, out, header, [](o_faxl* l) {
        l->lineid[0] = '\0';
        return 1;
    });
}

int common_sel_printer_browser(Browser* b, o_printer* out, const char* header) {
    return run(b, out, header, [](o_printer* p) {
        p->printid[0] = '\0';
        return 1;
    });
}

int common_sel_groups_browser(Browser* b, o_group* out, const char* header) {
    return run(b, out, header, [](o_group* g) {
        g->groupid[0] = '\0';
        return 1;
    });
}

int common_sel_tgroup_browser(Browser* b, o_tgroup* out, const char* header) {
    // Returns 0 like F1, but the record differs: the placeholder empties id and comment, while F1
    // leaves the record untouched.
    return run(b, out, header, [](o_tgroup* g) {
        g->groupid[0] = '\0';
        g->comment[0] = '\0';
        return 0;
    });
}

void common_delete_user_browser(Browser* b) {
    BrowserDelete(b);
}
void common_delete_scanner_browser(Browser* b) {
    BrowserDelete(b);
}
void common_delete_printer_browser(Browser* b) {
    BrowserDelete(b);
}
void common_delete_groups_browser(Browser* b) {
    BrowserDelete(b);
}
void common_delete_tgroup_browser(Browser* b) {
    BrowserDelete(b);
}

} // namespace tc_pickers
